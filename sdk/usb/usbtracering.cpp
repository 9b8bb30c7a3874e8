/*
 * Adds trace events at the back and drops the oldest while a limit is exceeded.
 */
#include "usbtracering.h"

void UsbTraceRing::append(UsbTraceEvent event)
{
    // Counted before the move below, which may leave event.data empty.
    m_bytes += event.data.size();
    m_events.push_back(std::move(event));
    const qint64 newest = m_events.back().t_us;
    // An event larger than kMaxBytes removes everything, itself included.
    while (!m_events.empty()
           && (newest - m_events.front().t_us > kMaxSpanUs || m_bytes > kMaxBytes || m_events.size() > kMaxEvents)) {
        m_bytes -= m_events.front().data.size();
        m_events.pop_front();
        ++m_dropped;
    }
}

void UsbTraceRing::clear()
{
    m_events.clear();
    m_bytes = 0;
    m_dropped = 0;
}
