#include "fakeworkbench.h"

FakeWorkbench::FakeWorkbench(QObject *parent) : FakeBackend(QStringLiteral("Workbench"), parent)
{
}

void FakeWorkbench::setConnection(bool connected, bool canFd, int channel)
{
    record(QStringLiteral("setConnection"), {connected, canFd, channel});
}

void FakeWorkbench::handleTransmitStopped()
{
    record(QStringLiteral("handleTransmitStopped"));
}

void FakeWorkbench::receiveFrames(const QList<CanFrame> &frames)
{
    record(QStringLiteral("receiveFrames"), {int(frames.size())});
}
