/*
 * Pins down the byte-level behaviour of a CAN adapter protocol: building commands, packing frames
 * for transmission, splitting a raw USB stream, and decoding batches and acknowledgements.
 * Expected bytes are written out by hand as hex fixtures, so an error shared by a packer and a
 * decoder cannot cancel itself out. The _data slots fill tables of inputs and results, and the
 * slot of the same name runs once per row. Rows for refused input keep the rest of the packet
 * consistent where they can, so that one rule alone explains the refusal.
 */
#include "protocol.h"

#include <QTime>
#include <QtTest>

using namespace protocol;

namespace {

// Hex fixture: pairs of hex digits; spaces and '|' only separate fields.
QByteArray hex(const char *text)
{
    // Separators are dropped before digits are paired, so the even-count check applies to the
    // whole text and not to each field.
    QByteArray digits;
    for (const char *c = text; *c; ++c) {
        if (*c == ' ' || *c == '|')
            continue;
        // QByteArray::fromHex skips characters that are not hex digits, so a typing error would
        // quietly give a shorter fixture. The unsigned char cast is needed because isxdigit is
        // undefined for negative values other than EOF.
        if (!isxdigit(static_cast<unsigned char>(*c)))
            qFatal("bad hex fixture: %s", text);
        digits.append(*c);
    }
    // With an odd number of digits one nibble has no partner, and the bytes would no longer be
    // those the fixture shows.
    if (digits.size() % 2 != 0)
        qFatal("odd hex fixture: %s", text);
    return QByteArray::fromHex(digits);
}

// Gives n consecutive values, so a shifted, shortened or repeated copy shows up in a comparison:
// filler(12, 0x40) is 40 41 up to 4B.
QByteArray filler(int n, quint8 first = 0x01)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = char(first + i);
    return bytes;
}

// The dlc field holds a byte count here, not the DLC code of the bus. rawDlc keeps its default,
// which the packTxBatch rows call "no code".
CanFrame classic(quint32 id, const QByteArray &data)
{
    CanFrame f;
    f.canId = id;
    f.dlc = quint8(data.size());
    f.data = data;
    return f;
}

// The count is not checked against the sizes CAN FD allows, so rows can build frames of 13 or 65
// bytes that the packer has to refuse.
CanFrame fd(quint32 id, const QByteArray &data)
{
    CanFrame f = classic(id, data);
    f.isFd = true;
    return f;
}

// A remote frame asks for dlc bytes but carries none, so data stays empty while dlc is set.
CanFrame remote(quint32 id, int dlc)
{
    CanFrame f;
    f.canId = id;
    f.dlc = quint8(dlc);
    f.isRtr = true;
    return f;
}

// The frame is taken by value, so a row can alter one or two fields inside a single expression
// without touching the fixture it started from.
template<typename Change>
CanFrame with(CanFrame f, Change change)
{
    change(f);
    return f;
}

// A received frame as the batch decoder yields it.
CanFrame received(quint64 timestamp, quint32 id, int dlc, int rawDlc, const QByteArray &data)
{
    CanFrame f;
    f.timestampUs = timestamp;
    f.canId = id;
    f.dlc = quint8(dlc);
    f.rawDlc = quint8(rawDlc);
    f.data = data;
    // Frames from a batch are expected to have this false, whereas buildCanFrameFromRaw sets it to
    // true.
    f.hasControllerState = false;
    return f;
}

// A device packet with a 9-byte header (device time 0) and `payloadBytes` zero bytes.
QByteArray devicePacket(quint8 code, quint16 length, int payloadBytes)
{
    // length and payloadBytes are separate so that a row can announce a length that differs from
    // the bytes present. The length is stored low byte first: 600 is 0x0258 and becomes 58 02.
    QByteArray p(9 + payloadBytes, '\0');
    p[0] = char(0x5A);
    p[1] = char(0xA5);
    p[2] = char(code);
    p[3] = char(length & 0xFF);
    p[4] = char(length >> 8);
    return p;
}

// Turns spans into text such as "0+2 sync_mismatch", meaning two bytes dropped from offset 0. An
// empty list gives an empty string, which is how rows state that nothing was discarded.
QString describe(const QList<DiscardedSpan> &spans)
{
    QStringList parts;
    for (const DiscardedSpan &s : spans)
        parts << QStringLiteral("%1+%2 %3").arg(s.offset).arg(s.length).arg(
            QLatin1String(discardReasonName(s.reason)));
    return parts.join(QStringLiteral(", "));
}

// A packet whose code field disagrees with its third byte adds an extra part, so the text can no
// longer equal the expected one. The size test comes first because it guards the index.
QString describe(const QList<ParsedPacket> &packets)
{
    QStringList parts;
    for (const ParsedPacket &p : packets) {
        // The code field must be the packet's own code byte.
        if (p.bytes.size() < 3 || quint8(p.bytes[2]) != p.code)
            parts << QStringLiteral("code %1 does not match").arg(p.code);
        parts << QString::fromLatin1(p.bytes.toHex(' '));
    }
    return parts.join(QStringLiteral(" / "));
}

// Formats expected packets exactly like the ParsedPacket overload, so the two lists can be
// compared as text and a failure prints readable bytes.
QString describe(const QList<QByteArray> &packets)
{
    QStringList parts;
    for (const QByteArray &p : packets)
        parts << QString::fromLatin1(p.toHex(' '));
    return parts.join(QStringLiteral(" / "));
}

// A complete four-byte packet. Placed after other input, it shows that the parser finds the next
// packet at the right offset; placed before, that a finished packet is delivered while the rest
// waits.
const QByteArray kIapReply = hex("5A A5 F1 00");

} // namespace

// Qt Test runs the private slots as test functions and does not run those ending in _data by
// themselves. Renaming one half of a pair would cut the test off from its rows.
class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
    void builders_data();
    void builders();
    void readDeviceCmdCarriesTimeOfDay();

    void packTxBatchSizes_data();
    void packTxBatchSizes();
    void packTxBatchRules_data();
    void packTxBatchRules();

    void canBatchAccepted_data();
    void canBatchAccepted();
    void canBatchRejected_data();
    void canBatchRejected();

    void rawStream_data();
    void rawStream();
    void rawStreamLengthRules_data();
    void rawStreamLengthRules();
    void discardReasonNames();

    void txAckBatch();
    void txAckBatchRejected_data();
    void txAckBatchRejected();
    void sizeRules();
    void extendedControlSizes_data();
    void extendedControlSizes();
    void txAckSizes_data();
    void txAckSizes();

    void deviceInfo_data();
    void deviceInfo();

    void rawFrameRecord();
    void uncalledHelpers();
};

// ---- Builders ----

