// The transmit acknowledgement decoder on arbitrary bytes: a rejected packet
// leaves the batch untouched, an accepted one re-encodes to its own bytes.

#include "protocol.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

void append16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 70000)
        return 0;
    const QByteArray packet(reinterpret_cast<const char *>(data), int(size));

    // Every field gets a distinct non-zero value, so a rejected packet that was partly written to
    // the batch shows up in the checks below.
    BrivetTxAckBatch batch;
    batch.sync = 0x1111;
    batch.code = 0x22;
    batch.length = 0x3333;
    batch.deviceTimeUs = 0x44444444;
    batch.entries.append(BrivetTxAckPayload{0x5555, 0x66, 0x7777});
    if (!protocol::decodeTxAckBatch(packet, batch)) {
        check(batch.sync == 0x1111 && batch.code == 0x22 && batch.length == 0x3333
              && batch.deviceTimeUs == 0x44444444 && batch.entries.size() == 1
              && batch.entries[0].seq == 0x5555 && batch.entries[0].status == 0x66
              && batch.entries[0].offsetUs == 0x7777);
        return 0;
    }
    check(batch.sync == 0xA55A && batch.code == 0x31);
    check(protocol::txAckPacketSize(batch.length) == packet.size());
    // An entry takes five bytes: two for seq, one for status, two for offsetUs. A length of 10
    // therefore means two entries. The division drops a remainder, but the rebuilt packet has only
    // whole entries, so leftover bytes would fail the last check.
    check(batch.entries.size() == batch.length / 5);

    QByteArray encoded;
    // Unlike a copied header, these nine bytes are rebuilt from the decoded fields, so a misread
    // field shows as a difference. The sync value 0xA55A goes out as 5A A5.
    append16(encoded, batch.sync);
    encoded.append(char(batch.code));
    append16(encoded, batch.length);
    append16(encoded, batch.deviceTimeUs & 0xFFFF);
    append16(encoded, batch.deviceTimeUs >> 16);
    for (const BrivetTxAckPayload &e : batch.entries) {
        append16(encoded, e.seq);
        encoded.append(char(e.status));
        append16(encoded, e.offsetUs);
    }
    check(encoded == packet);
    return 0;
}
