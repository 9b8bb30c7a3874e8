/*
 * Turns ASC and TRC trace text into lists of CAN frames and writes such lists back as text.
 * Reading pulls lines from a LineReader, sorts headers and comments from frame lines, splits the
 * latter into words and hands them to the parser of the format. Header and comment lines may
 * change the shared State, so plain ASCII TRC frame lines, which do not, are collected into runs
 * for workers, and those runs are taken back before any other kind of line is handled. The word
 * parsers are templates, so UTF-16 and UTF-8 words follow one set of rules. Writing finds a common
 * time base, then formats lines into a block and commits the file last.
 */
#include "tracefiles/texttracereader.h"

#include "shell/regularfile.h"
#include "tracefiles/ascformat.h"
#include "tracefiles/earlywriteback.h"
#include "tracefiles/orderedruns.h"
#include "tracefiles/trcformat.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QtAlgorithms>
#include <QtEndian>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace TextTrace {

namespace {

constexpr quint64 kMaxU64 = std::numeric_limits<quint64>::max();

inline char16_t unit(QChar c) { return c.unicode(); }
// Goes through uchar because a plain char may be signed: byte 0xC3 has to stay 195, not be
// sign-extended to 0xFFC3.
inline char16_t unit(char c) { return uchar(c); }

// Built at compile time. The filler 99 lies above the bases used here, so the one test d >= base
// rejects both a character that is no digit and a digit too large for the base, such as 'A' in
// base 10.
struct DigitTable
{
    quint8 value[128];
    constexpr DigitTable() : value()
    {
        for (int c = 0; c < 128; ++c)
            value[c] = c >= '0' && c <= '9' ? quint8(c - '0')
                : c >= 'a' && c <= 'f'      ? quint8(c - 'a' + 10)
                : c >= 'A' && c <= 'F'      ? quint8(c - 'A' + 10)
                                            : quint8(99);
    }
};
constexpr DigitTable kDigits;

// Units from 128 up lie outside the table and must be caught before the lookup.
inline int digitValue(char16_t u)
{
    return u < 128 ? kDigits.value[u] : 99;
}

// Digits of the base only (no sign, no prefix, no blank); the value must not exceed max.
// The same rules hold for the UTF-16 words of ASC and the UTF-8 words of TRC: a word with any
// character outside ASCII is no number in either.
template<typename View>
inline bool parseUnsigned(View text, int base, quint64 max, quint64 &value)
{
    // Without this, an empty word would run through the loop below and pass as the number 0.
    if (text.isEmpty())
        return false;
    // Up to 15 digits of base 16 or fewer cannot wrap: the bound is checked once at the end.
    if (text.size() <= 15 && base <= 16) {
        quint64 v = 0;
        for (auto c : text) {
            const int d = digitValue(unit(c));
            if (d >= base)
                return false;
            v = v * quint64(base) + quint64(d);
        }
        if (v > max)
            return false;
        value = v;
        return true;
    }
    // v * base + d stays within max while v is below max / base, or equal to it with d up to
    // max % base.
    const quint64 limit = max / quint64(base);
    // For the largest quint64, 18446744073709551615, in base 10 the limit is 1844674407370955161
    // and the last digit 5. A text that has reached the limit may go on with 5 but not with 6, and
    // the test comes before the multiplication, so v cannot wrap.
    const quint64 lastDigit = max % quint64(base);
    quint64 v = 0;
    for (auto c : text) {
        const int d = digitValue(unit(c));
        if (d >= base)
            return false;
        if (v > limit || (v == limit && quint64(d) > lastDigit))
            return false;
        v = v * quint64(base) + quint64(d);
    }
    value = v;
    return true;
}

// Guards the fraction of a time above all: its digits beyond the wanted precision are not
// converted, so with three digits "1.234x" would otherwise pass.
template<typename View>
bool decimalDigits(View text)
{
    if (text.isEmpty())
        return false;
    for (auto c : text) {
        if (unit(c) < '0' || unit(c) > '9')
            return false;
    }
    return true;
}

// Reads a decimal time in integers only, so no rounding creeps in, and adds it to base or
// subtracts it. With six digits and base 1000, "12.34" gives integer 12 and part 340000, hence
// 12340000 and a result of 12341000. The scale must fit 64 bits, so digits may be 19 at most. On
// failure result keeps its old value.
template<typename View>
bool timeOffsetOf(View text, quint64 base, int digits, quint64 &result)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (unit(text[i]) == '+' || unit(text[i]) == '-')) {
        negative = unit(text[i]) == '-';
        ++i;
    }
    // Only the first point divides the text; a second one lands in the fraction and fails the
    // digit test.
    qsizetype dot = -1;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (unit(text[k]) == '.') {
            dot = k;
            break;
        }
    }
    const View whole = dot < 0 ? text.sliced(i) : text.sliced(i, dot - i);
    const View fraction = dot < 0 ? View() : text.sliced(dot + 1);
    // Both sides of a point need digits: "5." and ".5" are refused, and so is a sign standing
    // alone.
    if (!decimalDigits(whole) || (dot >= 0 && !decimalDigits(fraction)))
        return false;
    quint64 integer = 0;
    if (!parseUnsigned(whole, 10, kMaxU64, integer))
        return false;
    quint64 scale = 1;
    quint64 part = 0;
    // A short fraction is filled up with zeros and a long one cut, not rounded: with three digits
    // ".5" becomes 500 and ".1239" becomes 123.
    for (int d = 0; d < digits; ++d) {
        scale *= 10;
        part = part * 10 + (d < fraction.size() ? quint64(unit(fraction[d]) - '0') : 0);
    }
    // The overflow test for integer * scale + part, rearranged so that it cannot overflow itself.
    if (integer > (kMaxU64 - part) / scale)
        return false;
    const quint64 value = integer * scale + part;
    if (negative) {
        // Times are unsigned, so an offset reaching back before zero is refused instead of
        // wrapping to a huge value.
        if (value > base)
            return false;
        result = base - value;
    } else {
        if (value > kMaxU64 - base)
            return false;
        result = base + value;
    }
    return true;
}

