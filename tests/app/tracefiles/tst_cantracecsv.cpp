// The CSV trace and the grouped-result CSV.

#include "cantracecsv.h"
#include "tracetestutil.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace TraceTest;

namespace {

// Rows replaced in a generated trace, by their index after the header.
using ReplacedRows = QMap<int, QByteArray>;

// The eight columns of a plain trace, line break included. Tests that need the grouped layout cut
// that break with chopped(1) and append ",Count\n".
const QByteArray kHeader = "Timestamp(us),Direction,Channel,CAN ID,Type,DLC,Data,RawDLC\n";

// Reads CSV text from memory, so a test needs no file. The limit can be lowered to reach the frame
// limit with a few rows. The defaults accept grouped results and use the real limit.
CanTraceResult readCsv(const QByteArray &text, CanTraceCsv::AggregateSummaries policy = CanTraceCsv::AllowAggregateSummaries,
                       qint64 limit = kTraceFrameLimit)
{
    // The data must be set before the buffer is opened: QBuffer refuses setData while it is open.
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return CanTraceCsv::read(buffer, policy, limit);
}

// A row as QString::number and QByteArray::toHex spell its fields.
QByteArray referenceRow(const CanFrame &f)
{
    // The channel is stored from 0 and written from 1, so channel 3 becomes "4". A direction other
    // than 1 is spelled Rx. toUpper covers just the digits of the identifier, which keeps the "0x"
    // in lower case. The type text comes from CanTraceCsv::frameType itself, so a comparison with
    // this row does not check that text; goldenBytes spells it out. No line break is added,
    // because grouped rows continue with ",count".
    return QByteArray::number(f.timestampUs) + (f.direction == 1 ? ",Tx," : ",Rx,") + QByteArray::number(f.channel + 1)
        + ",0x" + QByteArray::number(f.canId, 16).toUpper() + ',' + CanTraceCsv::frameType(f).toUtf8() + ','
        + QByteArray::number(f.dlc) + ',' + f.data.toHex(' ').toUpper() + ',' + QByteArray::number(f.rawDlc);
}

} // namespace

// Qt Test runs the private slots as tests. A slot named like another plus "_data" fills the table
// first, and the test then runs once per row, fetching the columns by name. A failing QVERIFY or
// QCOMPARE returns from the slot, so later lines may rely on what was checked before them.
class TestCanTraceCsv : public QObject
{
    Q_OBJECT

private slots:
    // Pins the exact bytes of both layouts against literals, byte order mark included,
    // independently of referenceRow. A change to the format has to be made here on purpose.
    void goldenBytes()
    {
        QTemporaryDir dir;
        CanFrame a = frame(250, 0x123, QByteArray::fromHex("010203"));
        a.rawDlc = 3;
        // The expected data run from 01 to 4E in steps of 7: twelve bytes, 1 + 11 * 7 = 78 = 0x4E.
        CanFrame b = fdFrame(1000, 0x18FEF100, 12, true, false);
        b.isExtended = true;
        b.direction = 1;
        b.status = TxStatus::Sent;
        b.channel = 3;
        // The largest 64-bit time must be written without wrapping or a sign. As a remote frame it
        // has DLC 8 but no bytes, which leaves the data field empty between two commas.
        CanFrame c = frame(18446744073709551615ull, 0x7FF, QByteArray());
        c.isRtr = true; c.dlc = 8; c.isError = true;
        const QString path = dir.filePath(QStringLiteral("t.csv"));
        const CanTraceResult result = CanTraceCsv::write(path, {a, b, c});
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.count, 3);
        QCOMPARE(readBytes(path),
                 QByteArray("\xEF\xBB\xBF") + kHeader + "250,Rx,1,0x123,Std,3,01 02 03,3\n"
                     "1000,Tx,4,0x18FEF100,Ext FD BRS,12,01 08 0F 16 1D 24 2B 32 39 40 47 4E,255\n"
                     "18446744073709551615,Rx,1,0x7FF,Std Error RTR,8,,255\n");

