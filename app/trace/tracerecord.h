#pragma once

#include "canframe.h"

#include <cstddef>

// One 112-byte record of the history cache file, little-endian, no file header.
// Record i holds the frame with trace sequence i + 1.
#pragma pack(push, 1)
struct TraceRecord
{
    qint64 timestampUs;
    quint32 canId;
    quint32 usbSeq;
    quint32 txTrackId;
    qint32 channel;
    qint32 status;
    quint16 flags;
    quint8 dlc;
    quint8 rawDlc;
    quint8 direction;
    quint8 tec;
    quint8 rec;
    quint8 nodeState;
    quint8 errorCode;
    quint8 dataLength;   // bytes stored in data, at most 64
    quint8 data[64];
    quint8 reserved[10]; // always zero

    enum Flag : quint16 {
        Extended = 1 << 0,
        Rtr = 1 << 1,
        Fd = 1 << 2,
        Brs = 1 << 3,
        Esi = 1 << 4,
        Error = 1 << 5,
        ControllerState = 1 << 6,
    };

    static constexpr int kSize = 112;
    static constexpr int kMaxData = 64;
    // The largest record index whose byte offset still fits a signed 64-bit file position.
    static constexpr quint64 kMaxIndex = 82351536043346212ULL;

    // Writes the record of frame into out (kSize bytes).
    static void encode(const CanFrame &frame, char *out);
    // Reads a record (kSize bytes); a stored length above 64 is read as 64.
    static CanFrame decode(const char *in);
};
#pragma pack(pop)

static_assert(sizeof(TraceRecord) == TraceRecord::kSize, "history record size");
static_assert(offsetof(TraceRecord, canId) == 8, "history record layout");
static_assert(offsetof(TraceRecord, usbSeq) == 12, "history record layout");
static_assert(offsetof(TraceRecord, txTrackId) == 16, "history record layout");
static_assert(offsetof(TraceRecord, channel) == 20, "history record layout");
static_assert(offsetof(TraceRecord, status) == 24, "history record layout");
static_assert(offsetof(TraceRecord, flags) == 28, "history record layout");
static_assert(offsetof(TraceRecord, dlc) == 30, "history record layout");
static_assert(offsetof(TraceRecord, rawDlc) == 31, "history record layout");
static_assert(offsetof(TraceRecord, direction) == 32, "history record layout");
static_assert(offsetof(TraceRecord, errorCode) == 36, "history record layout");
static_assert(offsetof(TraceRecord, dataLength) == 37, "history record layout");
static_assert(offsetof(TraceRecord, data) == 38, "history record layout");
static_assert(offsetof(TraceRecord, reserved) == 102, "history record layout");
