// Decoding: bit extraction, sign, physical values, the received-row filter and the rows.

#include "dbcmanager.h"
#include "dbctestutil.h"
#include "dbcvaluetext.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <limits>

using namespace DbcTest;

namespace {

// The DBC rules read literally, one bit at a time, for comparison.
bool bitAt(const QByteArray &data, qint64 b)
{
    // Bit b is bit b % 8 of byte b / 8, counted from the lowest. For 34 12 and b = 9 that is bit 1
    // of 0x12, which is 1. The caller must have checked that the byte exists.
    return (uchar(data.at(int(b / 8))) >> (b % 8)) & 1;
}

// The start bit is the lowest bit of the value, and bit start + k of the data becomes bit k of the
// result. The 64-bit start keeps start + k from overflowing near 2147483647.
quint64 walkIntel(const QByteArray &data, qint64 start, int length)
{
    quint64 raw = 0;
    // Lengths outside 1 to 64 read as 0; a longer one would also shift a 64-bit value by 64 or
    // more, which C++ leaves undefined.
    if (length < 1 || length > 64)
        return 0;
    for (int k = 0; k < length; ++k) {
        const qint64 b = start + k;
        // Bit numbers only rise, so everything after this point lies outside as well, and the
        // missing high bits stay 0.
        if (b / 8 >= data.size())
            break;
        if (bitAt(data, b))
            raw |= quint64(1) << k;
    }
    return raw;
}

// The start bit is the highest bit of the value, so each bit read pushes the earlier ones up by
// one place.
quint64 walkMotorola(const QByteArray &data, qint64 start, int length)
{
    quint64 raw = 0;
    if (length < 1 || length > 64)
        return 0;
    qint64 n = start;
    // When the data end early the loop stops without padding, so the value is made of fewer bits
    // than `length` and is not shifted up to its full width.
    for (int read = 0; read < length && n / 8 < data.size(); ++read) {
        raw = (raw << 1) | (bitAt(data, n) ? 1 : 0);
        // Goes down within a byte, then from bit 0 of one byte to bit 7 of the next: 7, 6, ... 0,
        // 15, 14 and so on.
        n = n % 8 == 0 ? n + 15 : n - 1;
    }
    return raw;
}

QByteArray randomBytes(QRandomGenerator &random, int n)
{
    // The bytes start out uninitialised, which is fine only because the loop below writes each of
    // them; bounded(256) yields 0 to 255.
    QByteArray data(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        data[i] = char(random.bounded(256));
    return data;
}

// Shared by several tests, which rely on its details. 2147483904 is 0x80000100, bit 31 marking an
// extended message with identifier 0x100. Message 300 declares 0 bytes, 301 has no signals, 302
// has %1 and %2 in its texts and the name Twice used two times, and the signal in 303 starts at
// the last bit of 64 bytes.
const QByteArray kDatabase =
    "VERSION \"\"\n"
    "BO_ 26 Speedo: 2 ECU\n"
    " SG_ Speed : 0|8@1+ (0.5,0) [0|127.5] \"km/h\" X\n"
    " SG_ Gear : 8|4@1+ (1,0) [0|15] \"\" X\n"
    "BO_ 2147483904 Ext: 8 ECU\n"
    " SG_ Temp : 7|8@0- (1,0) [-128|127] \"degC\" X\n"
    " SG_ Load : 15|8@0+ (1,0) [0|100] \"%\" X\n"
    "BO_ 300 Any: 0 ECU\n"
    " SG_ B0 : 0|8@1+ (1,0) [0|0] \"\" X\n"
    "BO_ 301 NoSignals: 4 ECU\n"
    "BO_ 302 Odd: 8 ECU\n"
    " SG_ Name%1 : 0|8@1+ (1,0) [0|0] \"%2\" X\n"
    " SG_ Twice : 8|8@1- (1,0) [0|0] \"\" X\n"
    " SG_ Twice : 16|8@1+ (0.1,0.2) [0|0] \"u\" X\n"
    " SG_ Big : 0|64@1+ (1,0) [0|0] \"\" X\n"
    "BO_ 303 Wide: 64 ECU\n"
    " SG_ Last : 511|8@1+ (1,0) [0|0] \"\" X\n";

// An index past the end gives an empty map, so the comparison that follows fails instead of the
// program stopping on an assertion.
QVariantMap decodedSignal(const QVariantList &list, int i)
{
    return list.value(i).toMap();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Each test creates its own DbcManager, so tests do not depend on their
// order. Those that need a database write one to a temporary directory and load it; results are
// read from return values or from the manager's signals.
class TestDbcDecode : public QObject
{
    Q_OBJECT

private slots:
    void extraction_data()
    {
        QTest::addColumn<bool>("intel");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("startBit");
        QTest::addColumn<int>("length");
        QTest::addColumn<quint64>("raw");

        // Byte 0 supplies the low half here: 0x34 + 0x12 * 256 = 0x1234. The Motorola row reaches
        // the same number from the bytes in the opposite order, starting at bit 7, the top of byte
        // 0.
        QTest::addRow("Intel 16 at 0: byte 0 low") << true << QByteArray::fromHex("3412") << 0 << 16 << quint64(0x1234);
        QTest::addRow("Motorola 16 at 7: byte 0 high") << false << QByteArray::fromHex("1234") << 7 << 16
                                                        << quint64(0x1234);
        // Takes the high half of byte 0 and the low half of byte 1. The remaining bits are 0, so
        // reading even one wrong bit changes 0xFF.
        QTest::addRow("Intel across a byte edge") << true << QByteArray::fromHex("f00f") << 4 << 8 << quint64(0xFF);
        // The mirror image: bits 3 to 0 of byte 0, then bits 15 to 12, which are the high half of
        // byte 1.
        QTest::addRow("Motorola across a byte edge") << false << QByteArray::fromHex("0ff0") << 3 << 8
                                                      << quint64(0xFF);
        QTest::addRow("Intel length 0") << true << QByteArray::fromHex("ffff") << 0 << 0 << quint64(0);
        QTest::addRow("Motorola length 0") << false << QByteArray::fromHex("ffff") << 7 << 0 << quint64(0);
        // Nine bytes hold 72 bits, so 65 would fit; the 0 therefore comes from the limit on the
        // length and not from the end of the data.
        QTest::addRow("Intel length 65") << true << QByteArray(9, char(0xFF)) << 0 << 65 << quint64(0);
        QTest::addRow("Motorola length 65") << false << QByteArray(9, char(0xFF)) << 7 << 65 << quint64(0);
        // Byte 1 gives the low eight bits, 0xBB; the other eight would lie in byte 2, which does
        // not exist, and count as 0.
        QTest::addRow("Intel past the end: high bits 0") << true << QByteArray::fromHex("aabb") << 8 << 16
                                                          << quint64(0xBB);
        // The walk stops at the end and keeps what it read in the low bits, as canmatrix does.
        QTest::addRow("Motorola 12 at 50, AB CD in bytes 6-7") << false << QByteArray::fromHex("000000000000abcd")
                                                                << 50 << 12 << quint64(973);
        // Only eight of the sixteen bits exist, and the result is 0xAB, not 0xAB00.
        QTest::addRow("Motorola past the end of one byte") << false << QByteArray::fromHex("ab") << 7 << 16
                                                           << quint64(0xAB);
        QTest::addRow("Intel 64 all ones") << true << QByteArray(8, char(0xFF)) << 0 << 64 << ~quint64(0);
        QTest::addRow("Motorola 64") << false << QByteArray::fromHex("0102030405060708") << 7 << 64
                                     << quint64(0x0102030405060708ull);
        // The largest int as start bit: adding to it in int arithmetic would overflow. It lies in
        // byte 268435455, far past the 64 bytes, so the answer is 0.
        QTest::addRow("Intel at start 2147483647") << true << QByteArray(64, char(0xFF)) << 2147483647 << 64
                                                   << quint64(0);
        QTest::addRow("Motorola at start 2147483647") << false << QByteArray(64, char(0xFF)) << 2147483647 << 64
                                                      << quint64(0);
        QTest::addRow("Intel on no data") << true << QByteArray() << 0 << 8 << quint64(0);
        QTest::addRow("Motorola on no data") << false << QByteArray() << 7 << 8 << quint64(0);
        // 511 is 63 * 8 + 7, the top bit of byte 63, and 0x80 sets just that bit.
        QTest::addRow("Intel last bit of 64 bytes") << true << QByteArray(63, 0) + char(0x80) << 511 << 1
                                                    << quint64(1);
        QTest::addRow("Motorola last byte of 64") << false << QByteArray(63, 0) + char(0x5A) << 511 << 8
                                                  << quint64(0x5A);
    }

    void extraction()
    {
        QFETCH(bool, intel);
        QFETCH(QByteArray, data);
        QFETCH(int, startBit);
        QFETCH(int, length);
        QFETCH(quint64, raw);
        DbcManager m;
        QCOMPARE(intel ? m.extractIntel(data, startBit, length) : m.extractMotorola(data, startBit, length), raw);
        // The bit-by-bit helpers are held to the same literal results, because
        // everyStartBitAndLength relies on them as its reference.
        QCOMPARE(intel ? walkIntel(data, startBit, length) : walkMotorola(data, startBit, length), raw);
    }

    // Every start bit and every length, also those that run past the data, against the
    // bit-by-bit reading of the rules; beyond 64 bytes the data are walked in place.
    void everyStartBitAndLength_data()
    {
        QTest::addColumn<int>("bytes");
        for (int n : {1, 3, 8, 12, 64, 72})
            QTest::addRow("%d bytes", n) << n;
    }

    void everyStartBitAndLength()
    {
        QFETCH(int, bytes);
        // The seed depends only on the row's size, so every run tests the same bytes and a failure
        // can be repeated.
        QRandomGenerator random(1234u + uint(bytes));
        DbcManager m;
        for (int round = 0; round < 3; ++round) {
            const QByteArray data = randomBytes(random, bytes);
            // Continues nine start bits past the end: with 1 byte, starts 0 to 16. The lengths 0
            // and 65 bring in the refused values on both sides of the valid range.
            for (int start = 0; start < bytes * 8 + 9; ++start) {
                for (int length = 0; length <= 65; ++length) {
                    const quint64 intel = m.extractIntel(data, start, length);
                    const quint64 motorola = m.extractMotorola(data, start, length);
                    // QFAIL leaves the test at the first mismatch, and its text carries the start,
                    // length and data needed to reproduce the case by hand.
                    if (intel != walkIntel(data, start, length) || motorola != walkMotorola(data, start, length))
                        QFAIL(qPrintable(QStringLiteral("start %1 length %2 data %3: intel %4 motorola %5")
                                             .arg(start).arg(length).arg(QString::fromLatin1(data.toHex()))
                                             .arg(intel, 0, 16).arg(motorola, 0, 16)));
                }
            }
        }
    }

    void signExtension_data()
    {
        QTest::addColumn<quint64>("raw");
        QTest::addColumn<int>("length");
        QTest::addColumn<qint64>("value");
        // With the top bit of the width set, 2 to the power of the width is subtracted: 255 - 256
        // = -1. For 0x7F the top bit is clear and the value stays 127.
        QTest::addRow("8 bits 0xFF") << quint64(0xFF) << 8 << qint64(-1);
        QTest::addRow("8 bits 0x7F") << quint64(0x7F) << 8 << qint64(127);
        QTest::addRow("8 bits 0x80") << quint64(0x80) << 8 << qint64(-128);
        // In a signal of one bit that bit is the sign, so the only values are 0 and -1.
        QTest::addRow("1 bit set") << quint64(1) << 1 << qint64(-1);
        QTest::addRow("1 bit clear") << quint64(0) << 1 << qint64(0);
        // Bit 62 is the top one of 63, so the result is minus 2 to the 62nd, half of the smallest
        // qint64.
        QTest::addRow("63 bits, top set") << (quint64(1) << 62) << 63 << (std::numeric_limits<qint64>::min() / 2);
        // At the full 64 bits there is nothing left to extend; the bits are simply read as a
        // signed number.
        QTest::addRow("64 bits all ones") << ~quint64(0) << 64 << qint64(-1);
        QTest::addRow("64 bits top only") << (quint64(1) << 63) << 64 << std::numeric_limits<qint64>::min();
        // A width outside 1 to 64 gives 0 even though raw is not 0.
        QTest::addRow("length 0") << quint64(0xFF) << 0 << qint64(0);
        QTest::addRow("length 65") << quint64(0xFF) << 65 << qint64(0);
    }

    void signExtension()
    {
        QFETCH(quint64, raw);
        QFETCH(int, length);
        QFETCH(qint64, value);
        DbcManager m;
        QCOMPARE(m.signExtend(raw, length), value);
    }

    void physicalValues_data()
    {
        QTest::addColumn<QByteArray>("signal");  // the SG_ line after the name
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("value");
        QTest::addColumn<quint64>("raw");
        QTest::addRow("signed 8-bit 0xFF") << QByteArray("0|8@1- (1,0) [0|0] \"\"") << QByteArray::fromHex("ff")
                                           << -1.0 << quint64(255);
        // The expected double rounds to 2 to the 64th, since a double cannot hold all 64 digits of
        // the raw value; rawValue is compared as an integer and must be exact.
        QTest::addRow("unsigned 64-bit all ones") << QByteArray("0|64@1+ (1,0) [0|0] \"\"") << QByteArray(8, char(0xFF))
                                                  << 18446744073709551615.0 << quint64(18446744073709551615ull);
        // The bits are those of the row above and only the sign mark differs: the value becomes -1
        // while rawValue stays unsigned.
        QTest::addRow("signed 64-bit all ones") << QByteArray("0|64@1- (1,0) [0|0] \"\"") << QByteArray(8, char(0xFF))
                                                << -1.0 << quint64(18446744073709551615ull);
        // The raw value is 0 for a length that cannot be read, so 0 * 3 + 7.5 leaves just the
        // offset.
        QTest::addRow("length 0 gives the offset") << QByteArray("0|0@1+ (3,7.5) [0|0] \"\"") << QByteArray(8, char(0xFF))
                                                   << 7.5 << quint64(0);
        QTest::addRow("length 65 gives the offset") << QByteArray("0|65@0- (3,-2) [0|0] \"\"")
                                                    << QByteArray(9, char(0xFF)) << -2.0 << quint64(0);
        // 255 * 0.5 - 40 = 87.5, well above the declared maximum of 10, and it is not clamped.
        QTest::addRow("factor and offset, range not applied") << QByteArray("0|8@1+ (0.5,-40) [0|10] \"\"")
                                                              << QByteArray::fromHex("ff") << 87.5 << quint64(255);
        // From bit 7 the twelve bits of 80 00 are 0x800. Bit 11 is the sign, so the value is 2048
        // - 4096 = -2048.
        QTest::addRow("Motorola signed") << QByteArray("7|12@0- (1,0) [0|0] \"\"") << QByteArray::fromHex("8000")
                                         << -2048.0 << quint64(0x800);
    }

    void physicalValues()
    {
        QFETCH(QByteArray, signal);
        QFETCH(QByteArray, data);
        QFETCH(double, value);
        QFETCH(quint64, raw);
        QTemporaryDir dir;
        DbcManager m;
        // The message declares 0 bytes whatever the row's data; decodeFrame does not compare the
        // two.
        QVERIFY(loadText(m, dir, "BO_ 1 M: 0 X\n SG_ S : " + signal + " X\n"));
        const QVariantList decoded = m.decodeFrame(1, data);
        QCOMPARE(decoded.size(), 1);
        const QVariantMap s = decoded.first().toMap();
        // A QVariantMap returns its keys sorted, so this fixes the exact set of keys and not the
        // order in which they were inserted.
        QCOMPARE(s.keys(), (QStringList{"name", "rawValue", "unit", "value"}));
        QCOMPARE(s.value("name").toString(), QStringLiteral("S"));
        QCOMPARE(s.value("value").typeId(), QMetaType::Double);
        QCOMPARE(s.value("value").toDouble(), value);
        QCOMPARE(s.value("rawValue").typeId(), QMetaType::ULongLong);
        QCOMPARE(s.value("rawValue").toULongLong(), raw);
    }

    // Randomised layouts inside the data, against the closed forms of both byte orders.
    void randomSignalsAgainstClosedForm()
    {
        // A fixed default seed makes ordinary runs repeatable. The seed in use is printed and
        // appears in a failure, so that a run with another one can be repeated through the
        // variable.
        const quint32 seed = qEnvironmentVariableIsSet("DBC_DECODE_SEED")
            ? quint32(qEnvironmentVariableIntValue("DBC_DECODE_SEED")) : 20240521u;
        qInfo("seed %u (DBC_DECODE_SEED overrides it)", seed);
        QRandomGenerator random(seed);
        const int sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
        DbcManager m;
        for (int round = 0; round < 4000; ++round) {
            const int n = sizes[random.bounded(int(std::size(sizes)))];
            const int length = 1 + random.bounded(std::min(64, 8 * n));
            // The upper bound is exclusive, which keeps the whole signal inside the data: for 2
            // bytes and length 12, `lin` is 0 to 4.
            const int lin = random.bounded(8 * n - length + 1);  // first bit, in its order's linear numbering
            const QByteArray data = randomBytes(random, n);
            // Intel: little-endian linear numbering is the DBC bit number itself.
            quint64 intel = 0;
            for (int k = 0; k < length; ++k)
                intel |= quint64(bitAt(data, lin + k)) << k;
            // Motorola: bits lin.. in big-endian numbering, the DBC start bit is that of the MSB.
            quint64 motorola = 0;
            for (int k = 0; k < length; ++k) {
                // In this numbering 0 is the top bit of byte 0, so position p is bit 7 - p % 8 of
                // its byte, and the first bit read ends up highest.
                const int p = lin + k;
                motorola = (motorola << 1) | quint64((uchar(data.at(p / 8)) >> (7 - p % 8)) & 1);
            }
            // Translates the linear position to a DBC start bit by mirroring it within its byte:
            // lin = 10 is byte 1, third bit from the top, giving 8 + 7 - 2 = 13.
            const int motorolaStart = (lin / 8) * 8 + 7 - lin % 8;
            if (m.extractIntel(data, lin, length) != intel || m.extractMotorola(data, motorolaStart, length) != motorola)
                QFAIL(qPrintable(QStringLiteral("seed %1 round %2: %3 bytes, first bit %4, length %5")
                                     .arg(seed).arg(round).arg(n).arg(lin).arg(length)));
        }
    }

    // SIG_VALTYPE_ signals read as IEEE values in either byte order, then factor and offset;
    // the raw value stays the bits as read.
    void ieeeSignals_data()
    {
        QTest::addColumn<QByteArray>("line");   // the SG_ line of signal V
        QTest::addColumn<int>("valueType");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("value");
        QTest::addColumn<qulonglong>("raw");

        // memcpy takes over the bit pattern unchanged, where a cast would convert the number: 1.0f
        // must give 0x3F800000, not 1.
        const auto singleBits = [](float f) { quint32 b; std::memcpy(&b, &f, 4); return b; };
        const auto doubleBits = [](double d) { quint64 b; std::memcpy(&b, &d, 8); return b; };
        // These two lay the pattern out as frame bytes: `little` puts the lowest eight bits in
        // byte 0, `big` puts them in the last byte. The cast to char keeps just the low eight
        // bits.
        const auto little = [](quint64 bits, int bytes) {
            QByteArray d(bytes, Qt::Uninitialized);
            for (int i = 0; i < bytes; ++i)
                d[i] = char(bits >> (8 * i));
            return d;
        };
        const auto big = [](quint64 bits, int bytes) {
            QByteArray d(bytes, Qt::Uninitialized);
            for (int i = 0; i < bytes; ++i)
                d[i] = char(bits >> (8 * (bytes - 1 - i)));
            return d;
        };
        // 20.3456 has no exact float form, so the expected value is calculated from the float
        // widened to double and not from the decimal literal.
        const float sine = 20.3456f;
        QTest::addRow("single, Intel, factor and offset")
            << QByteArray(" SG_ V : 0|32@1- (2,1) [0|0] \"degC\" X") << 1 << little(singleBits(sine), 4)
            << double(sine) * 2 + 1 << qulonglong(singleBits(sine));
        // Declared unsigned, yet -1.5 is expected: for an IEEE value the sign is part of the
        // pattern and the + mark has no effect.
        QTest::addRow("single, Motorola") << QByteArray(" SG_ V : 7|32@0+ (1,0) [0|0] \"\" X") << 1
                                          << big(singleBits(-1.5f), 4) << -1.5 << qulonglong(singleBits(-1.5f));
        // Start bit 16 is byte 2. The bytes around the value are filled with 0xAA here and 0x55 in
        // the next row, so that reading from a wrong offset gives a different number.
        QTest::addRow("single, Intel, from byte 2") << QByteArray(" SG_ V : 16|32@1+ (1,0) [0|0] \"\" X") << 1
                                                    << QByteArray(2, '\xAA') + little(singleBits(1e-3f), 4)
                                                    << double(1e-3f) << qulonglong(singleBits(1e-3f));
        QTest::addRow("single, Motorola, from byte 1") << QByteArray(" SG_ V : 15|32@0+ (1,0) [0|0] \"\" X") << 1
                                                       << QByteArray(1, '\x55') + big(singleBits(3.0e20f), 4) + '\x55'
                                                       << double(3.0e20f) << qulonglong(singleBits(3.0e20f));
        QTest::addRow("double, Intel") << QByteArray(" SG_ V : 0|64@1+ (0.5,-3) [0|0] \"\" X") << 2
                                       << little(doubleBits(-1234.5678), 8) << -1234.5678 * 0.5 - 3
                                       << qulonglong(doubleBits(-1234.5678));
        QTest::addRow("double, Motorola") << QByteArray(" SG_ V : 7|64@0- (1,0) [0|0] \"\" X") << 2
                                          << big(doubleBits(6.02214076e23), 8) << 6.02214076e23
                                          << qulonglong(doubleBits(6.02214076e23));
        // Start bit 64 is byte 8, beyond what a classic 8-byte frame can carry.
        QTest::addRow("double, Intel, CAN FD bytes 8 to 15") << QByteArray(" SG_ V : 64|64@1+ (1,0) [0|0] \"\" X") << 2
                                                             << QByteArray(8, '\x11') + little(doubleBits(0.1), 8)
                                                             << 0.1 << qulonglong(doubleBits(0.1));
        // Type 0 is the integer it always was; a width that does not fit stays an integer too.
        QTest::addRow("type 0") << QByteArray(" SG_ V : 0|32@1+ (1,0) [0|0] \"\" X") << 0
                                << little(singleBits(1.0f), 4) << 1065353216.0 << qulonglong(1065353216);
        // The two bytes read as 0x3F80 = 16256; with only 16 bits there is no single to interpret,
        // so value type 1 is ignored.
        QTest::addRow("single on 16 bits stays an integer") << QByteArray(" SG_ V : 0|16@1+ (1,0) [0|0] \"\" X")
                                                            << 1 << QByteArray::fromHex("803f") << 16256.0
                                                            << qulonglong(0x3f80);
    }
    void ieeeSignals()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, valueType);
        QFETCH(QByteArray, data);
        QFETCH(double, value);
        QFETCH(qulonglong, raw);
        QTemporaryDir dir;
        DbcManager m;
        const QByteArray text = "BO_ 784 Sine: " + QByteArray::number(data.size()) + " X\n" + line + "\n"
            + " SG_ I : 0|8@1+ (1,0) [0|0] \"\" X\n" + "SIG_VALTYPE_ 784 V : " + QByteArray::number(valueType) + ";\n";
        QVERIFY(loadText(m, dir, text));
        const QVariantList decoded = m.decodeFrame(784, data);
        QCOMPARE(decoded.size(), 2);
        QCOMPARE(decodedSignal(decoded, 0).value("value").toDouble(), value);
        QCOMPARE(decodedSignal(decoded, 0).value("rawValue").toULongLong(), raw);
        // The integer signal beside it is untouched.
        QCOMPARE(decodedSignal(decoded, 1).value("value").toDouble(), double(uchar(data.at(0))));
        QSignalSpy spy(&m, &DbcManager::framesDecoded);
        m.receiveFrames({rx(784, data)});
        QString shown;
        DbcValueText::append(shown, value);
        QVERIFY(spy.at(0).at(0).toList().first().toMap().value("decoded").toString().startsWith("V=" + shown + " "));
    }

    // Simple multiplexing: the multiplexer and the plain signals on every frame, a branch
    // signal only on frames whose multiplexer reads its value; the rest are left out.
    void simpleMultiplexing_data()
    {
        QTest::addColumn<int>("muxLength");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("decoded");
        QTest::addColumn<QStringList>("names");
        QTest::addRow("multiplexer 0") << 8 << QByteArray::fromHex("00ff01") << "Mux=0 ; A=255 ; C=1 "
                                       << QStringList{"Mux", "A", "C"};
        // B covers bytes 1 and 2, low byte first: 0xFF + 0x01 * 256 = 511. C is byte 2 alone and
        // appears whatever the multiplexer reads.
        QTest::addRow("multiplexer 1") << 8 << QByteArray::fromHex("01ff01") << "Mux=1 ; B=511 ; C=1 "
                                       << QStringList{"Mux", "B", "C"};
        // No signal is marked m7, so just the multiplexer and the plain signal remain; the frame
        // still makes a row.
        QTest::addRow("multiplexer 7, no branch") << 8 << QByteArray::fromHex("070000") << "Mux=7 ; C=0 "
                                                  << QStringList{"Mux", "C"};
        // A 16-bit multiplexer over A's byte: 300 selects D, and the low byte 0x2C no other branch.
        QTest::addRow("multiplexer 300 of 16 bits") << 16 << QByteArray::fromHex("2c0105") << "Mux=300 ; C=5 ; D=5 "
                                                    << QStringList{"Mux", "C", "D"};
    }
    void simpleMultiplexing()
    {
        QFETCH(int, muxLength);
        QFETCH(QByteArray, data);
        QFETCH(QString, decoded);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        DbcManager m;
        // Two branches share the bytes from bit 8 on, and C and D share byte 2, so a wrongly
        // chosen branch would show up as an additional name with a plausible value.
        QVERIFY(loadText(m, dir, "BO_ 1 M: 3 X\n SG_ Mux M : 0|" + QByteArray::number(muxLength)
                                 + "@1+ (1,0) [0|0] \"\" X\n"
                                   " SG_ A m0 : 8|8@1+ (1,0) [0|0] \"\" X\n SG_ B m1 : 8|16@1- (1,0) [0|0] \"\" X\n"
                                   " SG_ C : 16|8@1+ (1,0) [0|0] \"\" X\n SG_ D m300 : 16|8@1+ (1,0) [0|0] \"\" X\n"));
        QSignalSpy spy(&m, &DbcManager::framesDecoded);
        QList<QString> emitted;
        // The slot accepts only the first two arguments of the signal; Qt allows a slot to take
        // fewer than are sent.
        connect(&m, &DbcManager::signalValueUpdated, this,
                [&](uint, const QString &name) { emitted << name; });
        m.receiveFrames({rx(1, data)});
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toList().first().toMap().value("decoded").toString(), decoded);
        QCOMPARE(emitted, names);
        QStringList listed;
        for (const QVariant &v : m.decodeFrame(1, data))
            listed << v.toMap().value("name").toString();
        // The row text, the emitted signals and decodeFrame must leave out the same signals and
        // keep the same order.
        QCOMPARE(listed, names);
    }

