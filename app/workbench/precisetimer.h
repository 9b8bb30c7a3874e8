#pragma once

#include "workbench/workbenchtimer.h"

#include <QTimer>

// A workbench timer over a single-shot precise QTimer of the calling thread.
class PreciseTimer final : public WorkbenchTimer
{
public:
    PreciseTimer();

    void start(int ms) override;
    void stop() override;
    bool isActive() const override;

private:
    QTimer m_timer;
};
