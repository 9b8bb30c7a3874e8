/*
 * Checks which timings, configurations and send frames the sdk functions accept, and how a
 * CanFrame converts to and from the 96-byte detail record. The small builders make records without
 * checking them, so the _data slots can set a bad value and state the verdict expected. Each _data
 * slot feeds its rows to the slot of the same name, which makes one call and one comparison. The
 * slots share only constants and builders, so their order does not matter.
 */
#include "sdkrecords.h"

#include <QtTest>

#include <cstring>

extern "C" int brivet_types_check_size(void);

Q_DECLARE_METATYPE(BRIVET_BitTiming)
Q_DECLARE_METATYPE(BRIVET_Config)
Q_DECLARE_METATYPE(BRIVET_Frame)

namespace {

BRIVET_BitTiming timing(qint32 bitrate, quint32 brp, quint32 bs1, quint32 bs2, quint32 sjw)
{
    return BRIVET_BitTiming{bitrate, brp, bs1, bs2, sjw};
}

const BRIVET_BitTiming kGoodTiming = timing(500000, 6, 15, 4, 1);

// Builds a valid configuration for modes 0 and 1. memset clears the fields not set here, among
// them channel and the queue sizes; in mode 0 the data timing stays zero.
BRIVET_Config config(quint32 mode)
{
    BRIVET_Config c;
    std::memset(&c, 0, sizeof c);
    c.structSize = sizeof c;
    c.mode = mode;
    c.nominalTiming = kGoodTiming;
    if (mode == 1)
        c.dataTiming = timing(2000000, 3, 7, 2, 1);
    return c;
}

BRIVET_Frame frame(quint32 id, quint8 flags, quint8 len, quint8 channel = 0)
{
    BRIVET_Frame f;
    std::memset(&f, 0, sizeof f);
    f.canId = id;
    f.flags = flags;
    f.dataLen = len;
    f.channel = channel;
    return f;
}

QByteArray bytes(const void *p, size_t n)
{
    return QByteArray(static_cast<const char *>(p), qsizetype(n));
}

// Byte i is seed + 7 * i, cut to eight bits: pattern(64, 1) starts 1, 8, 15. Neighbours differ, so
// a shifted copy shows up.
QByteArray pattern(int n, int seed)
{
    QByteArray a;
    for (int i = 0; i < n; ++i)
        a.append(char(seed + i * 7));
    return a;
}

} // namespace

class TestSdkRecords : public QObject
{
    Q_OBJECT

private slots:
    void recordHeaderIsPlainC();
    void timingLimits_data();
    void timingLimits();
    void configLimits_data();
    void configLimits();
    void sendRules_data();
    void sendRules();
    void toDetail_data();
    void toDetail();
    void fromDetail();
};

void TestSdkRecords::recordHeaderIsPlainC()
{
    // The three sizes add up to 264. A record that grows or shrinks on the C side changes the sum
    // and fails here.
    QCOMPARE(brivet_types_check_size(), 60 + 96 + 108);
}

// The rows fix the limits: brp from 1 to 1024, bs1 nonzero and up to 16, bs2 nonzero and up to 8,
// a bitrate above zero, and sjw no larger than 4 or bs2, whichever is smaller.
void TestSdkRecords::timingLimits_data()
{
    QTest::addColumn<BRIVET_BitTiming>("t");
    QTest::addColumn<bool>("valid");
    QTest::addRow("base") << kGoodTiming << true;
    QTest::addRow("brp 0") << timing(500000, 0, 15, 4, 1) << false;
    QTest::addRow("brp 1025") << timing(500000, 1025, 15, 4, 1) << false;
    QTest::addRow("brp 1") << timing(500000, 1, 15, 4, 1) << true;
    QTest::addRow("brp 1024") << timing(500000, 1024, 15, 4, 1) << true;
    QTest::addRow("bs1 0") << timing(500000, 6, 0, 4, 1) << false;
    QTest::addRow("bs1 16") << timing(500000, 6, 16, 4, 1) << true;
    QTest::addRow("bs1 17") << timing(500000, 6, 17, 4, 1) << false;
    // sjw is 0 here as well, so that it does not exceed bs2 and only the zero bs2 can cause the
    // refusal.
    QTest::addRow("bs2 0") << timing(500000, 6, 15, 0, 0) << false;
    QTest::addRow("bs2 8") << timing(500000, 6, 15, 8, 1) << true;
    QTest::addRow("bs2 9") << timing(500000, 6, 15, 9, 1) << false;
    QTest::addRow("bitrate 0") << timing(0, 6, 15, 4, 1) << false;
    QTest::addRow("bitrate -1") << timing(-1, 6, 15, 4, 1) << false;
    QTest::addRow("bitrate 0x80000000") << timing(qint32(0x80000000u), 6, 15, 4, 1) << false;
    QTest::addRow("sjw 0") << timing(500000, 6, 15, 4, 0) << true;
    QTest::addRow("sjw 4, bs2 8") << timing(500000, 6, 15, 8, 4) << true;
    QTest::addRow("sjw 5, bs2 8") << timing(500000, 6, 15, 8, 5) << false;
    QTest::addRow("sjw 2, bs2 2") << timing(500000, 6, 15, 2, 2) << true;
    QTest::addRow("sjw 3, bs2 2") << timing(500000, 6, 15, 2, 3) << false;
}