// A trailing x or X marks an extended ID and is cut off before the number is parsed, so "123x" in
// base 16 is extended ID 0x123. A word of only "x" becomes empty and fails. On failure canId is 0
// and isExtended is not touched.
template<typename View>
bool parseIdOf(View word, CanFrame &frame, bool trcRule, int numberBase)
{
    bool extended = false;
    if (!word.isEmpty() && (unit(word[word.size() - 1]) == 'x' || unit(word[word.size() - 1]) == 'X')) {
        extended = true;
        word.chop(1);
    }
    quint64 value = 0;
    if (!parseUnsigned(word, numberBase, 0xFFFFFFFFu, value)) {
        frame.canId = 0;
        return false;
    }
    // Under this rule the width of the word counts as well as its value: "0123" stays standard,
    // while "00000123" is extended although its value would fit 11 bits.
    if (trcRule && (word.size() > 4 || value > 0x7FF))
        extended = true;
    frame.canId = quint32(value);
    frame.isExtended = extended;
    return true;
}

// Unlike parseUnsigned(), this clears the result on failure. The bound makes the narrowing to 32
// bits lossless.
template<typename View>
bool numberOf(View word, quint32 &result, int numberBase)
{
    quint64 value = 0;
    if (!parseUnsigned(word, numberBase, 0xFFFFFFFFu, value)) {
        result = 0;
        return false;
    }
    result = quint32(value);
    return true;
}

// The text counts channels from 1 and the frame from 0: "1" is stored as 0 and "256" as 255, the
// highest channel the readers below accept.
template<typename View>
bool channelOf(View word, CanFrame &frame)
{
    quint32 value = 0;
    if (!numberOf(word, value, 10) || value < 1 || value > 256)
        return false;
    frame.channel = qint32(value - 1);
    return true;
}

