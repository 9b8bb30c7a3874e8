/*
 * Logs playback commands without playing anything; no command touches the model or emits a
 * playback signal. Rows reach the model only through addFrames, which makes them up, and
 * addFrameMaps, which converts a test's maps.
 */
#include "fakedatareplayer.h"

#include "canmessagemodel.h"
#include "fakeusbbackend.h"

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

void FakeDataReplayer::addFrames(int count)
{
    QList<CanFrame> batch;
    // Numbering continues from the rows already there: with 3 rows present, the next frame gets
    // identifier 0x103 and timestamp 3000.
    const int first = m_model->rowCount();
    for (int i = 0; i < count; ++i) {
        CanFrame frame;
        const int n = first + i;
        frame.canId = quint32(0x100 + n);
        frame.timestampUs = quint64(n) * 1000;
        // The row number modulo 256 is written as two hex digits and repeated eight times, so row
        // 10 carries eight bytes of 0x0a and row 256 starts again at 0x00. The padding matters
        // because fromHex needs two digits per byte.
        frame.data = QByteArray::fromHex(QByteArray::number(n % 256, 16).rightJustified(2, '0').repeated(8));
        frame.dlc = quint8(frame.data.size());
        batch.append(frame);
    }
    m_model->appendFrames(batch);
    m_model->flushBufferedFrames();
}

void FakeDataReplayer::addFrameMaps(const QVariantList &frames)
{
    QList<CanFrame> batch;
    for (const QVariant &value : frames)
        batch.append(FakeUsbBackend::frameFromMap(value.toMap()));
    m_model->appendFrames(batch);
    m_model->flushBufferedFrames();
}

void FakeDataReplayer::resetChildren()
{
    // The model is a read-only property, so the captured defaults do not cover it and resetFake
    // empties it through this hook.
    m_model->clear();
}
