// The DBC manager: loading and its signals, the lists, the CSV export and the send schedule.

#include "../pythoncsv.h"
#include "dbcmanager.h"
#include "dbctestutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

using namespace DbcTest;

namespace {

// Message 26 lists Speed twice with identical fields, so the signal list has three entries while
// the count of distinct names is two. The id 2147483904 is 0x80000100: the top bit marks an
// extended frame, which leaves 0x100 as the id to look up. Temp uses the @0 byte order and a
// signed value with an offset, and the two CM_ lines give comments to a message and to a signal.
const QByteArray kFirst =
    "BO_ 26 Speedo: 2 ECU\n"
    " SG_ Speed : 0|8@1+ (0.5,0) [0|127.5] \"km/h\" X\n"
    " SG_ Gear : 8|4@1+ (1,0) [0|15] \"\" X\n"
    " SG_ Speed : 0|8@1+ (0.5,0) [0|127.5] \"km/h\" X\n"
    "BO_ 2147483904 Ext: 64 Node A\n"
    " SG_ Temp : 7|8@0- (1,-40) [-40|215] \"degC\" X\n"
    "CM_ BO_ 2147483904 \"an \"\"extended\"\" one\";\n"
    "CM_ SG_ 2147483904 Temp \"coolant\";\n";

// Its single id, 1, does not occur in kFirst, so leftovers of the first file can be told from the
// content of the second.
const QByteArray kSecond = "BO_ 1 Other: 1 X\n";

// Every signal of the manager, in order.
struct SignalLog
{
    // One list for six signals keeps their relative order, which a separate spy per signal would
    // not show. An operation message is stored with its text behind "msg:".
    QStringList entries;
    // The lambdas capture this and stay connected for as long as m lives, so the log must not be
    // copied or moved while m may still emit. Signals sent before construction are not recorded,
    // which lets a test attach the log after its preparation.
    explicit SignalLog(DbcManager &m)
    {
        QObject::connect(&m, &DbcManager::sendingChanged, &m, [this] { entries << "sendingChanged"; });
        QObject::connect(&m, &DbcManager::operationMessage, &m, [this](const QString &s) { entries << "msg:" + s; });
        QObject::connect(&m, &DbcManager::loadedChanged, &m, [this] { entries << "loadedChanged"; });
        QObject::connect(&m, &DbcManager::filePathChanged, &m, [this] { entries << "filePathChanged"; });
        QObject::connect(&m, &DbcManager::dbcLoaded, &m, [this] { entries << "dbcLoaded"; });
        QObject::connect(&m, &DbcManager::dbcCleared, &m, [this] { entries << "dbcCleared"; });
    }
};

// Records what the hook was handed, and refuses from a chosen hand-over on.
struct FakeSender
{
    QList<QVariantMap> rows;
    // The number of accepted rows after which refusal starts; -1 never refuses. With 1, the first
    // row is accepted and the second is refused.
    int refuseAt = -1;
    // The returned function refers to this object, so the FakeSender must outlive every call the
    // manager makes through it.
    DbcManager::RowSender sender()
    {
        return [this](const QVariantMap &row) {
            // A refused row is not recorded, so the size stays at refuseAt and later rows are
            // refused as well.
            if (refuseAt >= 0 && rows.size() == refuseAt)
                return false;
            rows << row;
            return true;
        };
    }
    QStringList names() const
    {
        QStringList n;
        for (const QVariantMap &r : rows)
            n << r.value("name").toString();
        return n;
    }
};

// Builds a row in the shape startSending takes: dlc is a byte count and data is hexadecimal text,
// so dlc 1 goes with "01". The two are not checked here, which lets the refusal tests build rows
// that disagree.
QVariantMap sendRow(const QString &name, int dlc, const QString &data, uint id = 0x1A)
{
    return {{"name", name}, {"id", id}, {"dlc", dlc}, {"isExtended", false}, {"isFd", false}, {"data", data}};
}

// The marker text keeps a file that cannot be opened distinct from an empty one, so a comparison
// with expected contents fails visibly.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Translates just the two frame type texts, and only in the context CanFrameDisplay, so the CSV
// test can show that the export looks its texts up there at the time of saving.
class FrameTypeTranslator : public QTranslator
{
public:
    // A QTranslator with no loaded catalogue counts as empty, and installTranslator refuses an
    // empty one. Without this override the installation in csv() would fail.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // A null string tells Qt that this translator has no entry, so the source text stays in
        // use for other contexts.
        if (qstrcmp(context, "CanFrameDisplay") != 0)
            return QString();
        const QString s = QString::fromUtf8(source);
        if (s == QStringLiteral("标准帧"))
            return QStringLiteral("Standard Frame");
        if (s == QStringLiteral("扩展帧"))
            return QStringLiteral("Extended Frame");
        return QString();
    }
};

} // namespace