// Takes count words from index first as data bytes; words after them are not looked at. The
// frame's isRtr must be set before the call. Bytes are gathered in a local array, so a bad word
// leaves frame.data as it was.
template<typename List>
bool payloadOf(const List &words, int first, int count, CanFrame &frame, int numberBase)
{
    // A remote frame carries no data, so its count is not even checked against the words present.
    if (frame.isRtr) {
        frame.data.clear();
        return true;
    }
    // The sum is made in qsizetype, so a large first cannot overflow an int and slip past the
    // bound. CAN FD allows 64 data bytes at most.
    if (count > 64 || count < 0 || first < 0 || words.size() < qsizetype(first) + count)
        return false;
    QByteArray data(count, Qt::Uninitialized);
    char *out = data.data();
    for (int i = 0; i < count; ++i) {
        const auto word = words[first + i];
        if (numberBase == 16) {
            // The common case, two hex digits, without the general number parser.
            if (word.size() != 2)
                return false;
            // Exactly two digits are needed, so "A" and "0x0A" both fail here. For "1F", high is 1
            // and low is 15, which gives 31.
            const int high = digitValue(unit(word[0]));
            const int low = digitValue(unit(word[1]));
            if (high >= 16 || low >= 16)
                return false;
            out[i] = char(high * 16 + low);
            continue;
        }
        quint32 value = 0;
        if (!numberOf(word, value, numberBase) || value > 255)
            return false;
        out[i] = char(value);
    }
    frame.data = std::move(data);
    return true;
}

// The base comment ("// BRIVET_BASE_US=" or ";$BRIVET_BASE_US=") sets the base for good.
bool baseComment(QStringView line, State &state)
{
    // The caller has matched a prefix that ends in '=', so one is present and the first found
    // closes that prefix. A blank after it makes the number invalid.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    quint64 value = 0;
    if (!parseUnsigned(line.mid(eq + 1), 10, kMaxU64, value))
        return false;
    state.base = value;
    state.baseCommentSeen = true;
    return true;
}

enum class Preamble {
    Skip,    // handled, or not a frame line
    Failed,  // the read ends with the message given
    Words,   // a candidate frame line
};

// The rules both formats apply to a trimmed line before its words: blank lines, header lines,
// the base comment and comments.
Preamble preamble(QStringView line, State &state, QString &error)
{
    if (line.isEmpty())
        return Preamble::Skip;
    // Asked ahead of the comment rules, so that the format can recognise a header line whatever it
    // starts with.
    if (state.isAsc && AscFormat::headerLine(line, state))
        return Preamble::Skip;

    // These prefixes begin with ';' or "//" themselves, so they must be tested before the general
    // comment rule at the end, which would drop them unread. Neither this test nor the next
    // depends on the format.
    if (line.startsWith(QLatin1String(";$FILEVERSION=")) || line.startsWith(QLatin1String(";$COLUMNS="))
        || line.startsWith(QLatin1String(";$STARTTIME="))) {
        return TrcFormat::headerLine(line, state, error) ? Preamble::Skip : Preamble::Failed;
    }
    if (line.startsWith(QLatin1String("// BRIVET_BASE_US="))
        || line.startsWith(QLatin1String(";$BRIVET_BASE_US="))) {
        if (baseComment(line, state))
            return Preamble::Skip;
        error = CanTraceIo::tr("文件开始时间无效");
        return Preamble::Failed;
    }
    if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1String("//")))
        return Preamble::Skip;
    return Preamble::Words;
}

// For callers that have already dealt with Words; it would come out as Skip here.
LineKind kindOf(Preamble preamble)
{
    return preamble == Preamble::Failed ? LineKind::Failed : LineKind::Skip;
}

// An ASC line goes through the rules on its UTF-16 text.
LineKind ascLine(const LineReader &reader, QByteArrayView raw, State &state, QString &text, Words &words,
                 CanFrame &frame, QString &error)
{
    // The words will be views into text, so text must stay unchanged until frameLine() has
    // returned. Both buffers belong to the caller, which keeps their storage from line to line.
    reader.text(raw, text);
    const QStringView line = QStringView(text).trimmed();
    const Preamble before = preamble(line, state, error);
    if (before != Preamble::Words)
        return kindOf(before);
    split(line, words);
    // There is a first word with a first character: preamble() skips empty lines, and the trimmed
    // line starts with a non-blank.
    const QChar first = words[0][0];
    // A frame line begins with its number or time; other text is passed over without an error.
    // isDigit() also admits digits outside ASCII, which parseUnsigned() then refuses.
    if (!first.isDigit() && first != QLatin1Char('-') && first != QLatin1Char('+'))
        return LineKind::Skip;
    return AscFormat::frameLine(words, state, frame);
}