void TestSdkRecords::timingLimits()
{
    QFETCH(BRIVET_BitTiming, t);
    QFETCH(bool, valid);
    QCOMPARE(sdk::validTiming(t), valid);
}

void TestSdkRecords::configLimits_data()
{
    QTest::addColumn<BRIVET_Config>("c");
    QTest::addColumn<bool>("valid");
    QTest::addRow("classic") << config(0) << true;
    QTest::addRow("CAN FD") << config(1) << true;
    BRIVET_Config c = config(0);
    c.structSize = 59;
    QTest::addRow("structSize 59") << c << false;
    c = config(0);
    c.channel = 1;
    QTest::addRow("channel 1") << c << false;
    c = config(0);
    c.mode = 2;
    QTest::addRow("mode 2") << c << false;
    c = config(0);
    c.nominalTiming.brp = 0;
    QTest::addRow("bad nominal timing") << c << false;
    c = config(0);
    c.dataTiming = timing(-5, 0, 99, 99, 99);
    QTest::addRow("classic ignores a bad data timing") << c << true;
    c = config(1);
    std::memset(&c.dataTiming, 0, sizeof c.dataTiming);
    QTest::addRow("CAN FD with all-zero data timing") << c << false;
    // Both queue sizes share the upper limit of 262144, and 0 is accepted too. The number goes
    // into the row name to keep the names distinct.
    for (quint32 n : {0u, 262144u, 262145u}) {
        c = config(0);
        c.rxQueueFrames = n;
        QTest::addRow("rxQueueFrames %u", n) << c << (n <= 262144u);
        c = config(0);
        c.txResultQueue = n;
        QTest::addRow("txResultQueue %u", n) << c << (n <= 262144u);
    }
}

void TestSdkRecords::configLimits()
{
    QFETCH(BRIVET_Config, c);
    QFETCH(bool, valid);
    QCOMPARE(sdk::validConfig(c), valid);
}

void TestSdkRecords::sendRules_data()
{
    QTest::addColumn<BRIVET_Frame>("f");
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<bool>("valid");
    const quint8 ext = BRIVET_FLAG_EXTENDED, rtr = BRIVET_FLAG_REMOTE, fd = BRIVET_FLAG_FD,
                 brs = BRIVET_FLAG_BRS;
    // Classic session
    QTest::addRow("classic: standard 0x7FF, 8 bytes") << frame(0x7FF, 0, 8) << 0u << true;
    // The extended flag raises the id limit from 11 bits (0x7FF) to 29 bits (0x1FFFFFFF); without
    // it 0x800 is already refused.
    QTest::addRow("classic: extended 0x1FFFFFFF") << frame(0x1FFFFFFF, ext, 8) << 0u << true;
    QTest::addRow("classic: remote, dataLen 8") << frame(0x123, rtr, 8) << 0u << true;
    QTest::addRow("classic: standard 0x800") << frame(0x800, 0, 8) << 0u << false;
    QTest::addRow("classic: extended 0x20000000") << frame(0x20000000, ext, 8) << 0u << false;
    QTest::addRow("classic: channel 1") << frame(0x123, 0, 8, 1) << 0u << false;
    // Bits 0x10 and 0x20 may not be set on a frame to send, although a detail record can carry
    // them, as the 0x3F row in toDetail_data shows.
    QTest::addRow("classic: flags 0x10") << frame(0x123, 0x10, 8) << 0u << false;
    QTest::addRow("classic: flags 0x20") << frame(0x123, 0x20, 8) << 0u << false;
    QTest::addRow("classic: dataLen 9") << frame(0x123, 0, 9) << 0u << false;
    QTest::addRow("classic: CAN FD bit") << frame(0x123, fd, 8) << 0u << false;
    QTest::addRow("classic: BRS bit") << frame(0x123, brs, 8) << 0u << false;
    QTest::addRow("classic: remote, dataLen 9") << frame(0x123, rtr, 9) << 0u << false;
    // CAN FD session
    QTest::addRow("fd: data frame of 12") << frame(0x123, fd, 12) << 1u << true;
    QTest::addRow("fd: BRS with 64") << frame(0x18DAF110, fd | brs | ext, 64) << 1u << true;
    QTest::addRow("fd: data frame of 0") << frame(0x123, fd, 0) << 1u << true;
    // CAN FD defines no remote frames, so in mode 1 a remote frame goes as a classic one, without
    // the FD and BRS bits.
    QTest::addRow("fd: remote, dataLen 5") << frame(0x123, rtr, 5) << 1u << true;
    QTest::addRow("fd: data frame without FD bit") << frame(0x123, 0, 8) << 1u << false;
    // Above 8, CAN FD only has the lengths 12, 16, 20, 24, 32, 48 and 64, so 9 and 13 cannot be
    // encoded.
    QTest::addRow("fd: length 13") << frame(0x123, fd, 13) << 1u << false;
    QTest::addRow("fd: length 9") << frame(0x123, fd, 9) << 1u << false;
    QTest::addRow("fd: remote with FD bit") << frame(0x123, rtr | fd, 5) << 1u << false;
    QTest::addRow("fd: remote with BRS bit") << frame(0x123, rtr | brs, 5) << 1u << false;
    QTest::addRow("fd: flags 0x10") << frame(0x123, fd | 0x10, 8) << 1u << false;
    QTest::addRow("fd: channel 1") << frame(0x123, fd, 8, 1) << 1u << false;
}

