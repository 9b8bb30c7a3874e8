/*
 * Checks how the manager submits frames, matches the SDK's results to them and runs bursts, with a
 * fake SDK and a hand-set clock in place of hardware and time. Each test builds its own rig,
 * connects it, queues results with `fake.ack` and then calls `poll`, which is when the manager
 * reads them. Track ids start at 1 for a new rig and go up by one per accepted frame, so tests
 * name results by plain numbers. Burst timer ticks are invoked by hand, so the clock decides what
 * counts as late. Logs are cleared just before the step under test, because connecting writes to
 * them too.
 */
#include "managerrig.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_BrivetManagerSend : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cache;

    // Builds a frame whose payload counts up from 1, so `frame(0x10, 3)` carries 01 02 03 and a
    // shifted or cut copy shows at once.
    static BRIVET_Frame frame(quint32 id, int len, quint8 flags = 0)
    {
        BRIVET_Frame f{};
        f.canId = id;
        f.flags = flags;
        f.dataLen = quint8(len);
        // The copy stops at the 64 bytes the array holds, while `dataLen` keeps the length asked
        // for.
        for (int i = 0; i < std::min(len, 64); ++i)
            f.data[i] = quint8(i + 1);
        return f;
    }

private slots:
    // Qt Test runs this once before the first test, so the redirect is in place before any manager
    // exists.
    void initTestCase() { redirectTraceCache(m_cache.path()); }

    // An `acceptLimit` of -1 lets the fake take every frame. A successful call returns the number
    // accepted, even when that is 0, while each SDK error becomes -1, so a caller can tell a full
    // queue from a failure.
    void submitResults_data()
    {
        QTest::addColumn<int>("sendResult");
        QTest::addColumn<int>("acceptLimit");
        QTest::addColumn<int>("expected");
        QTest::addRow("all accepted") << 0 << -1 << 3;
        QTest::addRow("partial") << 0 << 2 << 2;
        QTest::addRow("partial none") << 0 << 0 << 0;
        QTest::addRow("invalid frame") << BRIVET_E_INVALID_ARG << -1 << -1;
        QTest::addRow("link down") << BRIVET_E_NOT_CONNECTED << -1 << -1;
        QTest::addRow("path failed") << BRIVET_E_IO << -1 << -1;
    }
    void submitResults()
    {
        QFETCH(int, sendResult);
        QFETCH(int, acceptLimit);
        QFETCH(int, expected);
        ManagerRig rig;
        rig.connectClassic();
        rig.fake.sendResult = sendResult;
        rig.fake.acceptLimit = acceptLimit;
        rig.clearLogs();
        QCOMPARE(rig.m->submitFrames({frame(1, 1), frame(2, 2), frame(3, 3)}, false), expected);
        // Only accepted frames wait for a result: 2 of 3 accepted leaves 2 pending, and the -1 of
        // a failed call is raised to 0 because nothing was queued.
        QCOMPARE(rig.m->pendingTxCountForTesting(), std::max(expected, 0));
        // Failures are reported by the return value alone; `submitFrames` itself puts no text in
        // front of the user.
        QVERIFY(rig.messages.isEmpty());
    }

    // Covers the answers given before the SDK is reached: -1 without a usable link and 0 for an
    // empty list, which is no error.
    void submitRefusedWithoutSdkCall()
    {
        ManagerRig rig;
        QCOMPARE(rig.m->submitFrames({frame(1, 1)}, false), -1); // not connected
        rig.connectClassic();
        rig.fake.calls.clear();
        QCOMPARE(rig.m->submitFrames({}, false), 0);
        QCOMPARE(rig.fake.count("Send"), 0);
        rig.fake.stats.txReady = 0;
        // The manager learns of the lost transmit readiness from this poll. The calls are cleared
        // after it, so the count below covers the submit alone.
        rig.poll();
        rig.fake.calls.clear();
        QCOMPARE(rig.m->submitFrames({frame(1, 1)}, false), -1);
        QCOMPARE(rig.fake.count("Send"), 0);
    }

    // Follows three kinds of frame from submit to confirmation: the model first shows them as
    // waiting, then one signal delivers the confirmed copies.
    void pendingAndTraceCopies()
    {
        ManagerRig rig;
        rig.connectFd();
        QCOMPARE(rig.m->submitFrames({frame(0x10, 3), frame(0x11, 8, BRIVET_FLAG_REMOTE | BRIVET_FLAG_EXTENDED),
                                      frame(0x12, 12, BRIVET_FLAG_FD | BRIVET_FLAG_BRS)},
                                     false),
                 3);
        rig.refreshModel();
        const QList<CanFrame> rows = rig.m->model()->snapshotFrames();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).data, QByteArray::fromHex("010203"));
        QCOMPARE(rows.at(0).status, int(TxStatus::AwaitingAck));
        QCOMPARE(int(rows.at(0).direction), 1);
        // The first accepted frame gets track id 1, the same number the acknowledgements below use
        // to find it.
        QCOMPARE(rows.at(0).txTrackId, 1u);
        QVERIFY(rows.at(1).isRtr && rows.at(1).isExtended);
        QCOMPARE(int(rows.at(1).dlc), 8); // the length survives as zero bytes in the trace
        QVERIFY(rows.at(2).isFd && rows.at(2).isBrs);
        QCOMPARE(int(rows.at(2).dlc), 12);

        // The confirmed copies carry what was sent, with the acknowledgement time.
        QSignalSpy tx(rig.m.get(), &BrivetManager::framesTransmittedBatch);
        rig.fake.ack(1, 1, 111);
        rig.fake.ack(2, 1, 222);
        rig.fake.ack(3, 1, 333);
        rig.poll();
        // Three results read in one poll arrive as one batch, not as three signals.
        QCOMPARE(tx.count(), 1);
        const QList<CanFrame> confirmed = tx.at(0).at(0).value<QList<CanFrame>>();
        QCOMPARE(confirmed.size(), 3);
        QCOMPARE(confirmed.at(0).timestampUs, 111ull);
        QCOMPARE(confirmed.at(0).status, int(TxStatus::Sent));
        QCOMPARE(int(confirmed.at(0).direction), 1);
        QCOMPARE(int(confirmed.at(0).rawDlc), 0xFF);
        QVERIFY(confirmed.at(0).hasControllerState);
        // The remote frame is confirmed without data bytes but keeps its length of 8, unlike its
        // trace row, which shows the length as zero bytes.
        QVERIFY(confirmed.at(1).data.isEmpty());
        QCOMPARE(int(confirmed.at(1).dlc), 8);
        QCOMPARE(confirmed.at(2).data.size(), 12);
        QCOMPARE(rig.m->statistics()->txCount(), 3);
    }

    // Feeds all four result states in one drain, plus an unknown and a repeated id, and checks
    // that each row takes its own state. The arguments of `ack` are the track id, the state, the
    // time and a detail code.
    void drainResults()
    {
        ManagerRig rig;
        rig.connectClassic();
        QCOMPARE(rig.m->submitFrames({frame(1, 1), frame(2, 1), frame(3, 1), frame(4, 1), frame(5, 1)}, false), 5);
        QSignalSpy tx(rig.m.get(), &BrivetManager::framesTransmittedBatch);
        rig.fake.ack(1, 1, 1000);
        rig.fake.ack(2, 2, 0, 31);
        rig.fake.ack(3, 3);
        rig.fake.ack(4, 4, 0, 121);
        rig.fake.ack(5, 4, 0, 0);
        rig.fake.ack(99, 1, 5); // unknown
        // Frame 1 was settled by the first record, so this later state 2 finds nothing pending and
        // its row stays at 1.
        rig.fake.ack(1, 2); // duplicate
        bool single = false;
        // Seven records are read but the result is 1, because only state 1 counts as transmitted;
        // the same single frame makes up the signal's batch.
        QCOMPARE(rig.m->drainTxResults(single), 1);
        QVERIFY(!single);
        QCOMPARE(tx.count(), 1);
        QCOMPARE(tx.at(0).at(0).value<QList<CanFrame>>().size(), 1);
        rig.refreshModel();
        const QList<CanFrame> rows = rig.m->model()->snapshotFrames();
        QCOMPARE(rows.at(0).status, 1);
        QCOMPARE(rows.at(0).timestampUs, 1000ull);
        QCOMPARE(rows.at(1).status, 2);
        QCOMPARE(rows.at(2).status, 3);
        QCOMPARE(rows.at(3).status, 4);
        QCOMPARE(rows.at(4).status, 4);
        // Any final state takes a frame off the pending list, so failed and unconfirmed frames do
        // not hold up later ones.
        QCOMPARE(rig.m->pendingTxCountForTesting(), 0);

        // A read that fails applies nothing.
        QCOMPARE(rig.m->submitFrames({frame(6, 1)}, false), 1);
        // Ids go on from the five used above, so this frame is number 6.
        rig.fake.ack(6, 1, 10);
        rig.fake.txResultsReadResult = BRIVET_TIMEOUT;
        QCOMPARE(rig.m->drainTxResults(single), 0);
        // The frame stays pending after the failed read, so a later drain can still settle it.
        QCOMPARE(rig.m->pendingTxCountForTesting(), 1);
    }

    // Several unconfirmed frames found in one poll are reported by a single message with their
    // count, here 2.
    void unconfirmedMessageInPoll()
    {
        ManagerRig rig;
        rig.connectClassic();
        rig.m->submitFrames({frame(1, 1), frame(2, 1)}, false);
        rig.fake.ack(1, 4, 0, 121);
        rig.fake.ack(2, 4, 0, 121);
        rig.clearLogs();
        rig.poll();
        QCOMPARE(rig.messages,
                 QStringList{"2 帧发送未确认：5 秒内未收到成功回执，发送通道仍可继续使用"});
    }

    // With interval 0 no timer runs: the start fills a window of 64 frames and each poll tops it
    // up as results come in. At 30 answers a tick the 200 frames take 7 ticks, and the pending
    // count reads 64 for four ticks, then 50, 20 and 0.
    void burstAtIntervalZero()
    {
        ManagerRig rig;
        rig.connectClassic();
        QSignalSpy progress(rig.m.get(), &BrivetManager::burstProgressUpdated);
        QSignalSpy finished(rig.m.get(), &BrivetManager::burstFinished);
        rig.m->startBurstSend("100", false, false, 8, "00", true, false, 200, 0);
        QVERIFY(rig.m->isBurstSending());
        QCOMPARE(rig.fake.sent.size(), 64);
        QCOMPARE(rig.m->burstPendingCountForTesting(), 64);
        QVERIFY(!rig.m->isBurstTimerActiveForTesting());
        int ticks = 0;
        int answered = 0;
        // The limit of 100 ticks keeps a burst that never ends from hanging the test.
        while (rig.m->isBurstSending() && ticks < 100) {
            // The adapter answers 30 frames per tick, the last ten of the burst as failures.
            const QList<uint32_t> ids = rig.fake.sentIds.mid(0, 30);
            // The answered ids are taken off before the poll, because the poll sends more frames
            // and adds their ids to the same list.
            rig.fake.sentIds = rig.fake.sentIds.mid(ids.size());
            for (uint32_t id : ids)
                rig.fake.ack(id, id > 190 ? 2 : 1, id);
            answered += int(ids.size());
            rig.poll();
            // Every tick refills the window and reports the frames answered so far.
            QCOMPARE(rig.m->burstPendingCountForTesting(), std::min(64, 200 - answered));
            // Progress counts answered frames whether they succeeded or failed, so it reaches 200
            // even though the last ten fail.
            QCOMPARE(progress.last().at(0).toInt(), answered);
            QCOMPARE(progress.last().at(1).toInt(), 200);
            ++ticks;
        }
        QVERIFY(!rig.m->isBurstSending());
        QCOMPARE(progress.count(), ticks);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(rig.fake.sent.size(), 200);
        QCOMPARE(rig.fake.sent.at(199).canId, 0x100u + 199);
        QCOMPARE(rig.messages.last(), QStringLiteral("连发结束：目标 200，确认成功 190，失败/未确认 10"));
        // A burst that runs to its end has nothing left in the queue, so no abort is issued.
        QCOMPARE(rig.fake.count("AbortTx"), 0);
    }

    // When the SDK takes only part of a window, the refused frames must be built again with the
    // same id and data. Here 10 of 30 are accepted, and the next poll has to go on at step 10; had
    // the refused frames used up their steps, the ids would show a gap.
    void burstPartialAcceptanceRebuildsSameSteps()
    {
        ManagerRig rig;
        rig.connectClassic();
        rig.fake.acceptLimit = 10;
        rig.m->startBurstSend("0", false, false, 1, "00", true, true, 30, 0);
        QCOMPARE(rig.fake.sent.size(), 10);
        rig.fake.acceptLimit = -1;
        rig.poll();
        QCOMPARE(rig.fake.sent.size(), 30);
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(rig.fake.sent.at(i).canId, quint32(i));
            QCOMPARE(int(rig.fake.sent.at(i).data[0]), i);
        }
    }

    // With an interval, the start sends one frame and each tick sends one more until 64 are
    // unanswered. The 80 ticks therefore give 1 + 63 frames, and the remaining 6 go out only after
    // the results are read.
    void burstAtIntervalTen()
    {
        ManagerRig rig;
        rig.connectClassic();
        rig.m->startBurstSend("1", false, false, 1, "00", false, false, 70, 10);
        QCOMPARE(rig.fake.sent.size(), 1);
        QVERIFY(rig.m->isBurstTimerActiveForTesting());
        for (int i = 0; i < 80; ++i)
            rig.invoke("onBurstTimerTimeout");
        QCOMPARE(rig.fake.sent.size(), 64); // none while 64 await results
        rig.fake.ackAll();
        rig.poll();
        for (int i = 0; i < 10; ++i)
            rig.invoke("onBurstTimerTimeout");
        QCOMPARE(rig.fake.sent.size(), 70);
        // The timer stops once the last frame is sent, but the burst stays active until the final
        // 6 results are in.
        QVERIFY(!rig.m->isBurstTimerActiveForTesting());
        QVERIFY(rig.m->isBurstSending());
        rig.fake.ackAll();
        rig.poll();
        QVERIFY(!rig.m->isBurstSending());
        QCOMPARE(rig.messages.last(), QStringLiteral("连发结束：目标 70，确认成功 70，失败/未确认 0"));
    }

    // A burst keeps to its clock: a tick on time (or early) sends one frame, a tick that comes
    // late also sends the frames whose slot passed a whole interval ago, within the window.
    void burstKeepsToItsClock_data()
    {
        QTest::addColumn<QList<int>>("advances"); // ms on the clock before each tick
        QTest::addColumn<QList<int>>("sent");     // frames sent after each tick
        QTest::addRow("ticks on time") << QList<int>{10, 10, 10} << QList<int>{2, 3, 4};
        QTest::addRow("ticks early") << QList<int>{0, 0, 0} << QList<int>{2, 3, 4};
        // At 19 ms the slot at 10 is served and the slot at 20 is still ahead, so one frame goes
        // out; the tick at 29 then serves the slot at 20.
        QTest::addRow("late by less than an interval") << QList<int>{19, 10} << QList<int>{2, 3};
        // The second tick comes at 60 with slots 20 to 50 open. All four are at least one interval
        // old, which takes the count from 2 to 6, while slot 60 waits for the tick at 70.
        QTest::addRow("one tick five intervals late") << QList<int>{10, 50, 10} << QList<int>{2, 6, 7};
        // About a thousand slots have passed, but only 63 places are free beside the unanswered
        // first frame.
        QTest::addRow("a long stall, within the window") << QList<int>{10000} << QList<int>{64};
    }
    void burstKeepsToItsClock()
    {
        QFETCH(QList<int>, advances);
        QFETCH(QList<int>, sent);
        ManagerRig rig;
        rig.connectClassic();
        rig.m->startBurstSend("1", false, false, 1, "00", false, false, 100, 10);
        // The start itself sends the frame of slot 0, which is why the expected counts begin at 2.
        QCOMPARE(rig.fake.sent.size(), 1);
        QList<int> counts;
        for (int ms : advances) {
            rig.clock.advance(ms);
            rig.invoke("onBurstTimerTimeout");
            counts << int(rig.fake.sent.size());
        }
        QCOMPARE(counts, sent);
        rig.m->stopBurstSend(true);
    }

    // The number of frames is held between 1 and 1000000. The limit is read back from the progress
    // signal, so at least one result has to be polled before it can be checked.
    void burstCountClamp_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("target");
        QTest::addRow("zero") << 0 << 1;
        QTest::addRow("negative") << -5 << 1;
        QTest::addRow("above a million") << 2000000 << 1000000;
    }
    void burstCountClamp()
    {
        QFETCH(int, count);
        QFETCH(int, target);
        ManagerRig rig;
        rig.connectClassic();
        QSignalSpy progress(rig.m.get(), &BrivetManager::burstProgressUpdated);
        rig.m->startBurstSend("1", false, false, 1, "00", false, false, count, 10);
        rig.fake.ackAll();
        rig.poll();
        QCOMPARE(progress.last().at(1).toInt(), target);
        rig.m->stopBurstSend(true);
    }

    // A burst of one frame that ends unconfirmed gives only the single-frame text, with no count
    // and no closing summary. From two frames on, the count message comes first and the summary
    // follows.
    void unconfirmedBursts()
    {
        ManagerRig rig;
        rig.connectClassic();
        rig.m->startBurstSend("1", false, false, 1, "00", false, false, 1, 0);
        rig.fake.ack(1, 4, 0, 121);
        rig.clearLogs();
        rig.poll();
        QCOMPARE(rig.messages, QStringList{"单帧发送未确认：5 秒内未收到成功回执，可以继续发送"});

        rig.m->startBurstSend("1", false, false, 1, "00", false, false, 2, 0);
        // The first burst used id 1, so the two frames of this one are 2 and 3.
        rig.fake.ack(2, 4, 0, 121);
        rig.fake.ack(3, 1, 9);
        rig.clearLogs();
        rig.poll();
        QCOMPARE(rig.messages, (QStringList{"1 帧发送未确认：5 秒内未收到成功回执，发送通道仍可继续使用",
                                            "连发结束：目标 2，确认成功 1，失败/未确认 1"}));
    }

    void burstErrorPaths_data()
    {
        QTest::addColumn<QString>("idHex");
        QTest::addColumn<int>("dlc");
        QTest::addColumn<int>("sendResult");
        // Nine hex digits do not fit in 32 bits. The fake would accept a send here, so the failure
        // has to come from reading the identifier.
        QTest::addRow("identifier beyond 32 bits") << "123456789" << 8 << 0;
        QTest::addRow("classic length 12 refused") << "1" << 12 << BRIVET_E_INVALID_ARG;
    }
    void burstErrorPaths()
    {
        QFETCH(QString, idHex);
        QFETCH(int, dlc);
        QFETCH(int, sendResult);
        ManagerRig rig;
        rig.connectClassic();
        rig.fake.sendResult = sendResult;
        rig.clearLogs();
        rig.m->startBurstSend(idHex, false, false, dlc, "00", false, false, 10, 0);
        QVERIFY(!rig.m->isBurstSending());
        // Both failures leave through the same abort path, whether or not a frame ever reached the
        // SDK.
        QCOMPARE(rig.fake.count("AbortTx"), 1);
        const int aborted = int(rig.log.indexOf("msg:已手动终止连续发送"));
        QVERIFY(aborted >= 0);
        // The order matters to listeners: the abort text, then the end signal, then the reason, so
        // the reason is the last message shown.
        QCOMPARE(rig.log.at(aborted + 1), QStringLiteral("burstFinished"));
        QCOMPARE(rig.log.at(aborted + 2), QStringLiteral("msg:连发停止：报文参数无效或设备未连接"));
    }

    // Separates three ways to stop: a user abort, which also clears the SDK queue, a plain stop,
    // which only ends the burst, and `abortSending`, which leaves the burst to end by its results.
    void burstStopSemantics()
    {
        ManagerRig rig;
        rig.connectClassic();
        rig.clearLogs();
        rig.m->stopBurstSend(true);
        // Stopping when no burst runs must leave no trace, neither text nor signal.
        QVERIFY(rig.log.isEmpty());

        rig.m->startBurstSend("1", false, false, 1, "00", false, false, 100, 0);
        rig.clearLogs();
        // A new start aborts the running burst first.
        rig.m->startBurstSend("2", false, false, 1, "00", false, false, 100, 0);
        QCOMPARE(rig.fake.count("AbortTx"), 1);
        QCOMPARE(rig.log.count("burstFinished"), 1);

        // The QML call without an argument is not a user abort.
        rig.clearLogs();
        QVERIFY(QMetaObject::invokeMethod(rig.m.get(), "stopBurstSend"));
        QCOMPARE(rig.fake.count("AbortTx"), 0);
        QCOMPARE(rig.log, QStringList{"burstFinished"});
        QVERIFY(!rig.m->isBurstSending());

        // Frames settled as not sent after an abort count neither way.
        ManagerRig rig2;
        rig2.connectClassic();
        rig2.m->startBurstSend("1", false, false, 1, "00", false, false, 64, 0);
        rig2.m->abortSending();
        QCOMPARE(rig2.fake.count("AbortTx"), 1);
        // The burst is still active after the abort because its 64 frames are unanswered; it ends
        // when the poll has settled all of them.
        QVERIFY(rig2.m->isBurstSending());
        const QList<uint32_t> ids = rig2.fake.sentIds;
        for (uint32_t id : ids)
            rig2.fake.ack(id, id <= 32 ? 1 : 3, id);
        rig2.poll();
        QVERIFY(!rig2.m->isBurstSending());
        // The 32 frames in state 3 complete the burst without counting as confirmed or failed, so
        // the two totals add up to 32 and not 64.
        QCOMPARE(rig2.messages.last(), QStringLiteral("连发结束：目标 64，确认成功 32，失败/未确认 0"));
    }

    // Without a connection the start gives one message and leaves no burst behind.
    void burstNotStarted()
    {
        ManagerRig rig;
        rig.m->startBurstSend("1", false, false, 1, "00", false, false, 10, 0);
        QCOMPARE(rig.messages, QStringList{"发送失败：设备未连接！"});
        QVERIFY(!rig.m->isBurstSending());
    }

    void burstElapsedText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::addRow("zero") << qint64(0) << "00:00:00.000";
        QTest::addRow("61.5 s") << qint64(61500) << "00:01:01.500";
        // 3723004 ms is 3600000 + 120000 + 3000 + 4, which fills every field and checks the zero
        // padding. The row after it shows that hours run past 24 and do not wrap.
        QTest::addRow("1 h 2 min 3.004 s") << qint64(3723004) << "01:02:03.004";
        QTest::addRow("25 h") << qint64(90000000) << "25:00:00.000";
    }
    void burstElapsedText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(BrivetManager::burstElapsedTextFor(ms), text);
    }

    // Elapsed time is measured from the clock value at the start, here 1000, so it reads 0 first.
    // Stopping takes a last reading by itself: 61500 + 500 gives 62000 without an update call.
    void burstElapsedOnClock()
    {
        ManagerRig rig;
        rig.connectClassic();
        rig.clock.set(1000);
        rig.m->startBurstSend("1", false, false, 1, "00", false, false, 10, 10);
        QCOMPARE(rig.m->burstElapsedMs(), 0);
        rig.clock.advance(61500);
        rig.m->updateBurstElapsed();
        QCOMPARE(rig.m->burstElapsedText(), QStringLiteral("00:01:01.500"));
        rig.clock.advance(500);
        rig.m->stopBurstSend();
        QCOMPARE(rig.m->burstElapsedMs(), 62000);
        rig.clock.advance(500);
        rig.m->updateBurstElapsed();
        QCOMPARE(rig.m->burstElapsedMs(), 62000); // kept until the next start
    }

    void asyncSend()
    {
        ManagerRig rig;
        // Unlike a burst, this call fails without a message when there is no connection, so the
        // caller has to look at the result.
        QVERIFY(!rig.m->asyncSendCanFrame(0x12, false, false, "11 22 33"));
        QVERIFY(rig.messages.isEmpty());
        rig.connectFd();
        QVERIFY(rig.m->asyncSendCanFrame(0x12, false, false, "0a ff 33"));
        QCOMPARE(int(rig.fake.sent.last().dataLen), 3);
        QCOMPARE(int(rig.fake.sent.last().data[1]), 0xFF);
        // On the FD link the frame goes out with flag 0x04 although neither flag argument is set.
        QCOMPARE(int(rig.fake.sent.last().flags), 0x04);
        rig.fake.sendResult = BRIVET_E_INVALID_ARG; // the SDK refuses length 65
        QVERIFY(!rig.m->asyncSendCanFrame(0x12, false, false, QString("AA").repeated(65)));
    }

    // Covers a single send with its refusals and its stepping of id and data.
    void singleSend()
    {
        ManagerRig rig;
        QVERIFY(!rig.m->executeSingleSend("123", false, false, 8, "11", false, false, 0));
        rig.connectClassic();
        QVERIFY(!rig.m->executeSingleSend("123", false, false, 8, "11", false, false, 0, true)); // BRS in classic
        QCOMPARE(rig.fake.count("Send"), 0);
        // The step of 1 is applied before sending. The id 7FF + 1 is 800, which wraps to 0 in 11
        // bits, and the data 12 FF becomes 13 00 because the carry moves from the last byte to the
        // one before it.
        QVERIFY(rig.m->executeSingleSend("7FF", false, false, 2, "12FF", true, true, 1));
        QCOMPARE(rig.fake.sent.last().canId, 0u);
        QCOMPARE(int(rig.fake.sent.last().data[0]), 0x13);
        QCOMPARE(int(rig.fake.sent.last().data[1]), 0x00);
        QVERIFY(rig.messages.filter("打开").size() == 1);
    }
};

QTEST_MAIN(tst_BrivetManagerSend)
#include "tst_brivetmanager_send.moc"
