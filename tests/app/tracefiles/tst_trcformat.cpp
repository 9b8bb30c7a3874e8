// The TRC text trace: the 2.1 writer and every version the reader knows.

#include "cantraceio.h"
#include "texttracereader.h"
#include "tracetestutil.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

using namespace TraceTest;

namespace {

// Reads from memory, so no file name or suffix plays a part. It leaves the frame limit at its
// default; longTrace() calls readText() itself to set one.
CanTraceResult readTrc(const QByteArray &text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return TextTrace::readText(buffer, false);
}

QString invalidLine(int n)
{
    return QStringLiteral("TRC 第 %1 行：时间、通道、ID、帧类型或 DLC/数据长度无效").arg(n);
}

// Lines replaced in a generated trace, by their index after the header.
using ReplacedLines = QMap<int, QByteArray>;

// Day 25569 is time zero here, so the offset of a line is directly its timestamp: 1.000 ms becomes
// 1000 µs.
const QByteArray k21 = ";$FILEVERSION=2.1\n;$STARTTIME=25569\n;$COLUMNS=N,O,T,B,I,d,R,L,D\n";

} // namespace

// The first test pins the text of the writer and reads it back; the ones after it feed
// hand-written text to the reader through readTrc(), by header, version and identifier. Then come
// the refusals of the writer, and at the end long inputs that the reader splits among threads.
class TestTrcFormat : public QObject
{
    Q_OBJECT

private slots:
    void goldenOutput()
    {
        // Ten hours in microseconds, which is 10/24 = 0.41666… of a day after 25569 in the
        // expected $STARTTIME.
        const quint64 base = 36000000000ull;
        QList<CanFrame> frames;
        CanFrame a = frame(base, 0x123, QByteArray::fromHex("1122334455667788"));
        frames << a;
        CanFrame remote = frame(base + 12345, 0x18FEF100, QByteArray(), 1);
        // A remote frame asks for 8 bytes but carries none, so its line has the length 8 followed
        // by a dash.
        remote.isExtended = true; remote.isRtr = true; remote.dlc = 8;
        frames << remote;
        // The last two arguments of fdFrame() choose the type word: neither gives FD, the first
        // alone FB, the second alone FE and both BI.
        frames << fdFrame(base + 20000, 0x7FF, 12);
        frames << fdFrame(base + 20001, 0x7FF, 8, true, false);
        frames << fdFrame(base + 20002, 0x7FF, 0, false, true);
        frames << fdFrame(base + 20003, 0x7FF, 64, true, true);
        CanFrame ext = frame(base + 999999, 0x123, QByteArray());
        // The same identifier as the first frame, but extended. Only the number of digits tells
        // them apart in the file: 00000123 against 0123.
        ext.isExtended = true;
        // The file counts buses from 1, so channel 3 is written as bus 4.
        ext.channel = 3;
        frames << ext;
        CanFrame error = frame(base + 1000000, 0, QByteArray());
        // Written as an ordinary DT line with identifier 0000 and no data, so the file no longer
        // shows that it was an error.
        error.isError = true;
        frames << error;

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("g.trc"));
        const CanTraceResult result = CanTraceIo::write(path, frames);
        QVERIFY2(result.ok(), qPrintable(result.error));
        const QByteArray text = readBytes(path);
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.value(0), QByteArray(";$FILEVERSION=2.1"));
        QCOMPARE(lines.value(1), QByteArray(";$STARTTIME=25569.416666666667879"));
        // The same base as $STARTTIME, as whole microseconds instead of a fraction of a day. The
        // reader prefers this line, see baseCommentWins().
        QCOMPARE(lines.value(2), QByteArray(";$BRIVET_BASE_US=36000000000"));
        QCOMPARE(lines.value(3), QByteArray(";$COLUMNS=N,O,T,B,I,d,R,L,D"));
        QCOMPARE(lines.value(4), QByteArray("1 0.000 DT 1 0123 Rx - 8 11 22 33 44 55 66 77 88"));
        QCOMPARE(lines.value(5), QByteArray("2 12.345 RR 1 18FEF100 Tx - 8 -"));
        // The L column holds the DLC code and not the length: 9 stands for the 12 bytes that
        // follow, and 15 below for 64.
        QCOMPARE(lines.value(6), QByteArray("3 20.000 FD 1 07FF Rx - 9 01 08 0F 16 1D 24 2B 32 39 40 47 4E"));
        QVERIFY(lines.value(7).startsWith("4 20.001 FB 1 07FF Rx - 8 "));
        QCOMPARE(lines.value(8), QByteArray("5 20.002 FE 1 07FF Rx - 0 -"));
        QVERIFY(lines.value(9).startsWith("6 20.003 BI 1 07FF Rx - 15 01 08"));
        QCOMPARE(lines.value(10), QByteArray("7 999.999 DT 4 00000123 Rx - 0 -"));
        QCOMPARE(lines.value(11), QByteArray("8 1000.000 DT 1 0000 Rx - 0 -"));
        // Four header lines, eight messages and the empty piece after the last line break.
        QCOMPARE(lines.size(), 13);

        // Exact round trip of every stored field; error frames come back as data frames.
        const CanTraceResult read = CanTraceIo::read(path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QList<CanFrame> expected = frames;
        for (CanFrame &f : expected) {
            // The reader fills rawDlc from the L column, so the expected frames need the code as
            // well: 9 for the frame of 12 bytes.
            f.rawDlc = quint8(CanTraceIo::dlcCode(f));
            f.isError = false;
        }
        QCOMPARE(read.frames, expected);
    }

    void baseCommentWins()
    {
        const QByteArray line = "1 1.000 DT 1 0001 Rx - 0 -\n";
        // 5 µs from the base comment plus 1.000 ms gives 1005. Day 25570 would have added 86400 s.
        // The next check swaps the two header lines, because their order must not matter.
        QCOMPARE(readTrc(";$FILEVERSION=2.1\n;$BRIVET_BASE_US=5\n;$STARTTIME=25570\n;$COLUMNS=N,O,T,B,I,d,R,L,D\n" + line)
                     .frames.first().timestampUs, 1005ull);
        QCOMPARE(readTrc(";$FILEVERSION=2.1\n;$STARTTIME=25570\n;$BRIVET_BASE_US=5\n;$COLUMNS=N,O,T,B,I,d,R,L,D\n" + line)
                     .frames.first().timestampUs, 1005ull);
        // One and a half days after 25569 plus the millisecond of the line; the semicolon at the
        // end is ignored.
        QCOMPARE(readTrc(";$FILEVERSION=2.1\n;$STARTTIME=25570.5;\n;$COLUMNS=N,O,T,B,I,d,R,L,D\n" + line)
                     .frames.first().timestampUs, 86400000000ull + 43200000000ull + 1000);
        // A semicolon inside the number is dropped and does not end it: the value is 25569, so the
        // base is 0. Cut off at the semicolon it would be 25, which lies before day 25569.
        QCOMPARE(readTrc(";$FILEVERSION=2.1\n;$STARTTIME=25;569\n;$COLUMNS=N,O,T,B,I,d,R,L,D\n" + line)
                     .frames.first().timestampUs, 1000ull);
        // One day before time zero cannot be a base, as timestamps are unsigned. The header alone
        // brings the error, with no message line needed.
        QCOMPARE(readTrc(";$STARTTIME=25568\n").error, QStringLiteral("TRC 开始时间无效"));
        QCOMPARE(readTrc(";$STARTTIME=abc\n").error, QStringLiteral("TRC 开始时间无效"));
        // Number parsers may accept this word, so it needs a refusal apart from that of plain
        // text.
        QCOMPARE(readTrc(";$STARTTIME=nan\n").error, QStringLiteral("TRC 开始时间无效"));
    }

    void versions_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<CanFrame>>("expected");

        // Version 1.0 gives whole milliseconds, so 1841 is 1841000 µs. It has no column for bus or
        // direction, which leaves channel 0 and received.
        CanFrame a = frame(1841000, 1, QByteArray::fromHex("0102030405060708"));
        a.rawDlc = 8;
        // The word ERROR stands between length and data and marks the frame; identifier and data
        // bytes are kept.
        CanFrame b = frame(1842000, 8, QByteArray::fromHex("00190808"));
        b.isError = true; b.rawDlc = 4;
        CanFrame c = frame(1844000, 0x100, QByteArray());
        c.isRtr = true; c.dlc = 3; c.rawDlc = 3;
        // Four lines but three frames: the line with identifier FFFFFFFF is skipped without an
        // error.
        QTest::addRow("1.0") << QByteArray(";$FILEVERSION=1.0\n;$STARTTIME=25569\n"
                                          "     1) 1841 0001 8 01 02 03 04 05 06 07 08\n"
                                          "     2) 1842 0008 4 ERROR 00 19 08 08\n"
                                          "     3) 1843 FFFFFFFF 4 00 00 00 04\n"
                                          "     4) 1844 0100 3 RTR\n")
                             << QString() << QList<CanFrame>{a, b, c};

        // One decimal of a millisecond: 17535.4 is 17535400 µs. Without $STARTTIME the base is 0.
        CanFrame t = frame(17535400, 0x100, QByteArray(8, '\0'), 1);
        t.isExtended = true; t.rawDlc = 8;
        CanFrame e = frame(17600000, 0x5, QByteArray::fromHex("AA"));
        e.isError = true; e.rawDlc = 1;
        CanFrame r = frame(48937600, 0x704, QByteArray());
        r.isRtr = true; r.dlc = 1; r.rawDlc = 1;
        // The Warng line gives no frame, while the Error line becomes an error frame with its
        // identifier and data.
        QTest::addRow("1.1") << QByteArray(";$FILEVERSION=1.1\n"
                                          "     1)     17535.4  Tx     00000100  8  00 00 00 00 00 00 00 00\n"
                                          "     2)     17540.3  Warng  FFFFFFFF  4  00 00 00 08  BUSHEAVY\n"
                                          "     3)     17600.0  Error  0005  1  AA\n"
                                          "     4)     48937.6  Rx         0704  1  RTR\n")
                             << QString() << QList<CanFrame>{t, e, r};
        // Bus 2 in the file is channel 1. The 1.2 and the 1.3 row share this frame, because the
        // reserved word of 1.3 may be any text and changes nothing.
        CanFrame bus = frame(1000, 0x10, QByteArray::fromHex("01"));
        bus.channel = 1; bus.rawDlc = 1;
        QTest::addRow("1.2 with ; on STARTTIME") << QByteArray(";$FILEVERSION=1.2\n;$STARTTIME=25569;\n 1) 1.0 2 Rx 0010 1 01\n")
                                                 << QString() << QList<CanFrame>{bus};
        // Nine data bytes are there, yet the length is refused: the 1.2 line stays within the 8
        // bytes of a classic frame.
        QTest::addRow("1.2 DLC 9") << QByteArray(";$FILEVERSION=1.2\n 1) 1.0 2 Rx 0010 9 01 02 03 04 05 06 07 08 09\n")
                                   << invalidLine(2) << QList<CanFrame>{};
        QTest::addRow("1.3 reserved word") << QByteArray(";$FILEVERSION=1.3\n 1) 1.0 2 Rx 0010 anything 1 01\n")
                                           << QString() << QList<CanFrame>{bus};

        CanFrame fd = fdFrame(2000, 0x20, 20);
        fd.data = QByteArray(20, '\x11');
        // The column l holds the length in bytes, so 20 means 20 bytes. Read as L it would be a
        // code, and 20 is above the highest one, 15.
        QTest::addRow("2.0 with l") << QByteArray(";$FILEVERSION=2.0\n;$COLUMNS=N,O,T,I,d,l,D\n"
                                                 "1 2.000 FD 0020 Rx 20 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11\n")
                                    << QString() << QList<CanFrame>{fd};
        // No DLC code stands for 9 bytes, but a length from the column l is taken as it is. The
        // writer refuses the same frame, see exportRefusal_data().
        CanFrame fd9 = fdFrame(2000, 0x20, 9);
        fd9.data = QByteArray(9, '\x11');
        QTest::addRow("2.0 FD length 9") << QByteArray(";$FILEVERSION=2.0\n;$COLUMNS=N,O,T,I,d,l,D\n"
                                                      "1 2.000 FD 0020 Rx 9 11 11 11 11 11 11 11 11 11\n")
                                         << QString() << QList<CanFrame>{fd9};
        // Without the column B the frame goes to channel 0.
        CanFrame noBus = frame(1000, 0x10, QByteArray::fromHex("01"));
        noBus.rawDlc = 1;
        QTest::addRow("2.1 without B") << QByteArray(";$FILEVERSION=2.1\n;$COLUMNS=N,O,T,I,d,R,L,D\n1 1.000 DT 0010 Rx - 1 01\n")
                                       << QString() << QList<CanFrame>{noBus};
        // Channels are bus numbers less one, so bus 0 has none. Bus 257 in the next row is refused
        // as well.
        QTest::addRow("bus 0") << k21 + "1 1.000 DT 0 0010 Rx - 1 01\n" << invalidLine(4) << QList<CanFrame>{};
        QTest::addRow("bus 257") << k21 + "1 1.000 DT 257 0010 Rx - 1 01\n" << invalidLine(4) << QList<CanFrame>{};
        QTest::addRow("1.5") << QByteArray(";$FILEVERSION=1.5\n 1) 1.0 0010 1 01\n")
                             << QStringLiteral("不支持此 TRC 文件版本：1.5") << QList<CanFrame>{};
        QTest::addRow("4.0") << QByteArray(";$FILEVERSION=4.0\n1 1.000 DT 0010 Rx - 1 01\n")
                             << QStringLiteral("不支持此 TRC 文件版本：4.0") << QList<CanFrame>{};
        // The version is judged at the first message and not at the header, so a file with nothing
        // but an unknown version counts as empty.
        QTest::addRow("version with header only") << QByteArray(";$FILEVERSION=4.0\n")
                                                  << QStringLiteral("文件中没有 CAN 报文") << QList<CanFrame>{};
        // From 2.0 on the header names the order of the columns, so without it a message cannot be
        // taken apart. Each 1.x version has a fixed layout.
        QTest::addRow("2.x without COLUMNS") << QByteArray(";$FILEVERSION=2.1\n1 1.000 DT 1 0010 Rx - 1 01\n")
                                             << QStringLiteral("TRC 缺少 $COLUMNS") << QList<CanFrame>{};
        QTest::addRow("columns without d") << QByteArray(";$FILEVERSION=2.1\n;$COLUMNS=N,O,T,B,I,R,L,D\n1 1.000 DT 1 0010 - 1 01\n")
                                           << invalidLine(3) << QList<CanFrame>{};

        CanFrame dt = frame(1000, 0x10, QByteArray::fromHex("01"));
        dt.rawDlc = 1;
        // An ER line gives a frame with identifier 0 and no data; its five data bytes describe the
        // error and are not kept.
        CanFrame er = frame(1334522, 0, QByteArray());
        er.isError = true;
        // Five lines but two frames: ST, EC and EV are passed over without an error, and a dash as
        // identifier is accepted there and for ER.
        QTest::addRow("types") << k21 + "1 1.000 DT 1 0010 Rx - 1 01\n"
                                        "2 1.100 ST 1 - Rx - 4 00 00 00 08\n"
                                        "3 1.200 EC 1 - Rx - 0 -\n"
                                        "4 1.300 EV 1 - Rx - 0 -\n"
                                        "5 1334.522 ER 1 - Rx - 5 04 00 02 00 00\n"
                               << QString() << QList<CanFrame>{dt, er};
        CanFrame er2 = er;
        er2.channel = 2;
        // A second header in mid-text takes over: the last line is read with its bus column, so
        // bus 3 gives channel 2. The 2.0 ER line has neither identifier nor length and is still
        // read. Its header names l, so the first frame has no code and its rawDlc is 0xFF.
        QTest::addRow("published ER layouts")
            << QByteArray(";$FILEVERSION=2.0\n;$COLUMNS=N,O,T,I,d,l,D\n"
                          "1 1.000 DT 0010 Rx 1 01\n"
                          "6 1334.522 ER          Rx    04 00 02 00 00\n"
                          ";$FILEVERSION=2.1\n;$COLUMNS=N,O,T,B,I,d,R,L,D\n"
                          "7 1334.522 ER 3         - Rx -  5    04 00 02 00 00\n")
            << QString() << QList<CanFrame>{[&] { CanFrame f = dt; f.rawDlc = 0xFF; return f; }(), er, er2};
        QTest::addRow("type XX") << k21 + "\n1 1.000 XX 1 0010 Rx - 1 01\n"
                                 << QStringLiteral("TRC 第 5 行：不支持报文类型 XX") << QList<CanFrame>{};
    }
    void versions()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QFETCH(QList<CanFrame>, expected);
        const CanTraceResult result = readTrc(text);
        QCOMPARE(result.error, error);
        // Rows with an error expect an empty list, so frames read before the failing line must not
        // be handed back.
        QCOMPARE(result.frames, expected);
    }

    // Up to four digits mean a standard identifier, unless the value is above 7FF. More digits
    // mean an extended one, whatever the value: 0123 is standard, 0000124 is extended.
    void identifiers_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<quint32>("id");
        QTest::addRow("0123") << QStringLiteral("0123") << true << false << 0x123u;
        QTest::addRow("07FF") << QStringLiteral("07FF") << true << false << 0x7FFu;
        QTest::addRow("0000") << QStringLiteral("0000") << true << false << 0u;
        // Four digits, but 0x800 does not fit into 11 bits, so it is read as extended.
        QTest::addRow("0800") << QStringLiteral("0800") << true << true << 0x800u;
        QTest::addRow("00000123") << QStringLiteral("00000123") << true << true << 0x123u;
        QTest::addRow("0000124") << QStringLiteral("0000124") << true << true << 0x124u;
        QTest::addRow("CF00400") << QStringLiteral("CF00400") << true << true << 0xCF00400u;
        // A trailing x marks the identifier as extended, though 123 alone would be standard.
        QTest::addRow("123x") << QStringLiteral("123x") << true << true << 0x123u;
        // One above 1FFFFFFF, the largest value of 29 bits. The last two columns are not looked at
        // in an invalid row.
        QTest::addRow("20000000") << QStringLiteral("20000000") << false << true << 0u;
    }
    void identifiers()
    {
        QFETCH(QString, word);
        QFETCH(bool, valid);
        QFETCH(bool, extended);
        QFETCH(quint32, id);
        const CanTraceResult result = readTrc(k21 + "1 1.000 DT 1 " + word.toLatin1() + " Rx - 0 -\n");
        QCOMPARE(result.ok(), valid);
        if (valid) {
            QCOMPARE(result.frames.first().isExtended, extended);
            QCOMPARE(result.frames.first().canId, id);
        } else {
            QCOMPARE(result.error, invalidLine(4));
        }
    }

    void exportRefusal_data()
    {
        QTest::addColumn<CanFrame>("bad");
        QTest::addRow("FD with 9 bytes") << fdFrame(0, 1, 9);
        CanFrame f = frame(0, 1, QByteArray(4, 'a'));
        // The stored code contradicts the data: code 3 means three bytes, and there are four.
        f.rawDlc = 3;
        QTest::addRow("code 3 with 4 bytes") << f;
        // Not marked as extended, so the identifier has to fit into 11 bits.
        f = frame(0, 0x800, QByteArray());
        QTest::addRow("standard id 0x800") << f;
    }
    void exportRefusal()
    {
        QFETCH(CanFrame, bad);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.trc"));
        QVERIFY(writeBytes(path, "old"));
        // The bad frame comes second, after one that could be written. The export must still write
        // nothing: the count is 0 and the old file keeps its contents.
        const CanTraceResult result = CanTraceIo::write(path, {frame(0, 1, QByteArray()), bad});
        QCOMPARE(result.error, QStringLiteral("报文属性或 CAN FD 数据长度无效，无法导出标准记录文件"));
        QCOMPARE(result.count, 0);
        QCOMPARE(readBytes(path), QByteArray("old"));
        // Only the start of the message is compared, because the rest may differ from system to
        // system.
        QVERIFY(CanTraceIo::write(unopenablePath(dir.path(), QStringLiteral("trc")), {}).error
                    .startsWith(QStringLiteral("保存失败：")));
        QVERIFY(CanTraceIo::read(dir.filePath(QStringLiteral("missing.trc"))).error
                    .startsWith(QStringLiteral("无法打开数据文件：")));
    }

    // Long traces are read in runs of lines on several threads: the frames, the failing line
    // and the frame limit are those of reading one line after the other, wherever the runs end.
    void longTrace_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<ReplacedLines>("replaced");
        QTest::addColumn<qint64>("frameLimit");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("frames");  // frames read when there is no error

        const QByteArray bad = "9 9.000 DT 1 0010 Rx - 1 GG";
        QTest::addRow("clean, many runs") << 70000 << ReplacedLines{} << qint64(kTraceFrameLimit) << QString() << 70000;
        QTest::addRow("bad line in a later run") << 70000 << ReplacedLines{{40000, bad}} << qint64(kTraceFrameLimit)
                                                 << invalidLine(40004) << 0;
        // The later line fails for another reason, so the message shows which one was reported:
        // the first in the file, whichever thread finishes first.
        QTest::addRow("two bad lines, the earlier wins")
            << 70000 << ReplacedLines{{16384, bad}, {50000, "x x XX 1 0010 Rx - 1 01"}}
            << qint64(kTraceFrameLimit) << invalidLine(16388) << 0;
        QTest::addRow("unknown type in a later run")
            << 70000 << ReplacedLines{{33000, "9 9.000 XX 1 0010 Rx - 1 01"}, {60000, bad}}
            << qint64(kTraceFrameLimit) << QStringLiteral("TRC 第 33004 行：不支持报文类型 XX") << 0;
        QTest::addRow("bad last line") << 40000 << ReplacedLines{{39999, bad}} << qint64(kTraceFrameLimit)
                                       << invalidLine(40003) << 0;
        // The limit is passed at 30000 frames, before the line at index 50000, so the limit is
        // what gets reported. The message has its figure of ten million fixed and does not follow
        // the limit passed in.
        QTest::addRow("limit before a bad line") << 70000 << ReplacedLines{{50000, bad}} << qint64(30000)
                                                 << QStringLiteral("TRC 超过 1000 万帧上限") << 0;
        QTest::addRow("bad line before the limit") << 70000 << ReplacedLines{{20000, bad}} << qint64(30000)
                                                   << invalidLine(20004) << 0;
        // Four replaced lines bring no frame: a status line, two comments and an empty line. 70000
        // less 4 leaves 69996.
        QTest::addRow("skipped lines and comments between runs")
            << 70000 << ReplacedLines{{100, "2 1.100 ST 1 - Rx - 4 00 00 00 08"}, {20000, "; a comment"}, {20001, ""},
                                              {45000, "// another"}}
            << qint64(kTraceFrameLimit) << QString() << 69996;
        // The header changes the version for the lines after it, so the next message is refused,
        // and the 30000 frames before it are dropped too.
        QTest::addRow("the version changes in the middle")
            << 70000 << ReplacedLines{{30000, ";$FILEVERSION=4.0"}} << qint64(kTraceFrameLimit)
            << QStringLiteral("不支持此 TRC 文件版本：4.0") << 0;
    }
    void longTrace()
    {
        QFETCH(int, lines);
        QFETCH(ReplacedLines, replaced);
        QFETCH(qint64, frameLimit);
        QFETCH(QString, error);
        QFETCH(int, frames);

        QByteArray text = k21;
        QList<CanFrame> expected;
        for (int i = 0; i < lines; ++i) {
            // A replaced line adds nothing to the expected frames, so a replacement has to be a
            // line that is skipped or refused.
            if (replaced.contains(i)) {
                text += replaced.value(i) + '\n';
                continue;
            }
            CanFrame f = frame(quint64(i) * 1000, quint32(i % 0x7FF), QByteArray(1, char(i)));
            f.rawDlc = 1;
            // Every third frame is a transmitted one, and its status follows, because the reader
            // sets both from the Tx or Rx word.
            f.direction = quint8(i % 3 == 0);
            f.status = f.direction ? TxStatus::Sent : TxStatus::Received;
            expected.append(f);
            text += QByteArray::number(i + 1) + ' ' + QByteArray::number(i) + ".000 DT 1 "
                + QByteArray::number(i % 0x7FF, 16).toUpper().rightJustified(4, '0') + (f.direction ? " Tx - 1 " : " Rx - 1 ")
                + QByteArray::number(uchar(i), 16).toUpper().rightJustified(2, '0') + '\n';
        }
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        const CanTraceResult result = TextTrace::readText(buffer, false, frameLimit);
        QCOMPARE(result.error, error);
        QCOMPARE(result.frames.size(), frames);
        // With an error the result is empty, while the expected list still holds the generated
        // frames, so only the size is compared.
        if (error.isEmpty())
            QCOMPARE(result.frames, expected);
    }

    void lineCap()
    {
        // The line fails for its length before its words matter; the spaces alone would otherwise
        // be skipped.
        QCOMPARE(readTrc(k21 + QByteArray(100000, ' ') + "x\n").error, invalidLine(4));
        // 10 MiB without a line break. It starts like a comment, which would be passed over, but
        // the length is refused first.
        QCOMPARE(readTrc(QByteArray(10 * 1024 * 1024, ';')).error, invalidLine(1));
    }
};

QTEST_GUILESS_MAIN(TestTrcFormat)
#include "tst_trcformat.moc"