// A TRC frame line is taken as bytes. A line outside ASCII is split on its UTF-16 text, as its
// blanks and digits may be ones outside ASCII, and its words handed on as UTF-8.
LineKind trcLine(const LineReader &reader, QByteArrayView raw, State &state, QString &text, ByteWords &words,
                 QByteArray &storage, CanFrame &frame, QString &error)
{
    if (isAscii(raw)) {
        const QByteArrayView line = raw.trimmed();
        if (line.isEmpty())
            return LineKind::Skip;
        // Every header and comment starts with one of these.
        if (line[0] == ';' || line[0] == '/') {
            text = QString::fromLatin1(line);
            const Preamble before = preamble(text, state, error);
            if (before != Preamble::Words)
                return kindOf(before);
        }
        // A line starting with a single '/' gets this far, as preamble() sees no comment in it.
        // The test of its first character then skips it.
        split(line, words);
        const char first = words[0][0];
        if ((first < '0' || first > '9') && first != '-' && first != '+')
            return LineKind::Skip;
        return TrcFormat::frameLine(words, state, frame, error);
    }

    reader.text(raw, text);
    const QStringView line = QStringView(text).trimmed();
    const Preamble before = preamble(line, state, error);
    if (before != Preamble::Words)
        return kindOf(before);
    Words wide;
    split(line, wide);
    const QChar first = wide[0][0];
    if (!first.isDigit() && first != QLatin1Char('-') && first != QLatin1Char('+'))
        return LineKind::Skip;
    // The UTF-8 words are gathered in two passes. Appending may move the storage, so views taken
    // during the first loop could dangle; only the end positions are noted there, and the views
    // are made once the storage has stopped growing.
    storage.clear();
    QVarLengthArray<qsizetype, 96> ends;
    for (QStringView word : std::as_const(wide)) {
        storage += word.toUtf8();
        ends.append(storage.size());
    }
    words.clear();
    qsizetype start = 0;
    for (qsizetype end : std::as_const(ends)) {
        words.append(QByteArrayView(storage.constData() + start, end - start));
        start = end;
    }
    return TrcFormat::frameLine(words, state, frame, error);
}

} // namespace

// For "12  AB 3" the changes are at 0, 2, 4, 6 and 7; the end, 8, closes the last word, and the
// pairs 0-2, 4-6 and 7-8 are the three words. The words are views into the line, so its bytes must
// outlive them.
void split(QByteArrayView line, ByteWords &words)
{
    const char *const text = line.data();
    const qsizetype n = line.size();
    constexpr quint64 kLow = 0x7F7F7F7F7F7F7F7Full;
    constexpr quint64 kEach = 0x0101010101010101ull;
    // Every change between blank and not, in order: words start at the even ones and end at
    // the odd ones. Eight bytes at a time, the top bit of each byte marking a blank (a space,
    // or a tab to a carriage return).
    QVarLengthArray<qsizetype, 256> changes(n + 2);
    // Each byte adds at most one change and the end of the line one more, so n + 2 entries allow
    // writing without a bounds check.
    qsizetype *const bounds = changes.data();
    qsizetype count = 0;
    qsizetype i = 0;
    quint64 previousBlank = 0x80;  // the line starts as after a blank
    for (; n - i >= 8; i += 8) {
        // Read as little endian, the first character is the lowest byte on any platform, so
        // counting trailing zeros finds the changes in text order.
        const quint64 word = qFromLittleEndian<quint64>(text + i);
        const quint64 low = word & kLow;
        const quint64 spaceXor = word ^ (0x20 * kEach);
        // Marks the bytes that were spaces, now zero after the XOR. Adding 0x7F to the low seven
        // bits sets the top bit unless they are all zero; the sum is at most 0xFE, so nothing
        // carries into the next byte.
        const quint64 space = ~(((spaceXor & kLow) + kLow) | spaceXor | kLow);
        // Marks bytes 9 to 13. Adding 0x77 sets the top bit from 9 up, adding 0x72 from 14 up: a
        // tab gives 0x80 and 0x7B and is marked, while 14 sets both and is not. The ~word term
        // drops bytes such as 0x89, whose low seven bits alone would look like a tab.
        const quint64 control = (low + (0x80 - 9) * kEach) & ~(low + (0x80 - 14) * kEach) & ~word & ~kLow;
        const quint64 blanks = space | control;
        // Shifting by one byte sets each mark beside that of the byte before, so the XOR leaves a
        // bit where the two differ. The mark of byte k is bit 8k + 7, and dividing by 8 gives k
        // back. Each step clears the lowest bit.
        for (quint64 bits = blanks ^ ((blanks << 8) | previousBlank); bits; bits &= bits - 1)
            bounds[count++] = i + qCountTrailingZeroBits(bits) / 8;
        // Carries the mark of the block's last byte down to the lowest byte, where the next block
        // expects its predecessor.
        previousBlank = (blanks >> 56) & 0x80;
    }
    bool wasBlank = previousBlank != 0;
    // The last bytes, fewer than eight, follow the same definition of a blank; the two must be
    // changed together.
    for (; i < n; ++i) {
        const char c = text[i];
        const bool blank = c == ' ' || (c >= '\t' && c <= '\r');
        if (blank != wasBlank)
            bounds[count++] = i;
        wasBlank = blank;
    }
    // An odd count means that the line ends inside a word, which still needs its end.
    if (count % 2 != 0)
        bounds[count++] = n;
    words.resize(count / 2);
    QByteArrayView *out = words.data();
    for (qsizetype k = 0; k < count; k += 2)
        *out++ = QByteArrayView(text + bounds[k], bounds[k + 1] - bounds[k]);
}

