// The BLF binary log: writer layout, containers, hostile files and the object types read.

#include "blfformat.h"
#include "blflayout.h"
#include "cantraceio.h"
#include "tracetestutil.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

#include <cstring>

using namespace TraceTest;

namespace {

CanTraceResult readBlf(const QByteArray &bytes, qint64 limit = kTraceFrameLimit)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return BlfFormat::read(buffer, limit);
}

// A file header that is zero apart from the signature and sizes. A file size of 0 is accepted by
// the reader, which lets tests append objects without keeping the field in step; a wrong nonzero
// size is refused.
QByteArray header(quint64 fileSize = 0)
{
    Blf::FileHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.signature, "LOGG", 4);
    h.headerSize = 144;
    h.fileSize = fileSize;
    return QByteArray(reinterpret_cast<const char *>(&h), sizeof h);
}

// Builds one inner object: signature, header size, version, total size, type, flags and time, then
// the body. Times are in nanoseconds unless the flags say otherwise, so 5000 is read as 5 us.
QByteArray object(quint32 type, const QByteArray &body, quint64 time = 0, quint32 flags = Blf::kTimeNanos,
                  quint16 version = 1)
{
    // Version 2 has a longer header, but the fields written here sit at the same offsets in both.
    const int headerSize = version == 2 ? 40 : 32;
    QByteArray o(headerSize, '\0');
    std::memcpy(o.data(), "LOBJ", 4);
    qToLittleEndian<quint16>(quint16(headerSize), o.data() + 4);
    qToLittleEndian<quint16>(version, o.data() + 6);
    // The stored size covers header and body together. No padding is added, so the next object
    // must follow directly.
    qToLittleEndian<quint32>(quint32(headerSize + body.size()), o.data() + 8);
    qToLittleEndian<quint32>(type, o.data() + 12);
    qToLittleEndian<quint32>(flags, o.data() + 16);
    qToLittleEndian<quint64>(time, o.data() + 24);
    return o + body;
}

// A classic message body: channel from 1, flags, length code, identifier, eight data bytes.
// Nothing is checked, so the malformed rows can ask for channel 0 or code 16.
QByteArray canMessage(quint16 channel, quint32 id, quint8 dlc, quint8 flags = 0)
{
    QByteArray b(16, '\0');
    qToLittleEndian<quint16>(channel, b.data());
    b[2] = char(flags);
    b[3] = char(dlc);
    qToLittleEndian<quint32>(id, b.data() + 4);
    // All eight bytes A0 to A7 are filled whatever the code says, since the body has a fixed size.
    for (int i = 0; i < 8; ++i)
        b[8 + i] = char(0xA0 + i);
    return b;
}

// qCompress puts a 4-byte length in front of the zlib stream. A container holds the bare stream,
// so those bytes are cut off.
QByteArray zlib(const QByteArray &data)
{
    return qCompress(data, 6).mid(4);
}

// A zlib stream of `size` zero bytes, deflated in pieces so that making it takes little memory.
QByteArray zlibZeros(qint64 size)
{
    z_stream s;
    std::memset(&s, 0, sizeof s);
    deflateInit(&s, 9);
    static const QByteArray zeros(64 * 1024, '\0');
    char piece[64 * 1024];
    QByteArray out;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        const qint64 n = qMin<qint64>(size, zeros.size());
        size -= n;
        // Z_FINISH may be given only with the last piece, as it ends the stream. 64 MiB takes 1024
        // rounds of 64 KiB, and size reaches 0 in the last one.
        flush = size == 0 ? Z_FINISH : Z_NO_FLUSH;
        // The cast is needed because next_in may be declared without const; deflate only reads
        // from it.
        s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        s.avail_in = uInt(n);
        // A full output buffer means deflate may still hold data, so it is called again until it
        // leaves some room. Moving on earlier would lose output.
        do {
            s.next_out = reinterpret_cast<Bytef *>(piece);
            s.avail_out = sizeof piece;
            deflate(&s, flush);
            out.append(piece, qsizetype(sizeof piece - s.avail_out));
        } while (s.avail_out == 0);
    }
    deflateEnd(&s);
    return out;
}

