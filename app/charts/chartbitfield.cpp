/*
 * Cuts a run of bits out of a payload by a track's layout and turns it into a number, then into a
 * stored value and raw text. decode runs the whole path: decodeBits calls extract, then compares
 * with logicValue for type 3 or goes through number and the scaling, and rawText reads the same
 * raw bits again, unscaled. Outputs of decodeBits and decode are written only on success, so a
 * refused sample leaves the caller's variables as they were.
 */
#include "charts/chartbitfield.h"

#include <cmath>
#include <cstring>

bool ChartBitField::extract(const QByteArray &payload, int startByte, int startBit, int bits, int endian,
                            quint64 &raw)
{
    if (bits < 1 || bits > 64 || startByte < 0 || startBit < 0)
        return false;
    // Widened to 64 bits before multiplying, since a large startByte times 8 could overflow int
    // and slip past the size check.
    const qint64 p = qint64(startByte) * 8 + startBit;
    if (p + bits > qint64(payload.size()) * 8)
        return false;
    const auto *d = reinterpret_cast<const uchar *>(payload.constData());
    quint64 r = 0;
    // For bytes 00 A0 0B, p = 12 and 8 bits, the little-endian loop takes A as the low half and B
    // as the high half, giving 0xBA. The big-endian loop on 00 0A B0 gives 0xAB.
    if (endian == 0) {
        for (int j = 0; j < bits; ++j) {
            const qint64 q = p + j;
            r |= quint64((d[q >> 3] >> (q & 7)) & 1u) << j;
        }
    } else {
        for (int j = 0; j < bits; ++j) {
            const qint64 q = p + j;
            r = (r << 1) | quint64((d[q >> 3] >> (7 - (q & 7))) & 1u);
        }
    }
    raw = r;
    return true;
}

double ChartBitField::halfToDouble(quint16 half, bool *finite)
{
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    const bool negative = half & 0x8000;
    if (finite)
        *finite = exponent != 31;
    double v;
    // Exponent 0 has no implicit leading 1024. Otherwise 0x3C00, with exponent 15 and mantissa 0,
    // becomes 1024 * 2^-10 = 1.
    if (exponent == 31)
        v = mantissa ? std::nan("") : HUGE_VAL;
    else if (exponent == 0)
        v = std::ldexp(double(mantissa), -24);
    else
        v = std::ldexp(double(1024 + mantissa), exponent - 25);
    return negative ? -v : v;
}

qint64 ChartBitField::signExtend(quint64 raw, int bits)
{
    // Eight bits of 0xFF become -1. A width of 64 needs no extension and must stay out, because
    // shifting by 64 is undefined.
    if (bits < 64 && bits > 0 && (raw >> (bits - 1)) & 1u)
        raw |= ~quint64(0) << bits;
    return qint64(raw);
}

bool ChartBitField::number(const ChartTrack &track, quint64 raw, double &value)
{
    switch (track.type) {
    case 1:
        value = double(signExtend(raw, track.bits));
        return true;
    case 2:
        if (track.bits == 16) {
            bool finite = false;
            value = halfToDouble(quint16(raw), &finite);
            return finite;
        }
        // Unlike the 16-bit case this returns true for infinity and NaN too; decodeBits refuses
        // them after scaling.
        if (track.bits == 32) {
            const quint32 low = quint32(raw);
            float f;
            std::memcpy(&f, &low, sizeof f);
            value = double(f);
            return true;
        }
        std::memcpy(&value, &raw, sizeof value);
        return true;
    default:
        value = double(raw);
        return true;
    }
}

bool ChartBitField::decodeBits(const ChartTrack &track, const QByteArray &payload, double &value,
                               quint64 &raw)
{
    quint64 r = 0;
    if (!extract(payload, track.startByte, track.startBit, track.bits, track.endian, r))
        return false;
    if (track.type == 3) {
        raw = r;
        value = r == track.logicValue ? 1.0 : 0.0;
        return true;
    }
    double n = 0;
    if (!number(track, r, n))
        return false;
    const double scaled = n * track.factor + track.offset;
    // Catches non-finite floats as well as finite ones that the factor or offset pushes out of
    // double's range.
    if (!std::isfinite(scaled))
        return false;
    raw = r;
    value = scaled;
    return true;
}

QString ChartBitField::rawText(const ChartTrack &track, quint64 raw)
{
    if (track.type == 1)
        return QString::number(signExtend(raw, track.bits));
    if (track.type == 2) {
        double n = 0;
        number(track, raw, n);
        return QString::number(n, 'g', 17);
    }
    return QString::number(raw);
}

bool ChartBitField::decode(const ChartTrack &track, const QByteArray &payload, double &value, QString &raw)
{
    quint64 bits = 0;
    if (!decodeBits(track, payload, value, bits))
        return false;
    raw = rawText(track, bits);
    return true;
}
