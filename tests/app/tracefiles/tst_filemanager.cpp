// The file jobs over the real trace models: request checks, import outcomes, full and
// grouped exports, busy refusal, destruction while a job runs, and the user guide.

#include "filemanager.h"

#include "canaggregatemodel.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "cantracecsv.h"
#include "cantracehistory.h"
#include "cantraceio.h"
#include "tracetestutil.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <QtTest>

#include <memory>

using namespace TraceTest;

namespace {

// Every file of a folder with its bytes: a refused request must leave this unchanged.
// A running job's own file (and its save file's temporary) may be left out.
QMap<QString, QByteArray> folderContents(const QString &dir, const QString &except = QString())
{
    // A sorted map keyed by the name relative to the folder, so two listings compare equal
    // whatever order the directory iterator found the files in.
    QMap<QString, QByteArray> contents;
    // Hidden files are listed as well: a leftover temporary whose name starts with a dot would
    // otherwise escape the comparison. Folders themselves are not recorded, so creating an empty
    // one goes unnoticed here.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(dir).relativeFilePath(path);
        // The exception is a name prefix, not an exact name: "first.brvt" also leaves out
        // "first.brvt.AbCdEf". The emptiness test has to come first, because any name starts with
        // an empty prefix and the whole folder would be skipped.
        if (except.isEmpty() || !name.startsWith(except))
            contents.insert(name, readBytes(path));
    }
    return contents;
}

// Runs the event loop until the manager is no longer busy, so that work queued to this thread can
// be delivered meanwhile. Gives false after 60 s; callers wrap it in QVERIFY so that a hung job
// fails the test instead of blocking it.
bool waitIdle(const FileManager &fm)
{
    return QTest::qWaitFor([&fm] { return !fm.isBusy(); }, 60000);
}

// Builds frames 250 µs apart whose identifiers cycle through 0x100 to 0x102 and whose data grows
// from one to eight bytes before starting over. Frame 3 of sample(5), for example, has time 1000 +
// 750 = 1750, identifier 0x100, the bytes 01 02 03 04 and the extended flag. Passing another start
// time makes two samples tell apart by their timestamps.
QList<CanFrame> sample(int n, quint64 firstTs = 1000)
{
    QList<CanFrame> frames;
    for (int i = 0; i < n; ++i) {
        CanFrame f = frame(firstTs + quint64(i) * 250, 0x100 + quint32(i % 3),
                           QByteArray::fromHex("0102030405060708").left(1 + i % 8), quint8(i % 2));
        f.isExtended = (i % 4 == 3);
        frames << f;
    }
    return frames;
}

// Frames as the history gives them back after a replacement: no tracking ids.
QList<CanFrame> withoutTrackIds(QList<CanFrame> frames)
{
    // The list came in by value, so clearing the ids here leaves the caller's frames as they were.
    for (CanFrame &f : frames)
        f.txTrackId = 0;
    return frames;
}

// The live trace, the grouped view and the trace list's proxy, wired as the start-up does,
// with one ordered log of the model's and the manager's signals.
struct Desk
{
    // Held by pointer, unlike the other members, so that a test can destroy the live model while a
    // job runs or put another one in its place. Code that does so must not call add(), history()
    // or picture() while the pointer is null.
    std::unique_ptr<CanMessageModel> live = std::make_unique<CanMessageModel>();
    CanAggregateModel grouped;
    CanFilterProxyModel proxy;
    // Declared after the models, so it is destroyed before them.
    FileManager fm;
    QStringList log;
    // Gets an entry for each of the manager's three signals; the model's signals are written to
    // the log but not here.
    QList<QThread *> signalThreads;

    // With groupedMode false the grouped model stays inactive and the proxy sits on the live model
    // instead. With wired false the manager is given no model at all, while the models themselves
    // still work, which lets a test check that a refused request left them alone.
    explicit Desk(bool groupedMode = true, bool wired = true)
    {
        // The grouped model learns of new, replaced and cleared frames and of pausing through
        // these four signals. They belong to this particular live model: a test that puts another
        // one in its place gets no grouped rows from it unless it connects again.
        QObject::connect(live.get(), &CanMessageModel::traceFrameChanged, &grouped, &CanAggregateModel::updateFrame);
        QObject::connect(live.get(), &CanMessageModel::traceReplaced, &grouped, &CanAggregateModel::replaceFrames);
        QObject::connect(live.get(), &CanMessageModel::traceCleared, &grouped, &CanAggregateModel::clear);
        QObject::connect(live.get(), &CanMessageModel::tracePaused, &grouped, &CanAggregateModel::setPaused);
        grouped.setActive(groupedMode);
        // The casts give both branches of the conditional one common type; the two model classes
        // are siblings, and the compiler would not find it by itself.
        proxy.setSourceModel(groupedMode ? static_cast<QAbstractItemModel *>(&grouped)
                                         : static_cast<QAbstractItemModel *>(live.get()));
        // Model and manager write into the same list, so a comparison of the log checks their
        // relative order too, for instance that the rows were replaced before the manager turned
        // idle.
        QObject::connect(live.get(), &QAbstractItemModel::modelReset, &fm, [this] { log << "reset"; });
        QObject::connect(live.get(), &CanMessageModel::traceReplaced, &fm, [this] { log << "replaced"; });
        QObject::connect(&fm, &FileManager::busyChanged, &fm, [this] {
            log << (fm.isBusy() ? "busy" : "idle");
            signalThreads << QThread::currentThread();
        });
        QObject::connect(&fm, &FileManager::operationSucceeded, &fm, [this](const QString &m) {
            log << "ok: " + m;
            signalThreads << QThread::currentThread();
        });
        QObject::connect(&fm, &FileManager::operationFailed, &fm, [this](const QString &m) {
            log << "failed: " + m;
            signalThreads << QThread::currentThread();
        });
        // Connected first, wired second: whatever the manager signals while it is given its models
        // would also land in the log. Tests that compare the whole log clear it before their
        // request.
        if (wired) {
            fm.setCanModel(live.get());
            fm.setAggregateModel(&grouped, &proxy);
        }
    }

