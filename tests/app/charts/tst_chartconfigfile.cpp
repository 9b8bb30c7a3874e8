/*
 * Saves and reads chart configurations through RealtimeChartManager with real files, checking both
 * what a call returns and the exact messages it emits. Each test function makes its own Rig, so
 * messages and the temporary folder start empty every time. Files to be refused mostly come from
 * document(), which starts from a valid serialised configuration and changes one part, so that the
 * refusal can be traced to that part.
 */
#include "chartconfigfile.h"
#include "chartfixture.h"
#include "realtimechartmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using ChartTest::row;
using ChartTest::settings;

namespace {

// Also the message for a missing file and for a URL without a local path, not just for one that is
// too large.
const QString kSize = QStringLiteral("无法读取配置或文件超过 1 MB");
const QString kNotRegular = QStringLiteral("无法读取配置：不是普通文件");
// Covers content that fails to parse and a wrong format, version or top-level shape; a bad
// parameter row has a message of its own.
const QString kInvalid = QStringLiteral("配置格式无效；需要 brivet-raw-chart v1 JSON 文件");

struct Rig
{
    RealtimeChartManager manager;
    QStringList messages;
    QTemporaryDir dir;
    Rig()
    {
        // The slot runs directly inside the emitting call, so messages are complete when that call
        // returns. It holds a pointer to this Rig, which must therefore not be moved.
        QObject::connect(&manager, &RealtimeChartManager::operationMessage, [this](const QString &m) { messages << m; });
    }
    // An empty URL means the file could not be written in full. The file is closed on return, so
    // its bytes are there for the next reader.
    QUrl file(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return QUrl::fromLocalFile(f.fileName());
    }
};

// Changes replace or add top-level members but cannot remove one; rows that need a member gone or
// a number spelt differently edit the returned text instead.
QByteArray document(const QJsonObject &changes, const QVariantList &rows = {row()})
{
    QJsonObject o = QJsonDocument::fromJson(ChartConfigFile::serialise(rows, settings())).object();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        o.insert(it.key(), it.value());
    return QJsonDocument(o).toJson();
}

// The marker keeps an unreadable file distinct from an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestChartConfigFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip()
    {
        Rig rig;
        QVariantMap note = row({{"startByte", "2"}, {"factor", "0.5"}});
        // An unknown key inside a row must survive saving and reading, unlike an unknown top-level
        // member, which is dropped.
        note.insert("note", "extra key");
        const QVariantList rows{note, row({{"type", 3}, {"logicValue", "7"}}, 1)};
        QVariantMap s = settings({{"refreshMs", "50"}, {"timeRange", "20"}});
        const QString path = rig.dir.filePath("chart.json");
        QVERIFY(rig.manager.saveConfiguration(QUrl::fromLocalFile(path), rows, s));
        QCOMPARE(rig.messages, QStringList{QStringLiteral("配置已导出")});
        rig.messages.clear();
        const QVariantMap back = rig.manager.readConfiguration(QUrl::fromLocalFile(path));
        QVERIFY(rig.messages.isEmpty());
        // QVariantMap sorts its keys, so this order is fixed.
        QCOMPARE(back.keys(), (QStringList{"parameters", "settings"}));
        const QVariantList backRows = back.value("parameters").toList();
        QCOMPARE(backRows.size(), 2);
        QCOMPARE(backRows[0].toMap().value("note").toString(), QStringLiteral("extra key"));
        // Numbers given as text must come back as text, and switches as real booleans.
        QCOMPARE(backRows[0].toMap().value("startByte").typeId(), int(QMetaType::QString));
        QCOMPARE(backRows[0].toMap().value("visible").typeId(), int(QMetaType::Bool));
        QCOMPARE(back.value("settings").toMap().value("refreshMs"), QVariant(QStringLiteral("50")));
        // Compared as text, since a number read from JSON need not have the integer type it was
        // saved with.
        for (int i = 0; i < 2; ++i)
            for (const QString &key : rows[i].toMap().keys())
                QVERIFY2(backRows[i].toMap().value(key).toString() == rows[i].toMap().value(key).toString(), qPrintable(key));
        QVERIFY(rig.manager.applyConfiguration(backRows, back.value("settings").toMap()));

        // A top-level extra member is ignored.
        const QUrl extra = rig.file("extra.json", document({{"comment", "hello"}}));
        QCOMPARE(rig.manager.readConfiguration(extra).value("parameters").toList().size(), 1);
    }

