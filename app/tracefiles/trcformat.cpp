/*
 * Reads and writes TRC text traces on top of the shared TextTrace reader and writer. headerLine
 * fills a State from the header lines, and frameLine picks by that State's version between
 * fixedLayout (1.0 to 1.3, word positions fixed per version) and columnLayout (2.x and 3.x,
 * positions looked up from $COLUMNS). The version, base time and columns therefore have to be
 * known before the first frame line is parsed. write hands writeText two callbacks, one for the
 * header and one per frame, whose output is a 2.1 column layout that columnLayout can read back.
 */
#include "tracefiles/trcformat.h"

#include <QTextStream>

#include <cmath>

using TextTrace::LineKind;

namespace {

// 24 * 60 * 60 seconds of 1,000,000 microseconds each.
constexpr long double kUsPerDay = 86400000000.0L;
constexpr int kEpochDay = 25569;  // 1970-01-01 in days since 1899-12-30

// A day count such as "44548.6028595139", parsed digit by digit so no precision is lost
// to double; other spellings (exponents) go through the C-locale number parser.
bool parseDays(const QString &text, long double &days)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        negative = t[i++] == QLatin1Char('-');
    long double value = 0;
    // scale is 0 before the decimal point and the weight of the next fraction digit after it:
    // "12.34" gives 12, then adds 3 * 0.1 and 4 * 0.01. A second point finds scale non-zero and
    // ends the plain parse.
    long double scale = 0;
    bool any = false;
    bool plain = true;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c >= '0' && c <= '9') {
            any = true;
            if (scale == 0) {
                value = value * 10 + (c - '0');
            } else {
                value += (c - '0') * scale;
                scale /= 10;
            }
        } else if (c == '.' && scale == 0) {
            scale = 0.1L;
        } else {
            plain = false;
            break;
        }
    }
    if (plain && any) {
        days = negative ? -value : value;
        return true;
    }
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    days = d;
    return true;
}

// The match is exact and case-sensitive, and the layout relies on that: "d" and "D", or "L" and
// "l", are different columns. An absent name gives -1, which column() and the callers' ">= 0"
// tests understand.
int indexOf(const QStringList &columns, const char *name)
{
    return int(columns.indexOf(QLatin1String(name)));
}

// Word equality without a call, as the words compared are short.
template<qsizetype N>
bool same(QByteArrayView word, const char (&text)[N])
{
    // N counts the literal's terminating zero, which the word does not have.
    if (word.size() != N - 1)
        return false;
    for (qsizetype i = 0; i < N - 1; ++i) {
        if (word[i] != text[i])
            return false;
    }
    return true;
}

// A record type of the column layouts by its two letters; 0 for a word of another length.
constexpr int typeCode(const char (&name)[3])
{
    // "DT" becomes 0x4454. Being constexpr, this overload can supply the case labels in
    // columnLayout.
    return (uchar(name[0]) << 8) | uchar(name[1]);
}

// The same code for a word from the file. The uchar casts keep a byte above 0x7F from turning
// negative and spilling over the other byte; the 0 for other lengths matches no case label.
int typeCode(QByteArrayView type)
{
    return type.size() == 2 ? (uchar(type[0]) << 8) | uchar(type[1]) : 0;
}

// A word that the layout lacks (-1) or that a short line does not reach comes back as an empty
// view, so the callers can look up positions without testing the line's length first.
QByteArrayView column(const TextTrace::ByteWords &words, int index)
{
    return index >= 0 && index < words.size() ? words[index] : QByteArrayView();
}

