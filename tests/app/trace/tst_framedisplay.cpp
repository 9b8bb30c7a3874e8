/*
 * Checks how one CAN frame becomes the text and values a trace list shows. Table-driven slots pair
 * a _data slot, which lists inputs and expected results, with a slot that runs once per row.
 * Formatting is tested first on the bare FrameDisplay functions, then through the static
 * CanMessageModel::frameData, which takes the frame, a role number, a sequence, a time mode, a
 * base and an optional predecessor time. The last two slots also build a real model, to check that
 * it passes the right row, sequence, base and predecessor into the same results.
 */
#include "canmessagemodel.h"
#include "framedisplay.h"
#include "tracetestutil.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include <limits>

using TraceTest::rx;

// Qt Test runs the private slots in declaration order and pairs each _data slot with its test by
// name, so renaming one of a pair without the other leaves the test without rows.
class tst_FrameDisplay : public QObject
{
    Q_OBJECT

private slots:
    void formatMicroseconds_data();
    void formatMicroseconds();
    void formatSigned_data();
    void formatSigned();
    void timeRoles_data();
    void timeRoles();
    void texts_data();
    void texts();
    void transferAndHint_data();
    void transferAndHint();
    void roleBoundsAndNames();
    void modelDataUsesRowsAndPredecessor();
};

void tst_FrameDisplay::formatMicroseconds_data()
{
    QTest::addColumn<quint64>("us");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("expected");
    QTest::addRow("zero") << quint64(0) << false << "00.000.000";
    // Below one minute the compact form is seconds, milliseconds and microseconds: 5123456 us is 5
    // s, 123 ms and 456 us.
    QTest::addRow("5.123456 s") << quint64(5123456) << false << "05.123.456";
    QTest::addRow("last compact value") << quint64(59999999) << false << "59.999.999";
    QTest::addRow("one minute is long form") << quint64(60000000) << false << "00:01:00.000";
    // 3723 s is 1 h + 2 min + 3 s, with 4 ms and 5 us left over. The long form drops the 5 us
    // unless full is set, as the next row shows.
    QTest::addRow("1 h 2 min 3.004005 s") << quint64(3723004005ULL) << false << "01:02:03.004";
    QTest::addRow("full adds micros") << quint64(3723004005ULL) << true << "01:02:03.004.005";
    // 360000 s is exactly 100 h. Two digits are the minimum width for hours, and there is no
    // rollover at 24 or 100.
    QTest::addRow("hours never wrap") << quint64(360000000000ULL) << false << "100:00:00.000";
    QTest::addRow("full is always long") << quint64(5123456) << true << "00:00:05.123.456";
}

void tst_FrameDisplay::formatMicroseconds()
{
    QFETCH(quint64, us);
    QFETCH(bool, full);
    QFETCH(QString, expected);
    QCOMPARE(FrameDisplay::formatMicroseconds(us, full), expected);
}

void tst_FrameDisplay::formatSigned_data()
{
    QTest::addColumn<qint64>("us");
    QTest::addColumn<bool>("delta");
    QTest::addColumn<QString>("expected");
    // Relative times carry only a minus, directly before the digits. Delta times carry a sign in
    // every case, zero included, followed by a space.
    QTest::addRow("negative relative") << qint64(-500000) << false << "-00.500.000";
    QTest::addRow("negative delta") << qint64(-500000) << true << "- 00.500.000";
    QTest::addRow("zero relative") << qint64(0) << false << "00.000.000";
    QTest::addRow("zero delta") << qint64(0) << true << "+ 00.000.000";
    QTest::addRow("positive relative") << qint64(1500) << false << "00.001.500";
    QTest::addRow("positive delta") << qint64(1500) << true << "+ 00.001.500";
    // The magnitude of INT64_MIN is 2^63 us.
    QTest::addRow("INT64_MIN") << std::numeric_limits<qint64>::min() << false
                               << "-" + FrameDisplay::formatMicroseconds(9223372036854775808ULL, false);
}

void tst_FrameDisplay::formatSigned()
{
    QFETCH(qint64, us);
    QFETCH(bool, delta);
    QFETCH(QString, expected);
    // The full flag stays false here; signed times in full form are covered by the timeFull column
    // of timeRoles_data.
    QCOMPARE(FrameDisplay::formatSignedMicroseconds(us, false, delta), expected);
}

