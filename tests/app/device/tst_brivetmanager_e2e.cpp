// The device manager end to end: the SDK's own functions over the simulated adapter.
// Waits are bounded conditions on the event loop; nothing asserts how long they took.

#include "simulatedmanager.h"

#include "brivet_api.h"
#include "brivetmanager.h"
#include "brvtformat.h"
#include "canmessagemodel.h"
#include "canstatistics.h"
#include "cantracehistory.h"
#include "datarecorder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

// The base SimulatedManager provides the manager m, the simulated adapter in rig and the collected
// status messages. QObject has to stay the first base, as moc demands. Two threads of events meet
// in these tests: the adapter and the SDK run on by themselves, while the manager moves on when
// the event loop turns or pollSdk() is called.
class tst_BrivetManagerE2e : public QObject, SimulatedManager
{
    Q_OBJECT

    void connect500k()
    {
        m->toggleConnection(false, 0, 500000, 6, 11, 4, 1);
        // A failing check leaves this helper only. The calling test goes on, so further failures
        // after this one are usually just its consequences.
        QVERIFY(m->isConnected());
    }
    static QList<simwire::RxRecord> records(int n)
    {
        QList<simwire::RxRecord> out;
        for (int i = 0; i < n; ++i) {
            simwire::RxRecord r;
            // The identifiers run from 0x100 to 0x11F and then start again, so larger batches
            // contain repeated ones.
            r.id = quint32(0x100 + (i % 32));
            r.code = 8;
            out << r;
        }
        return out;
    }
    void sendFrames(int n)
    {
        // The adapter sends at most 20 records per packet.
        const QList<simwire::RxRecord> all = records(n);
        // The last slice may be shorter, as mid() stops at the end of the list: 300 frames make 15
        // full packets, 30 would make one of 20 and one of 10.
        for (int i = 0; i < n; i += 20)
            rig->firmware->sendFrames(all.mid(i, 20));
    }

    // Waits for the SDK's own view of the session without turning the event loop, so
    // the manager's poll cannot take anything out of the rings meanwhile.
    static bool waitForSdk(quint64 handle, const std::function<bool(const BRIVET_Statistics &)> &done)
    {
        // The limit just keeps a broken run from hanging. The loop returns as soon as the
        // condition holds, and a failing statistics call counts as not yet, so it is tried again
        // until the time is up.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            BRIVET_Statistics s{};
            if (BRIVET_GetStatistics(handle, &s) == 0 && done(s))
                return true;
            QThread::msleep(2);
        }
        return false;
    }
    // Works like waitForSdk(), but on the device information. It too blocks the event loop, so the
    // manager cannot notice the new state before the test lets it poll.
    static bool waitForTermination(quint64 handle, uint32_t state)
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            BRIVET_DeviceInfo info{};
            if (BRIVET_GetDeviceInfo(handle, &info) == 0 && info.termination == state)
                return true;
            QThread::msleep(2);
        }
        return false;
    }
    // Adds up the records of the batches the adapter has received. This is the adapter's view, so
    // frames the manager or the SDK turned down are not in it.
    int transmittedToAdapter() const
    {
        int n = 0;
        for (const SimulatedFirmware::ReceivedBatch &b : rig->firmware->receivedBatches())
            n += int(b.batch.records.size());
        return n;
    }

