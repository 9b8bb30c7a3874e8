/*
 * Checks when periodic tasks and the steps of the sequence list are sent, and which signals go
 * with them. Each test sets an absolute time on a manual clock and then calls the tick slot by
 * name, so a test decides exactly which moments the manager sees. A wrapper around the fake SDK's
 * send function records the ids of every batch, and the rig turns the sequence signals and status
 * messages into one text log. Comparing the two shows what was sent, at which tick and in what
 * order it was announced.
 */
#include "managerrig.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Periodic tasks and the sequence list, driven by their tick slots on a hand-advanced clock.
class tst_BrivetManagerTasks : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cache;

    // Holds one inner list per send call, so frames that were due together can be told from frames
    // sent in separate calls.
    struct SubmitLog
    {
        QList<QList<quint32>> batches;
    };

    // Returns the fake's function table with its batch send wrapped. Both the fake and the log are
    // used by reference and must outlive any manager built on the table.
    static BrivetApi recording(FakeBrivetApi &fake, SubmitLog &log)
    {
        BrivetApi api = fake.table();
        // The original function is kept before the entry is replaced, since the wrapper has to
        // pass the call on to it.
        auto inner = api.SendBatchContinuingOnTimeout;
        api.SendBatchContinuingOnTimeout = [inner, &log](uint64_t h, const BRIVET_Frame *f, uint32_t n, uint32_t *ids,
                                                         uint32_t *accepted) {
            QList<quint32> batch;
            for (uint32_t i = 0; i < n; ++i)
                batch << f[i].canId;
            // The batch is logged before the call goes on, so a batch the fake refuses is recorded
            // as well.
            log.batches << batch;
            return inner(h, f, n, ids, accepted);
        };
        return api;
    }

    // Owns the fake SDK, the clock, the manager and the log for one test. What the manager refers
    // to is declared before it, so it is built first.
    struct TaskRig
    {
        FakeBrivetApi fake;
        SubmitLog submits;
        ManualClock clock;
        std::unique_ptr<BrivetManager> m;
        QStringList log;
        TaskRig()
        {
            m = std::make_unique<BrivetManager>(recording(fake, submits));
            m->setClockSourceForTesting(clock.source());
            BrivetManager *p = m.get();
            // Connected in the constructor, so these recorders run before any handler a test adds
            // later: Qt calls the slots of a signal in the order they were connected. The bool is
            // written as a number, giving `state(1)` and `state(0)`.
            QObject::connect(p, &BrivetManager::sequenceSendingStateChanged, p,
                             [this](bool r) { log << QStringLiteral("state(%1)").arg(r); });
            QObject::connect(p, &BrivetManager::sequenceFinished, p, [this] { log << "finished"; });
            QObject::connect(p, &BrivetManager::sequenceProgressUpdated, p,
                             [this](int i, int n) { log << QStringLiteral("progress(%1,%2)").arg(i).arg(n); });
            QObject::connect(p, &BrivetManager::statusMessageUpdated, p, [this](const QString &s) { log << "msg:" + s; });
        }
        // The log is declared after the manager and would be destroyed before it. Resetting the
        // manager first keeps the log alive for any signal sent while the manager closes.
        ~TaskRig() { m.reset(); }
        // Opens a classic link, or an FD link on request, and then drops what connecting wrote, so
        // a test sees only its own entries.
        void connect(bool fd = false)
        {
            if (fd)
                m->toggleConnection(true, 0, 1000000, 3, 15, 4, 1, 2000000, 5, 4, 1, 1);
            else
                m->toggleConnection(false, 0, 1000000, 3, 15, 4, 1);
            log.clear();
            submits.batches.clear();
        }
        // Sets the absolute time before the tick, because the slot compares the clock with each
        // task's due time.
        void periodicAt(qint64 t)
        {
            clock.set(t);
            QMetaObject::invokeMethod(m.get(), "onPeriodicTimerTick");
        }
        // The steps of the timing table: A after 100 ms, B after 50 ms, C after 200 ms.
        QMap<QString, uint> addSteps()
        {
            // The braces evaluate from left to right, so the steps are added as A, B, C; the map
            // only sorts the returned ids by name.
            return {{"A", m->addSequenceTask("A", false, false, 1, "", 100)},
                    {"B", m->addSequenceTask("B", false, false, 1, "", 50)},
                    {"C", m->addSequenceTask("C", false, false, 1, "", 200)}};
        }
        void sequenceAt(qint64 t)
        {
            clock.set(t);
            QMetaObject::invokeMethod(m.get(), "onSequenceStepTimeout");
        }
        // Every millisecond from `from` to `to`, as the 1 ms timer would.
        void sequenceRun(qint64 from, qint64 to)
        {
            // Both ends are included, so the next run in a test starts one millisecond after the
            // last one ended.
            for (qint64 t = from; t <= to; ++t)
                sequenceAt(t);
        }
    };

