#include "fakedatareplayer.h"

#include "canmessagemodel.h"

FakeDataReplayer::FakeDataReplayer(QObject *parent)
    : FakeBackend(QStringLiteral("UsbBackend.replayer"), parent), m_model(new CanMessageModel(this, 10000, false))
{
}

bool FakeDataReplayer::startPlayback(const QString &filePath, double speedMultiplier)
{
    record(QStringLiteral("startPlayback"), {filePath, speedMultiplier});
    return fakeResult(QStringLiteral("startPlayback"), true).toBool();
}

void FakeDataReplayer::resumePlayback()
{
    record(QStringLiteral("resumePlayback"));
}

void FakeDataReplayer::pausePlayback()
{
    record(QStringLiteral("pausePlayback"));
}

void FakeDataReplayer::stopPlayback()
{
    record(QStringLiteral("stopPlayback"));
}

void FakeDataReplayer::setSpeed(double speedMultiplier)
{
    record(QStringLiteral("setSpeed"), {speedMultiplier});
}

void FakeDataReplayer::resetChildren()
{
    m_model->clear();
}
