#pragma once

// The adapter's wire protocol: builders of every host-to-device command, the
// sizes of the device's packets, the splitter of the raw IN stream and the
// decoders of frame batches, transmit acknowledgements and the device reply.
// Everything here is a pure function of its arguments and may run in any thread.

#include "canframe.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstddef>

// Wire layouts, packed. Read their fields by value: a reference or pointer to a
// packed field may be misaligned.
#pragma pack(push, 1)

// The bit timing that command 0x14 carries unchanged: 20 bytes, little-endian.
struct CanBaudConfig
{
    quint8 isCanFdMode = 0;    // 1 CAN FD, 0 classic CAN
    quint8 channelIndex = 0;   // 0-based
    quint32 nom_baudRate = 0;  // bit/s
    quint16 nom_brp = 0;
    quint8 nom_bs1 = 0;
    quint8 nom_bs2 = 0;
    quint8 nom_sjw = 0;
    quint32 data_baudRate = 0; // bit/s
    quint16 data_brp = 0;
    quint8 data_bs1 = 0;
    quint8 data_bs2 = 0;
    quint8 data_sjw = 0;
};

// One 5-byte entry of a transmit acknowledgement batch (code 0x31).
struct BrivetTxAckPayload
{
    quint16 seq = 0;      // USB sequence number of the acknowledged frame
    quint8 status = 0;    // 0 = transmitted, anything else a failure
    quint16 offsetUs = 0; // µs after the batch's device time
};

// The 9 header bytes of a transmit acknowledgement batch, byte for byte.
struct BrivetTxAckHeader
{
    quint16 sync = 0;         // 0xA55A as read little-endian
    quint8 code = 0;          // 0x31
    quint16 length = 0;       // payload length
    quint32 deviceTimeUs = 0; // the header's device time
};
#pragma pack(pop)

static_assert(sizeof(CanBaudConfig) == 20, "CanBaudConfig is 20 bytes on the wire");
static_assert(offsetof(CanBaudConfig, isCanFdMode) == 0, "CanBaudConfig layout");
static_assert(offsetof(CanBaudConfig, channelIndex) == 1, "CanBaudConfig layout");
static_assert(offsetof(CanBaudConfig, nom_baudRate) == 2, "CanBaudConfig layout");
static_assert(offsetof(CanBaudConfig, nom_brp) == 6, "CanBaudConfig layout");
static_assert(offsetof(CanBaudConfig, nom_bs1) == 8, "CanBaudConfig layout");
static_assert(offsetof(CanBaudConfig, nom_bs2) == 9, "CanBaudConfig layout");
static_assert(offsetof(CanBaudConfig, nom_sjw) == 10, "CanBaudConfig layout");
static_assert(offsetof(CanBaudConfig, data_baudRate) == 11, "CanBaudConfig layout");
static_assert(offsetof(CanBaudConfig, data_brp) == 15, "CanBaudConfig layout");
static_assert(offsetof(CanBaudConfig, data_bs1) == 17, "CanBaudConfig layout");
static_assert(offsetof(CanBaudConfig, data_bs2) == 18, "CanBaudConfig layout");
static_assert(offsetof(CanBaudConfig, data_sjw) == 19, "CanBaudConfig layout");

static_assert(sizeof(BrivetTxAckPayload) == 5, "an acknowledgement entry is 5 bytes");
static_assert(offsetof(BrivetTxAckPayload, seq) == 0, "BrivetTxAckPayload layout");
static_assert(offsetof(BrivetTxAckPayload, status) == 2, "BrivetTxAckPayload layout");
static_assert(offsetof(BrivetTxAckPayload, offsetUs) == 3, "BrivetTxAckPayload layout");

static_assert(sizeof(BrivetTxAckHeader) == 9, "the acknowledgement header is 9 bytes");
static_assert(offsetof(BrivetTxAckHeader, sync) == 0, "BrivetTxAckHeader layout");
static_assert(offsetof(BrivetTxAckHeader, code) == 2, "BrivetTxAckHeader layout");
static_assert(offsetof(BrivetTxAckHeader, length) == 3, "BrivetTxAckHeader layout");
static_assert(offsetof(BrivetTxAckHeader, deviceTimeUs) == 5, "BrivetTxAckHeader layout");

