#pragma once

#include "tracefiles/cantraceio.h"

class QIODevice;

// The own binary trace format: whole-file reader and writer, and the record writer of the recorder.
class BrvtFormat
{
public:
    BrvtFormat() = delete;

    static CanTraceResult read(const QString &path);
    static CanTraceResult read(QIODevice &device, qint64 frameLimit = kTraceFrameLimit);
    static CanTraceResult write(const QString &path, const QList<CanFrame> &frames);

    static bool begin(QIODevice &device);
    static bool append(QIODevice &device, const CanFrame &frame);
    static bool finish(QIODevice &device, quint64 count);
};
