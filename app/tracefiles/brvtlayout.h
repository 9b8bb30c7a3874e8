#pragma once

#include <QtEndian>

#include <cstddef>

// The BRVT byte layout, declared once for the reader and the writers. Little-endian throughout.
namespace Brvt {

#pragma pack(push, 1)

struct FileHeader
{
    char magic[4];          // "BRVT"
    quint32_le version;     // always 1
};

// Every record starts with this head; a length of 0 marks the end record.
struct RecordHead
{
    quint32_le length;      // payload bytes, 28..128
    quint32_le checksum;    // CRC-32 of the payload; the end record's marker instead
};

// The fixed part of a frame payload; the data bytes follow.
struct PayloadHead
{
    qint64_le timestampUs;
    quint32_le canId;
    quint32_le usbSeq;
    quint16_le channel;
    quint8 flags;
    quint8 direction;
    qint8 status;
    quint8 dlc;
    quint8 rawDlc;
    quint8 tec;
    quint8 rec;
    quint8 nodeState;
    quint8 errorCode;
    quint8 dataSize;
};

struct EndRecord
{
    quint32_le zero;        // the length field of a record head
    quint32_le marker;      // 0x454E4421, the bytes "!DNE"
    quint64_le frameCount;
};

#pragma pack(pop)

static_assert(sizeof(FileHeader) == 8);
static_assert(sizeof(RecordHead) == 8);
static_assert(sizeof(PayloadHead) == 28);
static_assert(offsetof(PayloadHead, canId) == 8);
static_assert(offsetof(PayloadHead, usbSeq) == 12);
static_assert(offsetof(PayloadHead, channel) == 16);
static_assert(offsetof(PayloadHead, flags) == 18);
static_assert(offsetof(PayloadHead, direction) == 19);
static_assert(offsetof(PayloadHead, status) == 20);
static_assert(offsetof(PayloadHead, dlc) == 21);
static_assert(offsetof(PayloadHead, rawDlc) == 22);
static_assert(offsetof(PayloadHead, tec) == 23);
static_assert(offsetof(PayloadHead, errorCode) == 26);
static_assert(offsetof(PayloadHead, dataSize) == 27);
static_assert(sizeof(EndRecord) == 16);

constexpr char kMagic[4] = {'B', 'R', 'V', 'T'};
constexpr quint32 kVersion = 1;
constexpr quint32 kEndMarker = 0x454E4421;
constexpr quint32 kMinPayload = sizeof(PayloadHead);
// The reader accepts record lengths up to 128; a written record holds at most 64 data bytes.
constexpr quint32 kMaxPayload = 128;

enum Flag : quint8 {
    Extended = 0x01,
    Remote = 0x02,
    Fd = 0x04,
    Brs = 0x08,
    Error = 0x10,
    Esi = 0x20,
};

} // namespace Brvt