void TestProtocol::builders_data()
{
    // The builders run while the table is being filled, so the test slot only has to compare two
    // byte arrays.
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("auto baud, mode 0") << GetAutoCanBaud(0) << hex("5A A5 13 00");
    // The mode takes one byte in the command, so 0x1FF is cut to FF.
    QTest::addRow("auto baud, low byte of mode") << GetAutoCanBaud(0x1FF) << hex("5A A5 13 FF");
    QTest::addRow("termination on") << GetSetTerminalResistorCmd(0, true) << hex("5A A5 15 00 01");
    QTest::addRow("termination off") << GetSetTerminalResistorCmd(0, false) << hex("5A A5 15 00 00");
    QTest::addRow("termination, channel 2") << GetSetTerminalResistorCmd(2, true)
                                            << hex("5A A5 15 02 01");
    // Numbers go out low byte first, in the order of the initialiser: 500000 is 0x0007A120 and
    // becomes 20 A1 07 00, and 2000000 is 0x001E8480 and becomes 80 84 1E 00.
    QTest::addRow("open CAN FD")
        << GetOpenCanCmd({1, 0, 500000, 0x0102, 15, 4, 4, 2000000, 0x0201, 11, 3, 3})
        << hex("5A A5 14 01 00 20 A1 07 00 02 01 0F 04 04 80 84 1E 00 01 02 0B 03 03");
    // The multi-byte fields hold different bytes throughout, so a swapped field or a reversed byte
    // order changes the result: 0x11223344 must appear as 44 33 22 11.
    QTest::addRow("open classic, channel 1, every byte distinct")
        << GetOpenCanCmd({0, 1, 0x11223344, 0x5566, 0x77, 0x88, 0x99, 0xAABBCCDD, 0xEEFF, 0x12,
                          0x34, 0x56})
        << hex("5A A5 14 00 01 44 33 22 11 66 55 77 88 99 DD CC BB AA FF EE 12 34 56");
    // An extended request has a five-byte header: two sync bytes, the code and a 16-bit payload
    // length. Four payload bytes therefore give 04 00 before the payload.
    QTest::addRow("filter read request") << makeExtendedControlRequest(0x16, hex("01 00 00 00"))
                                         << hex("5A A5 16 04 00 01 00 00 00");
    QTest::addRow("scan start") << makeExtendedControlRequest(0x18, hex("02 00 00 00 00 00"))
                                << hex("5A A5 18 06 00 02 00 00 00 00 00");
    QTest::addRow("scan cancel") << makeExtendedControlRequest(0x18, hex("03 00 01 00 02 00"))
                                 << hex("5A A5 18 06 00 03 00 01 00 02 00");
    // A payload of 258 bytes needs the high length byte, giving 02 01. Keeping six bytes is enough
    // to see the header and the first payload byte.
    QTest::addRow("extended request, 0x0102-byte payload")
        << makeExtendedControlRequest(0x16, QByteArray(0x0102, '\x7E')).left(6)
        << hex("5A A5 16 02 01 7E");
    QTest::addRow("reset") << GetResetCmd() << hex("5A A5 A0");
    QTest::addRow("IAP version") << getIapVersionCmd() << hex("5A A5 F0");
    QTest::addRow("IAP start") << getIapStartCmd(0x01020304, 0x1000)
                               << hex("5A A5 F1 04 03 02 01 00 10 00 00");
    QTest::addRow("IAP end") << getIapEndCmd(0x1000, 0xDEADBEEF)
                             << hex("5A A5 F3 00 10 00 00 EF BE AD DE");
    // The data command carries a 32-bit offset, then a one-byte count, then the data: offset 0x20
    // and three bytes give 20 00 00 00 03.
    QTest::addRow("IAP data") << getIapDataCmd(0x20, hex("AA BB CC"))
                              << hex("5A A5 F2 20 00 00 00 03 AA BB CC");
    QTest::addRow("IAP data, offset bytes distinct") << getIapDataCmd(0x0A0B0C0D, hex("01"))
                                                     << hex("5A A5 F2 0D 0C 0B 0A 01 01");
}

void TestProtocol::builders()
{
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, expected);
    // Comparing hex text makes a failure show the differing bytes in the fixtures' own notation.
    QCOMPARE(actual.toHex(' '), expected.toHex(' '));
}

void TestProtocol::readDeviceCmdCarriesTimeOfDay()
{
    // The command carries the time of day in whole seconds, expressed in microseconds:
    // 01:00:00.750 gives 3600750 / 1000 = 3600, then 3600000000. The cast comes before the
    // multiplication because late seconds such as 86399 would overflow an int. Reading the clock
    // before and after the call allows for a second passing in between.
    const quint64 before = quint64(QTime::currentTime().msecsSinceStartOfDay() / 1000) * 1000000;
    const QByteArray cmd = GetReadDeviceCmd();
    const quint64 after = quint64(QTime::currentTime().msecsSinceStartOfDay() / 1000) * 1000000;

    // Three header bytes and an eight-byte value. The size is checked first because the read below
    // needs bytes 3 to 10.
    QCOMPARE(cmd.size(), 11);
    QCOMPARE(cmd.left(3), hex("5A A5 12"));
    const quint64 value = readU64LE(reinterpret_cast<const quint8 *>(cmd.constData() + 3));
    QCOMPARE(value % 1000000, quint64(0));
    // At midnight the time falls back to zero, for example from 86399000000 to 0. The accepted
    // values then form two pieces, late yesterday or early today, instead of one interval.
    if (before <= after)
        QVERIFY2(value >= before && value <= after, qPrintable(QString::number(value)));
    else // the call crossed midnight
        QVERIFY2(value >= before || value <= after, qPrintable(QString::number(value)));
}

// ---- packTxBatch ----

void TestProtocol::packTxBatchSizes_data()
{
    QTest::addColumn<QList<CanFrame>>("frames");
    QTest::addColumn<int>("expectedSize"); // 0 = refused

    // A classic record takes 8 bytes plus its data, and the batch adds an 8-byte header: 10 x 16 +
    // 8 = 168.
    const QList<CanFrame> tenClassic(10, classic(0x100, filler(8)));
    QTest::addRow("ten classic 8-byte frames") << tenClassic << 168;
    // This batch would take only 176 bytes, far below the accepted 384, so it is the count of
    // eleven that gets it refused.
    QTest::addRow("eleven frames") << (tenClassic + QList<CanFrame>{classic(0x1, {})}) << 0;
    QTest::addRow("empty list") << QList<CanFrame>() << 0;
    // Each record takes 8 + 64 = 72 bytes, so the batch is 5 x 72 + 8 = 368.
    QTest::addRow("five CAN FD 64-byte frames") << QList<CanFrame>(5, fd(0x200, filler(64))) << 368;
    // Six records need 432 bytes, more than the 376 available for records, although six frames are
    // within the count limit.
    QTest::addRow("six CAN FD 64-byte frames") << QList<CanFrame>(6, fd(0x200, filler(64))) << 0;
    QTest::addRow("ten CAN FD 64-byte frames") << QList<CanFrame>(10, fd(0x200, filler(64))) << 0;
    // 5 x 72 + 16 = 376 exactly; one more data byte would not fit.
    QTest::addRow("records of exactly 376 bytes")
        << (QList<CanFrame>(5, fd(0x200, filler(64))) + QList<CanFrame>{classic(1, filler(8))})
        << 384;
    // A remote frame with dlc 8 still adds no data bytes, so the size is 10 x 8 + 8 = 88.
    QTest::addRow("ten remote frames") << QList<CanFrame>(10, remote(0x10, 8)) << 88;
    // One frame that cannot be packed refuses the whole batch; the nine good ones are not sent
    // without it. The last frame's id does not fit a standard identifier.
    QList<CanFrame> badLast(9, classic(0x100, filler(8)));
    badLast << classic(0x800, filler(8));
    QTest::addRow("nine good frames and a bad last one") << badLast << 0;
}

