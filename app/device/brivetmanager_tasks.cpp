// The periodic table and the sequence list of BrivetManager. Both lists sit behind a lock,
// and the signals they raise are queued while it is held and emitted once it is released.

#include "device/brivetmanager.h"

#include "device/frametext.h"

#include <algorithm>

namespace {

// The frame fields both task lists take from the parsed input.
template<typename Task>
void takeFrameFields(Task &task, const FrameText::TaskInput &input, bool isExt, bool isRtr, bool isBrs)
{
    task.enabled = true;
    task.canId = input.canId;
    task.isExt = isExt;
    task.isRtr = isRtr;
    task.isBrs = isBrs;
    task.dlc = input.dlc;
    task.data = input.data;
}

// Whether an enabled entry of a task list cannot go out in the open session's mode.
template<typename Tasks>
bool anyIncompatible(const Tasks &tasks, bool isCanFd)
{
    // An empty list gives false, and disabled entries are passed over, so an unsuitable task can
    // stay in the list as long as it is off.
    return std::any_of(tasks.cbegin(), tasks.cend(), [isCanFd](const auto &t) {
        return t.enabled && !FrameText::modeCompatible(isCanFd, t.isRtr, t.isBrs, t.dlc);
    });
}

} // namespace

// ---------------------------------------------------------------- periodic tasks

void BrivetManager::emitQueued(const QList<QueuedSignal> &queued)
{
    // Must run with the list locks released: a receiver may call a method that takes the same
    // mutex and would then block on its own thread. The order of the list is kept, so a stop is
    // announced before the finish.
    for (const QueuedSignal &s : queued) {
        switch (s.kind) {
        case ListSignal::PeriodicRemoved: emit periodicTaskRemoved(s.taskId); break;
        case ListSignal::SequenceStarted: emit sequenceSendingStateChanged(true); break;
        case ListSignal::SequenceStopped: emit sequenceSendingStateChanged(false); break;
        case ListSignal::SequenceFinished: emit sequenceFinished(); break;
        }
    }
}

// Returns the new task's id, or 0 when the input cannot be parsed. The task is added enabled, but
// the timer is not started here; startAllPeriodicTasks does that.
uint BrivetManager::addPeriodicTask(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, int intervalMs,
                                    bool isBrs)
{
    FrameText::TaskInput input;
    if (!FrameText::parseTaskInput(idHex, isExt, isRtr, dlc, dataHex, input))
        return 0;
    PeriodicTaskUiInfo info;
    {
        QMutexLocker locker(&periodicMutex);
        PeriodicTaskCompiled task;
        task.taskId = nextPeriodicTaskId++;
        takeFrameFields(task, input, isExt, isRtr, isBrs);
        // An interval of 0 or less would leave the due time standing still or moving backwards, so
        // 1 ms is the least.
        task.intervalMs = std::max(intervalMs, 1);
        periodicTasks.append(task);

        // Copied while the lock is held, so the signal below can be emitted without it and still
        // describe the task as it was added.
        info.taskId = task.taskId;
        info.enabled = task.enabled;
        info.canId = task.canId;
        info.isExt = task.isExt;
        info.isRtr = task.isRtr;
        info.dlc = task.dlc;
        info.dataHex = FrameText::hexPairs(task.data);
        info.intervalMs = task.intervalMs;
        info.sendCount = 0;
    }
    emit periodicTaskAdded(info);
    return info.taskId;
}

bool BrivetManager::removePeriodicTask(uint taskId)
{
    QList<QueuedSignal> queued;
    {
        QMutexLocker locker(&periodicMutex);
        const auto it = std::find_if(periodicTasks.begin(), periodicTasks.end(),
                                     [taskId](const PeriodicTaskCompiled &t) { return t.taskId == taskId; });
        if (it == periodicTasks.end())
            return false;
        periodicTasks.erase(it);
        // With no task left the timer would only tick over an empty list.
        if (periodicTasks.isEmpty())
            periodicTimer->stop();
        queued.append({ListSignal::PeriodicRemoved, taskId});
    }
    emitQueued(queued);
    return true;
}