void tst_FrameDisplay::timeRoles_data()
{
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint64>("base");
    QTest::addColumn<bool>("hasPrevious");
    QTest::addColumn<quint64>("previous");
    QTest::addColumn<QVariant>("time");
    QTest::addColumn<QVariant>("timeFull");

    // Direction 1 turns a received test frame into a transmit; the status then decides whether a
    // timestamp of 0 counts as a time.
    auto tx = [](int status, quint64 ts) {
        CanFrame f = rx(0x10, ts);
        f.direction = 1;
        f.status = status;
        return f;
    };
    const QVariant dashes(QStringLiteral("--"));
    // Nine rows: with status 0, 3 or 4 and timestamp 0 a transmit has no time to show, so both
    // roles give dashes in all three modes, even in delta mode without a predecessor.
    for (int mode = 0; mode < 3; ++mode) {
        for (int status : {0, 3, 4})
            QTest::addRow("tx status %d ts 0, mode %d", status, mode)
                << tx(status, 0) << mode << qint64(0) << false << quint64(0) << dashes << dashes;
    }
    QTest::addRow("tx status 2 ts 0 shows zero time")
        << tx(2, 0) << 0 << qint64(0) << false << quint64(0) << QVariant("00.000.000")
        << QVariant("00:00:00.000.000");
    // 86400000001 us is 24 h plus 1 us. Absolute mode keeps only the time of day, and the
    // remainder is small enough for the compact form.
    QTest::addRow("absolute drops the day")
        << rx(1, 86400000001ULL) << 0 << qint64(0) << false << quint64(0)
        << QVariant("00.000.001") << QVariant("00:00:00.000.001");
    // 1000000 - 1500000 = -500000 us, so the subtraction must be signed although timestamps are
    // unsigned.
    QTest::addRow("relative before the base")
        << rx(1, 1000000) << 1 << qint64(1500000) << false << quint64(0)
        << QVariant("-00.500.000") << QVariant("-00:00:00.500.000");
    QTest::addRow("relative after the base")
        << rx(1, 2500000) << 1 << qint64(1500000) << false << quint64(0)
        << QVariant("01.000.000") << QVariant("00:00:01.000.000");
    // With nothing to measure against the delta is zero, not the frame's own 2.5 s.
    QTest::addRow("delta without predecessor")
        << rx(1, 2500000) << 2 << qint64(0) << false << quint64(0)
        << QVariant("+ 00.000.000") << QVariant("+ 00:00:00.000.000");
    // A predecessor at time 0 is still a predecessor: 2500000 - 0 gives 2.5 s. Treating 0 as
    // "none" would turn this into the row above.
    QTest::addRow("delta against hidden predecessor at ts 0")
        << rx(1, 2500000) << 2 << qint64(0) << true << quint64(0)
        << QVariant("+ 02.500.000") << QVariant("+ 00:00:02.500.000");
    QTest::addRow("delta negative")
        << rx(1, 1000) << 2 << qint64(0) << true << quint64(3000)
        << QVariant("- 00.002.000") << QVariant("- 00:00:00.002.000");
    QTest::addRow("mode 3 is invalid")
        << rx(1, 1000) << 3 << qint64(0) << false << quint64(0) << QVariant() << QVariant();
}

void tst_FrameDisplay::timeRoles()
{
    QFETCH(CanFrame, frame);
    QFETCH(int, mode);
    QFETCH(qint64, base);
    QFETCH(bool, hasPrevious);
    QFETCH(quint64, previous);
    QFETCH(QVariant, time);
    QFETCH(QVariant, timeFull);
    // The two columns become one optional, which keeps "no predecessor" apart from "predecessor at
    // 0".
    const std::optional<quint64> prev = hasPrevious ? std::optional<quint64>(previous) : std::nullopt;
    const auto m = CanMessageModel::TimeDisplayMode(mode);
    // Role 257 is the compact time and 267 the full one; roleBoundsAndNames lists the numbers with
    // their names.
    QCOMPARE(CanMessageModel::frameData(frame, 257, 0, m, base, prev), time);
    QCOMPARE(CanMessageModel::frameData(frame, 267, 0, m, base, prev), timeFull);
}

