// The replayer back end: pacing on an injected clock, batches, control and refusals.

#include "datareplayer.h"
#include "cantracecsv.h"
#include "cantracehistory.h"
#include "tracetestutil.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace TraceTest;

namespace {

// Virtual time: every wait advances it by exactly the slice asked for, and a hook may act
// (pause, resume, stop, change the speed) as another thread would, with the lock released.
class FakeClock : public ReplayClock
{
public:
    // Microseconds, starting at 0. Only timed waits move it, so the time a batch is played is
    // exact and does not depend on the machine.
    qint64 now = 0;
    QList<int> slices;        // ms of every timed wait, in order
    // Waits without a time limit, which the replayer enters while it is paused.
    int unboundedWaits = 0;
    // Runs inside each wait, on the thread that waits. When empty, waits simply return.
    std::function<void(FakeClock &)> onWait;

    qint64 nowUs() override { return now; }
    // Nothing sleeps: the call notes the slice, moves the time on by ms * 1000 us and returns, so
    // a 500 ms gap costs no real time. The slice is noted before the hook runs, so whatever the
    // hook appends to the list comes after it.
    void waitFor(QWaitCondition &, QMutex &mutex, int ms) override
    {
        slices << ms;
        now += qint64(ms) * 1000;
        act(mutex);
    }
    // Time stands still here and the call returns at once, so a hook that paused the replay has to
    // resume or stop it during this wait.
    void waitUntilWoken(QWaitCondition &, QMutex &mutex) override
    {
        ++unboundedWaits;
        act(mutex);
    }

private:
    void act(QMutex &mutex)
    {
        if (!onWait)
            return;
        // The hook calls control methods of the replayer, which may need this mutex, and locking a
        // QMutex twice on one thread would hang. It is locked again afterwards because a waiter
        // expects to hold it on return, as with QWaitCondition.
        mutex.unlock();
        onWait(*this);
        mutex.lock();
    }
};

// The id is the position in the list, so frames with equal timestamps can still be told apart: {5,
// 5, 5} gives ids 0, 1 and 2.
QList<CanFrame> framesAt(const QList<quint64> &times)
{
    QList<CanFrame> list;
    for (quint64 t : times)
        list << frame(t, quint32(list.size()), QByteArray::fromHex("01"));
    return list;
}

// Joins a replayer to virtual time and to a reader that returns given frames, and logs what it
// signals. The replayer is declared first because later members are initialised from its address
// and its model; it is therefore destroyed last.
struct Run
{
    DataReplayer replayer;
    // The constructor hands ownership to the replayer. This pointer stays for looking at the clock
    // and setting its hook, and must not be deleted here.
    FakeClock *clock = new FakeClock;
    QList<int> batchSizes;
    QList<qint64> batchTimes;  // virtual time of each batch
    QList<QPair<int, int>> progress;
    QStringList failures;
    int resets = 0;
    QSignalSpy finished{&replayer, &DataReplayer::playbackFinished};
    // Checks the model's row signals and indexes against the rules for item models during the
    // whole run and reports a breach as a test failure.
    QAbstractItemModelTester tester{replayer.model(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    explicit Run(QList<CanFrame> frames)
    {
        replayer.setClock(std::unique_ptr<ReplayClock>(clock));
        // The path is ignored, so no file has to exist. The frames are captured by value and
        // outlive the constructor's argument.
        replayer.setReader([frames](const QString &) {
            CanTraceResult r;
            r.frames = frames;
            r.count = frames.size();
            return r;
        });
        // A direct connection runs the slot at the moment of the signal, on the emitting thread.
        // Through a queue, clock->now would be read later and batchTimes would be wrong.
        QObject::connect(&replayer, &DataReplayer::framesPlayed, &replayer,
                         [this](const QList<CanFrame> &b) { batchSizes << int(b.size()); batchTimes << clock->now; },
                         Qt::DirectConnection);
        QObject::connect(&replayer, &DataReplayer::progressUpdated, &replayer,
                         [this](int c, int t) { progress << qMakePair(c, t); }, Qt::DirectConnection);
        QObject::connect(&replayer, &DataReplayer::playbackResetTable, &replayer, [this] { ++resets; },
                         Qt::DirectConnection);
        QObject::connect(&replayer, &DataReplayer::operationFailed, &replayer,
                         [this](const QString &m) { failures << m; }, Qt::DirectConnection);
    }
    // False when the start is refused, and also when the replay has not finished after ten seconds
    // of real time.
    bool play(double speed = 1.0)
    {
        if (!replayer.startPlayback(QStringLiteral("trace.brvt"), speed))
            return false;
        return finished.wait(10000);
    }
};

} // namespace

// Tests of pacing and control go through Run and virtual time. Those about files write a real
// trace first and use CanTraceIo::read or the replayer's own reader.
class TestDataReplayer : public QObject
{
    Q_OBJECT

private slots:
    void emptyFile()
    {
        Run run({});
        QVERIFY(run.play());
        // An empty trace is a complete run and not a failure: the table is cleared, progress
        // reports 0 of 0 and the end is signalled, all without a batch.
        QCOMPARE(run.resets, 1);
        QCOMPARE(run.progress, (QList<QPair<int, int>>{{0, 0}}));
        QVERIFY(run.batchSizes.isEmpty());
        QCOMPARE(run.finished.count(), 1);
    }

