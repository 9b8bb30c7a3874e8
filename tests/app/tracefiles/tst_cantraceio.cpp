// Dispatch by suffix, the frame validity rule, the DLC functions, CRC-32 and BRVT.

#include "brvtformat.h"
#include "cantraceio.h"
#include "tracetestutil.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

using namespace TraceTest;

namespace {

// A device that takes at most `room` more bytes.
class ShortDevice : public QIODevice
{
public:
    // Opens itself in the constructor because QIODevice refuses writes until a device is open, so
    // a test can pass it straight to a writer.
    explicit ShortDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Accepts what fits and reports that smaller count instead of an error, as a full disk can.
    // With 18 bytes of room, an 8-byte head passes and leaves 10, so a following 30-byte write
    // returns 10. A writer therefore has to compare the returned count with the requested one, not
    // just look for -1.
    qint64 writeData(const char *, qint64 len) override
    {
        const qint64 n = qMin(len, m_room);
        m_room -= n;
        return n;
    }
private:
    qint64 m_room;
};

// Frames that pass the validity rule while pushing fields to distinctive or extreme values, so a
// field that is dropped, swapped or narrowed shows up in the round trip. Compare what is read back
// with asStored(frames), not with the list itself, because two of the fields set here do not
// survive storage.
QList<CanFrame> everyField()
{
    QList<CanFrame> list;
    CanFrame a = frame(0x0123456789ABCDEFull, 0x123, QByteArray::fromHex("1122334455667788"));
    a.usbSeq = 0xDEADBEEF;
    a.tec = 200; a.rec = 17; a.nodeState = 2; a.errorCode = 0x1F;
    a.txTrackId = 99;             // not stored
    a.hasControllerState = false; // not stored
    list << a;
    // Status 0 to 4 is the full range accepted for transmitted frames. The loop uses direction 1
    // because a received frame with status 0 would be refused. The 29-bit identifier and channel
    // 255 are upper limits as well.
    for (int status = 0; status <= 4; ++status) {
        CanFrame t = frame(1000 + status, 0x1FFFFFFF, QByteArray::fromHex("01"), 1);
        t.isExtended = true;
        t.status = status;
        t.channel = 255;
        list << t;
    }
    CanFrame fd = fdFrame(5000, 0x7FF, 64, true, true);
    fd.rawDlc = 15;
    list << fd;
    // A remote frame carries a length but no data, so dlc 8 beside an empty payload has to
    // survive. Deriving dlc from the data size on reading would turn it into 0.
    CanFrame remote = frame(6000, 0x100, QByteArray());
    remote.isRtr = true;
    remote.dlc = 8;
    list << remote;
    CanFrame error = frame(7000, 0, QByteArray());
    error.isError = true;
    list << error;
    return list;
}

// Builds a complete recording in memory through the incremental writer: header, one record per
// frame, end record. The results of the calls are dropped and the end count comes from the list
// size, so pass only valid frames; a refused one would still be counted.
QByteArray brvtBytes(const QList<CanFrame> &frames)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CanTraceIo::beginBrvt(buffer);
    for (const CanFrame &f : frames)
        CanTraceIo::appendBrvt(buffer, f);
    CanTraceIo::finishBrvt(buffer, quint64(frames.size()));
    return buffer.data();
}

// Reads from memory, bypassing suffix dispatch and file opening, so the errors seen come from the
// format reader alone. The limit is a parameter so that the frame cap can be tested with a handful
// of frames.
CanTraceResult readBrvtBytes(const QByteArray &bytes, qint64 limit = kTraceFrameLimit)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return BrvtFormat::read(buffer, limit);
}

// A small recording of records of different lengths: classic, remote, CAN FD, transmitted.
QList<CanFrame> cutSample()
{
    CanFrame remote = frame(20, 0x200, QByteArray());
    remote.isRtr = true;
    remote.dlc = 4;
    CanFrame sent = frame(40, 0x1ABCDE, QByteArray::fromHex("aabb"), 1);
    sent.isExtended = true;
    return {frame(10, 0x100, QByteArray::fromHex("0102030405060708")), remote, fdFrame(30, 0x300, 12, true),
            sent, frame(50, 0x7FF, QByteArray::fromHex("ff"))};
}