// isSpace() also splits at blanks outside ASCII, which the byte version does not know. The words
// are views into line.
void split(QStringView line, Words &words)
{
    words.clear();
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !line[i].isSpace())
            ++i;
        words.append(line.mid(start, i - start));
    }
}

// This and the following pairs of overloads only choose the word type; the rules are in the
// templates above.
bool timeOffset(QStringView text, quint64 base, int digits, quint64 &result)
{
    return timeOffsetOf(text, base, digits, result);
}

bool timeOffset(QByteArrayView text, quint64 base, int digits, quint64 &result)
{
    return timeOffsetOf(text, base, digits, result);
}

// The fraction is padded with zeros to its full width: 1000005 with six digits is "1.000005",
// where plain numbers would give "1.5".
QString offsetText(quint64 us, int digits)
{
    quint64 scale = 1;
    for (int d = 0; d < digits; ++d)
        scale *= 10;
    return QString::number(us / scale) + QLatin1Char('.')
        + QStringLiteral("%1").arg(us % scale, digits, 10, QLatin1Char('0'));
}

bool parseId(QStringView word, CanFrame &frame, bool trcRule, int numberBase)
{
    return parseIdOf(word, frame, trcRule, numberBase);
}

bool parseId(QByteArrayView word, CanFrame &frame, bool trcRule, int numberBase)
{
    return parseIdOf(word, frame, trcRule, numberBase);
}

bool number(QStringView word, quint32 &result, int numberBase)
{
    return numberOf(word, result, numberBase);
}

bool number(QByteArrayView word, quint32 &result, int numberBase)
{
    return numberOf(word, result, numberBase);
}

bool channelWord(QStringView word, CanFrame &frame)
{
    return channelOf(word, frame);
}

bool channelWord(QByteArrayView word, CanFrame &frame)
{
    return channelOf(word, frame);
}

bool payload(const Words &words, int first, int count, CanFrame &frame, int numberBase)
{
    return payloadOf(words, first, count, frame, numberBase);
}

bool payload(const ByteWords &words, int first, int count, CanFrame &frame, int numberBase)
{
    return payloadOf(words, first, count, frame, numberBase);
}

CanTraceResult readText(const QString &path, bool isAsc)
{
    RegularFile file(path);
    // LineReader honours the Text flag by dropping carriage returns anywhere in the decoded text,
    // not just those before a line break.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return CanTraceResult::failure(CanTraceIo::tr("无法打开数据文件：") + file.reason());
    return readText(file.file(), isAsc, kTraceFrameLimit);
}

