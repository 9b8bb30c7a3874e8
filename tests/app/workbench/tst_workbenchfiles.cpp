// Script import and save: the 1 MiB bound, regular files only (a FIFO or a device must
// neither block nor be read for ever), UTF-8 decoding, and atomic saves.
#include "workbenchrig.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The tests compare whole sentences, so a change of wording in the manager's messages has to be
// made here too. importFailed covers a file over the bound, a missing file and a URL that is not
// local; notRegular is for a path that exists but has the wrong type.
const QString importFailed = QStringLiteral("导入失败：请选择不超过 1 MiB 的本地 UTF-8 文本文件");
const QString notRegular = QStringLiteral("导入失败：不是普通文件");
const QString imported = QStringLiteral("脚本已导入");
const QString saved = QStringLiteral("脚本已保存");

// Replaces what the file held and reports a failed open or a short write as false. The file is
// closed when f goes out of scope, so the manager then reads it complete.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty. The callers compare the result with non-empty
// contents, so a failed read cannot pass for a match.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each test builds its own temporary folder and rig, so no file or running script carries over.
// Results are checked straight after loadScript or saveScript returns, without an event loop, so
// both must finish their work and report within the call.
class tst_WorkbenchFiles : public QObject
{
    Q_OBJECT

private slots:
    // kind selects what import() prepares. irregular only matters when loads is false, where it
    // decides which of the two refusal sentences is due.
    void import_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<int>("characters"); // of the loaded text; -1 unchecked
        QTest::addColumn<bool>("irregular");  // refused as not a regular file