// A container around data already in its stored or compressed form.
QByteArray rawContainer(const QByteArray &data, quint16 method, quint32 declared)
{
    QByteArray o(32, '\0');
    std::memcpy(o.data(), "LOBJ", 4);
    qToLittleEndian<quint16>(16, o.data() + 4);
    qToLittleEndian<quint16>(1, o.data() + 6);
    // The stored size leaves the padding out. The 32 bytes are a 16-byte object head and a 16-byte
    // container header with the method and the declared inflated size.
    qToLittleEndian<quint32>(quint32(32 + data.size()), o.data() + 8);
    qToLittleEndian<quint32>(10, o.data() + 12);
    qToLittleEndian<quint16>(method, o.data() + 16);
    qToLittleEndian<quint32>(declared, o.data() + 24);
    // The padding is the remainder of the size by 4, not the gap to the next multiple of 4: 81
    // bytes get 1 byte, 83 get 3. Rounding up instead would put the next object at the wrong
    // place.
    return o + data + QByteArray((32 + data.size()) % 4, '\0');
}

// With -1 the declared size is the true one; other values let a test lie about it. Only method 2
// compresses, so data under an unsupported method is stored as it is.
QByteArray container(const QByteArray &inner, quint16 method = 2, qint64 declared = -1)
{
    return rawContainer(method == 2 ? zlib(inner) : inner, method, quint32(declared < 0 ? inner.size() : declared));
}

QByteArray file(const QByteArray &objects)
{
    return header() + objects;
}

// The standard good object: 48 bytes, made of a 32-byte header and a 16-byte body, at 5000 ns.
const QByteArray kOne = object(1, canMessage(1, 0x123, 8), 5000);

// Reads the peak resident size of the process in kB from Linux's status file, or -1 where that is
// not to be had. The peak does not go down when memory is freed, so two readings show whether the
// work between them went higher.
qint64 peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

