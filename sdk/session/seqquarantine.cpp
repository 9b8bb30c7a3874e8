/*
 * Keeps each held number in a bitmap for lookup and a queue in retirement order, so release stops
 * at the first young entry.
 */
#include "seqquarantine.h"

void SeqQuarantine::retire(quint16 seq, qint64 nowMs)
{
    if (contains(seq))
        return;
    // 1000 becomes word 15, bit 40.
    m_bits[seq >> 6] |= quint64(1) << (seq & 63);
    m_fifo.emplace_back(seq, nowMs);
}

int SeqQuarantine::release(qint64 nowMs)
{
    int released = 0;
    while (!m_fifo.empty() && nowMs - m_fifo.front().second >= m_lengthMs) {
        const quint16 seq = m_fifo.front().first;
        m_bits[seq >> 6] &= ~(quint64(1) << (seq & 63));
        m_fifo.pop_front();
        ++released;
    }
    return released;
}

void SeqQuarantine::clear()
{
    m_bits.fill(0);
    m_fifo.clear();
}
