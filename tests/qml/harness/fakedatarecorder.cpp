/*
 * Logs the recording commands and switches the recording flag with them, writing no file.
 */
#include "fakedatarecorder.h"

FakeDataRecorder::FakeDataRecorder(QObject *parent) : FakeBackend(QStringLiteral("UsbBackend.recorder"), parent)
{
}

bool FakeDataRecorder::startRecording(const QString &dirPath, bool automatic, const QString &pattern)
{
    record(QStringLiteral("startRecording"), {dirPath, automatic, pattern});
    const bool ok = fakeResult(QStringLiteral("startRecording"), true).toBool();
    // A repeated successful start still returns true but does not signal again; a configured false
    // leaves the flag untouched.
    if (ok && !m_recording) {
        m_recording = true;
        emit recordingChanged();
    }
    return ok;
}

void FakeDataRecorder::stopRecording()
{
    record(QStringLiteral("stopRecording"));
    if (m_recording) {
        m_recording = false;
        emit recordingChanged();
    }
}
