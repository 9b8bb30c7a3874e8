#pragma once

#include "tracefiles/texttracereader.h"

// The ASC text trace: its writer, and the ASC rules of the shared text reader.
class AscFormat
{
public:
    AscFormat() = delete;

    static CanTraceResult read(const QString &path);
    static CanTraceResult write(const QString &path, const QList<CanFrame> &frames);

    // The ASC-only header lines ("date ", "Begin Triggerblock ", "base "); true when consumed.
    static bool headerLine(QStringView line, TextTrace::State &state);
    static TextTrace::LineKind frameLine(const TextTrace::Words &words, const TextTrace::State &state,
                                         CanFrame &frame);
};