// Rewrites the CRC of the record at `offset` so a later check is reached.
void fixCrc(QByteArray &bytes, int offset)
{
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + offset);
    qToLittleEndian<quint32>(crc32(bytes.constData() + offset + 8, length), bytes.data() + offset + 4);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data supplies rows for the
// slot of the same name without that ending, which then runs once per row and fetches the columns
// by name.
class TestCanTraceIo : public QObject
{
    Q_OBJECT

private slots:
    void crcCheckValue()
    {
        // The published check value of the common CRC-32 (the zlib and Ethernet variant). It pins
        // the algorithm independently of the BRVT code, whose tests compute their expected
        // checksums with this same function.
        QCOMPARE(crc32("123456789", 9), 0xCBF43926u);
    }

    // Rows sit on both sides of each limit. The variable f is reused, so a row without a fresh
    // assignment inherits the changes of the row before it: the extended rows build on the
    // standard 0x800 frame, and "classic remote with data" on the remote frame above it. Keep that
    // order when inserting rows.
    void validFrameRule_data()
    {
        QTest::addColumn<CanFrame>("frame");
        QTest::addColumn<bool>("valid");
        const CanFrame base = frame(0, 0x100, QByteArray::fromHex("0102"));
        CanFrame f = base;
        f.channel = 255; QTest::addRow("channel 255") << f << true;
        f.channel = 256; QTest::addRow("channel 256") << f << false;
        f.channel = -1; QTest::addRow("channel -1") << f << false;
        f = base; f.direction = 2; QTest::addRow("direction 2") << f << false;
        f = base; f.canId = 0x7FF; QTest::addRow("standard 0x7FF") << f << true;
        f.canId = 0x800; QTest::addRow("standard 0x800") << f << false;
        f.isExtended = true; f.canId = 0x1FFFFFFF; QTest::addRow("extended 0x1FFFFFFF") << f << true;
        f.canId = 0x20000000; QTest::addRow("extended 0x20000000") << f << false;
        f = frame(0, 1, QByteArray(9, 'x')); QTest::addRow("classic 9 bytes") << f << false;
        f = base; f.isBrs = true; QTest::addRow("classic with BRS") << f << false;
        f = frame(0, 1, QByteArray()); f.isRtr = true; f.dlc = 8;
        QTest::addRow("classic remote dlc 8") << f << true;
        f.data = QByteArray(8, '\0'); QTest::addRow("classic remote with data") << f << false;
        f = fdFrame(0, 1, 8); f.isRtr = true; QTest::addRow("FD remote") << f << false;
        // Nine bytes is not a length that a CAN FD length code can express, yet the frame counts
        // as valid. The validity rule and the code lookup are separate: dlcCode gives -1 for the
        // same frame.
        f = fdFrame(0, 1, 9); QTest::addRow("FD 9 bytes") << f << true;
        f = base; f.status = 0; QTest::addRow("Rx status 0") << f << false;
        f = frame(0, 1, QByteArray(), 1); f.status = 5; QTest::addRow("Tx status 5") << f << false;
        f.status = 0; QTest::addRow("Tx status 0") << f << true;
        f = base; f.dlc = 3; QTest::addRow("dlc differs from data") << f << false;
    }
    void validFrameRule()
    {
        QFETCH(CanFrame, frame);
        QFETCH(bool, valid);
        QCOMPARE(validFrame(frame), valid);
    }

