/*
 * Table-driven checks of the FrameText functions that turn typed identifiers, lengths and hex data
 * into CAN frames and task inputs. Qt Test runs a function ending in _data first and then its
 * namesake once per row, handing the values over by column name, so a column and its QFETCH must
 * agree in name and type. The rows also pin down where the functions differ: formatCanFrameInput
 * replaces unusable input, while prepareFrame and parseTaskInput can refuse it. The tests share no
 * state, so they can run singly.
 */
#include "frametext.h"

#include <QtTest>

using namespace FrameText;

Q_DECLARE_METATYPE(BRIVET_Frame)

class tst_FrameText : public QObject
{
    Q_OBJECT

private slots:
    // The first five columns are the arguments, the last four the expected map entries. A row must
    // stream its values in exactly this order.
    void formatInput_data()
    {
        QTest::addColumn<QString>("rawId");
        QTest::addColumn<bool>("isExt");
        QTest::addColumn<bool>("isRtr");
        QTest::addColumn<int>("dlc");
        QTest::addColumn<QString>("rawData");
        QTest::addColumn<QString>("idHex");
        QTest::addColumn<uint>("canId");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("dataHex");
        QTest::addRow("empty id, standard") << "" << false << false << 0 << "" << "001" << 1u << 0 << "";
        QTest::addRow("non-hex id, extended") << "xyz" << true << false << 0 << "" << "00000001" << 1u << 0 << "";
        // A standard identifier keeps its low 11 bits: 0x12345 & 0x7FF is 0x345. The text has 3
        // digits for standard and 8 for extended identifiers.
        QTest::addRow("standard id masked") << "12345" << false << false << 0 << "" << "345" << 0x345u << 0 << "";
        // Nine digits need 33 bits. The value is replaced by 1, not masked; masking would give
        // 1FFFFFFF as in the next row.
        QTest::addRow("beyond 32 bits reads 1") << "1FFFFFFFF" << true << false << 0 << "" << "00000001" << 1u << 0 << "";
        QTest::addRow("extended masked") << "FFFFFFFF" << true << false << 0 << "" << "1FFFFFFF" << 0x1FFFFFFFu << 0 << "";
        // Digits pair from the left here: ABC gives AB, the lone C becomes 0C, and 00 fills up to
        // length 3. prepareFrame and parseTaskInput pair from the right instead.
        QTest::addRow("odd digits, padded") << "7ff" << false << false << 3 << "ABC" << "7FF" << 0x7FFu << 3 << "AB 0C 00";
        QTest::addRow("data cut to length") << "1" << false << false << 2 << "11 22 33" << "001" << 1u << 2 << "11 22";
        QTest::addRow("remote keeps length only") << "1" << false << true << 8 << "11" << "001" << 1u << 8 << "";
        // Lengths are clamped to 0..64: -5 becomes 0, which also drops the data, and 100 in the
        // next row becomes 64.
        QTest::addRow("negative length") << "1" << false << false << -5 << "11" << "001" << 1u << 0 << "";
        QTest::addRow("length above 64") << "1" << false << false << 100 << "" << "001" << 1u << 64
                                         << QString("00 ").repeated(63) + "00";
        // The function gets no FD flag, so it cannot judge whether 9 suits the mode and keeps it.
        // Of "g1" only the 1 counts; it becomes 01, followed by eight zero bytes.
        QTest::addRow("nine kept in classic") << "1" << false << false << 9 << "g1" << "001" << 1u << 9
                                              << "01 00 00 00 00 00 00 00 00";
    }
    void formatInput()
    {
        QFETCH(QString, rawId);
        QFETCH(bool, isExt);
        QFETCH(bool, isRtr);
        QFETCH(int, dlc);
        QFETCH(QString, rawData);
        const QVariantMap m = formatCanFrameInput(rawId, isExt, isRtr, dlc, rawData);
        QFETCH(QString, idHex);
        QCOMPARE(m.value("idHex").toString(), idHex);
        QCOMPARE(m.value("displayId").toString(), "0x" + idHex);
        QFETCH(uint, canId);
        // toUInt() would also convert a signed number or a text, so the stored type is checked on
        // its own.
        QCOMPARE(m.value("canId").typeId(), QMetaType::UInt);
        QCOMPARE(m.value("canId").toUInt(), canId);
        QFETCH(int, length);
        QCOMPARE(m.value("dlc").toInt(), length);
        QFETCH(QString, dataHex);
        QCOMPARE(m.value("dataHex").toString(), dataHex);
        QCOMPARE(m.value("isExt").toBool(), isExt);
        QCOMPARE(m.value("isRtr").toBool(), isRtr);
    }

