#pragma once

// Attaches a SimulatedEcu to a WorkbenchManager on the manual clock: the manager's frames
// reach the ECU through the frame sender, and the ECU's answers come back through
// receiveFrames, `latencyMs` after their scheduled time and never inside the sender call,
// as the device manager's poll delivers them.

#include "manualworkbenchclock.h"
#include "simulatedecu.h"
#include "workbenchmanager.h"

#include <QList>

class EcuFrameSender final : public SimulatedEcu::Scheduler
{
public:
    EcuFrameSender(ManualWorkbenchClock &clock, WorkbenchManager &workbench,
                   const SimulatedEcu::Config &config = SimulatedEcu::Config{})
        : clock(clock)
        , workbench(workbench)
        , ecu(config, *this)
    {
        workbench.frameSender = [this](quint32 id, bool extended, QByteArray data) {
            ++calls;
            if (failOnCall == calls || !result)
                return false;
            CanFrame f;
            f.canId = id;
            f.isExtended = extended;
            f.channel = txChannel;
            f.direction = 1;
            f.dlc = quint8(data.size());
            f.data = data;
            f.timestampUs = quint64(this->clock.nowMs()) * 1000;
            sent.append(f);
            ecu.onFrame(f);
            return true;
        };
    }

    void schedule(int delayMs, const CanFrame &frame) override
    {
        clock.post(delayMs + latencyMs, [this, frame] {
            CanFrame f = frame;
            f.timestampUs = quint64(clock.nowMs()) * 1000;
            delivered.append(f);
            workbench.receiveFrames({f});
        });
    }
    qint64 nowMs() const override { return clock.nowMs(); }

    ManualWorkbenchClock &clock;
    WorkbenchManager &workbench;
    SimulatedEcu ecu;
    QList<CanFrame> sent;      // every frame the manager queued, stamped with the virtual time
    QList<CanFrame> delivered; // every frame the ECU answered with
    bool result = true;
    int failOnCall = 0;        // 1-based; 0: never
    int calls = 0;
    int latencyMs = 1;
    int txChannel = 0;
};
