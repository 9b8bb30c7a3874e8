#pragma once

#include "cantraceio.h"

#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

class QIODevice;

// The line reader shared by the two text formats (ASC and TRC) and their small
// parsing and formatting functions.
namespace TextTrace {

// Longest line a reader accepts; real lines are far below 1 KiB.
constexpr qsizetype kMaxLineLength = 65536;

using Words = QVarLengthArray<QStringView, 96>;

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
QString offsetText(quint64 us, int digits);
// trcRule: an identifier with more than 4 hex digits or above 0x7FF is extended as well.
bool parseId(QStringView word, CanFrame &frame, bool trcRule, int numberBase = 16);
bool number(QStringView word, quint32 &result, int numberBase);
bool payload(const Words &words, int first, int count, CanFrame &frame, int numberBase);

void split(QStringView line, Words &words);

} // namespace TextTrace