    // Takes frames through all the stages in one go: into the live model, out of its buffer, then
    // into the grouped rows. Tests can therefore read either model straight after this call
    // without running the event loop for it.
    void add(const QList<CanFrame> &frames)
    {
        live->appendFrames(frames);
        live->flushBufferedFrames();
        grouped.syncNow();
    }
    QList<CanFrame> history() { return CanTraceHistory::waitForSnapshot(live->snapshotFramesAsync()); }
    // What the trace shows, in a form that compares: history, row count and grouped rows.
    QString picture()
    {
        // Brings the grouped rows up to date before they are counted. The text is total, rows,
        // groups, then time and hexadecimal identifier of the history's frames; a single frame at
        // 1000 with identifier 0x100 reads "1 1 1 1000:100". Data bytes and flags are not part of
        // it, so tests that care about those compare history() instead.
        grouped.syncNow();
        QStringList parts;
        parts << QString::number(live->totalFrames()) << QString::number(live->rowCount())
              << QString::number(grouped.rowCount());
        for (const CanFrame &f : history())
            parts << QString::number(f.timestampUs) + ':' + QString::number(f.canId, 16);
        return parts.join(' ');
    }
    QString lastMessage() const { return log.isEmpty() ? QString() : log.last(); }
};

// The desktop's handler for local files, so that no browser is started.
class UrlSpy : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls the handler by its method name, given as a string, so this must stay
    // a slot with a single QUrl argument; renaming it means changing the "open" strings in the
    // tests.
    void open(const QUrl &url) { opened << url; }
};

// Maps the guide's resource name to one that does not exist.
class MissingGuideTranslator : public QTranslator
{
public:
    // A translator without a loaded file counts as empty, and installTranslator() reports failure
    // for such a one. This translator answers from code, so it says that it has content.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // Works because the manager passes the resource name through translation in the context
        // "FileManager". For any other text the null string below means "no translation here", and
        // Qt goes on to the next translator or the source text, so the error messages stay as they
        // are.
        if (qstrcmp(context, "FileManager") == 0 && qstrcmp(source, "Brivet-Desk-Help.html") == 0)
            return QStringLiteral("Missing-Help.html");
        return QString();
    }
};

// The manager's state when the request is made. BusyExportModelDeleted starts an export and then
// destroys the live model, so that two reasons for a refusal hold at once.
enum Precondition { Idle, BusyExport, BusyExportModelDeleted, NoModel };

} // namespace

// Lets the enum be a test data column. The macro specialises a Qt template and so has to stand at
// global scope, outside the unnamed namespace that holds the enum.
Q_DECLARE_METATYPE(Precondition)

class TestFileManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_dir;  // a fresh folder for each test function's files

    QString path(const QString &name) const { return m_dir + '/' + name; }
    // Returns the full path, or an empty string when writing failed; tests check for the latter
    // before they rely on the file.
    QString writeBrvt(const QString &name, const QList<CanFrame> &frames)
    {
        const QString p = path(name);
        const CanTraceResult r = CanTraceIo::write(p, frames);
        return r.ok() ? p : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Has to happen before the first model is made, so that no test keeps its history in the
        // user's own cache folder.
        CanTraceHistory::setDefaultFoldersForTesting(m_root.path() + "/trace-cache", QString());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root.path() + "/xdg-cache"));
        // Proves that the variable took effect. On a platform where QStandardPaths ignores it, the
        // run stops here rather than let the guide tests write to the user's real cache.
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(m_root.path()));
    }
    void cleanupTestCase() { CanTraceHistory::resetDefaultFoldersForTesting(); }

    // Runs before each test function and again before each of its data rows. The static counter
    // gives t1, t2, t3 and so on, so a row never sees files of an earlier one; several tests rely
    // on that when they require the folder to be empty.
    void init()
    {
        static int n = 0;
        m_dir = m_root.path() + "/t" + QString::number(++n);
        QVERIFY(QDir().mkpath(m_dir));
    }

    // ---- request checks ----

    void requestChecks_data()
    {
        QTest::addColumn<Precondition>("pre");
        QTest::addColumn<QString>("call");   // import, export, export1 (one argument), grouped
        QTest::addColumn<QString>("url");    // T = the test's folder; "local:" fromLocalFile, "bare:" a plain path
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("failure"); // empty: the job starts
        QTest::addColumn<QString>("written"); // the file the job writes, relative to T

        const QString busy = "正在读写数据，请等待完成";
        const QString noModel = "报文列表不可用";
        const QString notLocal = "请选择本地数据文件";
        const QString formats = "支持 CSV、ASC、BLF、TRC 和 BRVT 文件";
        // Several rows break two rules at once, and the expected message shows which check comes
        // first: busy, then the missing model, then a path that is not local, then the suffix.
        // Reordering the checks in the manager changes what the user is told and fails these rows.
        QTest::addRow("busy export") << BusyExport << "export" << "file://T/a.csv" << "csv" << busy << "";
        QTest::addRow("busy before the model") << BusyExportModelDeleted << "import" << "file://T/in.brvt" << "" << busy << "";
        QTest::addRow("grouped export without model") << NoModel << "grouped" << "file://T/a.csv" << "csv" << noModel << "";
        QTest::addRow("model before path") << NoModel << "import" << "http://host/a.csv" << "" << noModel << "";
        QTest::addRow("web address") << Idle << "import" << "http://example.com/a.csv" << "" << notLocal << "";
        QTest::addRow("empty url") << Idle << "export" << "" << "csv" << notLocal << "";
        QTest::addRow("path before suffix") << Idle << "export" << "http://host/a.txt" << "csv" << notLocal << "";
        // From here the rows pin down the final file name. A name without a suffix gets the
        // lower-cased hint, a name with one keeps it and the hint is ignored, and a dot in a
        // folder's name does not count: "dir.d/name" with "csv" becomes "dir.d/name.csv".
        QTest::addRow("bare path") << Idle << "export" << "bare:T/name" << "blf" << "" << "name.blf";
        QTest::addRow("hint lower-cased") << Idle << "export" << "file://T/name" << "BLF" << "" << "name.blf";
        QTest::addRow("unsupported hint appended") << Idle << "export" << "file://T/name" << "txt" << formats << "";
        QTest::addRow("unsupported suffix kept") << Idle << "export" << "file://T/name.txt" << "csv" << formats << "";
        QTest::addRow("suffix wins over hint") << Idle << "export" << "file://T/name.asc" << "blf" << "" << "name.asc";
        QTest::addRow("upper-case suffix") << Idle << "export" << "file://T/name.CSV" << "asc" << "" << "name.CSV";
        QTest::addRow("suffix of the file name") << Idle << "export" << "file://T/dir.d/name" << "csv" << "" << "dir.d/name.csv";
        QTest::addRow("one-argument export") << Idle << "export1" << "file://T/name" << "" << "" << "name.csv";
        QTest::addRow("grouped export appends") << Idle << "grouped" << "file://T/g" << "trc" << "" << "g.trc";
        QTest::addRow("import never appends") << Idle << "import" << "file://T/noext" << "" << formats << "";
        // Both the failure and the written file are empty: the import starts, and it produces no
        // file to read back. The name holds a space and Chinese characters, which the URL carries
        // percent-encoded.
        QTest::addRow("import decodes the url") << Idle << "import" << "local:T/a b 数据.brvt" << "" << "" << "";
    }

    void requestChecks()
    {
        QFETCH(Precondition, pre);
        QFETCH(QString, call);
        QFETCH(QString, url);
        QFETCH(QString, hint);
        QFETCH(QString, failure);
        QFETCH(QString, written);

        // Created for all rows, before the folder is listed, because one row exports into it.
        QVERIFY(QDir().mkpath(path("dir.d")));
        const QList<CanFrame> existing = sample(3);
        // Four frames from 90000 on against three from 1000 on: had a refused import replaced the
        // trace after all, both the counts and the times in picture() would differ.
        const QList<CanFrame> incoming = sample(4, 90000);
        QVERIFY(!writeBrvt("in.brvt", incoming).isEmpty());
        QVERIFY(!writeBrvt("a b 数据.brvt", incoming).isEmpty());

        Desk desk(true, pre != NoModel);
        desk.add(existing);
        if (pre == BusyExport || pre == BusyExportModelDeleted)
            QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(path("first.brvt")), "brvt"));
        // The export was accepted while the model still existed, and it must still write its three
        // frames after the model is gone; the refusal branch below checks that.
        if (pre == BusyExportModelDeleted)
            desk.live.reset();
        const QString before = desk.live ? desk.picture() : QString();
        // The export that keeps the manager busy may create or finish its file at any moment, so
        // that file is left out of both listings.
        const QMap<QString, QByteArray> filesBefore = folderContents(m_dir, "first.brvt");

        QString text = url;
        text.replace("T/", m_dir + '/');
        QUrl target;
        if (text.startsWith("local:"))
            target = QUrl::fromLocalFile(text.mid(6));
        else if (text.startsWith("bare:"))
            target = QUrl(text.mid(5));
        else if (!text.isEmpty())
            target = QUrl(text);
        // A typing error in the table would give an invalid URL, which could be refused for the
        // wrong reason. The row with no text is exempt: it is meant to pass a default QUrl.
        QVERIFY(text.isEmpty() || target.isValid());
        if (text.startsWith("bare:"))
            QVERIFY(target.scheme().isEmpty());

        // Set up after the preparing export, whose own busyChanged must not be counted. The log
        // length serves the same purpose for the messages.
        QSignalSpy busySpy(&desk.fm, &FileManager::busyChanged);
        const int logged = desk.log.size();
        bool started = false;
        if (call == "import")
            started = desk.fm.importData(target);
        else if (call == "export")
            started = desk.fm.exportData(target, hint);
        else if (call == "export1")
            started = desk.fm.exportData(target);
        else
            started = desk.fm.exportAggregateData(target, hint);

        // A refusal is complete when the call returns: false, a single message, no change of busy,
        // and files and trace as before. No event loop runs before the log is compared, so a
        // message sent later would be missed and fail the row.
        if (!failure.isEmpty()) {
            QVERIFY(!started);
            QCOMPARE(desk.log.mid(logged), QStringList{"failed: " + failure});
            QCOMPARE(busySpy.count(), 0);
            QCOMPARE(folderContents(m_dir, "first.brvt"), filesBefore);
            if (desk.live)
                QCOMPARE(desk.picture(), before);
            if (pre == BusyExport || pre == BusyExportModelDeleted) {
                // The job that made the manager busy still ends normally.
                QVERIFY(waitIdle(desk.fm));
                QCOMPARE(desk.lastMessage(), "ok: 已导出 3 帧报文");
                QCOMPARE(CanTraceIo::read(path("first.brvt")).frames, asStored(existing));
            }
            return;
        }
        QVERIFY(started);
        // Compared before the event loop runs, so the one signal is the change to busy, made
        // within the call itself.
        QCOMPARE(busySpy.count(), 1);
        QVERIFY(desk.fm.isBusy());
        QVERIFY(waitIdle(desk.fm));
        if (call == "import") {
            QCOMPARE(desk.lastMessage(), "ok: 已导入 4 帧报文");
            QCOMPARE(desk.history(), withoutTrackIds(asStored(incoming)));
        } else {
            QVERIFY2(desk.lastMessage().startsWith("ok: 已导出 "), qPrintable(desk.lastMessage()));
            const CanTraceResult back = CanTraceIo::read(path(written));
            QVERIFY2(back.ok(), qPrintable(back.error));
            QVERIFY(back.count > 0);
            // The format follows the final suffix, whatever the hint said.
            const QString reference = path("reference." + QFileInfo(written).suffix().toLower());
            // The frames are written a second time directly, and both files are read back. What a
            // format cannot keep is lost on both sides, so the comparison holds for lossy formats
            // too. For "name.CSV" the reference is "reference.csv", which also shows that letter
            // case in the suffix does not alter the format.
            QVERIFY(CanTraceIo::write(reference, call == "grouped" ? desk.grouped.filteredFrames(desk.proxy)
                                                                   : existing).ok());
            QCOMPARE(back.frames, CanTraceIo::read(reference).frames);
        }
    }

    // ---- import outcomes ----

    void importReplacesTheTrace()
    {
        Desk desk;
        desk.add(sample(3));
        QList<CanFrame> incoming = sample(5, 50000);
        incoming[1].txTrackId = 7;  // not kept by the trace of a file
        QVERIFY(!writeBrvt("five.brvt", incoming).isEmpty());
        // Read back from the file rather than taken from the sample, so that what the format
        // itself does not keep is not blamed on the import.
        const QList<CanFrame> expected = withoutTrackIds(CanTraceIo::read(path("five.brvt")).frames);
        QCOMPARE(expected.size(), 5);

        // Leaves just the signals of this import. Because "idle" comes before the message, a
        // receiver of operationSucceeded already finds the manager free.
        desk.log.clear();
        QVERIFY(desk.fm.importData(QUrl::fromLocalFile(path("five.brvt"))));
        QVERIFY(waitIdle(desk.fm));
        // Replacement, then the end of busy, then the message.
        QCOMPARE(desk.log, (QStringList{"busy", "reset", "reset", "replaced", "idle", "ok: 已导入 5 帧报文"}));
        QCOMPARE(desk.live->totalFrames(), 5u);
        QCOMPARE(desk.live->rowCount(), 5);
        for (int r = 0; r < 5; ++r) {
            for (int role : {257, 260, 263, 265}) {  // time, identifier, data, sequence
                // The expected text comes from the model's own formatting function, so this checks
                // that the right frame sits in the right row, not how it is formatted. Sequence
                // numbers start again at 1 after a replacement, hence r + 1.
                QCOMPARE(desk.live->data(desk.live->index(r, 0), role),
                         CanMessageModel::frameData(expected[r], role, quint64(r + 1),
                                                    CanMessageModel::AbsoluteTime, 0, std::nullopt));
            }
        }
        QCOMPARE(desk.history(), expected);
        desk.grouped.syncNow();
        // Counts distinct keys in the file's frames. The group of a frame from before the import
        // that survived would make the grouped model's row count larger than this set.
        QSet<CanAggregateModel::GroupKey> groups;
        for (const CanFrame &f : expected)
            groups.insert(CanAggregateModel::groupKey(f));
        QCOMPARE(desk.grouped.rowCount(), int(groups.size()));
        QCOMPARE(desk.grouped.filteredFrames(desk.proxy).size(), desk.grouped.rowCount());
    }

    void importFailureLeavesTheTrace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");   // written to the file unless null
        QTest::addColumn<QString>("message");    // exact text, or a prefix when it ends in "："

        const QList<CanFrame> three = sample(3);
        QTemporaryDir scratch;
        const QString csvPath = scratch.path() + "/f.csv";
        CanTraceCsv::write(csvPath, three);
        QByteArray csv = readBytes(csvPath);
        // The appended line is the fifth of the file only if the writer ends its last row with a
        // newline and adds no other lines; the row's expected "第 5 行" depends on it.
        QCOMPARE(csv.count('\n'), 4);  // header and three rows
        csv += "12345,Rx,1,0x123,Std,8,not hex at all,8\n";
        QTest::addRow("csv line 5") << "bad.csv" << csv << "CSV 第 5 行：";

        QList<CanTraceAggregateRow> rows;
        for (const CanFrame &f : three)
            rows << CanTraceAggregateRow{f, 2};
        CanTraceCsv::writeAggregate(csvPath, rows);
        QTest::addRow("grouped csv, upper-case suffix") << "g.CSV" << readBytes(csvPath)
                                                        << "这是聚合结果 CSV，请导入通过“完整报文”导出的文件。";
        // A null byte array means that no file is created. The message is left open because the
        // test compares with what the reader itself reports for the missing file.
        for (const char *suffix : {"brvt", "csv", "asc", "trc", "blf"})
            QTest::addRow("missing %s", suffix) << QString("missing.") + suffix << QByteArray() << "";

        const QString brvtPath = scratch.path() + "/f.brvt";
        CanTraceIo::write(brvtPath, three);
        const QByteArray brvt = readBytes(brvtPath);
        QTest::addRow("brvt header without records or end record") << "cut.brvt" << brvt.left(8)
                                                                    << "BRVT 文件未正常结束：缺少结束记录";
        QByteArray flipped = brvt;
        // The end record takes the last 16 bytes, so this is the last byte but one of the final
        // frame record. XOR with 1 is sure to change it, whatever its value, and the file keeps
        // its length: the damage can be found by the checksum but not by the size.
        flipped[flipped.size() - 16 - 2] = char(flipped[flipped.size() - 16 - 2] ^ 0x01);
        QTest::addRow("brvt payload bit flipped") << "flip.brvt" << flipped << "BRVT 报文截断或校验失败";
    }

    void importFailureLeavesTheTrace()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString file = path(name);
        if (!bytes.isNull())
            QVERIFY(writeBytes(file, bytes));
        // The reader's own sentence is what the user sees.
        const CanTraceResult reference = QFileInfo(file).suffix().toLower() == "csv"
            ? CanTraceCsv::read(file, CanTraceCsv::RejectAggregateSummaries)
            : CanTraceIo::read(file);
        // Guards the table: a file that the reader accepts would make the rest of the test
        // meaningless.
        QVERIFY(!reference.ok());
        if (message.endsWith("："))
            QVERIFY2(reference.error.startsWith(message), qPrintable(reference.error));
        else if (!message.isEmpty())
            QCOMPARE(reference.error, message);

        Desk desk;
        desk.add(sample(3));
        const QString before = desk.picture();
        desk.log.clear();
        // The request is accepted even though the file is bad or missing; the reader's error
        // arrives later as the job's result. The log then holds no "reset" or "replaced", so the
        // model was not touched at all, not emptied and refilled.
        QVERIFY(desk.fm.importData(QUrl::fromLocalFile(file)));
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.log, (QStringList{"busy", "idle", "failed: " + reference.error}));
        QCOMPARE(desk.picture(), before);
    }

    // A recording cut short imports the frames it holds; the message says so.
    void importRecoversACutRecording_data()
    {
        QTest::addColumn<int>("chop");
        QTest::addColumn<int>("recovered");
        // Cutting 16 bytes removes exactly the end record, and all five frames remain. Cutting 21
        // also takes 5 bytes off the last frame record, which can then no longer be read, and four
        // remain.
        QTest::addRow("end record missing") << 16 << 5;
        QTest::addRow("last record cut") << 16 + 5 << 4;
    }
    void importRecoversACutRecording()
    {
        QFETCH(int, chop);
        QFETCH(int, recovered);
        const QList<CanFrame> five = sample(5, 50000);
        QVERIFY(!writeBrvt("cut.brvt", five).isEmpty());
        // Has to be read before the file is cut below. Recovery keeps frames from the start, so
        // the expected result is the first ones of the whole file.
        const QList<CanFrame> expected = withoutTrackIds(CanTraceIo::read(path("cut.brvt")).frames).mid(0, recovered);
        QByteArray bytes = readBytes(path("cut.brvt"));
        bytes.chop(chop);
        QVERIFY(writeBytes(path("cut.brvt"), bytes));

        Desk desk;
        desk.add(sample(3));
        desk.log.clear();
        QVERIFY(desk.fm.importData(QUrl::fromLocalFile(path("cut.brvt"))));
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.log, (QStringList{"busy", "reset", "reset", "replaced", "idle",
                                        QStringLiteral("ok: 文件未正常结束，已恢复 %1 帧").arg(recovered)}));
        QCOMPARE(desk.history(), expected);
    }

    void importOfNoFramesEmptiesTheTrace()
    {
        Desk desk;
        desk.add(sample(3));
        // A valid file with no frames is a successful import that empties the trace, whereas an
        // export of no frames is refused. The history and the grouped rows have to follow, not
        // just the row count.
        QVERIFY(!writeBrvt("none.brvt", {}).isEmpty());
        QVERIFY(desk.fm.importData(QUrl::fromLocalFile(path("none.brvt"))));
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.lastMessage(), "ok: 已导入 0 帧报文");
        QCOMPARE(desk.live->totalFrames(), 0u);
        QCOMPARE(desk.live->rowCount(), 0);
        QVERIFY(desk.history().isEmpty());
        desk.grouped.syncNow();
        QCOMPARE(desk.grouped.rowCount(), 0);
    }

    void modelGoneDuringImport()
    {
        Desk desk;
        desk.add(sample(3));
        QVERIFY(!writeBrvt("five.brvt", sample(5)).isEmpty());
        QVERIFY(desk.fm.importData(QUrl::fromLocalFile(path("five.brvt"))));
        // The model goes after the request was accepted and before the event loop can deliver the
        // result. Clearing the log drops "busy", so what remains is the end of the job: the
        // manager must turn idle and report a failure even with nowhere to put the frames.
        desk.live.reset();
        desk.log.clear();
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.log, (QStringList{"idle", "failed: 报文列表已关闭，无法显示导入数据"}));
    }

    void exportAfterImportKeepsTheTrace()
    {
        Desk desk;
        QVERIFY(!writeBrvt("five.brvt", sample(5)).isEmpty());
        QVERIFY(desk.fm.importData(QUrl::fromLocalFile(path("five.brvt"))));
        QVERIFY(waitIdle(desk.fm));
        // Taken after the import, so the comparison at the end shows that the export read the
        // history without altering it. The log confirms this: no "reset" or "replaced" appears in
        // it.
        const QString imported = desk.picture();
        desk.log.clear();
        QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(path("out.csv")), "csv"));
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.log, (QStringList{"busy", "idle", "ok: 已导出 5 帧报文"}));
        QCOMPARE(desk.picture(), imported);
    }

    void importWhilePausedShowsAtOnce()
    {
        Desk desk;
        desk.add(sample(2));
        // A paused live view must still show the imported file. The row count is checked without
        // resuming and without another flush, so frames held back by the pause would fail here.
        desk.live->setPaused(true);
        QVERIFY(!writeBrvt("five.brvt", sample(5)).isEmpty());
        QVERIFY(desk.fm.importData(QUrl::fromLocalFile(path("five.brvt"))));
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.live->rowCount(), 5);
    }

    // ---- full export ----

    void exportOfNothingIsRefused()
    {
        Desk desk;
        QSignalSpy busySpy(&desk.fm, &FileManager::busyChanged);
        // Tried on a trace that never had frames and again on one that was cleared. Both are
        // refused within the call, so the manager never turns busy and no file is created.
        QVERIFY(!desk.fm.exportData(QUrl::fromLocalFile(path("empty.csv")), "csv"));
        QCOMPARE(desk.lastMessage(), "failed: 没有可导出的报文");
        desk.add(sample(3));
        desk.live->clear();
        QVERIFY(!desk.fm.exportData(QUrl::fromLocalFile(path("cleared.csv")), "csv"));
        QCOMPARE(desk.lastMessage(), "failed: 没有可导出的报文");
        QCOMPARE(busySpy.count(), 0);
        QVERIFY(folderContents(m_dir).isEmpty());
    }

    void exportTakesTheTraceAtTheCall()
    {
        Desk desk;
        const QList<CanFrame> first = sample(6);
        desk.add(first);
        QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(path("out.brvt")), "brvt"));
        // The first six frames end at 1000 + 5 × 250 = 2250, so any of these later ones would
        // stand out in the file.
        desk.add(sample(4, 900000));  // after the request: not part of it
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.lastMessage(), "ok: 已导出 6 帧报文");
        QCOMPARE(CanTraceIo::read(path("out.brvt")).frames, asStored(first));
    }

    void exportSurvivesAClearAfterTheCall()
    {
        Desk desk;
        const QList<CanFrame> first = sample(5);
        desk.add(first);
        QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(path("out.brvt")), "brvt"));
        // The frames promised at the call must survive the clearing: the job has to hold on to
        // what it needs and may not ask the model again later.
        desk.live->clear();
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.lastMessage(), "ok: 已导出 5 帧报文");
        QCOMPARE(CanTraceIo::read(path("out.brvt")).frames, asStored(first));
    }

    void exportCarriesTransmitResults()
    {
        Desk desk;
        desk.add(sample(2));
        desk.live->addTxMessageWithSeq(41, 0x321, false, false, QByteArray::fromHex("AABB"));
        desk.live->addTxMessageWithSeq(42, 0x322, false, false, QByteArray::fromHex("CC"));
        // Puts the two transmitted frames into the trace before their results arrive, so the
        // updates concern frames that are already there. They follow the two sample frames and are
        // therefore found at positions 2 and 3 below.
        desk.live->flushBufferedFrames();
        // A result with a time replaces the frame's timestamp, which is why 777000 is expected in
        // the file; the second frame gets a status without a time.
        desk.live->updateTxResult(41, TxStatus::Sent, 777000);
        desk.live->updateTxStatus(42, TxStatus::Unconfirmed);
        desk.live->flushBufferedFrames();
        QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(path("out.brvt")), "brvt"));
        QVERIFY(waitIdle(desk.fm));
        const QList<CanFrame> back = CanTraceIo::read(path("out.brvt")).frames;
        QCOMPARE(back.size(), 4);
        QCOMPARE(back[2].status, int(TxStatus::Sent));
        QCOMPARE(back[2].timestampUs, 777000u);
        QCOMPARE(back[3].status, int(TxStatus::Unconfirmed));
    }

    void exportWithFailedHistory()
    {
        // The cache folder is a regular file: the history cannot be written or read.
        const QString blocker = path("cache-blocker");
        QVERIFY(writeBytes(blocker, "x"));
        CanTraceHistory::setDefaultFoldersForTesting(blocker, QString());
        // The model has to be made between the two folder calls: it starts with the unusable
        // folder, and the default is put back at once so that later tests are not affected.
        auto desk = std::make_unique<Desk>();
        CanTraceHistory::setDefaultFoldersForTesting(m_root.path() + "/trace-cache", QString());
        desk->add(sample(3));
        const QByteArray old = "previous contents";
        // An existing file at the target shows that a failed export leaves the earlier contents in
        // place instead of a truncated or half-written file.
        QVERIFY(writeBytes(path("out.csv"), old));
        QVERIFY(desk->fm.exportData(QUrl::fromLocalFile(path("out.csv")), "csv"));
        QVERIFY(waitIdle(desk->fm));
        // A failed save names the file it tried to write.
        QCOMPARE(desk->lastMessage(), "failed: 无法保存 " + path("out.csv") + "：无法读取完整历史，请检查历史缓存状态");
        QCOMPARE(readBytes(path("out.csv")), old);
    }

    void exportEveryFormat_data()
    {
        QTest::addColumn<QString>("suffix");
        for (const char *s : {"csv", "asc", "trc", "blf", "brvt"})
            QTest::newRow(s) << QString(s);
    }

    void exportEveryFormat()
    {
        QFETCH(QString, suffix);
        QList<CanFrame> frames = sample(7);
        // Two CAN FD frames, one of the full 64 bytes and one of 12. The first has identifier
        // 0x1ABCDE, which does not fit into 11 bits, so it is marked extended below; the other
        // carries a direction and a transmit result. With the seven sample frames that makes nine.
        frames << fdFrame(5000, 0x1ABCDE, 64, true) << fdFrame(5100, 0x222, 12);
        frames.last().direction = 1;
        frames.last().status = TxStatus::Sent;
        frames[frames.size() - 2].isExtended = true;
        Desk desk;
        desk.add(frames);
        // The target has no suffix, so the hint decides both the name and the format.
        QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(path("out")), suffix));
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.lastMessage(), "ok: 已导出 9 帧报文");
        // Read back as the format keeps the frames: as the same frames written directly.
        QVERIFY(CanTraceIo::write(path("reference." + suffix), frames).ok());
        const CanTraceResult back = CanTraceIo::read(path("out." + suffix));
        QVERIFY2(back.ok(), qPrintable(back.error));
        QCOMPARE(back.frames, CanTraceIo::read(path("reference." + suffix)).frames);
    }

    void exportRefusedByTheWriter()
    {
        Desk desk;
        // CAN FD lengths go from 8 to 12 with nothing between, so 9 cannot be expressed by a
        // length code. The request still starts, and the refusal comes from the writer during the
        // job, after which the old file must be intact.
        CanFrame bad = fdFrame(100, 0x10, 9);  // no CAN FD length
        desk.add({bad});
        const QByteArray old = "previous";
        QVERIFY(writeBytes(path("out.asc"), old));
        QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(path("out.asc")), "asc"));
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.lastMessage(), "failed: 无法保存 " + path("out.asc") + "：报文属性或 CAN FD 数据长度无效，无法导出标准记录文件");
        QCOMPARE(readBytes(path("out.asc")), old);
    }

    void exportAboveTheReadersLimitIsRefused()
    {
        // Without a history the model holds only its ring, so the count is reached cheaply.
        Desk desk;
        // A ring of 16 frames and no history. The new model has none of the connections made by
        // the constructor, so the log and the grouped rows do not see it; the manager is told of
        // it on the next line, before it is used.
        desk.live = std::make_unique<CanMessageModel>(nullptr, 16, false);
        desk.fm.setCanModel(desk.live.get());
        // The limit in the message is 10 000 000, which 20 chunks of 500 000 reach exactly. A
        // chunk size that does not divide the limit would overshoot it and fail the comparison
        // after the loop.
        QList<CanFrame> chunk(500000, frame(1, 0x1, QByteArray::fromHex("01")));
        while (desk.live->totalFrames() < quint64(kTraceFrameLimit)) {
            desk.live->appendFrames(chunk);
            desk.live->flushBufferedFrames();
        }
        QCOMPARE(desk.live->totalFrames(), quint64(kTraceFrameLimit));
        // Exactly at the limit the export starts (its file could be read back).
        QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(path("limit.brvt")), "brvt"));
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.lastMessage(), "ok: 已导出 16 帧报文");  // the ring is all a model without history has

        // One frame more makes 10 000 001. The model still holds just 16, so the refusal rests on
        // the total ever received and not on the frames at hand.
        desk.live->appendFrames({frame(2, 0x2, QByteArray::fromHex("02"))});
        desk.live->flushBufferedFrames();
        QSignalSpy busySpy(&desk.fm, &FileManager::busyChanged);
        const QMap<QString, QByteArray> before = folderContents(m_dir);
        QVERIFY(!desk.fm.exportData(QUrl::fromLocalFile(path("big.brvt")), "brvt"));
        QCOMPARE(desk.lastMessage(), "failed: 报文超过 10000000 帧，无法导出；请先清空列表或使用录制功能");
        QCOMPARE(busySpy.count(), 0);
        QCOMPARE(folderContents(m_dir), before);
    }

    // ---- grouped export ----

    void groupedExportToCsv()
    {
        Desk desk;
        // Groups 0x300 (5 frames), 0x100 (2), 0x200 (1); 0x300 is seen last.
        QList<CanFrame> frames;
        quint64 ts = 1000;
        // Times run from 1010 to 1080. The last frame of 0x100 is number 4 at 1050, that of 0x200
        // number 5 at 1060 and that of 0x300 number 7 at 1080. This gives the row order below,
        // with the counts 2, 1 and 5.
        for (quint32 id : {0x300u, 0x100u, 0x300u, 0x300u, 0x100u, 0x200u, 0x300u, 0x300u})
            frames << frame(ts += 10, id, QByteArray::fromHex("0A0B"));
        desk.add(frames);
        QVERIFY(desk.fm.exportAggregateData(QUrl::fromLocalFile(path("groups")), "csv"));
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.lastMessage(), "ok: 已导出 3 帧报文");
        const QStringList lines = QString::fromUtf8(readBytes(path("groups.csv"))).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].endsWith(",Count"));
        // Oldest last frame first.
        QVERIFY(lines[1].endsWith(",2"));
        QVERIFY(lines[2].endsWith(",1"));
        QVERIFY(lines[3].endsWith(",5"));
        // A grouped CSV has to be allowed explicitly here, because the import of a trace rejects
        // it. The rows come back as ordinary frames, the last one seen of each group.
        const CanTraceResult back = CanTraceCsv::read(path("groups.csv"), CanTraceCsv::AllowAggregateSummaries);
        QCOMPARE(back.count, 3);
        QCOMPARE(back.frames[0].canId, 0x100u);
        QCOMPARE(back.frames[0].timestampUs, frames[4].timestampUs);
        QCOMPARE(back.frames[1].canId, 0x200u);
        QCOMPARE(back.frames[2].canId, 0x300u);
        QCOMPARE(back.frames[2].timestampUs, frames[7].timestampUs);
    }

    void groupedExportOtherFormats_data()
    {
        QTest::addColumn<QString>("suffix");
        for (const char *s : {"asc", "trc", "blf", "brvt"})
            QTest::newRow(s) << QString(s);
    }

    void groupedExportOtherFormats()
    {
        QFETCH(QString, suffix);
        Desk desk;
        QList<CanFrame> frames;
        quint64 ts = 1000;
        int i = 0;
        // The data byte is the frame's position counted from 1, so it shows which frame of a group
        // was written: 5, 6 and 8 for the three last ones.
        for (quint32 id : {0x300u, 0x100u, 0x300u, 0x300u, 0x100u, 0x200u, 0x300u, 0x300u})
            frames << frame(ts += 10, id, QByteArray(1, char(++i)));
        desk.add(frames);
        // The hint is "csv" on purpose; the suffix in the name must win over it.
        QVERIFY(desk.fm.exportAggregateData(QUrl::fromLocalFile(path("groups." + suffix)), "csv"));
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.lastMessage(), "ok: 已导出 3 帧报文");
        // These formats have no place for the group's count, so the export is compared with a
        // plain file of the three last frames, ordered by their time.
        const QList<CanFrame> expected{frames[4], frames[5], frames[7]};
        QVERIFY(CanTraceIo::write(path("reference." + suffix), expected).ok());
        const CanTraceResult back = CanTraceIo::read(path("groups." + suffix));
        QVERIFY2(back.ok(), qPrintable(back.error));
        QCOMPARE(back.frames, CanTraceIo::read(path("reference." + suffix)).frames);
    }

    void groupedExportOfNothing_data()
    {
        QTest::addColumn<int>("setup");
        QTest::newRow("identifier filter matches nothing") << 0;
        QTest::newRow("proxy over the live model") << 1;
        QTest::newRow("grouped model never given") << 2;
    }

    void groupedExportOfNothing()
    {
        QFETCH(int, setup);
        // Case 1 leaves the proxy on the live model with the grouped one inactive. Case 2 starts
        // without wiring and gives the manager the live model alone, so that the request passes
        // the check for a missing model and fails for want of groups.
        Desk desk(setup != 1, setup != 2);
        if (setup == 2)
            desk.fm.setCanModel(desk.live.get());
        desk.add(sample(5));
        // The empty result means that the filter text was accepted. The sample's identifiers are
        // 0x100 to 0x102, so 7FF hides all groups although they exist.
        if (setup == 0)
            QCOMPARE(desk.proxy.applyIdFilter("7FF", false), QString());
        QSignalSpy busySpy(&desk.fm, &FileManager::busyChanged);
        QVERIFY(!desk.fm.exportAggregateData(QUrl::fromLocalFile(path("g.csv")), "csv"));
        QCOMPARE(desk.lastMessage(), "failed: 没有符合当前筛选条件的聚合报文");
        // Asked for again in a format without counts: the answer must not depend on whether the
        // export takes summaries or plain frames.
        QVERIFY(!desk.fm.exportAggregateData(QUrl::fromLocalFile(path("g.blf")), "blf"));
        QCOMPARE(desk.lastMessage(), "failed: 没有符合当前筛选条件的聚合报文");
        QCOMPARE(busySpy.count(), 0);
        QVERIFY(folderContents(m_dir).isEmpty());
    }

    void groupedExportIsThePictureAtTheCall_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("groups change after the call") << false;
        QTest::newRow("grouped view paused") << true;
    }

    void groupedExportIsThePictureAtTheCall()
    {
        QFETCH(bool, paused);
        Desk desk;
        desk.add({frame(10, 0x100, "\x01"), frame(20, 0x200, "\x02")});
        if (paused) {
            // Pausing the live model reaches the grouped one through the signal connected in Desk.
            // The frames added next bring a newer 0x100 and a new group 0x300, neither of which
            // the paused view may show or export.
            desk.live->setPaused(true);
            desk.add({frame(30, 0x100, "\x03"), frame(40, 0x300, "\x04")});
        }
        // Taken just before the request as the expected content. The frames added after the call
        // change group 0x100 and create 0x400; the file must match this list byte for byte
        // regardless, with two groups in both cases.
        const QList<CanTraceAggregateRow> shown = desk.grouped.filteredSummary(desk.proxy);
        QVERIFY(desk.fm.exportAggregateData(QUrl::fromLocalFile(path("g.csv")), "csv"));
        desk.add({frame(50, 0x100, "\x05"), frame(60, 0x400, "\x06")});
        QVERIFY(waitIdle(desk.fm));
        QCOMPARE(desk.lastMessage(), QString("ok: 已导出 %1 帧报文").arg(shown.size()));
        QVERIFY(CanTraceCsv::writeAggregate(path("reference.csv"), shown).ok());
        QCOMPARE(readBytes(path("g.csv")), readBytes(path("reference.csv")));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].frame.timestampUs, 10u);  // the paused view still shows the first frames
    }

    // ---- busy, destruction, threads ----

    void guideOpensWhileBusy()
    {
        UrlSpy spy;
        // The handler is global to the process and keeps a pointer to this local object, so it is
        // removed at the end of the test.
        QDesktopServices::setUrlHandler("file", &spy, "open");
        Desk desk;
        desk.add(sample(3));
        QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(path("out.csv")), "csv"));
        QVERIFY(desk.fm.isBusy());
        QVERIFY(desk.fm.openHelpDocument());
        QCOMPARE(spy.opened.size(), 1);
        // Opening the guide is not a job: it is not refused while one runs, and it must not end
        // the busy state of the export either.
        QVERIFY(desk.fm.isBusy());
        QVERIFY(waitIdle(desk.fm));
        QDesktopServices::unsetUrlHandler("file");
    }

    void destructionWaitsSilently_data()
    {
        QTest::addColumn<bool>("import");
        QTest::newRow("export running") << false;
        QTest::newRow("import running") << true;
    }

    void destructionWaitsSilently()
    {
        QFETCH(bool, import);
        // Declared before the manager and still alive after it is deleted, so the checks at the
        // end can look at what the manager left behind.
        CanMessageModel live;
        const QList<CanFrame> frames = sample(2000);
        live.appendFrames(frames);
        live.flushBufferedFrames();
        QVERIFY(!writeBrvt("in.brvt", sample(50, 777)).isEmpty());
        const QString before = QString::number(live.totalFrames());

        auto *fm = new FileManager;
        fm->setCanModel(&live);
        // A receiver apart from the manager: signals sent during its destruction can still be
        // heard, and there is somewhere for them to arrive afterwards.
        QObject receiver;
        QStringList heard;
        connect(fm, &FileManager::operationFailed, &receiver, [&heard](const QString &m) { heard << m; });
        connect(fm, &FileManager::operationSucceeded, &receiver, [&heard](const QString &m) { heard << m; });
        connect(fm, &FileManager::busyChanged, &receiver, [&heard] { heard << "busy"; });
        QSignalSpy replaced(&live, &CanMessageModel::traceReplaced);
        if (import)
            QVERIFY(fm->importData(QUrl::fromLocalFile(path("in.brvt"))));
        else
            QVERIFY(fm->exportData(QUrl::fromLocalFile(path("out.brvt")), "brvt"));
        // Drops the "busy" of the accepted request, so that anything in the list from here on came
        // from the destruction or later.
        heard.clear();
        // The destructor has to wait for the running job. The next check reads the exported file
        // at once, without an event loop, and expects all 2000 frames in it.
        delete fm;
        if (!import)
            QCOMPARE(CanTraceIo::read(path("out.brvt")).frames, asStored(frames));
        // Gives calls still queued for this thread a chance to run. A finished import must not be
        // applied any more: no replacement is signalled, and the model keeps its 2000 frames
        // instead of the file's 50.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY(heard.isEmpty());
        QCOMPARE(replaced.count(), 0);
        QCOMPARE(QString::number(live.totalFrames()), before);
    }

    void signalsArriveInTheGuiThread()
    {
        Desk desk;
        desk.add(sample(3));
        QVERIFY(!writeBrvt("five.brvt", sample(5)).isEmpty());
        QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(path("a.csv")), "csv"));
        QVERIFY(waitIdle(desk.fm));
        QVERIFY(desk.fm.importData(QUrl::fromLocalFile(path("missing.brvt"))));
        QVERIFY(waitIdle(desk.fm));
        QVERIFY(desk.fm.importData(QUrl::fromLocalFile(path("five.brvt"))));
        QVERIFY(waitIdle(desk.fm));
        QVERIFY(desk.log.contains("ok: 已导出 3 帧报文"));
        QVERIFY(desk.log.contains("ok: 已导入 5 帧报文"));
        // Three jobs with three signals each: busy, idle and the message. The missing file is
        // among them so that operationFailed is covered along with operationSucceeded.
        QCOMPARE(desk.signalThreads.size(), 9);
        for (QThread *t : desk.signalThreads)
            QCOMPARE(t, QCoreApplication::instance()->thread());
    }

    // ---- the user guide ----

    void guideIsCopiedAndOpened()
    {
        UrlSpy spy;
        QDesktopServices::setUrlHandler("file", &spy, "open");
        // No model is set: the guide needs none.
        FileManager fm;
        QSignalSpy failed(&fm, &FileManager::operationFailed);
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QString copy = cache + "/help/Ostrilo-Help.html";
        QVERIFY(fm.openHelpDocument());
        QCOMPARE(spy.opened, QList<QUrl>{QUrl::fromLocalFile(copy)});
        QFile page(":/help/Brivet-Desk-Help.html");
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray original = page.readAll();
        // Keeps the comparison below from passing on an empty or nearly empty page.
        QVERIFY(original.size() > 1000);
        QCOMPARE(readBytes(copy), original);

        // A damaged copy is rewritten by the next opening.
        QVERIFY(writeBytes(copy, "damaged"));
        QVERIFY(fm.openHelpDocument());
        QCOMPARE(readBytes(copy), original);
        QCOMPARE(failed.count(), 0);

        // The English interface reads and writes the English names, beside the Chinese copy.
        QTranslator english;
        QVERIFY(english.load(":/i18n/brivet_en.qm"));
        QVERIFY(QCoreApplication::installTranslator(&english));
        // The names of the resource and of the copy both go through translation, so the installed
        // translator is enough to switch them; the manager needs no setting of its own.
        QVERIFY(fm.openHelpDocument());
        // Removed directly after the call, because other tests compare the Chinese messages.
        QCoreApplication::removeTranslator(&english);
        const QString englishCopy = cache + "/help/Ostrilo-Help.en.html";
        QCOMPARE(spy.opened.last(), QUrl::fromLocalFile(englishCopy));
        QFile englishPage(":/help/Brivet-Desk-Help.en.html");
        QVERIFY(englishPage.open(QIODevice::ReadOnly));
        QCOMPARE(readBytes(englishCopy), englishPage.readAll());
        QCOMPARE(readBytes(copy), original);
        QDesktopServices::unsetUrlHandler("file");
    }

    void guideFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");  // %1 filled in by the test
        QTest::newRow("resource missing") << 0 << "帮助文档读取失败，请重新安装完整的软件包。";
        QTest::newRow("cache below a regular file") << 1 << "无法创建帮助文档缓存目录：%1";
        QTest::newRow("a folder at the copy's path") << 2 << "帮助文档保存失败：%1";
        QTest::newRow("handler fails") << 3 << "无法启动默认浏览器，请手动打开帮助文档：%1";
    }

    void guideFailures()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        UrlSpy spy;
        // For case 3 the handler names a method that the object does not have, so Qt cannot call
        // it and the opening fails after the copy has been written.
        QDesktopServices::setUrlHandler("file", &spy, fault == 3 ? "noSuchMethod" : "open");
        MissingGuideTranslator missing;
        if (fault == 0)
            QCoreApplication::installTranslator(&missing);
        const QByteArray savedXdg = qgetenv("XDG_CACHE_HOME");
        if (fault == 1) {
            // A regular file stands where a folder would be needed, so nothing can be created
            // below it, whatever rights the test runs with.
            QVERIFY(writeBytes(path("plain"), "x"));
            qputenv("XDG_CACHE_HOME", QFile::encodeName(path("plain/cache")));
        }
        // Computed after the variable was changed, so that in case 1 the expected message names
        // the unusable folder.
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QString copy = cache + "/help/Ostrilo-Help.html";
        if (fault == 2) {
            // An earlier guide test may have left a regular file here, or a folder may be left
            // over; both are removed before a folder takes the copy's place, where no file can
            // then be written.
            QDir(copy).removeRecursively();
            QFile::remove(copy);
            QVERIFY(QDir().mkpath(copy));
        }
        // Announces Qt's warning about the unknown method. It is kept out of the output, and the
        // test fails if it does not appear.
        if (fault == 3)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*noSuchMethod.*"));

        FileManager fm;
        QSignalSpy failed(&fm, &FileManager::operationFailed);
        const bool opened = fm.openHelpDocument();

        // All global changes are undone before the first check, because a failing QVERIFY leaves
        // the function at once and would carry the fault into later tests.
        QCoreApplication::removeTranslator(&missing);
        qputenv("XDG_CACHE_HOME", savedXdg);
        QDesktopServices::unsetUrlHandler("file");
        if (fault == 2)
            QDir(copy).removeRecursively();

        QVERIFY(!opened);
        QVERIFY(spy.opened.isEmpty());
        QCOMPARE(failed.count(), 1);
        const QString text = failed.first().first().toString();
        if (fault == 1)
            message = message.arg(cache + "/help");
        else if (fault == 3)
            message = message.arg(copy);
        // The text after the colon comes from the failed save and may vary between systems, so the
        // check asks for the fixed beginning and for something to follow it. The other cases are
        // compared in full.
        if (fault == 2) {
            QVERIFY2(text.startsWith(message.arg(QString())), qPrintable(text));
            QVERIFY(text.size() > message.arg(QString()).size());
        } else {
            QCOMPARE(text, message);
        }
    }
};

// Provides main() with the application object whose event loop waitIdle() depends on, and runs the
// private slots in the order in which they are declared.
QTEST_MAIN(TestFileManager)
#include "tst_filemanager.moc"