    // A second JSON parser reads the saved file, so an error shared by the program's own writer
    // and reader cannot hide. It also fixes the layout: sorted keys, four-space indents and a
    // final newline.
    void formatReadByPython()
    {
        Rig rig;
        const QString path = rig.dir.filePath("chart.json");
        QVERIFY(rig.manager.saveConfiguration(QUrl::fromLocalFile(path), {row()}, settings()));
        const char *script =
            "import json, sys\n"
            "raw = open(sys.argv[1], 'rb').read()\n"
            "text = raw.decode('utf-8')\n"
            "doc = json.loads(text)\n"
            "assert sorted(doc) == ['format', 'parameters', 'settings', 'version'], sorted(doc)\n"
            "assert doc['format'] == 'brivet-raw-chart'\n"
            "assert type(doc['version']) is int and doc['version'] == 1\n"
            "assert text.endswith('}\\n')\n"
            "assert text == json.dumps(doc, indent=4, sort_keys=True, ensure_ascii=False).replace(': ', ': ') + '\\n', 'layout'\n"
            "assert '\\n    \"format\"' in text\n";
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
        // Also false when the interpreter could not be started, so the test needs Python at that
        // path.
        QVERIFY(python.waitForFinished(60000));
        // A failed assertion in the script ends with a non-zero code, and its error output becomes
        // the test's message.
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    }