// Parses a 1.x line. Only the time, in word 1, has the same place in all four versions; the first
// word is not read.
LineKind fixedLayout(const TextTrace::ByteWords &words, const TextTrace::State &state, CanFrame &frame,
                     QString &error)
{
    if (words.size() < 2 || !TextTrace::timeOffset(words[1], state.base, 3, frame.timestampUs))
        return LineKind::Invalid;
    const QString &version = state.trcVersion;
    // Word positions (0-based) of bus, type, identifier, DLC and data; -1 = not in this version.
    int bus = -1, type = -1, id = 2, dlc = 3, data = 4;
    if (version == QLatin1String("1.1")) {
        type = 2; id = 3; dlc = 4; data = 5;
    } else if (version == QLatin1String("1.2")) {
        bus = 2; type = 3; id = 4; dlc = 5; data = 6;
    } else if (version == QLatin1String("1.3")) {
        // 1.3 has one more word between the identifier and the DLC than 1.2. It is not read, only
        // stepped over.
        bus = 2; type = 3; id = 4; dlc = 6; data = 7;
    } else if (version != QLatin1String("1.0")) {
        error = CanTraceIo::tr("不支持此 TRC 文件版本：") + version;
        return LineKind::Failed;
    }
    // Version 1.0 has no type word, so there the direction keeps the value the frame came with.
    if (type >= 0) {
        const QByteArrayView t = column(words, type);
        if (same(t, "Warng"))
            return LineKind::Skip;
        if (same(t, "Tx"))
            frame.direction = 1;
        else if (same(t, "Error"))
            frame.isError = true;
    }
    // Tested before the bus and the identifier are parsed, so that such a line is skipped and not
    // reported as invalid.
    if (same(column(words, id), "FFFFFFFF"))
        return LineKind::Skip;
    if (bus >= 0 && !TextTrace::channelWord(column(words, bus), frame))
        return LineKind::Invalid;
    // The length is decimal and at most 8, the limit of a classic CAN frame. Up to 8 the DLC code
    // and the byte count are the same number, so both fields take it.
    quint32 length = 0;
    if (!TextTrace::parseId(column(words, id), frame, true)
        || !TextTrace::number(column(words, dlc), length, 10) || length > 8)
        return LineKind::Invalid;
    frame.dlc = quint8(length);
    frame.rawDlc = quint8(length);
    const QByteArrayView mark = column(words, data);
    if (same(mark, "RTR")) {
        frame.isRtr = true;
    } else if (same(mark, "ERROR")) {
        frame.isError = true;
        // The mark stands where the first data byte would be, so the bytes start one word later:
        // in 1.1 at word 6 instead of 5.
        ++data;
    }
    return TextTrace::payload(words, data, frame.dlc, frame, 16) ? LineKind::Frame : LineKind::Invalid;
}

