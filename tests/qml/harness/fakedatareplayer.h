#pragma once

#include "fakebackend.h"

#include "canframe.h"

#include <QVariantList>

class CanMessageModel;

Q_MOC_INCLUDE("canmessagemodel.h")

// Stands for DataReplayer (UsbBackend.replayer): the playback commands are logged; its
// `model` is a real trace model without history that a test may fill.
class FakeDataReplayer : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(CanMessageModel *model READ model CONSTANT)

public:
    explicit FakeDataReplayer(QObject *parent = nullptr);

    CanMessageModel *model() const { return m_model; }

    // Test helpers: put played rows into the model at once, as the replayer's batches do.
    // addFrames makes `count` frames with rising identifiers and timestamps; addFrameMaps
    // takes the maps of FakeUsbBackend::frameFromMap.
    Q_INVOKABLE void addFrames(int count);
    Q_INVOKABLE void addFrameMaps(const QVariantList &frames);

public slots:
    bool startPlayback(const QString &filePath, double speedMultiplier);
    void resumePlayback();
    void pausePlayback();
    void stopPlayback();
    void setSpeed(double speedMultiplier);

signals:
    void playbackResetTable();
    void playbackStarted();
    void playbackFinished();
    void framesPlayed(QList<CanFrame> frames);
    void progressUpdated(int currentFrame, int totalFrames);
    void operationFailed(QString message);

protected:
    void resetChildren() override;

private:
    CanMessageModel *m_model = nullptr;
};
