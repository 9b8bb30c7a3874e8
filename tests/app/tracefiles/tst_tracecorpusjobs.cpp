// Every trace of other tools, and a few of our own, imported through the file jobs into the
// live trace and played back through the real replayer, both compared with a direct read.

#include "filemanager.h"

#include "canaggregatemodel.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "cantracecsv.h"
#include "cantracehistory.h"
#include "cantraceio.h"
#include "datareplayer.h"
#include "tracetestutil.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace TraceTest;

namespace {

// Compared as a whole with the reader's error; tst_tracecorpus.cpp spells out the same text, so a
// new wording has to go into both.
const QString kFixtureBlfRefused = QStringLiteral("BLF CAN 报文属性、DLC 或数据长度无效");

QString corpusDir()
{
    return QDir(qEnvironmentVariable("BRIVET_SOURCE_DIR")).filePath(QStringLiteral("../shared/corpus/traces"));
}

// The frames a reader of each corpus file counts; -1: refused as a field-pattern fixture.
int corpusExpectation(const QString &name)
{
    static const QHash<QString, int> counts{
        {QStringLiteral("logfile.asc"), 20},
        {QStringLiteral("logfile_errorframes.asc"), 12},
        {QStringLiteral("test_CanRemoteMessage.asc"), 3},
        {QStringLiteral("test_CanMessage.asc"), 2},
        {QStringLiteral("test_CanFdMessage.asc"), 3},
        {QStringLiteral("test_CanFdMessage64.asc"), 2},
        {QStringLiteral("test_CanMessage.trc"), 2},
        {QStringLiteral("test_CanMessage_V1_1.trc"), 11},
        {QStringLiteral("test_CanMessage_V2_1.trc"), 11},
        {QStringLiteral("test_CanMessage.blf"), -1},
        {QStringLiteral("test_CanMessage2.blf"), -1},
        {QStringLiteral("test_CanFdMessage.blf"), -1},
        {QStringLiteral("test_CanFdMessage64.blf"), -1},
    };
    // -2 marks a name without an entry. It differs from the -1 of a refused file so that
    // corpusTraces() can fail on it.
    return counts.value(name, -2);
}

// Frames 400 µs apart with 1 to 8 data bytes. Identifier and direction repeat after six frames:
// sample(7, 5000) ends at 7400 with a frame of the same identifier and direction as the first, so
// seven frames make six groups.
QList<CanFrame> sample(int n, quint64 firstTs)
{
    QList<CanFrame> frames;
    for (int i = 0; i < n; ++i) {
        CanFrame f = frame(firstTs + quint64(i) * 400, 0x120 + quint32(i % 3),
                           QByteArray::fromHex("A1B2C3D4E5F60718").left(1 + i % 8), quint8(i % 2));
        // Hits identifier 0x122 only, so one identifier always has the same format and the number
        // of groups stays at six.
        f.isExtended = (i % 3 == 2);
        frames << f;  // six groups: three identifiers, each received and transmitted
    }
    return frames;
}

// The live trace, grouped view and trace-list proxy wired as the start-up does, with the
// file jobs over them.
struct Desk
{
    CanMessageModel live;
    CanAggregateModel grouped;
    CanFilterProxyModel proxy;
    // Declared after the models it is given pointers to, so it is destroyed before them.
    FileManager fm;
    QStringList succeeded;
    QStringList failed;

    Desk()
    {
        // The grouped view gets its frames through these signals alone. A Desk without one of them
        // would leave the view behind the live trace on a change, a replacement, a clear or a
        // pause.
        QObject::connect(&live, &CanMessageModel::traceFrameChanged, &grouped, &CanAggregateModel::updateFrame);
        QObject::connect(&live, &CanMessageModel::traceReplaced, &grouped, &CanAggregateModel::replaceFrames);
        QObject::connect(&live, &CanMessageModel::traceCleared, &grouped, &CanAggregateModel::clear);
        QObject::connect(&live, &CanMessageModel::tracePaused, &grouped, &CanAggregateModel::setPaused);
        grouped.setActive(true);
        proxy.setSourceModel(&grouped);
        fm.setCanModel(&live);
        // The proxy has the grouped view as its source, so the file jobs get the same pair that is
        // wired above.
        fm.setAggregateModel(&grouped, &proxy);
        // With fm as the context object the lambdas run in its thread, also for signals sent from
        // another one, so the two lists need no lock.
        QObject::connect(&fm, &FileManager::operationSucceeded, &fm, [this](const QString &m) { succeeded << m; });
        QObject::connect(&fm, &FileManager::operationFailed, &fm, [this](const QString &m) { failed << m; });
    }
    // The order matters: the flush passes the appended frames on to the trace, and only then can
    // syncNow() bring the grouped view level with it. Jobs and comparisons that follow see the
    // same frames in both.
    void add(const QList<CanFrame> &frames)
    {
        live.appendFrames(frames);
        live.flushBufferedFrames();
        grouped.syncNow();
    }
    // Runs the event loop while it waits, so that queued results of a job are delivered. It gives
    // false after 60 s, which is why the callers wrap it in QVERIFY.
    bool waitIdle() { return QTest::qWaitFor([this] { return !fm.isBusy(); }, 60000); }
    QList<CanFrame> history() { return CanTraceHistory::waitForSnapshot(live.snapshotFramesAsync()); }
};

// What a playback delivered, seen by receivers in the GUI thread.
struct Playback
{
    DataReplayer replayer;
    QList<CanFrame> played;
    QList<QPair<int, int>> progress;
    QStringList failures;
    int resets = 0;
    int finished = 0;
    // Set by note() when a receiver runs outside the application's thread, and not cleared again,
    // so one look at the end of the playback covers all receivers.
    bool offGuiThread = false;