void TestProtocol::packTxBatchSizes()
{
    QFETCH(QList<CanFrame>, frames);
    QFETCH(int, expectedSize);

    const QByteArray batch = packTxBatch(frames, 0xBEEF);
    QCOMPARE(batch.size(), expectedSize);
    // A refused batch is an empty array, so the header bytes read below do not exist.
    if (expectedSize == 0)
        return;
    // Byte 3 is the number of frames, followed by the sequence number low byte first, so 0xBEEF
    // appears as EF BE.
    QCOMPARE(batch.left(6), hex("5A A5 32") + char(frames.size()) + hex("EF BE"));
    // Bytes 6 and 7 hold the size of the records without the 8-byte header. The quint8 casts
    // matter: 160 is stored as A0, which a signed char would turn into a negative number.
    const int records = quint8(batch[6]) | (quint8(batch[7]) << 8);
    QCOMPARE(records, expectedSize - 8);
}

void TestProtocol::packTxBatchRules_data()
{
    QTest::addColumn<CanFrame>("frame");
    // A transmit record is a 4-byte id, flags, DLC code, data byte count, a byte that is zero in
    // these rows, then the data. The flags add up from 01 extended, 02 remote, 04 CAN FD, 08 BRS
    // and 10 ESI.
    QTest::addColumn<QByteArray>("record"); // empty = refused

    const QByteArray d8 = filler(8);
    const QByteArray d12 = filler(12, 0x40);
    const QByteArray d64 = filler(64);

    QTest::addRow("classic data frame") << classic(0x123, hex("11 22"))
                                        << hex("23 01 00 00 00 02 02 00 11 22");
    // Without an explicit code the packer derives it from dlc, giving 08, while the data byte
    // count stays 0.
    QTest::addRow("classic remote, dlc 8, no code")
        << remote(0x7FF, 8) << hex("FF 07 00 00 02 08 00 00");
    // On a classic bus the codes 9 to 15 also mean eight bytes, so code 12 agrees with dlc 8 and
    // is kept as 0C.
    QTest::addRow("classic remote, dlc 8, code 12")
        << with(remote(0x7FF, 8), [](CanFrame &f) { f.rawDlc = 12; })
        << hex("FF 07 00 00 02 0C 00 00");
    // Code 5 means five bytes and contradicts dlc 8.
    QTest::addRow("classic remote, dlc 8, code 5")
        << with(remote(0x7FF, 8), [](CanFrame &f) { f.rawDlc = 5; }) << QByteArray();
    // The two data bytes neither cause a refusal nor reach the record; a remote frame is judged by
    // its dlc alone.
    QTest::addRow("classic remote, dlc 4, data not looked at")
        << with(remote(0x7FF, 4), [](CanFrame &f) { f.data = hex("AA BB"); })
        << hex("FF 07 00 00 02 04 00 00");
    // The code 0F and the real count 08 travel in separate bytes, so an unusual code survives
    // without changing how much data follows.
    QTest::addRow("classic dlc 8, code 15")
        << with(classic(0x7FF, d8), [](CanFrame &f) { f.rawDlc = 15; })
        << hex("FF 07 00 00 00 0F 08 00") + d8;
    // A DLC code has four bits, so 16 cannot be sent.
    QTest::addRow("classic dlc 8, code 16")
        << with(classic(0x7FF, d8), [](CanFrame &f) { f.rawDlc = 16; }) << QByteArray();
    QTest::addRow("classic dlc 3, code 8")
        << with(classic(0x7FF, filler(3)), [](CanFrame &f) { f.rawDlc = 8; }) << QByteArray();
    // Twelve bytes correspond to code 9 in CAN FD, and the flags are 01 + 04 + 08 = 0D.
    QTest::addRow("CAN FD extended BRS, dlc 12")
        << with(fd(0x18DAF110, d12), [](CanFrame &f) { f.isExtended = f.isBrs = true; })
        << hex("10 F1 DA 18 0D 09 0C 00") + d12;
    // Above eight bytes CAN FD allows only 12, 16, 20, 24, 32, 48 and 64. A length of 13 has no
    // code and is refused, not padded.
    QTest::addRow("CAN FD dlc 13") << fd(0x100, filler(13)) << QByteArray();
    QTest::addRow("CAN FD dlc 65") << fd(0x100, filler(65)) << QByteArray();
    // CAN FD has no remote frames, so the two flags exclude each other.
    QTest::addRow("CAN FD remote")
        << with(fd(0x100, d8), [](CanFrame &f) { f.isRtr = true; }) << QByteArray();
    QTest::addRow("CAN FD dlc 64, code 15")
        << with(fd(0x100, d64), [](CanFrame &f) { f.rawDlc = 15; })
        << hex("00 01 00 00 04 0F 40 00") + d64;
    // Code 14 stands for 48 bytes, which contradicts a dlc of 64.
    QTest::addRow("CAN FD dlc 64, code 14")
        << with(fd(0x100, d64), [](CanFrame &f) { f.rawDlc = 14; }) << QByteArray();
    QTest::addRow("CAN FD dlc 64, code 16")
        << with(fd(0x100, d64), [](CanFrame &f) { f.rawDlc = 16; }) << QByteArray();
    QTest::addRow("CAN FD dlc 64, no code") << fd(0x100, d64) << hex("00 01 00 00 04 0F 40 00") + d64;
    // Both 12 and 16 are valid CAN FD sizes, so it is the disagreement between dlc and data that
    // causes the refusal.
    QTest::addRow("CAN FD data size differs from dlc")
        << with(fd(0x100, d12), [](CanFrame &f) { f.dlc = 16; }) << QByteArray();
    // Bit rate switching and the error state indicator belong to CAN FD frames, so either flag on
    // a classic frame is refused.
    QTest::addRow("classic with BRS")
        << with(classic(0x100, d8), [](CanFrame &f) { f.isBrs = true; }) << QByteArray();
    QTest::addRow("classic with ESI")
        << with(classic(0x100, d8), [](CanFrame &f) { f.isEsi = true; }) << QByteArray();
    // The flags are 04 + 10 = 14, and the two data bytes need no change of code.
    QTest::addRow("CAN FD with ESI")
        << with(fd(0x100, hex("01 02")), [](CanFrame &f) { f.isEsi = true; })
        << hex("00 01 00 00 14 02 02 00 01 02");
    // Standard identifiers have 11 bits. 0x7FF is the highest, as the next row shows, and 0x800 is
    // the first one refused.
    QTest::addRow("standard id 0x800") << classic(0x800, {}) << QByteArray();
    QTest::addRow("standard id 0x7FF, empty") << classic(0x7FF, {}) << hex("FF 07 00 00 00 00 00 00");
    // Extended identifiers have 29 bits, so 0x1FFFFFFF is the highest and this is the first value
    // beyond it.
    QTest::addRow("extended id 0x20000000")
        << with(classic(0x20000000, {}), [](CanFrame &f) { f.isExtended = true; }) << QByteArray();
    QTest::addRow("extended id 0x1FFFFFFF")
        << with(classic(0x1FFFFFFF, hex("55")), [](CanFrame &f) { f.isExtended = true; })
        << hex("FF FF FF 1F 01 01 01 00 55");
    QTest::addRow("classic data size 3, dlc 4")
        << with(classic(0x100, filler(3)), [](CanFrame &f) { f.dlc = 4; }) << QByteArray();
    QTest::addRow("classic dlc 9") << classic(0x100, filler(9)) << QByteArray();
}

