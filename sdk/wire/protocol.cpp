/*
 * Turns host commands into bytes, and device bytes back into packets, frames and acknowledgements.
 * The builders start from commandFrame, which writes the sync pair and the code, and fill in the
 * rest little-endian. On the way in, parseRawUsbStream cuts the stream at the sizes packetSizeAt
 * gives; the packets it returns are the input form of buildCanFramesFromBatch (0x28) and
 * decodeTxAckBatch (0x31), which check the framing again for themselves. No state is kept between
 * calls, so the caller has to present unconsumed input again.
 */
#include "protocol.h"

#include <QDebug>
#include <QTime>

#include <cstring>
#include <utility>

namespace protocol {

namespace {

// Every multi-byte number is little-endian and may sit at any offset, so all
// loads and stores go byte by byte.
inline quint16 loadU16(const quint8 *p)
{
    return quint16(p[0] | (p[1] << 8));
}

inline quint32 loadU32(const quint8 *p)
{
    // Each byte is widened before its shift; a plain int shifted by 24 would run into the sign bit
    // for a top byte of 0x80 or more.
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

inline void storeU16(char *p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

inline void storeU32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

inline void storeU64(char *p, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

inline const quint8 *bytesOf(const QByteArray &a)
{
    return reinterpret_cast<const quint8 *>(a.constData());
}

// A command of `size` bytes, zero-filled, with the sync pair and the code in place.
QByteArray commandFrame(quint8 code, int size)
{
    // The size has to be at least 3, because the header bytes are written by index. Bytes a
    // builder does not set stay zero.
    QByteArray cmd(size, '\0');
    cmd[0] = char(kSync0);
    cmd[1] = char(kSync1);
    cmd[2] = char(code);
    return cmd;
}

// Flag bits of a frame record, the same in both directions.
enum : quint8 {
    kFlagExtended = 0x01,
    kFlagRemote = 0x02,
    kFlagFd = 0x04,
    kFlagBrs = 0x08,
    kFlagEsi = 0x10,
    // The five flags together. As they fill the low bits without a gap, a flag byte greater than
    // this has an unknown bit set.
    kFlagsKnown = 0x1F,
};

constexpr quint32 kMaxStandardId = 0x7FF;
constexpr quint32 kMaxExtendedId = 0x1FFFFFFF;
constexpr int kRecordHeaderSize = 8; // both the transmit and the receive record

bool idInRange(quint32 id, bool extended)
{
    return id <= (extended ? kMaxExtendedId : kMaxStandardId);
}

// The record size of a frame that may go into a 0x32 batch, or -1.
int txRecordSize(const CanFrame &f)
{
    if (!idInRange(f.canId, f.isExtended))
        return -1;
    const bool codeGiven = f.rawDlc != Dlc::kNoCode;
    // A given code is the raw 4-bit DLC. It must agree with the frame's length below, since the
    // record carries both the code and the byte count.
    if (codeGiven && f.rawDlc > 15)
        return -1;
    if (f.isFd) {
        // CAN FD has no remote frames, so the data must be present in full.
        if (f.dlc > 64 || f.isRtr || f.data.size() != f.dlc)
            return -1;
        // Without a code the length itself must be one CAN FD can express: 12 passes, 13 does not,
        // as no code stands for it.
        if (codeGiven ? Dlc::fdLength(f.rawDlc) != f.dlc : !Dlc::isFdLength(f.dlc))
            return -1;
    } else {
        if (f.dlc > 8 || f.isBrs || f.isEsi)
            return -1;
        // A remote frame is exempt: its dlc is the length it asks for, not the size of data it
        // holds.
        if (!f.isRtr && f.data.size() != f.dlc)
            return -1;
        if (codeGiven && Dlc::classicLength(f.rawDlc) != f.dlc)
            return -1;
    }
    // A classic frame with 8 data bytes takes 16 bytes; a remote frame takes 8 whatever its dlc.
    return kRecordHeaderSize + (f.isRtr ? 0 : f.dlc);
}

// The total size of the packet whose sync pair starts p, with `available`
// bytes from p on: kNeedMore when its length field is not complete yet, -1
// (and `reason`) when the byte at p is to be discarded.
constexpr int kNeedMore = 0;

// Reads p[2] at once, so the caller must have at least 3 bytes available. Replies of fixed size
// are sized by their code alone, without a look at a length field. The sizes here and in
// controlResponseSize must be changed together.
int packetSizeAt(const quint8 *p, int available, DiscardReason &reason)
{
    const quint8 code = p[2];
    switch (code) {
    case kCodeReadDevice:
        return 18;
    case kCodeAutoBaud:
        return 12;
    case kCodeOpenCan:
    case kCodeResistorState:
        return 10;
    case kCodeIapVersion:
        return 7;
    case kCodeIapStart:
    case kCodeIapData:
    case kCodeIapEnd:
        return 4;
    case kCodeHardwareFilter:
    case kCodeFdBaudScan: {
        // The length occupies bytes 3 and 4, so five bytes are needed to read it.
        if (available <= 4)
            return kNeedMore;
        const int size = extendedControlResponseSize(code, loadU16(p + 3));
        if (size < 0)
            reason = DiscardReason::invalid_control_length;
        return size;
    }
    case kCodeCanDiagnostic:
    case kCodeCanBatch:
    case kCodeTxAck: {
        // Waits for the whole 9-byte device header, although the length ends at byte 4. A bad
        // length is therefore reported only once nine bytes have arrived.
        if (available <= 8)
            return kNeedMore;
        const quint16 length = loadU16(p + 3);
        if (code == kCodeCanDiagnostic) {
            if (length == 4)
                return 13;
            reason = DiscardReason::invalid_can_diagnostic_length;
            return -1;
        }
        if (code == kCodeCanBatch) {
            // A batch holds at least one record, whose header alone is 8 bytes; the smallest
            // packet is thus 17 bytes. Whether the records fill the length exactly is left to
            // buildCanFramesFromBatch.
            if (length >= 8)
                return length + kDeviceHeaderSize;
            reason = DiscardReason::invalid_can_length;
            return -1;
        }
        const int size = txAckPacketSize(length);
        if (size < 0)
            reason = DiscardReason::invalid_ack_length;
        return size;
    }
    default:
        reason = DiscardReason::unknown_command;
        return -1;
    }
}

// Adds one discarded byte to the last span if it follows on directly and has the same reason,
// otherwise opens a new span. Sync mismatches at 4, 5 and 6 give one span with offset 4 and length
// 3. A null list turns the recording off.
void discardByte(QList<DiscardedSpan> *spans, int at, DiscardReason reason)
{
    if (!spans)
        return;
    if (!spans->isEmpty()) {
        DiscardedSpan &last = spans->last();
        if (last.reason == reason && last.offset + last.length == at) {
            ++last.length;
            return;
        }
    }
    spans->append(DiscardedSpan{at, 1, reason});
}

} // namespace

const char *discardReasonName(DiscardReason reason)
{
    switch (reason) {
    case DiscardReason::sync_mismatch:
        return "sync_mismatch";
    case DiscardReason::unknown_command:
        return "unknown_command";
    case DiscardReason::invalid_ack_length:
        return "invalid_ack_length";
    case DiscardReason::invalid_can_length:
        return "invalid_can_length";
    case DiscardReason::invalid_can_diagnostic_length:
        return "invalid_can_diagnostic_length";
    case DiscardReason::invalid_control_length:
        return "invalid_control_length";
    }
    // Reached only by a value outside the enumeration, for instance one cast from an integer.
    return "unknown";
}

// ---- Builders ----

QByteArray GetReadDeviceCmd()
{
    // The whole seconds of the local time of day are the device's time base.
    const QTime now = QTime::currentTime();
    const quint64 seconds = quint64(now.hour()) * 3600 + quint64(now.minute()) * 60
        + quint64(now.second());
    // Three header bytes and a 64-bit microsecond count. 01:02:03 is 3723 s and is sent as
    // 3723000000; late in the day the count no longer fits 32 bits.
    QByteArray cmd = commandFrame(kCodeReadDevice, 11);
    storeU64(cmd.data() + 3, seconds * 1000000ull);
    return cmd;
}

QByteArray GetAutoCanBaud(int mode)
{
    QByteArray cmd = commandFrame(kCodeAutoBaud, 4);
    cmd[3] = char(mode & 0xFF);
    return cmd;
}

QByteArray GetOpenCanCmd(const CanBaudConfig &config)
{
    // 23 bytes in all. The fields are stored one by one at their struct offsets, which keeps the
    // wire order little-endian on any host and avoids pointers to the packed, possibly misaligned
    // members.
    QByteArray cmd = commandFrame(kCodeOpenCan, 3 + int(sizeof(CanBaudConfig)));
    char *p = cmd.data() + 3;
    p[offsetof(CanBaudConfig, isCanFdMode)] = char(config.isCanFdMode);
    p[offsetof(CanBaudConfig, channelIndex)] = char(config.channelIndex);
    storeU32(p + offsetof(CanBaudConfig, nom_baudRate), config.nom_baudRate);
    storeU16(p + offsetof(CanBaudConfig, nom_brp), config.nom_brp);
    p[offsetof(CanBaudConfig, nom_bs1)] = char(config.nom_bs1);
    p[offsetof(CanBaudConfig, nom_bs2)] = char(config.nom_bs2);
    p[offsetof(CanBaudConfig, nom_sjw)] = char(config.nom_sjw);
    storeU32(p + offsetof(CanBaudConfig, data_baudRate), config.data_baudRate);
    storeU16(p + offsetof(CanBaudConfig, data_brp), config.data_brp);
    p[offsetof(CanBaudConfig, data_bs1)] = char(config.data_bs1);
    p[offsetof(CanBaudConfig, data_bs2)] = char(config.data_bs2);
    p[offsetof(CanBaudConfig, data_sjw)] = char(config.data_sjw);
    return cmd;
}

QByteArray GetSetTerminalResistorCmd(quint8 channel, bool enable)
{
    QByteArray cmd = commandFrame(kCodeTerminalResistor, 5);
    cmd[3] = char(channel);
    cmd[4] = char(enable ? 1 : 0);
    return cmd;
}

QByteArray makeExtendedControlRequest(quint8 code, const QByteArray &payload)
{
    // Unlike the other commands, this form has a u16 length after the code. It counts the payload
    // alone, not the five bytes before it.
    QByteArray cmd = commandFrame(code, 5 + int(payload.size()));
    storeU16(cmd.data() + 3, quint16(payload.size()));
    if (!payload.isEmpty())
        memcpy(cmd.data() + 5, payload.constData(), size_t(payload.size()));
    return cmd;
}

QByteArray packTxBatch(const QList<CanFrame> &frames, quint16 firstSeq)
{
    if (frames.isEmpty() || frames.size() > kTxBatchMaxFrames)
        return QByteArray();

    // Every frame is checked before anything is allocated.
    int recordBytes = 0;
    for (const CanFrame &f : frames) {
        const int size = txRecordSize(f);
        if (size < 0)
            return QByteArray();
        recordBytes += size;
    }
    // The byte limit can bite before the frame limit: five CAN FD frames of 64 bytes take 5 * 72 =
    // 360 bytes and fit, a sixth would make 432. Ten classic frames of 8 bytes take just 160.
    if (recordBytes > kTxBatchMaxRecordBytes)
        return QByteArray();

    QByteArray batch = commandFrame(kCodeTxBatch, 8 + recordBytes);
    char *p = batch.data();
    p[3] = char(frames.size());
    // Only the first sequence number travels in the packet; the records have no field for one.
    storeU16(p + 4, firstSeq);
    storeU16(p + 6, quint16(recordBytes));
    p += 8;
    for (const CanFrame &f : frames) {
        // Record layout: u32 identifier, flags, DLC code, data byte count, then a byte left zero
        // by commandFrame. The receive record has the same size but places its flags and code
        // differently.
        storeU32(p, f.canId);
        p[4] = char((f.isExtended ? kFlagExtended : 0) | (f.isRtr ? kFlagRemote : 0)
                    | (f.isFd ? kFlagFd : 0) | (f.isBrs ? kFlagBrs : 0)
                    | (f.isEsi ? kFlagEsi : 0));
        // Lengths 0..8 are their own code, so the CAN FD map serves classic frames too.
        p[5] = char(f.rawDlc != Dlc::kNoCode ? f.rawDlc : Dlc::fdCode(f.dlc));
        // A remote frame asking for 4 bytes is written with code 4 and a byte count of 0, so the
        // requested length survives without data.
        const int dataBytes = f.isRtr ? 0 : f.dlc;
        p[6] = char(dataBytes);
        if (dataBytes > 0)
            memcpy(p + kRecordHeaderSize, f.data.constData(), size_t(dataBytes));
        p += kRecordHeaderSize + dataBytes;
    }
    return batch;
}

QByteArray GetResetCmd()
{
    return commandFrame(kCodeReset, 3);
}

QByteArray getIapVersionCmd()
{
    return commandFrame(kCodeIapVersion, 3);
}

QByteArray getIapStartCmd(quint32 first, quint32 second)
{
    QByteArray cmd = commandFrame(kCodeIapStart, 11);
    storeU32(cmd.data() + 3, first);
    storeU32(cmd.data() + 7, second);
    return cmd;
}

QByteArray getIapDataCmd(quint32 offset, const QByteArray &block)
{
    // The block follows 8 bytes: sync pair, code, u32 offset and a one-byte block size.
    QByteArray cmd = commandFrame(kCodeIapData, 8 + int(block.size()));
    storeU32(cmd.data() + 3, offset);
    cmd[7] = char(block.size() & 0xFF);
    if (!block.isEmpty())
        memcpy(cmd.data() + 8, block.constData(), size_t(block.size()));
    return cmd;
}

QByteArray getIapEndCmd(quint32 first, quint32 second)
{
    QByteArray cmd = commandFrame(kCodeIapEnd, 11);
    storeU32(cmd.data() + 3, first);
    storeU32(cmd.data() + 7, second);
    return cmd;
}

// ---- Size rules ----

int controlResponseSize(quint8 code)
{
    switch (code) {
    case kCodeReadDevice:
        return 18;
    case kCodeAutoBaud:
        return 12;
    case kCodeOpenCan:
    case kCodeResistorState:
        return 10;
    // Fixed here at 9 + 4, because packetSizeAt accepts no other diagnostic length.
    case kCodeCanDiagnostic:
        return 13;
    case kCodeIapVersion:
        return 7;
    case kCodeIapStart:
    case kCodeIapData:
    case kCodeIapEnd:
        return 4;
    default:
        return -1;
    }
}

bool hasExtendedControlHeader(quint8 code)
{
    return code == kCodeHardwareFilter || code == kCodeFdBaudScan;
}

int extendedControlResponseSize(quint8 code, quint16 length)
{
    // The payload is 8 bytes plus zero to eight groups of 9, so 8, 17, 26 and so on up to 80 are
    // valid; 17 gives a packet of 26 bytes.
    if (code == kCodeHardwareFilter && length >= 8 && length <= 80 && (length - 8) % 9 == 0)
        return length + kDeviceHeaderSize;
    if (code == kCodeFdBaudScan && length == 28)
        return 37;
    return -1;
}

int txAckPacketSize(quint16 length)
{
    // Entries are 5 bytes and at least one is required: length 10 gives 19, while 0 and 7 give -1.
    if (length >= 5 && length % 5 == 0)
        return length + kDeviceHeaderSize;
    return -1;
}

// ---- Decoders ----

QList<ParsedPacket> parseRawUsbStream(const quint8 *data, int size, int &consumed,
                                      QList<DiscardedSpan> *spans)
{
    consumed = 0;
    QList<ParsedPacket> packets;
    if (spans)
        spans->clear();
    if (!data || size < 3)
        return packets;

    int i = 0;
    // The code at i + 2 must be readable. One or two bytes at the end therefore stay unconsumed
    // even when they cannot start a packet, as the next bytes may settle it.
    while (i + 2 < size) {
        if (data[i] != kSync0 || data[i + 1] != kSync1) {
            discardByte(spans, i, DiscardReason::sync_mismatch);
            ++i;
            continue;
        }
        // Just a starting value; packetSizeAt sets the real reason whenever it returns -1.
        DiscardReason reason = DiscardReason::sync_mismatch;
        const int packetSize = packetSizeAt(data + i, size - i, reason);
        if (packetSize == kNeedMore)
            break;
        if (packetSize < 0) {
            // Only the first sync byte is dropped, not the supposed packet, so that a real packet
            // starting inside it is still found. For 5A A5 99 followed by a good packet, the spans
            // are one unknown_command byte at 0 and two sync_mismatch bytes at 1.
            discardByte(spans, i, reason);
            ++i;
            continue;
        }
        if (packetSize > size - i)
            break; // incomplete: keep it whole for the next call
        // The bytes are copied, so the packets outlive the input buffer.
        packets.append(ParsedPacket{data[i + 2],
                                    QByteArray(reinterpret_cast<const char *>(data + i),
                                               packetSize)});
        i += packetSize;
    }
    // The caller drops this many leading bytes and puts new input behind the remainder. Dropping
    // more would cut a packet that is still arriving.
    consumed = i;
    return packets;
}

bool buildCanFramesFromBatch(const QByteArray &packet, QList<CanFrame> &frames)
{
    const int size = int(packet.size());
    // Guarantees the 9 header bytes that are read below.
    if (size <= 8)
        return false;
    const quint8 *p = bytesOf(packet);
    if (p[0] != kSync0 || p[1] != kSync1 || p[2] != kCodeCanBatch)
        return false;
    const int length = loadU16(p + 3);
    // The packet must be exactly as long as its header says; surplus bytes are refused like
    // missing ones.
    if (length < 8 || size != length + kDeviceHeaderSize)
        return false;
    // Held in 64 bits so that adding a record's offset carries on past 32 bits: 0xFFFFFFFF plus 1
    // gives 0x100000000 instead of 0.
    const quint64 deviceTime = loadU32(p + 5);

    // Records are gathered here and handed over after the last one has passed, so a bad record
    // also drops the good ones before it.
    QList<CanFrame> decoded;
    int pos = kDeviceHeaderSize;
    while (pos < size) {
        const int remaining = size - pos;
        if (remaining < kRecordHeaderSize)
            return false; // 1 to 7 bytes after the last record
        const quint8 *r = p + pos;
        const quint32 id = loadU32(r);
        const quint16 offsetUs = loadU16(r + 4);
        const quint8 flags = r[6];
        const quint8 code = r[7];
        if (flags > kFlagsKnown || code > 15)
            return false;
        const bool extended = flags & kFlagExtended;
        const bool remote = flags & kFlagRemote;
        const bool fd = flags & kFlagFd;
        if (!idInRange(id, extended))
            return false;
        int length;
        int dataBytes;
        if (fd) {
            if (remote)
                return false;
            length = Dlc::fdLength(code);
            dataBytes = length;
        } else {
            // Bit rate switching and the error state indicator exist only in CAN FD frames.
            if (flags & (kFlagBrs | kFlagEsi))
                return false;
            // Classic codes 9 to 15 still mean 8 bytes. The frame keeps the length in dlc and the
            // code in rawDlc, the pairing txRecordSize checks when a frame is sent.
            length = Dlc::classicLength(code);
            dataBytes = remote ? 0 : length;
        }
        // Must come before the copy below, which would otherwise read past the packet when the
        // code promises more data than is left.
        if (kRecordHeaderSize + dataBytes > remaining)
            return false;

        CanFrame f;
        f.timestampUs = deviceTime + offsetUs;
        f.canId = id;
        f.dlc = quint8(length);
        f.rawDlc = code;
        f.isExtended = extended;
        f.isRtr = remote;
        f.isFd = fd;
        f.isBrs = flags & kFlagBrs;
        f.isEsi = flags & kFlagEsi;
        f.hasControllerState = false;
        if (dataBytes > 0)
            f.data = QByteArray(reinterpret_cast<const char *>(r + kRecordHeaderSize), dataBytes);
        decoded.append(std::move(f));
        pos += kRecordHeaderSize + dataBytes;
    }
    frames.append(decoded);
    return true;
}

bool decodeTxAckBatch(const QByteArray &packet, BrivetTxAckBatch &batch)
{
    const int size = int(packet.size());
    // The smallest packet: 9 header bytes and one entry of 5.
    if (size < 14)
        return false;
    const quint8 *p = bytesOf(packet);
    if (p[0] != kSync0 || p[1] != kSync1 || p[2] != kCodeTxAck)
        return false;
    const int length = loadU16(p + 3);
    // Compares the size derived from the length field with the real one. It comes before the first
    // write to the batch, and it makes the loop below end exactly at the packet's end.
    if (txAckPacketSize(quint16(length)) != size)
        return false;

    batch.sync = loadU16(p);
    batch.code = p[2];
    batch.length = quint16(length);
    batch.deviceTimeUs = loadU32(p + 5);
    batch.entries.clear();
    batch.entries.reserve(length / 5);
    for (int pos = kDeviceHeaderSize; pos < size; pos += 5) {
        BrivetTxAckPayload entry;
        entry.seq = loadU16(p + pos);
        entry.status = p[pos + 2];
        entry.offsetUs = loadU16(p + pos + 3);
        batch.entries.append(entry);
    }
    return true;
}

QString ParseDeviceInfo(const void *data, int size)
{
    // The input starts at the code byte, without sync pair, length or device time. Bytes 1 to 6
    // become twelve hex digits and bytes 7 to 9 the version numbers in decimal; anything after
    // them is ignored.
    if (!data || size < 10)
        return QString();
    const quint8 *p = static_cast<const quint8 *>(data);
    if (p[0] != kCodeReadDevice)
        return QString();
    const QByteArray identifier(reinterpret_cast<const char *>(p + 1), 6);
    return QStringLiteral("%1-%2").arg(
        QString::fromLatin1(identifier.toHex()),
        QStringLiteral("V%1.%2.%3").arg(uint(p[7])).arg(uint(p[8])).arg(uint(p[9])));
}

quint16 readU16LE(const quint8 *p)
{
    return loadU16(p);
}

// ---- Members nothing calls ----

quint32 readU32LE(const quint8 *p)
{
    return loadU32(p);
}

quint64 readU64LE(const quint8 *p)
{
    // The low half comes first. The high half is widened before the shift, since shifting a 32-bit
    // value by 32 is undefined.
    return quint64(loadU32(p)) | (quint64(loadU32(p + 4)) << 32);
}

QByteArray packTxDataWithSeq(quint32 id, bool extended, bool remote, const QByteArray &data,
                             quint16 seq)
{
    const quint8 sizeByte = quint8(data.size() & 0xFF);
    // Eleven bytes precede the data: sync pair, code, size, u16 sequence number, flags and u32
    // identifier. Here the flags stand before the identifier, the reverse of a batch record.
    QByteArray cmd = commandFrame(kCodeTxSingle, 11);
    cmd[3] = char(sizeByte);
    storeU16(cmd.data() + 4, seq);
    cmd[6] = char((extended ? kFlagExtended : 0) | (remote ? kFlagRemote : 0));
    storeU32(cmd.data() + 7, id);
    if (sizeByte != 0)
        cmd.append(data);
    return cmd;
}

CanFrame buildCanFrameFromRaw(const QByteArray &raw)
{
    CanFrame f;
    const int size = int(raw.size());
    // The fixed part runs to byte 24, the high byte of the sequence number. A shorter record
    // yields a default frame, not an error.
    if (size <= 24)
        return f;
    const quint8 *p = bytesOf(raw);
    f.channel = p[3];
    f.canId = loadU32(p + 4);
    const quint8 length = p[8];
    f.dlc = length;
    f.timestampUs = readU64LE(p + 9);
    f.nodeState = p[17];
    f.tec = p[18];
    f.rec = p[19];
    f.errorCode = p[20];
    const quint8 flags = p[21];
    f.isExtended = flags & kFlagExtended;
    f.isRtr = flags & kFlagRemote;
    f.isFd = flags & kFlagFd;
    f.isBrs = flags & kFlagBrs;
    f.isEsi = flags & kFlagEsi;
    f.usbSeq = loadU16(p + 23);
    f.hasControllerState = true;
    // States 2 and 3 mark the frame as an error even when the error code is 0; state 1 alone does
    // not.
    f.isError = f.errorCode != 0 || f.nodeState == 2 || f.nodeState == 3;
    // Only data that the record really holds; a short record must not be read past its end.
    if (length >= 1 && length <= 64 && 25 + int(length) <= size)
        f.data = raw.mid(25, length);
    // With a length of 0, above 64 or beyond the record's end, data stays empty while dlc keeps
    // the value read.
    return f;
}

bool ParseResistorAck(const QByteArray &reply)
{
    if (reply.size() < 4) {
        qWarning().noquote() << "[Protocol] Resistor ACK 长度不足:" << reply.size();
        return false;
    }
    // Zero means success. Any other result is logged as two hex digits, 5 as 0x05, and gives
    // false.
    const quint8 result = quint8(reply.at(2));
    if (result == 0)
        return true;
    qWarning().noquote() << "[Protocol] MCU 返回错误码:"
                         << QStringLiteral("0x%1").arg(uint(result), 2, 16, QLatin1Char('0'));
    return false;
}

} // namespace protocol
