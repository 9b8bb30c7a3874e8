/*
 * Logs the paging requests with no effect on the history figures, so a page that waits for an
 * answer stays waiting until the test writes them and emits displayBatchUpdated.
 */
#include "fakelivemodel.h"

FakeLiveModel::FakeLiveModel(QObject *parent) : FakeBackend(QStringLiteral("UsbBackend.model"), parent)
{
}

void FakeLiveModel::showPreviousHistoryPage()
{
    record(QStringLiteral("showPreviousHistoryPage"));
}

void FakeLiveModel::showNextHistoryPage()
{
    record(QStringLiteral("showNextHistoryPage"));
}

void FakeLiveModel::showHistoryAt(qulonglong sequence)
{
    record(QStringLiteral("showHistoryAt"), {sequence});
}

void FakeLiveModel::showLatest()
{
    record(QStringLiteral("showLatest"));
}

void FakeLiveModel::freezeView()
{
    record(QStringLiteral("freezeView"));
}