void TestSdkRecords::sendRules()
{
    QFETCH(BRIVET_Frame, f);
    QFETCH(quint32, mode);
    QFETCH(bool, valid);
    // The second argument is fixed at 0, and the rows with channel 1 must fail against it in both
    // modes.
    QCOMPARE(sdk::checkSendRules(f, 0, mode), valid);
}

void TestSdkRecords::toDetail_data()
{
    QTest::addColumn<CanFrame>("f");
    QTest::addColumn<QByteArray>("expected"); // all 96 bytes

    // Builds the expected record by byte offset rather than through the struct, so a moved field
    // shows up. The little-endian timestamp is at 0 to 7 and the id at 8 to 11, then flags, length
    // and channel at 12, 13 and 14; the rest stays zero. The timestamp 0x1122334455667788 starts
    // with byte 88.
    auto header = [](quint64 ts, quint32 id, quint8 flags, quint8 len, quint8 ch) {
        QByteArray b(96, '\0');
        qToLittleEndian(ts, b.data());
        qToLittleEndian(id, b.data() + 8);
        b[12] = char(flags);
        b[13] = char(len);
        b[14] = char(ch);
        return b;
    };

    CanFrame fd;
    fd.timestampUs = 0x1122334455667788ull;
    fd.canId = 0x1ABCDEF0;
    fd.isExtended = fd.isRtr = fd.isFd = fd.isBrs = fd.isEsi = fd.isError = true;
    fd.dlc = 64;
    fd.rawDlc = 15;
    fd.data = pattern(64, 1);
    fd.usbSeq = 0xA1B2;
    fd.hasControllerState = true;
    fd.nodeState = 2;
    fd.errorCode = 0x11;
    fd.tec = 130;
    fd.rec = 7;
    QByteArray e = header(fd.timestampUs, fd.canId, 0x3F, 64, 0);
    e.replace(16, 64, fd.data);
    qToLittleEndian(quint32(0xA1B2), e.data() + 80);
    e[84] = char(15);
    e[85] = 1;
    e[86] = 2;
    e[87] = 0x11;
    e[88] = char(130);
    e[89] = 7;
    QTest::addRow("CAN FD, every flag, 64 bytes") << fd << e;

    CanFrame remote;
    remote.canId = 0x123;
    remote.isRtr = true;
    remote.dlc = 4;
    // The length byte comes from dlc (4), but only the two bytes that data holds are copied; the
    // rest of the data area stays zero.
    remote.data = QByteArray::fromHex("AABB");
    // Set explicitly, because the rows that leave it alone expect 1 in byte 85.
    remote.hasControllerState = false;
    e = header(0, 0x123, 0x02, 4, 0);
    e.replace(16, 2, remote.data);
    // This row sets no rawDlc, and the record then holds 0xFF in byte 84.
    e[84] = char(0xFF);
    QTest::addRow("remote frame that carries data") << remote << e;

    CanFrame ch;
    ch.canId = 0x7FF;
    ch.channel = 0x101;
    ch.dlc = 1;
    ch.data = QByteArray(1, char(0x5A));
    e = header(0, 0x7FF, 0, 1, 1);
    e[16] = char(0x5A);
    e[84] = char(0xFF);
    e[85] = 1;
    QTest::addRow("channel 0x101 keeps the low byte") << ch << e;

    CanFrame big;
    big.canId = 0x10;
    big.isFd = true;
    big.dlc = 64;
    big.data = pattern(70, 9);
    e = header(0, 0x10, 0x04, 64, 0);
    e.replace(16, 64, big.data.left(64));
    e[84] = char(0xFF);
    e[85] = 1;
    QTest::addRow("70 data bytes cut to 64") << big << e;
}

