#pragma once

#include <QtEndian>

#include <cstddef>

// The BLF byte layout, declared once for the reader and the writer. Little-endian throughout;
// field names follow the format's own.
namespace Blf {

#pragma pack(push, 1)

struct SystemTime
{
    quint16_le year;
    quint16_le month;
    quint16_le dayOfWeek;     // 0 = Sunday
    quint16_le day;
    quint16_le hour;
    quint16_le minute;
    quint16_le second;
    quint16_le milliseconds;
};

struct FileHeader
{
    char signature[4];        // "LOGG"
    quint32_le headerSize;
    quint8 applicationId;
    quint8 applicationVersion[3];
    quint8 formatMajor;
    quint8 formatMinor;
    quint16_le formatBuild;
    quint64_le fileSize;
    quint64_le uncompressedSize;
    quint32_le objectCount;
    quint32_le objectsRead;
    SystemTime measurementStart;
    SystemTime lastObjectTime;
    quint8 reserved[72];
};

// The part every object starts with.
struct ObjectBase
{
    char signature[4];        // "LOBJ"
    quint16_le headerSize;
    quint16_le headerVersion;
    quint32_le objectSize;
    quint32_le objectType;
};

// Header version 1 continues the base like this; version 2 has the same fields at the
// same offsets, then an original time (40 bytes in all).
struct ObjectHeader
{
    ObjectBase base;
    quint32_le flags;         // bit 0: units of 10 us, bit 1: nanoseconds
    quint16_le clientIndex;
    quint16_le objectVersion;
    quint64_le objectTime;
};

struct ContainerHead
{
    quint16_le compressionMethod;  // 0 stored, 2 zlib
    quint8 reserved1[6];
    quint32_le uncompressedSize;
    quint32_le reserved2;
};

struct CanMessage                  // types 1 and 86 (CAN_MESSAGE2 starts alike)
{
    quint16_le channel;
    quint8 flags;                  // bit 0 transmitted, bit 7 remote
    quint8 dlc;
    quint32_le id;                 // bit 31: extended
    quint8 data[8];
};

struct CanErrorExt                 // type 73
{
    quint16_le channel;
    quint16_le length;
    quint32_le flags;
    quint8 ecc;
    quint8 position;
    quint8 dlc;
    quint8 reserved1;
    quint32_le frameLength;
    quint32_le id;
    quint16_le flagsExt;
    quint8 reserved2[2];
    quint8 data[8];
};

struct CanFdMessage                // type 100
{
    quint16_le channel;
    quint8 flags;                  // bit 0 transmitted, bit 7 remote
    quint8 dlc;
    quint32_le id;
    quint32_le frameLength;
    quint8 arbBitCount;
    quint8 fdFlags;                // bit 0 EDL, bit 1 BRS, bit 2 ESI
    quint8 validDataBytes;
    quint8 reserved[5];
    quint8 data[64];
};

struct CanFdMessage64              // type 101, read only; data follow at 40
{
    quint8 channel;
    quint8 dlc;
    quint8 validDataBytes;
    quint8 txCount;
    quint32_le id;
    quint32_le frameLength;
    quint32_le flags;              // bit 4 remote, bit 12 FD, bit 13 BRS, bit 14 ESI
    quint32_le btrCfgArb;
    quint32_le btrCfgData;
    quint32_le timeOffsetBrsNs;
    quint32_le timeOffsetCrcDelNs;
    quint16_le bitCount;
    quint8 dir;
    quint8 extDataOffset;
    quint32_le crc;
};

#pragma pack(pop)

static_assert(sizeof(SystemTime) == 16);
static_assert(sizeof(FileHeader) == 144);
static_assert(offsetof(FileHeader, fileSize) == 16);
static_assert(offsetof(FileHeader, uncompressedSize) == 24);
static_assert(offsetof(FileHeader, objectCount) == 32);
static_assert(offsetof(FileHeader, measurementStart) == 40);
static_assert(offsetof(FileHeader, lastObjectTime) == 56);
static_assert(offsetof(FileHeader, reserved) == 72);
static_assert(sizeof(ObjectBase) == 16);
static_assert(sizeof(ObjectHeader) == 32);
static_assert(offsetof(ObjectHeader, flags) == 16);
static_assert(offsetof(ObjectHeader, objectTime) == 24);
static_assert(sizeof(ContainerHead) == 16);
static_assert(offsetof(ContainerHead, uncompressedSize) == 8);
static_assert(sizeof(CanMessage) == 16);
static_assert(sizeof(CanErrorExt) == 32);
static_assert(offsetof(CanErrorExt, dlc) == 10);
static_assert(offsetof(CanErrorExt, id) == 16);
static_assert(offsetof(CanErrorExt, data) == 24);
static_assert(sizeof(CanFdMessage) == 84);
static_assert(offsetof(CanFdMessage, fdFlags) == 13);
static_assert(offsetof(CanFdMessage, validDataBytes) == 14);
static_assert(offsetof(CanFdMessage, data) == 20);
static_assert(sizeof(CanFdMessage64) == 40);
static_assert(offsetof(CanFdMessage64, flags) == 12);
static_assert(offsetof(CanFdMessage64, dir) == 34);
static_assert(offsetof(CanFdMessage64, extDataOffset) == 35);

enum ObjectType : quint32 {
    CanMessageType = 1,
    LogContainerType = 10,
    CanErrorExtType = 73,
    CanMessage2Type = 86,
    CanFdMessageType = 100,
    CanFdMessage64Type = 101,
};

constexpr quint32 kTimeTenMicros = 0x1;
constexpr quint32 kTimeNanos = 0x2;
constexpr quint32 kMaxObjectSize = 33554432;      // a top-level object, and a container's data
constexpr quint32 kMaxInnerObjectSize = 1048576;
constexpr int kContainerFlushSize = 131072;
// Loggers put their first frames in the first container (every file of other tools at hand has
// a CAN object at decompressed offset 0; metadata objects before it take a few KiB). 64 MiB,
// 512 containers of the usual 128 KiB, without one CAN object means the file holds none that
// are worth inflating the rest for.
constexpr quint64 kMaxInflatedBeforeFrame = 64ull << 20;

} // namespace Blf