void BrivetManager::setPeriodicTaskEnabled(uint taskId, bool enabled)
{
    QMutexLocker locker(&periodicMutex);
    for (PeriodicTaskCompiled &t : periodicTasks) {
        if (t.taskId != taskId)
            continue;
        t.enabled = enabled;
        // The stored due time may date from before the task was disabled, which would send a frame
        // at once. It gets a full interval from now instead; with the timer stopped,
        // startAllPeriodicTasks sets the times.
        if (enabled && periodicTimer->isActive())
            t.nextDueMs = periodicClock.elapsed() + t.intervalMs;
        return;
    }
}

// Returns whether the timer is running afterwards. One enabled task that does not fit the
// session's mode refuses the whole start, and the message for it waits until the lock is released.
bool BrivetManager::startAllPeriodicTasks()
{
    if (txStopped) {
        emit statusMessageUpdated(txStopReason);
        return false;
    }
    if (!deviceConnected)
        return false;
    bool incompatible = false;
    bool active = false;
    {
        QMutexLocker locker(&periodicMutex);
        incompatible = anyIncompatible(periodicTasks, m_isCanFd);
        if (!incompatible) {
            if (periodicTasks.isEmpty())
                return false;
            // The clock is started once and runs on across stops, which is harmless because every
            // start computes the due times anew.
            if (!periodicClock.isValid())
                periodicClock.start();
            const qint64 now = periodicClock.elapsed();
            bool anyEnabled = false;
            for (PeriodicTaskCompiled &t : periodicTasks) {
                if (!t.enabled)
                    continue;
                // The first frame goes out one interval after the start, not at once. Calling this
                // during a run moves every enabled task's due time in the same way.
                t.nextDueMs = now + t.intervalMs;
                anyEnabled = true;
            }
            if (anyEnabled && !periodicTimer->isActive())
                periodicTimer->start();
            active = periodicTimer->isActive();
        }
    }
    if (incompatible) {
        emit statusMessageUpdated(tr("周期任务包含与当前 CAN 模式不兼容的报文"));
        return false;
    }
    return active;
}

void BrivetManager::stopAllPeriodicTasks()
{
    QMutexLocker locker(&periodicMutex);
    // The tasks and their enabled marks stay, so a later start takes up the same table.
    periodicTimer->stop();
}

void BrivetManager::clearPeriodicTasks()
{
    QMutexLocker locker(&periodicMutex);
    periodicTimer->stop();
    periodicTasks.clear();
}

void BrivetManager::onPeriodicTimerTick()
{
    if (!deviceConnected || txStopped) {
        // Called before this method takes periodicMutex, because stopAllPeriodicTasks locks it as
        // well.
        stopAllPeriodicTasks();
        return;
    }
    const qint64 now = periodicClock.elapsed();
    QList<BRIVET_Frame> batch;
    {
        // Under the lock only the batch is collected; it is submitted afterwards, so the SDK call
        // and the trace update do not hold up other users of the table.
        QMutexLocker locker(&periodicMutex);
        for (PeriodicTaskCompiled &t : periodicTasks) {
            // A task with interval 100 and due time 1000 that is seen at 1030 is next due at 1100
            // and keeps its rhythm. Seen at 1250, it has missed a whole period, so it counts from
            // now and is due at 1350.
            if (!t.enabled || now < t.nextDueMs)
                continue;
            // Counts the times the task fell due; whether the SDK takes the frame is not known
            // yet.
            ++t.sendCount;
            // Missed periods are dropped, not caught up.
            t.nextDueMs = (t.nextDueMs + t.intervalMs < now ? now : t.nextDueMs) + t.intervalMs;
            batch.append(makeFrame(t.canId, t.isExt, t.isRtr, t.data, t.isBrs, t.dlc));
        }
    }
    submitFrames(batch, false);
}

// ---------------------------------------------------------------- sequence list

uint BrivetManager::addSequenceTask(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, int delayMs,
                                    bool isBrs)
{
    FrameText::TaskInput input;
    if (!FrameText::parseTaskInput(idHex, isExt, isRtr, dlc, dataHex, input))
        return 0;
    // Parsing is done by now, so the lock covers just the id counter and the list.
    QMutexLocker locker(&sequenceMutex);
    SequenceTaskCompiled step;
    step.taskId = nextSequenceTaskId++;
    takeFrameFields(step, input, isExt, isRtr, isBrs);
    // The delay is the wait before this step is sent, and is at least 1 ms.
    step.delayMs = std::max(delayMs, 1);
    sequenceTasks.append(step);
    return step.taskId;
}