void TestProtocol::packTxBatchRules()
{
    QFETCH(CanFrame, frame);
    QFETCH(QByteArray, record);

    const QByteArray batch = packTxBatch({frame}, 0x1234);
    // An empty column can stand for a refusal because even a frame without data produces an 8-byte
    // record.
    if (record.isEmpty()) {
        QVERIFY2(batch.isEmpty(), batch.toHex(' ').constData());
        return;
    }
    // The expected header holds one frame, sequence 0x1234 as 34 12, then the record size. A
    // 64-byte frame has a 72-byte record and so gives 48 00.
    QByteArray header = hex("5A A5 32 01 34 12");
    header.append(char(record.size() & 0xFF));
    header.append(char(record.size() >> 8));
    QCOMPARE(batch.toHex(' '), (header + record).toHex(' '));
}

// ---- buildCanFramesFromBatch ----

void TestProtocol::canBatchAccepted_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QList<CanFrame>>("expected");

    // A received batch has a 9-byte header: sync, code, 16-bit length L and 32-bit device time.
    // Each record is id, 16-bit time offset, flags, DLC code and data. Here L is 18, for 10 + 8
    // bytes, and the times are 0x1000 + 0x10 and 0x1000 + 0x20. The remote record has code 8 but
    // no data after it.
    QTest::addRow("classic data frame and extended remote frame")
        << hex("5A A5 28 12 00 00 10 00 00 | 23 01 00 00 10 00 00 02 11 22 |"
               " 01 DE BC 1A 20 00 03 08")
        << QList<CanFrame>{
               received(0x1010, 0x123, 2, 2, hex("11 22")),
               with(received(0x1020, 0x1ABCDE01, 8, 8, {}),
                    [](CanFrame &f) { f.isExtended = f.isRtr = true; }),
           };
    // Code 9 must be expanded to 12 bytes to find the end of the record: L is 0x14, or 8 + 12. The
    // time is 0x11223344 + 1.
    QTest::addRow("CAN FD with BRS, code 9")
        << hex("5A A5 28 14 00 44 33 22 11 | 55 05 00 00 01 00 0C 09") + filler(12)
        << QList<CanFrame>{with(received(0x11223345, 0x555, 12, 9, filler(12)),
                                [](CanFrame &f) { f.isFd = f.isBrs = true; })};
    QTest::addRow("CAN FD with ESI")
        << hex("5A A5 28 0A 00 00 00 00 00 | 00 01 00 00 00 00 14 02 AB CD")
        << QList<CanFrame>{with(received(0, 0x100, 2, 2, hex("AB CD")),
                                [](CanFrame &f) { f.isFd = f.isEsi = true; })};
    // The decoder reports both values: rawDlc keeps the received 12 and dlc becomes the 8 bytes
    // that are really there.
    QTest::addRow("classic code 12 carries 8 bytes")
        << hex("5A A5 28 10 00 00 00 00 00 | 00 01 00 00 00 00 00 0C") + filler(8)
        << QList<CanFrame>{received(0, 0x100, 8, 12, filler(8))};
    QTest::addRow("CAN FD code 15, 64 bytes")
        << hex("5A A5 28 48 00 00 00 00 00 | FF FF FF 1F 00 00 05 0F") + filler(64)
        << QList<CanFrame>{with(received(0, 0x1FFFFFFF, 64, 15, filler(64)),
                                [](CanFrame &f) { f.isFd = f.isExtended = true; })};
    // 0xFFFFFFFF + 0xFFFF is 0x10000FFFE. The sum must be made in 64 bits; in 32 bits it would
    // wrap to 0xFFFE and the time would jump backwards.
    QTest::addRow("time offset added beyond 32 bits")
        << hex("5A A5 28 08 00 FF FF FF FF | 00 00 00 00 FF FF 00 00")
        << QList<CanFrame>{received(0x10000FFFEull, 0, 0, 0, {})};
}

void TestProtocol::canBatchAccepted()
{
    QFETCH(QByteArray, packet);
    QFETCH(QList<CanFrame>, expected);

    // An entry already in the list shows that decoded frames are appended after it and that the
    // existing content stays as it was.
    CanFrame sentinel;
    sentinel.canId = 0xABC;
    QList<CanFrame> frames{sentinel};
    QVERIFY(buildCanFramesFromBatch(packet, frames));
    QCOMPARE(frames.size(), expected.size() + 1);
    QVERIFY(frames.first() == sentinel);
    // Comparing the fields one by one first makes a failure name the field and its values. The
    // whole-frame comparison at the end is the backstop.
    for (int i = 0; i < expected.size(); ++i) {
        const CanFrame &got = frames[i + 1];
        const CanFrame &want = expected[i];
        QCOMPARE(got.timestampUs, want.timestampUs);
        QCOMPARE(got.canId, want.canId);
        QCOMPARE(got.dlc, want.dlc);
        QCOMPARE(got.rawDlc, want.rawDlc);
        QCOMPARE(got.data.toHex(' '), want.data.toHex(' '));
        // A record has no bytes for status, channel or direction, so these have the same fixed
        // values for each row.
        QCOMPARE(got.status, -1);
        QCOMPARE(got.channel, 0);
        QCOMPARE(got.direction, quint8(0));
        QCOMPARE(got.hasControllerState, false);
        QVERIFY2(got == want, qPrintable(QStringLiteral("frame %1 differs").arg(i)));
    }
}