    // Extended multiplexing (SG_MUL_VAL_ lines, marks such as m0M, more than one multiplexer)
    // decodes every signal on every frame, in file order, as without multiplexing.
    void extendedMultiplexingDecodesEverySignal_data()
    {
        // The text begins with '|', so after the split part[0] is empty and the marks are part[1]
        // to part[3]. part[4] holds the additional lines and is empty where there are none.
        QTest::addColumn<QByteArray>("marks");  // Mux, A and B marks, then lines after the message
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("decoded");
        const QByteArray mulVal = "|M|m0|m1|SG_MUL_VAL_ 1 A Mux 0-0;\n";
        QTest::addRow("SG_MUL_VAL_, multiplexer 0") << mulVal << QByteArray::fromHex("00ff01") << "Mux=0 ; A=255 ; B=511 ";
        // Under simple multiplexing a multiplexer of 1 would leave out A, which is marked m0; here
        // the SG_MUL_VAL_ line alone brings it back.
        QTest::addRow("SG_MUL_VAL_, multiplexer 1") << mulVal << QByteArray::fromHex("01ff01") << "Mux=1 ; A=255 ; B=511 ";
        QTest::addRow("SG_MUL_VAL_, multiplexer 7") << mulVal << QByteArray::fromHex("070000") << "Mux=7 ; A=0 ; B=0 ";
        QTest::addRow("mark m0M") << QByteArray("|M|m0M|m1|") << QByteArray::fromHex("07ff01") << "Mux=7 ; A=255 ; B=511 ";
        QTest::addRow("two multiplexers") << QByteArray("|M|M|m1|") << QByteArray::fromHex("00ff01")
                                          << "Mux=0 ; A=255 ; B=511 ";
    }
    void extendedMultiplexingDecodesEverySignal()
    {
        QFETCH(QByteArray, marks);
        QFETCH(QByteArray, data);
        QFETCH(QString, decoded);
        const QList<QByteArray> part = marks.split('|');
        QTemporaryDir dir;
        DbcManager m;
        QVERIFY(loadText(m, dir, "BO_ 1 M: 3 X\n SG_ Mux " + part[1] + " : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                 " SG_ A " + part[2] + " : 8|8@1+ (1,0) [0|0] \"\" X\n SG_ B " + part[3]
                                 + " : 8|16@1- (1,0) [0|0] \"\" X\n" + part[4]));
        QSignalSpy spy(&m, &DbcManager::framesDecoded);
        m.receiveFrames({rx(1, data)});
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toList().first().toMap().value("decoded").toString(), decoded);
        QCOMPARE(m.decodeFrame(1, data).size(), 3);
    }

    // A skipped BO_ line's signals never land in the message above it.
    void skippedMessageLeavesThePreviousOneAlone()
    {
        QTemporaryDir dir;
        DbcManager m;
        // 4294967296 is 2 to the 32nd and does not fit a 32-bit identifier, so the message is
        // dropped. If its signal were added to Prev, the row would also show L, with 0x0201 = 513.
        QVERIFY(loadText(m, dir, "BO_ 5 Prev: 2 X\n SG_ P : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                 "BO_ 4294967296 Lost: 8 X\n SG_ L : 0|16@1+ (1,0) [0|0] \"\" X\n"));
        QSignalSpy spy(&m, &DbcManager::framesDecoded);
        m.receiveFrames({rx(5, QByteArray::fromHex("0102"))});
        QCOMPARE(spy.at(0).at(0).toList().first().toMap().value("decoded").toString(), QStringLiteral("P=1 "));
        QCOMPARE(m.decodeFrame(5, QByteArray::fromHex("0102")).size(), 1);
    }

    // After a standard and an extended 0x100 merge, only the later width decodes.
    void mergedWidthDecodesOnlyTheLaterWidth()
    {
        QTemporaryDir dir;
        DbcManager m;
        // Without bit 31 the second id is 256 as well, so both messages claim identifier 0x100,
        // and the later one, extended, takes the place.
        QVERIFY(loadText(m, dir, "BO_ 256 Std: 1 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                 "BO_ 2147483904 Ext: 1 X\n SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\n"));
        QSignalSpy spy(&m, &DbcManager::framesDecoded);
        m.receiveFrames({rx(0x100, QByteArray::fromHex("01"), false)});
        QCOMPARE(spy.size(), 0);
        m.receiveFrames({rx(0x100, QByteArray::fromHex("01"), true)});
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toList().first().toMap().value("name").toString(), QStringLiteral("Ext"));
    }

    void rowFilter_data()
    {
        QTest::addColumn<CanFrame>("frame");
        QTest::addColumn<bool>("row");
        CanFrame f;
        QTest::addRow("known standard frame") << rx(26, QByteArray::fromHex("1903")) << true;
        QTest::addRow("unknown identifier") << rx(27, QByteArray::fromHex("1903")) << false;
        QTest::addRow("extended frame, standard message") << rx(26, QByteArray::fromHex("1903"), true) << false;
        QTest::addRow("standard frame, extended message") << rx(0x100, QByteArray(8, 0), false) << false;
        QTest::addRow("extended frame, extended message") << rx(0x100, QByteArray(8, 0), true) << true;
        // `f` is reused for the rows that need more than rx sets; each of them assigns it anew, so
        // no flag carries over from the row before.
        f = rx(26, QByteArray::fromHex("1903"));
        f.isRtr = true;
        QTest::addRow("remote frame") << f << false;
        f = rx(300, QByteArray());
        f.isRtr = true;
        // A declared byte count of 0 accepts data of any length, so the length test cannot reject
        // this frame and only the remote flag can.
        f.dlc = 8;
        QTest::addRow("remote frame of a byte-count-0 message") << f << false;
        f = rx(26, QByteArray::fromHex("1903"));
        f.direction = 1;
        f.status = TxStatus::Sent;
        QTest::addRow("transmitted frame") << f << false;
        // Speedo declares 2 bytes. One is too few and makes no row, while the four in the next row
        // are enough, the surplus being ignored by the filter.
        QTest::addRow("short data") << rx(26, QByteArray::fromHex("19")) << false;
        QTest::addRow("longer data") << rx(26, QByteArray::fromHex("190300ff")) << true;
        QTest::addRow("byte count 0, no data") << rx(300, QByteArray()) << true;
        QTest::addRow("byte count 0, 64 bytes") << rx(300, QByteArray(64, 1)) << true;
        f = rx(26, QByteArray::fromHex("1903"));
        f.isFd = true;
        f.isBrs = true;
        QTest::addRow("CAN FD frame") << f << true;
        f = rx(26, QByteArray::fromHex("1903"));
        // The error flag and node state describe the receiving node here; the frame still carries
        // data and has to be decoded.
        f.isError = true;
        f.nodeState = 2;
        QTest::addRow("frame received in error passive") << f << true;
        f = rx(26, QByteArray::fromHex("1903"));
        f.channel = 3;
        f.status = 7;
        QTest::addRow("other fields are not tested") << f << true;
    }

    void rowFilter()
    {
        QFETCH(CanFrame, frame);
        QFETCH(bool, row);
        QTemporaryDir dir;
        DbcManager m;
        QVERIFY(loadText(m, dir, kDatabase));
        QSignalSpy spy(&m, &DbcManager::framesDecoded);
        m.receiveFrames({frame});
        // A rejected frame must produce no signal at all, not a signal with an empty list.
        QCOMPARE(spy.size(), row ? 1 : 0);
        if (row)
            QCOMPARE(spy.at(0).at(0).toList().size(), 1);
    }

    void oneBatchOneSignal()
    {
        QTemporaryDir dir;
        DbcManager m;
        QSignalSpy spy(&m, &DbcManager::framesDecoded);
        m.receiveFrames({rx(26, QByteArray::fromHex("1903"))});
        QCOMPARE(spy.size(), 0);  // nothing while not loaded
        QVERIFY(loadText(m, dir, kDatabase));
        QList<CanFrame> batch;
        // Odd i use the known identifier 26 and even i the unknown 27, so 20 of the 40 frames make
        // rows, with times 5001, 5003 up to 5039. The loop below checks that they keep the order
        // of arrival.
        for (int i = 0; i < 40; ++i)
            batch << rx(i % 2 ? 26 : 27, QByteArray(1, char(i)) + char(0), false, 5000 + i);
        m.receiveFrames(batch);
        QCOMPARE(spy.size(), 1);
        const QVariantList rows = spy.at(0).at(0).toList();
        QCOMPARE(rows.size(), 20);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).toMap().value("time").toString(), QString::number(5000 + 2 * i + 1));
        // Neither frame qualifies: 27 is unknown, and 26 comes with one byte where two are
        // declared.
        m.receiveFrames({rx(27, QByteArray(8, 0)), rx(26, QByteArray(1, 0))});
        QCOMPARE(spy.size(), 1);  // a batch without rows emits nothing
        m.receiveFrames({});
        QCOMPARE(spy.size(), 1);
    }

    void rowContent_data()
    {
        QTest::addColumn<CanFrame>("frame");
        QTest::addColumn<QVariantMap>("row");
        // Builds the complete expected row. The direction and channel are the same for each case,
        // so only the fields that vary are parameters.
        auto row = [](const char *time, const char *name, const char *canId, bool ext, bool fd, int dlc,
                      const char *data, const QString &decoded) {
            return QVariantMap{{"time", QString::fromLatin1(time)}, {"name", QString::fromLatin1(name)},
                               {"dir", QStringLiteral("Rx")}, {"ch", 0}, {"canId", QString::fromLatin1(canId)},
                               {"type", ext ? QStringLiteral("扩展帧") : QStringLiteral("标准帧")},
                               {"format", fd ? QStringLiteral("CAN-FD") : QStringLiteral("CAN")}, {"dlc", dlc},
                               {"data", QString::fromLatin1(data)}, {"decoded", decoded}};
        };
        // The time is text, so the largest 64-bit value survives digit for digit. Speed is 0x19 =
        // 25, times 0.5 = 12.5; Gear has no unit, and the blank before it stays.
        QTest::addRow("standard, empty unit leaves a blank")
            << rx(26, QByteArray::fromHex("1903"), false, 18446744073709551615ull)
            << row("18446744073709551615", "Speedo", "1A", false, false, 2, "19 03", "Speed=12.5 km/h; Gear=3 ");
        // Byte 0xD8 is 216, signed 216 - 256 = -40. Load shows 171 although its declared maximum
        // is 100. The percent sign must come through as it is.
        QTest::addRow("extended, negative and percent")
            << rx(0x100, QByteArray::fromHex("d8ab000000000000"), true, 7)
            << row("7", "Ext", "100", true, false, 8, "D8 AB 00 00 00 00 00 00", "Temp=-40 degC; Load=171 %");
        CanFrame fd = rx(300, QByteArray::fromHex("01ab"), false, 1);
        fd.isFd = true;
        QTest::addRow("CAN FD") << fd << row("1", "Any", "12C", false, true, 2, "01 AB", "B0=1 ");
        QTest::addRow("byte count 0 and no data") << rx(300, QByteArray(), false, 2)
                                                  << row("2", "Any", "12C", false, false, 0, "", "B0=0 ");
        // A message without signals still makes a row, with an empty text.
        QTest::addRow("no signals") << rx(301, QByteArray(4, 0), false, 3)
                                    << row("3", "NoSignals", "12D", false, false, 4, "00 00 00 00", "");
        // Both entries called Twice show the later definition, 3 * 0.1 + 0.2 = 0.5; the first
        // would have given -2. The %1 and %2 must not be taken for places to fill in. Big is cut
        // to 12 significant digits.
        QTest::addRow("placeholders in names and units, a repeated name")
            << rx(302, QByteArray::fromHex("05fe0300000000aa"), false, 4)
            << row("4", "Odd", "12E", false, false, 8, "05 FE 03 00 00 00 00 AA",
                   "Name%1=5 %2; Twice=0.5 u; Twice=0.5 u; Big=1.22497909864e+19 ");
    }

    void rowContent()
    {
        QFETCH(CanFrame, frame);
        QFETCH(QVariantMap, row);
        QTemporaryDir dir;
        DbcManager m;
        QVERIFY(loadText(m, dir, kDatabase));
        QSignalSpy spy(&m, &DbcManager::framesDecoded);
        m.receiveFrames({frame});
        QCOMPARE(spy.size(), 1);
        const QVariantMap actual = spy.at(0).at(0).toList().first().toMap();
        // Comparing the key lists first catches an additional field, which the loop below, going
        // through the expected keys, would miss.
        QCOMPARE(actual.keys(), row.keys());
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            // The types are compared separately because QVariant can treat numbers of different
            // types as equal.
            QCOMPARE(actual.value(it.key()).typeId(), it.value().typeId());
            QCOMPARE(actual.value(it.key()), it.value());
        }
    }

    void valueTexts_data()
    {
        QTest::addColumn<QByteArray>("scale");  // "(factor,offset)"
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        // In doubles 0.1 + 0.2 is 0.30000000000000004; rounding to 12 significant digits hides the
        // tail and gives 0.3.
        QTest::addRow("0.1 + 0.2") << QByteArray("(0.1,0.2)") << QByteArray::fromHex("01") << "0.3";
        QTest::addRow("1e15") << QByteArray("(1e15,0)") << QByteArray::fromHex("01") << "1e+15";
        QTest::addRow("-40") << QByteArray("(1,-40)") << QByteArray::fromHex("00") << "-40";
        // The offset has 15 digits after the point, and the text ends after the twelfth.
        QTest::addRow("12 significant digits") << QByteArray("(1,0.123456789012345)") << QByteArray::fromHex("00")
                                               << "0.123456789012";
    }

    void valueTexts()
    {
        QFETCH(QByteArray, scale);
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        QTemporaryDir dir;
        DbcManager m;
        QVERIFY(loadText(m, dir, "BO_ 1 M: 1 X\n SG_ V : 0|8@1+ " + scale + " [0|0] \"\" X\n"));
        QSignalSpy spy(&m, &DbcManager::framesDecoded);
        m.receiveFrames({rx(1, data)});
        QCOMPARE(spy.at(0).at(0).toList().first().toMap().value("decoded").toString(), "V=" + text + " ");
    }

    void signalValuesWhenConnected()
    {
        QTemporaryDir dir;
        DbcManager m;
        QVERIFY(loadText(m, dir, kDatabase));
        QStringList emitted;
        m.receiveFrames({rx(26, QByteArray::fromHex("1903"))});  // nothing connected: nothing to see
        // Flattens every argument into one string per signal, so that a single list comparison
        // checks values and order together. An empty unit leaves two blanks before the time.
        connect(&m, &DbcManager::signalValueUpdated, this,
                [&](uint id, const QString &name, double value, const QString &unit, qulonglong ts) {
                    emitted << QString::number(id) + ' ' + name + ' ' + QString::number(value) + ' ' + unit + ' '
                        + QString::number(ts);
                });
        // The unknown frame in the middle must be passed over without stopping the batch. In the
        // last frame Big reads 0x03FE05 = 261637, six digits, which is as many as QString::number
        // prints by default.
        m.receiveFrames({rx(26, QByteArray::fromHex("1903"), false, 11), rx(27, QByteArray(8, 0)),
                         rx(302, QByteArray::fromHex("05fe030000000000"), false, 12)});
        QCOMPARE(emitted, (QStringList{"26 Speed 12.5 km/h 11", "26 Gear 3  11", "302 Name%1 5 %2 12",
                                       "302 Twice 0.5 u 12", "302 Twice 0.5 u 12", "302 Big 261637  12"}));
        emitted.clear();
        // This path takes just identifier, data and time, with no frame flags: 2 * 0.5 = 1 for
        // Speed and the low half of 0x01 for Gear.
        m.processCanFrame(26, QByteArray::fromHex("0201"), 99);
        QCOMPARE(emitted, (QStringList{"26 Speed 1 km/h 99", "26 Gear 1  99"}));
        emitted.clear();
        m.processCanFrame(27, QByteArray::fromHex("0201"), 99);
        // After clearDbc even the known identifier 26 must stay silent. The list was emptied
        // before both calls, so one check at the end covers the unknown identifier too.
        m.clearDbc();
        m.processCanFrame(26, QByteArray::fromHex("0201"), 99);
        QVERIFY(emitted.isEmpty());
    }

    void decodeFrameOrderAndUnknowns()
    {
        QTemporaryDir dir;
        DbcManager m;
        // Before anything is loaded the answer is an empty list, the same as for an unknown
        // identifier further down.
        QVERIFY(m.decodeFrame(26, QByteArray::fromHex("1903")).isEmpty());
        QVERIFY(loadText(m, dir, kDatabase));
        // Three bytes of the eight declared are enough here: all four signals are listed in file
        // order, the repeated name twice.
        const QVariantList decoded = m.decodeFrame(302, QByteArray::fromHex("05fe03"));
        QStringList names;
        for (const QVariant &v : decoded)
            names << v.toMap().value("name").toString();
        QCOMPARE(names, (QStringList{"Name%1", "Twice", "Twice", "Big"}));
        QVERIFY(m.decodeFrame(27, QByteArray::fromHex("1903")).isEmpty());
        // decodeFrame looks at the identifier only; the byte count is the row filter's.
        QCOMPARE(m.decodeFrame(26, QByteArray()).size(), 2);
        // The signal begins at bit 511, the last of the 64 bytes, so only its lowest bit exists.
        // The seven bits beyond count as 0, which leaves 1.
        QCOMPARE(decodedSignal(m.decodeFrame(303, QByteArray(63, 0) + char(0x80)), 0).value("rawValue").toULongLong(),
                 quint64(1));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDbcDecode)
#include "tst_dbcdecode.moc"
