#pragma once

// For the session tests that reach behind the BRIVET_ functions: the session
// behind a handle and its transport, through the test hooks.

#include "sessiontestsupport.h"

#include "sdkregistry.h"
#include "sdksession.h"
#include "transportsession.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

inline std::shared_ptr<SdkSession> sessionOf(uint64_t h)
{
    return SdkRegistry::instance().lookup(h);
}

// Runs `read` with the session's transport in the session thread.
inline int transportValue(uint64_t h, const std::function<int(TransportSession &)> &read)
{
    return sessionOf(h)->withTransportForTesting(read);
}

// The link clock of the sessions a test opens: it moves only when told, and
// counts its readings so that a test can tell when the worker has seen a time.
// It must outlive every session opened while it is installed.
struct VirtualClock
{
    std::atomic<qint64> nowMs{0};
    std::atomic<quint64> readings{0};
    void install()
    {
        TransportSession::setLinkClockForNewSessionsForTesting([this] {
            readings.fetch_add(1);
            return nowMs.load();
        });
    }
    static void uninstall() { TransportSession::setLinkClockForNewSessionsForTesting(nullptr); }
    void advance(qint64 ms) { nowMs.fetch_add(ms); }
    // The worker reads the clock for its deadline check and again for its
    // retransmission check on every pass: three readings from now on (each of
    // the current time, as the count goes up before the time is read) mean one
    // whole pass has decided with it.
    bool passedWithCurrentTime() const
    {
        const quint64 since = readings.load();
        return eventually([&] { return readings.load() >= since + 3; });
    }
};

// Declared after the future of a sender that waits on the link clock: when a failed
// check leaves the scope early, it moves the clock on, a second at a time, until the
// sender has its result (a deadline, or the last retransmission's timeout), instead
// of leaving the future's destructor to wait for ever.
template <typename T>
struct SettleOnExit
{
    std::future<T> &sender;
    VirtualClock &clock;
    ~SettleOnExit()
    {
        for (int i = 0; i < 20000 && sender.valid(); ++i) {
            if (sender.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
                return;
            clock.advance(1000);
        }
    }
};
