#pragma once

#include "tracefiles/texttracereader.h"

// The TRC text trace: the version 2.1 writer, and the TRC rules of the shared text reader
// (versions 1.0 to 1.3 and every 2.x and 3.x column layout).
class TrcFormat
{
public:
    TrcFormat() = delete;

    static CanTraceResult read(const QString &path);
    static CanTraceResult write(const QString &path, const QList<CanFrame> &frames);

    // ";$FILEVERSION=", ";$STARTTIME=" and ";$COLUMNS="; false with a message when the read ends.
    static bool headerLine(QStringView line, TextTrace::State &state, QString &error);
    // The words are UTF-8.
    static TextTrace::LineKind frameLine(const TextTrace::ByteWords &words, const TextTrace::State &state,
                                         CanFrame &frame, QString &error);
};