// Chooses the next enabled step after position from, or ends the run. The caller must hold
// sequenceMutex, and therefore signals are only added to queued. With fromDue false the due time
// is left as it is, and now is not used.
void BrivetManager::scheduleAfter(int from, qint64 now, QList<QueuedSignal> &queued, bool fromDue)
{
    const int size = int(sequenceTasks.size());
    int next = -1;
    for (int i = from + 1; i < size; ++i) {
        if (sequenceTasks.at(i).enabled) {
            next = i;
            break;
        }
    }
    if (next < 0) {
        if (!sequenceLoop) {
            sequenceSending = false;
            sequenceTimer->stop();
            queued.append({ListSignal::SequenceStopped, 0});
            queued.append({ListSignal::SequenceFinished, 0});
            return;
        }
        // The search starts again at the top and includes the step just handled, so a looping list
        // with one enabled step repeats it.
        for (int i = 0; i < size; ++i) {
            if (sequenceTasks.at(i).enabled) {
                next = i;
                break;
            }
        }
        if (next < 0) {
            // Nothing enabled: the sequence stays sending with nothing scheduled.
            sequenceIndex = size;
            return;
        }
    }
    sequenceIndex = next;
    if (fromDue) {
        // Counts from the planned time, so small timer delays do not add up. With due 500 and
        // delay 100, a tick at 520 gives 600; a tick at 700 is past that, so it counts from now
        // and gives 800.
        const qint64 delay = sequenceTasks.at(next).delayMs;
        const qint64 due = sequenceNextDueMs;
        sequenceNextDueMs = (due + delay < now ? now : due) + delay;
    }
}

// Called during a run, it starts over at the first enabled step. An empty list, or one with
// nothing enabled, returns without a message.
void BrivetManager::startSequenceSend(bool loop)
{
    if (txStopped) {
        emit statusMessageUpdated(txStopReason);
        return;
    }
    if (!deviceConnected) {
        emit statusMessageUpdated(tr("发送失败：设备未连接！"));
        return;
    }
    QList<QueuedSignal> queued;
    bool incompatible = false;
    {
        QMutexLocker locker(&sequenceMutex);
        if (sequenceTasks.isEmpty())
            return;
        incompatible = anyIncompatible(sequenceTasks, m_isCanFd);
        if (!incompatible) {
            sequenceLoop = loop;
            sequenceSending = true;
            int first = -1;
            for (int i = 0; i < sequenceTasks.size(); ++i) {
                if (sequenceTasks.at(i).enabled) {
                    first = i;
                    break;
                }
            }
            if (first < 0) {
                sequenceSending = false;
                return;
            }
            sequenceIndex = first;
            // Due times are measured from this restart, so the first step is sent after its own
            // delay and not immediately.
            sequenceClock.restart();
            sequenceNextDueMs = sequenceClock.elapsed() + sequenceTasks.at(first).delayMs;
            if (!sequenceTimer->isActive())
                sequenceTimer->start();
            queued.append({ListSignal::SequenceStarted, 0});
        }
    }
    if (incompatible) {
        emit statusMessageUpdated(tr("列表任务包含与当前 CAN 模式不兼容的报文"));
        return;
    }
    emitQueued(queued);
}

void BrivetManager::stopSequenceSend()
{
    QList<QueuedSignal> queued;
    {
        QMutexLocker locker(&sequenceMutex);
        // Without a running sequence no signals are raised, so the disconnect, the transmit stop
        // and the tick can all call this freely.
        if (!sequenceSending)
            return;
        sequenceSending = false;
        sequenceTimer->stop();
        queued.append({ListSignal::SequenceStopped, 0});
        queued.append({ListSignal::SequenceFinished, 0});
    }
    emitQueued(queued);
}

// Takes sequenceMutex itself, so it must not be called by code that already holds it.
bool BrivetManager::isSequenceSending() const
{
    QMutexLocker locker(&sequenceMutex);
    return sequenceSending;
}

