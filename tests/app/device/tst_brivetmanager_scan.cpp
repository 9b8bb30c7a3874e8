/*
 * Drives bit-rate scans, filter access and termination on a manager whose SDK is a fake, so no
 * hardware is needed. A test starts a scan, queues reports in the fake and polls once to have them
 * read; timeouts are fired through hooks instead of being waited for. The rig records signals and
 * messages in one log and SDK calls in another, and many checks compare their exact order. A
 * classic scan that succeeds stays open until its result has been displayed, while an FD scan ends
 * with its final report.
 */
#include "managerrig.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Bit-rate detection, the hardware acceptance filter and termination.
class tst_BrivetManagerScan : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cache;

    // The leading true selects the classic silent scan; classicStartRefusals shows that false is
    // turned down. The remaining values are the same channel and timing that toggleConnection
    // takes.
    static void startClassic(ManagerRig &rig) { rig.m->startBaudScan(true, 0, 500000, 6, 15, 4, 1); }
    // Queues one report and polls once, so the manager has handled it by the time this returns and
    // the log can be checked directly.
    static void report(ManagerRig &rig, quint32 kbps, quint32 status)
    {
        rig.fake.baudReports.push_back(BRIVET_BaudReport{kbps, status});
        rig.poll();
    }
    // The id 0x21 is the 33 that appears in the expected CancelFdBaudScan(33,400) calls. In fdFlow
    // kind 1 is a progress report and kind 2 the final one.
    static BRIVET_FdBaudReport fdReport(quint32 kind, quint32 status)
    {
        BRIVET_FdBaudReport r{};
        r.scanId = 0x21;
        r.kind = kind;
        r.status = status;
        r.tested = 3;
        r.total = 9;
        r.nominalTiming = BRIVET_BitTiming{500000, 6, 15, 4, 1};
        r.dataTiming = BRIVET_BitTiming{2000000, 1, 23, 6, 4};
        return r;
    }
    // Builds a rule in the shape that applyHardwareFilter takes and readHardwareFilter returns, so
    // readMapping can compare maps directly. Id and mask are hexadecimal text, not numbers.
    static QVariantMap rule(bool ext, const QString &id, const QString &mask)
    {
        return QVariantMap{{"extended", ext}, {"canId", id}, {"mask", mask}};
    }

