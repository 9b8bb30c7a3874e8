/*
 * Hands out a counted number of permits under a mutex, with a condition variable for callers that
 * wait.
 */
#include "txpermits.h"

bool TxPermits::tryAcquire(int n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_freed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_available >= n; }))
        return false;
    m_available -= n;
    return true;
}

bool TxPermits::tryAcquire(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_available < n)
        return false;
    m_available -= n;
    return true;
}

void TxPermits::release(int n)
{
    if (n <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_available += n;
    }
    // Waiters may ask for different amounts, so all wake and recheck their own count.
    m_freed.notify_all();
}

int TxPermits::available() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_available;
}