private slots:
    void initTestCase() { redirectTraceCache(m_cache.path()); }

    // Each row lists tick times and the batches they must produce. A tick with nothing due adds no
    // batch, which is why 8 ticks give 7 batches in the first row.
    void periodicSchedule_data()
    {
        QTest::addColumn<QList<qint64>>("ticks");
        QTest::addColumn<QList<QList<quint32>>>("batches");
        const quint32 A = 0xA, B = 0xB;
        // At 75, A is due since 50 and B since 60. A is 25 late, more than its interval of 10, so
        // it restarts at 75 + 10 = 85. B is 15 late, less than its 20, so it keeps its grid and is
        // next due at 80. Each is sent once; missed turns are not made up.
        QTest::addRow("10 and 20 ms with a stall")
            << QList<qint64>{5, 10, 20, 30, 40, 75, 80, 85}
            << QList<QList<quint32>>{{A}, {A, B}, {A}, {A, B}, {A, B}, {B}, {A}};
        // Due 50 and now exactly 60: not more than one interval late, so next due is 60.
        QTest::addRow("strict comparison") << QList<qint64>{10, 20, 30, 40, 60, 60, 70}
                                           << QList<QList<quint32>>{{A}, {A, B}, {A}, {A, B}, {A, B}, {A}, {A}};
    }
    void periodicSchedule()
    {
        QFETCH(QList<qint64>, ticks);
        QFETCH(QList<QList<quint32>>, batches);
        TaskRig rig;
        rig.connect();
        QVERIFY(rig.m->addPeriodicTask("A", false, false, 1, "01", 10) != 0);
        QVERIFY(rig.m->addPeriodicTask("B", false, false, 1, "02", 20) != 0);
        // First due times are the start time plus the interval, so the clock has to stand at 0
        // before the start for the tables to hold.
        rig.clock.set(0);
        QVERIFY(rig.m->startAllPeriodicTasks());
        QVERIFY(rig.m->isPeriodicTimerActiveForTesting());
        for (qint64 t : ticks)
            rig.periodicAt(t);
        QCOMPARE(rig.submits.batches, batches);
    }

    // Edits tasks while the timer runs. Every kind of edit gives its own first due time, and the
    // ticks are placed just before and just after it.
    void periodicChangesWhileRunning()
    {
        TaskRig rig;
        rig.connect();
        const uint a = rig.m->addPeriodicTask("A", false, false, 1, "01", 10);
        const uint c = rig.m->addPeriodicTask("C", false, false, 1, "03", 10);
        rig.m->setPeriodicTaskEnabled(c, false);
        rig.clock.set(0);
        QVERIFY(rig.m->startAllPeriodicTasks());
        rig.periodicAt(3);
        QVERIFY(rig.submits.batches.isEmpty());
        // Added while running: due at once, then every interval.
        rig.m->addPeriodicTask("B", false, false, 1, "02", 10);
        rig.periodicAt(4);
        QCOMPARE(rig.submits.batches.last(), QList<quint32>{0xB});
        // B went out at 4 from due 0, so it is next due at 10 with A.
        rig.periodicAt(10);
        // Tasks due together share one batch in the order they were added. C is still disabled and
        // stays out.
        QCOMPARE(rig.submits.batches.last(), (QList<quint32>{0xA, 0xB}));
        // Enabling while running schedules at now + interval.
        rig.clock.set(12);
        rig.m->setPeriodicTaskEnabled(c, true);
        // C was enabled at 12 and is due at 22, so this tick at 20 carries only A and B.
        rig.periodicAt(20);
        QCOMPARE(rig.submits.batches.last(), (QList<quint32>{0xA, 0xB}));
        rig.periodicAt(22);
        QCOMPARE(rig.submits.batches.last(), QList<quint32>{0xC});
        // A start while running reschedules everything to now + interval.
        rig.clock.set(23);
        QVERIFY(rig.m->startAllPeriodicTasks());
        const int before = int(rig.submits.batches.size());
        // A and B would have been due at 30 under the old plan; the restart at 23 moved everything
        // to 33.
        rig.periodicAt(30);
        QCOMPARE(int(rig.submits.batches.size()), before); // nothing due, no SDK call
        rig.periodicAt(33);
        // C stands before B because it was added earlier, even though it was enabled later.
        QCOMPARE(rig.submits.batches.last(), (QList<quint32>{0xA, 0xC, 0xB}));
        // Enabling while stopped waits for the next start.
        rig.m->stopAllPeriodicTasks();
        rig.m->setPeriodicTaskEnabled(c, false);
        rig.m->setPeriodicTaskEnabled(c, true);
        QVERIFY(!rig.m->isPeriodicTimerActiveForTesting());
        Q_UNUSED(a);
    }

    // Lists the cases in which a start is refused. Only an enabled task that does not fit the link
    // gives a message; a missing connection or nothing to run is silent.
    void periodicStartResults()
    {
        TaskRig rig;
        QVERIFY(!rig.m->startAllPeriodicTasks()); // not connected
        QVERIFY(rig.log.isEmpty());
        rig.connect();
        QVERIFY(!rig.m->startAllPeriodicTasks()); // empty
        // A length of 12 does not fit a classic link. Adding the task works all the same, and the
        // check comes at the start.
        const uint t = rig.m->addPeriodicTask("1", false, false, 12, "", 10);
        QVERIFY(!rig.m->startAllPeriodicTasks());
        QCOMPARE(rig.log, QStringList{"msg:周期任务包含与当前 CAN 模式不兼容的报文"});
        // A disabled task is left out of the check, so switching it off removes the message too.
        rig.m->setPeriodicTaskEnabled(t, false);
        rig.log.clear();
        QVERIFY(!rig.m->startAllPeriodicTasks()); // only disabled tasks
        QVERIFY(rig.log.isEmpty());
        // The last argument asks for BRS, which a classic link refuses even with a length of 8.
        const uint brs = rig.m->addPeriodicTask("2", false, false, 8, "", 10, true);
        QVERIFY(!rig.m->startAllPeriodicTasks());
        rig.m->setPeriodicTaskEnabled(brs, false);
        rig.m->addPeriodicTask("3", false, false, 8, "", 10);
        QVERIFY(rig.m->startAllPeriodicTasks());
        // Ids count up from 1, so 3 is the task added just before. No task is enabled now, yet the
        // next start returns true because the timer is still running.
        rig.m->setPeriodicTaskEnabled(3, false);
        QVERIFY(rig.m->startAllPeriodicTasks()); // the timer already runs

        TaskRig fd;
        fd.connect(true);
        // On the FD link, a task with its third argument set is refused with the same text.
        fd.m->addPeriodicTask("1", false, true, 8, "", 10);
        QVERIFY(!fd.m->startAllPeriodicTasks());
        QCOMPARE(fd.log.last(), QStringLiteral("msg:周期任务包含与当前 CAN 模式不兼容的报文"));
    }

    // Losing the link stops the timer but keeps the list, so a new connection can go on with the
    // same tasks.
    void periodicStopsWithoutConnection()
    {
        TaskRig rig;
        rig.connect();
        rig.m->addPeriodicTask("1", false, false, 1, "", 10);
        QVERIFY(rig.m->startAllPeriodicTasks());
        rig.m->disconnectDevice();
        QVERIFY(!rig.m->isPeriodicTimerActiveForTesting());
        // The tasks, their flags and the id counter survive the close.
        rig.connect();
        // Id 2 shows that the counter went on from the first connection and was not reset.
        QCOMPARE(rig.m->addPeriodicTask("2", false, false, 1, "", 10), 2u);
        QVERIFY(rig.m->startAllPeriodicTasks());
        rig.periodicAt(10);
        QCOMPARE(rig.submits.batches.size(), 1);
        // The old task and the new one are both due at this tick and go out in one batch.
        QCOMPARE(rig.submits.batches.last().size(), 2);
    }

    // Removing one task announces it, and removing the last one also stops the timer.
    void periodicRemoveAndClear()
    {
        TaskRig rig;
        rig.connect();
        QSignalSpy removed(rig.m.get(), &BrivetManager::periodicTaskRemoved);
        const uint a = rig.m->addPeriodicTask("1", false, false, 1, "", 10);
        QVERIFY(rig.m->startAllPeriodicTasks());
        // An unknown id returns false and sends no signal, so the count below is 1.
        QVERIFY(!rig.m->removePeriodicTask(99));
        QVERIFY(rig.m->removePeriodicTask(a));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).toUInt(), a);
        QVERIFY(!rig.m->isPeriodicTimerActiveForTesting());
        rig.m->addPeriodicTask("1", false, false, 1, "", 10);
        rig.m->clearPeriodicTasks();
        // Clearing the whole list sends no signal per task; the count still shows only the single
        // removal.
        QCOMPARE(removed.count(), 1);
        QVERIFY(!rig.m->startAllPeriodicTasks());
    }

    // Covers how the text fields become a stored task: the id is read as hex and masked, the data
    // is fitted to the length, and the interval is raised to at least 1.
    void parsingAndPayload_data()
    {
        QTest::addColumn<QString>("idHex");
        QTest::addColumn<bool>("isExt");
        QTest::addColumn<int>("dlc");
        QTest::addColumn<QString>("dataHex");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("added");
        QTest::addColumn<uint>("canId");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("storedInterval");
        // An empty id is not an error: it is read as 1.
        QTest::addRow("empty id") << "" << false << 0 << "" << 10 << true << 0x001u << "" << 10;
        // A standard id keeps its low 11 bits, so FFFFFFFF becomes 7FF. An id that does not even
        // fit in 32 bits is refused, as the next row shows.
        QTest::addRow("standard masked") << "FFFFFFFF" << false << 0 << "" << 10 << true << 0x7FFu << "" << 10;
        QTest::addRow("beyond 32 bits") << "123456789" << true << 0 << "" << 10 << false << 0u << "" << 0;
        // Blanks are ignored and the three bytes are filled up with 00 to the length of 4. The
        // interval 0 is stored as 1.
        QTest::addRow("blanks and padding") << "1" << false << 4 << "0102 03" << 0 << true << 1u << "01 02 03 00" << 1;
        // An odd number of digits gets a zero in front, so 123 is read as 01 23 and not as 12 30.
        QTest::addRow("odd digits") << "1" << false << 2 << "123" << -3 << true << 1u << "01 23" << 1;
        // Data beyond the length is dropped, which leaves AA for a length of 1.
        QTest::addRow("cut") << "1" << false << 1 << "AABB" << 5 << true << 1u << "AA" << 5;
    }
    void parsingAndPayload()
    {
        QFETCH(QString, idHex);
        QFETCH(bool, isExt);
        QFETCH(int, dlc);
        QFETCH(QString, dataHex);
        QFETCH(int, interval);
        QFETCH(bool, added);
        TaskRig rig;
        QSignalSpy spy(rig.m.get(), &BrivetManager::periodicTaskAdded);
        const uint id = rig.m->addPeriodicTask(idHex, isExt, false, dlc, dataHex, interval);
        QCOMPARE(id != 0, added);
        QCOMPARE(spy.count(), added ? 1 : 0);
        // A refused task sends no signal, so there is no stored value to compare; the rest of its
        // row is not read.
        if (!added)
            return;
        QFETCH(uint, canId);
        QFETCH(QString, shown);
        QFETCH(int, storedInterval);
        const PeriodicTaskUiInfo info = spy.at(0).at(0).value<PeriodicTaskUiInfo>();
        QCOMPARE(info.taskId, id);
        QCOMPARE(info.canId, canId);
        QCOMPARE(info.dataHex, shown);
        QCOMPARE(info.intervalMs, storedInterval);
        QCOMPARE(info.dlc, dlc);
        QVERIFY(info.enabled);
        QCOMPARE(info.sendCount, 0ull);
        // The payload has no BRS field.
        QCOMPARE(PeriodicTaskUiInfo::staticMetaObject.indexOfProperty("isBrs"), -1);
    }

    // The delay of a step runs before it is sent and counts from the due time of the step before.
    // A goes out at 100, B at 150, C at 350, and the loop brings A back at 350 + 100 = 450.
    void sequenceTiming()
    {
        TaskRig rig;
        rig.connect();
        rig.addSteps();
        rig.clock.set(0);
        rig.m->startSequenceSend(true);
        QCOMPARE(rig.log, QStringList{"state(1)"});
        QMap<qint64, quint32> sentAt;
        for (qint64 t = 1; t <= 460; ++t) {
            const int before = int(rig.submits.batches.size());
            rig.sequenceAt(t);
            // A new batch at this tick is stored under its time, so a step sent twice or at the
            // wrong moment changes the map.
            if (rig.submits.batches.size() > before)
                sentAt.insert(t, rig.submits.batches.last().first());
        }
        QCOMPARE(sentAt, (QMap<qint64, quint32>{{100, 0xA}, {150, 0xB}, {350, 0xC}, {450, 0xA}}));
        QVERIFY(rig.m->isSequenceSending());
    }

    // Runs the list once, without a loop. The end signals come before the progress of the last
    // step, so a listener sees `finished` while the progress still stands at 2 of 3.
    void sequenceSingleRunOrder()
    {
        TaskRig rig;
        rig.connect();
        rig.addSteps();
        rig.clock.set(0);
        rig.m->startSequenceSend(false);
        // The last step is due at 350; the extra 50 ms show that nothing follows the end.
        rig.sequenceRun(1, 400);
        QCOMPARE(rig.log, (QStringList{"state(1)", "progress(1,3)", "progress(2,3)", "state(0)", "finished",
                                       "progress(3,3)"}));
        QVERIFY(!rig.m->isSequenceSending());
    }

    // Disables a step while it is the next one due, after A went out at 100 and before B's time at
    // 150.
    void sequenceSkippedStep()
    {
        TaskRig rig;
        rig.connect();
        const uint b = rig.addSteps().value("B");
        rig.clock.set(0);
        rig.m->startSequenceSend(false);
        rig.sequenceRun(1, 120);
        rig.m->setSequenceTaskEnabled(b, false);
        QMap<qint64, quint32> sentAt;
        for (qint64 t = 121; t <= 400; ++t) {
            const int before = int(rig.submits.batches.size());
            rig.sequenceAt(t);
            if (rig.submits.batches.size() > before)
                sentAt.insert(t, rig.submits.batches.last().first());
        }
        // C's delay counts from B's due time, 150.
        QCOMPARE(sentAt, (QMap<qint64, quint32>{{350, 0xC}}));
        // The skipped step reports no progress, and C still reports 3 of 3: the first number is
        // the place in the list, not the count of steps sent.
        QVERIFY(!rig.log.contains("progress(2,3)"));
        QVERIFY(rig.log.contains("progress(3,3)"));
    }

    void sequenceAllDisabledWithLoopStaysSending()
    {
        TaskRig rig;
        rig.connect();
        const uint a = rig.m->addSequenceTask("A", false, false, 1, "", 10);
        rig.clock.set(0);
        rig.m->startSequenceSend(true);
        // Unlike the removal of the only step, disabling it leaves a looping run active; it just
        // sends nothing.
        rig.m->setSequenceTaskEnabled(a, false);
        rig.sequenceRun(1, 100);
        QVERIFY(rig.m->isSequenceSending());
        QVERIFY(rig.submits.batches.isEmpty());
        rig.m->setSequenceTaskEnabled(a, true);
        rig.sequenceRun(101, 200);
        QVERIFY(rig.m->isSequenceSending());
        QVERIFY(rig.submits.batches.isEmpty());
        // A start with nothing enabled does not run.
        TaskRig idle;
        idle.connect();
        const uint x = idle.m->addSequenceTask("A", false, false, 1, "", 10);
        idle.m->setSequenceTaskEnabled(x, false);
        idle.m->startSequenceSend(false);
        QVERIFY(!idle.m->isSequenceSending());
        QVERIFY(idle.log.isEmpty());
    }

    // Each row removes one step at a given time and lists what may still be logged and sent up to
    // 360.
    void sequenceRemoveWhileRunning_data()
    {
        QTest::addColumn<QString>("remove");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QStringList>("logAfter");
        QTest::addColumn<QList<quint32>>("sentAfter");
        // A was sent at 100 and B is next. Removing A moves B to the first place, so it reports 1
        // of 2 and C reports 2 of 2; neither is skipped or repeated.
        QTest::addRow("below the scheduled step") << "A" << qint64(120) << false
                                                  << QStringList{"progress(1,2)", "state(0)", "finished", "progress(2,2)"}
                                                  << QList<quint32>{0xB, 0xC};
        // C moves into the place of the removed step and becomes the next one sent, as 2 of 2.
        QTest::addRow("the scheduled step") << "B" << qint64(120) << false
                                            << QStringList{"state(0)", "finished", "progress(2,2)"}
                                            << QList<quint32>{0xC};
        // At 200 only C was left. Without a loop its removal leaves nothing to run, so the
        // sequence ends with no further send.
        QTest::addRow("last step without loop") << "C" << qint64(200) << false
                                                << QStringList{"state(0)", "finished"} << QList<quint32>{};
        // With a loop the run goes back to A. B follows 50 ms after A and is not in the list, so A
        // goes out later than 310.
        QTest::addRow("last step with loop") << "C" << qint64(200) << true << QStringList{"progress(1,2)"}
                                             << QList<quint32>{0xA};
    }
    void sequenceRemoveWhileRunning()
    {
        QFETCH(QString, remove);
        QFETCH(qint64, at);
        QFETCH(bool, loop);
        QFETCH(QStringList, logAfter);
        QFETCH(QList<quint32>, sentAfter);
        TaskRig rig;
        rig.connect();
        const QMap<QString, uint> ids = rig.addSteps();
        rig.clock.set(0);
        rig.m->startSequenceSend(loop);
        rig.sequenceRun(1, at);
        const int sentBefore = int(rig.submits.batches.size());
        // The log is cleared before the removal, since the removal itself can end the run and
        // write entries.
        rig.log.clear();
        QVERIFY(rig.m->removeSequenceTask(ids.value(remove)));
        rig.sequenceRun(at + 1, 360);
        QCOMPARE(rig.log, logAfter);
        QList<quint32> sent;
        // Only batches sent after the removal are compared.
        for (qsizetype i = sentBefore; i < rig.submits.batches.size(); ++i)
            sent << rig.submits.batches.at(i).first();
        QCOMPARE(sent, sentAfter);
    }

    void sequenceRemoveEdges()
    {
        TaskRig rig;
        rig.connect();
        const uint only = rig.m->addSequenceTask("A", false, false, 1, "", 100);
        rig.m->startSequenceSend(true);
        rig.log.clear();
        // Removing the only step ends the run at once, even with the loop on, without waiting for
        // a tick.
        QVERIFY(rig.m->removeSequenceTask(only));
        QCOMPARE(rig.log, (QStringList{"state(0)", "finished"}));
        QVERIFY(!rig.m->removeSequenceTask(only));

        // Removing at index 0 keeps the index at 0.
        const uint a = rig.m->addSequenceTask("A", false, false, 1, "", 100);
        rig.m->addSequenceTask("B", false, false, 1, "", 50);
        rig.clock.set(0);
        rig.m->startSequenceSend(false);
        // No step has been sent yet, so the scheduled step is the one removed and B takes over the
        // first place. It is then the only step and reports 1 of 1.
        QVERIFY(rig.m->removeSequenceTask(a));
        rig.log.clear();
        rig.sequenceRun(1, 100);
        QCOMPARE(rig.submits.batches.last().first(), 0xBu);
        QCOMPARE(rig.log, (QStringList{"state(0)", "finished", "progress(1,1)"}));
    }

    // Clearing during a run ends it with the usual two signals, and the list can be filled and
    // started again afterwards.
    void sequenceClearStopsAndEmpties()
    {
        TaskRig rig;
        rig.connect();
        const QMap<QString, uint> steps = rig.addSteps();
        rig.clock.set(0);
        rig.m->startSequenceSend(true);
        rig.sequenceRun(1, 120); // A sent, B next
        QCOMPARE(rig.submits.batches.size(), 1);
        rig.log.clear();
        rig.m->clearSequenceTasks();
        QCOMPARE(rig.log, (QStringList{"state(0)", "finished"}));
        QVERIFY(!rig.m->isSequenceSending());
        // Nothing left to send, remove or start.
        rig.sequenceRun(121, 400);
        QCOMPARE(rig.submits.batches.size(), 1);
        for (uint id : steps)
            QVERIFY(!rig.m->removeSequenceTask(id));
        rig.log.clear();
        rig.m->startSequenceSend(false);
        QVERIFY(rig.log.isEmpty());
        QVERIFY(!rig.m->isSequenceSending());
        // A new list starts from its own first step.
        rig.m->addSequenceTask("D", false, false, 1, "", 10);
        // The new run starts at 500 and D is due at 510, inside the ticks up to 520. Its first
        // progress is 1 of 1, so no place from the old list is left over.
        rig.clock.set(500);
        rig.m->startSequenceSend(false);
        rig.sequenceRun(501, 520);
        QCOMPARE(rig.submits.batches.last(), QList<quint32>{0xD});
        QCOMPARE(rig.log, (QStringList{"state(1)", "state(0)", "finished", "progress(1,1)"}));
    }

    // Unlike the periodic start, this one gives a message without a connection. An empty list
    // stays silent, and a length of 9 on a classic link is refused with a text.
    void sequenceStartResults()
    {
        TaskRig rig;
        rig.m->startSequenceSend(false);
        QCOMPARE(rig.log, QStringList{"msg:发送失败：设备未连接！"});
        rig.connect();
        rig.m->startSequenceSend(false); // empty list
        QVERIFY(rig.log.isEmpty());
        rig.m->addSequenceTask("A", false, false, 9, "", 10);
        rig.m->startSequenceSend(false);
        QCOMPARE(rig.log, QStringList{"msg:列表任务包含与当前 CAN 模式不兼容的报文"});
        QVERIFY(!rig.m->isSequenceSending());
    }

    // The loss of the transmit path ends a running sequence during the poll. A tick that comes
    // later must not announce the end again.
    void ticksWithoutConnection()
    {
        TaskRig rig;
        rig.connect();
        rig.m->addSequenceTask("A", false, false, 1, "", 10);
        rig.m->startSequenceSend(true);
        rig.fake.stats.txReady = 0;
        rig.m->pollSdk(); // the transmit path is lost
        const int stops = int(rig.log.count("state(0)"));
        QCOMPARE(stops, 1);
        QCOMPARE(rig.log.count("finished"), 1);
        rig.sequenceAt(50);
        QCOMPARE(rig.log.count("state(0)"), 1);
        QCOMPARE(rig.log.count("finished"), 1);
    }

    // Calls back into the manager from its own signals. These calls run inside the emit, so the
    // test would hang or fail if the manager held a lock or relied on its lists staying unchanged.
    void callbacksDoNotDeadlock()
    {
        TaskRig rig;
        rig.connect();
        BrivetManager *m = rig.m.get();
        rig.m->addSequenceTask("A", false, false, 1, "", 10);
        int restarts = 0;
        auto c1 = QObject::connect(m, &BrivetManager::sequenceFinished, m, [m, &restarts] {
            // Only the first finish starts a new run; otherwise each end would start another.
            if (restarts++ == 0)
                m->startSequenceSend(false);
        });
        rig.clock.set(0);
        rig.m->startSequenceSend(false);
        // The step is due at 10, the last tick here, so the first run ends and the second is
        // scheduled but has not sent.
        rig.sequenceRun(1, 10);
        QCOMPARE(restarts, 1);
        QVERIFY(m->isSequenceSending()); // restarted from the finish signal
        // Disconnected before the stop, because the stop sends the finish signal as well and would
        // call the handler again.
        QObject::disconnect(c1);
        rig.m->stopSequenceSend();

        auto c2 = QObject::connect(m, &BrivetManager::sequenceSendingStateChanged, m, [m](bool running) {
            if (running)
                m->stopSequenceSend();
        });
        rig.log.clear();
        rig.m->startSequenceSend(true);
        // The recorder was connected before the handler, so `state(1)` is written before the stop
        // inside the handler adds the other two.
        QCOMPARE(rig.log, (QStringList{"state(1)", "state(0)", "finished"}));
        QObject::disconnect(c2);

        const uint p1 = m->addPeriodicTask("1", false, false, 1, "", 10);
        const uint p2 = m->addPeriodicTask("2", false, false, 1, "", 10);
        QObject::connect(m, &BrivetManager::periodicTaskRemoved, m, [m, p2](uint id) {
            // Removing `p2` sends this signal again from inside the handler; the comparison ends
            // that nesting after one level.
            if (id != p2) {
                m->removePeriodicTask(p2);
                m->addPeriodicTask("3", false, false, 1, "", 10);
            }
        });
        // The outer removal still returns true, although the handler has meanwhile removed one
        // task and added another.
        QVERIFY(m->removePeriodicTask(p1));
        QVERIFY(!m->removePeriodicTask(p2));
    }
};

QTEST_MAIN(tst_BrivetManagerTasks)
#include "tst_brivetmanager_tasks.moc"
