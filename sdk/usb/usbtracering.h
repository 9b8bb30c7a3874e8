#pragma once

// The transport's bounded trace of the last seconds of USB traffic: a
// double-ended queue trimmed at the front by age (8 s), held bytes (8 MiB) and
// count (262,144). Not locked: its owner holds the trace lock.

#include <QByteArray>
#include <QtGlobal>

#include <deque>

struct UsbTraceEvent
{
    qint64 t_us = 0;
    char kind = 0;
    quint16 seq = 0;
    qint32 value = 0;
    QByteArray data; // shared with the caller, not copied
};

class UsbTraceRing
{
public:
    static constexpr qint64 kMaxSpanUs = 8000000;
    static constexpr qint64 kMaxBytes = 8388608;
    static constexpr std::size_t kMaxEvents = 262144;

    void append(UsbTraceEvent event);
    void clear();

    const std::deque<UsbTraceEvent> &events() const { return m_events; }
    qint64 bytes() const { return m_bytes; }
    quint64 dropped() const { return m_dropped; }

private:
    std::deque<UsbTraceEvent> m_events;
    qint64 m_bytes = 0;
    quint64 m_dropped = 0;
};