    // A stored raw code is kept only if it agrees with the data length. Classic codes above 8 all
    // mean 8 bytes, so 12 stands for an 8-byte frame, while code 4 with 5 bytes is a contradiction
    // and gives -1. A raw code of 16 is outside the 4-bit range and counts as absent, so the 5
    // bytes give code 5.
    void dlcCode_data()
    {
        QTest::addColumn<CanFrame>("frame");
        QTest::addColumn<int>("code");
        CanFrame f = frame(0, 1, QByteArray(8, 'a'));
        f.rawDlc = 12; QTest::addRow("classic 8 bytes keeps code 12") << f << 12;
        f = fdFrame(0, 1, 9); QTest::addRow("FD 9 bytes") << f << -1;
        f = fdFrame(0, 1, 20); QTest::addRow("FD 20 bytes") << f << 11;
        f = fdFrame(0, 1, 64); QTest::addRow("FD 64 bytes") << f << 15;
        f = frame(0, 1, QByteArray(5, 'a')); f.rawDlc = 4; QTest::addRow("code 4 with 5 bytes") << f << -1;
        f.rawDlc = 16; QTest::addRow("code 16 is none") << f << 5;
    }
    void dlcCode()
    {
        QFETCH(CanFrame, frame);
        QFETCH(int, code);
        QCOMPARE(CanTraceIo::dlcCode(frame), code);
    }

    void dlcLength()
    {
        // Code 9 is where the two frame kinds part: CAN FD continues with 12 bytes, classic CAN
        // stays at 8. Codes outside 0 to 15 have no length and give -1.
        QCOMPARE(CanTraceIo::dlcLength(9, true), 12);
        QCOMPARE(CanTraceIo::dlcLength(9, false), 8);
        QCOMPARE(CanTraceIo::dlcLength(15, true), 64);
        QCOMPARE(CanTraceIo::dlcLength(16, true), -1);
        QCOMPARE(CanTraceIo::dlcLength(-1, false), -1);
    }

    void dispatchBySuffix()
    {
        QTemporaryDir dir;
        const QList<CanFrame> frames = {frame(10, 0x1, QByteArray::fromHex("AA"))};
        const QString upper = dir.filePath(QStringLiteral("X.BRVT"));
        QVERIFY(CanTraceIo::write(upper, frames).ok());
        // Checking the leading bytes shows that the upper-case suffix selected the BRVT writer; a
        // successful write and read back alone could also come from another format.
        QCOMPARE(readBytes(upper).left(4), QByteArray("BRVT"));
        QCOMPARE(CanTraceIo::read(upper).frames, frames);
        QVERIFY(CanTraceIo::supported(QStringLiteral("BRVT")));
        for (const char *s : {"csv", "asc", "blf", "trc", "brvt", "Csv"})
            QVERIFY(CanTraceIo::supported(QLatin1String(s)));
        QVERIFY(!CanTraceIo::supported(QStringLiteral("txt")));

        const QString message = QStringLiteral("支持的文件格式：CSV、ASC、BLF、TRC、BRVT");
        // One name has an unknown suffix and the other has none. The suffix has to be checked
        // before the file is touched: reading reports the format list although the file is
        // missing, and writing must not leave an empty file behind.
        for (const char *name : {"x.txt", "noext"}) {
            const QString path = dir.filePath(QLatin1String(name));
            QCOMPARE(CanTraceIo::read(path).error, message);  // missing file: not the open error
            const CanTraceResult written = CanTraceIo::write(path, frames);
            QCOMPARE(written.error, message);
            QCOMPARE(written.count, 0);
            QVERIFY(!QFile::exists(path));
        }
    }

    void brvtRoundTripEveryField()
    {
        const QList<CanFrame> frames = everyField();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("all.brvt"));
        const CanTraceResult written = CanTraceIo::write(path, frames);
        QVERIFY2(written.ok(), qPrintable(written.error));
        QCOMPARE(written.count, frames.size());
        QVERIFY(written.frames.isEmpty());
        const CanTraceResult read = CanTraceIo::read(path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.count, frames.size());
        // asStored puts the expected frames into the form a recording can return, since the fields
        // that are not stored cannot come back with the values set in everyField.
        QCOMPARE(read.frames, asStored(frames));

