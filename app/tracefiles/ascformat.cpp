/*
 * Converts between ASC text and CAN frames, leaving file handling and line splitting to the shared
 * code in TextTrace. On reading, headerLine puts the number base and the start time into the
 * shared State, and frameLine then uses both, so a header line has to come before the frames it
 * governs. frameLine drops event lines, reads the time offset and passes the words on to the CAN
 * FD or the classic parser. On writing, one lambda produces the header and another formats a
 * single frame, in the word order that those parsers expect.
 */
#include "tracefiles/ascformat.h"

#include <QDateTime>
#include <QLocale>
#include <QTextStream>

using TextTrace::LineKind;

namespace {

// Day and month names in ASC dates are English, so the system locale must not be used to read or
// write them. The object is built once, on first use.
const QLocale &englishLocale()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// Matches case exactly. On any other word it returns false and leaves the direction as it was.
bool directionWord(QStringView word, CanFrame &frame)
{
    if (word == QLatin1String("Rx"))
        frame.direction = 0;
    else if (word == QLatin1String("Tx"))
        frame.direction = 1;
    else
        return false;
    return true;
}

// Takes a bare 0 or 1 and nothing else, which lets fdLine tell a flag from a symbolic message
// name.
bool flagWord(QStringView word, bool &flag)
{
    if (word == QLatin1String("0"))
        flag = false;
    else if (word == QLatin1String("1"))
        flag = true;
    else
        return false;
    return true;
}

// Event and status lines that loggers write between frames; they carry no frame.
bool eventLine(const TextTrace::Words &words)
{
    // Word 0 is the time, so the tests look at word 1 onwards. Each one checks the word count
    // first, because an event line may be very short.
    const qsizetype n = words.size();
    if (n >= 3 && words[2] == QLatin1String("Statistic:"))
        return true;
    if (n >= 4 && words[1] == QLatin1String("CAN") && words[3].startsWith(QLatin1String("Status:")))
        return true;
    if (n >= 2 && words[1].endsWith(QLatin1Char(':')))
        return true;
    if (n >= 3 && words[2] == QLatin1String("J1939TP"))
        return true;
    // CANFD lines are exempt because their word 3 is the direction; with TxRq there, fdLine
    // rejects the line instead of it being skipped.
    if (n >= 4 && words[1] != QLatin1String("CANFD") && words[3] == QLatin1String("TxRq"))
        return true;
    return false;
}

// Word order: time, CANFD, channel, direction, identifier, optional name, BRS, ESI, DLC code,
// length, data bytes. The direction comes before the identifier here, the reverse of a classic
// line.
LineKind fdLine(const TextTrace::Words &words, const TextTrace::State &state, CanFrame &frame)
{
    const int base = state.numberBase;
    if (words.size() < 5 || !TextTrace::channelWord(words[2], frame))
        return LineKind::Invalid;
    // A bus error logged on an FD channel.
    if (words[4] == QLatin1String("ErrorFrame")) {
        frame.isError = true;
        return LineKind::Frame;
    }
    if (!directionWord(words[3], frame) || !TextTrace::parseId(words[4], frame, false, base))
        return LineKind::Invalid;
    int w = 5;
    // Without a name, word 5 is the BRS flag. Any word there other than 0 or 1 is taken as the
    // name, and the remaining fields start at word 6.
    if (w < words.size() && words[w] != QLatin1String("0") && words[w] != QLatin1String("1"))
        ++w;  // a symbolic message name
    if (words.size() < w + 4)
        return LineKind::Invalid;
    bool brs = false;
    bool esi = false;
    quint32 code = 0;
    quint32 length = 0;
    // The DLC code follows the file's number base, but the length is always decimal: a 64-byte
    // frame in a hex file reads "f 64".
    if (!flagWord(words[w], brs) || !flagWord(words[w + 1], esi)
        || !TextTrace::number(words[w + 2], code, base) || code > 15
        || !TextTrace::number(words[w + 3], length, 10))
        return LineKind::Invalid;
    frame.isBrs = brs;
    frame.isEsi = esi;
    frame.rawDlc = quint8(code);
    const int fdLength = CanTraceIo::dlcLength(int(code), true);
    // A code of 8 with length 0 lands here and becomes a remote frame. Code 0 with length 0 does
    // not, and goes on as an empty CAN FD frame.
    if (length == 0 && fdLength != 0) {
        // CAN FD has no remote frames: this is a classic remote frame logged on an FD channel.
        frame.isRtr = true;
        frame.dlc = quint8(CanTraceIo::dlcLength(int(code), false));
        return LineKind::Frame;
    }
    // Code and length must agree: code 9 means 12 bytes in CAN FD, so "9 12" passes and "9 9" is
    // invalid.
    if (int(length) != fdLength)
        return LineKind::Invalid;
    frame.isFd = true;
    frame.dlc = quint8(length);
    return TextTrace::payload(words, w + 4, int(length), frame, base) ? LineKind::Frame : LineKind::Invalid;
}

// Word order: time, channel, identifier, direction, kind, DLC code, data bytes. The kind is d for
// data or r for remote; another kind makes the line invalid, apart from the statistics line
// skipped below.
LineKind classicLine(const TextTrace::Words &words, const TextTrace::State &state, CanFrame &frame)
{
    const int base = state.numberBase;
    if (words.size() < 5 || !TextTrace::channelWord(words[1], frame)
        || !TextTrace::parseId(words[2], frame, false, base) || !directionWord(words[3], frame))
        return LineKind::Invalid;
    const QStringView kind = words[4];
    if (kind == QLatin1String("Statistic:"))
        return LineKind::Skip;
    quint32 code = 0;
    if (kind == QLatin1String("r")) {
        frame.isRtr = true;
        // Loggers write remote frames of length 0 without a DLC, or with trailing words in its place.
        if (words.size() < 6 || !TextTrace::number(words[5], code, base) || code > 15)
            code = 0;
    } else if (kind == QLatin1String("d")) {
        // Unlike a remote frame, a data frame needs a readable code, since the number of payload
        // words to take depends on it.
        if (words.size() < 6 || !TextTrace::number(words[5], code, base) || code > 15)
            return LineKind::Invalid;
    } else {
        return LineKind::Invalid;
    }
    // rawDlc keeps the code as logged, while dlc holds the byte count derived from it.
    frame.rawDlc = quint8(code);
    frame.dlc = quint8(CanTraceIo::dlcLength(int(code), false));
    return TextTrace::payload(words, 6, frame.dlc, frame, base) ? LineKind::Frame : LineKind::Invalid;
}

} // namespace

