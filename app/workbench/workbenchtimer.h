#pragma once

#include <functional>

// One single-shot timer of the workbench. Production timers are precise QTimers;
// tests drive them from a manual clock, so every pacing rule can be checked to the
// millisecond without waiting.
class WorkbenchTimer
{
public:
    virtual ~WorkbenchTimer() = default;

    // Starts the timer; an active timer restarts, as QTimer::start does.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    // Called once per expiry, in the thread that owns the clock.
    std::function<void()> onTimeout;
};
