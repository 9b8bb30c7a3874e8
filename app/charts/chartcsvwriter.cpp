/*
 * Formats cached samples as CSV text and sends it to a device through one reused buffer. Number
 * helpers write straight into small character arrays and return the position after the last
 * character, so calls chain without terminators. For each track, write prepares the constant
 * middle and end of its rows, then alternates them with the per-sample parts and flushes whenever
 * the buffer reaches a chunk. A failure stops the export at once, and chunks already sent stay in
 * the device.
 */
#include "charts/chartcsvwriter.h"

#include "charts/chartbitfield.h"

#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr qsizetype kChunk = 1 << 20;

// Output equal to QString::number(v, 'f', 6). std::to_chars rounds correctly but breaks an
// exact tie to even, where Qt rounds it away from zero (0.0078125 is "0.007813" in Qt); a tie
// is found exactly from the residual of v * 2e6 and written by hand.
char *fixed6(char *p, double v)
{
    if (!(v >= 0 && v < 2147483648.0)) {
        const QByteArray t = QByteArray::number(v, 'f', 6);
        std::memcpy(p, t.constData(), std::size_t(t.size()));
        return p + t.size();
    }
    // A tie at six decimals means v * 2e6 is an odd whole number. The fma residual must be zero,
    // or the product was rounded and only looks whole. For 0.0078125 the product is exactly 15625.
    const double twice = v * 2e6;
    if (std::fma(v, 2e6, -twice) == 0 && twice == std::floor(twice) && std::fmod(twice, 2.0) == 1.0) {
        // Adding one to the odd product before halving rounds the tie up: (15625 + 1) / 2 = 7813.
        const quint64 micro = (quint64(twice) + 1) / 2;
        p = std::to_chars(p, p + 24, micro / 1000000).ptr;
        *p++ = '.';
        quint64 fraction = micro % 1000000;
        // Filled from the right so that leading zeros survive: 7813 is written as 007813.
        for (int i = 5; i >= 0; --i) {
            p[i] = char('0' + fraction % 10);
            fraction /= 10;
        }
        return p + 6;
    }
    return std::to_chars(p, p + 64, v, std::chars_format::fixed, 6).ptr;
}

// Output equal to QString::number(v, 'g', 17): whole numbers below 1e17 are their digits;
// anything else goes through Qt, whose ties differ from printf's.
char *general17(char *p, double v)
{
    if (v == 0) {
        *p = '0';
        return p + 1;
    }
    // Below 1e17 a whole number has at most 17 digits, so the general format needs no exponent and
    // the value fits qint64. NaN and infinity fail the first comparison and go to Qt.
    if (std::fabs(v) < 1e17 && v == std::floor(v))
        return std::to_chars(p, p + 24, qint64(v)).ptr;
    const QByteArray t = QByteArray::number(v, 'g', 17);
    std::memcpy(p, t.constData(), std::size_t(t.size()));
    return p + t.size();
}

// 24 characters hold any 64-bit integer, which takes at most 20 with its sign.
template<typename T>
char *integer(char *p, T v)
{
    return std::to_chars(p, p + 24, v).ptr;
}

// The buffer counterpart of ChartBitField::rawText; a change to either must be made in both, or
// the export and the displayed text would differ. The result of number can be ignored because it
// sets n even when it returns false.
char *rawText(char *p, const ChartTrack &track, quint64 raw)
{
    if (track.type == 1)
        return integer(p, ChartBitField::signExtend(raw, track.bits));
    if (track.type == 2) {
        double n = 0;
        ChartBitField::number(track, raw, n);
        return general17(p, n);
    }
    return integer(p, raw);
}

bool flush(QIODevice &out, QByteArray &buffer)
{
    if (buffer.isEmpty())
        return true;
    const qint64 written = out.write(buffer.constData(), buffer.size());
    if (written != buffer.size())
        return false;
    // Truncating keeps the reserved capacity for the next chunk, where clear would release it.
    buffer.truncate(0);
    return true;
}

} // namespace

const char *ChartCsvWriter::header()
{
    return "CaptureTime(s),HardwareTimestamp(us),Segment,Channel,CAN ID,Name,Unit,Raw,Value,StartByte,"
           "StartBit,Bits,Endian,Type,Factor,Offset,LogicValue";
}

QString ChartCsvWriter::csvField(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool ChartCsvWriter::write(QIODevice &out, const QList<ChartTrack> &tracks)
{
    QByteArray buffer;
    // The extra 4096 bytes leave room for the row that crosses the chunk limit, since the size is
    // tested only after a complete row.
    buffer.reserve(kChunk + 4096);
    buffer.append("\xEF\xBB\xBF");
    buffer.append(header());
    buffer.append('\n');

    // A row is id-independent numbers, middle, raw and value, then tail. The opening quote of Raw
    // is the last character of middle, and its closing quote is added after rawText, so the two
    // must change together. A track without samples adds no rows.
    for (const ChartTrack &track : tracks) {
        // ,"id","name","unit",   and   ,startByte,startBit,bits,endian,type,factor,offset,logic\n
        const QByteArray middle = ',' + csvField(track.config.value(QStringLiteral("idHex")).toString()).toUtf8() + ','
            + csvField(track.config.value(QStringLiteral("name")).toString()).toUtf8() + ','
            + csvField(track.config.value(QStringLiteral("unit")).toString()).toUtf8() + ",\"";
        char tmp[256];
        char *p = tmp;
        *p++ = ',';
        p = integer(p, track.startByte);
        *p++ = ',';
        p = integer(p, track.startBit);
        *p++ = ',';
        p = integer(p, track.bits);
        *p++ = ',';
        std::memcpy(p, track.endian == 0 ? "LE," : "BE,", 3);
        p += 3;
        p = integer(p, track.type);
        *p++ = ',';
        p = general17(p, track.factor);
        *p++ = ',';
        p = general17(p, track.offset);
        *p++ = ',';
        p = integer(p, track.logicValue);
        *p++ = '\n';
        const QByteArray tail(tmp, p - tmp);

        for (const ChartSample &s : track.samples) {
            char row[160];
            char *q = fixed6(row, s.captureTime);
            *q++ = ',';
            q = integer(q, s.hardwareTimestamp);
            *q++ = ',';
            q = integer(q, s.segment);
            *q++ = ',';
            q = integer(q, s.channel);
            buffer.append(row, q - row);
            buffer.append(middle);
            // The row array can be reused here because append has already copied the first part.
            q = rawText(row, track, s.rawBits);
            *q++ = '"';
            *q++ = ',';
            q = general17(q, s.value);
            buffer.append(row, q - row);
            buffer.append(tail);
            if (buffer.size() >= kChunk && !flush(out, buffer))
                return false;
        }
    }
    // Sends what is left below a full chunk; with no samples at all this is the header alone.
    return flush(out, buffer);
}
