#pragma once

#include <QtEndian>
#include <QtGlobal>

#include <algorithm>
#include <cstring>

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

// The same two readers over data copied into `padded`, which holds at least size + 9
// bytes, zeros after the data: one or two word loads in place of a walk. Intel reads
// past the data as zeros, which the padding gives; a Motorola run that leaves the
// data walks as above.
constexpr qint64 kPadding = 9;

inline quint64 loadLittle(const uchar *p)
{
    quint64 v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

inline quint64 loadBig(const uchar *p)
{
    quint64 v;
    std::memcpy(&v, p, sizeof v);
    return qFromBigEndian(v);
}

inline quint64 lowBits(int length)
{
    return length >= 64 ? ~quint64(0) : (quint64(1) << length) - 1;
}

inline quint64 extractIntelPadded(const uchar *padded, qint64 size, qint64 startBit, int length)
{
    if (length < 1 || length > 64 || startBit < 0 || startBit >= size * 8)
        return 0;
    const uchar *p = padded + (startBit >> 3);
    const int shift = int(startBit & 7);
    quint64 raw = loadLittle(p) >> shift;
    if (shift + length > 64)
        raw |= quint64(p[8]) << (64 - shift);
    return raw & lowBits(length);
}

inline quint64 extractMotorolaPadded(const uchar *padded, qint64 size, qint64 startBit, int length)
{
    if (length < 1 || length > 64 || startBit < 0 || startBit >= size * 8)
        return 0;
    const qint64 first = (startBit & ~qint64(7)) + 7 - (startBit & 7);
    if (first + length > size * 8)
        return extractMotorola(padded, size, startBit, length);
    const uchar *p = padded + (first >> 3);
    const int skip = int(first & 7);
    quint64 raw;
    if (skip + length <= 64)
        raw = (loadBig(p) << skip) >> (64 - length);
    else  // 65..71 bits from the first byte on: the word's low part, then the ninth byte's top
        raw = ((loadBig(p) << skip) >> (64 - length)) | (quint64(p[8]) >> (72 - skip - length));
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