        // The incremental writer gives the same bytes.
        QCOMPARE(brvtBytes(frames), readBytes(path));
    }

    // Pins the layout byte by byte, which a round trip cannot do: a writer and reader changed in
    // the same way would still agree with each other while no longer reading existing recordings.
    void brvtGoldenBytes()
    {
        CanFrame f = frame(0x0102030405060708ull, 0x123, QByteArray::fromHex("AABB"), 1);
        f.isExtended = true;
        f.usbSeq = 7;
        f.channel = 2;
        f.tec = 1; f.rec = 2; f.nodeState = 3; f.errorCode = 4;
        f.rawDlc = 2;
        // Little-endian payload: timestamp at offset 0, identifier at 8, usbSeq at 12, channel at
        // 16, flags at 18, direction at 19, status at 20. Two length bytes follow, then tec, rec,
        // nodeState and errorCode at 23 to 26, and the data size at 27. Data starts at 28, so 2
        // data bytes make a payload of 30. The malformed-file tests poke these same offsets.
        const QByteArray payload = QByteArray::fromHex("0807060504030201" "23010000" "07000000" "0200"
                                                       "01" "01" "01" "02" "02" "01" "02" "03" "04" "02" "AABB");
        QByteArray expected = QByteArray("BRVT") + QByteArray::fromHex("01000000");
        char head[8];
        qToLittleEndian<quint32>(30, head);
        qToLittleEndian<quint32>(crc32(payload.constData(), payload.size()), head + 4);
        // The end record has 0 where a record has its payload length, then a 4-byte marker and the
        // frame count as 8 bytes, 16 bytes in total.
        expected += QByteArray(head, 8) + payload + QByteArray::fromHex("00000000" "21444E45" "0100000000000000");
        QCOMPARE(brvtBytes({f}).toHex(), expected.toHex());
        // Header 8, record head 8, payload 28 + 2, end record 16. The subtraction of 24 below
        // removes the header and end record, leaving the cost of a single record.
        QCOMPARE(brvtBytes({f}).size(), 8 + 8 + 30 + 16);
        // 44 bytes per classic 8-byte frame, 100 per 64-byte FD frame.
        QCOMPARE(brvtBytes({frame(0, 1, QByteArray(8, 'a'))}).size() - 24, 44);
        QCOMPARE(brvtBytes({fdFrame(0, 1, 64)}).size() - 24, 100);
    }

    // Each row damages one thing in a good three-frame file, and the exact message shows which
    // check caught it. Checks run in sequence, so damage meant for a later one must keep the
    // earlier ones satisfied; that is why rows aimed at the fields inside a payload repair the
    // checksum.
    void brvtMalformed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("error");
        const QList<CanFrame> three = {frame(1, 0x10, QByteArray::fromHex("0102")),
                                       frame(2, 0x11, QByteArray::fromHex("03")),
                                       frame(3, 0x12, QByteArray())};
        const QByteArray good = brvtBytes(three);
        const int first = 8;             // the first record head
        const int end = good.size() - 16;
        const qint64 full = kTraceFrameLimit;
        QByteArray b;

        const QString header = QStringLiteral("BRVT 文件头或版本无效");
        b = good; b[0] = 'X'; QTest::addRow("magic changed") << b << full << header;
        b = good; b[4] = 2; QTest::addRow("version 2") << b << full << header;
        QTest::addRow("empty file") << QByteArray() << full << header;
        // Cut short before any whole record: nothing to recover (recovery: brvtCutShort).
        QTest::addRow("header only, no end record") << good.left(first) << full
                                                    << QStringLiteral("BRVT 文件未正常结束：缺少结束记录");
        QTest::addRow("cut inside a record head") << good.left(first + 5) << full
                                                  << QStringLiteral("BRVT 文件不完整：缺少记录头");
        const QString length = QStringLiteral("BRVT 报文长度无效");
        // 27 is one below the fixed part of a payload. The checksum is left stale on purpose: the
        // length error is expected, so the length has to be judged before that many bytes are read
        // and checked.
        b = good; qToLittleEndian<quint32>(27, b.data() + first); QTest::addRow("length 27") << b << full << length;
        b = good; qToLittleEndian<quint32>(129, b.data() + first); QTest::addRow("length 129") << b << full << length;
        const QString crc = QStringLiteral("BRVT 报文截断或校验失败");
        b = good; b[first + 8 + 10] = char(b[first + 8 + 10] ^ 0x04); QTest::addRow("payload bit flipped") << b << full << crc;
        QTest::addRow("payload cut short") << good.left(first + 8 + 20) << full << crc;
        const QString dataLength = QStringLiteral("BRVT 数据长度无效");
        {
            // A 65-byte data size in a 93-byte record.
            QList<CanFrame> big = {fdFrame(1, 1, 64)};
            b = brvtBytes(big);
            // Grows a 64-byte frame by one data byte and updates the record length to 28 + 65 = 93
            // and the size byte to 65, so length and size agree. With the checksum repaired last,
            // only the limit of 64 data bytes is left to refuse it.
            b.insert(8 + 8 + 28, 'x');
            qToLittleEndian<quint32>(93, b.data() + 8);
            b[8 + 8 + 27] = 65;
            fixCrc(b, 8);
            QTest::addRow("data size 65") << b << full << dataLength;
        }
        // The first frame has 2 data bytes and a 30-byte payload. Claiming 1 makes the expected
        // payload 29, a mismatch that the repaired checksum no longer hides.
        b = good; b[first + 8 + 27] = 1; fixCrc(b, first); QTest::addRow("length is not 28 + N") << b << full << dataLength;
        const QString attributes = QStringLiteral("BRVT 报文属性无效");
        b = good; qToLittleEndian<quint16>(256, b.data() + first + 8 + 16); fixCrc(b, first);
        QTest::addRow("channel 256") << b << full << attributes;
        b = good; b[first + 8 + 20] = 0; fixCrc(b, first); QTest::addRow("Rx with status 0") << b << full << attributes;
        const QString endRecord = QStringLiteral("BRVT 结束记录或报文数量校验失败");
        // The lowest byte of the count, which is 3 in the good file. Both a higher and a lower
        // count are refused, so it has to match exactly.
        b = good; b[end + 8] = 4; QTest::addRow("end count + 1") << b << full << endRecord;
        b = good; b[end + 8] = 2; QTest::addRow("end count - 1") << b << full << endRecord;
        QTest::addRow("byte after the end record") << good + 'x' << full << endRecord;
        b = good; b[end + 4] = 'X'; QTest::addRow("end marker wrong") << b << full << endRecord;
        QTest::addRow("end record cut to 8 bytes, no frame") << brvtBytes({}).left(16) << full << endRecord;
        QTest::addRow("fourth frame above a limit of 3")
            << brvtBytes(three + QList<CanFrame>{frame(4, 1, QByteArray())}) << qint64(3)
            << QStringLiteral("BRVT 超过 1000 万帧上限");
    }
    void brvtMalformed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        const CanTraceResult result = readBrvtBytes(bytes, limit);
        QCOMPARE(result.error, error);
        // Refusal is all or nothing here: a wrong end count discards even the three intact frames
        // read before it.
        QVERIFY(result.frames.isEmpty());
        QCOMPARE(result.count, 0);
    }

    // A recording cut anywhere (a crash, a power cut) keeps every whole record before the
    // cut; cut before the first, or in its header, it is refused as before.
    void brvtCutShort_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("recovered");  // -1: refused
        const QByteArray whole = brvtBytes(cutSample());
        // Record ends, walked from the header by the length fields.
        QList<int> ends{8};
        // The list starts with the header end, so it holds one entry more than there are frames.
        // For this sample the ends are 8, 52, 88, 136, 174 and 211, with the 16-byte end record
        // bringing the file to 227 bytes.
        while (ends.size() <= cutSample().size())
            ends << ends.last() + 8 + int(qFromLittleEndian<quint32>(whole.constData() + ends.last()));
        QCOMPARE(ends.last(), whole.size() - 16);
        for (int cut = 0; cut < whole.size(); ++cut) {
            // Counts the record ends at or before the cut and takes off one for the header end. A
            // cut at 60 has 8 and 52 behind it, so 1 record is whole; a cut at exactly 52 also
            // gives 1. Inside the header the result is -1, and at 8 it is 0; both mean refusal.
            // Cuts within the end record still recover all five frames.
            const int complete = int(std::upper_bound(ends.cbegin(), ends.cend(), cut) - ends.cbegin()) - 1;
            const bool boundary = ends.contains(cut);
            QTest::addRow("%s %d, %d records whole", boundary ? "boundary at" : "inside a record at", cut, complete)
                << cut << (complete > 0 ? complete : -1);
        }
    }
    void brvtCutShort()
    {
        QFETCH(int, cut);
        QFETCH(int, recovered);
        const QList<CanFrame> frames = cutSample();
        const CanTraceResult result = readBrvtBytes(brvtBytes(frames).left(cut));
        if (recovered < 0) {
            QVERIFY(!result.ok());
            QVERIFY(result.frames.isEmpty());
            QVERIFY(result.notice.isEmpty());
            return;
        }
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.frames, asStored(frames.mid(0, recovered)));
        QCOMPARE(result.count, qint64(recovered));
        QCOMPARE(result.notice, QStringLiteral("文件未正常结束，已恢复 %1 帧").arg(recovered));
    }

    // A record that fails its checksum ends what is recovered, unless the file was closed
    // properly: then it is damage after the fact and the file is refused as before.
    void brvtChecksumFailure_data()
    {
        QTest::addColumn<int>("damaged");  // record whose payload bit flips
        QTest::addColumn<bool>("ended");
        QTest::addColumn<int>("recovered");  // -1: refused
        QTest::addRow("third of five, no end record") << 2 << false << 2;
        QTest::addRow("last of five, no end record") << 4 << false << 4;
        QTest::addRow("first of five, no end record") << 0 << false << -1;
        QTest::addRow("third of five, end record") << 2 << true << -1;
        QTest::addRow("last of five, end record") << 4 << true << -1;
    }
    void brvtChecksumFailure()
    {
        QFETCH(int, damaged);
        QFETCH(bool, ended);
        QFETCH(int, recovered);
        const QList<CanFrame> frames = cutSample();
        QByteArray bytes = brvtBytes(frames);
        // Dropping the 16-byte end record makes the file look like an interrupted recording, the
        // one case in which a bad checksum may end in recovery.
        if (!ended)
            bytes.chop(16);
        int at = 8;
        // Walks over the intact records by their length fields. For the third record this gives 8
        // + 44 + 36 = 88.
        for (int i = 0; i < damaged; ++i)
            at += 8 + int(qFromLittleEndian<quint32>(bytes.constData() + at));
        bytes[at + 8 + 9] = char(bytes.at(at + 8 + 9) ^ 0x10);  // a bit of the identifier
        const CanTraceResult result = readBrvtBytes(bytes);
        if (recovered < 0) {
            QCOMPARE(result.error, QStringLiteral("BRVT 报文截断或校验失败"));
            QVERIFY(result.frames.isEmpty());
            return;
        }
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.frames, asStored(frames.mid(0, recovered)));
        QCOMPARE(result.notice, QStringLiteral("文件未正常结束，已恢复 %1 帧").arg(recovered));
    }

    // A properly ended file carries no notice, whatever it holds.
    void brvtCompleteHasNoNotice()
    {
        // The empty recording is included because zero frames with a proper end record is a
        // complete file, unlike a bare header, which is refused.
        for (const QList<CanFrame> &frames : {QList<CanFrame>(), cutSample()}) {
            const CanTraceResult result = readBrvtBytes(brvtBytes(frames));
            QVERIFY2(result.ok(), qPrintable(result.error));
            QCOMPARE(result.count, qint64(frames.size()));
            QVERIFY(result.notice.isEmpty());
        }
    }

    void brvtAccepted()
    {
        // Header and an end record with count 0.
        const CanTraceResult empty = readBrvtBytes(brvtBytes({}));
        QVERIFY(empty.ok());
        QCOMPARE(empty.count, 0);

        const QList<CanFrame> three = {frame(1, 1, QByteArray()), frame(2, 2, QByteArray()), frame(3, 3, QByteArray())};
        // Exactly as many frames as the limit is allowed; only the next one is refused, as the
        // malformed rows show with a fourth frame.
        QCOMPARE(readBrvtBytes(brvtBytes(three), 3).count, 3);

        // Flag bits 6 and 7 are ignored.
        QByteArray b = brvtBytes({frame(1, 1, QByteArray::fromHex("01"))});
        // Payload offset 18 is the flag byte. The checksum has to be repaired afterwards, or the
        // file would be refused before the flags are interpreted.
        b[8 + 8 + 18] = char(0xC0);
        fixCrc(b, 8);
        const CanTraceResult flagged = readBrvtBytes(b);
        QVERIFY2(flagged.ok(), qPrintable(flagged.error));
        QCOMPARE(flagged.frames.first().data, QByteArray::fromHex("01"));
    }

    void brvtRefusedExportKeepsFile_data()
    {
        QTest::addColumn<CanFrame>("bad");
        CanFrame f = frame(0, 1, QByteArray());
        f.channel = 256; QTest::addRow("channel 256") << f;
        f = frame(0, 0x800, QByteArray()); QTest::addRow("standard 0x800") << f;
        f = frame(0, 1, QByteArray()); f.status = 0; QTest::addRow("Rx status 0") << f;
        f = frame(0, 1, QByteArray(), 1); f.status = 5; QTest::addRow("Tx status 5") << f;
    }
    void brvtRefusedExportKeepsFile()
    {
        QFETCH(CanFrame, bad);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.brvt"));
        QVERIFY(writeBytes(path, "previous content"));
        // The valid frame comes first so that the refusal happens partway through the export. The
        // existing file must keep its content even then, so output may replace the target only
        // once every frame has been accepted.
        const CanTraceResult result = CanTraceIo::write(path, {frame(0, 1, QByteArray()), bad});
        QCOMPARE(result.error, QStringLiteral("写入 BRVT 报文失败"));
        QCOMPARE(result.count, 0);
        QCOMPARE(readBytes(path), QByteArray("previous content"));
    }

    void brvtOpenFailures()
    {
        QTemporaryDir dir;
        const CanTraceResult missing = CanTraceIo::read(dir.filePath(QStringLiteral("missing.brvt")));
        QVERIFY(missing.error.startsWith(QStringLiteral("无法打开录制文件：")));
        const CanTraceResult unwritable =
            CanTraceIo::write(unopenablePath(dir.path(), QStringLiteral("brvt")), {frame(0, 1, QByteArray())});
        QVERIFY(unwritable.error.startsWith(QStringLiteral("保存 BRVT 失败：")));
    }

    // Each device runs out of room at a different point: 7 of the 8 header bytes, 5 of the 8 head
    // bytes, the head plus 10 of 30 payload bytes, and 15 of the 16 end bytes. A writer that
    // ignored a short count would report success for a truncated file.
    void shortWrites()
    {
        const CanFrame f = frame(1, 1, QByteArray::fromHex("0102"));
        ShortDevice header(7);
        QVERIFY(!CanTraceIo::beginBrvt(header));
        ShortDevice recordHead(5);
        QVERIFY(!CanTraceIo::appendBrvt(recordHead, f));
        ShortDevice payload(8 + 10);
        QVERIFY(!CanTraceIo::appendBrvt(payload, f));
        ShortDevice end(15);
        QVERIFY(!CanTraceIo::finishBrvt(end, 1));
        // Exactly enough for a record with 2 data bytes. Success here shows that the failures
        // above come from the missing room and not from the frame.
        ShortDevice enough(8 + 30);
        QVERIFY(CanTraceIo::appendBrvt(enough, f));
        CanFrame bad = f;
        bad.channel = 300;
        // Ample room, so the failure can only come from the channel, which is above 255.
        ShortDevice refused(1000);
        QVERIFY(!CanTraceIo::appendBrvt(refused, bad));
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc include that follows is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCanTraceIo)
#include "tst_cantraceio.moc"