    Playback()
    {
        // Each receiver below takes its own copy of this lambda, which holds just the pointer to
        // the Playback.
        const auto note = [this] {
            if (QThread::currentThread() != qApp->thread())
                offGuiThread = true;
        };
        // Queued with the replayer as context: the lambda runs from the event loop of the
        // replayer's thread, after the emitting code has gone on. Frames, progress and resets
        // reach their receivers this way.
        QObject::connect(&replayer, &DataReplayer::framesPlayed, &replayer, [this, note](const QList<CanFrame> &b) {
            note();
            played += b;
        }, Qt::QueuedConnection);
        QObject::connect(&replayer, &DataReplayer::progressUpdated, &replayer, [this, note](int c, int t) {
            note();
            progress << qMakePair(c, t);
        }, Qt::QueuedConnection);
        QObject::connect(&replayer, &DataReplayer::playbackResetTable, &replayer, [this, note] {
            note();
            ++resets;
        }, Qt::QueuedConnection);
        QObject::connect(&replayer, &DataReplayer::operationFailed, &replayer, [this, note](const QString &m) {
            note();
            failures << m;
        });
        // Not forced to be queued: when sent from the replayer's own thread, this runs at once,
        // ahead of queued frames and progress that are still waiting. checkFile() therefore runs
        // the event loop once more after it sees the end.
        QObject::connect(&replayer, &DataReplayer::playbackFinished, &replayer, [this, note] {
            note();
            ++finished;
        });
    }
};

} // namespace