void TestSdkRecords::toDetail()
{
    QFETCH(CanFrame, f);
    QFETCH(QByteArray, expected);
    const BRIVET_FrameDetail d = sdk::toFrameDetail(f);
    // Hex text makes a mismatch readable. The comparison spans the whole record, so the reserved
    // bytes must be zero as well.
    QCOMPARE(bytes(&d, sizeof d).toHex(' '), expected.toHex(' '));
}

void TestSdkRecords::fromDetail()
{
    BRIVET_FrameDetail d;
    std::memset(&d, 0xEE, sizeof d); // reserved bytes must not matter
    d.timestampUs = 42;
    d.canId = 0x18DAF110;
    d.flags = BRIVET_FLAG_EXTENDED | BRIVET_FLAG_FD | BRIVET_FLAG_BRS | BRIVET_FLAG_ESI | BRIVET_FLAG_ERROR;
    d.dataLen = 12;
    d.channel = 0xFE;
    d.usbSeq = 9;
    d.rawDlc = 9;
    d.hasControllerState = 2;
    d.nodeState = 3;
    d.errorCode = 4;
    d.tec = 5;
    d.rec = 6;
    CanFrame f = sdk::fromFrameDetail(d);
    QCOMPARE(f.txTrackId, 0u);
    QCOMPARE(f.status, int(TxStatus::Received));
    QCOMPARE(f.direction, quint8(0));
    QCOMPARE(f.channel, 0xFE);
    QCOMPARE(f.timestampUs, 42ull);
    QCOMPARE(f.canId, 0x18DAF110u);
    QCOMPARE(f.dlc, quint8(12));
    // The 0xEE fill also covers the data area, so twelve such bytes show that dataLen sets the
    // size.
    QCOMPARE(f.data, QByteArray(12, char(0xEE)));
    QCOMPARE(f.usbSeq, 9u);
    QCOMPARE(f.rawDlc, quint8(9));
    QVERIFY(f.hasControllerState);
    QVERIFY(f.isExtended && f.isFd && f.isBrs && f.isEsi && f.isError && !f.isRtr);
    QCOMPARE(f.nodeState, quint8(3));
    QCOMPARE(f.errorCode, quint8(4));
    QCOMPARE(f.tec, quint8(5));
    QCOMPARE(f.rec, quint8(6));

    // A remote frame keeps its length of 8 but comes back without data, although the record's data
    // bytes still hold 0xEE.
    d.flags = BRIVET_FLAG_REMOTE;
    d.dataLen = 8;
    d.hasControllerState = 0;
    f = sdk::fromFrameDetail(d);
    QVERIFY(f.isRtr);
    QCOMPARE(f.dlc, quint8(8));
    QVERIFY(f.data.isEmpty());
    QVERIFY(!f.hasControllerState);

    // A length byte beyond the record's 64 data bytes never reads past them.
    d.flags = BRIVET_FLAG_FD;
    d.dataLen = 200;
    f = sdk::fromFrameDetail(d);
    QCOMPARE(f.data.size(), 64);

    // The round trip of a received frame is lossless.
    CanFrame rx;
    rx.timestampUs = 123456789;
    rx.canId = 0x321;
    // dlc equals the data size: the way back takes the size from the length byte, so a mismatch
    // would not survive the round trip.
    rx.dlc = 3;
    rx.rawDlc = 3;
    rx.data = QByteArray::fromHex("010203");
    rx.hasControllerState = false;
    QVERIFY(sdk::fromFrameDetail(sdk::toFrameDetail(rx)) == rx);
}

QTEST_GUILESS_MAIN(TestSdkRecords)
#include "tst_sdkrecords.moc"