    void equalTimestampsPlayAsOneBatch()
    {
        Run run(framesAt({5000, 5000, 5000}));
        QVERIFY(run.play());
        QCOMPARE(run.batchSizes, QList<int>{3});
        // There is no gap between equal timestamps, so the clock is never asked to wait.
        QVERIFY(run.clock->slices.isEmpty());
        QCOMPARE(run.progress.last(), qMakePair(3, 3));
        // The model shows what was played.
        QTRY_COMPARE(run.replayer.model()->rowCount(), 3);
    }

    void pacingBySpeed_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QList<int>>("slices");
        // A 100 ms gap: real time = gap / speed, in slices of at most 20 ms.
        QTest::addRow("0.5") << 0.5 << QList<int>{20, 20, 20, 20, 20, 20, 20, 20, 20, 20};
        QTest::addRow("1") << 1.0 << QList<int>{20, 20, 20, 20, 20};
        // 100 ms at speed 2 is 50 ms of real time: two full slices of 20 and a last one of 10.
        QTest::addRow("2") << 2.0 << QList<int>{20, 20, 10};
        QTest::addRow("5") << 5.0 << QList<int>{20};
        QTest::addRow("10") << 10.0 << QList<int>{10};
    }
    void pacingBySpeed()
    {
        QFETCH(double, speed);
        QFETCH(QList<int>, slices);
        // Two frames 100000 us apart give exactly one gap, so each slice in the list belongs to
        // it.
        Run run(framesAt({0, 100000}));
        QVERIFY(run.play(speed));
        QCOMPARE(run.clock->slices, slices);
        // The gap flushes the first frame before waiting.
        QCOMPARE(run.batchSizes, (QList<int>{1, 1}));
        // The distance between the batches is the scaled gap: 200000 us at speed 0.5 and 10000 us
        // at speed 10.
        QCOMPARE(run.batchTimes.last() - run.batchTimes.first(), qint64(100000 / speed));
    }

    void subMillisecondGapsCarry()
    {
        // 200 frames 1500 us apart at speed 2: 750 us of real time each, never waited alone,
        // so the 150 ms of real time come in whole-millisecond slices without drift.
        QList<quint64> times;
        // The last frame is at 199 * 1500 = 298500 us, which is 149250 us of real time at speed 2.
        for (int i = 0; i < 200; ++i)
            times << quint64(i) * 1500;
        Run run(framesAt(times));
        QVERIFY(run.play(2.0));
        int total = 0;
        for (int ms : run.clock->slices) {
            QVERIFY(ms >= 1 && ms <= 20);
            total += ms;
        }
        // Only a total of 149 or 150 ms passes, being 250 and 750 us off. Rounding each 750 us gap
        // by itself would give 199 ms or 0 ms.
        QVERIFY2(qAbs(total * 1000 - 199 * 750) <= 1000, qPrintable(QString::number(total)));
        QVERIFY(run.clock->slices.size() < 200);
        // Batches every 20 ms of elapsed time, at most 256 frames each.
        int frames = 0;
        for (int size : run.batchSizes) {
            QVERIFY(size <= 256);
            frames += size;
        }
        QCOMPARE(frames, 200);
        // The last batch may come earlier than 20 ms after the one before, since it holds whatever
        // is left at the end.
        for (int i = 1; i < run.batchTimes.size(); ++i)
            QVERIFY(run.batchTimes[i] - run.batchTimes[i - 1] >= 20000 || i == run.batchTimes.size() - 1);
    }

