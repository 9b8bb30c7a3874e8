#pragma once

#include "workbench/workbenchclock.h"

#include <QElapsedTimer>

// The production clock: precise single-shot QTimers and a monotonic time since construction.
class PreciseTimerClock final : public WorkbenchClock
{
public:
    PreciseTimerClock();

    std::unique_ptr<WorkbenchTimer> createTimer() override;
    qint64 nowMs() const override;

private:
    QElapsedTimer m_elapsed;
};
