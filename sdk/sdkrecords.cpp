/*
 * Checks the interface's plain records against fixed limits and converts frames between CanFrame
 * and the detailed record. The configuration check applies the timing limits to each phase in use,
 * and the send check takes its FD lengths from the shared DLC table. No function keeps state. The
 * two conversions mirror each other, but status, direction and txTrackId are not carried over and
 * come back as their defaults.
 */
#include "sdkrecords.h"

#include <algorithm>
#include <cstring>

namespace sdk {

// The sjw limit follows bs2 up to 4: bs2 = 3 allows an sjw of 3, bs2 = 8 still only 4.
bool validTiming(const BRIVET_BitTiming &timing)
{
    // Unsigned differences make 0 fail together with the upper limits.
    return timing.bitrate > 0
        && timing.brp - 1u <= 1023u
        && timing.bs1 - 1u <= 15u
        && timing.bs2 - 1u <= 7u
        && timing.sjw <= std::min<quint32>(timing.bs2, 4u);
}

bool validConfig(const BRIVET_Config &config)
{
    if (config.structSize != sizeof(BRIVET_Config) || config.channel != 0
        || config.mode > BRIVET_MODE_FD)
        return false;
    if (!validTiming(config.nominalTiming))
        return false;
    // The data timing counts only in FD mode, so a classic configuration may leave it unset.
    if (config.mode == BRIVET_MODE_FD && !validTiming(config.dataTiming))
        return false;
    return config.rxQueueFrames <= BRIVET_MAX_QUEUE_RECORDS
        && config.txResultQueue <= BRIVET_MAX_QUEUE_RECORDS;
}

bool checkSendRules(const BRIVET_Frame &frame, quint32 channel, quint32 mode)
{
    if (frame.flags > 0x0F)
        return false;
    const bool extended = frame.flags & BRIVET_FLAG_EXTENDED;
    if (frame.canId > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return false;
    if (frame.channel != channel)
        return false;
    const bool remote = frame.flags & BRIVET_FLAG_REMOTE;
    // A remote frame is held to the classic rules even in an FD session, so it carries no FD or
    // BRS flag.
    if (mode != BRIVET_MODE_FD || remote)
        return !(frame.flags & (BRIVET_FLAG_FD | BRIVET_FLAG_BRS)) && frame.dataLen <= 8;
    // A data frame in an FD session must have the FD flag and a length that a DLC code can
    // express: 12 passes, 13 fails.
    return (frame.flags & BRIVET_FLAG_FD) && Dlc::isFdLength(frame.dataLen);
}

BRIVET_FrameDetail toFrameDetail(const CanFrame &frame)
{
    BRIVET_FrameDetail d;
    std::memset(&d, 0, sizeof d);
    d.timestampUs = frame.timestampUs;
    d.canId = frame.canId;
    d.flags = quint8((frame.isExtended ? BRIVET_FLAG_EXTENDED : 0u)
                     | (frame.isRtr ? BRIVET_FLAG_REMOTE : 0u)
                     | (frame.isFd ? BRIVET_FLAG_FD : 0u)
                     | (frame.isBrs ? BRIVET_FLAG_BRS : 0u)
                     | (frame.isEsi ? BRIVET_FLAG_ESI : 0u)
                     | (frame.isError ? BRIVET_FLAG_ERROR : 0u));
    // The length is copied apart from the data: a remote frame with dlc 8 and no data gives
    // dataLen 8 and zeroed data bytes.
    d.dataLen = frame.dlc;
    d.channel = quint8(frame.channel & 0xFF);
    const int n = std::min<int>(int(frame.data.size()), int(sizeof d.data));
    if (n > 0)
        std::memcpy(d.data, frame.data.constData(), size_t(n));
    d.usbSeq = frame.usbSeq;
    d.rawDlc = frame.rawDlc;
    d.hasControllerState = frame.hasControllerState ? 1 : 0;
    d.nodeState = frame.nodeState;
    d.errorCode = frame.errorCode;
    d.tec = frame.tec;
    d.rec = frame.rec;
    return d;
}

CanFrame fromFrameDetail(const BRIVET_FrameDetail &detail)
{
    CanFrame f;
    f.timestampUs = detail.timestampUs;
    f.canId = detail.canId;
    f.usbSeq = detail.usbSeq;
    f.channel = detail.channel;
    f.tec = detail.tec;
    f.rec = detail.rec;
    f.nodeState = detail.nodeState;
    f.errorCode = detail.errorCode;
    f.dlc = detail.dataLen;
    f.rawDlc = detail.rawDlc;
    f.isExtended = detail.flags & BRIVET_FLAG_EXTENDED;
    f.isRtr = detail.flags & BRIVET_FLAG_REMOTE;
    f.isFd = detail.flags & BRIVET_FLAG_FD;
    f.isBrs = detail.flags & BRIVET_FLAG_BRS;
    f.isEsi = detail.flags & BRIVET_FLAG_ESI;
    f.isError = detail.flags & BRIVET_FLAG_ERROR;
    f.hasControllerState = detail.hasControllerState != 0;
    if (!f.isRtr) {
        // The record holds at most 64 data bytes, whatever its length byte says.
        const int n = std::min<int>(detail.dataLen, int(sizeof detail.data));
        f.data = QByteArray(reinterpret_cast<const char *>(detail.data), n);
    }
    return f;
}

} // namespace sdk
