#pragma once

// Raises the system timer resolution to 1 ms for its lifetime. Windows needs
// timeBeginPeriod for millisecond waits; on other systems precise Qt timers
// already keep about 1 ms, so the guard does nothing there.

#ifdef Q_OS_WIN
#include <windows.h>
#include <timeapi.h>
#endif

class TimerResolutionGuard
{
public:
    TimerResolutionGuard()
    {
#ifdef Q_OS_WIN
        timeBeginPeriod(1);
#endif
    }
    ~TimerResolutionGuard()
    {
#ifdef Q_OS_WIN
        timeEndPeriod(1);
#endif
    }
    TimerResolutionGuard(const TimerResolutionGuard &) = delete;
    TimerResolutionGuard &operator=(const TimerResolutionGuard &) = delete;
};