// Each test builds its own DbcManager, so no database or schedule passes from one test to the
// next. Most schedule tests replace the device with a FakeSender and step the timer by hand
// through fireSendTimerForTest, which makes order and intervals exact without waiting;
// runsOnTheEventLoop covers the real timer.
class TestDbcManager : public QObject
{
    Q_OBJECT

private slots:
    void load_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asUrl");
        QTest::addRow("plain path") << "first.dbc" << false;
        QTest::addRow("file URL") << "first.dbc" << true;
        // In the URL text the hash is written %23, because a bare one would start a fragment. The
        // manager has to decode it to find the file.
        QTest::addRow("file URL with a blank and a hash") << "my #1 db.dbc" << true;
        // The opposite case: a plain path must not be parsed as a URL, or everything from the hash
        // on would be lost.
        QTest::addRow("plain path with a hash") << "my #1 db.dbc" << false;
    }

    void load()
    {
        QFETCH(QString, name);
        QFETCH(bool, asUrl);
        QTemporaryDir dir;
        const QString path = writeFile(dir, name, kFirst);
        DbcManager m;
        QCOMPARE(m.isLoaded(), false);
        QCOMPARE(m.fileName(), QString());
        SignalLog log(m);
        LogCapture capture;
        QVERIFY(m.loadDbc(asUrl ? QUrl::fromLocalFile(path).toString() : path));
        // sendingChanged comes first although nothing was being sent, because a load stops the
        // schedule before it announces the new database. dbcLoaded comes last, when the properties
        // already hold their new values.
        QCOMPARE(log.entries, (QStringList{"sendingChanged", "loadedChanged", "filePathChanged", "dbcLoaded"}));
        // Reading through property() goes by the property name, as QML does, so a renamed or
        // missing property fails here even if the C++ getter still works.
        QCOMPARE(m.property("loaded").toBool(), true);
        // The stored path is the local one in both forms, so a file URL must not show up here or
        // in the debug line below.
        QCOMPARE(m.property("filePath").toString(), path);
        QCOMPARE(m.property("fileName").toString(), name);
        QCOMPARE(capture.debugAfter(QStringLiteral("DbcManager加载成功:")), path);
        QCOMPARE(m.messages().size(), 2);
    }

    void secondLoadReplacesAndStopsTheSchedule()
    {
        QTemporaryDir dir;
        DbcManager m;
        FakeSender fake;
        m.setRowSenderForTest(fake.sender());
        QVERIFY(loadText(m, dir, kFirst));
        // Five cycles of one row leave the schedule running with its first hand-over still pending
        // when the second file is loaded.
        QVERIFY(m.startSending({sendRow("r0", 1, "01")}, 10, 10, 5));
        SignalLog log(m);
        QVERIFY(loadText(m, dir, kSecond, QStringLiteral("second.dbc")));
        QCOMPARE(log.entries, (QStringList{"sendingChanged", "loadedChanged", "filePathChanged", "dbcLoaded"}));
        QVERIFY(!m.isSending());
        // The return value tells whether a timer was pending. False means the load also disarmed
        // it, not just the sending flag.
        QVERIFY(!m.fireSendTimerForTest());
        QVERIFY(fake.rows.isEmpty());
        QCOMPARE(m.fileName(), QStringLiteral("second.dbc"));
        QCOMPARE(m.messages().size(), 1);
        QCOMPARE(m.messageName(1), QStringLiteral("Other"));
        QCOMPARE(m.messageName(26), QString());  // nothing of the first file remains
        // Two zero bytes fit message 26 of the first file, so the empty result comes from the id
        // being unknown now, not from the length.
        QVERIFY(m.decodeFrame(26, QByteArray(2, 0)).isEmpty());
    }

    // The message says why: the file, its encoding, or no message in it.
    void failedLoadKeepsEverything_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // empty: the file does not exist
        QTest::addColumn<QString>("message");
        QTest::addRow("missing file") << QByteArray() << "加载失败：文件无法读取或不包含有效 DBC 消息";
        QTest::addRow("no message") << QByteArray("VERSION \"\"\nBU_: X\n") << "加载失败：文件中没有有效的 DBC 消息";
        // The byte-order mark declares UTF-8, yet b0 is a continuation byte with no lead byte
        // before it. The load must fail here instead of falling back to a Western encoding, as it
        // does for a file without a mark.
        QTest::addRow("invalid UTF-8 after its byte-order mark")
            << QByteArray::fromHex("efbbbf") + "BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \""
                   + QByteArray::fromHex("b02f") + "\" X\n"
            << "加载失败：文件的文本编码无效";
        // After the mark fffe come three bytes, 42 00 41: one complete UTF-16 unit and half of
        // another.
        QTest::addRow("odd-length UTF-16") << QByteArray::fromHex("fffe420041") << "加载失败：文件的文本编码无效";
    }

    // A database in Windows-1252 (a degree sign in a comment and a unit) loads whole.
    void westernDatabaseLoads()
    {
        QTemporaryDir dir;
        DbcManager m;
        SignalLog log(m);
        // The byte b0 is the degree sign in Windows-1252 but invalid as UTF-8 on its own. It
        // stands once in a unit and once in a comment, so both texts are checked for the right
        // conversion.
        QVERIFY(loadText(m, dir, "BO_ 26 Speedo: 2 ECU\n SG_ Angle : 0|8@1+ (1,0) [0|255] \"" + QByteArray::fromHex("b0")
                                     + "\" X\nBO_ 27 Other: 1 ECU\nCM_ BO_ 26 \"0" + QByteArray::fromHex("b0")
                                     + " is north\";\n"));
        QCOMPARE(m.messages().size(), 2);
        QCOMPARE(m.messages().first().toMap().value("comment").toString(), QStringLiteral("0° is north"));
        QCOMPARE(m.signalMap(26).first().toMap().value("unit").toString(), QStringLiteral("°"));
        QVERIFY(!log.entries.join(' ').contains("msg:"));
    }

    void failedLoadKeepsEverything()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        DbcManager m;
        FakeSender fake;
        m.setRowSenderForTest(fake.sender());
        QVERIFY(loadText(m, dir, kFirst));
        const QString path = m.loadedFilePath();
        const QVariantList before = m.messages();
        // The schedule is started before the failing load, so the test can show that a failure
        // leaves it running, unlike a successful load.
        QVERIFY(m.startSending({sendRow("r0", 1, "01")}, 10, 10, 5));
        SignalLog log(m);
        // An empty byte array selects a path that was never written. The other cases write their
        // bytes to a second file, so the loaded one stays intact.
        const QString bad = bytes.isEmpty() ? dir.filePath(QStringLiteral("absent.dbc"))
                                            : writeFile(dir, QStringLiteral("bad.dbc"), bytes);
        QVERIFY(!m.loadDbc(bad));
        // The message is the sole signal. A sendingChanged here would mean that the schedule was
        // stopped before the new file had proved usable.
        QCOMPARE(log.entries, QStringList{"msg:" + message});
        QVERIFY(m.isLoaded());
        QCOMPARE(m.loadedFilePath(), path);
        QCOMPARE(m.messages(), before);
        QVERIFY(m.isSending());
        // The pending hand-over must still work, not just the flag: r0 reaches the sender after
        // the failed load.
        QVERIFY(m.fireSendTimerForTest());
        QCOMPARE(fake.names(), QStringList{"r0"});
    }

    void clear()
    {
        QTemporaryDir dir;
        DbcManager m;
        QVERIFY(loadText(m, dir, kFirst));
        SignalLog log(m);
        QSignalSpy decoded(&m, &DbcManager::framesDecoded);
        m.clearDbc();
        // The same order as for a load, with dbcCleared in the last place.
        QCOMPARE(log.entries, (QStringList{"sendingChanged", "loadedChanged", "filePathChanged", "dbcCleared"}));
        QVERIFY(!m.isLoaded());
        QCOMPARE(m.loadedFilePath(), QString());
        QCOMPARE(m.fileName(), QString());
        QVERIFY(m.messages().isEmpty());
        QVERIFY(m.signalMap(26).isEmpty());
        // Frame 26 was decodable before the clear. Without a database the frames produce no
        // framesDecoded at all, not even one with an empty list.
        m.receiveFrames({rx(26, QByteArray(2, 0))});
        QCOMPARE(decoded.size(), 0);
    }

    void messageMaps()
    {
        QTemporaryDir dir;
        DbcManager m;
        QVERIFY(m.messages().isEmpty());
        QVERIFY(loadText(m, dir, kFirst));
        const QVariantList list = m.messages();
        QCOMPARE(list.size(), 2);
        const QVariantMap a = list.at(0).toMap();
        // QVariantMap returns its keys sorted, so this list is alphabetical and must be complete:
        // an added key fails the test too.
        QCOMPARE(a.keys(), (QStringList{"comment", "dlc", "id", "idHex", "isExtended", "name", "signalCount",
                                        "transmitter"}));
        // The type is checked apart from the value because toUInt would also convert a string or a
        // double and hide a change of type.
        QCOMPARE(a.value("id").typeId(), QMetaType::UInt);
        QCOMPARE(a.value("id").toUInt(), 26u);
        QCOMPARE(a.value("idHex").toString(), QStringLiteral("0X1A"));
        QCOMPARE(a.value("dlc").typeId(), QMetaType::Int);
        QCOMPARE(a.value("isExtended").typeId(), QMetaType::Bool);
        QCOMPARE(a.value("signalCount").typeId(), QMetaType::LongLong);
        QCOMPARE(a.value("signalCount").toLongLong(), 2);  // distinct names
        QCOMPARE(a.value("transmitter").toString(), QStringLiteral("ECU"));
        const QVariantMap b = list.at(1).toMap();
        // 2147483904 minus the flag 2147483648 is 256, hence 0X100. The flag itself shows up only
        // in isExtended.
        QCOMPARE(b.value("idHex").toString(), QStringLiteral("0X100"));
        QCOMPARE(b.value("isExtended").toBool(), true);
        QCOMPARE(b.value("dlc").toInt(), 64);
        QCOMPARE(b.value("transmitter").toString(), QStringLiteral("Node A"));
        // The doubled quotes of the file are kept as they stand, not reduced to single ones.
        QCOMPARE(b.value("comment").toString(), QStringLiteral(R"(an ""extended"" one)"));
    }

    void signalMaps()
    {
        QTemporaryDir dir;
        DbcManager m;
        QVERIFY(loadText(m, dir, kFirst));
        const QVariantList sigs = m.signalMap(26);
        QCOMPARE(sigs.size(), 3);
        // The list keeps both Speed lines in file order, three entries in all, while signalCount
        // in the message map is 2.
        QCOMPARE(sigs.at(0), sigs.at(2));  // a name listed twice
        const QVariantMap s = sigs.at(0).toMap();
        QCOMPARE(s.keys(), (QStringList{"byteOrder", "comment", "factor", "length", "maximum", "minimum", "name",
                                        "offset", "signed", "startBit", "unit"}));
        for (const char *key : {"startBit", "length", "byteOrder"})
            QCOMPARE(s.value(key).typeId(), QMetaType::Int);
        for (const char *key : {"factor", "offset", "minimum", "maximum"})
            QCOMPARE(s.value(key).typeId(), QMetaType::Double);
        QCOMPARE(s.value("signed").typeId(), QMetaType::Bool);
        QCOMPARE(s.value("maximum").toDouble(), 127.5);
        QCOMPARE(s.value("unit").toString(), QStringLiteral("km/h"));
        // The lookup takes the id without the extended flag, 0x100. In "7|8@0-" the 0 becomes
        // byteOrder 0 and the minus makes the signal signed.
        const QVariantMap t = m.signalMap(0x100).first().toMap();
        QCOMPARE(t.value("byteOrder").toInt(), 0);
        QCOMPARE(t.value("signed").toBool(), true);
        QCOMPARE(t.value("offset").toDouble(), -40.0);
        QCOMPARE(t.value("comment").toString(), QStringLiteral("coolant"));
        // An id that is not in the database gives an empty list and an empty name, not an error.
        QVERIFY(m.signalMap(27).isEmpty());
        QCOMPARE(m.messageName(27), QString());
        QCOMPARE(m.messageName(0x100), QStringLiteral("Ext"));
    }

    void csv()
    {
        QTemporaryDir dir;
        DbcManager m;
        // The signal name contains a quote and the unit a comma, the two characters that need care
        // in CSV. Message E has no signals and no data, so its last two fields must come out
        // empty.
        QVERIFY(loadText(m, dir, "BO_ 26 M: 2 X\n SG_ A\"q : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                 " SG_ B : 8|8@1+ (1,0) [0|0] \"u,v\" X\n"
                                 "BO_ 2147483904 E: 0 X\n"));
        QSignalSpy spy(&m, &DbcManager::framesDecoded);
        // The first timestamp is the largest 64-bit unsigned value, which a double cannot hold
        // exactly. It must reach the file digit for digit. The second frame is extended, so the
        // two rows cover both type texts.
        m.receiveFrames({rx(26, QByteArray::fromHex("0102"), false, 18446744073709551615ull),
                         rx(0x100, QByteArray(), true, 5)});
        QVariantList rows = spy.at(0).at(0).toList();
        // A row back from QML: its numbers are JavaScript numbers.
        QVariantMap fromQml = rows.at(0).toMap();
        // The doubles 0.0 and 8.0 must be written as "0" and "8". With the key decoded removed as
        // well, the Signals field of this third row is empty, although its data is still there.
        fromQml.insert("ch", 0.0);
        fromQml.insert("dlc", 8.0);
        fromQml.remove("decoded");
        rows.append(fromQml);

        const QString path = dir.filePath(QStringLiteral("rows.csv"));
        SignalLog log(m);
        QVERIFY(m.saveReceived(QUrl::fromLocalFile(path), rows));
        QCOMPARE(log.entries, QStringList{QStringLiteral("msg:接收数据已保存")});
        QString error;
        // Python's csv module reads the file back, so the format is judged by an independent
        // reader and not by code that shares the writer's assumptions.
        const QJsonArray records = readWithPythonCsv(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The bytes 01 and 02 decode to A"q=1 and B=2 with the unit u,v, joined by " ; " in one
        // field. The CAN ID column is hexadecimal without a prefix: 26 gives 1A.
        const QJsonArray expected = QJsonDocument::fromJson(
            "[[\"Timestamp(us)\",\"Name\",\"Direction\",\"Channel\",\"CAN ID\",\"Type\",\"Format\",\"DLC\","
            "\"Data\",\"Signals\"],"
            "[\"18446744073709551615\",\"M\",\"Rx\",\"0\",\"1A\",\"标准帧\",\"CAN\",\"2\",\"01 02\","
            "\"A\\\"q=1 ; B=2 u,v\"],"
            "[\"5\",\"E\",\"Rx\",\"0\",\"100\",\"扩展帧\",\"CAN\",\"0\",\"\",\"\"],"
            "[\"18446744073709551615\",\"M\",\"Rx\",\"0\",\"1A\",\"标准帧\",\"CAN\",\"8\",\"01 02\",\"\"]]")
            .array();
        QCOMPARE(records, expected);
        // Checked on the raw bytes, since the CSV reader removes the quoting and would accept a
        // file that quotes only where necessary.
        QVERIFY(readAll(path).contains("\"A\"\"q=1 ; B=2 u,v\""));  // every field quoted, quotes doubled

        FrameTypeTranslator english;
        QVERIFY(QCoreApplication::installTranslator(&english));
        // The same rows are saved again over the same file, so a difference in the result can come
        // only from the translator.
        QVERIFY(m.saveReceived(QUrl::fromLocalFile(path), rows));
        QCoreApplication::removeTranslator(&english);
        const QJsonArray translated = readWithPythonCsv(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Record 0 is the header, so record 1 is the first row, and field 5 is the Type column.
        QCOMPARE(translated.at(1).toArray().at(5).toString(), QStringLiteral("Standard Frame"));
        QCOMPARE(translated.at(2).toArray().at(5).toString(), QStringLiteral("Extended Frame"));
        // The rows themselves keep the source texts.
        QCOMPARE(rows.at(0).toMap().value("type").toString(), QStringLiteral("标准帧"));
    }

    void csvRefusals_data()
    {
        QTest::addColumn<QString>("target");  // relative to the temporary folder; "url:" a non-local URL
        QTest::addColumn<bool>("withRows");
        QTest::addColumn<QString>("message"); // %1: the target's local path
        // The target already exists here, so the test also shows that a refusal for lack of rows
        // does not empty the old file.
        QTest::addRow("no rows") << "existing.csv" << false << "保存失败：没有接收数据或目标文件无法写入";
        // The test writes afile as an ordinary file, so no folder can be created beneath it on any
        // platform.
        QTest::addRow("folder that cannot exist") << "afile/sub/rows.csv" << true << "保存失败：无法写入 %1";
        QTest::addRow("not a local URL") << "url:https://example.invalid/rows.csv" << true
                                         << "保存失败：不是本地文件：https://example.invalid/rows.csv";
        // Cutting off the prefix leaves an empty string, which gives an empty QUrl, as when no
        // file was chosen.
        QTest::addRow("empty URL") << "url:" << true << "保存失败：未选择文件";
    }

    void csvRefusals()
    {
        QFETCH(QString, target);
        QFETCH(bool, withRows);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QByteArray old = "old contents\n";
        const QString existing = writeFile(dir, QStringLiteral("existing.csv"), old);
        writeFile(dir, QStringLiteral("afile"), old);
        DbcManager m;
        SignalLog log(m);
        const QUrl url = target.startsWith("url:") ? QUrl(target.mid(4)) : QUrl::fromLocalFile(dir.filePath(target));
        // A row with nothing but a time is enough, because these targets are refused whatever the
        // row holds.
        const QVariantList rows = withRows ? QVariantList{QVariantMap{{"time", "1"}}} : QVariantList();
        QVERIFY(!m.saveReceived(url, rows));
        // The message shows the path with the separators of the platform, so the expected text has
        // to be converted in the same way.
        if (message.contains("%1"))
            message = message.arg(QDir::toNativeSeparators(dir.filePath(target)));
        QCOMPARE(log.entries, QStringList{"msg:" + message});
        QCOMPARE(readAll(existing), old);
        // The listing must show the two prepared files and nothing else: a refused save leaves no
        // new or partial file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 (QStringList{"afile", "existing.csv"}));
    }

    void startRefusals_data()
    {
        QTest::addColumn<QVariantList>("rows");
        QTest::addColumn<int>("frameMs");
        QTest::addColumn<int>("cycleMs");
        QTest::addColumn<int>("cycles");
        QTest::addColumn<bool>("hook");
        QTest::addColumn<QString>("message");
        const QString choose = QStringLiteral("请选择发送消息，并填写大于 0 的间隔和循环次数");
        const QString data = QStringLiteral("发送数据必须是与 DLC 字节数一致的十六进制数据");
        const QVariantList one{sendRow("r", 1, "01")};
        QTest::addRow("no rows") << QVariantList() << 10 << 10 << 1 << true << choose;
        QTest::addRow("frame interval 0") << one << 0 << 10 << 1 << true << choose;
        QTest::addRow("cycle interval -1") << one << 10 << -1 << 1 << true << choose;
        QTest::addRow("cycles 0") << one << 10 << 10 << 0 << true << choose;
        // The arguments are valid here. Without a sender the start is refused with the same text
        // as for missing input.
        QTest::addRow("no hook installed") << one << 10 << 10 << 1 << false << choose;
        QTest::addRow("0x prefix") << QVariantList{sendRow("r", 1, "0x12")} << 10 << 10 << 1 << true << data;
        // Three digits are one and a half bytes. This row and the next try both neighbouring
        // lengths, so neither rounding down to 1 nor up to 2 is accepted.
        QTest::addRow("three digits, dlc 1") << QVariantList{sendRow("r", 1, "123")} << 10 << 10 << 1 << true << data;
        QTest::addRow("three digits, dlc 2") << QVariantList{sendRow("r", 2, "123")} << 10 << 10 << 1 << true << data;
        // The 130 digits do match 65 bytes, so the refusal comes from the upper limit of 64 and
        // not from a mismatch.
        QTest::addRow("dlc 65 with 130 digits") << QVariantList{sendRow("r", 65, QString(130, 'A'))} << 10 << 10 << 1
                                                << true << data;
        QTest::addRow("dlc -1 with no data") << QVariantList{sendRow("r", -1, "")} << 10 << 10 << 1 << true << data;
        // Row a is valid by itself. Checking the whole list before starting keeps it from being
        // sent ahead of the bad row b.
        QTest::addRow("second row fails") << QVariantList{sendRow("a", 1, "01"), sendRow("b", 2, "01")} << 10 << 10
                                          << 1 << true << data;
        // A missing dlc counts as 0, which disagrees with the one byte of data. With empty data
        // the same row would be valid, as validStarts_data shows.
        QTest::addRow("missing dlc with data") << QVariantList{QVariantMap{{"data", "01"}}} << 10 << 10 << 1 << true
                                               << data;
    }

    void startRefusals()
    {
        QFETCH(QVariantList, rows);
        QFETCH(int, frameMs);
        QFETCH(int, cycleMs);
        QFETCH(int, cycles);
        QFETCH(bool, hook);
        QFETCH(QString, message);
        DbcManager m;
        FakeSender fake;
        if (hook)
            m.setRowSenderForTest(fake.sender());
        SignalLog log(m);
        QVERIFY(!m.startSending(rows, frameMs, cycleMs, cycles));
        QCOMPARE(log.entries, QStringList{"msg:" + message});
        QVERIFY(!m.isSending());
        // A refused start must leave no timer pending, or a later tick would run a schedule that
        // was never accepted.
        QVERIFY(!m.fireSendTimerForTest());
        QVERIFY(fake.rows.isEmpty());
    }

    void validStarts_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addRow("dlc 0, no data") << sendRow("r", 0, "");
        QTest::addRow("missing dlc, no data") << QVariantMap{{"name", "r"}, {"data", ""}};
        // The text "many" converts to 0, which agrees with empty data, so the row passes.
        QTest::addRow("non-numeric dlc, no data") << QVariantMap{{"name", "r"}, {"dlc", "many"}, {"data", ""}};
        // Blanks and tabs between digits do not count: the six digits left make 3 bytes.
        QTest::addRow("blanks and a tab") << sendRow("r", 3, "12 34\t56");
        // 64 digits a and 64 digits F make 128 digits, or 64 bytes, the largest length accepted.
        // The dlc is a double because numbers from QML are.
        QTest::addRow("upper and lower case digits, dlc from QML") << QVariantMap{
            {"name", "r"}, {"dlc", 64.0}, {"data", QString(64, 'a') + QString(64, 'F')}};
        // The connection, the bus mode and the CAN FD lengths are the hook's and the page's.
        QTest::addRow("an FD row of 10 bytes") << QVariantMap{
            {"name", "r"}, {"dlc", 10}, {"isFd", true}, {"data", QString(20, '0')}};
    }

    void validStarts()
    {
        QFETCH(QVariantMap, row);
        DbcManager m;
        FakeSender fake;
        m.setRowSenderForTest(fake.sender());
        SignalLog log(m);
        QVERIFY(m.startSending({row}, 10, 10, 1));
        QVERIFY(m.isSending());
        // The first hand-over waits for interval 0 and not for the 10 ms between frames.
        QCOMPARE(m.sendIntervalForTest(), 0);
        QVERIFY(m.fireSendTimerForTest());
        QCOMPARE(fake.rows, QList<QVariantMap>{row});  // handed over unchanged
        // The first sendingChanged belongs to the start and the second to the end. The message
        // follows the state change, so a listener that reacts to it can already start again.
        QCOMPARE(log.entries, (QStringList{"sendingChanged", "sendingChanged",
                                           QStringLiteral("msg:DBC 发送调度完成，实际发送结果请查看设备收发记录")}));
    }

    void startWhileRunning()
    {
        DbcManager m;
        FakeSender fake;
        m.setRowSenderForTest(fake.sender());
        QVERIFY(m.startSending({sendRow("a", 1, "01"), sendRow("b", 1, "02")}, 10, 10, 1));
        // With a handed over, the pending interval is the 10 ms frame interval, a value that the
        // refused start with 1 would visibly change.
        QVERIFY(m.fireSendTimerForTest());
        SignalLog log(m);
        QVERIFY(!m.startSending({sendRow("x", 1, "03")}, 1, 1, 1));
        // Even invalid arguments give no message here, because the check for a running schedule
        // comes before the checks of the arguments.
        QVERIFY(!m.startSending({}, 0, 0, 0));
        QVERIFY(log.entries.isEmpty());
        QCOMPARE(m.sendIntervalForTest(), 10);
        QVERIFY(m.fireSendTimerForTest());
        QCOMPARE(fake.names(), (QStringList{"a", "b"}));
        QVERIFY(!m.isSending());
    }

    void orderAndTiming_data()
    {
        QTest::addColumn<int>("cycles");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QList<int>>("intervals");  // of the timer, after the start and after each hand-over
        // The start arms 0, r0 and r1 are each followed by the frame interval 10, and r2 closes
        // the first cycle, so 100 follows. The second cycle adds 10 and 10. After the last row
        // nothing is armed, which leaves six intervals for six rows.
        QTest::addRow("three rows, two cycles") << 2 << QStringList{"r0", "r1", "r2", "r0", "r1", "r2"}
                                                << QList<int>{0, 10, 10, 100, 10, 10};
        // With a single cycle the interval of 100 never appears, since it separates cycles and
        // does not trail the last one.
        QTest::addRow("three rows, one cycle") << 1 << QStringList{"r0", "r1", "r2"} << QList<int>{0, 10, 10};
    }

    void orderAndTiming()
    {
        QFETCH(int, cycles);
        QFETCH(QStringList, order);
        QFETCH(QList<int>, intervals);
        DbcManager m;
        FakeSender fake;
        m.setRowSenderForTest(fake.sender());
        SignalLog log(m);
        QVERIFY(m.startSending({sendRow("r0", 1, "00"), sendRow("r1", 1, "01"), sendRow("r2", 1, "02")}, 10, 100,
                               cycles));
        QList<int> seen{m.sendIntervalForTest()};
        const QString finished = QStringLiteral("msg:DBC 发送调度完成，实际发送结果请查看设备收发记录");
        // Each pass fires one pending hand-over, and the loop ends when no timer is left. The log
        // is checked after every step, so a message that comes too early is caught at the row
        // where it happens.
        while (m.fireSendTimerForTest()) {
            // The finishing message follows the last hand-over, and only that one.
            QCOMPARE(log.entries.contains(finished), fake.rows.size() == order.size());
            // After the last hand-over no timer is armed, so its interval would be a stale value.
            if (m.isSending())
                seen << m.sendIntervalForTest();
        }
        QCOMPARE(fake.names(), order);
        QCOMPARE(seen, intervals);
        QCOMPARE(log.entries, (QStringList{"sendingChanged", "sendingChanged", finished}));
        QVERIFY(!m.isSending());
    }

    void refusedRowStopsTheSchedule()
    {
        DbcManager m;
        FakeSender fake;
        fake.refuseAt = 1;
        m.setRowSenderForTest(fake.sender());
        SignalLog log(m);
        QVERIFY(m.startSending({sendRow("r0", 1, "00"), sendRow("r1", 1, "01"), sendRow("r2", 1, "02")}, 10, 100, 3));
        QVERIFY(m.fireSendTimerForTest());
        // This call returns true although the row is refused: the result tells that the timer
        // fired, not that the row was accepted. The next call finds nothing pending.
        QVERIFY(m.fireSendTimerForTest());
        QVERIFY(!m.fireSendTimerForTest());
        QCOMPARE(fake.names(), QStringList{"r0"});
        QVERIFY(!m.isSending());
        // A refusal ends with its own message in place of the finishing one, and the remaining
        // rows and cycles are dropped.
        QCOMPARE(log.entries, (QStringList{"sendingChanged", "sendingChanged",
                                           QStringLiteral("msg:发送已停止：请检查设备连接、总线模式和数据长度")}));
    }

    void externalStops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addRow("stopSending") << "stop";
        QTest::addRow("a successful load") << "load";
        QTest::addRow("clearDbc") << "clear";
    }

    void externalStops()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        DbcManager m;
        FakeSender fake;
        m.setRowSenderForTest(fake.sender());
        QVERIFY(m.startSending({sendRow("r0", 1, "00"), sendRow("r1", 1, "01")}, 10, 10, 2));
        // One of four hand-overs is done and the next is pending, so the stop has to take effect
        // in the middle of a cycle.
        QVERIFY(m.fireSendTimerForTest());
        SignalLog log(m);
        if (how == "stop")
            m.stopSending();
        else if (how == "load")
            QVERIFY(loadText(m, dir, kSecond));
        else
            m.clearDbc();
        QVERIFY(!m.isSending());
        QCOMPARE(log.entries.first(), QStringLiteral("sendingChanged"));
        // A stop from outside is silent: neither the finishing message nor the one for a refused
        // row may appear.
        QVERIFY(log.entries.filter(QStringLiteral("msg:")).isEmpty());
        QVERIFY(!m.fireSendTimerForTest());
        QCOMPARE(fake.names(), QStringList{"r0"});
        // A fresh start begins again at the first row.
        QVERIFY(m.startSending({sendRow("n0", 1, "00")}, 10, 10, 1));
        // The stop came when r1 was next. Had that position survived, the new list of one row
        // would have nothing at it and n0 would not be sent.
        QVERIFY(m.fireSendTimerForTest());
        QCOMPARE(fake.names(), (QStringList{"r0", "n0"}));
    }

    // stopSending emits sendingChanged on each call, even with nothing running. That is why
    // loading or clearing an idle manager also begins with this signal.
    void stopWhileIdleStillNotifies()
    {
        DbcManager m;
        QSignalSpy spy(&m, &DbcManager::sendingChanged);
        m.stopSending();
        m.stopSending();
        QCOMPARE(spy.size(), 2);
        QVERIFY(!m.property("sending").toBool());
    }

    // A hook that ends the schedule itself leaves nothing running and says nothing more.
    void hookThatStopsTheSchedule()
    {
        DbcManager m;
        int calls = 0;
        m.setRowSenderForTest([&](const QVariantMap &) {
            ++calls;
            // The stop happens inside the manager's own call to the hook. Because the hook then
            // returns true, the manager must check again whether the schedule still runs before it
            // arms the timer for r1.
            m.stopSending();
            return true;
        });
        SignalLog log(m);
        QVERIFY(m.startSending({sendRow("r0", 1, "00"), sendRow("r1", 1, "01")}, 10, 10, 1));
        QVERIFY(m.fireSendTimerForTest());
        QVERIFY(!m.isSending());
        QVERIFY(!m.fireSendTimerForTest());
        QCOMPARE(calls, 1);
        // One sendingChanged is from the start and one from the stop inside the hook. A third, or
        // a message, would mean that the manager ended the schedule a second time.
        QCOMPARE(log.entries, (QStringList{"sendingChanged", "sendingChanged"}));
    }

    // The real timer, run by the event loop: the schedule ends by itself.
    void runsOnTheEventLoop()
    {
        DbcManager m;
        FakeSender fake;
        m.setRowSenderForTest(fake.sender());
        QSignalSpy finished(&m, &DbcManager::operationMessage);
        QVERIFY(m.startSending({sendRow("r0", 1, "00"), sendRow("r1", 1, "01")}, 1, 1, 2));
        // The macro runs the event loop while it waits, which lets the timer fire. The 10 seconds
        // are an upper bound for slow machines; the wait ends as soon as sending does.
        QTRY_VERIFY_WITH_TIMEOUT(!m.isSending(), 10000);
        QCOMPARE(fake.names(), (QStringList{"r0", "r1", "r0", "r1"}));
        // Two cycles still give one message, for the schedule as a whole and not for each cycle.
        QCOMPARE(finished.size(), 1);
    }
};

// Creates a QCoreApplication without a GUI, so the tests need no display. The application object
// is still required for the event loop and for installing the translator.
QTEST_GUILESS_MAIN(TestDbcManager)
#include "tst_dbcmanager.moc"
