// The ASC text trace and the shared text reader. Runs under TZ=Asia/Shanghai.

#include "ascformat.h"
#include "cantraceio.h"
#include "tracetestutil.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

using namespace TraceTest;

namespace {

// Runs the reader on text held in memory, so no file name or suffix plays a part. A small limit
// lets a test reach the frame cap with a handful of lines. The buffer gets its data before it is
// opened, because QBuffer ignores setData once open.
CanTraceResult readAsc(const QByteArray &text, qint64 limit = kTraceFrameLimit)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return TextTrace::readText(buffer, true, limit);
}

QString invalidLine(int n)
{
    return QStringLiteral("ASC 第 %1 行：时间、通道、ID、帧类型或 DLC/数据长度无效").arg(n);
}

// A frame as the reader returns it. The plain frame helper leaves rawDlc alone, but the reader
// fills it in, and whole-frame comparisons would fail without it. Code and length are the same
// number only up to 8 bytes; tests with other codes overwrite the field.
CanFrame received(quint64 ts, quint32 id, const QByteArray &data)
{
    CanFrame f = frame(ts, id, data);
    f.rawDlc = quint8(data.size());
    return f;
}

} // namespace

class TestAscFormat : public QObject
{
    Q_OBJECT

private slots:
    // Holds one frame for each line shape the writer produces, compares the file byte for byte,
    // then reads it back. The date line is local time, so the expected text fits only the time
    // zone the test runs under.
    void goldenOutput()
    {
        const quint64 base = 36000000000ull;  // 10 h after the epoch: 18:00 in UTC+8
        QList<CanFrame> frames;
        frames << received(base, 0x123, QByteArray::fromHex("1122334455667788"));
        // Channels count from 0 in a frame and from 1 in the file, so channel 1 is written as 2.
        // The extended identifier gets an x suffix, direction 1 becomes Tx, and 250000 us after
        // the base becomes 0.250000.
        CanFrame ext = frame(base + 250000, 0x18FEF100, QByteArray::fromHex("010203"), 1);
        ext.isExtended = true;
        ext.channel = 1;
        frames << ext;
        // A remote frame has a length but no data: its line stops after "r 8".
        CanFrame remote = frame(base + 1000000, 0x7FF, QByteArray());
        remote.isRtr = true;
        remote.dlc = 8;
        frames << remote;
        CanFrame error = frame(base + 3000000, 0, QByteArray());
        error.isError = true;
        frames << error;
        // With an identifier and a payload, an error frame does not get an ErrorFrame line but
        // comes out as "1 12 Rx d 1 01".
        CanFrame errorWithId = frame(base + 3000001, 0x12, QByteArray::fromHex("01"));
        errorWithId.isError = true;
        frames << errorWithId;
        frames << frame(base + 3000002, 0x5, QByteArray());
        // After the identifier come BRS, ESI, the length code and the length in bytes: 64 bytes
        // are code f, hence "1 1 f 64".
        frames << fdFrame(base + 4000000, 0x100, 64, true, true);
        // With no data, the separators around the empty data field both stay, which gives two
        // spaces after the second 0.
        frames << fdFrame(base + 4000001, 0x101, 0);
        // A classic frame may carry a code above 8 while holding 8 bytes. The code is what gets
        // written, so the line says c, not 8.
        CanFrame code12 = frame(base + 5000000, 0x200, QByteArray(8, '\x55'));
        code12.rawDlc = 12;
        frames << code12;

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("g.asc"));
        const CanTraceResult result = CanTraceIo::write(path, frames);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.count, frames.size());
        // Rebuilds the fdFrame pattern as two-digit hex: byte 0 is 01, byte 1 is 08, and byte 37
        // is 260, which wraps to 04. The last byte gets no space because the text after it brings
        // its own.
        QByteArray fd64;
        for (int i = 0; i < 64; ++i)
            fd64 += QByteArray::number(quint8(i * 7 + 1), 16).rightJustified(2, '0').toUpper() + (i < 63 ? " " : "");
        const QByteArray expected = "date Thu Jan 1 18:00:00.000 1970\n"
                                    "base hex  timestamps absolute\n"
                                    "// BRIVET_BASE_US=36000000000\n"
                                    "no internal events logged\n"
                                    "0.000000 1 123 Rx d 8 11 22 33 44 55 66 77 88\n"
                                    "0.250000 2 18FEF100x Tx d 3 01 02 03\n"
                                    "1.000000 1 7FF Rx r 8\n"
                                    "3.000000 1 ErrorFrame\n"
                                    "3.000001 1 12 Rx d 1 01\n"
                                    "3.000002 1 5 Rx d 0 \n"
                                    "4.000000 CANFD 1 Rx 100 1 1 f 64 " + fd64 + " 0 0 0 0 0 0 0 0\n"
                                    "4.000001 CANFD 1 Rx 101 0 0 0 0  0 0 0 0 0 0 0 0\n"
                                    "5.000000 1 200 Rx d c 55 55 55 55 55 55 55 55\n";
        QCOMPARE(readBytes(path), expected);

        // Read back: everything the format stores.
        const CanTraceResult read = CanTraceIo::read(path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.count, frames.size());
        // Fields are compared one by one because a frame need not come back identical. Frames such
        // as ext never set rawDlc, so the value read is held against the code dlcCode works out
        // for the original, and the error flag of frame 4 is lost.
        for (int i = 0; i < frames.size(); ++i) {
            const CanFrame &a = frames[i];
            const CanFrame &b = read.frames[i];
            QCOMPARE(b.timestampUs, a.timestampUs);
            QCOMPARE(b.canId, a.canId);
            QCOMPARE(b.isExtended, a.isExtended);
            QCOMPARE(b.isFd, a.isFd);
            QCOMPARE(b.isBrs, a.isBrs);
            QCOMPARE(b.isEsi, a.isEsi);
            QCOMPARE(b.isRtr, a.isRtr);
            QCOMPARE(b.dlc, a.dlc);
            if (i != 3)  // the ErrorFrame line carries no DLC
                QCOMPARE(int(b.rawDlc), CanTraceIo::dlcCode(a));
            QCOMPARE(b.data, a.data);
            QCOMPARE(b.direction, a.direction);
            QCOMPARE(b.channel, a.channel);
        }
        QVERIFY(read.frames[3].isError);
        QVERIFY(!read.frames[4].isError);  // an error frame with an id is written as a data line
    }

    // The base is rounded down from the first timestamp, and the part cut off moves into the
    // offsets. 36000000999 gives base 36000000000 and offset 0.000999; the second frame then lies
    // 123456 us after the base, written 0.123456. Adding base and offset restores both times
    // exactly.
    void exactMicroseconds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("us.asc"));
        const QList<CanFrame> frames = {frame(36000000999ull, 1, QByteArray()), frame(36000123456ull, 2, QByteArray())};
        QVERIFY(CanTraceIo::write(path, frames).ok());
        const QByteArray text = readBytes(path);
        QVERIFY(text.contains("// BRIVET_BASE_US=36000000000\n"));
        QVERIFY(text.contains("\n0.000999 1 1 Rx d 0 \n"));
        QVERIFY(text.contains("\n0.123456 1 2 Rx d 0 \n"));
        const CanTraceResult read = CanTraceIo::read(path);
        QCOMPARE(read.frames.at(0).timestampUs, 36000000999ull);
        QCOMPARE(read.frames.at(1).timestampUs, 36000123456ull);

        // CR LF reads the same.
        QByteArray crlf = text;
        crlf.replace("\n", "\r\n");
        const CanTraceResult fromCrlf = readAsc(crlf);
        QCOMPARE(fromCrlf.frames, read.frames);
    }

    // Each header is followed by one frame at 1 second, so the expected time is the base plus
    // 1000000. The rows show which header line sets that base and which are passed over.
    void basePrecedence_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("error");
        QTest::addColumn<quint64>("time");
        const quint64 date = 36000000000ull;  // Thu Jan 1 18:00:00 1970 in UTC+8
        // The base comment beats the date whichever comes first: the result is 5 + 1000000 here,
        // and 7 + 1000000 in the next row, where the comment follows the date and starts with ;$
        // instead.
        QTest::addRow("comment before date") << QByteArray("// BRIVET_BASE_US=5\ndate Thu Jan 1 18:00:00.000 1970\n") << QString() << quint64(5 + 1000000);
        QTest::addRow("comment after date") << QByteArray("date Thu Jan 1 18:00:00.000 1970\n;$BRIVET_BASE_US=7\n") << QString() << quint64(7 + 1000000);
        // The second date is one second later, and the frame adds another second, hence date +
        // 2000000.
        QTest::addRow("two dates, the last wins")
            << QByteArray("date Thu Jan 1 18:00:00.000 1970\nBegin Triggerblock Thu Jan 1 18:00:01 1970\n") << QString() << date + 2000000;
        QTest::addRow("no date") << QByteArray("base hex  timestamps absolute\n") << QString() << quint64(1000000);
        // A time before the epoch cannot be held in an unsigned timestamp, so the base stays 0, as
        // if there were no date.
        QTest::addRow("date before 1970") << QByteArray("date Wed Dec 31 07:00:00.000 1969\n") << QString() << quint64(1000000);
        // "Sam" is no English weekday name. A date that cannot be read is ignored, not reported,
        // and the base stays 0.
        QTest::addRow("unreadable date") << QByteArray("date Sam Sep 30 15:06:13.191 2017\n") << QString() << quint64(1000000);
        // The start time counts days on a scale where 25569 is 1 January 1970. 25570 is thus one
        // day, or 86400000000 us, with no shift for the local time zone.
        QTest::addRow("start time in an ASC file") << QByteArray(";$STARTTIME=25570\n") << QString() << quint64(86400000000ull + 1000000);
        // Unlike an unreadable date, a base comment without a number fails the whole read.
        QTest::addRow("bad base comment") << QByteArray("// BRIVET_BASE_US=x\n") << QStringLiteral("文件开始时间无效") << quint64(0);
    }
    void basePrecedence()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, error);
        QFETCH(quint64, time);
        const CanTraceResult result = readAsc(header + "1.000000 1 1 Rx d 0\n");
        QCOMPARE(result.error, error);
        // On failure there is no first frame to look at, so the time is checked only when the row
        // expects success.
        if (error.isEmpty())
            QCOMPARE(result.frames.first().timestampUs, time);
    }

    // Each row is a whole small file. It gives either the single frame that must come out or the
    // exact error.
    void lines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<CanFrame>("expected");
        CanFrame f = received(0, 0x123, QByteArray::fromHex("01020304050607FF"));
        // After "base dec", identifiers and data bytes alike are decimal: 291 is 0x123 and 255 is
        // FF. Rows without a base line are read as hex.
        QTest::addRow("decimal file") << QByteArray("base dec\n0.000000 1 291 Rx d 8 1 2 3 4 5 6 7 255\n") << QString() << f;
        f = received(0, 0x18FEF100, QByteArray());
        f.isExtended = true;
        // 419361024 is 0x18FEF100. The x suffix still marks an extended identifier in a decimal
        // file, and the base keyword may be in capitals.
        QTest::addRow("decimal extended id") << QByteArray("base DEC\n0.000000 1 419361024x Rx d 0\n") << QString() << f;
        QTest::addRow("one-character data word") << QByteArray("0.000000 1 1 Rx d 1 1\n") << invalidLine(1) << CanFrame();
        // fdFrame supplies the flags and a dlc of 12; only the payload is replaced, by one of the
        // same length. Code 9 stands for 12 bytes.
        f = fdFrame(0, 0x30A, 12, true, false);
        f.data = QByteArray::fromHex("0102030405060708090A0B0C");
        f.rawDlc = 9;
        // A name may stand between the identifier and the flags, and the numbers after the data
        // are not taken as data.
        QTest::addRow("FD symbolic name")
            << QByteArray("0.000000 CANFD 1 Rx 30a Some_Name 1 0 9 12 01 02 03 04 05 06 07 08 09 0a 0b 0c 102203 133\n") << QString() << f;
        QTest::addRow("FD length 11 for code 9")
            << QByteArray("\n0.000000 CANFD 1 Rx 30a 1 0 9 11 01 02 03 04 05 06 07 08 09 0a 0b\n") << invalidLine(2) << CanFrame();
        // Code c on a classic frame is kept in rawDlc, while dlc and the payload stay at 8 bytes.
        f = received(0, 0x10, QByteArray(8, '\x01'));
        f.rawDlc = 12;
        QTest::addRow("classic code c") << QByteArray("0.000000 1 10 Rx d c 01 01 01 01 01 01 01 01\n") << QString() << f;
        f = received(0, 0x10, QByteArray());
        f.isRtr = true; f.dlc = 8; f.rawDlc = 8;
        QTest::addRow("remote code 8") << QByteArray("0.000000 1 10 Rx r 8\n") << QString() << f;
        // Channels in the text count from 1, so 0 has no place in a frame, and 257 is refused at
        // the upper end.
        QTest::addRow("channel 0") << QByteArray("// c\n0.000000 0 10 Rx d 0\n") << invalidLine(2) << CanFrame();
        QTest::addRow("channel 257") << QByteArray("0.000000 257 10 Rx d 0\n") << invalidLine(1) << CanFrame();
        // The direction and the d or r after it are case-sensitive, as this row and the next show.
        QTest::addRow("direction rx") << QByteArray("\n\n0.000000 1 10 rx d 0\n") << invalidLine(3) << CanFrame();
        QTest::addRow("fifth word D") << QByteArray("0.000000 1 10 Rx D 0\n") << invalidLine(1) << CanFrame();
        // A negative offset is allowed as long as base plus offset does not fall below 0. At base
        // 0 it fails; at 10 s, 10000000 - 500000 gives 9500000.
        QTest::addRow("time -0.5 at base 0") << QByteArray("-0.5 1 10 Rx d 0\n") << invalidLine(1) << CanFrame();
        f = received(9500000, 0x10, QByteArray());
        QTest::addRow("time -0.5 at base 10 s") << QByteArray(";$BRIVET_BASE_US=10000000\n-0.5 1 10 Rx d 0\n") << QString() << f;
        // A file without a single frame is an error, whether it is empty or holds valid header
        // lines only.
        QTest::addRow("empty") << QByteArray() << QStringLiteral("文件中没有 CAN 报文") << CanFrame();
        QTest::addRow("header only") << QByteArray("date Thu Jan 1 18:00:00.000 1970\nbase hex  timestamps absolute\nno internal events logged\n")
                                     << QStringLiteral("文件中没有 CAN 报文") << CanFrame();
        // The bytes contain zeros, so the length has to be passed along; a plain C string would
        // end at the first one. The - 1 leaves out the terminator.
        static const char garbage[] = "0\x01\xFF\xFE garbage \x00\x00 here\n";
        QTest::addRow("binary garbage") << QByteArray(garbage, sizeof garbage - 1) << invalidLine(1) << CanFrame();
        // The test reads with a limit of 3, so the fourth frame goes over it. The message text is
        // fixed and does not follow the limit passed in.
        QTest::addRow("frame limit") << QByteArray("0 1 1 Rx d 0\n0 1 1 Rx d 0\n0 1 1 Rx d 0\n0 1 1 Rx d 0\n") << QStringLiteral("ASC 超过 1000 万帧上限") << CanFrame();
    }
    void lines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QFETCH(CanFrame, expected);
        const CanTraceResult result = readAsc(text, 3);
        QCOMPARE(result.error, error);
        // A failed read must return no frames at all, not even those from good lines before the
        // bad one.
        if (error.isEmpty())
            QCOMPARE(result.frames, QList<CanFrame>{expected});
        else
            QVERIFY(result.frames.isEmpty());
    }

    // Event and status lines of other loggers are skipped; remote and error lines in their
    // forms are read.
    void otherLoggersLines()
    {
        // Eight of these lines yield frames. The J1939TP and TxRq lines look like data lines but
        // are not, so they must be skipped without an error.
        const QByteArray text =
            "date Sam Sep 30 15:06:13.191 2017\n"
            "Begin Triggerblock Sat Sep 30 10:06:13.191 PM 2017\n"
            "   0.000000 Start of measurement\n"
            "   0.015991 CAN 1 Status:chip status error passive - TxErr: 132 RxErr: 0\n"
            "   0.015992 CAN 2 Status: chip status error active\n"
            "   1.015991 1  Statistic: D 0 R 0 XD 0 XR 0 E 0 O 0 B 0.00%\n"
            "   1.100000 SV: 1 0 1 ::Var 1\n"
            "   1.200000 1  J1939TP FEE3p 6 0 0 - Rx d 3 01 02 03\n"
            "   1.300000 1 100 TxRq d 1 00\n"
            "   2.000000 1 123 Rx d 1 AA\n"
            "   2.501010 1 ErrorFrame ECC: 10100010\n"
            "   2.510001 2 100 Tx r\n"
            "   2.520002 3 200 Tx r Length = 1704000 BitCount = 145 ID = 88888888x\n"
            "   2.584921 4 300 Tx r 8 Length = 1704000 BitCount = 145\n"
            "  30.300981 CANFD 3 Tx 50005x  0 0 5 0 140000 73 200050 7a60\n"
            "  30.806898 CANFD 5 Tx ErrorFrame Not Acknowledge error, dominant error flag fffe\n"
            "  31.000000 CANFD 1 Rx 7 0 0 0 0  0 0 0 0 0 0 0 0\n"
            "End TriggerBlock\n";
        const CanTraceResult result = readAsc(text);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.count, 8);
        const QList<CanFrame> &f = result.frames;
        QCOMPARE(f[0].canId, 0x123u);
        QVERIFY(f[1].isError);
        // Neither header date is taken as a base here, so the timestamp is the bare offset of
        // 2.501010 s.
        QCOMPARE(f[1].timestampUs, 2501010ull);
        QVERIFY(f[2].isRtr);
        // A remote line may stop after r, or go on with "Length =" as the next one does. Both give
        // length 0; only a number directly after r counts as the code.
        QCOMPARE(f[2].rawDlc, quint8(0));
        QCOMPARE(f[2].channel, 1);
        QCOMPARE(f[2].direction, quint8(1));
        QCOMPARE(f[2].status, int(TxStatus::Sent));
        QVERIFY(f[3].isRtr);
        QCOMPARE(f[3].dlc, quint8(0));
        QCOMPARE(f[4].dlc, quint8(8));
        QCOMPARE(f[4].rawDlc, quint8(8));
        // A remote frame on an FD channel is a classic remote frame.
        QVERIFY(f[5].isRtr);
        QVERIFY(!f[5].isFd);
        QVERIFY(f[5].isExtended);
        // The line reads BRS 0, ESI 0, code 5, length 0. A nonzero code with no bytes marks a
        // remote frame, and the length then comes from the code.
        QCOMPARE(f[5].canId, 0x50005u);
        QCOMPARE(f[5].rawDlc, quint8(5));
        QCOMPARE(f[5].dlc, quint8(5));
        QVERIFY(f[6].isError);
        QCOMPARE(f[6].channel, 4);
        // The direction stays 0 for an FD error frame although the line says Tx.
        QCOMPARE(f[6].direction, quint8(0));
        // Code 0 with length 0 is an FD data frame that happens to be empty. Only a nonzero code
        // would make it a remote frame.
        QVERIFY(f[7].isFd);
        QCOMPARE(f[7].dlc, quint8(0));
        QVERIFY(!f[7].isRtr);
    }

    void exportRefusal_data()
    {
        QTest::addColumn<CanFrame>("bad");
        // Above 8 bytes, CAN FD knows only certain lengths, the first being 12, so no code exists
        // for 9.
        QTest::addRow("FD with 9 bytes") << fdFrame(0, 1, 9);
        CanFrame f = frame(0, 1, QByteArray(4, 'a'));
        // Code 3 promises 3 bytes while the frame holds 4, so the line could not be written
        // without contradicting itself.
        f.rawDlc = 3;
        QTest::addRow("code 3 with 4 bytes") << f;
        f = frame(0, 1, QByteArray());
        // Written from 1, this would be channel 257, which the reader refuses too.
        f.channel = 256;
        QTest::addRow("channel 256") << f;
    }
    void exportRefusal()
    {
        QFETCH(CanFrame, bad);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.asc"));
        // The target already has content, and the bad frame comes second. A writer that opened the
        // file before checking every frame would destroy "old".
        QVERIFY(writeBytes(path, "old"));
        QCOMPARE(CanTraceIo::write(path, {frame(0, 1, QByteArray()), bad}).error,
                 QStringLiteral("报文属性或 CAN FD 数据长度无效，无法导出标准记录文件"));
        QCOMPARE(readBytes(path), QByteArray("old"));
        // The list is empty so that no frame can be at fault; the failure comes from opening the
        // file. Only the start of the message is compared.
        QVERIFY(CanTraceIo::write(unopenablePath(dir.path(), QStringLiteral("asc")), {}).error
                    .startsWith(QStringLiteral("保存失败：")));
        QVERIFY(CanTraceIo::read(dir.filePath(QStringLiteral("missing.asc"))).error
                    .startsWith(QStringLiteral("无法打开数据文件：")));
    }

    void lineCap()
    {
        // An overlong line gives the ordinary invalid-line error with its own number, here 3,
        // since the blank line counts.
        QCOMPARE(readAsc("0 1 1 Rx d 0\n\n" + QByteArray(100000, 'x') + "\n").error, invalidLine(3));
        // One 10 MB line without a line break.
        QCOMPARE(readAsc(QByteArray(10 * 1024 * 1024, '7')).error, invalidLine(1));
    }

    // timeOffset takes the text, a base, the number of decimal places that make up one unit, and
    // the result, which changes only on success.
    void timeOffsetRules()
    {
        quint64 r = 42;
        // Missing decimals are filled up with zeros: 2.5010 at six places is 2501000.
        QVERIFY(TextTrace::timeOffset(u"2.5010", 0, 6, r));
        QCOMPARE(r, 2501000ull);
        // Surplus decimals are cut, not rounded: 1.1234567 gives 1123456, and base 10 makes it
        // 1123466. Rounding would end in 67. A leading plus sign is accepted.
        QVERIFY(TextTrace::timeOffset(u"+1.1234567", 10, 6, r));
        QCOMPARE(r, 1123466ull);
        // This is the largest 64-bit value, 2^64 - 1. One unit more, as tried below, must be
        // refused and not wrap to 0.
        QVERIFY(TextTrace::timeOffset(u"18446744073709.551615", 0, 6, r));
        QCOMPARE(r, 18446744073709551615ull);
        // A known value goes in before the failing calls, so the check after them can show that
        // none of them wrote to it.
        r = 42;
        QVERIFY(!TextTrace::timeOffset(u"18446744073709.551616", 0, 6, r));
        QVERIFY(!TextTrace::timeOffset(u"99999999999999999999", 0, 3, r));
        // A point needs digits on both sides, and exponents are not understood.
        QVERIFY(!TextTrace::timeOffset(u"1.", 0, 6, r));
        QVERIFY(!TextTrace::timeOffset(u".5", 0, 6, r));
        QVERIFY(!TextTrace::timeOffset(u"1e3", 0, 6, r));
        QVERIFY(!TextTrace::timeOffset(u"\u0661", 0, 6, r));  // an Arabic-Indic digit
        QCOMPARE(r, 42ull);
        // The way back: the number of places sets where the point falls, so 1234567 is 1.234567 at
        // six places and 1234.567 at three. Small values are padded with zeros.
        QCOMPARE(TextTrace::offsetText(1234567, 6), QStringLiteral("1.234567"));
        QCOMPARE(TextTrace::offsetText(5, 6), QStringLiteral("0.000005"));
        QCOMPARE(TextTrace::offsetText(1234567, 3), QStringLiteral("1234.567"));
    }
};

QTEST_GUILESS_MAIN(TestAscFormat)
#include "tst_ascformat.moc"
