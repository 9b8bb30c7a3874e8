/*
 * Builds the byte packets of a simulated adapter's replies and parses the commands sent to it.
 * Multi-byte fields are little endian both ways. Most replies are a 9-byte header followed by a
 * payload; the iap replies carry neither length nor time. On the command side, commandSize finds
 * how long a command is from its first bytes, and decodeTxBatch checks and splits one complete
 * 0x32 packet. The functions share no state.
 */
#include "simwire.h"

namespace simwire {

// Codes 0 to 8 stand for themselves and the higher ones step up, so 9 gives 12 and 13 gives 32. A
// code outside 0 to 15 gives 0.
int fdBytes(int code)
{
    static const int table[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return code >= 0 && code < 16 ? table[code] : 0;
}

int dataBytes(quint8 flags, int code)
{
    // Fd is tested first, so a record with both Fd and Rtr set still carries data.
    if (flags & Fd)
        return fdBytes(code);
    if (flags & Rtr)
        return 0;
    return code > 8 ? 8 : code;
}

void putU16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void putU32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Does no bounds check: the caller must know that at + 1 is inside the array. The quint8 casts
// keep bytes of 0x80 and up from sign-extending into the high bits.
quint16 getU16(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

quint32 getU32(const QByteArray &b, int at)
{
    return quint32(getU16(b, at)) | (quint32(getU16(b, at + 2)) << 16);
}

quint64 getU64(const QByteArray &b, int at)
{
    return quint64(getU32(b, at)) | (quint64(getU32(b, at + 4)) << 32);
}

// length counts only the bytes after this 9-byte header, so it must match what the caller appends.
QByteArray header(quint8 code, quint16 length, quint32 timeUs)
{
    QByteArray b;
    b.append(char(0x5A));
    b.append(char(0xA5));
    b.append(char(code));
    putU16(b, length);
    putU32(b, timeUs);
    return b;
}

QByteArray deviceInfo(quint32 timeUs, const QByteArray &id6, quint8 major, quint8 minor, quint8 patch)
{
    QByteArray b = header(0x12, 9, timeUs);
    // Cutting or zero-filling to exactly 6 bytes keeps the payload at the declared 9: 6 + 3
    // version bytes.
    b.append(id6.left(6).leftJustified(6, '\0'));
    b.append(char(major));
    b.append(char(minor));
    b.append(char(patch));
    return b;
}

QByteArray autoBaud(quint32 timeUs, quint16 kbps, quint8 status)
{
    QByteArray b = header(0x13, 3, timeUs);
    putU16(b, kbps);
    b.append(char(status));
    return b;
}

QByteArray openResult(quint32 timeUs, quint8 result, bool longForm)
{
    QByteArray b = header(0x14, longForm ? 3 : 1, timeUs);
    b.append(char(result));
    return b;
}

QByteArray termination(quint32 timeUs, quint8 state)
{
    QByteArray b = header(0x20, 1, timeUs);
    b.append(char(state));
    return b;
}

QByteArray busReport(quint32 timeUs, quint8 state, quint8 lastError, quint8 tec, quint8 rec)
{
    QByteArray b = header(0x21, 4, timeUs);
    b.append(char(state));
    b.append(char(lastError));
    b.append(char(tec));
    b.append(char(rec));
    return b;
}

QByteArray frameBatch(quint32 timeUs, const QList<RxRecord> &records)
{
    QByteArray body;
    for (const RxRecord &r : records) {
        putU32(body, r.id);
        putU16(body, r.offsetUs);
        body.append(char(r.flags));
        body.append(char(r.code));
        const int n = dataBytes(r.flags, r.code);
        QByteArray data = r.data;
        // A record without data gets a pattern counted up from its id: id 0x1FE with 4 bytes gives
        // FE FF 00 01.
        if (data.isEmpty())
            for (int i = 0; i < n; ++i)
                data.append(char((r.id + i) & 0xFF));
        // The data is forced to the size the code implies, since the record has no length field of
        // its own.
        body.append(data.left(n).leftJustified(n, '\0'));
    }
    return header(0x28, quint16(body.size()), timeUs) + body;
}

QByteArray ackBatch(quint32 timeUs, const QList<AckEntry> &entries)
{
    QByteArray body;
    for (const AckEntry &e : entries) {
        putU16(body, e.seq);
        body.append(char(e.status));
        putU16(body, e.offsetUs);
    }
    return header(0x31, quint16(body.size()), timeUs) + body;
}

QByteArray extendedReply(quint8 code, quint32 timeUs, const QByteArray &payload)
{
    return header(code, quint16(payload.size()), timeUs) + payload;
}

QByteArray iapVersion(quint32 version)
{
    QByteArray b;
    b.append(char(0x5A));
    b.append(char(0xA5));
    b.append(char(0xF0));
    putU32(b, version);
    return b;
}

QByteArray iapStep(quint8 code, quint8 status)
{
    QByteArray b;
    b.append(char(0x5A));
    b.append(char(0xA5));
    b.append(char(code));
    b.append(char(status));
    return b;
}

// The first failed check ends the parse and names itself in error; records decoded before it stay
// in the batch. valid is set only after the last check.
TxBatch decodeTxBatch(const QByteArray &packet)
{
    TxBatch batch;
    if (packet.size() < 8 || quint8(packet[0]) != 0x5A || quint8(packet[1]) != 0xA5 || quint8(packet[2]) != 0x32) {
        batch.error = "header";
        return batch;
    }
    batch.count = quint8(packet[3]);
    batch.firstSeq = getU16(packet, 4);
    batch.recordBytes = getU16(packet, 6);
    if (batch.count < 1 || batch.count > 10) {
        batch.error = "count";
        return batch;
    }
    if (batch.recordBytes > 376 || packet.size() != 8 + batch.recordBytes) {
        batch.error = "size";
        return batch;
    }
    int at = 8;
    for (int i = 0; i < batch.count; ++i) {
        // The fixed 8 bytes must be present before the unchecked getters read them.
        if (at + 8 > packet.size()) {
            batch.error = "truncated record";
            return batch;
        }
        TxRecord r;
        r.id = getU32(packet, at);
        r.flags = quint8(packet[at + 4]);
        r.code = quint8(packet[at + 5]);
        r.length = quint8(packet[at + 6]);
        r.reserved = quint8(packet[at + 7]);
        // Checked first because mid() would silently return fewer bytes.
        if (at + 8 + r.length > packet.size()) {
            batch.error = "truncated data";
            return batch;
        }
        r.data = packet.mid(at + 8, r.length);
        const bool rtr = r.flags & Rtr;
        // The same rule as dataBytes: an Fd record with code 9 must state length 12.
        const int expected = (r.flags & Fd) ? fdBytes(r.code) : (rtr ? 0 : qMin<int>(r.code, 8));
        if (r.flags > 0x1F || r.code > 15 || r.reserved != 0 || r.length != expected) {
            batch.error = "record";
            return batch;
        }
        batch.records << r;
        at += 8 + r.length;
    }
    // Catches a count too low for the bytes: count 1 with two 16-byte records stops at 24 of 40.
    if (at != packet.size()) {
        batch.error = "trailing bytes";
        return batch;
    }
    batch.valid = true;
    return batch;
}

// Returns the whole command's size including its header, 0 when more bytes are needed to tell, or
// -1 when the bytes cannot start a known command.
int commandSize(const QByteArray &b)
{
    if (b.size() < 3)
        return 0;
    if (quint8(b[0]) != 0x5A || quint8(b[1]) != 0xA5)
        return -1;
    switch (quint8(b[2])) {
    case 0x12: return 11;
    case 0x13: return 4;
    case 0x14: return 23;
    case 0x15: return 5;
    case 0x16:
    case 0x18: return b.size() < 5 ? 0 : 5 + getU16(b, 3);
    case 0x32: return b.size() < 8 ? 0 : 8 + getU16(b, 6);
    case 0xA0: return 3;
    case 0xF0: return 3;
    case 0xF1: return 11;
    case 0xF2: return b.size() < 8 ? 0 : 8 + quint8(b[7]);
    case 0xF3: return 11;
    default: return -1;
    }
}

// Works from the top bit down with no final inversion, so empty data returns 0xFFFFFFFF.
quint32 crc32Mpeg2(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= quint32(quint8(c)) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
    }
    return crc;
}

} // namespace simwire
