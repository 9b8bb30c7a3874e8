#pragma once

// The simulated adapter's side of the wire: encoders of every device packet and
// decoders of the host's commands, written from the byte tables on their own
// (they share no code with the SDK's codec, so a round trip between the two
// checks both).

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace simwire {

enum Flag : quint8 { Ext = 0x01, Rtr = 0x02, Fd = 0x04, Brs = 0x08, Esi = 0x10 };

// Bytes of a frame record's data for a DLC code.
int fdBytes(int code);
int dataBytes(quint8 flags, int code);

// One record of a 0x28 frame batch.
struct RxRecord
{
    quint32 id = 0;
    quint16 offsetUs = 0;
    quint8 flags = 0;
    quint8 code = 0;
    QByteArray data; // must hold dataBytes(flags, code) bytes; filled with a pattern when empty
};

// One record of a 0x32 transmit batch as the host sent it.
struct TxRecord
{
    quint32 id = 0;
    quint8 flags = 0;
    quint8 code = 0;
    quint8 length = 0;
    quint8 reserved = 0;
    QByteArray data;
};

struct TxBatch
{
    bool valid = false;
    QByteArray error; // why the batch was malformed
    quint8 count = 0;
    quint16 firstSeq = 0;
    quint16 recordBytes = 0;
    QList<TxRecord> records;
};

struct AckEntry
{
    quint16 seq = 0;
    quint8 status = 0;
    quint16 offsetUs = 0;
};

void putU16(QByteArray &b, quint16 v);
void putU32(QByteArray &b, quint32 v);
quint16 getU16(const QByteArray &b, int at);
quint32 getU32(const QByteArray &b, int at);
quint64 getU64(const QByteArray &b, int at);

// 5A A5 code L(u16) time(u32).
QByteArray header(quint8 code, quint16 length, quint32 timeUs);

QByteArray deviceInfo(quint32 timeUs, const QByteArray &id6, quint8 major, quint8 minor, quint8 patch);
QByteArray autoBaud(quint32 timeUs, quint16 kbps, quint8 status);
// L = 1, or the L = 3 form that still makes 10 bytes.
QByteArray openResult(quint32 timeUs, quint8 result, bool longForm = false);
QByteArray termination(quint32 timeUs, quint8 state);
QByteArray busReport(quint32 timeUs, quint8 state, quint8 lastError, quint8 tec, quint8 rec);
QByteArray frameBatch(quint32 timeUs, const QList<RxRecord> &records);
QByteArray ackBatch(quint32 timeUs, const QList<AckEntry> &entries);
QByteArray extendedReply(quint8 code, quint32 timeUs, const QByteArray &payload);
QByteArray iapVersion(quint32 version);
QByteArray iapStep(quint8 code, quint8 status);

// A 0x32 packet, checked against its own count, record sizes and total size.
TxBatch decodeTxBatch(const QByteArray &packet);

// Host command sizes: -1 unknown code, 0 when more bytes are needed to know.
int commandSize(const QByteArray &buffer);

// CRC-32/MPEG-2 (poly 0x04C11DB7, init 0xFFFFFFFF, no reflection, no final xor).
quint32 crc32Mpeg2(const QByteArray &data);

} // namespace simwire
