#pragma once

#include <QtGlobal>

#include <algorithm>

// Raw bit fields of a frame's data, as DBC numbers them: bit b is bit (b mod 8), counted
// from the least significant bit, of data byte (b div 8). Positions are 64-bit, since a
// file may give any 32-bit start bit. Every reader gives 0 for a length outside 1..64.
namespace DbcBits {

// Intel: raw bit k is bit startBit + k; bits whose byte lies beyond the data stay 0.
inline quint64 extractIntel(const uchar *data, qint64 size, qint64 startBit, int length)
{
    if (length < 1 || length > 64 || startBit < 0)
        return 0;
    const qint64 end = std::min<qint64>(startBit + length, size * 8);
    quint64 raw = 0;
    int filled = 0;
    for (qint64 bit = startBit; bit < end;) {
        const int inByte = int(bit & 7);
        const int take = int(std::min<qint64>(8 - inByte, end - bit));
        const quint64 bits = (quint64(data[bit >> 3]) >> inByte) & ((1u << take) - 1u);
        raw |= bits << filled;
        filled += take;
        bit += take;
    }
    return raw;
}

// Motorola: from the most significant bit at startBit, downwards within a byte, then on
// to bit 7 of the next byte; that is a run of bits in big-endian order. A run that
// reaches the end of the data keeps the bits it read in its low bits.
inline quint64 extractMotorola(const uchar *data, qint64 size, qint64 startBit, int length)
{
    if (length < 1 || length > 64 || startBit < 0 || startBit >= size * 8)
        return 0;
    const qint64 first = (startBit & ~qint64(7)) + 7 - (startBit & 7);
    const qint64 end = std::min<qint64>(first + length, size * 8);
    quint64 raw = 0;
    for (qint64 pos = first; pos < end;) {
        const int fromTop = int(pos & 7);
        const int take = int(std::min<qint64>(8 - fromTop, end - pos));
        const unsigned bits = (unsigned(data[pos >> 3]) >> (8 - fromTop - take)) & ((1u << take) - 1u);
        raw = (raw << take) | bits;
        pos += take;
    }
    return raw;
}

// Two's complement of `length` bits; 64 bits are read as they are.
inline qint64 signExtend(quint64 raw, int length)
{
    if (length < 1 || length > 64)
        return 0;
    if (length < 64 && (raw >> (length - 1)) & 1u)
        raw |= ~quint64(0) << length;
    return qint64(raw);
}

} // namespace DbcBits
