#pragma once

#include "charts/charttrack.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Cuts a bit field out of a payload and decodes it as unsigned, signed, IEEE 754 floating
// point or logic compare, then scales it. Pure functions, no state.
class ChartBitField
{
public:
    // Reads `bits` (1..64) positions from startByte * 8 + startBit on. Little-endian: position q
    // is bit q % 8 of byte q / 8, filling the result from its least significant bit. Big-endian:
    // position q is bit 7 - q % 8, each shifted in from the right. False when the field runs
    // beyond the payload.
    static bool extract(const QByteArray &payload, int startByte, int startBit, int bits, int endian,
                        quint64 &raw);

    // IEEE 754 half precision. `finite` is false for exponent 31 (infinity or not a number);
    // bit 15 gives the sign, also of zero.
    static double halfToDouble(quint16 half, bool *finite = nullptr);

    // The track's number before scaling, from the raw bits; false for a half-precision infinity
    // or NaN.
    static bool number(const ChartTrack &track, quint64 raw, double &value);

    // The stored value and raw bits of a sample; false when no sample is taken.
    static bool decodeBits(const ChartTrack &track, const QByteArray &payload, double &value,
                           quint64 &raw);

    // The raw text of a sample: unsigned decimal, signed decimal for type 1, the number in
    // general format with 17 digits for type 2.
    static QString rawText(const ChartTrack &track, quint64 raw);

    // decodeBits with the raw text.
    static bool decode(const ChartTrack &track, const QByteArray &payload, double &value, QString &raw);

    static qint64 signExtend(quint64 raw, int bits);
};