    void largeBatchesAreCut()
    {
        // 600 frames all at 7 us: no time passes between them, so the limit of 256 is the only
        // thing that cuts a batch, leaving 600 - 512 = 88 for the last.
        Run run(framesAt(QList<quint64>(600, 7)));
        QVERIFY(run.play());
        QCOMPARE(run.batchSizes, (QList<int>{256, 256, 88}));
    }

    void pauseResumeAndSpeedAtTheNextSlice()
    {
        Run run(framesAt({0, 500000, 500000}));
        // Counts timed and unbounded waits together. Waits 1 to 5 are timed, 6 is the pause and 7
        // to 10 are timed again, so nine slices or 180 ms have passed when the speed changes.
        int waits = 0;
        run.clock->onWait = [&](FakeClock &clock) {
            ++waits;
            if (waits == 5)
                run.replayer.pausePlayback();  // after 100 ms of the 500 ms gap
            else if (waits == 6)
                run.replayer.resumePlayback(); // the paused wait, without a time limit
            else if (waits == 10) {
                run.replayer.setSpeed(5.0);    // 180 ms played; the 320 ms left take 64 ms at speed 5
                // The -1 marks the place of the speed change in the list of slices.
                clock.slices << -1;
            }
        };
        QVERIFY(run.play(1.0));
        QCOMPARE(run.clock->unboundedWaits, 1);
        // The 320 ms left become 64 ms at speed 5, which is 20 + 20 + 20 + 4. The time spent
        // paused adds no slice.
        QCOMPARE(run.clock->slices, (QList<int>{20, 20, 20, 20, 20, 20, 20, 20, 20, -1, 20, 20, 20, 4}));
        // The last two frames share a timestamp and still come as two batches, unlike in
        // equalTimestampsPlayAsOneBatch, where no time has passed before them.
        QCOMPARE(run.batchSizes, (QList<int>{1, 1, 1}));
    }

    void stopWhileWaitingOrPaused_data()
    {
        QTest::addColumn<bool>("pauseFirst");
        QTest::addRow("while waiting") << false;
        QTest::addRow("while paused") << true;
    }
    void stopWhileWaitingOrPaused()
    {
        QFETCH(bool, pauseFirst);
        // The 100 us gap is below a millisecond and is not waited for by itself, so the first two
        // frames form one batch. The first wait belongs to the gap before the third frame.
        Run run(framesAt({0, 100, 900000}));
        int waits = 0;
        run.clock->onWait = [&](FakeClock &) {
            ++waits;
            // With pauseFirst the first wait pauses and the second, now without a time limit,
            // stops. Otherwise the first wait stops at once.
            if (pauseFirst && waits == 1)
                run.replayer.pausePlayback();
            else
                run.replayer.stopPlayback();
        };
        QVERIFY(run.play());
        // The batch collected before the long gap was shown; nothing after the stop.
        QCOMPARE(run.batchSizes, QList<int>{2});
        QCOMPARE(run.clock->unboundedWaits, pauseFirst ? 1 : 0);
        QCOMPARE(run.finished.count(), 1);
    }

    void stopDuringTheRead()
    {
        Run run({});
        // One semaphore tells the test that the read has begun, the other holds the reader until
        // the stop is made. This fixes the order without sleeping.
        QSemaphore reading;
        QSemaphore release;
        run.replayer.setReader([&](const QString &) {
            reading.release();
            release.acquire();
            CanTraceResult r;
            r.frames = framesAt({1, 2});
            r.count = 2;
            return r;
        });
        QVERIFY(run.replayer.startPlayback(QStringLiteral("x.csv"), 1.0));
        QVERIFY(reading.tryAcquire(1, 10000));
        run.replayer.stopPlayback();
        release.release();
        QVERIFY(run.finished.wait(10000));
        // The read returns two frames after the stop, and they are dropped: no reset, no batch and
        // no message, only the finish.
        QCOMPARE(run.resets, 0);
        QVERIFY(run.batchSizes.isEmpty());
        QVERIFY(run.failures.isEmpty());
    }

