/*
 * Checks the life of a device session against a scripted adapter: opening, polling, receiving,
 * losing the adapter or just its transmit path, and closing. Tests that need a manager build a
 * fresh ManagerRig, script the replies in rig.fake, drive the manager by hand with poll() or
 * pollWithStatus(), and compare two ordered lists: rig.log for what the manager announced and
 * rig.fake.calls for what it asked of the SDK. Calling clearLogs() before the step under test
 * keeps the earlier open out of both. Frames are counted in the trace model after refreshModel(),
 * since the model takes them over in batches.
 */
#include "managerrig.h"

#include "appconfig.h"
#include "canfilterproxymodel.h"
#include "datarecorder.h"
#include "datareplayer.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_BrivetManagerConnection : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cache;

private slots:
    // Runs before the first test, so no manager is built while the trace cache still points
    // elsewhere. The directory is a member because it has to outlive the rigs of all the tests.
    void initTestCase() { redirectTraceCache(m_cache.path()); }

    // The rate 0 row covers an open without a nominal bit rate: the zero goes to the SDK as it is,
    // while the statistics calculate with 500000.
    void openSuccess_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<int>("rate");
        QTest::addRow("classic 1M") << false << 1000000;
        QTest::addRow("classic rate 0") << false << 0;
        QTest::addRow("CAN FD") << true << 1000000;
    }
    void openSuccess()
    {
        QFETCH(bool, fd);
        QFETCH(int, rate);
        ManagerRig rig;
        QSignalSpy countSpy(rig.m->statistics(), &CanStatistics::countChanged);
        // The order is mode, channel, nominal bitrate, brp, bs1, bs2, sjw, and then the same five
        // values for the data phase. In the FD row the tenth argument, 4, must therefore arrive as
        // dataTiming.bs1.
        rig.m->toggleConnection(fd, 0, rate, 3, 15, 4, 1, fd ? 2000000 : 0, fd ? 5 : 0, fd ? 4 : 0, fd ? 1 : 0, 0);
        const BRIVET_Config &c = rig.fake.lastConfig;
        QVERIFY(rig.fake.lastPathNull);
        // Compared with a literal rather than sizeof, so a change in the layout of the structure
        // shows up here.
        QCOMPARE(c.structSize, 60u);
        QCOMPARE(c.channel, 0u);
        QCOMPARE(c.mode, fd ? 1u : 0u);
        QCOMPARE(c.nominalTiming.bitrate, rate);
        QCOMPARE(c.nominalTiming.brp, 3u);
        QCOMPARE(c.nominalTiming.bs1, 15u);
        QCOMPARE(c.nominalTiming.bs2, 4u);
        QCOMPARE(c.nominalTiming.sjw, 1u);
        QCOMPARE(c.dataTiming.bitrate, fd ? 2000000 : 0);
        QCOMPARE(c.dataTiming.bs1, fd ? 4u : 0u);
        QCOMPARE(c.rxQueueFrames, 0u);
        QCOMPARE(c.txResultQueue, 0u);

        QVERIFY(countSpy.count() >= 1); // cleared at the open
        // A bus load worked out from a rate of 0 would divide by zero, hence the substitute value
        // for the statistics.
        QCOMPARE(rig.m->statistics()->nominalBitRate, rate ? quint32(rate) : 500000u);
        QCOMPARE(rig.m->deviceVersion(), QStringLiteral("BRV-FD 2.1"));
        QVERIFY(rig.m->isConnected());
        QCOMPARE(rig.m->isCanFd(), fd);
        QVERIFY(rig.m->isPollTimerActiveForTesting());
        // The version comes first, so a receiver of connectionStateChanged(1) can already read it.
        // The success message comes last, which lets a receiver that closes the session on the way
        // suppress it; receiverClosingOnConnect relies on this order.
        QCOMPARE(rig.log, (QStringList{"deviceVersionChanged", "connectionStateChanged(1)", "canfdStatusChanged",
                                       "msg:打开 USB 成功：10 帧滑动窗口收发"}));
        // The open itself reads no counters and no bus status. Those wait for the first poll, as
        // statusThrottleAndChanges shows.
        QCOMPARE(rig.fake.calls, (QStringList{"Open", "GetDeviceInfo"}));
    }

    void openDeviceTextUpToNul()
    {
        ManagerRig rig;
        std::memset(rig.fake.info.text, 0, sizeof rig.fake.info.text);
        // Copied with memcpy because a string copy would stop at the NUL. The bytes C and D behind
        // it must not show up in the version.
        std::memcpy(rig.fake.info.text, "AB\0CD", 5);
        rig.connectClassic();
        QCOMPARE(rig.m->deviceVersion(), QStringLiteral("AB"));
        // An empty text, possible only from a scripted adapter, stays empty.
        rig.m->disconnectDevice();
        std::memset(rig.fake.info.text, 0, sizeof rig.fake.info.text);
        // Without this the first log entry would still be the one from the earlier open, and the
        // last check would pass whatever the second open announced.
        rig.clearLogs();
        rig.connectClassic();
        QCOMPARE(rig.m->deviceVersion(), QString());
        QCOMPARE(rig.log.first(), QStringLiteral("deviceVersionChanged"));
    }

    // A failed information read does not undo the open. The session stays up with an empty
    // version, and the version signal is sent all the same.
    void openDeviceInfoFails()
    {
        ManagerRig rig;
        rig.fake.deviceInfoResult = BRIVET_E_NOT_CONNECTED;
        rig.connectClassic();
        QVERIFY(rig.m->isConnected());
        QCOMPARE(rig.m->deviceVersion(), QString());
        QCOMPARE(rig.log.first(), QStringLiteral("deviceVersionChanged"));
    }

    void openFailure_data()
    {
        QTest::addColumn<int>("code");
        QTest::addRow("no adapter") << BRIVET_E_NO_DEVICE;
        QTest::addRow("io") << BRIVET_E_IO;
    }
    // A failed open leaves the manager as it was. FD mode is asked for here, yet neither the mode
    // flag nor the status text may change, so both can be taken over only once the open has
    // succeeded. Handle 0 stands for no session.
    void openFailure()
    {
        QFETCH(int, code);
        ManagerRig rig;
        rig.fake.openResult = code;
        const QString before = rig.m->canfdStatusStr();
        rig.connectFd();
        // Comparing the complete log also proves that no state signal goes out, so listeners do
        // not see a connection that never existed.
        QCOMPARE(rig.log, QStringList{QStringLiteral("msg:打开 USB 失败，SDK 错误码 %1").arg(code)});
        QVERIFY(!rig.m->isConnected());
        QVERIFY(!rig.m->isCanFd());
        QCOMPARE(rig.m->canfdStatusStr(), before);
        QCOMPARE(rig.m->sessionHandle(), quint64(0));
        QVERIFY(!rig.m->isPollTimerActiveForTesting());
    }

    // Closes a session with three frames on the way and one result waiting, then opens a second
    // session to see how the USB totals carry over.
    void closeSequence()
    {
        ManagerRig rig;
        rig.connectClassic();
        QVERIFY(rig.m->asyncSendCanFrame(0x10, false, false, "11"));
        QVERIFY(rig.m->asyncSendCanFrame(0x11, false, false, "22"));
        QVERIFY(rig.m->asyncSendCanFrame(0x12, false, false, "33"));
        // At the disconnect the adapter settles one frame; the other two stay pending.
        rig.fake.stats.usbBytesRequested = 100;
        rig.fake.stats.usbBytesWritten = 90;
        rig.fake.stats.usbBytesFailed = 10;
        rig.fake.stats.usbWriteFailures = 2;
        // Tracking ids start at 1 in a new session, so this settles the frame with identifier
        // 0x10. Nothing polls in between, which leaves the result for the close to collect.
        rig.fake.ack(1, TxStatus::Sent, 777);
        rig.clearLogs();
        rig.m->disconnectDevice();
        // Everything that needs the handle comes before Close. Results are read until a read
        // brings none: the first call returns the one result, the second is empty. The statistics
        // follow, so the last counters are not lost, and then the receive queue is emptied in the
        // same way, here with a single empty read.
        QCOMPARE(rig.fake.calls, (QStringList{"Disconnect", "ReadTxResults", "ReadTxResults", "GetStatistics",
                                              "ReceiveDetailed", "Close"}));
        QCOMPARE(rig.log, (QStringList{"usbStatisticsChanged", "terminalResistorChanged(0)",
                                       "canDiagnosticStatusChanged", "baudScanningChanged", "deviceVersionChanged",
                                       "connectionStateChanged(0)", "msg:成功关闭设备"}));
        QCOMPARE(rig.m->usbRequestedBytes(), 100ull);
        QCOMPARE(rig.m->usbSuccessfulBytes(), 90ull);
        QCOMPARE(rig.m->usbFailedBytes(), 10ull);
        QCOMPARE(rig.m->usbFailureCount(), 2ull);
        // Frames without a result are given up at the close and end as NotSent. Left pending, they
        // would wait for results of a session that is gone.
        QCOMPARE(rig.m->pendingTxCountForTesting(), 0);
        rig.refreshModel();
        const QList<CanFrame> frames = rig.m->model()->snapshotFrames();
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames.at(0).status, int(TxStatus::Sent));
        QCOMPARE(frames.at(0).timestampUs, 777ull);
        QCOMPARE(frames.at(1).status, int(TxStatus::NotSent));
        QCOMPARE(frames.at(2).status, int(TxStatus::NotSent));

        // A second session adds to the totals, each counter to its own.
        rig.fake.stats.usbBytesRequested = 50;
        rig.fake.stats.usbBytesWritten = 20;
        rig.fake.stats.usbBytesFailed = 30;
        rig.fake.stats.usbWriteFailures = 1;
        rig.connectClassic();
        rig.poll();
        // The SDK counts from zero in each session, and the manager adds the running session to
        // what earlier ones left: 100 + 50 requested, 90 + 20 written, 10 + 30 failed, 2 + 1
        // failures.
        QCOMPARE(rig.m->usbRequestedBytes(), 150ull);
        QCOMPARE(rig.m->usbSuccessfulBytes(), 110ull);
        QCOMPARE(rig.m->usbFailedBytes(), 40ull);
        QCOMPARE(rig.m->usbFailureCount(), 3ull);
        rig.m->disconnectDevice();
        // The close reads the same counters once more. The totals must stay at 150 and 40, so the
        // second session may not be added twice.
        QCOMPARE(rig.m->usbRequestedBytes(), 150ull);
        QCOMPARE(rig.m->usbFailedBytes(), 40ull);

        // Nothing without a session.
        rig.clearLogs();
        rig.m->disconnectDevice();
        QVERIFY(rig.log.isEmpty());
        QVERIFY(rig.fake.calls.isEmpty());
    }

    void toggleWithSessionOnlyCloses()
    {
        ManagerRig rig;
        rig.connectClassic();
        rig.clearLogs();
        // With a session open the call just closes it. The settings passed along, FD mode and
        // channel 3 among them, are ignored, so a caller has to toggle again to open with them.
        rig.m->toggleConnection(true, 3, 5, 5, 5, 5, 5);
        QVERIFY(!rig.m->isConnected());
        QCOMPARE(rig.fake.count("Open"), 0);
        QCOMPARE(rig.messages.last(), QStringLiteral("成功关闭设备"));
    }

    // Frames still queued in the SDK when the user disconnects must reach the statistics, the
    // trace and a running recording before the handle is closed.
    void receiveDrainAtClose()
    {
        ManagerRig rig;
        QTemporaryDir recordDir;
        rig.connectClassic();
        QVERIFY(rig.m->recorder()->startRecording(recordDir.path()));
        rig.fake.pushFrames(700);
        rig.clearLogs();
        rig.m->disconnectDevice();
        const int closeAt = int(rig.fake.calls.indexOf("Close"));
        // A read takes at most 512 frames, so 700 come as 512 and 188, and a third, empty read
        // ends the loop. The slice covers these three calls and the Close right behind them.
        QCOMPARE(rig.fake.calls.mid(closeAt - 3, 4),
                 (QStringList{"ReceiveDetailed", "ReceiveDetailed", "ReceiveDetailed", "Close"}));
        // Receivers get the last frames while the manager still reports a connection, so they can
        // count them to the session they belong to.
        QVERIFY(rig.log.indexOf("received(512)") < rig.log.indexOf("received(188)"));
        QVERIFY(rig.log.indexOf("received(188)") < rig.log.indexOf("connectionStateChanged(0)"));
        QCOMPARE(rig.m->statistics()->rxCount(), 700);
        rig.refreshModel();
        QCOMPARE(rig.m->model()->totalFrames(), 700ull);
        rig.m->recorder()->stopRecording();
        const QStringList files = QDir(recordDir.path()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        // 700 frame records follow the file header.
        QVERIFY(QFileInfo(QDir(recordDir.path()).filePath(files.first())).size() > 700 * 16);
    }

    // A classic baud scan opens its own session. The five queued frames stay unread when it is
    // closed, so they appear in neither trace nor statistics.
    void receiveDrainSkippedInClassicScan()
    {
        ManagerRig rig;
        rig.m->startBaudScan(true, 0, 500000, 6, 15, 4, 1);
        QVERIFY(rig.m->baudScanning());
        rig.fake.pushFrames(5);
        rig.clearLogs();
        rig.m->disconnectDevice();
        QCOMPARE(rig.fake.count("ReceiveDetailed"), 0);
        QCOMPARE(rig.fake.count("Close"), 1);
    }

    // A receiver may call disconnectDevice() while the close is still handing out frames. The
    // nested call must not close the handle a second time or repeat the signal and the message.
    void receiverClosingDuringDrain()
    {
        ManagerRig rig;
        rig.connectClassic();
        // More than one batch of 512, so the receiver calls back while there are still frames to
        // read.
        rig.fake.pushFrames(600);
        BrivetManager *m = rig.m.get();
        QObject::connect(m, &BrivetManager::framesReceivedForSession, m, [m] { m->disconnectDevice(); });
        rig.clearLogs();
        rig.m->disconnectDevice();
        QCOMPARE(rig.log.count("connectionStateChanged(0)"), 1);
        QCOMPARE(rig.messages.count("成功关闭设备"), 1);
        QCOMPARE(rig.fake.count("Close"), 1);
    }

    void pollReceiveBatches()
    {
        ManagerRig rig;
        QSignalSpy spy(rig.m.get(), &BrivetManager::framesReceivedForSession);
        rig.connectClassic();
        rig.poll();
        QCOMPARE(spy.count(), 0);
        rig.fake.pushFrames(600);
        rig.poll();
        rig.poll();
        rig.poll();
        // Three polls bring 600 frames as 512 and 88. The last one finds the queue empty and emits
        // nothing, so receivers need not expect an empty list.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).value<QList<CanFrame>>().size(), 512);
        QCOMPARE(spy.at(1).at(0).value<QList<CanFrame>>().size(), 88);
        QVERIFY(!rig.fake.calls.contains("ReceiveDetailed-with-timeout"));
    }

    void recordConversion_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");
        QTest::addRow("classic data") << 0x00 << QByteArray::fromHex("0102030405") << QByteArray::fromHex("0102030405");
        // 0x03 sets the extended and remote bits. A remote frame keeps its length, here 2, but
        // carries no data, so the two payload bytes must be dropped.
        QTest::addRow("extended remote") << 0x03 << QByteArray::fromHex("AABB") << QByteArray();
        // 0x1C is 4 + 8 + 16, the bits for FD, BRS and ESI, combined with the longest payload.
        QTest::addRow("FD BRS ESI") << 0x1C << QByteArray(64, 'x') << QByteArray(64, 'x');
        QTest::addRow("error frame") << 0x20 << QByteArray() << QByteArray();
    }
    void recordConversion()
    {
        QFETCH(int, flags);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        BRIVET_FrameDetail d{};
        d.timestampUs = 123456789;
        d.canId = 0x1ABCDEF;
        d.flags = uint8_t(flags);
        d.dataLen = uint8_t(payload.size());
        std::memcpy(d.data, payload.constData(), size_t(payload.size()));
        // In the 64-byte row this byte is real payload and has to stay. In the shorter rows it
        // would turn up in the data if the conversion copied the whole array instead of dataLen
        // bytes.
        d.data[63] = payload.size() < 64 ? 0x5A : d.data[63]; // a stray byte beyond the length
        d.channel = 200;
        d.usbSeq = 4242;
        // Differs from the payload length on purpose: rawDlc has to pass through untouched, while
        // dlc is taken from dataLen.
        d.rawDlc = 9;
        // A value other than 1, because any nonzero value has to count as true.
        d.hasControllerState = 2;
        d.nodeState = 2;
        d.errorCode = 16;
        d.tec = 130;
        d.rec = 7;
        const CanFrame f = BrivetManager::frameFromRecord(d);
        QCOMPARE(f.timestampUs, 123456789ull);
        QCOMPARE(f.canId, 0x1ABCDEFu);
        QCOMPARE(f.usbSeq, 4242u);
        QCOMPARE(f.txTrackId, 0u);
        QCOMPARE(f.channel, 200);
        QCOMPARE(f.status, -1);
        QCOMPARE(int(f.direction), 0);
        QCOMPARE(int(f.dlc), payload.size());
        QCOMPARE(int(f.rawDlc), 9);
        QCOMPARE(f.isExtended, bool(flags & 1));
        QCOMPARE(f.isRtr, bool(flags & 2));
        QCOMPARE(f.isFd, bool(flags & 4));
        QCOMPARE(f.isBrs, bool(flags & 8));
        QCOMPARE(f.isEsi, bool(flags & 16));
        QCOMPARE(f.isError, bool(flags & 32));
        QVERIFY(f.hasControllerState);
        QCOMPARE(int(f.nodeState), 2);
        QCOMPARE(int(f.errorCode), 16);
        QCOMPARE(int(f.tec), 130);
        QCOMPARE(int(f.rec), 7);
        QCOMPARE(f.data, expected);
    }

    void statusThrottleAndChanges()
    {
        ManagerRig rig;
        rig.connectClassic();
        rig.clearLogs();
        // The first tick after an open runs the status step without waiting for the interval. From
        // then on it is due every 25 ms: at 24 ms nothing is read, one more millisecond brings the
        // second read.
        rig.poll(); // first tick after the open
        QCOMPARE(rig.fake.count("GetStatistics"), 1);
        QCOMPARE(rig.fake.count("GetBusStatus"), 1);
        QCOMPARE(rig.fake.count("GetDeviceInfo"), 1);
        rig.clock.advance(24);
        rig.poll();
        QCOMPARE(rig.fake.count("GetStatistics"), 1);
        rig.clock.advance(1);
        rig.poll();
        QCOMPARE(rig.fake.count("GetStatistics"), 2);
        QVERIFY(!rig.log.contains("usbStatisticsChanged"));

        rig.fake.stats.usbWriteFailures = 1;
        rig.pollWithStatus();
        QCOMPARE(rig.log.count("usbStatisticsChanged"), 1);
        QCOMPARE(rig.m->usbFailureCount(), 1ull);

        // Two status steps with the same content give one signal, since the manager compares the
        // new status with the last one. The later change of rx_error_count alone is enough for a
        // second signal.
        rig.fake.busResult = BRIVET_OK;
        rig.fake.bus.tx_error_count = 5;
        rig.pollWithStatus();
        rig.pollWithStatus();
        QCOMPARE(rig.log.count("canDiagnosticStatusChanged"), 1);
        const QVariantMap map = rig.m->canDiagnosticStatus();
        QCOMPARE(map.size(), 6);
        // The types matter as well as the values, because whoever reads the map gets them as they
        // are stored here.
        QCOMPARE(map.value("received").typeId(), QMetaType::Bool);
        QCOMPARE(map.value("tx_error_count").typeId(), QMetaType::UInt);
        QCOMPARE(map.value("tx_error_count").toUInt(), 5u);
        rig.fake.bus.rx_error_count = 1;
        rig.pollWithStatus();
        QCOMPARE(rig.log.count("canDiagnosticStatusChanged"), 2);

        // The termination state comes with the device information, which is why each full status
        // step reads that again. A state that stays the same is announced once.
        rig.fake.info.termination = 1;
        rig.pollWithStatus();
        rig.pollWithStatus();
        QCOMPARE(rig.log.count("terminalResistorChanged(1)"), 1);
        QVERIFY(rig.m->isTerminalResistorEnabled());

        // When the statistics cannot be read, the step ends there and skips the bus status and the
        // device information.
        rig.fake.statsResult = BRIVET_E_INTERNAL;
        rig.fake.calls.clear();
        rig.pollWithStatus();
        QCOMPARE(rig.fake.count("GetStatistics"), 1);
        QCOMPARE(rig.fake.count("GetBusStatus"), 0);
        QCOMPARE(rig.fake.count("GetDeviceInfo"), 0);
    }

    // The statistics report the adapter as gone, and the status step then closes the session on
    // its own. Queued frames must still be delivered and the unanswered one settled, as in a close
    // by the user.
    void adapterGone()
    {
        ManagerRig rig;
        QTemporaryDir recordDir;
        rig.connectClassic();
        rig.poll();
        QVERIFY(rig.m->recorder()->startRecording(recordDir.path()));
        QVERIFY(rig.m->asyncSendCanFrame(0x10, false, false, "11"));
        rig.fake.pushFrames(40);
        rig.fake.stats.connected = 0;
        rig.clearLogs();
        rig.pollWithStatus();
        QVERIFY(!rig.m->isConnected());
        QCOMPARE(rig.log.count("received(40)"), 1);
        QCOMPARE(rig.m->statistics()->rxCount(), 40);
        rig.refreshModel();
        // 40 received frames and the one sent. The sent frame was added first, so it is the first
        // row.
        QCOMPARE(rig.m->model()->totalFrames(), 41ull);
        QCOMPARE(rig.m->model()->snapshotFrames().first().status, int(TxStatus::NotSent));
        QCOMPARE(rig.messages.mid(rig.messages.size() - 2),
                 (QStringList{"成功关闭设备", "设备已断开，连续发送已停止"}));
        rig.m->recorder()->stopRecording();
    }

    // The last transmit error selects the text: 121 has its own wording, other nonzero codes are
    // inserted as a number, and 0 gives a general text.
    void transmitPathLoss_data()
    {
        QTest::addColumn<uint>("error");
        QTest::addColumn<QString>("reason");
        QTest::addRow("write timeout") << 121u
                                       << "发送停止：USB 数据端点写入超时（121）。请断开后重新连接，软件将复位恢复设备。";
        QTest::addRow("write error") << 31u << "发送停止：USB 写入失败，错误码 31。请检查设备连接。";
        QTest::addRow("no error") << 0u << "USB 发送已停止，请断开后重新连接设备";
    }
    void transmitPathLoss()
    {
        QFETCH(uint, error);
        QFETCH(QString, reason);
        ManagerRig rig;
        rig.connectClassic();
        rig.poll();
        rig.m->addPeriodicTask("1", false, false, 1, "00", 10);
        QVERIFY(rig.m->startAllPeriodicTasks());
        rig.m->addSequenceTask("2", false, false, 1, "00", 10);
        rig.m->startSequenceSend(true);
        // Periodic tasks, the sequence and the burst now run side by side, so one loss of the
        // transmit path has to stop all three.
        rig.m->startBurstSend("3", false, false, 1, "00", false, false, 1000, 10);
        QVERIFY(rig.m->isBurstSending());
        rig.fake.stats.txReady = 0;
        rig.fake.lastTxError = error;
        rig.clearLogs();
        QSignalSpy stopped(rig.m.get(), &BrivetManager::transmitStopped);
        rig.pollWithStatus();
        QCOMPARE(stopped.count(), 1);
        QVERIFY(rig.messages.contains(reason));
        // The reason is shown before the signal goes out, so a receiver of transmitStopped finds
        // it already in place.
        QVERIFY(rig.log.indexOf("msg:" + reason) < rig.log.indexOf("transmitStopped"));
        QVERIFY(!rig.m->isBurstSending());
        QVERIFY(!rig.m->isSequenceSending());
        QVERIFY(!rig.m->isPeriodicTimerActiveForTesting());
        QVERIFY(rig.m->isConnected()); // still receiving
        rig.clearLogs();
        // The path is still down in this step, but only the change counts: the error is not
        // fetched again and nothing is announced twice.
        rig.pollWithStatus();
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(rig.fake.count("GetLastTxError"), 0);
        QVERIFY(!rig.messages.contains(reason));

        // Every way of sending is refused with the reason while the path stays stopped.
        rig.clearLogs();
        rig.m->startBurstSend("3", false, false, 1, "00", false, false, 10, 10);
        QCOMPARE(rig.messages, QStringList{reason});
        QVERIFY(!rig.m->isBurstSending());
        rig.clearLogs();
        QVERIFY(!rig.m->startAllPeriodicTasks());
        QCOMPARE(rig.messages, QStringList{reason});
        QVERIFY(!rig.m->isPeriodicTimerActiveForTesting());
        rig.clearLogs();
        rig.m->startSequenceSend(true);
        QCOMPARE(rig.messages, QStringList{reason});
        QVERIFY(!rig.m->isSequenceSending());
        QVERIFY(!rig.m->asyncSendCanFrame(1, false, false, "00"));
        QCOMPARE(rig.messages.last(), reason);
        QCOMPARE(rig.fake.count("Send"), 0);

        // The next successful open clears it.
        rig.m->disconnectDevice();
        rig.fake.stats.txReady = 1;
        rig.connectClassic();
        QVERIFY(rig.m->asyncSendCanFrame(1, false, false, "00"));
    }

    // Whole megabits are written with M, other rates from 1000 up with K, rounded to the nearest
    // whole number, and smaller ones plainly. 1500000 is not a whole megabit and so becomes 1500K;
    // 666666 rounds up to 667K.
    void canfdStatusText_data()
    {
        QTest::addColumn<int>("bps");
        QTest::addColumn<QString>("text");
        QTest::addRow("1M") << 1000000 << "1M";
        QTest::addRow("5M") << 5000000 << "5M";
        QTest::addRow("500K") << 500000 << "500K";
        QTest::addRow("83K") << 83333 << "83K";
        QTest::addRow("667K") << 666666 << "667K";
        QTest::addRow("1500K") << 1500000 << "1500K";
        QTest::addRow("500") << 500 << "500";
        QTest::addRow("half rounds up") << 2500 << "3K";
    }
    void canfdStatusText()
    {
        QFETCH(int, bps);
        QFETCH(QString, text);
        QCOMPARE(BrivetManager::formatBaudRate(bps), text);
    }

    // The percentage is the sample point, (1 + bs1) / (1 + bs1 + bs2). With 15 and 4 that is 16 /
    // 20 = 80%, with 13 and 2 it is 14 / 16 = 87.5%. The text outlives the disconnect and changes
    // with the next open.
    void canfdStatusStrByMode()
    {
        ManagerRig rig;
        QCOMPARE(rig.m->canfdStatusStr(), QStringLiteral("1M(80%)"));
        rig.connectFd();
        QCOMPARE(rig.m->canfdStatusStr(), QStringLiteral("仲裁 1M(80%) | 数据 2M(83.3%)"));
        rig.m->disconnectDevice();
        QCOMPARE(rig.m->canfdStatusStr(), QStringLiteral("仲裁 1M(80%) | 数据 2M(83.3%)"));
        rig.m->toggleConnection(false, 0, 500000, 6, 13, 2, 1); // data values all zero
        QCOMPARE(rig.m->canfdStatusStr(), QStringLiteral("500K(87.5%)"));
        QCOMPARE(BrivetManager::formatBaudRateText(0, 100.0), QStringLiteral("0(100%)"));
    }

    void classicZeroDataTimingStores100()
    {
        ManagerRig rig;
        rig.m->toggleConnection(true, 0, 1000000, 3, 15, 4, 1); // FD with an all-zero data phase
        // With both data segments at zero the same formula gives 1 / 1, so the sample point reads
        // 100% and no division by zero occurs.
        QCOMPARE(rig.m->canfdStatusStr(), QStringLiteral("仲裁 1M(80%) | 数据 0(100%)"));
    }

    void receiverClosingOnConnect()
    {
        ManagerRig rig;
        BrivetManager *m = rig.m.get();
        QObject::connect(m, &BrivetManager::connectionStateChanged, m, [m](bool c) {
            // The close emits the same signal with false, so the handler reacts to the opening one
            // alone. After it returns, the open has to notice that the session is gone and drop
            // its remaining announcements.
            if (c)
                m->disconnectDevice();
        });
        rig.connectClassic();
        QVERIFY(!rig.m->isConnected());
        QVERIFY(!rig.log.contains("canfdStatusChanged"));
        QVERIFY(!rig.messages.contains("打开 USB 成功：10 帧滑动窗口收发"));
        QCOMPARE(rig.fake.count("Close"), 1);
    }

    // The status step goes on with the transmit check and the bus status after announcing
    // new USB counters; a receiver that closes the session there ends the step.
    void receiverClosingOnUsbCounters()
    {
        ManagerRig rig;
        rig.connectClassic();
        BrivetManager *m = rig.m.get();
        QObject::connect(m, &BrivetManager::usbStatisticsChanged, m, [m] { m->disconnectDevice(); });
        QSignalSpy stopped(m, &BrivetManager::transmitStopped);
        // A changed counter is what triggers the signal. With txReady at 0 as well, a step that
        // went on would also emit transmitStopped, so its absence proves that the step ended.
        rig.fake.stats.usbBytesRequested = 64;
        rig.fake.stats.txReady = 0;
        rig.clearLogs();
        rig.pollWithStatus();
        QVERIFY(!rig.m->isConnected());
        QCOMPARE(rig.fake.count("Close"), 1);
        const QStringList afterClose = rig.fake.calls.mid(rig.fake.calls.indexOf("Close") + 1);
        QCOMPARE(afterClose, QStringList{});
        QCOMPARE(stopped.count(), 0);
    }

    void smallOperations()
    {
        ManagerRig rig;
        QSignalSpy paused(rig.m.get(), &BrivetManager::isPausedChanged);
        rig.m->setPaused(true);
        rig.m->setPaused(true);
        QCOMPARE(paused.count(), 1);
        QVERIFY(rig.m->isPaused());
        QVERIFY(rig.m->property("isPaused").toBool());
        rig.m->setProperty("isPaused", false);
        // Three calls give two messages, since setting the same value again is silent. Resuming
        // through the property takes the same path as the setter.
        QCOMPARE(rig.messages, (QStringList{"已暂停显示（后台仍在接收）", "已恢复显示"}));

        rig.clearLogs();
        rig.m->clearDeviceVersion();
        QVERIFY(rig.log.isEmpty());
        rig.connectClassic();
        rig.clearLogs();
        rig.m->clearDeviceVersion();
        QCOMPARE(rig.log, QStringList{"deviceVersionChanged"});

        rig.m->copyToClipboard(QStringLiteral("0x123 11 22"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("0x123 11 22"));
        QCOMPARE(rig.messages.last(), QStringLiteral("已复制选中文本到剪贴板"));

        rig.fake.pushFrames(3);
        rig.poll();
        rig.m->clearData();
        QCOMPARE(rig.m->model()->totalFrames(), 0ull);
        // Clearing empties the trace but leaves the statistics, so the three received frames still
        // count.
        QCOMPARE(rig.m->statistics()->rxCount(), 3);
        QCOMPARE(rig.messages.last(), QStringLiteral("数据已清空"));
    }

    // A running scan owns the session. Connecting is turned down with a message before the SDK is
    // called, and the scan goes on.
    void connectRefusedDuringScan()
    {
        ManagerRig rig;
        rig.m->startBaudScan(true, 0, 500000, 6, 15, 4, 1);
        rig.clearLogs();
        rig.connectClassic();
        QCOMPARE(rig.log, QStringList{"msg:波特率识别中，请等待扫描结束再连接"});
        QVERIFY(rig.fake.calls.isEmpty());
    }

    void childrenAndWiring()
    {
        ManagerRig rig;
        BrivetManager *m = rig.m.get();
        // The manager is the QObject parent of these parts and deletes them with itself, so
        // pointers to them must not be kept any longer than the manager.
        QCOMPARE(m->model()->parent(), m);
        QCOMPARE(m->proxyModel()->sourceModel(), m->model());
        QCOMPARE(m->statistics()->parent(), m);
        QCOMPARE(m->recorder()->parent(), m);
        QVERIFY(m->replayer());
        QCOMPARE(m->replayer()->parent(), m);
        QCOMPARE(m->property("replayer").value<QObject *>(), m->replayer());
        QVERIFY(m->inherits("BrivetManager"));
        // The testers follow the models' signals and report inconsistencies as test failures. They
        // have to be attached before rows arrive, or the insertions would go unchecked.
        QAbstractItemModelTester tester(m->proxyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester modelTester(m->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        rig.connectClassic();
        rig.fake.pushFrames(5);
        rig.poll();
        rig.refreshModel();
        QCOMPARE(m->model()->rowCount(), 5);
        QCOMPARE(m->proxyModel()->rowCount(), 5);
        // A frame awaiting its result is hidden by the proxy.
        QVERIFY(m->asyncSendCanFrame(0x55, false, false, "01"));
        rig.refreshModel();
        QCOMPARE(m->model()->rowCount(), 6);
        QCOMPARE(m->proxyModel()->rowCount(), 5);
        // Emitting the signal by hand is enough to check the wiring: the text of a failing
        // recorder or replayer becomes a status message unchanged.
        emit m->recorder()->operationFailed(QStringLiteral("x"));
        QCOMPARE(rig.messages.last(), QStringLiteral("x"));
        emit m->replayer()->operationFailed(QStringLiteral("y"));
        QCOMPARE(rig.messages.last(), QStringLiteral("y"));
    }

    void appConfigTimestampFormat()
    {
        QTemporaryDir dir;
        // Declared before the rig and so destroyed after it, which keeps the pointer held by the
        // manager valid for as long as the manager exists.
        AppConfig config(nullptr, dir.filePath("c.ini"));
        config.setTimestampFormat(2);
        ManagerRig rig;
        rig.m->setAppConfig(nullptr);
        QCOMPARE(rig.m->model()->timeDisplayMode(), 0);
        // The format is taken over at once when the configuration is set, and later changes follow
        // through it. A null configuration before that is accepted and leaves mode 0.
        rig.m->setAppConfig(&config);
        QCOMPARE(rig.m->model()->timeDisplayMode(), 2);
        config.setTimestampFormat(1);
        QCOMPARE(rig.m->model()->timeDisplayMode(), 1);
    }
};

// The clipboard test needs a QGuiApplication, which this macro creates as long as the target links
// Qt Gui.
QTEST_MAIN(tst_BrivetManagerConnection)
#include "tst_brivetmanager_connection.moc"
