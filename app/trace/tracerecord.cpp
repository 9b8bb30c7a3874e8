/*
 * Converts a frame to and from the fixed little-endian record of the history file. Both directions
 * copy through a local struct, so the caller's buffer needs no alignment, and a field added to one
 * function has to be added to the other.
 */
#include "trace/tracerecord.h"

#include <QtEndian>

#include <cstring>

void TraceRecord::encode(const CanFrame &frame, char *out)
{
    TraceRecord r;
    // Clears the reserved bytes and the unused end of data, so no stray memory reaches the file.
    std::memset(&r, 0, sizeof r);
    r.timestampUs = qToLittleEndian(qint64(frame.timestampUs));
    r.canId = qToLittleEndian(frame.canId);
    r.usbSeq = qToLittleEndian(frame.usbSeq);
    r.txTrackId = qToLittleEndian(frame.txTrackId);
    r.channel = qToLittleEndian(frame.channel);
    r.status = qToLittleEndian(frame.status);
    // The booleans share one field: extended (1) plus FD (4) is stored as 5.
    quint16 flags = 0;
    if (frame.isExtended) flags |= Extended;
    if (frame.isRtr) flags |= Rtr;
    if (frame.isFd) flags |= Fd;
    if (frame.isBrs) flags |= Brs;
    if (frame.isEsi) flags |= Esi;
    if (frame.isError) flags |= Error;
    if (frame.hasControllerState) flags |= ControllerState;
    r.flags = qToLittleEndian(flags);
    r.dlc = frame.dlc;
    r.rawDlc = frame.rawDlc;
    r.direction = frame.direction;
    r.tec = frame.tec;
    r.rec = frame.rec;
    r.nodeState = frame.nodeState;
    r.errorCode = frame.errorCode;
    // A payload of 70 bytes is cut to 64, while dlc and rawDlc are stored as given.
    const int n = int(qMin<qsizetype>(frame.data.size(), kMaxData));
    r.dataLength = quint8(n);
    if (n > 0)
        std::memcpy(r.data, frame.data.constData(), size_t(n));
    std::memcpy(out, &r, sizeof r);
}

CanFrame TraceRecord::decode(const char *in)
{
    TraceRecord r;
    std::memcpy(&r, in, sizeof r);
    CanFrame f;
    f.timestampUs = quint64(qFromLittleEndian(r.timestampUs));
    f.canId = qFromLittleEndian(r.canId);
    f.usbSeq = qFromLittleEndian(r.usbSeq);
    f.txTrackId = qFromLittleEndian(r.txTrackId);
    f.channel = qFromLittleEndian(r.channel);
    f.status = qFromLittleEndian(r.status);
    const quint16 flags = qFromLittleEndian(r.flags);
    f.isExtended = flags & Extended;
    f.isRtr = flags & Rtr;
    f.isFd = flags & Fd;
    f.isBrs = flags & Brs;
    f.isEsi = flags & Esi;
    f.isError = flags & Error;
    f.hasControllerState = flags & ControllerState;
    f.dlc = r.dlc;
    f.rawDlc = r.rawDlc;
    f.direction = r.direction;
    f.tec = r.tec;
    f.rec = r.rec;
    f.nodeState = r.nodeState;
    f.errorCode = r.errorCode;
    // Limits the copy to the array even if the stored length is larger, for example 200.
    const int n = qMin<int>(r.dataLength, kMaxData);
    // Copies the bytes, so the caller can reuse its buffer for the next block.
    f.data = QByteArray(reinterpret_cast<const char *>(r.data), n);
    return f;
}