Q_DECLARE_TYPEINFO(BrivetTxAckPayload, Q_RELOCATABLE_TYPE);

// A decoded transmit acknowledgement packet. The header fields are packed in a
// base of their own so that the list of entries stays naturally aligned.
struct BrivetTxAckBatch : BrivetTxAckHeader
{
    QList<BrivetTxAckPayload> entries; // in packet order
};

namespace protocol {

using ::BrivetTxAckBatch;
using ::BrivetTxAckHeader;
using ::BrivetTxAckPayload;
using ::CanBaudConfig;

// Why bytes of the IN stream were discarded. The enumerator names are the log texts.
enum class DiscardReason : int {
    sync_mismatch = 0,                 // not the start of a sync pair
    unknown_command = 1,               // a sync pair followed by a code without a rule
    invalid_ack_length = 2,            // 0x31 whose length is not a positive multiple of 5
    invalid_can_length = 3,            // 0x28 whose length is below 8
    invalid_can_diagnostic_length = 4, // 0x21 whose length is not 4
    invalid_control_length = 5,        // 0x16 or 0x18 with a length its rule does not allow
};

// The log name of a reason, spelled as the enumerator.
const char *discardReasonName(DiscardReason reason);

// One packet cut from the raw IN stream.
struct ParsedPacket
{
    quint8 code = 0;
    QByteArray bytes; // the whole packet from the first sync byte, header included

    friend bool operator==(const ParsedPacket &a, const ParsedPacket &b)
    {
        return a.code == b.code && a.bytes == b.bytes;
    }
    friend bool operator!=(const ParsedPacket &a, const ParsedPacket &b) { return !(a == b); }
};

// One run of discarded IN bytes.
struct DiscardedSpan
{
    int offset = 0; // position of the run's first byte in the parsed buffer
    int length = 0;
    DiscardReason reason = DiscardReason::sync_mismatch;

    friend bool operator==(const DiscardedSpan &a, const DiscardedSpan &b)
    {
        return a.offset == b.offset && a.length == b.length && a.reason == b.reason;
    }
    friend bool operator!=(const DiscardedSpan &a, const DiscardedSpan &b) { return !(a == b); }
};

} // namespace protocol