void TestProtocol::canBatchRejected_data()
{
    QTest::addColumn<QByteArray>("packet");

    // Each row changes one thing of this valid packet: one classic record, id 0x123, 2 bytes.
    QList<CanFrame> reference;
    // If the reference itself were refused, the rows below would pass for the wrong reason. A
    // failed QVERIFY returns here, before a row is added.
    QVERIFY(buildCanFramesFromBatch(
        hex("5A A5 28 0A 00 00 00 00 00 | 23 01 00 00 00 00 00 02 11 22"), reference));
    QCOMPARE(reference.size(), 1);
    // 0x20 lies above the five flag bits that the accepted rows use, so an unknown flag is
    // refused, not ignored.
    QTest::addRow("flags 0x20") << hex("5A A5 28 0A 00 00 00 00 00 | 23 01 00 00 00 00 20 02 11 22");
    QTest::addRow("BRS without CAN FD")
        << hex("5A A5 28 0A 00 00 00 00 00 | 23 01 00 00 00 00 08 02 11 22");
    QTest::addRow("ESI on a classic frame")
        << hex("5A A5 28 0A 00 00 00 00 00 | 23 01 00 00 00 00 10 02 11 22");
    // The flags are 02 + 04, a remote frame marked as CAN FD.
    QTest::addRow("remote CAN FD frame")
        << hex("5A A5 28 0A 00 00 00 00 00 | 23 01 00 00 00 00 06 02 11 22");
    QTest::addRow("DLC code 16") << hex("5A A5 28 0A 00 00 00 00 00 | 23 01 00 00 00 00 00 10 11 22");
    QTest::addRow("standard id 0x800")
        << hex("5A A5 28 0A 00 00 00 00 00 | 00 08 00 00 00 00 00 02 11 22");
    QTest::addRow("extended id 0x20000000")
        << hex("5A A5 28 0A 00 00 00 00 00 | 00 00 00 20 00 00 01 02 11 22");
    // L is 13 and the packet has 13 + 9 bytes, so the outer size is right. The fault shows only
    // when the walk over the records leaves three bytes, too few for another record head.
    QTest::addRow("3 bytes after the last record")
        << hex("5A A5 28 0D 00 00 00 00 00 | 23 01 00 00 00 00 00 02 11 22 | AA BB CC");
    // L is 10, so 19 bytes are expected and 20 are present. The decoder wants one exact packet and
    // does not ignore a tail.
    QTest::addRow("size above L + 9")
        << hex("5A A5 28 0A 00 00 00 00 00 | 23 01 00 00 00 00 00 02 11 22 | 00");
    QTest::addRow("size below L + 9")
        << hex("5A A5 28 0B 00 00 00 00 00 | 23 01 00 00 00 00 00 02 11 22");
    // The size matches L + 9, but seven bytes cannot hold even one 8-byte record head.
    QTest::addRow("L = 7") << hex("5A A5 28 07 00 00 00 00 00 | 23 01 00 00 00 00 00");
    // Code 8 needs eight data bytes and two remain, so the decoder has to check the remainder
    // before copying.
    QTest::addRow("record claims more data than remain")
        << hex("5A A5 28 0A 00 00 00 00 00 | 23 01 00 00 00 00 00 08 11 22");
    QTest::addRow("wrong code byte")
        << hex("5A A5 29 0A 00 00 00 00 00 | 23 01 00 00 00 00 00 02 11 22");
    QTest::addRow("wrong sync byte")
        << hex("5A A4 28 0A 00 00 00 00 00 | 23 01 00 00 00 00 00 02 11 22");
    // The first record is valid by itself. The slot below expects an unchanged list, so that frame
    // must not be handed over before the second one has been checked.
    QTest::addRow("good record, then a bad one")
        << hex("5A A5 28 14 00 00 00 00 00 | 23 01 00 00 00 00 00 02 11 22 |"
               " 24 01 00 00 00 00 20 02 33 44");
    // L is 0 and the size agrees with it, but a batch without records counts as invalid.
    QTest::addRow("header only") << hex("5A A5 28 00 00 00 00 00 00");
    QTest::addRow("8 bytes") << hex("5A A5 28 08 00 00 00 00");
    QTest::addRow("empty") << QByteArray();
}

void TestProtocol::canBatchRejected()
{
    QFETCH(QByteArray, packet);

    // On failure the caller's list must be exactly as before: same size, and the entry equal to
    // the sentinel, whose data is set so that a partial overwrite would show.
    CanFrame sentinel;
    sentinel.canId = 0xABC;
    sentinel.data = hex("01 02 03");
    QList<CanFrame> frames{sentinel};
    QVERIFY(!buildCanFramesFromBatch(packet, frames));
    QCOMPARE(frames.size(), 1);
    QVERIFY(frames.first() == sentinel);
}

// ---- parseRawUsbStream ----

void TestProtocol::rawStream_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QString>("spans");
    // The number of bytes the parser has finished with, as packets or as discarded bytes. What
    // follows is the start of something incomplete and has to be presented again together with the
    // next data.
    QTest::addColumn<int>("consumed");

    const QByteArray deviceReply = hex("5A A5 12") + filler(15);
    // The two garbage bytes form one span, and 2 + 18 bytes are consumed.
    QTest::addRow("garbage before a device reply")
        << hex("00 11") + deviceReply << QList<QByteArray>{deviceReply} << "0+2 sync_mismatch" << 20;
    // Eight of the nine header bytes are there, so the parser waits. It consumes the four bytes of
    // the first packet and reports no discard.
    QTest::addRow("0x28 header incomplete")
        << kIapReply + hex("5A A5 28 01 02 03 04 05") << QList<QByteArray>{kIapReply} << "" << 4;
    // The 16-bit length ends at byte 5 and only four bytes are present, so nothing can be decided
    // yet.
    QTest::addRow("0x16 length incomplete") << hex("5A A5 16 04") << QList<QByteArray>() << "" << 0;
    QTest::addRow("0x16 length incomplete after a packet")
        << kIapReply + hex("5A A5 16 04") << QList<QByteArray>{kIapReply} << "" << 4;
    // The length 8 is valid and calls for 17 bytes. Seven are present, so the packet stays
    // unconsumed.
    QTest::addRow("0x16 length complete, packet not")
        << hex("5A A5 16 08 00 00 00") << QList<QByteArray>() << "" << 0;
    QTest::addRow("0x28 header complete, payload not")
        << hex("5A A5 28 08 00 00 00 00 00 | 01 02 03") << QList<QByteArray>() << "" << 0;
    // Seven is not a multiple of the 5-byte entry. Only the first sync byte is dropped for that
    // reason, and the search resumes one byte later: offsets 1 to 10 are mismatches and the reply
    // fills 11 to 14.
    QTest::addRow("0x31 with L = 7, then garbage and a packet")
        << hex("5A A5 31 07 00 00 00 00 00 AA BB 5A A5 F1 00") << QList<QByteArray>{kIapReply}
        << "0+1 invalid_ack_length, 1+10 sync_mismatch" << 15;
    // The search stops when fewer than three bytes are left, because sync and code cannot be
    // judged from less. Of nine bytes, seven are consumed and two wait.
    QTest::addRow("0x31 with L = 7 and nothing after its header")
        << hex("5A A5 31 07 00 00 00 00 00") << QList<QByteArray>()
        << "0+1 invalid_ack_length, 1+6 sync_mismatch" << 7;
    QTest::addRow("unknown code") << hex("5A A5 99 5A A5 F1 00") << QList<QByteArray>{kIapReply}
                                  << "0+1 unknown_command, 1+2 sync_mismatch" << 7;
    QTest::addRow("two bytes") << hex("5A A5") << QList<QByteArray>() << "" << 0;
    // The same rule on a short input: offset 0 can be judged and is dropped, and the last two
    // bytes wait.
    QTest::addRow("three garbage bytes")
        << hex("00 11 22") << QList<QByteArray>() << "0+1 sync_mismatch" << 1;
    QTest::addRow("empty") << QByteArray() << QList<QByteArray>() << "" << 0;
    // The bytes FF 00 would read as a length of 255 in other packets. For 0x12 the size is fixed
    // at 18, so the reply behind it is found at once and 18 + 4 bytes are consumed.
    QTest::addRow("fixed size cut on the code alone")
        << hex("5A A5 12 FF 00") + filler(13) + kIapReply
        << QList<QByteArray>{hex("5A A5 12 FF 00") + filler(13), kIapReply} << "" << 22;
    // The sizes add up to 12 + 10 + 10 + 7 + 4 + 4 = 47, and one wrong size would shift the
    // packets behind it.
    QTest::addRow("every fixed-size code back to back")
        << hex("5A A5 13") + filler(9) + hex("5A A5 14") + filler(7) + hex("5A A5 20") + filler(7)
               + hex("5A A5 F0 01 02 03 04 | 5A A5 F2 00 | 5A A5 F3 01")
        << QList<QByteArray>{hex("5A A5 13") + filler(9), hex("5A A5 14") + filler(7),
                             hex("5A A5 20") + filler(7), hex("5A A5 F0 01 02 03 04"),
                             hex("5A A5 F2 00"), hex("5A A5 F3 01")}
        << "" << 47;
    // The pair starts at offset 2, so the search must move on by one byte after a lone 5A or it
    // would step over the real start. The final 5A may begin a packet and stays.
    QTest::addRow("repeated sync byte before a pair")
        << hex("5A 5A 5A A5 F1 00 5A") << QList<QByteArray>{kIapReply} << "0+2 sync_mismatch" << 6;
    // A new reason starts a new span even where the bytes are adjacent, which is why offsets 2 and
    // 3 are listed apart. The last two bytes wait.
    QTest::addRow("sync byte without A5, then an unknown code")
        << hex("5A 00 5A A5 00 00") << QList<QByteArray>()
        << "0+2 sync_mismatch, 2+1 unknown_command, 3+1 sync_mismatch" << 4;
    QTest::addRow("0x28 batch then an acknowledgement")
        << devicePacket(0x28, 8, 8) + devicePacket(0x31, 5, 5)
        << QList<QByteArray>{devicePacket(0x28, 8, 8), devicePacket(0x31, 5, 5)} << "" << 31;
}

