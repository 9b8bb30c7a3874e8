#pragma once

// The counting semaphore of the transmit window: permits taken by the worker
// and given back by whoever settles a frame. Built on a standard mutex and
// condition variable so that every handoff is visible to thread checkers.
// A leaf lock: callers may hold any of the pipeline's locks.

#include <chrono>
#include <condition_variable>
#include <mutex>

class TxPermits
{
public:
    explicit TxPermits(int permits) : m_available(permits) {}

    // Takes `n` permits, waiting at most `timeoutMs` for them; false when they did not come.
    bool tryAcquire(int n, int timeoutMs);
    // Takes `n` permits only when they are free now.
    bool tryAcquire(int n = 1);
    void release(int n);
    int available() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_available;
};