// initTestCase() writes the fixture files once, and the two table-driven tests then run each file,
// from the corpus or generated, through checkFile(). That compares the jobs only with the direct
// readers, so both tests first pin what the readers themselves give.
class TestTraceCorpusJobs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // A folder inside m_root, so it goes away together with the temporary directory.
    QString m_fixtures;
    QList<CanFrame> m_exported;    // the trace behind the generated CSV files

    // One row: import, export round trip and playback of the file at path, each checked
    // against the readers' own outcome for it.
    void checkFile(const QString &path)
    {
        // Import and playback read CSV differently: the import refuses grouped exports, while
        // playback takes them. That is why two reference results are kept; for grouped.csv the
        // first is an error and the second holds six frames.
        const bool csv = QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
        const CanTraceResult importRef =
            csv ? CanTraceCsv::read(path, CanTraceCsv::RejectAggregateSummaries) : CanTraceIo::read(path);
        const CanTraceResult playRef = CanTraceIo::read(path);

        // Import into a live trace that already holds a few frames.
        {
            Desk desk;
            // The trace must not be empty beforehand: after a good import these four frames have
            // to be gone, after a refused one they have to be still there.
            const QList<CanFrame> before = sample(4, 77000);
            desk.add(before);
            const qulonglong rowsBefore = desk.live.rowCount();
            // The return value only tells that the job was started; its outcome comes through the
            // two signals recorded in the Desk.
            QVERIFY(desk.fm.importData(QUrl::fromLocalFile(path)));
            QVERIFY(desk.waitIdle());
            if (importRef.ok()) {
                QCOMPARE(desk.failed, QStringList());
                QCOMPARE(desk.succeeded, QStringList{QStringLiteral("已导入 %1 帧报文").arg(importRef.count)});
                // The file replaces the trace instead of adding to it: a file of 20 frames gives
                // 20 here, not 24.
                QCOMPARE(desk.live.totalFrames(), qulonglong(importRef.count));
                QCOMPARE(desk.history(), importRef.frames);

                if (importRef.count > 0) {
                    // The full name with its suffix goes into the output name, because
                    // test_CanMessage exists as .asc, .trc and .blf.
                    const QString out = m_root.filePath(QStringLiteral("roundtrip-%1.brvt").arg(QFileInfo(path).fileName()));
                    QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(out), QStringLiteral("brvt")));
                    QVERIFY(desk.waitIdle());
                    // The list still holds the message of the import, so the export is the last
                    // entry.
                    QCOMPARE(desk.succeeded.last(), QStringLiteral("已导出 %1 帧报文").arg(importRef.count));
                    const CanTraceResult back = CanTraceIo::read(out);
                    QVERIFY2(back.ok(), qPrintable(back.error));
                    // The expected frames go through asStored() first, since the comparison is
                    // with what a BRVT file keeps, not with the frames as imported.
                    QCOMPARE(back.frames, asStored(importRef.frames));
                }
                QVERIFY(desk.live.historyError().isEmpty());
            } else {
                QCOMPARE(desk.succeeded, QStringList());
                // The job has to report the reader's own text, once and unchanged.
                QCOMPARE(desk.failed, QStringList{importRef.error});
                QCOMPARE(desk.live.totalFrames(), qulonglong(before.size()));
                QCOMPARE(qulonglong(desk.live.rowCount()), rowsBefore);
                QCOMPARE(desk.history(), before);
            }
        }

        // Playback through the real replayer into its own model.
        Playback run;
        // Starts also for a file that the reader refuses. That failure arrives as a signal, and
        // the playback still finishes once, so the wait below serves both outcomes.
        QVERIFY(run.replayer.startPlayback(QUrl::fromLocalFile(path).toString(), 1000.0));
        QTRY_COMPARE_WITH_TIMEOUT(run.finished, 1, 60000);
        // Delivers the queued frames, progress and resets that may still be waiting when the end
        // has been counted. Without it the comparisons below could see a partial playback.
        QCoreApplication::processEvents();
        QVERIFY(!run.offGuiThread);
        if (playRef.ok()) {
            QCOMPARE(run.failures, QStringList());
            QCOMPARE(run.resets, 1);
            QVERIFY(!run.progress.isEmpty());
            // Progress runs from (0, total) to (total, total). For a file of no frames both are
            // (0, 0), so a single report is enough.
            QCOMPARE(run.progress.first(), qMakePair(0, int(playRef.count)));
            QCOMPARE(run.progress.last(), qMakePair(int(playRef.count), int(playRef.count)));
            QCOMPARE(run.played, playRef.frames);
            // Polled, because the replayer's model may take in the frames later than the signals
            // arrive.
            QTRY_COMPARE(run.replayer.model()->totalFrames(), qulonglong(playRef.count));
        } else {
            QCOMPARE(run.failures, QStringList{playRef.error});
            // A refused file must not reset the table, so what was shown before stays.
            QCOMPARE(run.resets, 0);
            QVERIFY(run.played.isEmpty());
            QCOMPARE(run.replayer.model()->totalFrames(), qulonglong(0));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Has to come before the first Desk, so that the trace history of these tests goes into
        // the temporary directory. cleanupTestCase() undoes it.
        CanTraceHistory::setDefaultFoldersForTesting(m_root.filePath(QStringLiteral("trace-cache")), QString());
        m_fixtures = m_root.filePath(QStringLiteral("fixtures"));
        QVERIFY(QDir().mkpath(m_fixtures));

        // CSV files as the file jobs write them: a full export, and the grouped view's export.
        Desk desk;
        m_exported = sample(7, 5000);
        desk.add(m_exported);
        QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(m_fixtures + "/full.csv"), QStringLiteral("csv")));
        QVERIFY(desk.waitIdle());
        QVERIFY(desk.fm.exportAggregateData(QUrl::fromLocalFile(m_fixtures + "/grouped.csv"), QStringLiteral("csv")));
        QVERIFY(desk.waitIdle());
        QCOMPARE(desk.failed, QStringList());
        // Seven frames but six groups, because the seventh frame repeats the identifier and
        // direction of the first. The extra parentheses keep the comma in the braces from
        // splitting the macro's arguments.
        QCOMPARE(desk.succeeded, (QStringList{QStringLiteral("已导出 7 帧报文"), QStringLiteral("已导出 6 帧报文")}));

        QVERIFY(CanTraceIo::write(m_fixtures + "/empty.brvt", {}).ok());
        const QString damaged = m_fixtures + "/damaged.brvt";
        QVERIFY(CanTraceIo::write(damaged, sample(3, 9000)).ok());
        QByteArray bytes = readBytes(damaged);
        // The file keeps its size, so the damage shows only in its contents.
        bytes[8 + 8 + 8] = char(bytes.at(8 + 8 + 8) ^ 0x10);  // a bit of the first frame's identifier
        QVERIFY(writeBytes(damaged, bytes));
    }
    void cleanupTestCase() { CanTraceHistory::resetDefaultFoldersForTesting(); }

    void corpusTraces_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");
        const QDir dir(corpusDir());
        // A skip in the data function drops corpusTraces() alone; generatedTraces() needs no
        // corpus and still runs.
        if (!dir.exists())
            QSKIP("the corpus of other tools' files is not present");
        // The rows come from the folder and not from the table of counts, so a file added to the
        // corpus is tested without a change here.
        const QStringList names = dir.entryList({"*.asc", "*.trc", "*.blf", "*.csv", "*.brvt"}, QDir::Files, QDir::Name);
        for (const QString &name : names)
            QTest::addRow("%s", qPrintable(name)) << dir.filePath(name) << corpusExpectation(name);
    }
    void corpusTraces()
    {
        QFETCH(QString, path);
        QFETCH(int, expected);
        // The readers' outcome, as the corpus test pins it; a new corpus file needs its count here.
        QVERIFY2(expected != -2, "a corpus file without a known frame count");
        const CanTraceResult ref = CanTraceIo::read(path);
        // Pinned before checkFile(), which takes the reader's result as its reference and would
        // agree with a wrong one.
        if (expected < 0) {
            QCOMPARE(ref.error, kFixtureBlfRefused);
        } else {
            QVERIFY2(ref.ok(), qPrintable(ref.error));
            QCOMPARE(ref.count, qint64(expected));
        }
        checkFile(path);
    }

    void generatedTraces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("importError");
        QTest::addColumn<QString>("playError");
        QTest::addColumn<int>("played");
        QTest::addRow("full export CSV") << "full.csv" << QString() << QString() << 7;
        // Refused by the import but played with six frames, one for each group of the seven
        // exported.
        QTest::addRow("grouped export CSV")
            << "grouped.csv" << QStringLiteral("这是聚合结果 CSV，请导入通过“完整报文”导出的文件。") << QString() << 6;
        // No frames is not an error: the import succeeds with a count of 0, and checkFile() then
        // leaves out the round trip.
        QTest::addRow("BRVT of no frames") << "empty.brvt" << QString() << QString() << 0;
        QTest::addRow("BRVT with a flipped bit") << "damaged.brvt" << QStringLiteral("BRVT 报文截断或校验失败")
                                                 << QStringLiteral("BRVT 报文截断或校验失败") << 0;
    }
    void generatedTraces()
    {
        QFETCH(QString, name);
        QFETCH(QString, importError);
        QFETCH(QString, playError);
        QFETCH(int, played);
        const QString path = m_fixtures + '/' + name;
        // The same choice of reader as in checkFile(), so the errors pinned here are those the
        // jobs are compared with.
        const CanTraceResult importRef = name.endsWith(QLatin1String(".csv"))
            ? CanTraceCsv::read(path, CanTraceCsv::RejectAggregateSummaries)
            : CanTraceIo::read(path);
        const CanTraceResult playRef = CanTraceIo::read(path);
        QCOMPARE(importRef.error, importError);
        QCOMPARE(playRef.error, playError);
        QCOMPARE(playRef.count, qint64(played));
        if (name == QLatin1String("full.csv")) {
            // What the CSV keeps of the exported trace: transmitted frames come back as sent.
            QCOMPARE(playRef.frames.size(), m_exported.size());
            // The sizes were compared just above, so the index is valid in both lists.
            for (qsizetype i = 0; i < m_exported.size(); ++i) {
                QCOMPARE(playRef.frames.at(i).canId, m_exported.at(i).canId);
                QCOMPARE(playRef.frames.at(i).data, m_exported.at(i).data);
                QCOMPARE(playRef.frames.at(i).timestampUs, m_exported.at(i).timestampUs);
                QCOMPARE(playRef.frames.at(i).direction, m_exported.at(i).direction);
                QCOMPARE(int(playRef.frames.at(i).status), m_exported.at(i).direction ? 1 : int(m_exported.at(i).status));
            }
        }
        checkFile(path);
    }
};

QTEST_MAIN(TestTraceCorpusJobs)
#include "tst_tracecorpusjobs.moc"