    void refusals()
    {
        Run run(framesAt({1}));
        QSignalSpy started(&run.replayer, &DataReplayer::playbackStarted);
        QVERIFY(!run.replayer.startPlayback(QStringLiteral("a.txt"), 1.0));
        QVERIFY(!run.replayer.startPlayback(QStringLiteral("a.brvt"), 0));
        // NaN compares false with every number, so a check for speed <= 0 alone would let it
        // through.
        QVERIFY(!run.replayer.startPlayback(QStringLiteral("a.brvt"), qQNaN()));
        QCOMPARE(run.failures, (QStringList{QStringLiteral("回放支持 BRVT、CSV、ASC、BLF 和 TRC 文件"),
                                            QStringLiteral("回放倍速必须大于零"), QStringLiteral("回放倍速必须大于零")}));
        // None of the refused calls may announce a start.
        QCOMPARE(started.count(), 0);

        QSemaphore release;
        run.replayer.setReader([&](const QString &) {
            release.acquire();
            return CanTraceResult::failure(QStringLiteral("BRVT 文件头或版本无效"));
        });
        // A file URL is accepted as well as a plain name, and the suffix in upper case too.
        QVERIFY(run.replayer.startPlayback(QStringLiteral("file:///tmp/a.BRVT"), 1.0));
        run.replayer.setSpeed(-1);
        run.replayer.stopPlayback();
        // The reader is still blocked, so the stopped replay has not ended. A new start is refused
        // until its finish has been signalled.
        QVERIFY(!run.replayer.startPlayback(QStringLiteral("b.brvt"), 1.0));  // not ended yet
        QCOMPARE(run.failures.last(), QStringLiteral("上一段回放尚未结束，请稍后再播放"));
        release.release();
        QVERIFY(run.finished.wait(10000));
        QVERIFY(!run.failures.contains(QStringLiteral("BRVT 文件头或版本无效")));  // stopped: silent

        QVERIFY(run.replayer.startPlayback(QStringLiteral("c.brvt"), 1.0));
        // The semaphore counts, so it does not matter whether this comes before or after the
        // reader's acquire. Without a stop, the same reader error is now reported.
        release.release();
        QVERIFY(run.finished.wait(10000));
        QCOMPARE(run.failures.last(), QStringLiteral("BRVT 文件头或版本无效"));
    }

    // The page hands over the dialog's URL text: blanks, "#" and non-ASCII survive it.
    void urlTextOfAnyLocalName()
    {
        QTemporaryDir dir;
        // In URL text the "#" is written as %23, because a bare one would begin a fragment. The
        // replayer has to turn the text back into the local path, or the file is not found.
        const QString path = dir.filePath(QStringLiteral("a b#1 数据.brvt"));
        QVERIFY(CanTraceIo::write(path, framesAt({10, 20, 30})).ok());
        Run run({});
        // Replaces the reader that Run installed, so the path really has to lead to the file.
        run.replayer.setReader(&CanTraceIo::read);
        QVERIFY(run.replayer.startPlayback(QUrl::fromLocalFile(path).toString(), 1.0));
        QVERIFY(run.finished.wait(10000));
        QCOMPARE(run.failures, QStringList());
        QCOMPARE(run.progress.last(), qMakePair(3, 3));
        QTRY_COMPARE(run.replayer.model()->rowCount(), 3);
    }

