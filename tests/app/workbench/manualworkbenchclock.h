#pragma once

// A clock of virtual milliseconds for the workbench: timers fire only inside advance(), in
// deadline order (ties in the order they were started), synchronously, and may start other
// timers, including 0 ms ones, which fire within the same advance. Spans marked busy() make
// the timers due in them fire late. Not the device tests'
// ManualClock, which only counts time.

#include "workbenchclock.h"

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ManualWorkbenchClock final : public WorkbenchClock
{
public:
    ManualWorkbenchClock() = default;
    ManualWorkbenchClock(const ManualWorkbenchClock &) = delete;
    ManualWorkbenchClock &operator=(const ManualWorkbenchClock &) = delete;
    ~ManualWorkbenchClock() override
    {
        for (Timer *t : m_timers)
            t->m_clock = nullptr;
    }

    std::unique_ptr<WorkbenchTimer> createTimer() override { return std::make_unique<Timer>(*this); }
    qint64 nowMs() const override { return m_now; }

    // Runs `work` once after `delayMs`, ordered with the timers.
    void post(int delayMs, std::function<void()> work)
    {
        auto t = std::make_unique<Timer>(*this);
        Timer *raw = t.get();
        raw->onTimeout = std::move(work);
        raw->m_oneShotOwner = true;
        m_posted.push_back(std::move(t));
        raw->start(delayMs);
    }

    // Keeps the thread busy from `fromMs` for `durationMs` (as a long paint does): a timer due
    // meanwhile fires late, when the work ends, in deadline order with the others due then.
    void busy(qint64 fromMs, qint64 durationMs) { m_busy.push_back({fromMs, fromMs + durationMs}); }

    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        for (;;) {
            Timer *next = nullptr;
            qint64 nextFires = 0;
            for (Timer *t : m_timers) {
                if (!t->m_active)
                    continue;
                const qint64 fires = firesAt(t->m_deadline);
                if (fires > target)
                    continue;
                if (!next || fires < nextFires || (fires == nextFires && t->m_deadline < next->m_deadline)
                    || (fires == nextFires && t->m_deadline == next->m_deadline && t->m_order < next->m_order)) {
                    next = t;
                    nextFires = fires;
                }
            }
            if (!next)
                break;
            m_now = std::max(m_now, nextFires);
            next->m_active = false;
            if (next->onTimeout) {
                const std::function<void()> work = next->onTimeout; // a handler may restart or destroy
                work();
            }
            releaseFinishedPosts();
        }
        m_now = target;
    }
    void runFor(qint64 ms) { advance(ms); }
    void advanceTo(qint64 t) { advance(std::max<qint64>(0, t - m_now)); }

    int pendingTimers() const
    {
        return int(std::count_if(m_timers.cbegin(), m_timers.cend(), [](const Timer *t) { return t->m_active; }));
    }

private:
    class Timer final : public WorkbenchTimer
    {
    public:
        explicit Timer(ManualWorkbenchClock &clock)
            : m_clock(&clock)
        {
            clock.m_timers.push_back(this);
        }
        ~Timer() override
        {
            if (m_clock) {
                auto &v = m_clock->m_timers;
                v.erase(std::remove(v.begin(), v.end(), this), v.end());
            }
        }
        void start(int ms) override
        {
            if (!m_clock)
                return;
            m_deadline = m_clock->m_now + std::max(0, ms);
            m_order = ++m_clock->m_sequence;
            m_active = true;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }

        ManualWorkbenchClock *m_clock;
        bool m_active = false;
        bool m_oneShotOwner = false;
        qint64 m_deadline = 0;
        quint64 m_order = 0;
    };

    qint64 firesAt(qint64 deadline) const
    {
        for (bool moved = true; moved;) {
            moved = false;
            for (const auto &[from, to] : m_busy) {
                if (deadline >= from && deadline < to) {
                    deadline = to;
                    moved = true;
                }
            }
        }
        return deadline;
    }

    void releaseFinishedPosts()
    {
        m_posted.erase(std::remove_if(m_posted.begin(), m_posted.end(),
                                      [](const std::unique_ptr<Timer> &t) { return !t->m_active; }),
                       m_posted.end());
    }

    qint64 m_now = 0;
    quint64 m_sequence = 0;
    std::vector<Timer *> m_timers;
    std::vector<std::pair<qint64, qint64>> m_busy; // [from, to) in clock time
    std::vector<std::unique_ptr<Timer>> m_posted;
};