    void prepareIdentifiers_data()
    {
        QTest::addColumn<QString>("idHex");
        QTest::addColumn<bool>("isExt");
        QTest::addColumn<bool>("isRtr");
        QTest::addColumn<bool>("isBrs");
        QTest::addColumn<bool>("fd");
        QTest::addColumn<bool>("incId");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("canId");
        // An empty identifier means 0x123 here, but 1 in formatCanFrameInput and parseTaskInput.
        QTest::addRow("empty id is 0x123") << "" << false << false << false << false << false << 0 << true << 0x123u;
        QTest::addRow("FD remote refused") << "1" << false << true << false << true << false << 0 << false << 0u;
        QTest::addRow("classic BRS refused") << "1" << false << false << true << false << false << 0 << false << 0u;
        QTest::addRow("beyond 32 bits refused") << "123456789" << true << false << false << false << false << 0 << false << 0u;
        // The increment wraps within the identifier's width: 0x7FF + 1 is 0x800, whose low 11 bits
        // are 0. In the next row 0x20000000 leaves 0 in 29 bits.
        QTest::addRow("standard wraps") << "7FF" << false << false << false << false << true << 1 << true << 0u;
        QTest::addRow("extended wraps") << "1FFFFFFF" << true << false << false << false << true << 1 << true << 0u;
        QTest::addRow("step added") << "100" << false << false << false << false << true << 5 << true << 0x105u;
        // Masking comes with the increment. Without it 0xFFFF stays whole even in a standard
        // frame, and the step of 3 has no effect.
        QTest::addRow("unmasked without increment") << "FFFF" << false << false << false << false << false << 3 << true << 0xFFFFu;
    }
    void prepareIdentifiers()
    {
        QFETCH(QString, idHex);
        QFETCH(bool, isExt);
        QFETCH(bool, isRtr);
        QFETCH(bool, isBrs);
        QFETCH(bool, fd);
        QFETCH(bool, incId);
        QFETCH(int, step);
        QFETCH(bool, ok);
        QFETCH(uint, canId);
        BRIVET_Frame f{};
        // A marker that no row expects as a result: a refused call must leave the caller's
        // identifier untouched.
        f.canId = 0xDEAD;
        QCOMPARE(prepareFrame(idHex, isExt, isRtr, 8, "", incId, false, step, isBrs, fd, 0, f), ok);
        QCOMPARE(f.canId, ok ? canId : 0xDEADu);
    }