// Parses a 2.x or 3.x line. A column's index in $COLUMNS is also the index of its word in the
// line. Record types that carry no frame are skipped before any other word is looked at, and an
// unknown type ends the whole read with the line number in the message.
LineKind columnLayout(const TextTrace::ByteWords &words, const TextTrace::State &state, CanFrame &frame,
                      QString &error)
{
    if (state.columns.isEmpty()) {
        error = CanTraceIo::tr("TRC 缺少 $COLUMNS");
        return LineKind::Failed;
    }
    const QByteArrayView type = column(words, state.colT);
    const int kind = typeCode(type);
    switch (kind) {
    case typeCode("ST"):
    case typeCode("EC"):
    case typeCode("EV"):
        return LineKind::Skip;
    case typeCode("DT"):
    case typeCode("FD"):
    case typeCode("FB"):
    case typeCode("FE"):
    case typeCode("BI"):
    case typeCode("RR"):
    case typeCode("ER"):
        break;
    default:
        error = CanTraceIo::tr("TRC 第 %1 行：不支持报文类型 %2").arg(state.lineNumber).arg(QString::fromUtf8(type));
        return LineKind::Failed;
    }
    if (!TextTrace::timeOffset(column(words, state.colO), state.base, 3, frame.timestampUs))
        return LineKind::Invalid;
    if (kind == typeCode("ER")) {
        // Error frames of the published layouts leave the identifier and length columns blank,
        // which shifts every later word: only the time and the bus are taken.
        frame.isError = true;
        if (state.colB >= 0 && !TextTrace::channelWord(column(words, state.colB), frame))
            frame.channel = 0;
        return LineKind::Frame;
    }
    if (!TextTrace::parseId(column(words, state.colI), frame, true))
        return LineKind::Invalid;
    // The type alone tells the FD flags: FD has neither, FB has the bit rate switch, FE has the
    // error state, BI has both. isFd has to be set before the length is read, as dlcLength depends
    // on it.
    frame.isFd = kind == typeCode("FD") || kind == typeCode("FB") || kind == typeCode("FE") || kind == typeCode("BI");
    frame.isBrs = kind == typeCode("FB") || kind == typeCode("BI");
    frame.isEsi = kind == typeCode("FE") || kind == typeCode("BI");
    frame.isRtr = kind == typeCode("RR");
    const QByteArrayView dir = column(words, state.colD);
    if (same(dir, "Tx"))
        frame.direction = 1;
    else if (!same(dir, "Rx"))
        return LineKind::Invalid;
    // Without a B column the channel stays as it came; with one, an unreadable bus refuses the
    // line, unlike for an error frame above.
    if (state.colB >= 0 && !TextTrace::channelWord(column(words, state.colB), frame))
        return LineKind::Invalid;
    quint32 value = 0;
    if (state.colL >= 0) {
        // L holds a DLC code from 0 to 15, not a byte count: in an FD frame code 9 means 12 bytes.
        // It wins when a file has both L and l.
        if (!TextTrace::number(column(words, state.colL), value, 10) || value > 15)
            return LineKind::Invalid;
        frame.rawDlc = quint8(value);
        frame.dlc = quint8(CanTraceIo::dlcLength(int(value), frame.isFd));
    } else if (state.coll >= 0) {
        // l holds the byte count itself, up to the 64 bytes of an FD frame.
        if (!TextTrace::number(column(words, state.coll), value, 10) || value > 64)
            return LineKind::Invalid;
        frame.dlc = quint8(value);
    } else {
        return LineKind::Invalid;
    }
    // A remote frame states a length but carries no bytes, so it is complete here and does not
    // need a D column.
    if (frame.isRtr)
        return LineKind::Frame;
    if (state.colData < 0)
        return LineKind::Invalid;
    return TextTrace::payload(words, state.colData, frame.dlc, frame, 16) ? LineKind::Frame : LineKind::Invalid;
}

} // namespace

// Expects one of three header lines. Whatever is neither the version nor the columns is taken for
// the start time, so the caller has to filter the lines first.
bool TrcFormat::headerLine(QStringView line, TextTrace::State &state, QString &error)
{
    if (line.startsWith(QLatin1String(";$FILEVERSION="))) {
        // 14 is the length of ";$FILEVERSION="; the 10 and 12 further down are the lengths of the
        // other two prefixes.
        state.trcVersion = line.mid(14).trimmed().toString();
    } else if (line.startsWith(QLatin1String(";$COLUMNS="))) {
        state.columns = line.mid(10).toString().split(QLatin1Char(','));
        state.colT = indexOf(state.columns, "T");
        state.colO = indexOf(state.columns, "O");
        state.colI = indexOf(state.columns, "I");
        state.colD = indexOf(state.columns, "d");
        state.colB = indexOf(state.columns, "B");
        state.colL = indexOf(state.columns, "L");
        state.coll = indexOf(state.columns, "l");
        state.colData = indexOf(state.columns, "D");
    } else if (!state.baseCommentSeen) {  // ";$STARTTIME="; a comment once a base comment was seen
        long double days = 0;
        if (!parseDays(line.mid(12).toString().remove(QLatin1Char(';')), days)) {
            error = CanTraceIo::tr("TRC 开始时间无效");
            return false;
        }
        // Days since 1899-12-30 become microseconds since 1970: 25570.5 - 25569 = 1.5 days =
        // 129600000000.
        const long double us = std::round((days - kEpochDay) * kUsPerDay);
        // Written as !(us >= 0) so that a NaN is refused along with times before 1970.
        if (!(us >= 0) || us > 18446744073709551615.0L) {
            error = CanTraceIo::tr("TRC 开始时间无效");
            return false;
        }
        // Where long double is no wider than double, the limit rounds up to 2^64, which passes the
        // test above but does not fit a quint64; that case takes the largest value instead of an
        // undefined conversion.
        state.base = us >= 18446744073709551615.0L ? ~quint64(0) : quint64(us);
    }
    return true;
}

