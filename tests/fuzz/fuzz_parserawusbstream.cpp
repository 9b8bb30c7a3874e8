// The IN stream splitter on arbitrary bytes: packets and discarded spans tile
// the consumed bytes, and feeding the bytes in pieces gives the same result.

#include "protocol.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace protocol;

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

// The size the splitter's rules give a packet with this code and header, or -1.
int expectedSize(const QByteArray &p)
{
    const quint8 code = quint8(p[2]);
    const int fixed = controlResponseSize(code);
    if (fixed > 0 && code != 0x21)
        return fixed; // cut on the code alone
    if (p.size() < 9)
        return -1;
    const quint16 length = quint16(quint8(p[3]) | (quint8(p[4]) << 8));
    if (hasExtendedControlHeader(code))
        return extendedControlResponseSize(code, length);
    if (code == 0x21)
        return length == 4 ? 13 : -1;
    if (code == 0x28)
        return length >= 8 ? length + 9 : -1;
    if (code == 0x31)
        return txAckPacketSize(length);
    return -1;
}

// Checks one call and adds its packets and per-byte reasons at `base`.
void checkCall(const quint8 *data, int size, const QList<ParsedPacket> &packets,
               const QList<DiscardedSpan> &spans, int consumed, int base,
               std::vector<QByteArray> &allPackets, std::vector<int> &reasons)
{
    check(consumed >= 0 && consumed <= size);
    // Fewer than 3 unconsumed bytes, or an incomplete packet that starts a sync pair.
    check(size - consumed < 3 || (data[consumed] == 0x5A && data[consumed + 1] == 0xA5));
    reasons.resize(size_t(base + consumed), -1);
    int pos = 0;
    int packet = 0;
    int span = 0;
    while (pos < consumed) {
        if (span < spans.size() && spans[span].offset == pos) {
            const DiscardedSpan &s = spans[span];
            check(s.length > 0 && pos + s.length <= consumed);
            check(int(s.reason) >= 0 && int(s.reason) <= 5);
            if (span > 0) {
                const DiscardedSpan &prev = spans[span - 1];
                check(prev.reason != s.reason || prev.offset + prev.length != s.offset);
            }
            for (int i = 0; i < s.length; ++i)
                reasons[size_t(base + pos + i)] = int(s.reason);
            pos += s.length;
            ++span;
            continue;
        }
        check(packet < packets.size());
        const ParsedPacket &p = packets[packet];
        check(p.bytes.size() >= 4 && pos + p.bytes.size() <= consumed);
        check(memcmp(p.bytes.constData(), data + pos, size_t(p.bytes.size())) == 0);
        check(p.code == quint8(p.bytes[2]));
        check(expectedSize(p.bytes) == p.bytes.size());
        allPackets.push_back(p.bytes);
        pos += int(p.bytes.size());
        ++packet;
    }
    check(packet == packets.size() && span == spans.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const int n = int(size);

    std::vector<QByteArray> wholePackets;
    std::vector<int> wholeReasons;
    QList<DiscardedSpan> spans;
    int consumed = -1;
    const QList<ParsedPacket> packets = parseRawUsbStream(data, n, consumed, &spans);
    checkCall(data, n, packets, spans, consumed, 0, wholePackets, wholeReasons);

    int consumedWithoutSpans = -1;
    check(parseRawUsbStream(data, n, consumedWithoutSpans, nullptr) == packets);
    check(consumedWithoutSpans == consumed);

    // The same bytes in pieces whose sizes come from the bytes themselves.
    std::vector<QByteArray> piecePackets;
    std::vector<int> pieceReasons;
    QByteArray pending;
    int base = 0;
    int at = 0;
    quint32 cutState = 0x9E3779B9u ^ quint32(size);
    while (at < n) {
        cutState = cutState * 1664525u + 1013904223u + data[at];
        const int cut = qMin(n - at, int(1 + (cutState >> 24) % 48));
        pending.append(reinterpret_cast<const char *>(data + at), cut);
        at += cut;
        QList<DiscardedSpan> pieceSpans;
        int pieceConsumed = -1;
        const auto *p = reinterpret_cast<const quint8 *>(pending.constData());
        const QList<ParsedPacket> got =
            parseRawUsbStream(p, int(pending.size()), pieceConsumed, &pieceSpans);
        checkCall(p, int(pending.size()), got, pieceSpans, pieceConsumed, base, piecePackets,
                  pieceReasons);
        pending.remove(0, pieceConsumed);
        base += pieceConsumed;
    }
    check(base == consumed);
    check(piecePackets == wholePackets);
    check(pieceReasons == wholeReasons);
    return 0;
}
