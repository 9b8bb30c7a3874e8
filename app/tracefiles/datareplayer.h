#pragma once

#include "trace/canmessagemodel.h"
#include "tracefiles/cantraceresult.h"
#include "tracefiles/replayclock.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

// Plays a trace file back into a model of its own, paced by the frames' timestamps at a
// chosen speed. The task runs on the global pool; pause, resume, stop and a new speed
// take effect within one wait slice of at most 20 ms.
class DataReplayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CanMessageModel *model READ model CONSTANT)

public:
    using Reader = std::function<CanTraceResult(const QString &path)>;

    explicit DataReplayer(QObject *parent = nullptr);
    ~DataReplayer() override;

    CanMessageModel *model() const { return m_model; }

    // Seams: how the file is read (CanTraceIo::read unless replaced) and the pacing's clock.
    void setReader(Reader reader);
    void setClock(std::unique_ptr<ReplayClock> clock);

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

private:
    void play(const QString &path);
    bool paceWait(quint64 gap, double &pending);
    void taskEnded();

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    std::atomic<double> m_speed{1.0};
    QFutureWatcher<void> m_watcher;
    bool m_taskActive = false;
    CanMessageModel *m_model = nullptr;
    QMutex m_mutex;
    QWaitCondition m_condition;
    Reader m_reader;
    std::unique_ptr<ReplayClock> m_clock;
};
