#include "fakechartbackend.h"

FakeChartBackend::FakeChartBackend(QObject *parent) : FakeBackend(QStringLiteral("ChartBackend"), parent)
{
    m_settings = {{QStringLiteral("sampleIntervalMs"), 0}, {QStringLiteral("refreshMs"), 50},
                  {QStringLiteral("retentionSeconds"), 60}, {QStringLiteral("maxSamples"), 20000},
                  {QStringLiteral("timeRange"), 10}, {QStringLiteral("autoScale"), true},
                  {QStringLiteral("yMinimum"), 0}, {QStringLiteral("yMaximum"), 100},
                  {QStringLiteral("showGrid"), true}};
    m_fakeSnapshot = {{QStringLiteral("start"), 0.0}, {QStringLiteral("end"), 10.0},
                      {QStringLiteral("minimum"), 0.0}, {QStringLiteral("maximum"), 1.0},
                      {QStringLiteral("hasData"), false}, {QStringLiteral("series"), QVariantList()}};
}

bool FakeChartBackend::start()
{
    record(QStringLiteral("start"));
    return fakeResult(QStringLiteral("start"), true).toBool();
}

void FakeChartBackend::stop()
{
    record(QStringLiteral("stop"));
}

void FakeChartBackend::clear()
{
    record(QStringLiteral("clear"));
}

QVariantMap FakeChartBackend::snapshot(int seconds, int pointBudget)
{
    record(QStringLiteral("snapshot"), {seconds, pointBudget});
    return m_fakeSnapshot;
}

void FakeChartBackend::setSignalVisible(const QString &key, bool visible)
{
    record(QStringLiteral("setSignalVisible"), {key, visible});
}

bool FakeChartBackend::exportCsv(const QUrl &url)
{
    record(QStringLiteral("exportCsv"), {url});
    return fakeResult(QStringLiteral("exportCsv"), true).toBool();
}

QVariantMap FakeChartBackend::defaultParameter(int index)
{
    record(QStringLiteral("defaultParameter"), {index});
    return fakeResult(QStringLiteral("defaultParameter"), QVariantMap{{QStringLiteral("name"), QStringLiteral("CAN 参数 %1").arg(index + 1)},
                                                                      {QStringLiteral("idHex"), QStringLiteral("201")}}).toMap();
}

bool FakeChartBackend::applyConfiguration(const QVariantList &rows, const QVariantMap &settings)
{
    record(QStringLiteral("applyConfiguration"), {rows, settings});
    return fakeResult(QStringLiteral("applyConfiguration"), true).toBool();
}

QVariantMap FakeChartBackend::readConfiguration(const QUrl &url)
{
    record(QStringLiteral("readConfiguration"), {url});
    return fakeResult(QStringLiteral("readConfiguration"), QVariantMap()).toMap();
}

bool FakeChartBackend::saveConfiguration(const QUrl &url, const QVariantList &rows, const QVariantMap &settings)
{
    record(QStringLiteral("saveConfiguration"), {url, rows, settings});
    return fakeResult(QStringLiteral("saveConfiguration"), true).toBool();
}

void FakeChartBackend::setConnected(bool connected)
{
    record(QStringLiteral("setConnected"), {connected});
    if (m_connected != connected) {
        m_connected = connected;
        emit connectedChanged();
    }
}

void FakeChartBackend::receiveFrames(const QList<CanFrame> &frames)
{
    record(QStringLiteral("receiveFrames"), {int(frames.size())});
}