Q_DECLARE_TYPEINFO(protocol::ParsedPacket, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(protocol::DiscardedSpan, Q_RELOCATABLE_TYPE);

namespace protocol {

// Codes of the protocol.
enum : quint8 {
    kSync0 = 0x5A,
    kSync1 = 0xA5,
    kCodeReadDevice = 0x12,
    kCodeAutoBaud = 0x13,
    kCodeOpenCan = 0x14,
    kCodeTerminalResistor = 0x15,
    kCodeHardwareFilter = 0x16,
    kCodeFdBaudScan = 0x18,
    kCodeResistorState = 0x20,
    kCodeCanDiagnostic = 0x21,
    kCodeCanBatch = 0x28,
    kCodeTxSingle = 0x30,
    kCodeTxAck = 0x31,
    kCodeTxBatch = 0x32,
    kCodeReset = 0xA0,
    kCodeIapVersion = 0xF0,
    kCodeIapStart = 0xF1,
    kCodeIapData = 0xF2,
    kCodeIapEnd = 0xF3,
};

// The adapter's bulk pipes.
enum : quint8 {
    kPipeDataOut = 0x01,    // CAN batches
    kPipeCommandOut = 0x02, // commands
    kPipeDataIn = 0x81,     // frames, acknowledgements, replies
    kPipeLegacyIn = 0x82,   // optional: replies and acknowledgements
};

// Every packet begins with the sync pair and its code. A device packet goes on
// with a u16 payload length and a u32 device time; a command with its payload.
constexpr int kCodeOffset = 2;
constexpr int kLengthOffset = 3;
constexpr int kDeviceTimeOffset = 5;
constexpr int kCommandPayloadOffset = 3;
constexpr int kDeviceHeaderSize = 9;   // sync, code, u16 length, u32 device time

// A CAN batch (0x32): u8 frame count, u16 first sequence number, u16 record
// bytes, then the records.
constexpr int kTxBatchCountOffset = 3;
constexpr int kTxBatchRecordBytesOffset = 6;
constexpr int kTxBatchHeaderSize = 8;

// Payload lengths of the device's fixed replies, and the ranges of their values.
constexpr int kDeviceInfoLength = 9;      // 0x12
constexpr int kAutoBaudLength = 3;        // 0x13: u16 kbit/s, status
constexpr int kOpenCanLength = 1;         // 0x14: status
constexpr int kOpenCanLongLength = 3;     // 0x14: status and two bytes more
constexpr int kResistorStateLength = 1;   // 0x20: 0 off, 1 on
constexpr int kCanDiagnosticLength = 4;   // 0x21: bus state, last error code, TEC, REC
constexpr quint8 kMaxBusState = 3;        // error active, warning, passive, bus off
constexpr quint8 kMaxLastErrorCode = 7;
constexpr int kTxBatchMaxFrames = 10;
constexpr int kTxBatchMaxRecordBytes = 376;

// Command builders; each returns the complete command.
QByteArray GetReadDeviceCmd(); // carries the host's local time of day, whole seconds, in µs
QByteArray GetAutoCanBaud(int mode);
QByteArray GetOpenCanCmd(const CanBaudConfig &config);
QByteArray GetSetTerminalResistorCmd(quint8 channel, bool enable);
QByteArray makeExtendedControlRequest(quint8 code, const QByteArray &payload);
// 1 to 10 frames; an empty result when any frame or the batch breaks a rule.
QByteArray packTxBatch(const QList<CanFrame> &frames, quint16 firstSeq);
QByteArray GetResetCmd();
QByteArray getIapVersionCmd();
QByteArray getIapStartCmd(quint32 first, quint32 second);
QByteArray getIapDataCmd(quint32 offset, const QByteArray &block);
QByteArray getIapEndCmd(quint32 first, quint32 second);

// The little-endian u16 at p, such as a packet's payload length.
quint16 readU16LE(const quint8 *p);

// Size rules of device packets; -1 where the code or length has no valid size.
int controlResponseSize(quint8 code);
bool hasExtendedControlHeader(quint8 code);
int extendedControlResponseSize(quint8 code, quint16 length);
int txAckPacketSize(quint16 length);

// Cuts complete packets from the start of a buffer. `consumed` receives the
// count of leading bytes used up by packets and discards; an incomplete packet
// and what follows it stay for the next call. `spans` may be null.
QList<ParsedPacket> parseRawUsbStream(const quint8 *data, int size, int &consumed,
                                      QList<DiscardedSpan> *spans);

// Decodes one 0x28 packet and appends its frames; false leaves `frames` untouched.
bool buildCanFramesFromBatch(const QByteArray &packet, QList<CanFrame> &frames);

// Decodes one 0x31 packet; false leaves `batch` untouched.
bool decodeTxAckBatch(const QByteArray &packet, BrivetTxAckBatch &batch);

// The device text of a 0x12 reply handed on as the code byte and its 9 payload
// bytes, e.g. "0a1b2c3d4e5f-V1.2.3"; an empty text for anything else.
QString ParseDeviceInfo(const void *data, int size);

// Members kept for completeness; nothing in the system calls them.
quint32 readU32LE(const quint8 *p);
quint64 readU64LE(const quint8 *p);
QByteArray packTxDataWithSeq(quint32 id, bool extended, bool remote, const QByteArray &data,
                             quint16 seq);
CanFrame buildCanFrameFromRaw(const QByteArray &raw);
bool ParseResistorAck(const QByteArray &reply);

} // namespace protocol