// State starts with version "1.0", so a file without a version line is read by fixedLayout. That
// function still refuses a 1.x version it has no positions for, such as "1.7".
TextTrace::LineKind TrcFormat::frameLine(const TextTrace::ByteWords &words, const TextTrace::State &state,
                                         CanFrame &frame, QString &error)
{
    if (state.trcVersion.startsWith(QLatin1String("2.")) || state.trcVersion.startsWith(QLatin1String("3.")))
        return columnLayout(words, state, frame, error);
    if (state.trcVersion.startsWith(QLatin1String("1.")))
        return fixedLayout(words, state, frame, error);
    error = CanTraceIo::tr("不支持此 TRC 文件版本：") + state.trcVersion;
    return LineKind::Failed;
}

CanTraceResult TrcFormat::read(const QString &path)
{
    return TextTrace::readText(path, false);
}

CanTraceResult TrcFormat::write(const QString &path, const QList<CanFrame> &frames)
{
    const auto header = [](QTextStream &out, quint64 base) {
        // Near 45000 days a double moves in steps of about 0.6 microseconds, so the day count is
        // only close to the base. The BRIVET_BASE_US line carries it exactly.
        const double days = double(base) / 86400000000.0 + kEpochDay;
        out << ";$FILEVERSION=2.1\n"
            << ";$STARTTIME=" << QString::number(days, 'f', 15) << '\n'
            << ";$BRIVET_BASE_US=" << base << '\n'
            << ";$COLUMNS=N,O,T,B,I,d,R,L,D\n";
    };
    // Numbers the lines from 1. The line callback holds a reference to it, which is fine as
    // writeText runs to its end within this function.
    qint64 number = 0;
    const auto line = [&number](char *out, const CanFrame &frame, int code, quint64 base) -> char * {
        using namespace TextTrace;
        // The reverse of the type table in columnLayout. The remote test comes first, so a remote
        // frame is RR whatever its FD flag says.
        const char *type = "DT";
        if (frame.isRtr)
            type = "RR";
        else if (frame.isFd)
            type = frame.isBrs ? (frame.isEsi ? "BI" : "FB") : (frame.isEsi ? "FE" : "FD");
        // The words must follow the order of $COLUMNS above. A first frame of two bytes reads "1
        // 0.000 DT 1 0123 Rx - 2 0A 1B".
        out = putDecimal(out, quint64(++number));
        *out++ = ' ';
        // The base is not later than the earliest timestamp, so the unsigned difference cannot
        // wrap.
        out = putOffset(out, frame.timestampUs - base, 3);
        *out++ = ' ';
        *out++ = type[0];
        *out++ = type[1];
        *out++ = ' ';
        // Channels are stored from 0 and written from 1; channelWord takes the 1 off again.
        out = putDecimal(out, quint64(frame.channel) + 1);
        *out++ = ' ';
        // The width carries the frame format: parseId takes more than 4 digits as extended, so
        // extended 0x123 is written as 00000123 and standard 0x123 as 0123.
        out = putHex(out, frame.canId, frame.isExtended ? 8 : 4);
        out = frame.direction ? put(out, " Tx - ") : put(out, " Rx - ");
        out = putDecimal(out, quint64(code));
        *out++ = ' ';
        if (frame.data.isEmpty())
            *out++ = '-';
        else
            out = putHexBytes(out, frame.data);
        return out;
    };
    return TextTrace::writeText(path, frames, header, line);
}