void tst_FrameDisplay::texts_data()
{
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<QString>("canId");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("data");

    CanFrame std1 = rx(0x1A2, 1, QByteArray::fromHex("01a2ff"));
    QTest::addRow("standard pads to 3") << std1 << "0X1A2" << "标准帧" << "01 A2 FF";
    CanFrame ext = std1;
    ext.isExtended = true;
    QTest::addRow("extended pads to 8") << ext << "0X000001A2" << "扩展帧" << "01 A2 FF";
    // Three digits is a minimum width for standard frames. A larger id keeps its digits rather
    // than being cut to fit.
    CanFrame wide = rx(0x1FFFFFFF, 1);
    QTest::addRow("wide id on std frame keeps digits") << wide << "0X1FFFFFFF" << "标准帧" << "11 22 33 44";
    CanFrame small = rx(0x5, 1, QByteArray());
    QTest::addRow("empty data") << small << "0X005" << "标准帧" << "";
    // The error text replaces the rest of the type: isRtr is set too, yet no RTR suffix appears.
    CanFrame err = rx(0x5, 1, QByteArray());
    err.isError = true;
    err.isRtr = true;
    QTest::addRow("error + rtr") << err << "0X005" << "错误帧" << "";
    // The type text is built in a fixed order: the CAN-FD prefix, then standard or extended, then
    // the RTR suffix.
    CanFrame fdRtr = rx(0x7FF, 1, QByteArray());
    fdRtr.isFd = true;
    fdRtr.isRtr = true;
    QTest::addRow("fd + rtr") << fdRtr << "0X7FF" << "CAN-FD 标准帧 RTR" << "";
    CanFrame fdExt = rx(0x7FF, 1, QByteArray());
    fdExt.isFd = true;
    fdExt.isExtended = true;
    QTest::addRow("fd extended") << fdExt << "0X000007FF" << "CAN-FD 扩展帧" << "";
    CanFrame extRtr = ext;
    extRtr.isRtr = true;
    // The copy still holds three bytes from ext, so they are cleared to make the expected data
    // text empty.
    extRtr.data.clear();
    QTest::addRow("extended rtr") << extRtr << "0X000001A2" << "扩展帧 RTR" << "";
    QByteArray bytes64;
    QStringList pairs;
    // The bytes run from A0 to AF four times over; i = 17 gives 0xA0 + 1 = A1. The expected pairs
    // are built separately as text and upper-cased to match the model's hex digits.
    for (int i = 0; i < 64; ++i) {
        bytes64.append(char(0xA0 + (i & 0x0F)));
        pairs << QStringLiteral("A%1").arg(i & 0x0F, 1, 16).toUpper();
    }
    QTest::addRow("64 bytes") << rx(0x1, 1, bytes64) << "0X001" << "标准帧" << pairs.join(' ');
}

void tst_FrameDisplay::texts()
{
    QFETCH(CanFrame, frame);
    QFETCH(QString, canId);
    QFETCH(QString, type);
    QFETCH(QString, data);
    const auto mode = CanMessageModel::AbsoluteTime;
    QCOMPARE(CanMessageModel::frameData(frame, 260, 0, mode, 0, {}).toString(), canId);
    QCOMPARE(CanMessageModel::frameData(frame, 261, 0, mode, 0, {}).toString(), type);
    const QString text = CanMessageModel::frameData(frame, 263, 0, mode, 0, {}).toString();
    QCOMPARE(text, data);
    // 64 byte pairs need 63 separators, so a trailing space would be caught here.
    if (frame.data.size() == 64)
        QCOMPARE(text.count(' '), 63);
}

void tst_FrameDisplay::transferAndHint_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("transfer");
    QTest::addColumn<QString>("hint");
    // Direction is decided first: a received frame keeps the same two texts whatever its status,
    // as the next row confirms with status 1.
    QTest::addRow("received") << 0 << -1 << "接收" << "CAN 接收帧";
    QTest::addRow("received with status 1") << 0 << 1 << "接收" << "CAN 接收帧";
    QTest::addRow("sent") << 1 << 1 << "发送" << "已收到对应的发送成功回执";
    QTest::addRow("failed") << 1 << 2 << "发送失败" << "该帧已被标记为发送失败，未计为发送成功";
    QTest::addRow("not sent") << 1 << 3 << "未发送" << "该帧已取消或下发未完成，未计为发送成功";
    QTest::addRow("unconfirmed") << 1 << 4 << "未收到响应"
                                 << "未收到匹配的成功回执，CAN 发送结果尚未确认";
    QTest::addRow("awaiting") << 1 << 0 << "等待响应" << "正在等待发送结果";
    // A transmit status outside 1 to 4 reads as still waiting, so -1 gives the same texts as 0.
    QTest::addRow("tx with status -1") << 1 << -1 << "等待响应" << "正在等待发送结果";
}

