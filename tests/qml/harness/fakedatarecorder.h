#pragma once

#include "fakebackend.h"

// Stands for DataRecorder (UsbBackend.recorder). startRecording answers its configured
// result (true unless set) and, when true, turns `recording` on.
class FakeDataRecorder : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(bool recording MEMBER m_recording NOTIFY recordingChanged)
    Q_PROPERTY(QString filePath MEMBER m_filePath NOTIFY recordingChanged)

public:
    explicit FakeDataRecorder(QObject *parent = nullptr);

    Q_INVOKABLE bool startRecording(const QString &dirPath, bool automatic = true,
                                    const QString &pattern = QStringLiteral("'CAN_'yyyyMMdd_HHmmss"));
    Q_INVOKABLE void stopRecording();

signals:
    void recordingChanged();
    void operationFailed(const QString &message);
    void operationSucceeded(const QString &message);

private:
    bool m_recording = false;
    QString m_filePath;
};