class TestBlfFormat : public QObject
{
    Q_OBJECT

private slots:
    // Takes all three written object types through a file and checks them at three depths: the
    // file header, the inflated inner bytes, and the frames read back. rawDlc is set on each frame
    // because the last step compares whole frames.
    void roundTripAndHeader()
    {
        QList<CanFrame> frames;
        CanFrame a = frame(36000000500ull, 0x123, QByteArray::fromHex("0102030405060708"));
        a.rawDlc = 8;
        frames << a;
        CanFrame remote = frame(36000001501ull, 0x1ABCDEF, QByteArray(), 1);
        // Channel 254 is the highest the writer takes: it is stored as 255.
        remote.isExtended = true; remote.isRtr = true; remote.dlc = 8; remote.rawDlc = 8; remote.channel = 254;
        frames << remote;
        CanFrame code12 = frame(36000002000ull, 0x10, QByteArray(8, '\x33'));
        code12.rawDlc = 12;
        frames << code12;
        CanFrame fd = fdFrame(36000002999ull, 0x7FF, 64, true, true);
        fd.rawDlc = 15;
        frames << fd;
        // ESI without BRS, so that a mix-up of the two flag bits would show; the frame before has
        // both set.
        CanFrame fdTx = fdFrame(36000003000ull, 0x1FFFFFFF, 12, false, true);
        fdTx.isExtended = true; fdTx.direction = 1; fdTx.status = TxStatus::Sent; fdTx.rawDlc = 9;
        frames << fdTx;
        CanFrame error = frame(36000009000ull, 0x55, QByteArray::fromHex("AABB"), 1);
        error.isError = true; error.rawDlc = 2;
        frames << error;

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.blf"));
        const CanTraceResult written = CanTraceIo::write(path, frames);
        QVERIFY2(written.ok(), qPrintable(written.error));
        QCOMPARE(written.count, frames.size());
        const QByteArray bytes = readBytes(path);
        Blf::FileHeader h;
        // Copying into a struct, instead of casting the pointer, avoids relying on the alignment
        // of the byte array.
        std::memcpy(&h, bytes.constData(), sizeof h);
        QCOMPARE(QByteArray(h.signature, 4), QByteArray("LOGG"));
        QCOMPARE(quint32(h.headerSize), 144u);
        QCOMPARE(int(h.applicationId), 5);
        QCOMPARE(int(h.formatMajor), 2);
        QCOMPARE(int(h.formatMinor), 6);
        QCOMPARE(quint64(h.fileSize), quint64(bytes.size()));
        // Classic objects take 32 + 16 = 48 bytes, FD objects 32 + 84 = 116 and the error object
        // 32 + 32 = 64, which makes 440 in all.
        const quint64 inner = 48 * 3 + 116 * 2 + 64;
        // The size counts the file header and the container header as well: 144 + 440 + 32 = 616.
        QCOMPARE(quint64(h.uncompressedSize), 144 + inner + 32);
        // Six frames, six objects: the container around them is not counted.
        QCOMPARE(quint32(h.objectCount), 6u);
        // Eight little-endian 16-bit words: B207 is 1970, then month 1, weekday 4, day 1 and hour
        // 0A, with zeros down to milliseconds. The hour is UTC, so it does not depend on the time
        // zone.
        QCOMPARE(BlfFormat::systemTime(36000000000ull).toHex(),
                 QByteArray::fromHex("B2070100040001000A00000000000000").toHex());  // 1970-01-01 (Thu) 10:00
        // The start is the rounded-down base, not the first frame's time, which lies 500 us later.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&h.measurementStart), 16), BlfFormat::systemTime(36000000000ull));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&h.lastObjectTime), 16), BlfFormat::systemTime(36000009000ull));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(h.reserved), 72), QByteArray(72, '\0'));
        // The first inner object: header v1 in nanoseconds, 500 us after the base.
        QByteArray innerBytes(int(inner), '\0');
        uLongf size = uLongf(inner);
        // The stream starts after the file header and the container's 32 bytes, 176 in all. The
        // length passed may include container padding; inflating stops at the end of the stream.
        QCOMPARE(uncompress(reinterpret_cast<Bytef *>(innerBytes.data()), &size,
                            reinterpret_cast<const Bytef *>(bytes.constData() + 144 + 32), uLong(bytes.size() - 176)), Z_OK);
        QCOMPARE(quint64(size), inner);
        // Header size 32, version 1, total size 48 (hex 30), type 1 and time flag 2. The time
        // 20A107 is 0x07A120, which is 500000 ns.
        QCOMPARE(innerBytes.left(32).toHex(), QByteArray::fromHex("4C4F424A200001003000000001000000"
                                                                  "020000000000000020A1070000000000").toHex());
        QCOMPARE(qFromLittleEndian<quint32>(innerBytes.constData() + 48 * 3 + 116 * 2 + 12), 73u);
        // The bodies of the three written types: channel + 1, flags, code, identifier word, data.
        QCOMPARE(innerBytes.mid(32, 16).toHex(), QByteArray("0100000823010000" "0102030405060708"));
        // Channel 255 is ff00. Flag byte 81 joins the transmit bit 01 and the remote bit 80. The
        // identifier word is 0x81ABCDEF, whose top bit marks an extended identifier. The data
        // field stays in place, filled with zeros.
        QCOMPARE(innerBytes.mid(48 + 32, 16).toHex(), QByteArray("ff008108efcdab81" "0000000000000000"));
        // The flag byte 05 is FD (1) plus ESI (4), with the BRS bit (2) clear. 09 is the length
        // code and 0c the number of valid bytes. These 20 bytes and a data field fixed at 64 make
        // the 84-byte body.
        QByteArray fdBody = QByteArray::fromHex("0100" "01" "09" "ffffff9f" "00000000" "00" "05" "0c" "0000000000");
        fdBody += fdTx.data + QByteArray(64 - 12, '\0');
        QCOMPARE(innerBytes.mid(48 * 3 + 116 + 32, 84).toHex(), fdBody.toHex());
        // The error object keeps the length code 2 and the identifier 0x55 and still reserves
        // eight data bytes, of which two are used.
        QCOMPARE(innerBytes.mid(48 * 3 + 116 * 2 + 32, 32).toHex(),
                 QByteArray("0100" "0000" "00000000" "00" "00" "02" "00" "00000000" "55000000" "0000" "0000"
                            "aabb000000000000"));

        const CanTraceResult read = CanTraceIo::read(path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        // One difference is expected: the error frame was sent but comes back as received.
        QList<CanFrame> expected = frames;
        expected.last().direction = 0;  // type 73 carries no direction
        expected.last().status = TxStatus::Received;
        QCOMPARE(read.frames, expected);
    }

    // 400 us rounds down to base 0. The header then holds 16 zero bytes instead of a calendar
    // date, and reading them back must give base 0 again.
    void zeroBase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("z.blf"));
        QVERIFY(CanTraceIo::write(path, {frame(400, 1, QByteArray())}).ok());
        QCOMPARE(readBytes(path).mid(40, 16), QByteArray(16, '\0'));
        QCOMPARE(CanTraceIo::read(path).frames.first().timestampUs, 400ull);
    }

    // 3000 objects of 48 bytes make 144000 bytes, more than the 131072 at which the writer starts
    // a new container. The loop walks the containers by their stored sizes.
    void containers()
    {
        QList<CanFrame> frames;
        for (int i = 0; i < 3000; ++i)
        {
            frames << frame(quint64(i) * 100, quint32(i % 0x7FF), QByteArray(8, char(i)));
            frames.last().rawDlc = 8;
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("c.blf"));
        QVERIFY(CanTraceIo::write(path, frames).ok());
        const QByteArray bytes = readBytes(path);
        // Puts together a little-endian number byte by byte, from the highest down, so it works at
        // any offset.
        const auto word = [&bytes](qsizetype at) {
            quint32 value = 0;
            for (int i = 3; i >= 0; --i)
                value = (value << 8) | quint8(bytes.at(at + i));
            return value;
        };
        int count = 0;
        qsizetype pos = 144;
        while (pos < bytes.size()) {
            const quint32 size = word(pos + 8);
            const quint32 uncompressed = word(pos + 24);
            // A container may pass 131072 by less than one object, and 116 bytes is the largest
            // object written.
            QVERIFY(uncompressed < 131072 + 116);
            QCOMPARE(uncompressed % 48, 0u);  // no object spans two containers
            // Steps over the padding by the same remainder rule the fixtures use.
            pos += size + size % 4;
            ++count;
        }
        // Without this, the checks in the loop could pass on a single container and prove nothing
        // about splitting.
        QVERIFY(count > 1);
        QCOMPARE(CanTraceIo::read(path).frames, frames);
    }

    // Objects split across containers, as other writers do, join up; stored and zlib alike.
    void joinsSplitObjects_data()
    {
        QTest::addColumn<int>("method");
        QTest::addRow("stored") << 0;
        QTest::addRow("zlib") << 2;
    }
    void joinsSplitObjects()
    {
        QFETCH(int, method);
        QByteArray inner;
        for (int i = 0; i < 5; ++i)
            inner += object(1, canMessage(1, quint32(i), 8), quint64(i) * 1000);
        QByteArray objects;
        // The five objects make 240 bytes. Cut every 37 bytes they give seven pieces, the last of
        // 18, so object headers and bodies are both torn apart. Padding between the containers
        // must not get into the joined data: a stored piece of 37 bytes takes 69 bytes and gets 1.
        for (int cut = 0; cut < inner.size(); cut += 37)
            objects += container(inner.mid(cut, 37), quint16(method));
        const CanTraceResult result = readBlf(file(objects));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.count, 5);
        QCOMPARE(result.frames.last().canId, 4u);
        QCOMPARE(result.frames.last().timestampUs, 4ull);
    }

    // Each row spoils one thing in a file that is otherwise readable and names the exact error.
    // Offsets from 144 on lie in the container, whose size field is at + 8.
    void malformed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray good = file(container(kOne));
        // Proves the starting point is readable; otherwise each row could fail for some other
        // reason.
        QVERIFY(readBlf(good).ok());
        QByteArray b;
        const QString headerInvalid = QStringLiteral("BLF 文件头无效");
        QTest::addRow("short header") << good.left(71) << headerInvalid;
        b = good; b[0] = 'X'; QTest::addRow("signature") << b << headerInvalid;
        b = good; qToLittleEndian<quint32>(71, b.data() + 4); QTest::addRow("header size 71") << b << headerInvalid;
        b = good; qToLittleEndian<quint32>(4097, b.data() + 4); QTest::addRow("header size 4097") << b << headerInvalid;
        // Once the size field is not 0, it has to match the real length, even if it is off by only
        // one.
        b = good; qToLittleEndian<quint64>(quint64(good.size() + 1), b.data() + 16);
        QTest::addRow("file size off by one") << b << QStringLiteral("BLF 文件长度不完整");
        // 4000 is within the permitted header sizes but longer than this file, so the message is
        // about truncation, not an invalid header.
        b = good; qToLittleEndian<quint32>(4000, b.data() + 4); QTest::addRow("header beyond the file") << b << QStringLiteral("BLF 文件头截断");
        QTest::addRow("object head cut") << good.left(144 + 10) << QStringLiteral("BLF 对象头截断或无效");
        // An object cannot be smaller than its own 16-byte head. A size this small could also keep
        // a reader from moving forward.
        b = good; qToLittleEndian<quint32>(15, b.data() + 144 + 8); QTest::addRow("object size 15") << b << QStringLiteral("BLF 对象长度无效");
        b = good; qToLittleEndian<quint32>(33554433, b.data() + 144 + 8); QTest::addRow("object size 32 MiB + 1") << b << QStringLiteral("BLF 对象长度无效");
        const QByteArray stored = file(container(kOne, 0));
        // 144 + 32 + 48 = 224. The container is a multiple of 4 and has no padding, so cutting one
        // byte hits the data itself.
        const qsizetype storedEnd = 144 + 32 + kOne.size();
        QTest::addRow("object data cut") << stored.left(storedEnd - 1) << QStringLiteral("BLF 对象数据截断");
        {
            // A 49-byte stored container needs 1 byte of padding.
            const QByteArray odd = file(container(kOne + QByteArray(1, '\0'), 0));
            QVERIFY(readBlf(odd).ok());
            // Here the data is complete and only the padding byte is gone, which is an error of
            // its own.
            QTest::addRow("padding cut") << odd.chopped(1) << QStringLiteral("BLF 对象填充截断");
        }
        const QString sizeCheck = QStringLiteral("BLF 容器解压或长度校验失败");
        // The inflated length must equal the declared one; too short and too long are both
        // refused.
        QTest::addRow("declared size + 1") << file(container(kOne, 2, kOne.size() + 1)) << sizeCheck;
        QTest::addRow("declared size - 1") << file(container(kOne, 2, kOne.size() - 1)) << sizeCheck;
        QTest::addRow("stored size differs") << file(container(kOne, 0, kOne.size() + 1)) << sizeCheck;
        QTest::addRow("declared size above 32 MiB") << file(container(kOne, 2, 33554433)) << QStringLiteral("BLF 解压长度超出上限");
        QTest::addRow("method 1") << file(container(kOne, 1)) << QStringLiteral("BLF 压缩方法不支持");
        // Keeps the 16-byte head and follows it with 8 bytes, setting the size to 24. The object
        // is complete by its own account but too short for a container header.
        b = container(kOne, 0); b = b.left(16) + QByteArray(8, '\0'); qToLittleEndian<quint32>(24, b.data() + 8);
        QTest::addRow("container body below 16") << file(b) << QStringLiteral("BLF 容器头无效");
        const QString inner = QStringLiteral("BLF CAN 报文属性、DLC 或数据长度无效");
        // Sixteen bytes are enough for an object head, so they are read as one and fail on the
        // signature. Fewer left-over bytes are let through, as a row in accepted_data shows.
        QTest::addRow("16 zero bytes after the last object") << file(container(kOne + QByteArray(16, '\0'))) << inner;
        // The 20 bytes hold a valid head that promises 48, so the data ends within a frame.
        QTest::addRow("partial inner object") << file(container(kOne + kOne.left(20))) << QStringLiteral("BLF 最后一帧不完整");
        // Frames count only inside containers. At top level the same objects are stepped over, and
        // the file is left without any.
        QTest::addRow("CAN objects at top level") << file(kOne + kOne) << QStringLiteral("BLF 中没有 CAN 报文");
        // Up to 7 stray bytes before an object are tolerated, as accepted_data shows; 8 are not.
        QTest::addRow("8 junk bytes") << file(container(QByteArray(8, 'j') + kOne)) << inner;
        // With flags 0 the time has no unit, and none is assumed.
        QTest::addRow("no time unit") << file(container(object(1, canMessage(1, 1, 8), 0, 0))) << inner;
        // 2^61 units of 10 us do not fit in 64 bits once multiplied by 10. The product must not
        // wrap to a small, plausible time.
        QTest::addRow("10 us time that overflows")
            << file(container(object(1, canMessage(1, 1, 8), 0x2000000000000000ull, Blf::kTimeTenMicros))) << inner;
        QTest::addRow("channel 0") << file(container(object(1, canMessage(0, 1, 8)))) << inner;
        QTest::addRow("channel 257") << file(container(object(1, canMessage(257, 1, 8)))) << inner;
        // Length codes have four bits, so 15 is the highest.
        QTest::addRow("code 16") << file(container(object(1, canMessage(1, 1, 16)))) << inner;
        // A standard identifier has 11 bits and ends at 0x7FF. Without the extended bit, 0x800 is
        // invalid.
        QTest::addRow("standard id 0x800") << file(container(object(1, canMessage(1, 0x800, 1)))) << inner;
        // Objects inside a container have a tighter cap than containers: 1048577 is 1 MiB plus one
        // byte.
        QTest::addRow("inner object size above 1 MiB")
            << file(container([] { QByteArray o = kOne; qToLittleEndian<quint32>(1048577, o.data() + 8); return o; }())) << inner;
        QTest::addRow("header version 3")
            << file(container([] { QByteArray o = kOne; qToLittleEndian<quint16>(3, o.data() + 6); return o; }())) << inner;
        {
            QByteArray body(84, '\0');
            qToLittleEndian<quint16>(1, body.data());
            body[3] = 10;       // 16 bytes
            body[13] = 1;       // FD
            body[14] = 12;      // only 12 valid
            QTest::addRow("FD code 10 with 12 valid bytes") << file(container(object(100, body))) << inner;
        }
        {
            // CAN_FD_MESSAGE_64 shorter than its fixed part, or declaring a length that is
            // no CAN FD length and holding fewer bytes.
            QByteArray body(40 + 8, '\0');
            body[0] = 1;
            body[1] = 15;
            body[2] = 64;
            // Bit 12 is the FD flag in this object type. Channel 1, code 15 and 64 bytes are all
            // valid, so only the cut to 39 bytes is wrong.
            qToLittleEndian<quint32>(1u << 12, body.data() + 12);
            QTest::addRow("type 101 short of its fixed part") << file(container(object(101, body.left(39)))) << inner;
            // 10 is no CAN FD length, and only 4 bytes are there. A missing tail is filled with
            // zeros only when the declared length is a real one, as the 64-byte row in
            // accepted_data shows.
            body[1] = 8;
            body[2] = 10;
            QTest::addRow("type 101 holding fewer than 10 declared bytes")
                << file(container(object(101, body.left(40 + 4)))) << inner;
        }
        QTest::addRow("frame limit") << file(container(kOne + kOne + kOne + kOne)) << QStringLiteral("BLF 超过 1000 万帧上限");
    }
    void malformed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // The limit of 3 serves the last row; each of the others must fail on its own error before
        // that.
        const CanTraceResult result = readBlf(bytes, 3);
        QCOMPARE(result.error, error);
        QVERIFY(result.frames.isEmpty());
        QCOMPARE(result.count, 0);
    }

    // The counterpart of malformed_data: unusual files that must still give exactly one frame.
    void accepted_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CanFrame>("expected");
        CanFrame plain = frame(5, 0x123, QByteArray::fromHex("A0A1A2A3A4A5A6A7"));
        plain.rawDlc = 8;
        // Eight bytes are too few for an object head, so they are dropped as a remainder instead
        // of being reported.
        QTest::addRow("file size 0 and 8 zero bytes left") << file(container(kOne + QByteArray(8, '\0'))) << plain;
        QTest::addRow("7 junk bytes") << file(container(QByteArray(7, 'j') + kOne)) << plain;
        CanFrame f = plain;
        f.timestampUs = 50;
        // Five units of 10 us are 50 us.
        QTest::addRow("10 us units") << file(container(object(1, canMessage(1, 0x123, 8), 5, Blf::kTimeTenMicros))) << f;
        f.timestampUs = 5;
        QTest::addRow("header version 2") << file(container(object(1, canMessage(1, 0x123, 8), 5000, 2, 2))) << f;
        // Type 86 has the same first 16 bytes as type 1 and adds 8 more, which leave the frame
        // unchanged.
        QByteArray m2 = canMessage(1, 0x123, 8) + QByteArray(8, '\0');
        QTest::addRow("type 86") << file(container(object(86, m2, 5000))) << plain;
        f = plain;
        f.channel = 255;
        // Stored channels count from 1, so 256 is the highest and becomes 255 in the frame.
        QTest::addRow("channel 256") << file(container(object(1, canMessage(256, 0x123, 8), 5000))) << f;
        {
            QByteArray body(84, '\0');
            qToLittleEndian<quint16>(1, body.data());
            body[3] = 10;
            // Code 10 and 12 valid bytes would contradict each other on an FD frame. Without the
            // FD flag, the frame is classic: it keeps 8 bytes, and the code survives in rawDlc.
            body[14] = 12;
            std::memset(body.data() + 20, 0x42, 64);
            CanFrame classic = frame(0, 0, QByteArray(8, '\x42'));
            classic.rawDlc = 10;
            QTest::addRow("type 100 without the FD flag") << file(container(object(100, body))) << classic;
        }
        {
            QByteArray body(40 + 12, '\0');
            body[0] = 2;     // channel
            body[1] = 9;     // code
            body[2] = 12;    // valid bytes
            // The top bit marks an extended identifier; the rest is 0x100.
            qToLittleEndian<quint32>(0x80000100, body.data() + 4);
            // Bit 12 is FD and bit 13 is BRS.
            qToLittleEndian<quint32>((1u << 12) | (1u << 13), body.data() + 12);
            body[34] = 1;    // transmitted
            std::memset(body.data() + 40, 0x5A, 12);
            CanFrame fd = frame(0, 0x100, QByteArray(12, '\x5A'), 1);
            fd.isExtended = true; fd.isFd = true; fd.isBrs = true; fd.channel = 1; fd.rawDlc = 9;
            QTest::addRow("type 101") << file(container(object(101, body))) << fd;
            // An extended-data offset cuts the body; the missing data read as zeros.
            QByteArray cut = body + QByteArray(8, '\x77');
            // The offset counts from the start of the object: 32 header bytes, 40 fixed ones and 4
            // of data give 76. Only those 4 bytes belong to the frame, and the length stays 12.
            cut[35] = char(32 + 40 + 4);
            std::memset(cut.data() + 44, 0, 8);
            CanFrame padded = fd;
            padded.data = QByteArray(4, '\x5A') + QByteArray(8, '\0');
            QTest::addRow("type 101 with an ext-data offset") << file(container(object(101, cut))) << padded;
            // As a logger writes it: 64 valid bytes declared, 8 held; the rest read as zeros.
            QByteArray held(40 + 8, '\0');
            // The length of 64 fits code 15, so the 56 bytes that are not there are read as zeros
            // instead of causing an error.
            held[0] = 1;
            held[1] = 15;
            held[2] = 64;
            qToLittleEndian<quint32>(0x123, held.data() + 4);
            qToLittleEndian<quint32>(1u << 12, held.data() + 12);
            std::memset(held.data() + 40, 0x5A, 8);
            CanFrame fd64 = frame(0, 0x123, QByteArray(8, '\x5A') + QByteArray(56, '\0'));
            fd64.isFd = true;
            fd64.rawDlc = 15;
            QTest::addRow("type 101 holding fewer bytes than declared") << file(container(object(101, held))) << fd64;
        }
    }
    void accepted()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(CanFrame, expected);
        const CanTraceResult result = readBlf(bytes);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.frames, QList<CanFrame>{expected});
    }

    void zipBombs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // 64 MiB of zeros declared as 1 KiB, and far more than a declared 32 MiB.
        QTest::addRow("64 MiB declared as 1 KiB") << file(rawContainer(zlibZeros(64 * 1024 * 1024), 2, 1024));
        // 33554432 is exactly the permitted maximum. The declared size passes, and inflating
        // itself has to stop when the stream goes on beyond it.
        QTest::addRow("beyond a declared 32 MiB") << file(rawContainer(zlibZeros(200 * 1024 * 1024), 2, 33554432));
    }
    void zipBombs()
    {
        QFETCH(QByteArray, bytes);
        // Makes sure the inputs are small, so the memory they take themselves does not blur the
        // measurement.
        QVERIFY(bytes.size() < 300 * 1024);
        // Taken after the input exists, so only the read can raise the peak. Where either reading
        // is -1, the memory check is left out.
        const qint64 before = peakMemoryKb();
        const CanTraceResult result = readBlf(bytes);
        QCOMPARE(result.error, QStringLiteral("BLF 容器解压或长度校验失败"));
        const qint64 after = peakMemoryKb();
        // The fixtures are made in small pieces, so the peak shows what the read took: at most
        // the declared 32 MiB, never what the stream would inflate to.
        if (before > 0 && after > 0)
            QVERIFY2(after - before < 100 * 1024, qPrintable(QString::number(after - before)));
    }

    // Containers of objects that are no CAN frame are inflated only up to a bound while no
    // frame has come; after a first frame every container is read.
    void containersWithoutFrames_data()
    {
        QTest::addColumn<bool>("frameFirst");
        QTest::addColumn<QString>("error");
        QTest::addRow("no frame in 66 MiB") << false << QStringLiteral("BLF 解压 64 MiB 后仍没有 CAN 报文");
        QTest::addRow("a frame, then 66 MiB of other objects") << true << QString();
    }
    void containersWithoutFrames()
    {
        QFETCH(bool, frameFirst);
        QFETCH(QString, error);
        // Three 1 MiB objects of a type no reader knows in each of 22 containers.
        const QByteArray other = object(999, QByteArray(1048576 - 32, '\0'));
        // Each object is exactly 1 MiB with its header, which is the inner size limit. Three in a
        // container make 3 MiB, and 22 containers make 66 MiB, just beyond the 64 MiB bound.
        const QByteArray filler = container(other + other + other);
        QByteArray objects = frameFirst ? container(kOne) : QByteArray();
        for (int i = 0; i < 22; ++i)
            objects += filler;
        // A frame at the very end tells the two cases apart: with an early frame it is reached and
        // the count is 2; without one the read stops before it.
        objects += container(kOne);
        const CanTraceResult result = readBlf(file(objects));
        QCOMPARE(result.error, error);
        QCOMPARE(result.count, frameFirst ? 2 : 0);
    }

    void writerRefusals()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.blf"));
        QVERIFY(writeBytes(path, "old"));
        CanFrame ch255 = frame(0, 1, QByteArray());
        // It would be stored as 256. The writer refuses that although the reader accepts it, so
        // the two have different upper limits.
        ch255.channel = 255;
        QCOMPARE(CanTraceIo::write(path, {ch255}).error, QStringLiteral("BLF 报文属性或 CAN FD 长度无效"));
        QCOMPARE(CanTraceIo::write(path, {fdFrame(0, 1, 9)}).error, QStringLiteral("BLF 报文属性或 CAN FD 长度无效"));
        // Times are stored in nanoseconds from the base, here 0. 18446744073709552 us times 1000
        // is just above 2^64 - 1, so the last frame cannot be stored.
        QCOMPARE(CanTraceIo::write(path, {frame(0, 1, QByteArray()), frame(18446744073709552ull, 1, QByteArray())}).error,
                 QStringLiteral("BLF 时间范围过大"));
        // Three refused writes in a row have left the existing file as it was.
        QCOMPARE(readBytes(path), QByteArray("old"));
        QVERIFY(CanTraceIo::write(unopenablePath(dir.path(), QStringLiteral("blf")), {}).error
                    .startsWith(QStringLiteral("保存 BLF 失败：")));
        QVERIFY(CanTraceIo::read(dir.filePath(QStringLiteral("missing.blf"))).error
                    .startsWith(QStringLiteral("无法打开 BLF：")));
    }
};

QTEST_GUILESS_MAIN(TestBlfFormat)
#include "tst_blfformat.moc"