bool AscFormat::headerLine(QStringView line, TextTrace::State &state)
{
    QStringView rest;
    if (line.startsWith(QLatin1String("date "), Qt::CaseInsensitive))
        rest = line.mid(5);
    else if (line.startsWith(QLatin1String("Begin Triggerblock "), Qt::CaseInsensitive))
        rest = line.mid(19);
    else if (line.startsWith(QLatin1String("base "), Qt::CaseInsensitive)) {
        // Looks for "dec" anywhere in the line; any other base line selects hexadecimal.
        state.numberBase = line.contains(QLatin1String("dec"), Qt::CaseInsensitive) ? 10 : 16;
        return true;
    } else {
        return false;
    }
    const QString text = rest.trimmed().toString();
    // Milliseconds are optional in the date, so the longer format is tried first and the plain one
    // second.
    QDateTime when = englishLocale().toDateTime(text, QStringLiteral("ddd MMM d HH:mm:ss.zzz yyyy"));
    if (!when.isValid())
        when = englishLocale().toDateTime(text, QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    // The base is in microseconds and unsigned, hence the factor 1000 and the refusal of dates
    // before 1970. Once baseCommentSeen is set, a date no longer changes the base. Otherwise a
    // later date line replaces an earlier one.
    if (when.isValid() && !state.baseCommentSeen && when.toMSecsSinceEpoch() >= 0)
        state.base = quint64(when.toMSecsSinceEpoch()) * 1000;
    // A date that cannot be parsed still counts as a consumed header line; the base simply stays
    // as it was.
    return true;
}

TextTrace::LineKind AscFormat::frameLine(const TextTrace::Words &words, const TextTrace::State &state,
                                         CanFrame &frame)
{
    // These skips come before the time is parsed, so a marker or event line is dropped even when
    // its first word is not a valid time.
    if (words.size() >= 2 && (words[1] == QLatin1String("Start") || words[1] == QLatin1String("End")))
        return LineKind::Skip;
    if (eventLine(words))
        return LineKind::Skip;
    if (words.size() < 3 || !TextTrace::timeOffset(words[0], state.base, 6, frame.timestampUs))
        return LineKind::Invalid;
    if (words[1] == QLatin1String("CANFD"))
        return fdLine(words, state, frame);
    // An error line may have just three words, so it must be caught before classicLine, which
    // demands five.
    if (words[2] == QLatin1String("ErrorFrame")) {
        if (!TextTrace::channelWord(words[1], frame))
            return LineKind::Invalid;
        frame.isError = true;
        return LineKind::Frame;
    }
    return classicLine(words, state, frame);
}

CanTraceResult AscFormat::read(const QString &path)
{
    return TextTrace::readText(path, true);
}

CanTraceResult AscFormat::write(const QString &path, const QList<CanFrame> &frames)
{
    const auto header = [](QTextStream &out, quint64 base) {
        // The date is local time because headerLine parses it back as local time. It holds whole
        // milliseconds, so the BRIVET_BASE_US line carries the base in full microseconds.
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(base / 1000)).toLocalTime();
        out << "date " << englishLocale().toString(date, QStringLiteral("ddd MMM d HH:mm:ss.zzz yyyy")) << '\n'
            << "base hex  timestamps absolute\n"
            << "// BRIVET_BASE_US=" << base << '\n'
            << "no internal events logged\n";
    };
    using namespace TextTrace;
    // Appends one line at out and returns the new end, so each result must be carried into the
    // next call.
    const auto line = [](char *out, const CanFrame &frame, int code, quint64 base) -> char * {
        static const char kLowerHex[] = "0123456789abcdef";
        out = putOffset(out, frame.timestampUs - base, 6);
        *out++ = ' ';
        // The short form has room for a time and a channel, so it is used when there is no
        // identifier or length to lose. Channels count from 0 in memory and from 1 in the file.
        if (frame.isError && !frame.isFd && frame.canId == 0 && frame.dlc == 0) {
            out = putDecimal(out, quint64(frame.channel) + 1);
            return put(out, " ErrorFrame");
        }
        if (frame.isFd) {
            out = put(out, "CANFD ");
            out = putDecimal(out, quint64(frame.channel) + 1);
            out = frame.direction ? put(out, " Tx ") : put(out, " Rx ");
            out = putHex(out, frame.canId, 0);
            if (frame.isExtended)
                *out++ = 'x';
            *out++ = ' ';
            *out++ = frame.isBrs ? '1' : '0';
            *out++ = ' ';
            *out++ = frame.isEsi ? '1' : '0';
            *out++ = ' ';
            *out++ = kLowerHex[code & 0xF];
            *out++ = ' ';
            out = putDecimal(out, frame.dlc);
            *out++ = ' ';
            out = putHexBytes(out, frame.data);
            return put(out, " 0 0 0 0 0 0 0 0");
        }
        out = putDecimal(out, quint64(frame.channel) + 1);
        *out++ = ' ';
        out = putHex(out, frame.canId, 0);
        if (frame.isExtended)
            *out++ = 'x';
        out = frame.direction ? put(out, " Tx") : put(out, " Rx");
        out = frame.isRtr ? put(out, " r ") : put(out, " d ");
        *out++ = kLowerHex[code & 0xF];
        // A remote frame ends at its DLC code, as it carries no data.
        if (!frame.isRtr) {
            *out++ = ' ';
            out = putHexBytes(out, frame.data);
        }
        return out;
    };
    return TextTrace::writeText(path, frames, header, line);
}
