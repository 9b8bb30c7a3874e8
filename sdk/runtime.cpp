/*
 * Keeps one lazily created clock for the process and hands out elapsed milliseconds, since
 * creation or since the last reading. One static mutex guards both the creation in instance() and
 * the delta base in getCnt(), so all threads share that base.
 */
#include "runtime.h"

#include <QDebug>

std::atomic<RunTime *> RunTime::m_instance{nullptr};
QMutex RunTime::m_mutex;

RunTime *RunTime::instance()
{
    if (RunTime *existing = m_instance.load(std::memory_order_acquire))
        return existing;
    QMutexLocker lock(&m_mutex);
    // Checked again under the lock, because another thread may have created the object after the
    // first load.
    RunTime *current = m_instance.load(std::memory_order_relaxed);
    if (!current) {
        current = new RunTime(nullptr);
        m_instance.store(current, std::memory_order_release);
        qDebug("Singleton initialized");
    }
    return current;
}

RunTime::RunTime(QObject *parent)
    : QObject(parent)
{
    qDebug("新建time");
    m_timeMode.store(0);
    m_previous = 0;
    m_timer.start();
}

RunTime::~RunTime()
{
    qDebug("RunTime destroyed");
}

qint64 RunTime::getCnt()
{
    QMutexLocker lock(&m_mutex);
    const qint64 elapsed = m_timer.elapsed();
    // With readings at 100 and 250 ms, delta mode returns 150 for the second.
    const qint64 result = m_timeMode.load() == 0 ? elapsed : elapsed - m_previous;
    // Every reading, in either mode, becomes the base of the next delta.
    m_previous = elapsed;
    return result;
}

void RunTime::setTimeMode(int mode)
{
    m_timeMode.store(mode != 0 ? 1 : 0);
}
