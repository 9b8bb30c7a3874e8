#pragma once

#include "tracefiles/cantraceio.h"

class QIODevice;

// The BLF binary log: CAN objects in stored or zlib containers.
class BlfFormat
{
public:
    BlfFormat() = delete;

    static CanTraceResult read(const QString &path);
    static CanTraceResult read(QIODevice &device, qint64 frameLimit = kTraceFrameLimit);
    static CanTraceResult write(const QString &path, const QList<CanFrame> &frames);

    // A timestamp (microseconds since 1970 UTC) as the format's 16-byte date and time, in UTC.
    static QByteArray systemTime(quint64 us);
};