namespace {

// A run of TRC frame lines: plain ASCII, trimmed, not a header or comment. They do not change
// the reader's state, so they are copied out of the reader and parsed on a worker while the
// next lines are read; the runs are taken back in their order.
struct TrcRun
{
    // A copy of its own, so a worker can set its line number while the reader moves on.
    State state;                 // as it stood at the run's lines
    qint64 firstLine = 0;
    QByteArray text;             // the lines, one after the other
    std::vector<qsizetype> ends; // where each line ends in text
    // Parsed: the frames of the lines before the first that fails, and that failure.
    QList<CanFrame> frames;
    qint64 failedLine = 0;       // 0: none failed
    LineKind failure = LineKind::Frame;
    QString error;
};

// Works on nothing but its run, so several can be parsed at once. It stops at the first line that
// fails but keeps the frames before it, which lets the collector meet frames and failure in file
// order.
void parseTrcRun(TrcRun &run)
{
    ByteWords words;
    run.frames.reserve(qsizetype(run.ends.size()));
    qsizetype start = 0;
    for (size_t i = 0; i < run.ends.size(); ++i) {
        const QByteArrayView line(run.text.constData() + start, run.ends[i] - start);
        start = run.ends[i];
        run.state.lineNumber = run.firstLine + qint64(i);
        split(line, words);
        // Only lines that are not blank are put into a run, so there is a first word.
        const char first = words[0][0];
        if ((first < '0' || first > '9') && first != '-' && first != '+')
            continue;
        CanFrame frame;
        LineKind kind = TrcFormat::frameLine(words, run.state, frame, run.error);
        if (kind == LineKind::Skip)
            continue;
        frame.status = frame.direction ? TxStatus::Sent : TxStatus::Received;
        // The cast turns a negative channel into a huge number, so one comparison covers both ends
        // of 0 to 255.
        if (kind == LineKind::Frame && (quint32(frame.channel) > 255 || !validFrame(frame)))
            kind = LineKind::Invalid;
        if (kind != LineKind::Frame) {
            run.failure = kind;
            run.failedLine = run.state.lineNumber;
            return;
        }
        run.frames.append(std::move(frame));
    }
}

} // namespace

// Both formats share this loop. ASC lines are parsed here one at a time; TRC frame lines in plain
// ASCII go into runs, and any other line waits until those runs are back. Frames and the first
// failure therefore come out as in a line-by-line read, and a failure discards the frames already
// read.
CanTraceResult readText(QIODevice &device, bool isAsc, qint64 frameLimit)
{
    LineReader reader(device, kMaxLineLength);
    State state;
    state.isAsc = isAsc;
    const QString format = isAsc ? QStringLiteral("ASC") : QStringLiteral("TRC");
    auto invalidLine = [&](qint64 lineNumber) {
        return CanTraceResult::failure(
            CanTraceIo::tr("%1 第 %2 行：时间、通道、ID、帧类型或 DLC/数据长度无效")
                .arg(format)
                .arg(lineNumber));
    };
    auto limitReached = [&] {
        return CanTraceResult::failure(isAsc ? CanTraceIo::tr("ASC 超过 1000 万帧上限")
                                             : CanTraceIo::tr("TRC 超过 1000 万帧上限"));
    };

    QList<CanFrame> frames;
    // TRC frame lines in runs parsed on a pool; the lines of each, as they come back in order.
    constexpr qsizetype kRunLines = 16384;
    // The first failure in file order. Once it is set, the results of later runs are ignored.
    std::optional<CanTraceResult> failed;
    OrderedRuns<TrcRun> runs(parseTrcRun, [&](TrcRun &run) {
        if (failed)
            return;
        for (CanFrame &frame : run.frames) {
            // Checked frame by frame and ahead of the run's own failure, because the frames stand
            // before the failing line: whichever comes first in the file is reported.
            if (frames.size() >= frameLimit) {
                failed = limitReached();
                return;
            }
            frames.append(std::move(frame));
        }
        if (run.failure == LineKind::Failed)
            failed = CanTraceResult::failure(run.error);
        else if (run.failure == LineKind::Invalid)
            failed = invalidLine(run.failedLine);
    });
    // Every run in flight taken back, before a line that may change the state or ends the read.
    const auto drain = [&] {
        runs.drain();
        return !failed;
    };

    QString text;
    Words words;
    ByteWords byteWords;
    QByteArray storage;
    QByteArrayView raw;
    while (reader.next(raw)) {
        ++state.lineNumber;
        // A line that is too long may be cut, and one outside ASCII needs the reader to decode it,
        // so neither can go to a worker.
        if (!isAsc && !reader.tooLong() && isAscii(raw)) {
            const QByteArrayView line = raw.trimmed();
            if (line.isEmpty())
                continue;
            if (line[0] != ';' && line[0] != '/') {
                TrcRun *filling = runs.filling();
                if (!filling) {
                    filling = &runs.startRun();
                    // One copy serves the whole run, since a line that could change the state
                    // drains the runs first and so ends this one.
                    filling->state = state;
                    filling->firstLine = state.lineNumber;
                    filling->text.reserve(kRunLines * 64);
                    filling->ends.reserve(size_t(kRunLines));
                }
                // The bytes must be copied, as raw is valid only until the next call of
                // reader.next().
                filling->text.append(line);
                filling->ends.push_back(filling->text.size());
                if (qsizetype(filling->ends.size()) >= kRunLines) {
                    runs.submit();
                    // A failure in a run taken back ends the read there.
                    if (failed) {
                        drain();
                        return *failed;
                    }
                }
                continue;
            }
        }
        // Needed before this line is judged: its frame must follow the earlier ones, and a failure
        // in an earlier run must be reported ahead of one here.
        if (!drain())
            return *failed;
        // A longer line would otherwise be read whole into memory, however large.
        if (reader.tooLong())
            return invalidLine(state.lineNumber);

        CanFrame frame;
        QString error;
        const LineKind kind = isAsc ? ascLine(reader, raw, state, text, words, frame, error)
                                    : trcLine(reader, raw, state, text, byteWords, storage, frame, error);
        if (kind == LineKind::Skip)
            continue;
        if (kind == LineKind::Failed)
            return CanTraceResult::failure(error);
        frame.status = frame.direction ? TxStatus::Sent : TxStatus::Received;
        // Failed has its own message and was returned above; the other faults share one message
        // that names the line.
        if (kind == LineKind::Invalid || quint32(frame.channel) > 255 || !validFrame(frame))
            return invalidLine(state.lineNumber);
        if (frames.size() >= frameLimit)
            return limitReached();
        frames.append(std::move(frame));
    }
    // The last runs must be back before the tests below: until then frames may look empty, and a
    // bad line ahead of a device error would go unreported.
    if (!drain())
        return *failed;
    if (reader.failed())
        return CanTraceResult::failure(CanTraceIo::tr("读取数据文件失败"));
    if (frames.isEmpty())
        return CanTraceResult::failure(CanTraceIo::tr("文件中没有 CAN 报文"));
    return CanTraceResult::read(std::move(frames));
}

