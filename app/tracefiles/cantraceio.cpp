/*
 * Dispatches trace reading and writing to a format chosen by the file name's suffix, and holds the
 * frame checks and length-code conversions that do not depend on a format. Reading and writing
 * share one lookup in a constant table, so an unknown suffix fails before the file is opened. The
 * BRVT calls bypass that table and work on a device the caller supplies.
 */
#include "tracefiles/cantraceio.h"

#include "tracefiles/ascformat.h"
#include "tracefiles/blfformat.h"
#include "tracefiles/brvtformat.h"
#include "tracefiles/cantracecsv.h"
#include "tracefiles/trcformat.h"

#include <QFileInfo>

#include <array>

#include <zlib.h>

namespace {

// The one registry of trace formats: a lower-case suffix, its reader and its writer.
struct TraceFormat
{
    const char *suffix;
    CanTraceResult (*read)(const QString &path);
    CanTraceResult (*write)(const QString &path, const QList<CanFrame> &frames);
};

// Adapts the two-argument CSV reader to the table's one-argument pointer; a grouped-result file
// therefore loads as frames here.
CanTraceResult readCsv(const QString &path)
{
    return CanTraceCsv::read(path, CanTraceCsv::AllowAggregateSummaries);
}

// The array size must equal the number of rows: a spare entry would have a null suffix, match a
// path without an extension and lead to a call through a null pointer.
const std::array<TraceFormat, 5> kFormats = {{
    {"csv", readCsv, CanTraceCsv::write},
    {"asc", AscFormat::read, AscFormat::write},
    {"blf", BlfFormat::read, BlfFormat::write},
    {"trc", TrcFormat::read, TrcFormat::write},
    {"brvt", BrvtFormat::read, BrvtFormat::write},
}};

const TraceFormat *formatOf(const QString &suffix)
{
    const QString lower = suffix.toLower();
    for (const TraceFormat &format : kFormats) {
        if (lower == QLatin1String(format.suffix))
            return &format;
    }
    return nullptr;
}


} // namespace

// Pass the previous result as crc to continue over split data. With size 0 the loop is skipped and
// crc comes back unchanged.
quint32 crc32(const char *data, qsizetype size, quint32 crc)
{
    // zlib's CRC-32 is this one, computed several bytes at a time.
    uLong value = crc;
    const auto *bytes = reinterpret_cast<const Bytef *>(data);
    while (size > 0) {
        // zlib takes a 32-bit length, so larger buffers go in steps of at most 1 GiB; 2.5 GiB
        // takes three.
        const uInt chunk = uInt(qMin<qsizetype>(size, 1 << 30));
        value = ::crc32(value, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return quint32(value);
}

bool validFrame(const CanFrame &frame)
{
    // The cast turns a negative channel into a huge value, so one comparison enforces 0 to 255.
    if (quint32(frame.channel) > 255)
        return false;
    if (frame.direction > 1)
        return false;
    if (frame.canId > (frame.isExtended ? 0x1FFFFFFFu : 0x7FFu))
        return false;
    if (!frame.isFd) {
        if (frame.dlc > 8 || frame.isBrs)
            return false;
        // A remote frame may state a length, say dlc 8, but must carry no data.
        if (frame.isRtr ? !frame.data.isEmpty() : frame.data.size() != frame.dlc)
            return false;
    } else {
        if (frame.dlc > 64 || frame.isRtr || frame.data.size() != frame.dlc)
            return false;
    }
    if (frame.direction == 0)
        return frame.status == TxStatus::Received;
    return frame.status >= TxStatus::AwaitingAck && frame.status <= TxStatus::Unconfirmed;
}

bool CanTraceIo::supported(const QString &suffix)
{
    return formatOf(suffix) != nullptr;
}

QString CanTraceIo::unsupportedMessage()
{
    return tr("支持的文件格式：CSV、ASC、BLF、TRC、BRVT");
}

CanTraceResult CanTraceIo::read(const QString &path)
{
    const TraceFormat *format = formatOf(QFileInfo(path).suffix());
    if (!format)
        return CanTraceResult::failure(unsupportedMessage());
    return format->read(path);
}

CanTraceResult CanTraceIo::write(const QString &path, const QList<CanFrame> &frames)
{
    const TraceFormat *format = formatOf(QFileInfo(path).suffix());
    if (!format)
        return CanTraceResult::failure(unsupportedMessage());
    return format->write(path, frames);
}

int CanTraceIo::dlcLength(int code, bool fd)
{
    if (code < 0 || code > 15)
        return -1;
    return fd ? Dlc::fdLength(code) : Dlc::classicLength(code);
}

int CanTraceIo::dlcCode(const CanFrame &frame)
{
    // A rawDlc of 0 to 15 is kept only if it decodes to the frame's dlc; anything larger means the
    // code is derived from dlc instead.
    if (frame.rawDlc <= 15)
        return frame.dlc == dlcLength(frame.rawDlc, frame.isFd) ? frame.rawDlc : -1;
    if (!frame.isFd)
        return frame.dlc <= 8 ? frame.dlc : -1;
    return Dlc::fdCode(frame.dlc);
}

bool CanTraceIo::beginBrvt(QIODevice &device)
{
    return BrvtFormat::begin(device);
}

bool CanTraceIo::appendBrvt(QIODevice &device, const CanFrame &frame)
{
    return BrvtFormat::append(device, frame);
}

bool CanTraceIo::finishBrvt(QIODevice &device, quint64 count)
{
    return BrvtFormat::finish(device, count);
}