    // What the page sees of a complete run, in order and in the GUI thread.
    void completeRunReachesTheGuiThread()
    {
        Run run(framesAt(QList<quint64>(600, 7)));
        // The receiver lives in the test's thread, so signals emitted on another thread reach
        // these slots through the event queue.
        QObject receiver;
        QStringList log;
        bool elsewhere = false;
        const auto note = [&](const QString &entry) {
            if (QThread::currentThread() != receiver.thread())
                elsewhere = true;
            log << entry;
        };
        connect(&run.replayer, &DataReplayer::playbackResetTable, &receiver, [&] { note("reset"); });
        connect(&run.replayer, &DataReplayer::progressUpdated, &receiver,
                [&](int c, int t) { note(QStringLiteral("%1/%2").arg(c).arg(t)); });
        connect(&run.replayer, &DataReplayer::playbackFinished, &receiver, [&] { note("finished"); });
        QVERIFY(run.play());
        // Delivers signals that may still be queued after the wait for the finish has returned.
        QCoreApplication::processEvents();
        QVERIFY(!elsewhere);
        // Reset, 0/600, 600/600 and finished are the least a run can log. The check also keeps the
        // indexes used below within the list.
        QVERIFY2(log.size() >= 4, qPrintable(log.join(' ')));
        QCOMPARE(log.count("reset"), 1);
        QCOMPARE(log.first(), QStringLiteral("reset"));
        QCOMPARE(log.at(1), QStringLiteral("0/600"));
        QCOMPARE(log.at(log.size() - 2), QStringLiteral("600/600"));
        QCOMPARE(log.last(), QStringLiteral("finished"));
        QCOMPARE(log.count("finished"), 1);
    }

    // A stop leaves the played rows on show; only the next start clears them.
    void rowsStayAfterAStopUntilTheNextStart()
    {
        Run run(framesAt({0, 100, 900000}));
        // The first wait comes after the frames at 0 and 100 us were played, so two rows are on
        // show when the replay stops.
        run.clock->onWait = [&](FakeClock &) { run.replayer.stopPlayback(); };
        QVERIFY(run.play());
        QTRY_COMPARE(run.replayer.model()->rowCount(), 2);
        // Gives a queued clearing of the table the chance to arrive before the rows are counted
        // again.
        QCoreApplication::processEvents();
        QCOMPARE(run.replayer.model()->rowCount(), 2);

        run.clock->onWait = nullptr;
        QList<CanFrame> next = framesAt({5, 5, 5});
        // The new ids begin at 0x700 while the first run used 0 and 1, so a row left over from it
        // would be noticed.
        for (CanFrame &f : next)
            f.canId += 0x700;
        run.replayer.setReader([next](const QString &) {
            CanTraceResult r;
            r.frames = next;
            r.count = next.size();
            return r;
        });
        QVERIFY(run.play());
        // One reset for each of the two starts; the stop between them adds none.
        QCOMPARE(run.resets, 2);
        QTRY_COMPARE(run.replayer.model()->rowCount(), 3);
        QCOMPARE(run.replayer.model()->totalFrames(), qulonglong(3));
        const QList<CanFrame> shown =
            CanTraceHistory::waitForSnapshot(run.replayer.model()->snapshotFramesAsync());
        QCOMPARE(shown.size(), 3);
        for (const CanFrame &f : shown)
            QVERIFY(f.canId >= 0x700);
    }

    // A damaged file ends the task with the reader's own text and leaves the model alone.
    void truncatedFileReportsTheReadersText()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut.brvt"));
        QVERIFY(CanTraceIo::write(path, framesAt({1, 2, 3, 4, 5})).ok());
        QByteArray bytes = readBytes(path);
        // Cut inside the first record: nothing to recover.
        bytes.truncate(8 + 8 + 10);
        QVERIFY(writeBytes(path, bytes));
        // The expected text is taken from the reader itself, so the test still holds when its
        // wording changes.
        const QString expected = CanTraceIo::read(path).error;
        QVERIFY(!expected.isEmpty());
        Run run({});
        run.replayer.setReader(&CanTraceIo::read);
        QVERIFY(run.replayer.startPlayback(QUrl::fromLocalFile(path).toString(), 1.0));
        QVERIFY(run.finished.wait(10000));
        QCOMPARE(run.failures, QStringList{expected});
        // The read fails before the table is cleared, so there is no reset, batch or progress. The
        // finish still comes, which lets a page leave its playing state.
        QCOMPARE(run.resets, 0);
        QVERIFY(run.batchSizes.isEmpty());
        QVERIFY(run.progress.isEmpty());
        QCOMPARE(run.finished.count(), 1);
    }