namespace {

// The two digits of each number from 0 to 99, tens first: 47 stands at positions 94 and 95.
struct DecimalPairs
{
    char text[200];
    constexpr DecimalPairs() : text()
    {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = char('0' + i / 10);
            text[2 * i + 1] = char('0' + i % 10);
        }
    }
};
constexpr DecimalPairs kPairs;

// "0A " for each byte value.
struct HexTriples
{
    char text[256 * 3];
    constexpr HexTriples() : text()
    {
        constexpr char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            text[3 * i] = digits[i >> 4];
            text[3 * i + 1] = digits[i & 0xF];
            text[3 * i + 2] = ' ';
        }
    }
};
constexpr HexTriples kHexTriples;

} // namespace

// Writes no terminator and returns the position after the last digit; the caller provides the
// room, up to 20 bytes for the largest quint64. For 12345 the steps store "45", then "23", and the
// remaining 1 is written alone.
char *putDecimal(char *out, quint64 value)
{
    // Two digits a step, from the end, then copied out.
    char digits[20];
    char *const end = digits + sizeof(digits);
    char *first = end;
    while (value >= 100) {
        const auto pair = unsigned(value % 100);
        value /= 100;
        first -= 2;
        first[0] = kPairs.text[2 * pair];
        first[1] = kPairs.text[2 * pair + 1];
    }
    // A remainder below 10 must not come from the table, which would put a zero in front. Zero
    // itself takes the other branch and is written as "0".
    if (value >= 10) {
        first -= 2;
        first[0] = kPairs.text[2 * value];
        first[1] = kPairs.text[2 * value + 1];
    } else {
        *--first = char('0' + value);
    }
    while (first < end)
        *out++ = *first++;
    return out;
}

