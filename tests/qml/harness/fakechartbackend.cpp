#include "fakechartbackend.h"

FakeChartBackend::FakeChartBackend(QObject *parent) : FakeBackend(QStringLiteral("ChartBackend"), parent)
{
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
