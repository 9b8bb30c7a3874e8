#pragma once

#include "canframe.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>

// Records live frame batches into a BRVT file. Every signal is emitted after the lock is
// released, so connected slots may call back in. While recording, what was appended reaches
// the file at least once a second, so a crash loses at most about a second of traffic.
class DataRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool recording READ isRecording NOTIFY recordingChanged)
    Q_PROPERTY(QString filePath READ filePath NOTIFY recordingChanged)

public:
    using Clock = std::function<QDateTime()>;

    explicit DataRecorder(QObject *parent = nullptr);
    ~DataRecorder() override;

    Q_INVOKABLE bool startRecording(const QString &dirPath, bool automatic = true,
                                    const QString &pattern = QStringLiteral("'CAN_'yyyyMMdd_HHmmss"));
    Q_INVOKABLE void stopRecording();

    bool isRecording() const { return m_recording; }
    QString filePath() const;

    // The local time that automatic names are made from; the system clock unless replaced.
    void setClock(Clock clock);

public slots:
    void recordFramesBatch(const QList<CanFrame> &frames);

signals:
    void recordingChanged();
    void operationFailed(const QString &message);
    void operationSucceeded(const QString &message);

private:
    bool fail(QMutexLocker<QMutex> &locker, const QString &message);
    void flushPending();  // with the lock held
    void flushTick();

    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
    bool m_pending = false;  // appended records not yet handed to the system

    QFile m_file;
    std::atomic<bool> m_recording{false};
    quint64 m_count = 0;
    mutable QMutex m_mutex;
    Clock m_clock;
};