// The width is a minimum and nothing is cut: 0x1A in width 3 is "01A", while 0x12345 is written in
// full. Eight digits hold any 32-bit value.
char *putHex(char *out, quint32 value, int width)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char digits[8];
    int n = 0;
    // Tests at the end, so that zero still yields one digit. The digits arrive lowest first and
    // are copied out in reverse.
    do {
        digits[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int pad = n; pad < width; ++pad)
        *out++ = '0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// Gives the same text as offsetText() without building a QString.
char *putOffset(char *out, quint64 us, int digits)
{
    quint64 scale = 1;
    for (int d = 0; d < digits; ++d)
        scale *= 10;
    out = putDecimal(out, us / scale);
    *out++ = '.';
    quint64 fraction = us % scale;
    // Filled from the right over the full width, which supplies the leading zeros: 5 with six
    // digits becomes "0.000005".
    for (int d = digits - 1; d >= 0; --d) {
        out[d] = char('0' + fraction % 10);
        fraction /= 10;
    }
    return out + digits;
}

// Takes 3n - 1 characters for n bytes, as in "0A FF" for two, and none for empty data.
char *putHexBytes(char *out, const QByteArray &data)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype n = data.size();
    if (n == 0)
        return out;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        std::memcpy(out, kHexTriples.text + 3 * bytes[i], 3);
        out += 3;
    }
    // The last byte is copied without the blank of its triple.
    std::memcpy(out, kHexTriples.text + 3 * bytes[n - 1], 2);
    return out + 2;
}

// QSaveFile collects the output apart from the target, so a return before commit() leaves an
// existing file as it was.
CanTraceResult writeText(const QString &path, const QList<CanFrame> &frames, const HeaderWriter &header,
                         const LineWriter &line)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return CanTraceResult::failure(CanTraceIo::tr("保存失败：") + file.errorString());

    quint64 base = 0;
    if (!frames.isEmpty()) {
        // The frames need not be in order of time, so all are searched. A base above some
        // timestamp would make that frame's unsigned offset wrap.
        quint64 minimum = frames.first().timestampUs;
        for (const CanFrame &frame : frames)
            minimum = qMin(minimum, frame.timestampUs);
        // Rounded down to a whole thousand, 1234567 to 1234000, so the base stays at or below the
        // minimum.
        base = minimum / 1000 * 1000;
    }
    QByteArray headerText;
    {
        // The inner scope ends the stream before headerText is used; its destructor flushes what
        // it still buffers.
        QTextStream out(&headerText, QIODevice::WriteOnly);
        out.setEncoding(QStringConverter::Utf8);
        header(out, base);
    }
    if (file.write(headerText) != headerText.size())
        return CanTraceResult::failure(CanTraceIo::tr("保存失败：") + file.errorString());

    // Lines are formatted into a block that is written a block at a time.
    constexpr qsizetype kBlock = 1 << 20;
    // The block is tested only after a line has been added, so a line may start just below kBlock.
    // The extra room holds that line and its break, provided the line writer stays within
    // kMaxWrittenLine.
    QByteArray block(kBlock + kMaxWrittenLine + 1, Qt::Uninitialized);
    char *const begin = block.data();
    char *end = begin;
    EarlyWriteback writeback(file);
    for (const CanFrame &frame : frames) {
        // One frame that cannot be written gives up the whole export; no frame is left out
        // silently.
        const int code = CanTraceIo::dlcCode(frame);
        if (code < 0 || quint32(frame.channel) > 255 || !validFrame(frame))
            return CanTraceResult::failure(
                CanTraceIo::tr("报文属性或 CAN FD 数据长度无效，无法导出标准记录文件"));
        end = line(end, frame, code, base);
        *end++ = '\n';
        if (end - begin >= kBlock) {
            if (file.write(begin, end - begin) != end - begin)
                return CanTraceResult::failure(CanTraceIo::tr("保存失败：") + file.errorString());
            writeback.written(end - begin);
            end = begin;
        }
    }
    if (end > begin && file.write(begin, end - begin) != end - begin)
        return CanTraceResult::failure(CanTraceIo::tr("保存失败：") + file.errorString());
    // The target is replaced only here. Earlier write errors make commit() fail too.
    if (!file.commit())
        return CanTraceResult::failure(CanTraceIo::tr("保存失败：") + file.errorString());
    return CanTraceResult::written(frames.size());
}

} // namespace TextTrace
