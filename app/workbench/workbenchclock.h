#pragma once

#include "workbench/workbenchtimer.h"

#include <QtGlobal>

#include <memory>

// Makes the workbench's timers and tells the time they run on.
class WorkbenchClock
{
public:
    virtual ~WorkbenchClock() = default;
    virtual std::unique_ptr<WorkbenchTimer> createTimer() = 0;
    virtual qint64 nowMs() const = 0;
};