void tst_FrameDisplay::transferAndHint()
{
    QFETCH(int, direction);
    QFETCH(int, status);
    QFETCH(QString, transfer);
    QFETCH(QString, hint);
    CanFrame f = rx(1, 1);
    f.direction = quint8(direction);
    f.status = status;
    QCOMPARE(CanMessageModel::frameData(f, 271, 0, {}, 0, {}).toString(), transfer);
    QCOMPARE(CanMessageModel::frameData(f, 272, 0, {}, 0, {}).toString(), hint);
}

void tst_FrameDisplay::roleBoundsAndNames()
{
    CanFrame f = rx(0x1ABCDEF, 5);
    f.isExtended = true;
    f.channel = 1;
    // 256 lies just below the first role. 274 and 275 have names but no value for a single frame,
    // so frameData returns an invalid QVariant for them.
    QVERIFY(!CanMessageModel::frameData(f, 256, 0, {}, 0, {}).isValid());
    QVERIFY(!CanMessageModel::frameData(f, 274, 0, {}, 0, {}).isValid());
    QVERIFY(!CanMessageModel::frameData(f, 275, 0, {}, 0, {}).isValid());
    // Role 273 gives the id as a number instead of padded text, and the type check would reject a
    // string. It has a value but is absent from the role names below.
    const QVariant raw = CanMessageModel::frameData(f, 273, 0, {}, 0, {});
    QCOMPARE(raw.typeId(), QMetaType::UInt);
    QCOMPARE(raw.toUInt(), 0x1ABCDEFu);
    // Channels are stored from 0 and shown from 1, so channel 1 reads as 2.
    QCOMPARE(CanMessageModel::frameData(f, 259, 0, {}, 0, {}), QVariant(2));
    QCOMPARE(CanMessageModel::frameData(f, 258, 0, {}, 0, {}), QVariant("Rx"));
    // The sequence comes from the argument, not from the frame, and is returned as an unsigned
    // 64-bit value.
    QCOMPARE(CanMessageModel::frameData(f, 265, 42, {}, 0, {}), QVariant(qulonglong(42)));
    QCOMPARE(CanMessageModel::frameData(f, 266, 0, {}, 0, {}), QVariant(-1));

    // The names are the QML contract of every trace list.
    const QHash<int, QByteArray> expected = {
        {257, "time"}, {258, "dir"}, {259, "ch"}, {260, "canId"}, {261, "type"},
        {262, "dlc"}, {263, "data"}, {264, "isError"}, {265, "seq"}, {266, "status"},
        {267, "timeFull"}, {268, "isExtended"}, {269, "isFd"}, {270, "isRtr"},
        {271, "transferText"}, {272, "statusHint"}, {274, "byteHighlights"}, {275, "frameCount"},
    };
    // Comparing whole hashes means that an added role fails the test just as a missing or renamed
    // one does.
    QCOMPARE(CanMessageModel::frameRoleNames(), expected);
    CanMessageModel model(nullptr, 5, false);
    QCOMPARE(model.roleNames(), expected);
}

void tst_FrameDisplay::modelDataUsesRowsAndPredecessor()
{
    // The capacity of 3 is one less than the number of frames appended, so the frame with sequence
    // 1 drops out and rows 0 to 2 hold sequences 2 to 4.
    CanMessageModel model(nullptr, 3, false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.appendFrames({rx(1, 1000), rx(2, 1500), rx(3, 2500), rx(4, 4000)});
    model.flushBufferedFrames();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 8);
    model.setTimeDisplayMode(CanMessageModel::DeltaTime);
    // Row 0 measures against the frame that fell off the ring.
    QCOMPARE(model.index(0, 0).data(257).toString(), QStringLiteral("+ 00.000.500"));
    // 2500 - 1500 = 1000 us. Asking through column 3 shows that the custom roles do not depend on
    // the column.
    QCOMPARE(model.index(1, 3).data(257).toString(), QStringLiteral("+ 00.001.000"));
    QCOMPARE(model.index(2, 7).data(265).toULongLong(), 4ull);
    QCOMPARE(model.index(0, 0).data(265).toULongLong(), 2ull);
    QVERIFY(!model.index(0, 0).data(274).isValid());
    QVERIFY(!model.data(model.index(3, 0), 257).isValid());
    model.setTimeDisplayMode(CanMessageModel::RelativeTime);
    // 1500 - 1000 = 500 us: the base is still the time of the first frame, although that frame has
    // left the ring.
    QCOMPARE(model.index(0, 0).data(257).toString(), QStringLiteral("00.000.500"));
}

// The tests need no GUI application object. The moc include below is required because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_FrameDisplay)
#include "tst_framedisplay.moc"