        // The grouped layout is the plain row with the count as a ninth field: 42 follows the raw
        // DLC 3.
        const QString grouped = dir.filePath(QStringLiteral("g.csv"));
        QVERIFY(CanTraceCsv::writeAggregate(grouped, {{a, 42}}).ok());
        QCOMPARE(readBytes(grouped), QByteArray("\xEF\xBB\xBF") + kHeader.chopped(1) + ",Count\n"
                                         "250,Rx,1,0x123,Std,3,01 02 03,3,42\n");
    }

    // Compares the writer with referenceRow on 3000 random frames, for the plain and the grouped
    // file. The seed is fixed, but the result does not hang on the values drawn, since the
    // expected text is built from the same frames.
    void writerAsReference()
    {
        // Any frame, valid or not, is written as the reference spells it.
        QRandomGenerator random(1729);
        QList<CanFrame> frames;
        QList<CanTraceAggregateRow> rows;
        QByteArray expected = QByteArray("\xEF\xBB\xBF") + kHeader;
        QByteArray expectedGrouped = QByteArray("\xEF\xBB\xBF") + kHeader.chopped(1) + ",Count\n";
        for (int i = 0; i < 3000; ++i) {
            // Mostly ordinary values with some extreme ones: one time in eight spans all 64 bits,
            // one identifier in three all 32 bits, and about one frame in a hundred may hold up to
            // 1999 bytes, far above the 64 of CAN FD.
            CanFrame f = frame(random.bounded(8) == 0 ? random.generate64() : random.bounded(100000000u),
                               random.bounded(3) == 0 ? random.generate() : random.bounded(0x800u),
                               QByteArray(int(random.bounded(100) == 0 ? random.bounded(2000) : random.bounded(65)), '\0'));
            // The zero bytes from the constructor just set the length; the content is drawn here,
            // so all byte values can occur in the hex text.
            for (char &c : f.data)
                c = char(random.bounded(256));
            // One channel in twenty is zero or negative, down to -999, which is written as -998.
            // The others reach 299, written as 300, beyond what the reader accepts.
            f.channel = random.bounded(20) == 0 ? -int(random.bounded(1000)) : int(random.bounded(300));
            // Draws 0, 1 or 2. The value 2 must be written as Rx, as in referenceRow.
            f.direction = quint8(random.bounded(3));
            f.isExtended = random.bounded(2);
            f.isFd = random.bounded(2);
            f.isBrs = random.bounded(2);
            f.isEsi = random.bounded(2);
            f.isRtr = random.bounded(2);
            f.isError = random.bounded(2);
            f.dlc = quint8(random.bounded(256));
            f.rawDlc = quint8(random.bounded(256));
            frames << f;
            // The count uses the full 64 bits, so a writer that narrows it or treats it as signed
            // would show here.
            rows << CanTraceAggregateRow{f, random.generate64()};
            expected += referenceRow(f) + '\n';
            expectedGrouped += referenceRow(f) + ',' + QByteArray::number(rows.last().count) + '\n';
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        QVERIFY(CanTraceCsv::write(path, frames).ok());
        QCOMPARE(readBytes(path), expected);
        // Written over the plain file of the same name. The comparison of all bytes also proves
        // that nothing of the earlier content is left.
        QVERIFY(CanTraceCsv::writeAggregate(path, rows).ok());
        QCOMPARE(readBytes(path), expectedGrouped);
    }

    void writerAcrossRuns()
    {
        // Long traces are formatted in runs on several threads: the bytes are those of one row
        // after the other, whatever the rows' lengths around the runs' ends.
        QRandomGenerator random(4711);
        QList<CanFrame> frames;
        QByteArray expected = QByteArray("\xEF\xBB\xBF") + kHeader;
        // 24581 rows: three times 8192 and five more, so the total is no multiple of 8192 and the
        // trace ends in a short remainder.
        for (int i = 0; i < 3 * 8192 + 5; ++i) {
            // About one row in 500 may carry up to 4999 bytes, which is 14996 characters of hex
            // text instead of the usual 191 at most. Room reckoned from ordinary rows would not be
            // enough for it.
            const int length = random.bounded(500) == 0 ? int(random.bounded(5000)) : int(random.bounded(65));
            // Time and fill byte both change from row to row, so rows swapped, lost or repeated
            // change the bytes of the file.
            CanFrame f = frame(quint64(i) * 137, random.bounded(0x800u), QByteArray(length, char(i)));
            f.direction = quint8(random.bounded(2));
            frames << f;
            expected += referenceRow(f) + '\n';
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.csv"));
        QVERIFY(CanTraceCsv::write(path, frames).ok());
        QCOMPARE(readBytes(path), expected);
    }

    void asciiAndOtherRowsAgree()
    {
        // ASCII rows are read as bytes, others through their text: a row with a note outside
        // ASCII reads as the same row with an ASCII note, whatever else it holds.
        static const QByteArray kRows[] = {
            "250,Rx,1,0x123,Std,3,01 02 03,3,",         "1000,Tx,4,0x18FEF100,Ext FD BRS,12,01 08 0F 16 1D 24 2B 32 39 40 47 4E,255,2",
            "1:02:03.5,rx,2,7ff,std RTR,8,,,",         "\"5\",\" Tx \",3,\"0x1\",\"Ext, FD\",1,\"a\"\"a\",1,4",
            "18446744073709551615,TX,256,1FFFFFFF,extended error,0,,15,0",
        };
        // Characters that matter to the parser: blanks, quotes, separators, signs and digits. The
        // size less one leaves the terminating zero out of the draw.
        static const char kNoise[] = " \t\",:.-+x0aF9";
        QRandomGenerator random(4242);
        // Ten columns: the rows above fill the first nine, Status included, and the note is
        // appended below.
        const QByteArray header = "Time,Dir,Ch,ID,Type,DLC,Data,RawDLC,Status,Note\n";
        for (int i = 0; i < 3000; ++i) {
            // A valid or nearly valid row gets zero to three random edits, so both accepted and
            // refused rows come up. The position may equal the length: an insert then appends, and
            // a remove does nothing.
            QByteArray row = kRows[random.bounded(int(std::size(kRows)))];
            for (int k = int(random.bounded(4)); k > 0; --k) {
                const int at = int(random.bounded(row.size() + 1));
                if (random.bounded(2))
                    row.insert(at, kNoise[random.bounded(int(sizeof(kNoise) - 1))]);
                else
                    row.remove(at, 1);
            }
            const CanTraceResult ascii = readCsv(header + row + ",note\n");
            const CanTraceResult other = readCsv(header + row + ",\xE5\xA4\x87\xE6\xB3\xA8\n");
            // Nothing is assumed about whether the edited row is valid. Both readings must give
            // the same message, or none, and the same frames.
            QCOMPARE(other.error, ascii.error);
            QCOMPARE(other.frames, ascii.frames);
        }
    }

    // Writes frames and reads them back, then states which fields a plain trace does not carry.
    void roundTrip()
    {
        QTemporaryDir dir;
        QList<CanFrame> frames;
        // One sent frame for each status from 0 to 4, with a sequence number and an error counter
        // that the file has no column for.
        for (int status = 0; status <= 4; ++status) {
            CanFrame t = frame(10 + status, 0x100 + status, QByteArray::fromHex("AA"), 1);
            t.status = status;
            t.usbSeq = 5;
            t.tec = 9;
            frames << t;
        }
        CanFrame fd = fdFrame(99, 0x1FFFFFFF, 64, true, true);
        fd.isExtended = true;
        // The ends of the ranges: channel 255 is written as 256, the highest the reader takes, and
        // 15 is the highest raw DLC besides 255.
        fd.channel = 255;
        fd.rawDlc = 15;
        frames << fd;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        QVERIFY(CanTraceCsv::write(path, frames).ok());
        // The strict policy must still let an ordinary trace through.
        const CanTraceResult read = CanTraceCsv::read(path, CanTraceCsv::RejectAggregateSummaries);
        QVERIFY2(read.ok(), qPrintable(read.error));
        // The written header has no Status column, so a Tx row reads back as Sent whatever its
        // status was. The sequence number and the counter return as 0.
        QList<CanFrame> expected = frames;
        for (CanFrame &f : expected) {
            if (f.direction)
                f.status = TxStatus::Sent;
            f.usbSeq = 0;
            f.tec = 0;
        }
        QCOMPARE(read.frames, expected);
    }

    void quotingAndFields_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("data");
        const QString quoting = QStringLiteral("CSV 第 2 行：列数或引号格式错误");
        // Split at the comma, the DLC column would read "FD\"" and fail.
        QTest::addRow("quoted comma") << QByteArray("1,Rx,1,0x1,\"Ext, FD\",1,AA\n") << QString() << QByteArray::fromHex("AA");
        // Blanks are trimmed after the quotes are taken off, so the quoted identifier and data
        // still parse.
        QTest::addRow("blanks inside quotes") << QByteArray("1,Rx,1,\" 0x1 \",Std,1,\" AA \"\n") << QString() << QByteArray::fromHex("AA");
        // The type field becomes Std followed by one quote character and is still accepted; the
        // quoted empty data field gives no bytes.
        QTest::addRow("doubled quote") << QByteArray("1,Rx,1,0x1,\"Std\"\"\",0,\"\"\n") << QString() << QByteArray();
        QTest::addRow("all quoted, CR LF") << QByteArray("\"1\",\"Rx\",\"1\",\"0x1\",\"Std\",\"1\",\"aa\"\r\n") << QString() << QByteArray::fromHex("AA");
        QTest::addRow("text after closing quote") << QByteArray("1,Rx,1,0x1,Std,1,\"AA\"x\n") << quoting << QByteArray();
        QTest::addRow("quote inside unquoted field") << QByteArray("1,Rx,1,0x1,St\"d,1,AA\n") << quoting << QByteArray();
        QTest::addRow("unterminated quote") << QByteArray("1,Rx,1,0x1,Std,1,\"AA\n") << quoting << QByteArray();
        // Six fields for seven columns. The last row of this table differs by its trailing comma
        // and a DLC of 0: that comma makes the seventh field, empty but present.
        QTest::addRow("too few fields") << QByteArray("1,Rx,1,0x1,Std,1\n") << quoting << QByteArray();
        QTest::addRow("trailing comma is an empty field") << QByteArray("1,Rx,1,0x1,Std,0,\n") << QString() << QByteArray();
    }
    void quotingAndFields()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, error);
        QFETCH(QByteArray, data);
        const CanTraceResult result = readCsv("Time,Dir,Ch,ID,Type,DLC,Data\n" + row);
        // Must come before the access to first(): a mismatch returns here, so an unexpected
        // failure does not reach into an empty list.
        QCOMPARE(result.error, error);
        if (error.isEmpty())
            QCOMPARE(result.frames.first().data, data);
    }

    void headers_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Holds the AggregateSummaries value as a number: 0 lets grouped results through, 1
        // refuses them.
        QTest::addColumn<int>("policy");
        QTest::addColumn<QString>("error");
        QTest::addColumn<quint64>("time");
        const QString missing = QStringLiteral("CSV 缺少时间、方向、通道、CAN ID、类型、DLC 或数据列");
        QTest::addRow("other order, unknown column")
            << QByteArray("Data,Note,DLC,Type,CAN ID,Channel,Direction,Timestamp(us)\nAA,x,1,Std,0x1,1,Rx,7\n") << 0 << QString() << quint64(7);
        QTest::addRow("short names, case and blanks")
            << QByteArray("TIME,dir,CH,Id,type,dlc,Data (Hex)\n5,Rx,1,1,Std,0,\n") << 0 << QString() << quint64(5);
        // Both names can serve as the time column. The two rows swap their order to show that the
        // choice goes by name and not by position: 9 is taken, not 1.
        QTest::addRow("Timestamp(us) wins over Time")
            << QByteArray("Timestamp(us),Time,Dir,Ch,ID,Type,DLC,Data\n9,1,Rx,1,1,Std,0,\n") << 0 << QString() << quint64(9);
        QTest::addRow("Time before Timestamp(us) still loses")
            << QByteArray("Time,Timestamp(us),Dir,Ch,ID,Type,DLC,Data\n1,9,Rx,1,1,Std,0,\n") << 0 << QString() << quint64(9);
        QTest::addRow("blank lines before the header")
            << QByteArray("\n  \nTime,Dir,Ch,ID,Type,DLC,Data\n3,Rx,1,1,Std,0,\n") << 0 << QString() << quint64(3);
        QTest::addRow("missing column") << QByteArray("Time,Dir,Ch,ID,Type,DLC\n1,Rx,1,1,Std,0\n") << 0 << missing << quint64(0);
        QTest::addRow("empty file") << QByteArray() << 0 << missing << quint64(0);
        // This layout has no direction, channel or type column, so it is refused at the header and
        // its row is not reached.
        QTest::addRow("python-can layout")
            << QByteArray("timestamp,arbitration_id,extended,remote,error,dlc,data\n1.0,291,0,0,0,1,qg==\n") << 0 << missing << quint64(0);
        QTest::addRow("malformed header") << QByteArray("Time,\"Dir\"x\n") << 0 << QStringLiteral("CSV 表头格式错误") << quint64(0);
        // A grouped result is the plain header with Count as ninth and last column.
        const QByteArray grouped = kHeader.chopped(1) + ",Count\n4,Rx,1,0x1,Std,0,,255,42\n";
        QTest::addRow("grouped refused") << grouped << 1
                                         << QStringLiteral("这是聚合结果 CSV，请导入通过“完整报文”导出的文件。") << quint64(0);
        // When allowed, the row becomes a single frame: the count of 42 does not multiply it, as
        // headers() checks for a count of 1.
        QTest::addRow("grouped allowed") << grouped << 0 << QString() << quint64(4);
        // Another column after Count makes it an ordinary trace, read even under the strict
        // policy.
        QTest::addRow("grouped with a tenth column is ordinary")
            << kHeader.chopped(1) + ",Count,Extra\n4,Rx,1,0x1,Std,0,,255,42,x\n" << 1 << QString() << quint64(4);
        // A valid header without rows is an error, not an empty trace.
        QTest::addRow("header only") << kHeader << 0 << QStringLiteral("CSV 中没有可导入的报文") << quint64(0);
    }
    void headers()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, policy);
        QFETCH(QString, error);
        QFETCH(quint64, time);
        const CanTraceResult result = readCsv(text, CanTraceCsv::AggregateSummaries(policy));
        QCOMPARE(result.error, error);
        if (error.isEmpty()) {
            QCOMPARE(result.count, 1);
            QCOMPARE(result.frames.first().timestampUs, time);
        } else {
            // A failed read must not hand out frames along with its message.
            QVERIFY(result.frames.isEmpty());
        }
    }

    void perLine_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("error");
        QTest::addColumn<CanFrame>("expected");
        // The frame is copied into the table, so f can be changed and used again for the next row.
        auto ok = [](const char *name, const QByteArray &row, const CanFrame &f) {
            QTest::addRow("%s", name) << row << QString() << f;
        };
        auto bad = [](const char *name, const QByteArray &row, const char *message) {
            QTest::addRow("%s", name) << row << QStringLiteral("CSV 第 3 行：%1").arg(QString::fromUtf8(message)) << CanFrame();
        };
        // 1:02:03.5 is 3600 + 120 + 3.5 = 3723.5 seconds, hence 3723500000 microseconds.
        CanFrame f = frame(3723500000ull, 1, QByteArray());
        ok("clock time", "1:02:03.5,Rx,1,1,Std,0,,", f);
        // The last hour that fits whole into 64 bits of microseconds. The next hour starts at
        // 18446744073600000000, and only its first 109 seconds would still fit, so the reader
        // refuses that hour altogether, even at 00:00.
        f.timestampUs = 5124095575ull * 3600000000ull + 3599999999ull;
        ok("largest clock time", "5124095575:59:59.999999,Rx,1,1,Std,0,,", f);
        bad("minutes 60", "00:60:00,Rx,1,1,Std,0,,", "时间格式错误");
        bad("one-digit minutes", "1:2:03,Rx,1,1,Std,0,,", "时间格式错误");
        // A time without colons is a whole number of microseconds; a fraction is accepted in the
        // clock form.
        bad("seconds with a fraction", "1.5,Rx,1,1,Std,0,,", "时间格式错误");
        bad("hour above the limit", "5124095576:00:00,Rx,1,1,Std,0,,", "时间格式错误");
        bad("empty time", ",Rx,1,1,Std,0,,", "时间格式错误");

        f = frame(1, 1, QByteArray());
        ok("rx", "1,rx,1,1,Std,0,,", f);
        ok("接收", "1,接收,1,1,Std,0,,", f);
        ok("Rx with a blank", "1,Rx ,1,1,Std,0,,", f);
        // The direction word also sets the status when there is no Status column: 0 here, 2 for
        // the failed word below and 1 for a plain Tx.
        f.direction = 1; f.status = 0;
        ok("发送中", "1,发送中,1,1,Std,0,,", f);
        f.status = 2;
        ok("发送失败", "1,发送失败,1,1,Std,0,,", f);
        f.status = 1;
        ok("TX", "1,TX,1,1,Std,0,,", f);
        bad("Receive", "1,Receive,1,1,Std,0,,", "方向必须是 Rx 或 Tx");
        bad("empty direction", "1,,1,1,Std,0,,", "方向必须是 Rx 或 Tx");

        // Channels in the file run from 1 to 256 and are stored as 0 to 255.
        bad("channel 0", "1,Rx,0,1,Std,0,,", "通道必须在 1 到 256 之间");
        bad("channel 257", "1,Rx,257,1,Std,0,,", "通道必须在 1 到 256 之间");
        bad("empty channel", "1,Rx,,1,Std,0,,", "通道必须在 1 到 256 之间");
        bad("id not hex", "1,Rx,1,0xG1,Std,0,,", "CAN ID 格式错误");
        bad("empty id", "1,Rx,1,,Std,0,,", "CAN ID 格式错误");
        // One more than 32 bits can hold, so it fails as a number. 0x800 with Std below parses
        // well but exceeds the 11-bit range, which gives a different message.
        bad("id above 32 bits", "1,Rx,1,0x100000000,Ext,0,,", "CAN ID 格式错误");

        // A new frame instead of another change, to drop the direction and status set above.
        f = frame(1, 0x18FEF100, QByteArray());
        f.isExtended = true;
        ok("Extended", "1,Rx,1,0x18FEF100,Extended,0,,", f);
        bad("Std 0x800", "1,Rx,1,0x800,Std,0,,", "CAN ID 超出帧类型范围");
        f = frame(1, 1, QByteArray(12, '\x11'));
        f.isFd = true;
        ok("Std FD 12 bytes", "1,Rx,1,1,Std FD,12,111111111111111111111111,", f);
        f = frame(1, 1, QByteArray());
        // A remote frame keeps its DLC of 8 without any data. The next row shows that bytes on a
        // remote frame are refused even though they are fewer than the DLC.
        f.isRtr = true; f.dlc = 8;
        ok("remote without bytes", "1,Rx,1,1,Std RTR,8,,", f);
        bad("remote with 2 bytes", "1,Rx,1,1,Std RTR,8,AABB,", "数据长度与 DLC 不一致");
        f = frame(1, 1, QByteArray::fromHex("AABB"));
        ok("lower case with a blank", "1,Rx,1,1,Std,2,aa bb,", f);
        // An empty type stands for a standard data frame, and the hex digits need no blanks
        // between bytes.
        ok("packed", "1,Rx,1,1,,2,AABB,", f);
        // The DLC of 0 matters: with a DLC of 3 the same digits report the length instead, as the
        // row with both wrong shows.
        bad("odd digits", "1,Rx,1,1,Std,0,AAB,", "数据必须是完整的十六进制字节");
        bad("empty length", "1,Rx,1,1,Std,,,", "DLC 超出范围");
        bad("classic 9", "1,Rx,1,1,Std,9,,", "数据长度与 DLC 不一致");
        bad("data and length both wrong", "1,Rx,1,1,Std,3,AAB,", "数据长度与 DLC 不一致");
        // The time is wrong too, but the channel is the message reported. A change to the order of
        // the checks would change which message users see.
        bad("last failure wins", "x,Rx,0,1,Std,0,,", "通道必须在 1 到 256 之间");
    }
    void perLine()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, error);
        QFETCH(CanFrame, expected);
        // A blank second line: line numbers count it.
        const CanTraceResult result = readCsv("Time,Dir,Ch,ID,Type,DLC,Data,Note\n\n" + row + "\n");
        QCOMPARE(result.error, error);
        if (error.isEmpty())
            QCOMPARE(result.frames, QList<CanFrame>{expected});
    }

    void optionalColumns_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("rawDlc");
        QTest::addColumn<int>("status");
        // An empty raw DLC reads as 0xFF, the same value the writer puts out for a frame without
        // one.
        QTest::addRow("empty raw DLC") << QByteArray("1,Tx,1,1,Std,0,,,3") << QString() << 0xFF << 3;
        QTest::addRow("raw DLC 15 with status 4") << QByteArray("1,Tx,1,1,Std,0,,15,4") << QString() << 15 << 4;
        QTest::addRow("raw DLC 16") << QByteArray("1,Rx,1,1,Std,0,,16,") << QStringLiteral("CSV 第 2 行：原始 DLC 编码无效") << 0 << 0;
        // Status 9 would be out of range on a Tx row; on Rx it is not checked and the frame keeps
        // -1.
        QTest::addRow("status ignored on Rx") << QByteArray("1,Rx,1,1,Std,0,,255,9") << QString() << 0xFF << -1;
        // Once the column exists, a Tx row must fill it: the direction word does not stand in for
        // an empty status. The two zeros are fillers, as a failing row is compared by its message
        // alone.
        QTest::addRow("empty status on Tx") << QByteArray("1,Tx,1,1,Std,0,,255,") << QStringLiteral("CSV 第 2 行：发送状态必须在 0 到 4 之间") << 0 << 0;
        QTest::addRow("status 5") << QByteArray("1,Tx,1,1,Std,0,,255,5") << QStringLiteral("CSV 第 2 行：发送状态必须在 0 到 4 之间") << 0 << 0;
    }
    void optionalColumns()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, error);
        QFETCH(int, rawDlc);
        QFETCH(int, status);
        const CanTraceResult result = readCsv("Time,Dir,Ch,ID,Type,DLC,Data,RawDLC,Status\n" + row + "\n");
        QCOMPARE(result.error, error);
        if (error.isEmpty()) {
            QCOMPARE(int(result.frames.first().rawDlc), rawDlc);
            QCOMPARE(result.frames.first().status, status);
        }
    }

    void frameLimit()
    {
        // Exactly three rows pass a limit of three and the fourth is refused, with no frames kept.
        // The message names the real limit whatever limit was passed in.
        const QByteArray three = kHeader + "1,Rx,1,1,Std,0,,\n2,Rx,1,1,Std,0,,\n3,Rx,1,1,Std,0,,\n";
        QCOMPARE(readCsv(three, CanTraceCsv::AllowAggregateSummaries, 3).count, 3);
        const CanTraceResult four = readCsv(three + "4,Rx,1,1,Std,0,,\n", CanTraceCsv::AllowAggregateSummaries, 3);
        QCOMPARE(four.error, QStringLiteral("CSV 超过 1000 万帧上限"));
        QVERIFY(four.frames.isEmpty());
    }

    // Long traces are read in runs of rows on several threads: the frames, the failing row and
    // the frame limit are those of reading one row after the other, wherever the runs end.
    void longTrace_data()
    {
        QTest::addColumn<ReplacedRows>("replaced");
        QTest::addColumn<qint64>("frameLimit");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("frames");

        // GG is not hex, but with a DLC of 1 the message reported is the length mismatch, as in
        // perLine.
        const QByteArray bad = "9,Rx,1,0x10,Std,1,GG,1";
        const qint64 all = kTraceFrameLimit;
        QTest::addRow("clean, many runs") << ReplacedRows{} << all << QString() << 70000;
        QTest::addRow("bad row in a later run") << ReplacedRows{{40000, bad}} << all
                                                << QStringLiteral("CSV 第 40002 行：数据长度与 DLC 不一致") << 0;
        // Index 16384 is twice 8192. That row has four fields instead of eight, so its message
        // also differs from that of the later one.
        QTest::addRow("two bad rows, the earlier wins")
            << ReplacedRows{{16384, "9,Rx,1,0x10"}, {50000, bad}} << all
            << QStringLiteral("CSV 第 16386 行：列数或引号格式错误") << 0;
        // The second row is valid. Going over to reading text for it must not lose or replace the
        // failure one line before.
        QTest::addRow("a row outside ASCII after a bad row")
            << ReplacedRows{{33000, bad}, {33001, "9,接收,1,0x10,Std,1,01,1"}} << all
            << QStringLiteral("CSV 第 33002 行：数据长度与 DLC 不一致") << 0;
        QTest::addRow("a bad row outside ASCII before a bad row")
            << ReplacedRows{{33000, "9,收,1,0x10,Std,1,01,1"}, {33001, bad}} << all
            << QStringLiteral("CSV 第 33002 行：方向必须是 Rx 或 Tx") << 0;
        QTest::addRow("bad last row") << ReplacedRows{{69999, bad}} << all
                                      << QStringLiteral("CSV 第 70001 行：数据长度与 DLC 不一致") << 0;
        // The limit is exceeded at index 30000, long before the bad row at 50000, so the bad row
        // must not be reported. The next case has them the other way round.
        QTest::addRow("limit before a bad row") << ReplacedRows{{50000, bad}} << qint64(30000)
                                                << QStringLiteral("CSV 超过 1000 万帧上限") << 0;
        QTest::addRow("bad row before the limit") << ReplacedRows{{20000, bad}} << qint64(30000)
                                                  << QStringLiteral("CSV 第 20002 行：数据长度与 DLC 不一致") << 0;
        // Indexes 0 to 29998 fill the limit of 29999, so the row outside ASCII is the very one
        // that exceeds it.
        QTest::addRow("limit reached on a row outside ASCII")
            << ReplacedRows{{29999, "29999,接收,1,0x10,Std,1,01,1"}, {40000, bad}} << qint64(29999)
            << QStringLiteral("CSV 超过 1000 万帧上限") << 0;
        // The rows at 100 and 20000 are blank and give no frame: 70000 - 2 = 69998. The quoted and
        // the wide row still count.
        QTest::addRow("blank, quoted and wide rows between runs")
            << ReplacedRows{{100, ""}, {20000, "  "}, {20001, "\"20001\",Rx,1,0x10,\"Std\",1,01,1"},
                            {45000, "45000,接收,1,0x10,Std,1,01,1"}}
            << all << QString() << 69998;
    }
    void longTrace()
    {
        QFETCH(ReplacedRows, replaced);
        QFETCH(qint64, frameLimit);
        QFETCH(QString, error);
        QFETCH(int, frames);

        QByteArray text = kHeader;
        QList<CanFrame> expected;
        for (int i = 0; i < 70000; ++i) {
            if (replaced.contains(i)) {
                const QByteArray row = replaced.value(i);
                text += row + '\n';
                if (!row.trimmed().isEmpty()) {
                    // Replacement rows in a case that succeeds must spell these values: their own
                    // index as time, ID 0x10 and the single byte 01. In failing cases the list is
                    // not compared.
                    CanFrame f = frame(quint64(i), 0x10, QByteArray::fromHex("01"));
                    f.rawDlc = 1;
                    expected << f;
                }
                continue;
            }
            // The remainder keeps identifiers at or below 0x7FE, valid for standard frames. Every
            // third row is Tx, so both directions occur throughout.
            CanFrame f = frame(quint64(i), quint32(i % 0x7FF), QByteArray(1, char(i)), quint8(i % 3 == 0));
            f.rawDlc = 1;
            expected << f;
            text += referenceRow(f) + '\n';
        }
        const CanTraceResult result = readCsv(text, CanTraceCsv::AllowAggregateSummaries, frameLimit);
        QCOMPARE(result.error, error);
        QCOMPARE(result.frames.size(), frames);
        if (error.isEmpty())
            QCOMPARE(result.frames, expected);
    }

    void lineCap()
    {
        // An even number of hex digits, so the data alone would be well formed; the message shows
        // that the line is refused for its length before its fields are looked at.
        const QByteArray longLine(100000, 'A');
        QCOMPARE(readCsv(kHeader + "1,Rx,1,1,Std,0,," + longLine + "\n").error,
                 QStringLiteral("CSV 第 2 行：列数或引号格式错误"));
        // The same line in place of the header gives the header's message.
        QCOMPARE(readCsv(longLine + "\n").error, QStringLiteral("CSV 表头格式错误"));
        // One huge line without any line break.
        QCOMPARE(readCsv(QByteArray(10 * 1024 * 1024, ',')).error, QStringLiteral("CSV 表头格式错误"));
    }

    void writeFailures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("none.csv"));
        QCOMPARE(CanTraceCsv::write(path, {}).error, QStringLiteral("没有可导出的报文"));
        QCOMPARE(CanTraceCsv::writeAggregate(path, {}).error, QStringLiteral("没有可导出的报文"));
        // The refusal comes before anything is created, so no empty file is left behind.
        QVERIFY(!QFile::exists(path));
        // A refused export leaves an existing file as it was.
        const QString existing = dir.filePath(QStringLiteral("old.csv"));
        QVERIFY(writeBytes(existing, "old"));
        QCOMPARE(CanTraceCsv::write(existing, {}).error, QStringLiteral("没有可导出的报文"));
        QCOMPARE(CanTraceCsv::writeAggregate(existing, {}).error, QStringLiteral("没有可导出的报文"));
        QCOMPARE(readBytes(existing), QByteArray("old"));
        // Just the fixed start of the message is compared; what follows the colon is left open
        // here and in the read below.
        const CanTraceResult failed =
            CanTraceCsv::write(unopenablePath(dir.path(), QStringLiteral("csv")), {frame(1, 1, QByteArray())});
        QVERIFY(failed.error.startsWith(QStringLiteral("保存数据失败：")));
        QVERIFY(CanTraceCsv::read(dir.filePath(QStringLiteral("missing.csv")), CanTraceCsv::AllowAggregateSummaries)
                    .error.startsWith(QStringLiteral("打开数据失败：")));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestCanTraceCsv)
#include "tst_cantracecsv.moc"
