// Any split of the IN byte stream parses like the whole stream: the receive
// path feeds each read into the splitter and keeps the unconsumed tail.

#include "protocol.h"

#include <QtTest>

using namespace protocol;

namespace {

// Deterministic generator (splitmix64), the same sequence on every platform.
class Rng
{
public:
    explicit Rng(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be positive: zero divides by zero, and a negative n turns into a huge unsigned
    // divisor. below(6) gives 0 to 5.
    int below(int n) { return int(next() % quint64(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    quint8 byte() { return quint8(next()); }

private:
    quint64 m_state;
};

// Writes nine bytes: the sync pair, the code, the length with its low byte first, and four random
// filler bytes. A length of 520 (0x0208) goes out as 08 02. The caller appends the payload.
void appendHeader(QByteArray &out, Rng &rng, quint8 code, quint16 length)
{
    out.append(char(0x5A));
    out.append(char(0xA5));
    out.append(char(code));
    out.append(char(length & 0xFF));
    out.append(char(length >> 8));
    for (int i = 0; i < 4; ++i)
        out.append(char(rng.byte()));
}

// The bytes are unrestricted, so a payload may contain 5A A5 by chance and the parser has to step
// over it by length. Zero or a negative n appends nothing.
void appendRandom(QByteArray &out, Rng &rng, int n)
{
    for (int i = 0; i < n; ++i)
        out.append(char(rng.byte()));
}

// One valid device packet of a randomly chosen code.
void appendValidPacket(QByteArray &out, Rng &rng)
{
    // below(8) in case 0 indexes this table, so a change in its size needs that bound changed too.
    static const quint8 fixedCodes[] = {0x12, 0x13, 0x14, 0x20, 0xF0, 0xF1, 0xF2, 0xF3};
    switch (rng.below(6)) {
    case 0: {
        const quint8 code = fixedCodes[rng.below(8)];
        const int size = controlResponseSize(code);
        out.append(char(0x5A));
        out.append(char(0xA5));
        out.append(char(code));
        appendRandom(out, rng, size - 3); // fixed sizes are cut whatever the length field says
        break;
    }
    case 1: {
        // Yields 8, 17, 26 and so on up to 80: eight bytes plus zero to eight groups of nine.
        const quint16 length = quint16(8 + 9 * rng.below(9));
        appendHeader(out, rng, 0x16, length);
        appendRandom(out, rng, length);
        break;
    }
    case 2:
        appendHeader(out, rng, 0x18, 28);
        appendRandom(out, rng, 28);
        break;
    case 3:
        appendHeader(out, rng, 0x21, 4);
        appendRandom(out, rng, 4);
        break;
    case 4: {
        const quint16 length = quint16(rng.between(8, 520));
        appendHeader(out, rng, 0x28, length);
        appendRandom(out, rng, length);
        break;
    }
    default: {
        const quint16 length = quint16(5 * rng.between(1, 24));
        appendHeader(out, rng, 0x31, length);
        appendRandom(out, rng, length);
        break;
    }
    }
}

// A header the splitter must refuse, with some bytes after it.
void appendBogusHeader(QByteArray &out, Rng &rng)
{
    switch (rng.below(6)) {
    case 0: { // a code without a rule
        quint8 code;
        // Redraws until no size rule covers the code. A rule added for a new code needs excluding
        // here too, unless one of the two functions called below reports it.
        do {
            code = rng.byte();
        } while (controlResponseSize(code) > 0 || hasExtendedControlHeader(code) || code == 0x28
                 || code == 0x31);
        out.append(char(0x5A));
        out.append(char(0xA5));
        out.append(char(code));
        break;
    }
    case 1: {
        quint16 length;
        do {
            length = quint16(rng.below(100));
        } while (txAckPacketSize(length) > 0);
        appendHeader(out, rng, 0x31, length);
        break;
    }
    case 2:
        appendHeader(out, rng, 0x28, quint16(rng.below(8)));
        break;
    case 3: {
        quint16 length;
        do {
            length = quint16(rng.below(10));
        } while (length == 4);
        appendHeader(out, rng, 0x21, length);
        break;
    }
    case 4: {
        const quint8 code = rng.below(2) ? 0x16 : 0x18;
        quint16 length;
        do {
            length = quint16(rng.below(120));
        } while (extendedControlResponseSize(code, length) > 0);
        appendHeader(out, rng, code, length);
        break;
    }
    default: // a long but legal length that swallows what follows
        // The stream may end before the announced bytes do; the header can then remain in the
        // unconsumed tail, which the test compares as well.
        appendHeader(out, rng, 0x28, quint16(rng.between(600, 3000)));
        break;
    }
    appendRandom(out, rng, rng.below(12));
}

// Draws elements by weight until the target is reached: 55 percent valid packets, 15 noise, 10
// bogus headers, 10 broken sync pairs and 10 bulk sync bytes. A pick of 62, for instance, adds
// noise. The size is tested before each element, so the last one may overshoot the target.
QByteArray randomStream(Rng &rng, int targetSize)
{
    QByteArray out;
    while (out.size() < targetSize) {
        const int pick = rng.below(100);
        if (pick < 55) {
            appendValidPacket(out, rng);
        } else if (pick < 70) {
            appendRandom(out, rng, rng.between(1, 24));
        } else if (pick < 80) {
            appendBogusHeader(out, rng);
        } else if (pick < 90) { // split or doubled sync pairs
            // Masking with 0xA4 clears bit 0, so the second byte can never be 0xA5 and these two
            // bytes never form a sync pair.
            out.append(char(0x5A));
            if (rng.below(2))
                out.append(char(0x5A));
            else
                out.append(char(rng.byte() & 0xA4));
        } else { // sync bytes in bulk
            for (int n = rng.between(1, 6); n > 0; --n)
                out.append(char(rng.below(2) ? 0x5A : 0xA5));
        }
    }
    return out;
}

struct ParseResult
{
    QList<QByteArray> packets;
    QVector<int> reasons; // per stream byte: -1 inside a packet, else the discard reason
    int consumed = 0;
};

// Checks that the packets and spans of one call tile exactly its consumed bytes
// in order, with runs of one reason merged; returns an error text or nothing.
QString checkTiling(const QByteArray &buffer, const QList<ParsedPacket> &packets,
                    const QList<DiscardedSpan> &spans, int consumed)
{
    if (consumed < 0 || consumed > buffer.size())
        return QStringLiteral("consumed %1 outside 0..%2").arg(consumed).arg(buffer.size());
    int pos = 0;
    int packet = 0;
    int span = 0;
    while (pos < consumed) {
        if (span < spans.size() && spans[span].offset == pos) {
            const DiscardedSpan &s = spans[span];
            if (s.length < 1 || pos + s.length > consumed)
                return QStringLiteral("span at %1 of length %2 overruns").arg(pos).arg(s.length);
            // Spans 0+3 and 3+2 with one reason must come as 0+5; touching spans with different
            // reasons are fine.
            if (span > 0 && spans[span - 1].reason == s.reason
                && spans[span - 1].offset + spans[span - 1].length == s.offset)
                return QStringLiteral("adjacent spans at %1 were not merged").arg(pos);
            pos += s.length;
            ++span;
            continue;
        }
        if (packet >= packets.size())
            return QStringLiteral("byte %1 belongs to neither a packet nor a span").arg(pos);
        const ParsedPacket &p = packets[packet];
        if (p.bytes.size() < 4 || pos + p.bytes.size() > consumed
            || buffer.mid(pos, p.bytes.size()) != p.bytes || quint8(p.bytes[2]) != p.code)
            return QStringLiteral("packet %1 does not match the bytes at %2").arg(packet).arg(pos);
        pos += int(p.bytes.size());
        ++packet;
    }
    // Items that start at or after consumed, and spans whose offset the loop stepped over, are
    // still left over here.
    if (packet != packets.size() || span != spans.size())
        return QStringLiteral("packets or spans beyond the consumed bytes");
    return QString();
}

// base is the stream offset of the buffer's first byte. New entries start at -1, then each span
// overwrites its part: with base 100, a span at offset 4 of length 2 sets entries 104 and 105. A
// discarded run cut by two calls thus ends up looking like one span.
void record(ParseResult &result, int base, const QList<ParsedPacket> &packets,
            const QList<DiscardedSpan> &spans, int consumed)
{
    result.reasons.resize(base + consumed, -1);
    for (const ParsedPacket &p : packets)
        result.packets.append(p.bytes);
    for (const DiscardedSpan &s : spans)
        for (int i = 0; i < s.length; ++i)
            result.reasons[base + s.offset + i] = int(s.reason);
    result.consumed = base + consumed;
}

} // namespace

class TestProtocolStream : public QObject
{
    Q_OBJECT

private slots:
    void anySplitParsesLikeTheWhole_data();
    void anySplitParsesLikeTheWhole();
};

// Small cuts split headers at any byte; large ones can deliver several packets, or a whole short
// stream, in one read.
void TestProtocolStream::anySplitParsesLikeTheWhole_data()
{
    QTest::addColumn<int>("maxCut");
    QTest::addRow("cuts of 1 to 3 bytes") << 3;
    QTest::addRow("cuts up to 16 bytes") << 16;
    QTest::addRow("cuts up to 600 bytes") << 600;
    QTest::addRow("cuts up to 5000 bytes") << 5000;
}

void TestProtocolStream::anySplitParsesLikeTheWhole()
{
    QFETCH(int, maxCut);

    QSet<int> reasonsSeen;
    QSet<int> codesSeen;
    for (quint64 seed = 1; seed <= 150; ++seed) {
        // maxCut enters the seed, so the rows do not share streams: seed 1 starts from 7922 in the
        // first row and from 7935 in the second.
        Rng rng(seed * 7919 + quint64(maxCut));
        const QByteArray stream = randomStream(rng, rng.between(200, 8000));
        const auto *bytes = reinterpret_cast<const quint8 *>(stream.constData());

        ParseResult whole;
        {
            QList<DiscardedSpan> spans;
            int consumed = -1;
            const QList<ParsedPacket> packets =
                parseRawUsbStream(bytes, int(stream.size()), consumed, &spans);
            const QString error = checkTiling(stream, packets, spans, consumed);
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(error)));
            QVERIFY(consumed >= stream.size() - 65544);
            record(whole, 0, packets, spans, consumed);
            for (const DiscardedSpan &s : spans)
                reasonsSeen.insert(int(s.reason));
            for (const ParsedPacket &p : packets)
                codesSeen.insert(p.code);
        }

        ParseResult pieces;
        // pending holds the bytes not yet consumed, base is the stream offset of its first byte,
        // and at is the offset of the next byte to deliver.
        QByteArray pending;
        int base = 0;
        int at = 0;
        while (at < stream.size()) {
            const int cut = qMin(rng.between(1, maxCut), int(stream.size()) - at);
            pending.append(stream.mid(at, cut));
            at += cut;

            // The list starts with a stale span, so a parser that appends without clearing the
            // list fails the tiling check.
            QList<DiscardedSpan> spans{DiscardedSpan{1, 1, DiscardReason::invalid_can_length}};
            int consumed = -1;
            // Taken anew after each append, which may move the buffer; pending then stays
            // unchanged until both parses are done.
            const auto *data = reinterpret_cast<const quint8 *>(pending.constData());
            const QList<ParsedPacket> packets =
                parseRawUsbStream(data, int(pending.size()), consumed, &spans);
            const QString error = checkTiling(pending, packets, spans, consumed);
            QVERIFY2(error.isEmpty(),
                     qPrintable(QStringLiteral("seed %1 at %2: %3").arg(seed).arg(base).arg(error)));

            int consumedWithoutSpans = -1;
            const QList<ParsedPacket> again =
                parseRawUsbStream(data, int(pending.size()), consumedWithoutSpans, nullptr);
            QCOMPARE(consumedWithoutSpans, consumed);
            QVERIFY(again == packets);

            // record needs the old base, so base moves only afterwards. If 12 of 20 pending bytes
            // are consumed, eight stay in front of the next cut and base grows by 12.
            record(pieces, base, packets, spans, consumed);
            pending.remove(0, consumed);
            base += consumed;
        }

        QVERIFY2(pieces.packets == whole.packets,
                 qPrintable(QStringLiteral("seed %1: %2 packets in pieces, %3 whole")
                                .arg(seed)
                                .arg(pieces.packets.size())
                                .arg(whole.packets.size())));
        QCOMPARE(pieces.consumed, whole.consumed);
        QVERIFY2(pieces.reasons == whole.reasons,
                 qPrintable(QStringLiteral("seed %1: discarded bytes differ").arg(seed)));
        // What is left must be exactly the unconsumed end of the stream, so no byte was lost or
        // delivered twice.
        QCOMPARE(pending, stream.mid(whole.consumed));
    }

    // The streams exercised every rule of the splitter.
    QCOMPARE(reasonsSeen, (QSet<int>{0, 1, 2, 3, 4, 5}));
    // The sets collect over the 150 streams of one row, from the whole parse only. Changing the
    // odds or seeds of the generator can leave a code undrawn and fail the row here.
    QCOMPARE(codesSeen, (QSet<int>{0x12, 0x13, 0x14, 0x16, 0x18, 0x20, 0x21, 0x28, 0x31, 0xF0,
                                   0xF1, 0xF2, 0xF3}));
}

QTEST_GUILESS_MAIN(TestProtocolStream)
#include "tst_protocolstream.moc"