void TestProtocol::rawStream()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QString, spans);
    QFETCH(int, consumed);

    const auto *data = reinterpret_cast<const quint8 *>(input.constData());
    // A leftover entry in the list and a consumed count of -1 show that the parser replaces both
    // outputs instead of adding to them or leaving them unset.
    QList<DiscardedSpan> gotSpans{DiscardedSpan{99, 3, DiscardReason::unknown_command}};
    int gotConsumed = -1;
    // An empty input is passed as a null pointer with size 0, which the parser has to accept.
    const QList<ParsedPacket> got = parseRawUsbStream(input.isEmpty() ? nullptr : data,
                                                      int(input.size()), gotConsumed, &gotSpans);
    QCOMPARE(describe(got), describe(packets));
    QCOMPARE(describe(gotSpans), spans);
    QCOMPARE(gotConsumed, consumed);

    // Without a span list the packets and the consumed count are the same.
    int consumedWithoutSpans = -1;
    const QList<ParsedPacket> again = parseRawUsbStream(data, int(input.size()),
                                                        consumedWithoutSpans, nullptr);
    QCOMPARE(describe(again), describe(packets));
    QCOMPARE(consumedWithoutSpans, consumed);
}

void TestProtocol::rawStreamLengthRules_data()
{
    QTest::addColumn<quint8>("code");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("payloadBytes");
    QTest::addColumn<int>("packetSize"); // -1: the header is discarded
    QTest::addColumn<QString>("reason");

    // Code 0x16 takes lengths of 8 + 9k with k from 0 to 8, and the packet adds the 9-byte header:
    // 8 gives 17 and 80 gives 89.
    QTest::addRow("0x16, L = 8") << quint8(0x16) << 8 << 8 << 17 << "";
    QTest::addRow("0x16, L = 17") << quint8(0x16) << 17 << 17 << 26 << "";
    QTest::addRow("0x16, L = 80") << quint8(0x16) << 80 << 80 << 89 << "";
    QTest::addRow("0x16, L = 9") << quint8(0x16) << 9 << 9 << -1 << "invalid_control_length";
    // 89 is 8 + 9 x 9, so it follows the pattern and fails on the upper limit alone.
    QTest::addRow("0x16, L = 89") << quint8(0x16) << 89 << 89 << -1 << "invalid_control_length";
    QTest::addRow("0x16, L = 0") << quint8(0x16) << 0 << 0 << -1 << "invalid_control_length";
    // Code 0x18 has a single valid length, 28, so the packet size is 37.
    QTest::addRow("0x18, L = 28") << quint8(0x18) << 28 << 28 << 37 << "";
    QTest::addRow("0x18, L = 27") << quint8(0x18) << 27 << 27 << -1 << "invalid_control_length";
    // For 0x21 the length field is checked although the size is fixed: only 4 agrees with 9 + 4 =
    // 13.
    QTest::addRow("0x21, L = 4") << quint8(0x21) << 4 << 4 << 13 << "";
    QTest::addRow("0x21, L = 5") << quint8(0x21) << 5 << 5 << -1 << "invalid_can_diagnostic_length";
    QTest::addRow("0x28, L = 8") << quint8(0x28) << 8 << 8 << 17 << "";
    QTest::addRow("0x28, L = 7") << quint8(0x28) << 7 << 7 << -1 << "invalid_can_length";
    // 600 does not fit in one byte, so this row needs both bytes of the length.
    QTest::addRow("0x28, L = 600") << quint8(0x28) << 600 << 600 << 609 << "";
    // Acknowledgement entries take five bytes each, so the length must be a positive multiple of
    // five.
    QTest::addRow("0x31, L = 5") << quint8(0x31) << 5 << 5 << 14 << "";
    QTest::addRow("0x31, L = 50") << quint8(0x31) << 50 << 50 << 59 << "";
    QTest::addRow("0x31, L = 0") << quint8(0x31) << 0 << 0 << -1 << "invalid_ack_length";
    QTest::addRow("0x31, L = 7") << quint8(0x31) << 7 << 7 << -1 << "invalid_ack_length";
    // The length field plays no part for this code: nine payload bytes complete the fixed 18,
    // whatever the field reads.
    QTest::addRow("0x12 whose length reads 0x00FF") << quint8(0x12) << 0xFF << 9 << 18 << "";
    QTest::addRow("0x14 whose length reads 3") << quint8(0x14) << 3 << 1 << 10 << "";
}

// A header with the given L and its payload, followed by a valid 0xF1 reply.
void TestProtocol::rawStreamLengthRules()
{
    QFETCH(quint8, code);
    QFETCH(int, length);
    QFETCH(int, payloadBytes);
    QFETCH(int, packetSize);
    QFETCH(QString, reason);

    const QByteArray head = devicePacket(code, quint16(length), payloadBytes);
    const QByteArray input = head + kIapReply;
    QList<DiscardedSpan> spans;
    int consumed = -1;
    const QList<ParsedPacket> packets = parseRawUsbStream(
        reinterpret_cast<const quint8 *>(input.constData()), int(input.size()), consumed, &spans);

    // The input ends with a complete reply, so everything is consumed whether or not the first
    // header is accepted.
    QCOMPARE(consumed, int(input.size()));
    if (packetSize > 0) {
        // Checks the row itself: the bytes built from payloadBytes must make up the size that the
        // table names.
        QCOMPARE(head.size(), packetSize);
        QCOMPARE(describe(packets), describe(QList<QByteArray>{head, kIapReply}));
        QCOMPARE(describe(spans), QString());
    } else {
        QCOMPARE(describe(packets), describe(QList<QByteArray>{kIapReply}));
        // Only the first byte carries the length reason; the rest of the head is passed over while
        // searching. For 0x16 with L = 9 the head has 18 bytes, giving "0+1
        // invalid_control_length, 1+17 sync_mismatch".
        QCOMPARE(describe(spans), QStringLiteral("0+1 %1, 1+%2 sync_mismatch")
                                      .arg(reason)
                                      .arg(head.size() - 1));
    }
}

void TestProtocol::discardReasonNames()
{
    // The reasons are made from numbers, so reordering the enumerators fails here even if their
    // names stay the same.
    QCOMPARE(discardReasonName(DiscardReason(0)), "sync_mismatch");
    QCOMPARE(discardReasonName(DiscardReason(1)), "unknown_command");
    QCOMPARE(discardReasonName(DiscardReason(2)), "invalid_ack_length");
    QCOMPARE(discardReasonName(DiscardReason(3)), "invalid_can_length");
    QCOMPARE(discardReasonName(DiscardReason(4)), "invalid_can_diagnostic_length");
    QCOMPARE(discardReasonName(DiscardReason(5)), "invalid_control_length");
}

