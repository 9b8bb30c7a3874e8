#include "fakedbcbackend.h"

FakeDbcBackend::FakeDbcBackend(QObject *parent) : FakeBackend(QStringLiteral("DbcBackend"), parent)
{
}

void FakeDbcBackend::setCanBackend(QObject *manager)
{
    record(QStringLiteral("setCanBackend"), {manager != nullptr});
}

void FakeDbcBackend::stopSending()
{
    record(QStringLiteral("stopSending"));
}

void FakeDbcBackend::receiveFrames(const QList<CanFrame> &frames)
{
    record(QStringLiteral("receiveFrames"), {int(frames.size())});
}