        // The bound is inclusive: 1024 × 1024 = 1048576 bytes load and 1048577 do not. An 'A' is
        // one byte in UTF-8 and one QChar, so the character count equals the byte count.
        QTest::addRow("1 MiB") << "mib" << true << 1048576 << false;
        QTest::addRow("1 MiB and one byte") << "mib+1" << false << -1 << false;
        QTest::addRow("empty file") << "empty" << true << 0 << false;
        // The link's target decides, not the link: this one loads the 10 characters of "SEND 1
        // STD", while the link to /dev/zero below is refused.
        QTest::addRow("symbolic link to a regular file") << "linkToFile" << true << 10 << false;
        QTest::addRow("missing file") << "missing" << false << -1 << false;
        QTest::addRow("directory") << "directory" << false << -1 << true;
        QTest::addRow("http URL") << "http" << false << -1 << false;
        QTest::addRow("FIFO") << "fifo" << false << -1 << true;
        QTest::addRow("/dev/zero") << "devzero" << false << -1 << true;
        QTest::addRow("symbolic link to /dev/zero") << "linkToZero" << false << -1 << true;
        QTest::addRow("/dev/urandom") << "urandom" << false << -1 << true;
        // Regular, though its size reads 0: the bounded read takes what it holds.
        QTest::addRow("/proc file") << "proc" << true << -1 << false;
    }
    void import()
    {
        QFETCH(QString, kind);
        QFETCH(bool, loads);
        QFETCH(int, characters);
        QFETCH(bool, irregular);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QUrl url;
        const QString path = dir.filePath("script.can");
        // The kinds missing, http, devzero, urandom and proc match no branch here and create
        // nothing; for missing, that leaves path pointing at no file.
        if (kind == "mib") {
            QVERIFY(writeFile(path, QByteArray(1048576, 'A')));
        } else if (kind == "mib+1") {
            QVERIFY(writeFile(path, QByteArray(1048577, 'A')));
        } else if (kind == "empty") {
            QVERIFY(writeFile(path, QByteArray()));
        } else if (kind == "linkToFile") {
            QVERIFY(writeFile(dir.filePath("real.can"), "SEND 1 STD"));
            QVERIFY(QFile::link(dir.filePath("real.can"), path));
        } else if (kind == "directory") {
            QVERIFY(QDir(dir.path()).mkdir("script.can"));
        } else if (kind == "fifo") {
            // No process opens the other end, so a plain blocking open for reading would hang the
            // test instead of failing it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "linkToZero") {
            QVERIFY(QFile::link("/dev/zero", path));
        }
        if (kind == "http")
            url = QUrl("http://example.invalid/script.can");
        else if (kind == "devzero")
            url = QUrl::fromLocalFile("/dev/zero");
        else if (kind == "urandom")
            url = QUrl::fromLocalFile("/dev/urandom");
        else if (kind == "proc")
            url = QUrl::fromLocalFile("/proc/self/status");
        else
            url = QUrl::fromLocalFile(path);

        WorkbenchRig rig;
        // A spy records only what is emitted after it is connected, and loadScript emits during
        // the call, so it has to exist first.
        QSignalSpy loaded(&rig.workbench, &WorkbenchManager::scriptLoaded);
        rig.workbench.loadScript(url);
        // Comparing the whole list also proves that exactly one sentence is logged. A FIFO has
        // loads false and irregular true, which selects notRegular.
        QCOMPARE(rig.scriptLines, QStringList{loads ? imported : irregular ? notRegular : importFailed});
        QCOMPARE(loaded.size(), loads ? 1 : 0);
        if (loads && characters >= 0)
            QCOMPARE(loaded.at(0).at(0).toString().size(), characters);
    }

    // The byte FF can never occur in UTF-8. It must become U+FFFD without spoiling the rest: the
    // bytes E4 B8 AD after it still decode to 中.
    void importDecodesUtf8Leniently()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.txt");
        // A hex escape swallows every hex digit that follows it, so each one here is followed by a
        // backslash or the closing quote.
        QVERIFY(writeFile(path, QByteArray("SEND 1 STD \xFF\n# \xE4\xB8\xAD")));
        WorkbenchRig rig;
        QSignalSpy loaded(&rig.workbench, &WorkbenchManager::scriptLoaded);
        rig.workbench.loadScript(QUrl::fromLocalFile(path));
        QCOMPARE(loaded.size(), 1);
        const QString text = loaded.at(0).at(0).toString();
        QVERIFY(text.contains(QChar(0xFFFD)));
        QVERIFY(text.endsWith(QStringLiteral("# 中")));
        QCOMPARE(rig.scriptLines, QStringList{imported});
    }

    void importWhileRunningReadsNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("good.can");
        QVERIFY(writeFile(path, "SEND 1 STD"));
        WorkbenchRig rig;
        // Nothing advances the rig's manual clock, so this wait never ends and the script is still
        // running when the import is tried. The file itself is valid, which leaves the run as the
        // only reason to refuse.
        QVERIFY(rig.workbench.runScript("WAIT 1000", 1));
        QSignalSpy loaded(&rig.workbench, &WorkbenchManager::scriptLoaded);
        rig.workbench.loadScript(QUrl::fromLocalFile(path));
        QCOMPARE(loaded.size(), 0);
        QCOMPARE(rig.scriptLines.last(), QStringLiteral("运行中不能导入脚本"));
    }

    void saveWhileRunningWritesUtf8WithoutBom()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.can");
        WorkbenchRig rig;
        QVERIFY(rig.workbench.runScript("WAIT 1000", 1));
        // The text mixes LF and CRLF on purpose: the bytes on disk must equal the UTF-8 form of
        // the source, with no line ending converted.
        const QString source = QStringLiteral("# 发送\nSEND 123 STD 01\r\n");
        rig.workbench.saveScript(QUrl::fromLocalFile(path), source);
        QCOMPARE(rig.scriptLines.last(), saved);
        QCOMPARE(readFile(path), source.toUtf8());
        QVERIFY(!readFile(path).startsWith("\xEF\xBB\xBF"));
        QVERIFY(rig.workbench.isScriptRunning());
    }

    void saveAndImportRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("round.can");
        const QString source = QStringLiteral("SEND 7FF STD AA\nWAIT 5\n# 注释");
        WorkbenchRig rig;
        // Connected before the save, so the count of one also shows that saving emits no
        // scriptLoaded.
        QSignalSpy loaded(&rig.workbench, &WorkbenchManager::scriptLoaded);
        rig.workbench.saveScript(QUrl::fromLocalFile(path), source);
        rig.workbench.loadScript(QUrl::fromLocalFile(path));
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.at(0).at(0).toString(), source);
    }

    void saveFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("http URL") << "http";
        QTest::addRow("read-only folder over an existing file") << "readOnly";
        QTest::addRow("missing folder") << "missingFolder";
    }
    void saveFailures()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QUrl url;
        QString existing;
        if (kind == "http") {
            url = QUrl("http://example.invalid/x.can");
        } else if (kind == "missingFolder") {
            url = QUrl::fromLocalFile(dir.filePath("no/such/folder/x.can"));
        } else {
            // Root may write to a folder whatever its mode, so the save would succeed. The row is
            // skipped before anything is created.
            if (::geteuid() == 0)
                QSKIP("directory permissions do not stop root");
            QVERIFY(QDir(dir.path()).mkdir("locked"));
            existing = dir.filePath("locked/x.can");
            QVERIFY(writeFile(existing, "old contents"));
            // The folder is locked last, since nothing can be created in it afterwards. The file
            // itself stays writable, so a save that wrote in place would succeed and fail this
            // row; one that needs a new file beside it cannot start.
            QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner));
            url = QUrl::fromLocalFile(existing);
        }
        WorkbenchRig rig;
        rig.workbench.saveScript(url, QStringLiteral("SEND 1 STD"));
        // Write permission comes back before the checks, because a failing check returns at once
        // and the temporary folder could not then remove the file.
        if (!existing.isEmpty())
            QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(rig.scriptLines.size(), 1);
        const QString line = rig.scriptLines.first();
        QVERIFY2(line.startsWith(QStringLiteral("保存失败：")), qPrintable(line));
        // The error text itself differs by cause and system, so only its presence is required.
        QVERIFY2(line.size() > QStringLiteral("保存失败：").size(), "the save file's error text follows");
        if (!existing.isEmpty())
            QCOMPARE(readFile(existing), QByteArray("old contents"));
    }
};

QTEST_GUILESS_MAIN(tst_WorkbenchFiles)
#include "tst_workbenchfiles.moc"