    void readRefusals_data()
    {
        // An empty message marks a file that must be read without complaint; rows is the number of
        // parameters then returned, and 0 for a refusal.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rows");

        // Trailing spaces are legal JSON whitespace, so the file reaches the limit exactly and
        // stays valid; the next row adds one byte and must fail on size alone.
        QByteArray exact = document({});
        exact += QByteArray(ChartConfigFile::kMaxBytes - exact.size(), ' ');
        QTest::addRow("exactly 1 MiB") << exact << QString() << 1;
        QTest::addRow("1 MiB + 1") << exact + ' ' << kSize << 0;
        QTest::addRow("empty") << QByteArray() << kInvalid << 0;
        QTest::addRow("JSON array") << QByteArray("[1, 2]") << kInvalid << 0;
        QTest::addRow("not JSON") << QByteArray("{\"format\": ") << kInvalid << 0;
        QTest::addRow("format in other case") << document({{"format", "Brivet-Raw-Chart"}}) << kInvalid << 0;
        QTest::addRow("format missing") << document({}).replace("\"format\"", "\"formats\"") << kInvalid << 0;
        QTest::addRow("version 2") << document({{"version", 2}}) << kInvalid << 0;
        QTest::addRow("version text 1") << document({{"version", "1"}}) << kInvalid << 0;
        QTest::addRow("version 1.5") << document({{"version", 1.5}}) << kInvalid << 0;
        QTest::addRow("parameters an object") << document({{"parameters", QJsonObject()}}) << kInvalid << 0;
        QTest::addRow("settings an array") << document({{"settings", QJsonArray()}}) << kInvalid << 0;
        // JSON has a single number type, so 1.0 equals 1 and is accepted, whereas 1.5 and the text
        // "1" are not.
        QTest::addRow("version 1.0") << document({}).replace("\"version\": 1", "\"version\": 1.0") << QString() << 1;
        // No rows at all is a valid configuration: the result has zero parameters but is not
        // empty.
        QTest::addRow("no rows") << document({}, {}) << QString() << 0;
        QVariantList seventeen;
        for (int i = 0; i < 17; ++i)
            seventeen << row({}, i);
        QTest::addRow("17 rows") << document({}, seventeen) << QStringLiteral("最多配置 16 个参数") << 0;
        // Messages count rows from 1, so index 1 is reported as row 2. One bad row refuses the
        // whole file, including the good first row.
        QTest::addRow("second row with bits 0") << document({}, {row(), row({{"bits", 0}}, 1)})
                                              << QStringLiteral("第 2 行：整数参数或枚举超出有效范围") << 0;
    }
    void readRefusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(int, rows);
        Rig rig;
        const QUrl url = rig.file("c.json", bytes);
        QVERIFY(url.isValid());
        const QVariantMap result = rig.manager.readConfiguration(url);
        QCOMPARE(rig.messages, message.isEmpty() ? QStringList() : QStringList{message});
        // Exactly one of the two may be present: a refusal gives a message and an empty map, a
        // success a filled map and no message.
        QCOMPARE(result.isEmpty(), !message.isEmpty());
        QCOMPARE(result.value("parameters").toList().size(), rows);
    }

    void unreadableSources_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("message");
        // This device delivers zeros without end, so it has to be refused for its kind rather than
        // read up to the limit.
        QTest::addRow("/dev/zero") << QUrl::fromLocalFile("/dev/zero") << kNotRegular;
        QTest::addRow("missing file") << QUrl::fromLocalFile("/nonexistent/chart.json") << kSize;
        QTest::addRow("a folder") << QUrl::fromLocalFile("/") << kNotRegular;
        QTest::addRow("no local path") << QUrl("https://example.invalid/chart.json") << kSize;
    }
    void unreadableSources()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(rig.manager.readConfiguration(url).isEmpty());
        QCOMPARE(rig.messages, QStringList{message});
    }

    // The first save succeeds and gives the content that the refused ones must not touch.
    void saveRefusals()
    {
        Rig rig;
        const QString path = rig.dir.filePath("kept.json");
        QVERIFY(rig.manager.saveConfiguration(QUrl::fromLocalFile(path), {row()}, settings()));
        const QByteArray before = readAll(path);
        rig.messages.clear();
        // The switch must be a real boolean; the text "true" is refused, though numbers may be
        // given as text. The target exists here and is new in the next call, so both keeping and
        // not creating a file are covered.
        QVERIFY(!rig.manager.saveConfiguration(QUrl::fromLocalFile(path), {row({{"visible", "true"}})}, settings()));
        QVERIFY(!rig.manager.saveConfiguration(QUrl::fromLocalFile(rig.dir.filePath("new.json")), {row({{"visible", "true"}})}, settings()));
        QVERIFY(!rig.manager.saveConfiguration(QUrl::fromLocalFile(rig.dir.filePath("no/such/dir.json")), {row()}, settings()));
        QVERIFY(!rig.manager.saveConfiguration(QUrl("https://example.invalid/c.json"), {row()}, settings()));
        // One message per refused call, in call order. The last has no path because the URL names
        // no local file.
        QCOMPARE(rig.messages, (QStringList{QStringLiteral("第 1 行：曲线颜色或显示开关无效"),
                                            QStringLiteral("第 1 行：曲线颜色或显示开关无效"),
                                            // a failed write names the file it tried
                                            QStringLiteral("配置导出失败：") + rig.dir.filePath("no/such/dir.json"),
                                            QStringLiteral("配置导出失败")}));
        // The refused overwrite must leave the earlier file the same byte for byte.
        QCOMPARE(readAll(path), before);
        QVERIFY(!QFile::exists(rig.dir.filePath("new.json")));
    }
};

QTEST_GUILESS_MAIN(TestChartConfigFile)
#include "tst_chartconfigfile.moc"
