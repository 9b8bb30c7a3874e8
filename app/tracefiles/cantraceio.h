#pragma once

#include "tracefiles/cantraceresult.h"

#include <QCoreApplication>
#include <QString>

class QIODevice;

// Readers of every format stop at this many frames per file.
constexpr qint64 kTraceFrameLimit = 10000000;

// The frame consistency rule of the BRVT, ASC, TRC and BLF readers and writers and of the recorder.
bool validFrame(const CanFrame &frame);

// CRC-32 of IEEE 802.3 (as in zlib), table driven.
quint32 crc32(const char *data, qsizetype size, quint32 crc = 0);

// The file layer of the trace: whole-file reads and writes chosen by suffix, and the
// incremental BRVT writer of the recorder. Stateless; safe on several threads at once.
class CanTraceIo
{
    Q_DECLARE_TR_FUNCTIONS(CanTraceIo)

public:
    CanTraceIo() = delete;

    static bool supported(const QString &suffix);
    static CanTraceResult read(const QString &path);
    static CanTraceResult write(const QString &path, const QList<CanFrame> &frames);

    static int dlcLength(int code, bool fd);
    static int dlcCode(const CanFrame &frame);

    static bool beginBrvt(QIODevice &device);
    static bool appendBrvt(QIODevice &device, const CanFrame &frame);
    static bool finishBrvt(QIODevice &device, quint64 count);

    static QString unsupportedMessage();
};
