/*
 * Logs update checks and download commands without any network access. The startup check and the
 * manual one have separate names in the log, so a test can tell them apart.
 */
#include "fakeupdatemanager.h"

FakeUpdateManager::FakeUpdateManager(QObject *parent) : FakeBackend(QStringLiteral("updateManager"), parent)
{
}

void FakeUpdateManager::checkPcUpdateOnStartup()
{
    record(QStringLiteral("checkPcUpdateOnStartup"));
}

void FakeUpdateManager::checkPcUpdate()
{
    record(QStringLiteral("checkPcUpdate"));
}

void FakeUpdateManager::startDownload()
{
    record(QStringLiteral("startDownload"));
}

void FakeUpdateManager::cancelDownload()
{
    record(QStringLiteral("cancelDownload"));
}