void BrivetManager::setSequenceTaskEnabled(uint taskId, bool enabled)
{
    QMutexLocker locker(&sequenceMutex);
    for (SequenceTaskCompiled &s : sequenceTasks) {
        if (s.taskId == taskId) {
            // The schedule is not touched. If the step turned off is the one due next, the tick
            // passes over it without sending and moves on.
            s.enabled = enabled;
            return;
        }
    }
}

// Keeps sequenceIndex on the step that is due while the list shrinks under it. The planned due
// time stays the same in every case.
bool BrivetManager::removeSequenceTask(uint taskId)
{
    QList<QueuedSignal> queued;
    bool stopNow = false;
    {
        QMutexLocker locker(&sequenceMutex);
        const auto it = std::find_if(sequenceTasks.begin(), sequenceTasks.end(),
                                     [taskId](const SequenceTaskCompiled &s) { return s.taskId == taskId; });
        if (it == sequenceTasks.end())
            return false;
        const int removed = int(it - sequenceTasks.begin());
        sequenceTasks.erase(it);
        // Only a removal below the scheduled step moves it; removing the scheduled step
        // itself leaves the step that followed in its place, so nothing is sent twice.
        if (removed < sequenceIndex)
            --sequenceIndex;
        // The index now points past the end, as when step 2 of steps 0 to 2 was scheduled and
        // removed. Searching on from the new last step either wraps round or ends the run,
        // depending on sequenceLoop.
        if (sequenceSending && !sequenceTasks.isEmpty() && sequenceIndex == sequenceTasks.size())
            scheduleAfter(int(sequenceTasks.size()) - 1, 0, queued, false);
        // Only noted here, since stopSequenceSend takes the same lock and has to wait until this
        // block has ended.
        stopNow = sequenceSending && sequenceTasks.isEmpty();
    }
    emitQueued(queued);
    if (stopNow)
        stopSequenceSend();
    return true;
}

void BrivetManager::clearSequenceTasks()
{
    // Stopped before the lock is taken, because stopSequenceSend needs it too, and before the list
    // is emptied, so the index is not used on a shorter list.
    stopSequenceSend();
    QMutexLocker locker(&sequenceMutex);
    sequenceTasks.clear();
    sequenceIndex = 0;
}

void BrivetManager::onSequenceStepTimeout()
{
    // A lost device or a stopped transmit side ends the whole run instead of pausing it, so the
    // user has to start it again.
    if (!deviceConnected || txStopped || !isSequenceSending()) {
        stopSequenceSend();
        return;
    }
    const qint64 now = sequenceClock.elapsed();
    // The timer ticks independently of the step delays; a tick before the due time does nothing.
    if (now < sequenceNextDueMs)
        return;

    QList<QueuedSignal> queued;
    bool send = false;
    BRIVET_Frame frame;
    int position = 0;
    int length = 0;
    {
        QMutexLocker locker(&sequenceMutex);
        // Checked again under the lock because the list may have changed since the first test. An
        // index equal to the size means that nothing is scheduled, and the tick then does nothing.
        if (sequenceSending && !sequenceTasks.isEmpty() && sequenceIndex >= 0
            && sequenceIndex < sequenceTasks.size()) {
            const SequenceTaskCompiled &s = sequenceTasks.at(sequenceIndex);
            if (s.enabled) {
                frame = makeFrame(s.canId, s.isExt, s.isRtr, s.data, s.isBrs, s.dlc);
                send = true;
                // Reported from 1, so index 0 of a list of five is shown as 1 of 5.
                position = sequenceIndex + 1;
            }
            length = int(sequenceTasks.size());
            // The next step is scheduled before this one is submitted, so a frame the SDK refuses
            // is not tried again and the sequence moves on.
            scheduleAfter(sequenceIndex, now, queued, true);
        }
    }
    emitQueued(queued);
    // Progress is reported only for a frame the SDK accepted; a disabled or refused step raises no
    // signal.
    if (send && submitFrames(QList<BRIVET_Frame>{frame}, false) == 1)
        emit sequenceProgressUpdated(position, length);
}

