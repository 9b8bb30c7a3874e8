/*
 * Checks how a bit field is cut out of a payload and turned into a value and a raw text. Each
 * table row becomes a ChartTrack through field(), goes through ChartBitField::decode, and has its
 * return value compared first, then the number and text if a sample was taken. A separate test
 * calls halfToDouble directly, because it keeps the sign of a negative zero that decode drops.
 */
#include "chartbitfield.h"

#include <QtTest>

#include <cmath>

namespace {

// In the table, endian 0 is little-endian and 1 big-endian; type 0 is unsigned, 1 signed, 2
// floating point with the format chosen by the width, and 3 a comparison with logicValue, which
// the caller sets afterwards.
ChartTrack field(int startByte, int startBit, int bits, int endian, int type, double factor = 1, double offset = 0)
{
    ChartTrack t;
    t.startByte = startByte;
    t.startBit = startBit;
    t.bits = bits;
    t.endian = endian;
    t.type = type;
    t.factor = factor;
    t.offset = offset;
    return t;
}

} // namespace

class TestChartBitField : public QObject
{
    Q_OBJECT

private slots:
    void decodeTable_data()
    {
        // The names and types here must match the QFETCH lines, and each row must stream its
        // values in this order. The types are checked exactly, hence the quint64(1) in the rows: a
        // bare 1 would be an int.
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("startByte");
        QTest::addColumn<int>("startBit");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("endian");
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("offset");
        QTest::addColumn<quint64>("logicValue");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("raw");

        const QByteArray ff8(8, char(0xFF));
        // Little-endian takes the first byte as the low one, giving 0x3412; the big-endian row
        // below reads the same bytes as 0x1234.
        QTest::addRow("12 34 LE 16 bits") << QByteArray::fromHex("1234") << 0 << 0 << 16 << 0 << 0 << 1.0 << 0.0 << quint64(1) << true << double(0x3412) << QString::number(0x3412);
        QTest::addRow("12 34 BE 16 bits") << QByteArray::fromHex("1234") << 0 << 0 << 16 << 1 << 0 << 1.0 << 0.0 << quint64(1) << true << double(0x1234) << QString::number(0x1234);
        // Little-endian counts bits from the low end of the byte, so the first four bits of 0x12
        // are 2; big-endian counts from the top and gets 1.
        QTest::addRow("12 LE low nibble") << QByteArray::fromHex("12") << 0 << 0 << 4 << 0 << 0 << 1.0 << 0.0 << quint64(1) << true << 2.0 << "2";
        QTest::addRow("12 BE high nibble") << QByteArray::fromHex("12") << 0 << 0 << 4 << 1 << 0 << 1.0 << 0.0 << quint64(1) << true << 1.0 << "1";
        // As one number the bytes are 0xCDAB; shifted right by 4 and cut to 8 bits that is 0xDA.
        // Big-endian skips the top 4 bits of 0xABCD and takes 0xBC.
        QTest::addRow("AB CD LE bit 4, 8 bits") << QByteArray::fromHex("ABCD") << 0 << 4 << 8 << 0 << 0 << 1.0 << 0.0 << quint64(1) << true << double(0xDA) << QString::number(0xDA);
        QTest::addRow("AB CD BE bit 4, 8 bits") << QByteArray::fromHex("ABCD") << 0 << 4 << 8 << 1 << 0 << 1.0 << 0.0 << quint64(1) << true << double(0xBC) << QString::number(0xBC);
        QTest::addRow("80 LE bit 7 reads the top bit") << QByteArray::fromHex("80") << 0 << 7 << 1 << 0 << 0 << 1.0 << 0.0 << quint64(1) << true << 1.0 << "1";
        QTest::addRow("01 BE bit 7 reads the low bit") << QByteArray::fromHex("01") << 0 << 7 << 1 << 1 << 0 << 1.0 << 0.0 << quint64(1) << true << 1.0 << "1";
        QTest::addRow("80 BE bit 7 is not the top bit") << QByteArray::fromHex("80") << 0 << 7 << 1 << 1 << 0 << 1.0 << 0.0 << quint64(1) << true << 0.0 << "0";
        // The bytes form 0x0FFF, so all 12 bits are set, which is -1 in two's complement.
        QTest::addRow("FF 0F signed 12 bits") << QByteArray::fromHex("FF0F") << 0 << 0 << 12 << 0 << 1 << 1.0 << 0.0 << quint64(1) << true << -1.0 << "-1";
        QTest::addRow("FF x 8 signed 64 bits") << ff8 << 0 << 0 << 64 << 0 << 1 << 1.0 << 0.0 << quint64(1) << true << -1.0 << "-1";
        // A double cannot hold 2^64 - 1 and rounds it to 2^64, while the raw text keeps every
        // digit.
        QTest::addRow("FF x 8 unsigned 64 bits") << ff8 << 0 << 0 << 64 << 0 << 0 << 1.0 << 0.0 << quint64(1) << true << std::ldexp(1.0, 64) << "18446744073709551615";
        QTest::addRow("half 1") << QByteArray::fromHex("003C") << 0 << 0 << 16 << 0 << 2 << 1.0 << 0.0 << quint64(1) << true << 1.0 << "1";
        QTest::addRow("half smallest subnormal") << QByteArray::fromHex("0100") << 0 << 0 << 16 << 0 << 2 << 1.0 << 0.0 << quint64(1) << true << std::ldexp(1.0, -24) << "5.9604644775390625e-08";
        // 0x8000 is negative zero in half precision; the sample must come out as plain 0 in both
        // value and text.
        QTest::addRow("half negative zero stored as +0") << QByteArray::fromHex("0080") << 0 << 0 << 16 << 0 << 2 << 1.0 << 0.0 << quint64(1) << true << 0.0 << "0";
        QTest::addRow("half BE 1.5") << QByteArray::fromHex("3E00") << 0 << 0 << 16 << 1 << 2 << 1.0 << 0.0 << quint64(1) << true << 1.5 << "1.5";
        // An exponent of all ones means infinity or NaN, and neither yields a sample.
        QTest::addRow("half infinity") << QByteArray::fromHex("007C") << 0 << 0 << 16 << 0 << 2 << 1.0 << 0.0 << quint64(1) << false << 0.0 << "";
        QTest::addRow("half NaN") << QByteArray::fromHex("007E") << 0 << 0 << 16 << 0 << 2 << 1.0 << 0.0 << quint64(1) << false << 0.0 << "";
        QTest::addRow("single NaN") << QByteArray::fromHex("0000C07F") << 0 << 0 << 32 << 0 << 2 << 1.0 << 0.0 << quint64(1) << false << 0.0 << "";
        // The text shows the single widened to a double, so the rounding of 0.1 in single
        // precision becomes visible.
        QTest::addRow("single 0.1 widened") << QByteArray::fromHex("CDCCCC3D") << 0 << 0 << 32 << 0 << 2 << 1.0 << 0.0 << quint64(1) << true << double(0.1f) << "0.10000000149011612";
        QTest::addRow("double 0.1 at byte 2") << QByteArray::fromHex("FFFF9A9999999999B93F") << 2 << 0 << 64 << 0 << 2 << 1.0 << 0.0 << quint64(1) << true << 0.1 << "0.10000000000000001";
        QTest::addRow("double infinity") << QByteArray::fromHex("000000000000F07F") << 0 << 0 << 64 << 0 << 2 << 1.0 << 0.0 << quint64(1) << false << 0.0 << "";
        // The raw 65535 is finite, but times 1e308 it exceeds the range of a double, so no sample
        // is taken.
        QTest::addRow("scaled value overflows") << QByteArray::fromHex("FFFF") << 0 << 0 << 16 << 0 << 0 << 1e308 << 0.0 << quint64(1) << false << 0.0 << "";
        // 10 * 0.5 - 40 = -35, while the raw text stays the unscaled 10.
        QTest::addRow("scaling applies") << QByteArray::fromHex("0A00") << 0 << 0 << 16 << 0 << 0 << 0.5 << -40.0 << quint64(1) << true << -35.0 << "10";
        // The raw 5 is compared with logicValue 5 before any scaling; with factor and offset it
        // would be 55 and not match.
        QTest::addRow("logic equal, factor 10 offset 5") << QByteArray::fromHex("05") << 0 << 0 << 8 << 0 << 3 << 10.0 << 5.0 << quint64(5) << true << 1.0 << "5";
        QTest::addRow("logic unequal, factor 10 offset 5") << QByteArray::fromHex("04") << 0 << 0 << 8 << 0 << 3 << 10.0 << 5.0 << quint64(5) << true << 0.0 << "4";
        // Scaling would overflow here, yet the sample is taken, because a comparison does not use
        // the factor or offset.
        QTest::addRow("logic with an overflowing factor") << QByteArray::fromHex("05") << 0 << 0 << 8 << 0 << 3 << 1e308 << 1e308 << quint64(5) << true << 1.0 << "5";
        // The field starts at bit 9 and needs bits up to 16, but two bytes end at bit 15: one
        // missing bit is enough to refuse it.
        QTest::addRow("field beyond the payload") << QByteArray::fromHex("1234") << 1 << 1 << 8 << 0 << 0 << 1.0 << 0.0 << quint64(1) << false << 0.0 << "";
        QTest::addRow("field beyond the payload, logic") << QByteArray::fromHex("12") << 0 << 4 << 8 << 1 << 3 << 1.0 << 0.0 << quint64(1) << false << 0.0 << "";
        QTest::addRow("LE field across bytes") << QByteArray::fromHex("F00F") << 0 << 4 << 8 << 0 << 0 << 1.0 << 0.0 << quint64(1) << true << 255.0 << "255";
        QTest::addRow("BE field across bytes") << QByteArray::fromHex("0FF0") << 0 << 4 << 8 << 1 << 0 << 1.0 << 0.0 << quint64(1) << true << 255.0 << "255";
    }
    void decodeTable()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, startByte);
        QFETCH(int, startBit);
        QFETCH(int, bits);
        QFETCH(int, endian);
        QFETCH(int, type);
        QFETCH(double, factor);
        QFETCH(double, offset);
        QFETCH(quint64, logicValue);
        QFETCH(bool, taken);
        QFETCH(double, value);
        QFETCH(QString, raw);

        ChartTrack t = field(startByte, startBit, bits, endian, type, factor, offset);
        t.logicValue = logicValue;
        // Start values that no row expects, so a result left unwritten is noticed. A refused field
        // must leave the text as it was.
        double v = -123;
        QString text = QStringLiteral("untouched");
        QCOMPARE(ChartBitField::decode(t, payload, v, text), taken);
        if (!taken) {
            QCOMPARE(text, QStringLiteral("untouched"));
            return;
        }
        QCOMPARE(v, value);
        // QCOMPARE treats -0.0 and 0.0 as equal, so the sign bit is checked apart: it may be set
        // only where the expected value is below zero.
        QVERIFY(!std::signbit(v) || value < 0);
        QCOMPARE(text, raw);
    }

    void halfPrecisionSigns()
    {
        // Starts false so that the first call has to set it to true; the calls in between pass no
        // flag, so the last one has to turn it back to false.
        bool finite = false;
        const double negativeZero = ChartBitField::halfToDouble(0x8000, &finite);
        QVERIFY(finite);
        QCOMPARE(negativeZero, 0.0);
        QVERIFY(std::signbit(negativeZero));
        QVERIFY(!std::signbit(ChartBitField::halfToDouble(0x0000)));
        // Exponent bits 16 less the bias of 15 give 2^1, and the sign bit makes it -2.
        QCOMPARE(ChartBitField::halfToDouble(0xC000), -2.0);
        // The largest finite half: 2^15 * (1 + 1023/1024) = 65504.
        QCOMPARE(ChartBitField::halfToDouble(0x7BFF), 65504.0);
        ChartBitField::halfToDouble(0xFC00, &finite);
        QVERIFY(!finite);
    }
};

QTEST_GUILESS_MAIN(TestChartBitField)
#include "tst_chartbitfield.moc"
