#pragma once

#include "tracefiles/cantraceio.h"
#include "tracefiles/textlinereader.h"

#include <QByteArrayView>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

#include <functional>

class QIODevice;
class QTextStream;

// The line reader and the writer frame shared by the two text formats (ASC and TRC), and
// their small parsing and formatting functions.
namespace TextTrace {

// Longest line a reader accepts; real lines are far below 1 KiB.
constexpr qsizetype kMaxLineLength = 65536;

using Words = QVarLengthArray<QStringView, 96>;
// The words of a line as UTF-8 bytes, as the TRC rules take them.
using ByteWords = QVarLengthArray<QByteArrayView, 96>;

// What the reader keeps for one file.
struct State
{
    bool isAsc = true;
    quint64 base = 0;
    bool baseCommentSeen = false;
    int numberBase = 16;              // ASC numbers: hexadecimal unless "base dec"
    QString trcVersion = QStringLiteral("1.0");
    QStringList columns;              // TRC 2.x/3.x column names, untrimmed
    // Index of the first column of each name the TRC layout uses, -1 when absent.
    int colT = -1, colO = -1, colI = -1, colD = -1, colB = -1, colL = -1, coll = -1, colData = -1;
    qint64 lineNumber = 0;
};

enum class LineKind {
    Frame,     // the frame was filled in
    Skip,      // not a frame line
    Invalid,   // the shared invalid-line message
    Failed,    // the read ends with the message given
};

CanTraceResult readText(const QString &path, bool isAsc);
CanTraceResult readText(QIODevice &device, bool isAsc, qint64 frameLimit = kTraceFrameLimit);

// A time field (seconds with 6 digits, milliseconds with 3) as microseconds from the base.
bool timeOffset(QStringView text, quint64 base, int digits, quint64 &result);
bool timeOffset(QByteArrayView text, quint64 base, int digits, quint64 &result);
QString offsetText(quint64 us, int digits);
// trcRule: an identifier with more than 4 hex digits or above 0x7FF is extended as well.
bool parseId(QStringView word, CanFrame &frame, bool trcRule, int numberBase = 16);
bool parseId(QByteArrayView word, CanFrame &frame, bool trcRule, int numberBase = 16);
bool number(QStringView word, quint32 &result, int numberBase);
bool number(QByteArrayView word, quint32 &result, int numberBase);
// A 1-based decimal channel or bus number 1..256, stored 0-based.
bool channelWord(QStringView word, CanFrame &frame);
bool channelWord(QByteArrayView word, CanFrame &frame);
bool payload(const Words &words, int first, int count, CanFrame &frame, int numberBase);
bool payload(const ByteWords &words, int first, int count, CanFrame &frame, int numberBase);

void split(QStringView line, Words &words);
// Blanks are the ASCII ones: the line is ASCII.
void split(QByteArrayView line, ByteWords &words);

// Hand-written formatting for the writers' lines: each writes at out and returns the end.
char *putDecimal(char *out, quint64 value);
char *putHex(char *out, quint32 value, int width);     // upper case, zero-padded to width
char *putOffset(char *out, quint64 us, int digits);     // as offsetText
char *putHexBytes(char *out, const QByteArray &data);   // "0A 1B 2C", nothing for no data
inline char *putText(char *out, const char *text, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        *out++ = text[i];
    return out;
}
template<qsizetype N>
char *put(char *out, const char (&text)[N]) { return putText(out, text, N - 1); }

// The longest line a writer may write, without its line break.
constexpr qsizetype kMaxWrittenLine = 512;

// What a text writer adds to the shared frame: its header lines, and one line per frame that
// passed the export check (its DLC code, its time from the base), written at out without
// the line break.
using HeaderWriter = std::function<void(QTextStream &out, quint64 base)>;
using LineWriter = std::function<char *(char *out, const CanFrame &frame, int code, quint64 base)>;

// Writes through a save file in text mode (UTF-8) with the base = the earliest timestamp down
// to the millisecond; a frame without a DLC code, above channel 255 or invalid refuses the export.
CanTraceResult writeText(const QString &path, const QList<CanFrame> &frames, const HeaderWriter &header,
                         const LineWriter &line);

} // namespace TextTrace
