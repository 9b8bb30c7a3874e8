/*
 * Hands out a new timer per request, owned by the caller, and counts milliseconds from
 * construction.
 */
#include "workbench/precisetimerclock.h"

#include "workbench/precisetimer.h"

PreciseTimerClock::PreciseTimerClock()
{
    m_elapsed.start();
}

std::unique_ptr<WorkbenchTimer> PreciseTimerClock::createTimer()
{
    return std::make_unique<PreciseTimer>();
}

qint64 PreciseTimerClock::nowMs() const
{
    return m_elapsed.elapsed();
}