private slots:
    void initTestCase() { redirectTraceCache(m_cache.path()); }

    // A scan opens the adapter like a connection does, yet it must not look like one: isConnected
    // stays false and no connected signal goes out, so the interface does not offer sending.
    void classicStart()
    {
        ManagerRig rig;
        startClassic(rig);
        QVERIFY(rig.m->baudScanning());
        QVERIFY(!rig.m->isConnected());
        QVERIFY(!rig.log.contains("connectionStateChanged(1)"));
        QVERIFY(!rig.log.contains("canfdStatusChanged"));
        QVERIFY(rig.m->isScanWatchdogActiveForTesting());
        QCOMPARE(rig.fake.calls, (QStringList{"Open", "GetDeviceInfo", "StartBaudScan"}));
        QCOMPARE(rig.fake.lastConfig.mode, 0u);
        QCOMPARE(rig.messages.last(), QStringLiteral("已下发波特率扫描命令，正在探测..."));
        // Sending is refused while the scan holds the adapter.
        QVERIFY(!rig.m->asyncSendCanFrame(1, false, false, "00"));

        // Any scan already running ignores another start.
        rig.clearLogs();
        // Both scan kinds are tried against the running classic scan. The empty log shows that a
        // repeated start gives no message or signal, and the empty call list that it leaves the
        // adapter alone.
        startClassic(rig);
        rig.m->startFdBaudScan(0, 500000, 6, 15, 4, 1);
        QVERIFY(rig.log.isEmpty());
        QVERIFY(rig.fake.calls.isEmpty());
    }

    // Walks the three points at which a start can fail: before the SDK is used, while opening, and
    // when the scan command is sent. Each has to leave the manager ready for another start.
    void classicStartRefusals()
    {
        ManagerRig rig;
        // Refused before the scanning flag is touched, so the log holds the result and no
        // baudScanningChanged.
        rig.m->startBaudScan(false);
        QCOMPARE(rig.log, QStringList{"result(扫描未开始|当前固件仅支持经典 CAN 静默识别)"});
        QVERIFY(rig.fake.calls.isEmpty());

        rig.clearLogs();
        rig.fake.openResult = BRIVET_E_NO_DEVICE;
        startClassic(rig);
        // The flag goes up before the open and comes down before the result is reported, so a
        // handler of the result already sees the scan as over.
        QCOMPARE(rig.log, (QStringList{"baudScanningChanged", "msg:打开 USB 失败，SDK 错误码 -3", "baudScanningChanged",
                                       "result(扫描未开始|打开设备失败，未发送自动识别指令)"}));
        QVERIFY(!rig.m->baudScanning());

        rig.clearLogs();
        rig.fake.openResult = BRIVET_OK;
        rig.fake.startBaudResult = BRIVET_E_BUSY;
        startClassic(rig);
        // Here the open succeeded, so the adapter has to be closed again. The last three entries
        // are compared because the open logs its own lines first; the close must come before the
        // result.
        QCOMPARE(rig.log.mid(rig.log.size() - 3),
                 (QStringList{"connectionStateChanged(0)", "msg:成功关闭设备", "result(扫描未开始|波特率扫描命令下发失败)"}));
        QVERIFY(!rig.m->baudScanning());
    }

    // The frame sent just before is still unconfirmed. Closing the old connection has to settle it
    // as NotSent, or it would stay pending with no confirmation left to arrive.
    void startWhileConnectedClosesFirst()
    {
        ManagerRig rig;
        rig.connectClassic();
        QVERIFY(rig.m->asyncSendCanFrame(1, false, false, "00"));
        startClassic(rig);
        rig.refreshModel();
        QCOMPARE(rig.m->model()->snapshotFrames().first().status, int(TxStatus::NotSent));
        QCOMPARE(rig.fake.count("Close"), 1);
        QVERIFY(rig.m->baudScanning());
    }

    // Apart from dropped successes, a rate of 0 marks the end of the scan and closes the adapter,
    // while a non-zero rate reports one step and keeps it open. 125 with status 2 goes on; 0 with
    // status 17 closes.
    void reports_data()
    {
        QTest::addColumn<uint>("kbps");
        QTest::addColumn<uint>("status");
        QTest::addColumn<QString>("result"); // empty: dropped
        QTest::addColumn<bool>("closes");
        // A valid success does not close yet, because the scan first waits for the result to be
        // displayed; see displayHandshake.
        QTest::addRow("success") << 500u << 1u << "result(500 kbps|识别成功)" << false;
        QTest::addRow("success at 0 dropped") << 0u << 1u << "" << false;
        // 1000 kbps is the upper limit for a success, so 1001 is the first rate beyond it. Dropped
        // reports leave the scan running.
        QTest::addRow("success above 1000 dropped") << 1001u << 1u << "" << false;
        QTest::addRow("no frames at 250") << 250u << 0u << "result(250 kbps|未检测到有效报文)" << false;
        QTest::addRow("end of scan") << 0u << 0u << "result(扫描结束|未检测到有效报文)" << true;
        QTest::addRow("done, apply") << 0u << 16u << "result(扫描结束|识别完成，请应用波特率后连接)" << true;
        QTest::addRow("configuration failed at 125") << 125u << 2u << "result(125 kbps|参数配置失败)" << false;
        QTest::addRow("no bit rate found") << 0u << 17u << "result(扫描结束|未找到波特率，请确认总线持续有报文)" << true;
        QTest::addRow("cancelled") << 0u << 18u << "result(扫描结束|扫描已取消)" << true;
        QTest::addRow("hardware error") << 0u << 19u << "result(扫描结束|扫描硬件错误)" << true;
        QTest::addRow("request refused") << 0u << 20u << "result(扫描结束|设备拒绝扫描请求)" << true;
        // Unknown codes are shown in lower-case hex with at least two digits: 10 becomes 0x0a,
        // while 0x105 keeps its three.
        QTest::addRow("unknown two digits") << 125u << 10u << "result(125 kbps|未知状态 0x0a)" << false;
        QTest::addRow("unknown three digits") << 0u << 0x105u << "result(扫描结束|未知状态 0x105)" << true;
    }
    void reports()
    {
        QFETCH(uint, kbps);
        QFETCH(uint, status);
        QFETCH(QString, result);
        QFETCH(bool, closes);
        ManagerRig rig;
        startClassic(rig);
        rig.clock.advance(1000);
        // Empties the signal log, the messages and the fake's calls, so what follows comes from
        // the report alone.
        rig.clearLogs();
        report(rig, kbps, status);
        const QStringList results = rig.log.filter("result(");
        if (result.isEmpty()) {
            QVERIFY(results.isEmpty());
            QVERIFY(rig.messages.isEmpty());
        } else {
            QCOMPARE(results, QStringList{result});
            // The status line names the same rate and status.
            const QStringList shown = result.mid(7, result.size() - 8).split(QLatin1Char('|'));
            // The prefix "result(" has 7 characters and the closing bracket 1, hence mid(7, size -
            // 8). "result(500 kbps|识别成功)" gives "500 kbps" and "识别成功", which the message joins
            // with a blank.
            QCOMPARE(rig.messages.value(0), QStringLiteral("波特率识别: %1 %2").arg(shown[0], shown[1]));
        }
        QCOMPARE(rig.m->baudScanning(), !closes);
        // The first message was checked above, so it is compared with itself here. What this adds
        // is that the close message follows it and nothing else does.
        if (closes)
            QCOMPARE(rig.messages, (QStringList{rig.messages.value(0), QStringLiteral("成功关闭设备")}));
        else if (!result.isEmpty())
            QCOMPARE(rig.messages.size(), 1);
    }

    void droppedSuccessRestartsWatchdog()
    {
        ManagerRig rig;
        startClassic(rig);
        // Ends a first scan by timeout, so the second start also shows that the watchdog can be
        // armed again on the same manager.
        rig.m->fireScanWatchdogForTesting();
        QVERIFY(!rig.m->baudScanning());
        startClassic(rig);
        // The watchdog is restarted (stopped and started again) by a dropped report.
        QSignalSpy spy(rig.m.get(), &BrivetManager::baudScanResultReady);
        report(rig, 0, 1);
        // An accepted success stops the watchdog. A dropped one must leave it active, or a device
        // that falls silent afterwards would keep the scan open for good.
        QVERIFY(rig.m->isScanWatchdogActiveForTesting());
        QCOMPARE(spy.count(), 0);
    }

    // A success does not end the scan at once. The manager asks for the result to be displayed and
    // passes a token; the scan closes when that token comes back or when the fallback timer fires.
    void displayHandshake()
    {
        ManagerRig rig;
        QSignalSpy display(rig.m.get(), &BrivetManager::baudScanResultDisplayRequested);
        startClassic(rig);
        report(rig, 500, 1);
        QCOMPARE(display.count(), 1);
        const int token = display.at(0).at(0).toInt();
        QCOMPARE(token, 1);
        // The device has answered, so the watchdog has nothing left to wait for. From here the
        // display fallback limits the wait.
        QVERIFY(!rig.m->isScanWatchdogActiveForTesting());
        // Later reports are ignored while the result is being shown.
        rig.clearLogs();
        report(rig, 250, 1);
        QVERIFY(rig.log.filter("result(").isEmpty());
        rig.m->finishBaudScanAfterDisplay(token + 5); // a wrong token only logs
        QVERIFY(rig.m->baudScanning());
        rig.m->finishBaudScanAfterDisplay(token);
        QVERIFY(!rig.m->baudScanning());
        QCOMPARE(rig.messages.last(), QStringLiteral("成功关闭设备"));
        rig.clearLogs();
        rig.m->finishBaudScanAfterDisplay(token); // a second acknowledgement
        rig.m->fireDisplayFallbackForTesting();    // and the fallback for the same token
        // Whichever of acknowledgement and fallback comes first ends the wait. The loser must do
        // nothing, or it could close a later connection.
        QVERIFY(rig.log.isEmpty());

        // Without an acknowledgement the fallback ends the scan; tokens keep counting.
        startClassic(rig);
        report(rig, 250, 1);
        // The counter belongs to the manager and is not reset by a new scan, so a late
        // acknowledgement of token 1 cannot match this wait.
        QCOMPARE(display.last().at(0).toInt(), 2);
        rig.m->finishBaudScanAfterDisplay(1); // an older token never ends a later wait
        QVERIFY(rig.m->baudScanning());
        rig.m->fireDisplayFallbackForTesting();
        QVERIFY(!rig.m->baudScanning());

        // The previous scan was ended by the fallback and not by an acknowledgement; the next
        // token is 3 all the same.
        startClassic(rig);
        report(rig, 125, 1);
        QCOMPARE(display.last().at(0).toInt(), 3);
    }

    void displayFallbackEndsTheScan()
    {
        ManagerRig rig;
        startClassic(rig);
        report(rig, 500, 1);
        QVERIFY(rig.m->baudScanning());
        rig.clearLogs();
        // The 250 ms single shot, fired through its hook: the full close ends the scan.
        rig.m->fireDisplayFallbackForTesting();
        QVERIFY(!rig.m->baudScanning());
        // The close also has to stop polling, since there is no open adapter left to read from.
        QVERIFY(!rig.m->isPollTimerActiveForTesting());
        QCOMPARE(rig.fake.count("Close"), 1);
        QCOMPARE(rig.fake.count("ReceiveDetailed"), 0); // a scan's ring holds no frames
        QCOMPARE(rig.log.mid(rig.log.size() - 2), (QStringList{"connectionStateChanged(0)", "msg:成功关闭设备"}));
        // Fired again, it finds nothing armed.
        rig.clearLogs();
        rig.m->fireDisplayFallbackForTesting();
        QVERIFY(rig.log.isEmpty());
    }

    // Both scan kinds close the adapter before they report the timeout. The FD scan has one step
    // more: it tells the device to cancel first.
    void watchdog()
    {
        ManagerRig rig;
        startClassic(rig);
        rig.clearLogs();
        rig.m->fireScanWatchdogForTesting();
        QCOMPARE(rig.log.mid(rig.log.size() - 3),
                 (QStringList{"connectionStateChanged(0)", "msg:成功关闭设备",
                              "result(扫描结束|等待下位机识别结果超时，未收到成功或结束回报)"}));

        rig.m->startFdBaudScan(0, 500000, 6, 15, 4, 1);
        QVERIFY(rig.m->isScanWatchdogActiveForTesting());
        rig.clearLogs();
        rig.m->fireScanWatchdogForTesting();
        // The cancel has to be the first call, while the link is still open. It carries the scan
        // id 33 and a timeout of 400, shorter than the 500 used when the user cancels.
        QCOMPARE(rig.fake.calls.first(), QStringLiteral("CancelFdBaudScan(33,400)"));
        QCOMPARE(rig.log.last(), QStringLiteral("fdBaudFinished(等待 CAN FD 扫描结果超时)"));
        QVERIFY(rig.log.indexOf("msg:成功关闭设备") < rig.log.indexOf("fdBaudFinished(等待 CAN FD 扫描结果超时)"));
        QVERIFY(!rig.m->baudScanning());
    }

    // Follows an FD scan from start through a progress report to the final one, checking the
    // nested timing maps on the way.
    void fdFlow()
    {
        ManagerRig rig;
        QSignalSpy progress(rig.m.get(), &BrivetManager::fdBaudProgress);
        rig.m->startFdBaudScan(0, 500000, 6, 15, 4, 1);
        QVERIFY(rig.m->baudScanning());
        QVERIFY(!rig.m->isConnected());
        QVERIFY(rig.fake.calls.contains("StartFdBaudScan(500)"));
        rig.clearLogs();
        // Frames are waiting in the fake, but a poll during a scan must not fetch them. The empty
        // read that does happen leaves the scan running.
        rig.fake.pushFrames(3);
        rig.poll(); // nothing but the FD read in a scan tick
        QCOMPARE(rig.fake.calls, QStringList{"ReadFdBaudScan"});
        rig.fake.fdReports.push_back(fdReport(1, 0));
        rig.poll();
        QCOMPARE(progress.count(), 1);
        const QVariantMap p = progress.at(0).at(0).toMap();
        QCOMPARE(p.value("tested").toUInt(), 3u);
        QCOMPARE(p.value("total").toUInt(), 9u);
        // The bit rate has to stay an unsigned integer inside the map, so its type is checked and
        // not just its value.
        QCOMPARE(p.value("nominal").toMap().value("bitrate").typeId(), QMetaType::UInt);
        QCOMPARE(p.value("data").toMap().value("bs1").toUInt(), 23u);

        // Both flags start at the opposite of what is expected, so the test also fails if the
        // handler is not called.
        bool sawScanning = true;
        bool sawConnected = true;
        QVariantMap final;
        BrivetManager *m = rig.m.get();
        // Samples the state from inside the signal. By then the scan must be over and the adapter
        // released, so a handler can connect with the detected rate straight away.
        QObject::connect(m, &BrivetManager::fdBaudFinished, m, [&](const QVariantMap &r) {
            sawScanning = m->baudScanning();
            sawConnected = m->isConnected();
            final = r;
        });
        rig.fake.fdReports.push_back(fdReport(2, 0x10));
        rig.poll();
        QVERIFY(!sawScanning);
        QVERIFY(!sawConnected);
        QCOMPARE(final.value("status").toUInt(), 0x10u);
        QCOMPARE(final.value("nominal").toMap().value("bitrate").toUInt(), 500000u);
        QCOMPARE(final.value("data").toMap().value("bitrate").toUInt(), 2000000u);
    }

    // One failed read is enough to end the scan; there is no second attempt. BRIVET_NO_RESULT
    // counts as such a failure, and its code goes into the text like the others.
    void fdReadErrors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addRow("no result") << BRIVET_NO_RESULT;
        QTest::addRow("link down") << BRIVET_E_NOT_CONNECTED;
    }
    void fdReadErrors()
    {
        QFETCH(int, code);
        ManagerRig rig;
        rig.m->startFdBaudScan(0, 500000, 6, 15, 4, 1);
        rig.fake.readFdResult = code;
        rig.poll();
        QCOMPARE(rig.log.last(), QStringLiteral("fdBaudFinished(读取 CAN FD 扫描结果失败（%1）)").arg(code));
        QVERIFY(!rig.m->baudScanning());
    }

    // What has to be undone depends on how far the start got: an id needs a cancel, an open
    // adapter needs a close, and a failed open needs neither.
    void fdStartFailures()
    {
        ManagerRig rig;
        rig.fake.startFdResult = BRIVET_TIMEOUT; // an id was handed out
        rig.m->startFdBaudScan(0, 500000, 6, 15, 4, 1);
        const int cancel = int(rig.fake.calls.indexOf("CancelFdBaudScan(33,400)"));
        // indexOf gives -1 for a missing entry, and -1 would pass the order check below, so
        // presence is tested first.
        QVERIFY(cancel >= 0);
        // After the disconnect the cancel could no longer reach the device, which may have begun
        // scanning despite the timeout.
        QVERIFY(cancel < rig.fake.calls.indexOf("Disconnect"));
        QCOMPARE(rig.log.last(), QStringLiteral("fdBaudFinished(启动 CAN FD 波特率扫描失败（1）)"));

        rig.clearLogs();
        rig.fake.startFdResult = BRIVET_E_IO; // no id
        rig.m->startFdBaudScan(0, 500000, 6, 15, 4, 1);
        QVERIFY(rig.fake.calls.filter("CancelFdBaudScan").isEmpty());

        rig.clearLogs();
        rig.fake.openResult = BRIVET_E_NO_DEVICE;
        rig.m->startFdBaudScan(0, 500000, 6, 15, 4, 1);
        QCOMPARE(rig.log.last(), QStringLiteral("fdBaudFinished(打开设备失败，无法扫描 CAN FD 波特率)"));
        // Once up and once down: a failed open must not leave the scanning flag set.
        QCOMPARE(rig.log.count("baudScanningChanged"), 2);
    }

    // Without an FD scan the cancel returns false and leaves the SDK alone. A cancel the adapter
    // refuses can be repeated.
    void fdCancel()
    {
        ManagerRig rig;
        QVERIFY(!rig.m->cancelFdBaudScan());
        QVERIFY(rig.fake.calls.isEmpty());
        rig.m->startFdBaudScan(0, 500000, 6, 15, 4, 1);
        rig.fake.cancelFdResult = BRIVET_E_BUSY;
        QVERIFY(!rig.m->cancelFdBaudScan());
        QCOMPARE(rig.messages.last(), QStringLiteral("取消 CAN FD 扫描失败（-4）"));
        rig.fake.cancelFdResult = BRIVET_OK;
        QVERIFY(rig.m->cancelFdBaudScan());
        QCOMPARE(rig.fake.cancelTimeout, 500);
        QVERIFY(rig.m->baudScanning()); // until the final report
    }

    // The message is the whole log, so the refused connect changes no state and the scan goes on
    // undisturbed.
    void connectDuringFdScanRefused()
    {
        ManagerRig rig;
        rig.m->startFdBaudScan(0, 500000, 6, 15, 4, 1);
        rig.clearLogs();
        rig.connectClassic();
        QCOMPARE(rig.log, QStringList{"msg:波特率识别中，请等待扫描结束再连接"});
    }

    void applyValidation_data()
    {
        QTest::addColumn<bool>("whitelist");
        QTest::addColumn<QVariantList>("rules");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::addColumn<int>("rule");      // the refusal's bad rule, 0 the count; -1 none
        QVariantList nine;
        // Every one of the nine rules is valid by itself, so the refusal can come from the count
        // alone. Eight is the most the filter record holds.
        for (int i = 0; i < 9; ++i)
            nine << rule(false, "1", "7FF");
        QTest::addRow("no rules") << true << QVariantList{} << "白名单规则数量无效" << 0;
        QTest::addRow("nine rules") << true << nine << "白名单规则数量无效" << 0;
        QTest::addRow("standard 7FF") << true << QVariantList{rule(false, "7FF", "7FF")} << "" << -1;
        // A standard id has 11 bits, so 7FF is the largest and 800 the first one out of range.
        // Extended ids have 29 bits and end at 1FFFFFFF.
        QTest::addRow("standard 800") << true << QVariantList{rule(false, "800", "7FF")} << "第 1 条规则的 CAN ID 或掩码无效" << 1;
        QTest::addRow("extended 1FFFFFFF") << true << QVariantList{rule(true, "1FFFFFFF", "1FFFFFFF")} << "" << -1;
        QTest::addRow("blanks and 0x") << true << QVariantList{rule(false, " 1a3 ", "0x7ff")} << "" << -1;
        QTest::addRow("empty") << true << QVariantList{rule(false, "", "7FF")} << "第 1 条规则的 CAN ID 或掩码无效" << 1;
        QTest::addRow("not hex") << true << QVariantList{rule(false, "G1", "7FF")} << "第 1 条规则的 CAN ID 或掩码无效" << 1;
        // 100000000 hex needs 33 bits. Cut to 32 it would become 0 and pass as a valid id, so the
        // overflow has to be noticed while parsing.
        QTest::addRow("beyond 32 bits") << true << QVariantList{rule(true, "100000000", "1")}
                                        << "第 1 条规则的 CAN ID 或掩码无效" << 1;
        // The mask is held to the same range as the id: FFFF does not fit 11 bits. Rules are
        // numbered from 1, so the second one is reported as 2.
        QTest::addRow("second of three") << true
                                         << QVariantList{rule(false, "1", "7FF"), rule(false, "1", "FFFF"),
                                                         rule(false, "2", "7FF")}
                                         << "第 2 条规则的 CAN ID 或掩码无效" << 2;
        // The entry is not even a map; with the whitelist off the list is not looked at.
        QTest::addRow("off ignores the rules") << false << QVariantList{QStringLiteral("garbage")} << "" << -1;
    }
    void applyValidation()
    {
        QFETCH(bool, whitelist);
        QFETCH(QVariantList, rules);
        QFETCH(QString, error);
        // This local hides the static helper rule() for the rest of the function.
        QFETCH(int, rule);
        ManagerRig rig;
        rig.connectClassic();
        rig.fake.calls.clear();
        const QVariantMap r = rig.m->applyHardwareFilter(whitelist, rules);
        QCOMPARE(r.value("error").toString(), error);
        QCOMPARE(r.contains("rule"), rule >= 0);
        if (rule >= 0)
            QCOMPARE(r.value("rule").toInt(), rule);
        // A refused list must not reach the adapter, not even in part; an accepted one is written
        // once.
        QCOMPARE(rig.fake.count("SetHardwareFilter"), error.isEmpty() ? 1 : 0);
        if (error.isEmpty())
            QCOMPARE(r.value("whitelist").toBool(), whitelist);
        if (!whitelist) {
            // Compares the record as raw bytes, so leftovers in unused rule slots would be caught
            // as well as the two header fields checked next.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(&rig.fake.writtenFilter), sizeof(BRIVET_HardwareFilter)),
                     QByteArray(sizeof(BRIVET_HardwareFilter), 0));
            QCOMPARE(rig.fake.writtenFilter.enabled, 0u);
            QCOMPARE(rig.fake.writtenFilter.ruleCount, 0u);
        }
    }

    // Checks the record field by field as the SDK receives it, with the hex text turned into
    // numbers and the rules in the order given.
    void recordWritten()
    {
        ManagerRig rig;
        rig.m->toggleConnection(false, 0x100, 500000, 6, 15, 4, 1); // channel 0 in the low byte
        rig.m->applyHardwareFilter(true, {rule(true, "1ABCDEF", "1FFFFFFF"), rule(false, "123", "7F0")});
        const BRIVET_HardwareFilter &f = rig.fake.writtenFilter;
        QCOMPARE(f.enabled, 1u);
        QCOMPARE(f.ruleCount, 2u);
        // The rule limit is something the adapter reports on reading, where it becomes "limit"; on
        // writing it stays 0.
        QCOMPARE(f.maxRules, 0u);
        QCOMPARE(f.rules[0].extended, 1u);
        QCOMPARE(f.rules[0].canId, 0x1ABCDEFu);
        QCOMPARE(f.rules[0].mask, 0x1FFFFFFFu);
        QCOMPARE(f.rules[1].extended, 0u);
        QCOMPARE(f.rules[1].canId, 0x123u);
        QCOMPARE(f.rules[1].mask, 0x7F0u);
        // Two rules were given, so slots 2 to 7 must be empty. The OR is 0 just when all three
        // fields are.
        for (int i = 2; i < 8; ++i)
            QCOMPARE(f.rules[i].canId | f.rules[i].mask | f.rules[i].extended, 0u);
        QCOMPARE(rig.fake.filterChannel, 0u);
        QCOMPARE(rig.fake.filterTimeout, 400);
        rig.fake.setFilterResult = BRIVET_E_IO;
        const QVariantMap failed = rig.m->applyHardwareFilter(false, {});
        QCOMPARE(failed.value("error").toString(), QStringLiteral("无法设置硬件滤波（-6）"));
        QVERIFY2(!failed.contains("rule"), "an adapter failure is no rule refusal");
    }

    // The way back from record to map. Ids and masks come out as upper-case hex without prefix or
    // padding, so a mask of 0 reads "0".
    void readMapping()
    {
        ManagerRig rig;
        rig.connectClassic();
        rig.fake.filter.enabled = 1;
        rig.fake.filter.ruleCount = 2;
        rig.fake.filter.maxRules = 8;
        rig.fake.filter.rules[0] = BRIVET_FilterRule{0, 0x7FF, 0};
        rig.fake.filter.rules[1] = BRIVET_FilterRule{1, 0x1ABCDEF, 0x1FFFFFFF};
        QVariantMap r = rig.m->readHardwareFilter();
        QCOMPARE(r.value("whitelist").toBool(), true);
        QCOMPARE(r.value("limit").toInt(), 8);
        const QVariantList rules = r.value("rules").toList();
        QCOMPARE(rules.size(), 2);
        QCOMPARE(rules.at(0).toMap(), rule(false, "7FF", "0"));
        QCOMPARE(rules.at(1).toMap(), rule(true, "1ABCDEF", "1FFFFFFF"));
        QCOMPARE(rig.fake.filterTimeout, 400);

        // The record has room for eight rules, so a count of 9 from the adapter is cut to 8
        // instead of reading past the array.
        rig.fake.filter.ruleCount = 9;
        QCOMPARE(rig.m->readHardwareFilter().value("rules").toList().size(), 8);
        // The whitelist flag is not a plain non-zero test: 1 turns it on, and 2 reads as off.
        rig.fake.filter.enabled = 2;
        QCOMPARE(rig.m->readHardwareFilter().value("whitelist").toBool(), false);
        rig.fake.getFilterResult = BRIVET_TIMEOUT;
        QCOMPARE(rig.m->readHardwareFilter(), (QVariantMap{{"error", QStringLiteral("无法读取硬件滤波（1）")}}));
    }

    // Filter access needs a normal connection. Without one, during either scan and while a scan is
    // still opening, both calls refuse by themselves.
    void filterBusy()
    {
        ManagerRig rig;
        // The number is the SDK's busy code, BRIVET_E_BUSY, reported here although the SDK is not
        // asked; the final count confirms that.
        const QVariantMap readBusy{{"error", QStringLiteral("无法读取硬件滤波（-4）")}};
        const QVariantMap applyBusy{{"error", QStringLiteral("当前无法设置硬件滤波")}};
        QCOMPARE(rig.m->readHardwareFilter(), readBusy); // not connected
        QCOMPARE(rig.m->applyHardwareFilter(false, {}), applyBusy);
        startClassic(rig);
        QCOMPARE(rig.m->readHardwareFilter(), readBusy);
        QCOMPARE(rig.m->applyHardwareFilter(false, {}), applyBusy);
        rig.m->disconnectDevice();
        rig.m->startFdBaudScan(0, 500000, 6, 15, 4, 1);
        QCOMPARE(rig.m->readHardwareFilter(), readBusy);
        rig.m->disconnectDevice();
        // While the scan's own open runs.
        BrivetManager *m = rig.m.get();
        QVariantMap duringOpen;
        // This signal is emitted while the scan's open is still in progress, which lets the test
        // call back into the manager at that moment. The isEmpty() guard keeps the first answer.
        auto c = QObject::connect(m, &BrivetManager::deviceVersionChanged, m, [&] {
            if (duringOpen.isEmpty())
                duringOpen = m->readHardwareFilter();
        });
        startClassic(rig);
        // The lambda holds a reference to duringOpen, which is destroyed before the rig, so it is
        // detached before the rig can emit during its teardown.
        QObject::disconnect(c);
        QCOMPARE(duringOpen, readBusy);
        QCOMPARE(rig.fake.count("GetHardwareFilter"), 0);
    }

    // The stored state follows what the adapter accepted, not what was asked for.
    void termination()
    {
        ManagerRig rig;
        rig.m->setTerminalResistor(true);
        QCOMPARE(rig.log, QStringList{"msg:设置终端电阻失败：设备未连接！"});
        QVERIFY(!rig.m->isTerminalResistorEnabled());

        rig.connectClassic();
        rig.clearLogs();
        rig.m->setTerminalResistor(true);
        QCOMPARE(rig.fake.terminationArg, 1u);
        QCOMPARE(rig.log, (QStringList{"terminalResistorChanged(1)", "msg:120Ω 终端电阻: 已接入"}));
        QVERIFY(rig.m->isTerminalResistorEnabled());

        rig.clearLogs();
        rig.fake.terminationResult = BRIVET_E_IO;
        rig.m->setTerminalResistor(false);
        // The failed switch-off still emits the signal, with the unchanged value 1, so a control
        // that has already moved can return to the real state.
        QCOMPARE(rig.log, (QStringList{"terminalResistorChanged(1)", "msg:设置终端电阻失败：USB 命令写入失败"}));
        QVERIFY(rig.m->isTerminalResistorEnabled());

        rig.fake.terminationResult = BRIVET_OK;
        rig.clearLogs();
        rig.m->setTerminalResistor(false);
        QCOMPARE(rig.log, (QStringList{"terminalResistorChanged(0)", "msg:120Ω 终端电阻: 已断开"}));
    }
};

QTEST_MAIN(tst_BrivetManagerScan)
#include "tst_brivetmanager_scan.moc"