private slots:
    void initTestCase() { redirectTraceCache(); }
    // Qt Test calls this pair around each test and each data row, so every case starts with a new
    // manager and adapter and no messages left over.
    void init() { start(); }
    void cleanup() { stop(); }

    void receivedFramesReachTraceStatisticsAndRecording()
    {
        QTemporaryDir recordDir;
        connect500k();
        QVERIFY(m->recorder()->startRecording(recordDir.path()));
        sendFrames(200);
        // Waiting this way turns the event loop, which lets the manager's own poll timer fetch the
        // frames.
        QTRY_COMPARE_WITH_TIMEOUT(m->statistics()->rxCount(), 200, 20000);
        // Called by hand because the model takes over waiting frames at its refresh. Without it
        // the row counts would depend on when its timer last fired.
        m->model()->onRefreshTimer();
        QCOMPARE(m->model()->totalFrames(), 200ull);
        QCOMPARE(m->model()->rowCount(), 200);
        m->recorder()->stopRecording();
        QCOMPARE(QDir(recordDir.path()).entryList(QDir::Files).size(), 1);
        m->disconnectDevice();
        QCOMPARE(messages.last(), QStringLiteral("成功关闭设备"));
    }

    void linkDropKeepsEveryFrame()
    {
        connect500k();
        sendFrames(100);
        QTRY_COMPARE_WITH_TIMEOUT(m->statistics()->rxCount(), 100, 20000);
        // The frames have already reached the manager here. Losing the adapter must not take back
        // anything counted or shown; the statistics start again at the next open, not at the
        // close.
        rig->sim().unplug(rig->device, 1167);
        QTRY_VERIFY_WITH_TIMEOUT(!m->isConnected(), 20000);
        QCOMPARE(m->statistics()->rxCount(), 100);
        m->model()->onRefreshTimer();
        QCOMPARE(m->model()->totalFrames(), 100ull);
        QCOMPARE(messages.last(), QStringLiteral("设备已断开，连续发送已停止"));
    }

    void framesStillInTheSdkRingAtClose_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::addRow("user disconnect") << false;
        QTest::addRow("adapter unplugged") << true;
    }
    // The harder case, where the frames are still in the SDK when the session ends. The manager
    // has to fetch them during the close, whether the user or a lost adapter caused it, and pass
    // them to statistics, trace and recording alike.
    void framesStillInTheSdkRingAtClose()
    {
        QFETCH(bool, unplug);
        QTemporaryDir recordDir;
        connect500k();
        QVERIFY(m->recorder()->startRecording(recordDir.path()));
        const QString file = m->recorder()->filePath();
        // Taken now because the manager's handle goes back to 0 with the close, while the waiting
        // below needs the real one.
        const quint64 handle = m->sessionHandle();
        sendFrames(300);
        QVERIFY(waitForSdk(handle, [](const BRIVET_Statistics &s) { return s.rxQueued == 300; }));
        // Proves that the event loop has not turned since the frames were sent. Otherwise the poll
        // could have fetched them early and the close would have nothing left to do.
        QCOMPARE(m->statistics()->rxCount(), 0);
        if (unplug) {
            rig->sim().unplug(rig->device, 1167);
            QVERIFY(waitForSdk(handle, [](const BRIVET_Statistics &s) { return s.connected == 0; }));
            // The status step of the next tick finds the adapter gone and closes.
            m->pollSdk();
        } else {
            m->disconnectDevice();
        }
        QVERIFY(!m->isConnected());
        QCOMPARE(m->sessionHandle(), 0ull);
        QCOMPARE(m->statistics()->rxCount(), 300);
        m->model()->onRefreshTimer();
        QCOMPARE(m->model()->totalFrames(), 300ull);
        QCOMPARE(m->model()->rowCount(), 300);
        QCOMPARE(messages.last(), unplug ? QStringLiteral("设备已断开，连续发送已停止") : QStringLiteral("成功关闭设备"));
        m->recorder()->stopRecording();
        // The recording is stopped first, so the file is finished when it is read back and has to
        // hold all 300 frames.
        QCOMPARE(BrvtFormat::read(file).count, 300);
    }

    void unplugMidBurstSettlesEveryFrame()
    {
        connect500k();
        // The adapter now holds its acknowledgements back until told otherwise. This makes a state
        // that can be repeated: three frames confirmed, others on the way without an answer when
        // the adapter is unplugged.
        rig->firmware->setManualAcks(true);
        QSignalSpy finished(m.get(), &BrivetManager::burstFinished);
        m->startBurstSend("100", false, false, 8, "1122334455667788", true, false, 1000, 0);
        QTRY_VERIFY_WITH_TIMEOUT(rig->firmware->heldAcks() >= 5, 20000);
        rig->firmware->releaseAcks(3);
        QTRY_VERIFY_WITH_TIMEOUT(m->statistics()->txCount() == 3, 20000);
        QVERIFY(m->pendingTxCountForTesting() > 0);
        rig->sim().unplug(rig->device, 1167);
        QTRY_VERIFY_WITH_TIMEOUT(!m->isConnected(), 20000);
        QVERIFY(!m->isBurstSending());
        // The burst ends through the lost connection, not by reaching its 1000 frames, and must
        // still report its end exactly once.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(m->pendingTxCountForTesting(), 0);
        QCOMPARE(m->burstPendingCountForTesting(), 0);
        QCOMPARE(messages.last(), QStringLiteral("设备已断开，连续发送已停止"));
        m->model()->onRefreshTimer();
        const QList<CanFrame> rows = m->model()->snapshotFrames();
        QVERIFY(rows.size() >= 64);
        int confirmed = 0;
        for (const CanFrame &f : rows) {
            // After the close no row may be left waiting. Each one has to carry a final status,
            // from Sent to Unconfirmed; which of the failing ones it gets depends on how far the
            // frame had come.
            QVERIFY2(f.status >= TxStatus::Sent && f.status <= TxStatus::Unconfirmed,
                     qPrintable(QStringLiteral("frame %1 left with status %2").arg(f.txTrackId).arg(f.status)));
            confirmed += f.status == TxStatus::Sent;
        }
        // Just the three released acknowledgements count as success. Frames that reached the
        // adapter without an answer must not be reported as sent.
        QCOMPARE(confirmed, 3);
        QCOMPARE(m->statistics()->txCount(), 3);
    }

    // The first column selects a branch in the test below, so a new row needs a matching branch
    // there. An unknown text would run no bad call at all and still pass if its message is empty.
    void badInputSendsNothing_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("message"); // empty: refused without a status line
        QTest::addRow("single frame, identifier beyond 32 bits") << "single 123456789" << "";
        QTest::addRow("single frame, 64 bytes in classic mode") << "single 100 dlc" << "";
        QTest::addRow("single frame, BRS in classic mode") << "single brs" << "";
        QTest::addRow("workbench frame, 65 bytes") << "workbench 65" << "";
        QTest::addRow("burst, identifier beyond 32 bits")
            << "burst 123456789" << "连发停止：报文参数无效或设备未连接";
        QTest::addRow("burst, classic length 12") << "burst dlc 12" << "连发停止：报文参数无效或设备未连接";
        QTest::addRow("periodic task, identifier beyond 32 bits") << "periodic 123456789" << "";
        QTest::addRow("periodic task, classic length 12")
            << "periodic dlc 12" << "周期任务包含与当前 CAN 模式不兼容的报文";
        QTest::addRow("sequence step, BRS in classic mode") << "sequence brs" << "列表任务包含与当前 CAN 模式不兼容的报文";
        QTest::addRow("filter rule, mask beyond 11 bits") << "filter" << "";
    }
    void badInputSendsNothing()
    {
        QFETCH(QString, call);
        QFETCH(QString, message);
        connect500k();
        sendFrames(20);
        QTRY_COMPARE_WITH_TIMEOUT(m->statistics()->rxCount(), 20, 20000);
        // Drops the message about the successful open, so the comparison below sees just what the
        // refused call produced.
        messages.clear();
        // 65 bytes as 130 hex digits, one byte more than the longest CAN FD payload.
        const QByteArray hex = QByteArray("AA").repeated(65);
        if (call == "single 123456789")
            QVERIFY(!m->executeSingleSend("123456789", false, false, 8, "11", false, false, 0));
        else if (call == "single 100 dlc")
            QVERIFY(!m->executeSingleSend("123", false, false, 100, "11", false, false, 0));
        else if (call == "single brs")
            QVERIFY(!m->executeSingleSend("123", false, false, 8, "11", false, false, 0, true));
        else if (call == "workbench 65")
            QVERIFY(!m->asyncSendCanFrame(0x12, false, false, QString::fromLatin1(hex)));
        else if (call == "burst 123456789")
            m->startBurstSend("123456789", false, false, 8, "11", false, false, 10, 0);
        else if (call == "burst dlc 12")
            m->startBurstSend("123", false, false, 12, "11", false, false, 10, 0);
        else if (call == "periodic 123456789")
            QCOMPARE(m->addPeriodicTask("123456789", false, false, 8, "11", 10), 0u);
        else if (call == "periodic dlc 12")
            QVERIFY(m->addPeriodicTask("123", false, false, 12, "11", 10) != 0);
        else if (call == "sequence brs")
            QVERIFY(m->addSequenceTask("123", false, false, 8, "11", 10, true) != 0);
        else if (call == "filter")
            QVERIFY(m->applyHardwareFilter(true, {QVariantMap{{"extended", false}, {"canId", "100"}, {"mask", "800"}}})
                        .contains("error"));
        // For the refused identifier there is no task to start, for length 12 there is one that
        // does not fit. Both starts fail, but only the second gives a message.
        if (call.startsWith("periodic"))
            QVERIFY(!m->startAllPeriodicTasks());
        if (call.startsWith("sequence"))
            m->startSequenceSend(false);
        if (message.isEmpty())
            QCOMPARE(messages, QStringList{});
        else
            QCOMPARE(messages.last(), message);
        QVERIFY(!m->isBurstSending());
        QVERIFY(!m->isSequenceSending());

        // One good frame afterwards is the only one the adapter ever sees, and nothing
        // received before is lost.
        QVERIFY(m->asyncSendCanFrame(0x321, false, false, "01"));
        QTRY_COMPARE_WITH_TIMEOUT(m->statistics()->txCount(), 1, 20000);
        QCOMPARE(transmittedToAdapter(), 1);
        QVERIFY(m->isConnected());
        QCOMPARE(m->statistics()->rxCount(), 20);
        m->model()->onRefreshTimer();
        // The 20 received frames and the good one. A refused frame that had left a row in the
        // trace would make it 22.
        QCOMPARE(m->model()->rowCount(), 21);
        QCOMPARE(m->model()->snapshotFrames().last().canId, 0x321u);
    }

    void burstOfTenThousand()
    {
        QTemporaryDir recordDir;
        connect500k();
        QVERIFY(m->recorder()->startRecording(recordDir.path()));
        m->startBurstSend("100", false, false, 8, "1122334455667788", true, false, 10000, 0);
        // The long limit allows for slow machines; it is no statement about speed.
        QTRY_VERIFY_WITH_TIMEOUT(!m->isBurstSending(), 120000);
        QCOMPARE(messages.last(), QStringLiteral("连发结束：目标 10000，确认成功 10000，失败/未确认 0"));
        QCOMPARE(m->statistics()->txCount(), 10000);
        m->model()->onRefreshTimer();
        const QList<CanFrame> rows = m->model()->snapshotFrames();
        QCOMPARE(rows.size(), 10000);
        int sent = 0;
        int stamped = 0;
        for (const CanFrame &f : rows) {
            sent += f.status == TxStatus::Sent;
            // The time comes with the transmit result, so a row at 0 would mean that its result
            // had not been carried over to the trace.
            stamped += f.timestampUs != 0;
        }
        QCOMPARE(sent, 10000);
        QCOMPARE(stamped, 10000);
        m->recorder()->stopRecording();
    }

    void trackingIdsAcrossReconnect()
    {
        connect500k();
        QVERIFY(m->asyncSendCanFrame(0x10, false, false, "01"));
        QTRY_VERIFY_WITH_TIMEOUT(m->statistics()->txCount() == 1, 20000);
        m->disconnectDevice();
        connect500k();
        // The new session's ids start at 1 again; the newer row takes the result.
        QVERIFY(m->asyncSendCanFrame(0x20, false, false, "02"));
        // The statistics start again at every open.
        QTRY_VERIFY_WITH_TIMEOUT(m->statistics()->txCount() == 1, 20000);
        m->model()->onRefreshTimer();
        const QList<CanFrame> rows = m->model()->snapshotFrames();
        // The trace keeps the row of the first session over the reconnect, so two rows with
        // tracking id 1 stand side by side. Looking for the id from the oldest row would settle
        // the wrong one and leave the second waiting.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).status, int(TxStatus::Sent));
        QCOMPARE(rows.at(1).status, int(TxStatus::Sent));
        QCOMPARE(rows.at(1).canId, 0x20u);
    }

    void twoPeriodicTasks()
    {
        connect500k();
        m->addPeriodicTask("111", false, false, 8, "01", 10);
        m->addPeriodicTask("222", false, false, 8, "02", 20);
        QVERIFY(m->startAllPeriodicTasks());
        // Counts confirmed frames of both tasks together. Afterwards the test asks merely that
        // both took part, since a ratio of 2 to 1 would depend on timer accuracy.
        QTRY_VERIFY_WITH_TIMEOUT(m->statistics()->txCount() >= 30, 20000);
        m->stopAllPeriodicTasks();
        m->model()->onRefreshTimer();
        int a = 0;
        int b = 0;
        for (const CanFrame &f : m->model()->snapshotFrames()) {
            a += f.canId == 0x111;
            b += f.canId == 0x222;
        }
        QVERIFY(a > 0);
        QVERIFY(b > 0);
    }

    void hardwareFilterRoundTrip()
    {
        connect500k();
        const QVariantList rules{QVariantMap{{"extended", false}, {"canId", "123"}, {"mask", "7FF"}},
                                 QVariantMap{{"extended", true}, {"canId", "1ABCDEF"}, {"mask", "1FFFFF00"}}};
        const QVariantMap applied = m->applyHardwareFilter(true, rules);
        QVERIFY2(!applied.contains("error"), qPrintable(applied.value("error").toString()));
        const QVariantMap read = m->readHardwareFilter();
        QVERIFY2(!read.contains("error"), qPrintable(read.value("error").toString()));
        QCOMPARE(read.value("whitelist").toBool(), true);
        // The rules must come back in the form they were given: same order, upper-case hex digits
        // and no prefix. That allows what was read to be applied again without conversion.
        QCOMPARE(read.value("rules").toList(), rules);
    }

    void terminationFollowsTheAdapter()
    {
        // The status step of a poll runs when the manager's clock says it is due.
        std::atomic<qint64> nowMs{0};
        // The clock stands still until the test moves it, so polls running during the waits do not
        // repeat the status step and the changes below happen at a known point.
        m->setClockSourceForTesting([&] { return nowMs.load(); });
        rig->firmware->setTerminationReport(true);
        connect500k();
        const quint64 handle = m->sessionHandle();
        m->setTerminalResistor(true);
        // The manager takes over the requested state at once, before the adapter has confirmed it.
        QVERIFY(m->isTerminalResistorEnabled());
        QCOMPARE(messages.last(), QStringLiteral("120Ω 终端电阻: 已接入"));
        // The adapter applies the command in its own thread and reports the new state.
        QTRY_COMPARE_WITH_TIMEOUT(rig->firmware->terminationState(), 1, 20000);
        QVERIFY(waitForTermination(handle, 1));

        // The status read keeps following the adapter's report: first it confirms
        // the state, then it takes the one the adapter reports by itself.
        QSignalSpy changed(m.get(), &BrivetManager::terminalResistorChanged);
        // Far beyond the interval of the status step, so the next poll is sure to read the device
        // information.
        nowMs += 1000;
        m->pollSdk();
        QVERIFY(m->isTerminalResistorEnabled());
        QCOMPARE(changed.count(), 0);
        rig->firmware->sendTermination(0);
        QVERIFY(waitForTermination(handle, 0));
        nowMs += 1000;
        m->pollSdk();
        QVERIFY(!m->isTerminalResistorEnabled());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
    }

    void classicScanEndsByItself()
    {
        // The first entry is a rate without traffic, the second one with a hit. The scan has to
        // report both and then end without a call to stop it.
        rig->firmware->setAutoBaudScript({{10, 250, 0}, {10, 500, 1}});
        QSignalSpy results(m.get(), &BrivetManager::baudScanResultReady);
        m->startBaudScan(true, 0, 500000, 6, 11, 4, 1);
        QVERIFY(m->baudScanning());
        QTRY_VERIFY_WITH_TIMEOUT(!m->baudScanning(), 20000);
        QCOMPARE(results.count(), 2);
        QCOMPARE(results.at(0).at(1).toString(), QStringLiteral("未检测到有效报文"));
        QCOMPARE(results.at(1).at(0).toString(), QStringLiteral("500 kbps"));
    }

    void fdScanDeliversTimings()
    {
        // The adapter finds 500 kbit/s and 2 Mbit/s with these prescalers and segments.
        SimulatedFirmware::FdScanScript script;
        script.progressReports = 3;
        // Five values for the nominal phase, then five for the data phase, each as bitrate, brp,
        // bs1, bs2 and sjw. They differ from the settings the scan is started with, bs1 15 instead
        // of 11 and sjw 3 instead of 1, so a result that merely repeated the start values would
        // fail.
        script.timing = {500000, 6, 15, 4, 3, 2000000, 2, 11, 3, 2};
        rig->firmware->setFdScanScript(script);
        QSignalSpy progress(m.get(), &BrivetManager::fdBaudProgress);
        QSignalSpy finished(m.get(), &BrivetManager::fdBaudFinished);
        m->startFdBaudScan(0, 500000, 6, 11, 4, 1);
        QVERIFY(m->baudScanning());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        const QVariantMap r = finished.at(0).at(0).toMap();
        QVERIFY2(!r.contains("error"), qPrintable(r.value("error").toString()));
        auto timing = [](uint bitrate, uint brp, uint bs1, uint bs2, uint sjw) {
            return QVariantMap{{"bitrate", bitrate}, {"brp", brp}, {"bs1", bs1}, {"bs2", bs2}, {"sjw", sjw}};
        };
        const QVariantMap expected{{"status", 0x10u},
                                   {"tested", 3u},
                                   {"total", 3u},
                                   {"nominal", timing(500000, 6, 15, 4, 3)},
                                   {"data", timing(2000000, 2, 11, 3, 2)}};
        // Compares the whole map, so an extra or missing key fails as well as a wrong value.
        QCOMPARE(r, expected);
        // Each progress report counts the candidates tested so far, out of three.
        QCOMPARE(progress.count(), 3);
        for (int i = 0; i < 3; ++i) {
            const QVariantMap p = progress.at(i).at(0).toMap();
            QCOMPARE(p.value("tested").toUInt(), uint(i + 1));
            QCOMPARE(p.value("total").toUInt(), 3u);
        }
        // The scan is over once the result has been delivered, and the manager must not go on
        // reporting it as running, since that would block a new connection.
        QVERIFY(!m->baudScanning());
    }
};

BRIVET_USB_TEST_MAIN(tst_BrivetManagerE2e)
#include "tst_brivetmanager_e2e.moc"
