/*
 * Puts a QTimer behind the workbench timer interface and looks up onTimeout at each expiry, so the
 * handler may be set after construction.
 */
#include "workbench/precisetimer.h"

PreciseTimer::PreciseTimer()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (onTimeout)
            onTimeout();
    });
}

void PreciseTimer::start(int ms)
{
    m_timer.start(ms);
}

void PreciseTimer::stop()
{
    m_timer.stop();
}

bool PreciseTimer::isActive() const
{
    return m_timer.isActive();
}