    void prepareData_data()
    {
        QTest::addColumn<QString>("dataHex");
        QTest::addColumn<int>("dlc");
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addRow("one byte wraps") << "FF" << 1 << 1 << QByteArray::fromHex("00");
        // The data counts as one big-endian number, so the carry moves left: 0x12FF + 1 is 0x1300.
        // A carry out of the first byte is lost, as in the row above.
        QTest::addRow("two bytes big-endian") << "12FF" << 2 << 1 << QByteArray::fromHex("1300");
        // Two bytes hold 65536 different values, so this step goes once round and ends at 1234
        // again.
        QTest::addRow("step 65536 unchanged") << "1234" << 2 << 65536 << QByteArray::fromHex("1234");
        QTest::addRow("pairs from the right") << "ABC" << 2 << 0 << QByteArray::fromHex("0ABC");
        // Zero bytes are appended behind the data, not put in front as for a number.
        QTest::addRow("padded to length") << "01" << 4 << 0 << QByteArray::fromHex("01000000");
    }
    void prepareData()
    {
        QFETCH(QString, dataHex);
        QFETCH(int, dlc);
        QFETCH(int, step);
        QFETCH(QByteArray, bytes);
        BRIVET_Frame f{};
        // The identifier increment is off and the data increment on, so the step acts on the bytes
        // alone.
        QVERIFY(prepareFrame("1", false, false, dlc, dataHex, false, true, step, false, false, 0, f));
        QCOMPARE(int(f.dataLen), bytes.size());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.data), f.dataLen), bytes);
    }

    void makeFrameRules_data()
    {
        QTest::addColumn<bool>("isExt");
        QTest::addColumn<bool>("isRtr");
        QTest::addColumn<bool>("isBrs");
        QTest::addColumn<bool>("fd");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("dlc");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("dataLen");
        // A dlc of -1 takes the length from the data. Beyond 64 bytes the length is still
        // reported, here 65, but no byte is stored.
        QTest::addRow("65 bytes marked 65, no data") << false << false << false << true << QByteArray(65, 'x') << -1 << 0x04 << 65;
        QTest::addRow("remote dlc 8") << false << true << false << false << QByteArray() << 8 << 0x02 << 8;
        // A remote frame drops both FD and BRS: only 0x01 for extended and 0x02 for remote remain.
        QTest::addRow("remote extended in FD mode") << true << true << true << true << QByteArray() << 8 << 0x03 << 8;
        QTest::addRow("FD data frame") << false << false << false << true << QByteArray(12, 1) << -1 << 0x04 << 12;
        // Extended 0x01, FD 0x04 and BRS 0x08 add up to 0x0D.
        QTest::addRow("FD with BRS") << true << false << true << true << QByteArray(12, 1) << -1 << 0x0D << 12;
        QTest::addRow("classic ignores BRS") << false << false << true << false << QByteArray(8, 1) << -1 << 0x00 << 8;
        // makeFrame does not refuse a classic frame of 12 bytes; modeCompatible is what rejects
        // that length.
        QTest::addRow("classic length 12 is built") << false << false << false << false << QByteArray(12, 1) << -1 << 0x00 << 12;
    }
    void makeFrameRules()
    {
        QFETCH(bool, isExt);
        QFETCH(bool, isRtr);
        QFETCH(bool, isBrs);
        QFETCH(bool, fd);
        QFETCH(QByteArray, data);
        QFETCH(int, dlc);
        QFETCH(int, flags);
        QFETCH(int, dataLen);
        const BRIVET_Frame f = makeFrame(0x123, isExt, isRtr, data, isBrs, dlc, fd, 3);
        QCOMPARE(int(f.flags), flags);
        QCOMPARE(int(f.dataLen), dataLen);
        QCOMPARE(int(f.channel), 3);
        QCOMPARE(f.canId, 0x123u);
        // All 64 bytes are compared instead of dataLen of them, so stray bytes behind the data are
        // noticed, and the row with length 65 does not read too far.
        const QByteArray stored(reinterpret_cast<const char *>(f.data), 64);
        const QByteArray expected = (isRtr || data.size() > 64) ? QByteArray(64, 0) : data + QByteArray(64 - data.size(), 0);
        QCOMPARE(stored, expected);
    }

    void taskParsing_data()
    {
        QTest::addColumn<QString>("idHex");
        QTest::addColumn<bool>("isExt");
        QTest::addColumn<int>("dlc");
        QTest::addColumn<QString>("dataHex");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("canId");
        QTest::addColumn<QByteArray>("data");
        QTest::addRow("empty id is 0x001") << "" << false << 0 << "" << true << 0x001u << QByteArray();
        QTest::addRow("standard masked") << "FFFFFFFF" << false << 0 << "" << true << 0x7FFu << QByteArray();
        // Refused, where formatCanFrameInput would carry on with 1.
        QTest::addRow("beyond 32 bits") << "123456789" << true << 0 << "" << false << 0u << QByteArray();
        // The blank goes before the digits are paired: 010203 gives three bytes, and one zero byte
        // fills up to length 4.
        QTest::addRow("blanks removed, padded") << "1" << false << 4 << "0102 03" << true << 1u << QByteArray::fromHex("01020300");
        QTest::addRow("odd digits pair from the right") << "1" << false << 2 << "123" << true << 1u << QByteArray::fromHex("0123");
        QTest::addRow("longer data cut") << "1" << false << 1 << "AABB" << true << 1u << QByteArray::fromHex("AA");
        // Length 11 lies between the CAN FD sizes 8 and 12. It is kept as entered, with eleven
        // zero bytes.
        QTest::addRow("length 12 not rounded") << "1" << false << 11 << "" << true << 1u << QByteArray(11, 0);
    }
    void taskParsing()
    {
        QFETCH(QString, idHex);
        QFETCH(bool, isExt);
        QFETCH(int, dlc);
        QFETCH(QString, dataHex);
        QFETCH(bool, ok);
        TaskInput in;
        QCOMPARE(parseTaskInput(idHex, isExt, false, dlc, dataHex, in), ok);
        // For refused input only the return value is checked; what the structure then holds is
        // left open.
        if (!ok)
            return;
        QFETCH(uint, canId);
        QFETCH(QByteArray, data);
        QCOMPARE(in.canId, canId);
        QCOMPARE(in.data, data);
        QCOMPARE(int(in.dlc), dlc);
    }

    void remoteTaskHasNoData()
    {
        TaskInput in;
        // The typed bytes 1122 are discarded for a remote frame, while the requested length of 8
        // survives.
        QVERIFY(parseTaskInput("1", false, true, 8, "1122", in));
        QVERIFY(in.data.isEmpty());
        QCOMPARE(int(in.dlc), 8);
    }

    void modeCompatibility()
    {
        // With the first flag false, length 8 passes, but length 12 or a set third flag is
        // refused. With it true, 64 passes together with the third flag, and the second flag is
        // refused.
        QVERIFY(modeCompatible(false, true, false, 8));
        QVERIFY(!modeCompatible(false, false, false, 12));
        QVERIFY(!modeCompatible(false, false, true, 8));
        QVERIFY(!modeCompatible(true, true, false, 0));
        QVERIFY(modeCompatible(true, false, true, 64));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file must be included below
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_FrameText)
#include "tst_frametext.moc"
