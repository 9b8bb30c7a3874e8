// What a file dialog answers, turned into the local file the user meant: picked files come as
// "file:" URLs, typed names as paths that Qt's own dialog glues to its folder, and anything
// remote is refused with a message that quotes it.
#include "dialogpath.h"

#include <QtTest>

class TestDialogPath : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QVariant>("folder");
        QTest::addColumn<QString>("path");    // empty: refused
        QTest::addColumn<QString>("refusal"); // part of the refusal message

        const QVariant none;
        const QVariant run = QUrl::fromLocalFile("/home/user/run");
        QTest::addRow("picked file URL") << QVariant(QUrl::fromLocalFile("/home/user/run/a.csv")) << run
                                         << "/home/user/run/a.csv" << "";
        QTest::addRow("file URL as text") << QVariant("file:///tmp/x%20y.csv") << none << "/tmp/x y.csv" << "";
        QTest::addRow("typed name, dialog's URL without scheme")
            << QVariant(QUrl("/home/user/run/dbg.csv")) << run << "/home/user/run/dbg.csv" << "";
        QTest::addRow("typed absolute path glued to the folder")
            << QVariant(QUrl("/home/user/run//home/user/files")) << run << "/home/user/files" << "";
        QTest::addRow("typed absolute path glued, no folder given")
            << QVariant(QUrl("/home/user/run//tmp/out.asc")) << none << "/tmp/out.asc" << "";
        QTest::addRow("absolute path as text") << QVariant("/var/log/a.blf") << none << "/var/log/a.blf" << "";
        QTest::addRow("bare name in the folder") << QVariant("dbg.csv") << run << "/home/user/run/dbg.csv" << "";
        QTest::addRow("relative name in a sub folder")
            << QVariant("sub/../dbg.csv") << QVariant("/home/user/run") << "/home/user/run/dbg.csv" << "";
        QTest::addRow("hash and percent in a typed name")
            << QVariant(QUrl("/home/user/run/a#1%.csv")) << run << "/home/user/run/a#1%.csv" << "";
        QTest::addRow("spaces around a typed path") << QVariant("  /tmp/a.csv ") << none << "/tmp/a.csv" << "";
        QTest::addRow("bare name without a folder") << QVariant("dbg.csv") << none << "" << "dbg.csv";
        QTest::addRow("remote URL") << QVariant(QUrl("https://example.invalid/a.csv")) << run << ""
                                    << "https://example.invalid/a.csv";
        QTest::addRow("remote URL as text") << QVariant("smb://server/share/a.csv") << run << ""
                                            << "smb://server/share/a.csv";
        QTest::addRow("file URL of a host") << QVariant("file://server/share/a.csv") << none << ""
                                            << "file://server/share/a.csv";
        QTest::addRow("nothing") << QVariant(QUrl()) << run << "" << "";
        QTest::addRow("empty text") << QVariant(QString()) << run << "" << "";
    }

    void resolve()
    {
        QFETCH(QVariant, answer);
        QFETCH(QVariant, folder);
        QFETCH(QString, path);
        QFETCH(QString, refusal);
        const DialogPath::Result result = DialogPath::resolve(answer, folder);
        QCOMPARE(result.path, path);
        QCOMPARE(result.ok(), !path.isEmpty());
        if (path.isEmpty()) {
            QVERIFY(!result.refusal.isEmpty());
            QVERIFY2(result.refusal.contains(refusal), qPrintable(result.refusal));
        } else {
            QVERIFY(result.refusal.isEmpty());
        }
    }

    // The dialogs' own calls: a name without a suffix gets the default one, a folder does not.
    void localPath()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("logs.d"));
        const DialogPath paths;
        const QUrl folder = QUrl::fromLocalFile(dir.path());
        QCOMPARE(paths.localPath("dbg", folder, "csv"), dir.filePath("dbg.csv"));
        QCOMPARE(paths.localPath("dbg.asc", folder, "csv"), dir.filePath("dbg.asc"));
        QCOMPARE(paths.localPath("logs.d", folder, "csv"), dir.filePath("logs.d"));
        QVERIFY(paths.isFolder(paths.localPath("logs.d", folder)));
        QCOMPARE(paths.localPath("https://example.invalid/x", folder, "csv"), QString());
        QVERIFY(!paths.refusal("https://example.invalid/x").isEmpty());
        QVERIFY(!paths.exists(dir.filePath("dbg.csv")));
    }
};

QTEST_GUILESS_MAIN(TestDialogPath)
#include "tst_dialogpath.moc"