    // A recording cut short plays the frames it holds, after the reader's notice.
    void recoveredFilePlaysWithItsNotice()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("crashed.brvt"));
        QVERIFY(CanTraceIo::write(path, framesAt({1, 2, 3, 4, 5})).ok());
        QByteArray bytes = readBytes(path);
        // The fifth record loses its last 3 bytes and cannot be recovered, which leaves four
        // frames.
        bytes.chop(16 + 3);  // the end record and part of the last record
        QVERIFY(writeBytes(path, bytes));
        Run run({});
        run.replayer.setReader(&CanTraceIo::read);
        QStringList order;
        // Both slots run directly as the signals are emitted, so the list shows their true order.
        connect(&run.replayer, &DataReplayer::operationFailed, this, [&](const QString &m) { order << m; },
                Qt::DirectConnection);
        connect(&run.replayer, &DataReplayer::playbackResetTable, this, [&] { order << "reset"; },
                Qt::DirectConnection);
        QVERIFY(run.replayer.startPlayback(QUrl::fromLocalFile(path).toString(), 1.0));
        QVERIFY(run.finished.wait(10000));
        // The notice arrives through operationFailed although the replay goes on, so that signal
        // alone does not mean the replay has ended.
        QCOMPARE(order, (QStringList{QStringLiteral("文件未正常结束，已恢复 4 帧"), "reset"}));
        // The total counts the four recovered frames, not the five that were written.
        QCOMPARE(run.progress.first(), qMakePair(0, 4));
        QCOMPARE(run.progress.last(), qMakePair(4, 4));
        QTRY_COMPARE(run.replayer.model()->rowCount(), 4);
    }

    void everyFormatPlays_data()
    {
        QTest::addColumn<QString>("suffix");
        for (const char *s : {"brvt", "csv", "asc", "trc", "blf"})
            QTest::addRow("%s", s) << QString::fromLatin1(s);
    }
    void everyFormatPlays()
    {
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        // The suffix alone decides which format is written, and the replayer is then given the
        // same name.
        const QString path = dir.filePath(QStringLiteral("t.") + suffix);
        const QList<CanFrame> frames = framesAt({1000, 2000, 3000});
        QVERIFY(CanTraceIo::write(path, frames).ok());
        // No reader is set here, so this covers the one the replayer has from the start.
        DataReplayer replayer;
        replayer.setClock(std::make_unique<FakeClock>());
        QAbstractItemModelTester tester(replayer.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<CanFrame> played;
        connect(&replayer, &DataReplayer::framesPlayed, this, [&](const QList<CanFrame> &b) { played += b; },
                Qt::DirectConnection);
        QSignalSpy finished(&replayer, &DataReplayer::playbackFinished);
        QVERIFY(replayer.startPlayback(QUrl::fromLocalFile(path).toString(), 10.0));
        QVERIFY(finished.wait(10000));
        QCOMPARE(played.size(), 3);
        // The last frame must keep both its id and its time of 3000 us, so a format that shifted
        // times to begin at zero would fail.
        QCOMPARE(played.last().canId, 2u);
        QCOMPARE(played.last().timestampUs, 3000ull);
        QTRY_COMPARE(replayer.model()->rowCount(), 3);
    }

    void groupedCsvPlaysOneFramePerGroup()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("g.csv"));
        // Two groups that stand for 40 and 2 frames. The replay plays one frame for each group, so
        // the progress ends at 2 of 2 and not at 42.
        QVERIFY(CanTraceCsv::writeAggregate(path, {{frame(1, 1, QByteArray()), 40}, {frame(2, 2, QByteArray()), 2}}).ok());
        DataReplayer replayer;
        replayer.setClock(std::make_unique<FakeClock>());
        QAbstractItemModelTester tester(replayer.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy finished(&replayer, &DataReplayer::playbackFinished);
        QSignalSpy progress(&replayer, &DataReplayer::progressUpdated);
        // A plain path works as well as the URL text used in the other file tests.
        QVERIFY(replayer.startPlayback(path, 1.0));
        QVERIFY(finished.wait(10000));
        QCOMPARE(progress.last().at(0).toInt(), 2);
        QCOMPARE(progress.last().at(1).toInt(), 2);
    }
};

// Creates a QCoreApplication without a GUI. Its event loop is needed by the waits on signals and
// by signals queued from other threads.
QTEST_GUILESS_MAIN(TestDataReplayer)
#include "tst_datareplayer.moc"