// ---- decodeTxAckBatch and the size rules ----

void TestProtocol::txAckBatch()
{
    // L is 10, for two entries of five bytes: sequence, status and time offset. The first two
    // bytes, 5A A5, read as the little-endian value 0xA55A.
    const QByteArray packet = hex("5A A5 31 0A 00 78 56 34 12 | 01 00 00 10 00 | 02 00 05 20 00");
    BrivetTxAckBatch batch;
    batch.entries.append(BrivetTxAckPayload{7, 7, 7}); // replaced, not appended to
    QVERIFY(decodeTxAckBatch(packet, batch));
    // Packed fields are copied before the comparison: a reference to one may be misaligned.
    QCOMPARE(quint16(batch.sync), quint16(0xA55A));
    QCOMPARE(quint8(batch.code), quint8(0x31));
    QCOMPARE(quint16(batch.length), quint16(10));
    QCOMPARE(quint32(batch.deviceTimeUs), quint32(0x12345678));
    QCOMPARE(batch.entries.size(), 2);
    QCOMPARE(quint16(batch.entries[0].seq), quint16(1));
    QCOMPARE(quint8(batch.entries[0].status), quint8(0));
    QCOMPARE(quint16(batch.entries[0].offsetUs), quint16(0x10));
    QCOMPARE(quint16(batch.entries[1].seq), quint16(2));
    QCOMPARE(quint8(batch.entries[1].status), quint8(5));
    QCOMPARE(quint16(batch.entries[1].offsetUs), quint16(0x20));

    // The packed header is byte for byte the packet's first 9 bytes.
    const BrivetTxAckHeader &header = batch;
    // This holds only while the header struct has no padding and stores its fields in wire order,
    // low byte first.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&header), 9).toHex(' '),
             packet.left(9).toHex(' '));

    // Bytes with the top bit set expose sign extension and wrong byte order: FF EE must read as
    // 0xEEFF. The batch still holds two entries from before, so a size of one also proves the
    // replacement.
    const QByteArray wide = hex("5A A5 31 05 00 00 00 00 00 | FF EE DD CC BB");
    QVERIFY(decodeTxAckBatch(wide, batch));
    QCOMPARE(batch.entries.size(), 1);
    QCOMPARE(quint16(batch.entries[0].seq), quint16(0xEEFF));
    QCOMPARE(quint8(batch.entries[0].status), quint8(0xDD));
    QCOMPARE(quint16(batch.entries[0].offsetUs), quint16(0xBBCC));
}

void TestProtocol::txAckBatchRejected_data()
{
    QTest::addColumn<QByteArray>("packet");
    // The size agrees with L + 9, so only the rule on multiples of five can refuse this packet.
    QTest::addRow("L = 7") << hex("5A A5 31 07 00 00 00 00 00 | 01 00 00 10 00 00 00");
    QTest::addRow("L = 5, size 15") << hex("5A A5 31 05 00 00 00 00 00 | 01 00 00 10 00 00");
    QTest::addRow("L = 10, size 14") << hex("5A A5 31 0A 00 00 00 00 00 | 01 00 00 10 00");
    // A consistent packet without entries is still refused, just like an empty frame batch.
    QTest::addRow("L = 0, size 9") << hex("5A A5 31 00 00 00 00 00 00");
    // A full entry is present, but L announces none; the length field decides, not the bytes that
    // happen to follow.
    QTest::addRow("L = 0, size 14") << hex("5A A5 31 00 00 00 00 00 00 | 01 00 00 10 00");
    QTest::addRow("wrong code") << hex("5A A5 28 05 00 00 00 00 00 | 01 00 00 10 00");
    QTest::addRow("wrong sync") << hex("A5 5A 31 05 00 00 00 00 00 | 01 00 00 10 00");
    QTest::addRow("13 bytes") << hex("5A A5 31 05 00 00 00 00 00 | 01 00 00 10");
    QTest::addRow("empty") << QByteArray();
}

void TestProtocol::txAckBatchRejected()
{
    QFETCH(QByteArray, packet);
    // Each field starts with a different value, so a header written before the packet was fully
    // checked would be noticed.
    BrivetTxAckBatch batch;
    batch.sync = 1;
    batch.code = 2;
    batch.length = 3;
    batch.deviceTimeUs = 4;
    batch.entries.append(BrivetTxAckPayload{5, 6, 7});
    QVERIFY(!decodeTxAckBatch(packet, batch));
    QCOMPARE(quint16(batch.sync), quint16(1));
    QCOMPARE(quint8(batch.code), quint8(2));
    QCOMPARE(quint16(batch.length), quint16(3));
    QCOMPARE(quint32(batch.deviceTimeUs), quint32(4));
    QCOMPARE(batch.entries.size(), 1);
    QCOMPARE(quint16(batch.entries[0].seq), quint16(5));
    QCOMPARE(quint8(batch.entries[0].status), quint8(6));
    QCOMPARE(quint16(batch.entries[0].offsetUs), quint16(7));
}

void TestProtocol::sizeRules()
{
    // Codes whose size follows from the code alone. The loop expects -1 for the others, which
    // catches a size added by mistake for any of the 256 values.
    const QHash<int, int> fixed{{0x12, 18}, {0x13, 12}, {0x14, 10}, {0x20, 10}, {0x21, 13},
                                {0xF0, 7},  {0xF1, 4},  {0xF2, 4},  {0xF3, 4}};
    for (int code = 0; code < 256; ++code) {
        QCOMPARE(controlResponseSize(quint8(code)), fixed.value(code, -1));
        QCOMPARE(hasExtendedControlHeader(quint8(code)), code == 0x16 || code == 0x18);
    }
    QCOMPARE(controlResponseSize(0x16), -1);
    QCOMPARE(controlResponseSize(0x28), -1);
    QCOMPARE(controlResponseSize(0x31), -1);
    QCOMPARE(controlResponseSize(0x00), -1);

    // A filter reply carries 8 + 9k payload bytes, k = 0..8, and nothing else.
    for (int length = 0; length <= 0xFFFF; ++length) {
        // Valid lengths run 8, 17, 26 up to 80. Going through all 16-bit values also covers large
        // lengths where a narrow calculation could wrap into the valid range.
        const bool valid = length >= 8 && length <= 80 && (length - 8) % 9 == 0;
        QCOMPARE(extendedControlResponseSize(0x16, quint16(length)), valid ? length + 9 : -1);
    }
}

void TestProtocol::extendedControlSizes_data()
{
    QTest::addColumn<quint8>("code");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("size");
    QTest::addRow("0x16, 8") << quint8(0x16) << 8 << 17;
    QTest::addRow("0x16, 80") << quint8(0x16) << 80 << 89;
    QTest::addRow("0x16, 9") << quint8(0x16) << 9 << -1;
    QTest::addRow("0x16, 89") << quint8(0x16) << 89 << -1;
    QTest::addRow("0x18, 28") << quint8(0x18) << 28 << 37;
    QTest::addRow("0x18, 27") << quint8(0x18) << 27 << -1;
    QTest::addRow("0x18, 29") << quint8(0x18) << 29 << -1;
    // This code and 0x28 have no extended control header, so the answer is -1 even for a length
    // that the stream parser accepts for 0x28.
    QTest::addRow("0x12, 9") << quint8(0x12) << 9 << -1;
    QTest::addRow("0x28, 8") << quint8(0x28) << 8 << -1;
}

