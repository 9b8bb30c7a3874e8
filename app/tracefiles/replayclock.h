#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>

// Time as the replayer's pacing sees it: a monotonic clock and the two waits it makes.
// Tests replace it, so pacing is checked by the slices it computes, not by real time.
class ReplayClock
{
public:
    ReplayClock() { m_timer.start(); }
    virtual ~ReplayClock() = default;

    virtual qint64 nowUs() { return m_timer.nsecsElapsed() / 1000; }
    // Waits up to ms milliseconds (a wake may end it early); the mutex is held on entry and exit.
    virtual void waitFor(QWaitCondition &condition, QMutex &mutex, int ms) { condition.wait(&mutex, ms); }
    // Waits until woken, without a time limit.
    virtual void waitUntilWoken(QWaitCondition &condition, QMutex &mutex) { condition.wait(&mutex); }

private:
    QElapsedTimer m_timer;
};
