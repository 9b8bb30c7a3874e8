// Real files of other tools: each imports with the frames a reader of the file counts.

#include "cantraceio.h"

#include <QDir>
#include <QtTest>

namespace {

// Only builds the path; whether the folder exists is checked once, in initTestCase().
QString corpusDir()
{
    return QDir(qEnvironmentVariable("BRIVET_SOURCE_DIR")).filePath(QStringLiteral("../shared/corpus/traces"));
}

// Rows fill this by position, so a new or moved member shifts the values of each row below. A row
// picks single frames by index; frames it leaves out are covered by the count alone.
struct Expect
{
    int index;
    quint32 id;
    bool extended, fd, brs, rtr, error;
    // Length in bytes, up to 64 for CAN FD, not the DLC code. A remote frame has a length here and
    // no data, as in logfile.asc at index 5: 8 with "".
    int dlc;
    int channel;
    quint64 timeUs;     // from the first frame
    // Upper-case hex. An empty string demands an empty payload, while nullptr leaves the payload
    // unchecked, as for two of the 64-byte frames.
    const char *dataHex;
};

} // namespace

// The macro has to stand at global scope, so it follows the end of the anonymous namespace. It
// lets a test table hold the list as a column.
Q_DECLARE_METATYPE(QList<Expect>)

class TestTraceCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips all test functions of the class, so none of them has to
        // look for the folder again.
        if (!QDir(corpusDir()).exists())
            QSKIP("the corpus of other tools' files is not present");
    }

    void imports_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<Expect>>("expect");
        // Error frames count as frames: index 0 is one, with identifier 0 and no data, and it sets
        // time zero for the row. Index 19 is the last of the 20 frames, 28.305898 s later.
        QTest::addRow("logfile.asc") << QStringLiteral("logfile.asc") << 20 << QList<Expect>{
            {0, 0, false, false, false, false, true, 0, 0, 0, ""},
            {3, 0x100, false, false, false, true, false, 0, 1, 9001, ""},
            {5, 0x300, false, false, false, true, false, 8, 3, 83921, ""},
            {6, 0x18EBFF00, true, false, false, false, false, 8, 0, 597426, "01A00FA6603BD140"},
            {16, 0x300, false, true, true, false, false, 8, 1, 27504071, "0102030405060708"},
            {17, 0x50005, true, false, false, true, false, 5, 2, 27799981, ""},
            {18, 0x4EE, false, true, false, false, false, 64, 3, 28005898, nullptr},
            {19, 0, false, false, false, false, true, 0, 4, 28305898, ""}};
        QTest::addRow("logfile_errorframes.asc") << QStringLiteral("logfile_errorframes.asc") << 12 << QList<Expect>{
            {2, 0, false, false, false, false, true, 0, 1, 20, ""},
            {3, 0x200, false, false, false, true, false, 0, 2, 19002, ""},
            {11, 0x18EBFF00, true, false, false, false, false, 8, 1, 17747887, "04004BFFFFFFFFFF"}};
        QTest::addRow("test_CanFdMessage.asc") << QStringLiteral("test_CanFdMessage.asc") << 3 << QList<Expect>{
            {0, 0x300, false, true, true, false, false, 8, 0, 0, "11C2030405060708"},
            {1, 0x1C4D80A7, true, true, false, false, false, 8, 1, 20, "12C2030405060708"},
            {2, 0x30A, false, true, true, false, false, 8, 2, 50, "0102030405060708"}};
        QTest::addRow("test_CanFdMessage64.asc") << QStringLiteral("test_CanFdMessage64.asc") << 2 << QList<Expect>{
            {1, 0x1C4D80A7, true, true, true, false, false, 64, 3, 1000000, nullptr}};
        QTest::addRow("test_CanMessage.asc") << QStringLiteral("test_CanMessage.asc") << 2 << QList<Expect>{
            {0, 0xC8, false, false, false, false, false, 8, 1, 0, "0908070605040302"},
            {1, 0x6F9, false, false, false, false, false, 8, 0, 15375708, "050C000000000000"}};
        QTest::addRow("test_CanRemoteMessage.asc") << QStringLiteral("test_CanRemoteMessage.asc") << 3 << QList<Expect>{
            {0, 0x100, false, false, false, true, false, 0, 1, 0, ""},
            {2, 0x300, false, false, false, true, false, 8, 3, 74920, ""}};
        // The same two frames as in test_CanMessage.asc above: both readers have to agree on
        // channels, data and the 15.375708 s between them.
        QTest::addRow("test_CanMessage.trc") << QStringLiteral("test_CanMessage.trc") << 2 << QList<Expect>{
            {0, 0xC8, false, false, false, false, false, 8, 1, 0, "0908070605040302"},
            {1, 0x6F9, false, false, false, false, false, 8, 0, 15375708, "050C000000000000"}};
        QTest::addRow("test_CanMessage_V1_1.trc") << QStringLiteral("test_CanMessage_V1_1.trc") << 11 << QList<Expect>{
            {0, 0x100, true, false, false, false, false, 8, 0, 0, "0000000000000000"},
            {3, 0, false, false, false, false, false, 8, 0, 1760000, "0000000000000000"},
            {10, 0x704, false, false, false, true, false, 1, 0, 31402200, ""}};
        // Ends with the same remote frame as the V1_1 file, at the same 31.4022 s after the first.
        QTest::addRow("test_CanMessage_V2_1.trc") << QStringLiteral("test_CanMessage_V2_1.trc") << 11 << QList<Expect>{
            {1, 0x100, true, false, false, false, false, 8, 0, 164900, "0000000000000000"},
            {10, 0x704, false, false, false, true, false, 1, 0, 31402200, ""}};
    }
    void imports()
    {
        QFETCH(QString, name);
        QFETCH(int, count);
        QFETCH(QList<Expect>, expect);
        const CanTraceResult result = CanTraceIo::read(QDir(corpusDir()).filePath(name));
        // This check and the next leave the function when they fail, so first() below is reached
        // only after an import with the count of the row, which is above zero in each row.
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.count, count);
        const quint64 first = result.frames.first().timestampUs;
        for (const Expect &e : expect) {
            const CanFrame &f = result.frames.at(e.index);
            QCOMPARE(f.canId, e.id);
            QCOMPARE(f.isExtended, e.extended);
            QCOMPARE(f.isFd, e.fd);
            QCOMPARE(f.isBrs, e.brs);
            QCOMPARE(f.isRtr, e.rtr);
            QCOMPARE(f.isError, e.error);
            QCOMPARE(int(f.dlc), e.dlc);
            QCOMPARE(f.channel, e.channel);
            // Unsigned difference: a frame stamped before the first one would wrap round to a huge
            // value and fail here.
            QCOMPARE(f.timestampUs - first, e.timeUs);
            if (e.dataHex)
                QCOMPARE(f.data.toHex().toUpper(), QByteArray(e.dataHex));
        }
    }

    // These are field-pattern fixtures (channel 0x1111, DLC code 0x33 and the like).
    void fixtureBlfsRefused_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"test_CanMessage.blf", "test_CanMessage2.blf", "test_CanFdMessage.blf", "test_CanFdMessage64.blf"})
            QTest::addRow("%s", name) << QString::fromLatin1(name);
    }
    void fixtureBlfsRefused()
    {
        QFETCH(QString, name);
        const CanTraceResult result = CanTraceIo::read(QDir(corpusDir()).filePath(name));
        // The whole message is compared, so a file that could not be opened does not pass as a
        // refused one.
        QCOMPARE(result.error, QStringLiteral("BLF CAN 报文属性、DLC 或数据长度无效"));
        // A refused file must not hand back the frames read before the fault.
        QVERIFY(result.frames.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTraceCorpus)
#include "tst_tracecorpus.moc"