void TestProtocol::extendedControlSizes()
{
    QFETCH(quint8, code);
    QFETCH(int, length);
    QFETCH(int, size);
    QCOMPARE(protocol::extendedControlResponseSize(code, quint16(length)), size);
}

void TestProtocol::txAckSizes_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("size");
    QTest::addRow("5") << 5 << 14;
    QTest::addRow("10") << 10 << 19;
    // 65535 is 5 x 13107 and therefore valid. With the header it becomes 65544, which no longer
    // fits in 16 bits, so the result must be wider than the length.
    QTest::addRow("65535") << 65535 << 65544;
    QTest::addRow("0") << 0 << -1;
    QTest::addRow("7") << 7 << -1;
    QTest::addRow("4") << 4 << -1;
}

void TestProtocol::txAckSizes()
{
    QFETCH(int, length);
    QFETCH(int, size);
    QCOMPARE(protocol::txAckPacketSize(quint16(length)), size);
}

// ---- ParseDeviceInfo ----

void TestProtocol::deviceInfo_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    // The reply is passed from its code byte on, without the sync bytes: code, six identifier
    // bytes, three version bytes, ten in all.
    QTest::addRow("identifier and version") << hex("12 0A 1B 2C 3D 4E 5F 01 02 03")
                                            << "0a1b2c3d4e5f-V1.2.3";
    // Version bytes are printed in decimal, unlike the identifier: 0A 00 FF becomes 10.0.255.
    QTest::addRow("versions in decimal") << hex("12 0A 1B 2C 3D 4E 5F 0A 00 FF")
                                         << "0a1b2c3d4e5f-V10.0.255";
    // Bytes after the tenth are ignored, and identifier bytes keep their leading zero, so 0B is
    // written 0b.
    QTest::addRow("longer buffer") << hex("12 FF 00 A0 0B C0 0D 00 00 00 99 99")
                                   << "ff00a00bc00d-V0.0.0";
    QTest::addRow("first byte 0x13") << hex("13 0A 1B 2C 3D 4E 5F 01 02 03") << "";
    QTest::addRow("nine bytes") << hex("12 0A 1B 2C 3D 4E 5F 01 02") << "";
}

void TestProtocol::deviceInfo()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    QCOMPARE(ParseDeviceInfo(reply.constData(), int(reply.size())), text);
    // A null pointer must give an empty string even when the size claims that bytes are there.
    if (!reply.isEmpty())
        QCOMPARE(ParseDeviceInfo(nullptr, int(reply.size())), QString());
}

// ---- Members nothing calls ----

void TestProtocol::rawFrameRecord()
{
    // A record that announces 64 data bytes but ends after its 25-byte head.
    QByteArray shortRecord(25, '\0');
    // Byte 8 of the record is the data length. The decoder must compare it with the real size;
    // here it keeps dlc at 64 and leaves data empty instead of reading past the end.
    shortRecord[8] = char(64);
    const CanFrame truncated = buildCanFrameFromRaw(shortRecord);
    QVERIFY(truncated.data.isEmpty());
    QCOMPARE(truncated.dlc, quint8(64));
    QVERIFY(truncated.hasControllerState);

    // The head is three leading bytes, channel, id, dlc, 64-bit time, node state, two error
    // counters, error code, flags, one more byte and a 16-bit sequence, 25 bytes in all. Flags 05
    // mean extended and CAN FD.
    const QByteArray record = hex("00 00 00 | 01 | 23 01 00 00 | 08 | 88 77 66 55 44 33 22 11 |"
                                  " 02 | 05 | 06 | 00 | 05 | 00 | 34 12")
        + filler(8);
    QCOMPARE(record.size(), 33);
    const CanFrame f = buildCanFrameFromRaw(record);
    QCOMPARE(f.channel, 1);
    QCOMPARE(f.canId, quint32(0x123));
    QCOMPARE(f.dlc, quint8(8));
    QCOMPARE(f.timestampUs, quint64(0x1122334455667788ull));
    QCOMPARE(f.nodeState, quint8(2));
    QCOMPARE(f.tec, quint8(5));
    QCOMPARE(f.rec, quint8(6));
    QCOMPARE(f.errorCode, quint8(0));
    QVERIFY(f.isExtended && f.isFd && !f.isRtr && !f.isBrs && !f.isEsi);
    QCOMPARE(f.usbSeq, quint32(0x1234));
    QVERIFY(f.hasControllerState);
    QVERIFY(f.isError); // error passive
    QCOMPARE(f.data.toHex(' '), filler(8).toHex(' '));

    // Byte 17 is the node state and byte 20 the error code. With both at 0 the frame is no error;
    // setting either the state to 2, as above, or the code to 4 makes it one.
    QByteArray activeNoError = record;
    activeNoError[17] = 0;
    QVERIFY(!buildCanFrameFromRaw(activeNoError).isError);
    activeNoError[20] = 4;
    QVERIFY(buildCanFrameFromRaw(activeNoError).isError);

    // One byte less than the 25-byte head gives a default frame, with no fields partly filled in.
    QVERIFY(buildCanFrameFromRaw(record.left(24)) == CanFrame());
}

void TestProtocol::uncalledHelpers()
{
    // Eight different bytes show the order: the first is the lowest, so the first four read as
    // 0x04030201.
    const QByteArray le = hex("01 02 03 04 05 06 07 08");
    const auto *p = reinterpret_cast<const quint8 *>(le.constData());
    QCOMPARE(readU32LE(p), quint32(0x04030201));
    QCOMPARE(readU32LE(p + 1), quint32(0x05040302)); // unaligned
    QCOMPARE(readU64LE(p), quint64(0x0807060504030201ull));

    // The single-frame command holds the data length, the sequence low byte first, the flags, the
    // id and the data. The second argument sets flag 01 and the third sets flag 02, as the next
    // call shows.
    QCOMPARE(packTxDataWithSeq(0x18DAF110, true, false, hex("AA BB"), 0x1234).toHex(' '),
             hex("5A A5 30 02 34 12 01 10 F1 DA 18 AA BB").toHex(' '));
    QCOMPARE(packTxDataWithSeq(0x7FF, false, true, QByteArray(), 0xFFFF).toHex(' '),
             hex("5A A5 30 00 FF FF 02 FF 07 00 00").toHex(' '));

    QVERIFY(ParseResistorAck(hex("5A A5 00 01")));
    // Must come before the call that logs. The text has to match exactly, and Qt Test fails the
    // test if the announced message does not arrive.
    QTest::ignoreMessage(QtWarningMsg, "[Protocol] MCU 返回错误码: 0x0a");
    QVERIFY(!ParseResistorAck(hex("5A A5 0A 01")));
    QTest::ignoreMessage(QtWarningMsg, "[Protocol] Resistor ACK 长度不足: 3");
    // Three bytes are one short of the accepted reply, so it is refused although its third byte,
    // the error code, is 0.
    QVERIFY(!ParseResistorAck(hex("5A A5 00")));
}

// Runs the tests with a core application only, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
