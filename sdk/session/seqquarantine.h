#pragma once

// Sequence numbers that must not be issued for a while: a frame that was
// retried, ended alone, failed or was settled by an abort may still get a late
// acknowledgement under its number. Keeping such numbers out for good would
// exhaust the 16-bit space on a long link, so each one is released again after
// a quarantine far beyond any acknowledgement the adapter could still send.
// Pure state; the transport session guards it with its pending-table lock.

#include <QtGlobal>

#include <array>
#include <deque>
#include <utility>

class SeqQuarantine
{
public:
    // Six times the 5 s acknowledgement deadline, thirty times the 1 s retry step.
    static constexpr qint64 kDefaultLengthMs = 30000;

    bool contains(quint16 seq) const { return (m_bits[seq >> 6] >> (seq & 63)) & 1u; }
    // A number already held keeps its first retirement time.
    void retire(quint16 seq, qint64 nowMs);
    // Releases every number held for at least the quarantine length; returns how many.
    int release(qint64 nowMs);
    int size() const { return int(m_fifo.size()); }
    void clear();

    qint64 lengthMs() const { return m_lengthMs; }
    void setLengthMs(qint64 lengthMs) { m_lengthMs = lengthMs; }

private:
    std::array<quint64, 1024> m_bits{};
    std::deque<std::pair<quint16, qint64>> m_fifo; // retirement order
    qint64 m_lengthMs = kDefaultLengthMs;
};
