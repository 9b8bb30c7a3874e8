/*
 * Logs the upgrade commands under their own names and starts no work. isBusy and progress
 * therefore stay as they are after startUpgrade, until a test writes them to act out the upgrade.
 */
#include "fakemcuupdater.h"

FakeMcuUpdater::FakeMcuUpdater(QObject *parent) : FakeBackend(QStringLiteral("mcuUpdater"), parent)
{
}

void FakeMcuUpdater::setDeviceSession(qulonglong handle)
{
    record(QStringLiteral("setDeviceSession"), {handle});
}

void FakeMcuUpdater::checkMcuUpdate()
{
    record(QStringLiteral("checkMcuUpdate"));
}

void FakeMcuUpdater::checkMcuVersion()
{
    record(QStringLiteral("checkMcuVersion"));
}

void FakeMcuUpdater::startOnlineUpgrade()
{
    record(QStringLiteral("startOnlineUpgrade"));
}

void FakeMcuUpdater::startUpgrade(const QString &filePath)
{
    record(QStringLiteral("startUpgrade"), {filePath});
}

void FakeMcuUpdater::cancelUpgrade()
{
    record(QStringLiteral("cancelUpgrade"));
}
