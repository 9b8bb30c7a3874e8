// The device manager end to end: the SDK's own functions over the simulated adapter.
// Waits are bounded conditions on the event loop; nothing asserts how long they took.

#include "../../sdk/usb/usbtestsupport.h"

#include "brivetmanager.h"
#include "canmessagemodel.h"
#include "canstatistics.h"
#include "cantracehistory.h"
#include "datarecorder.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_BrivetManagerE2e : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cache;
    std::unique_ptr<SimulatedRig> rig;
    std::unique_ptr<BrivetManager> m;
    QStringList messages;

    void connect500k()
    {
        m->toggleConnection(false, 0, 500000, 6, 11, 4, 1);
        QVERIFY(m->isConnected());
    }
    static QList<simwire::RxRecord> records(int n)
    {
        QList<simwire::RxRecord> out;
        for (int i = 0; i < n; ++i) {
            simwire::RxRecord r;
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
        for (int i = 0; i < n; i += 20)
            rig->firmware->sendFrames(all.mid(i, 20));
    }

private slots:
    void initTestCase() { CanTraceHistory::setDefaultFoldersForTesting(m_cache.path(), QString()); }
    void init()
    {
        rig = std::make_unique<SimulatedRig>();
        m = std::make_unique<BrivetManager>();
        messages.clear();
        connect(m.get(), &BrivetManager::statusMessageUpdated, this, [this](const QString &s) { messages << s; });
    }
    void cleanup()
    {
        m.reset();
        rig.reset();
    }

    void receivedFramesReachTraceStatisticsAndRecording()
    {
        QTemporaryDir recordDir;
        connect500k();
        QVERIFY(m->recorder()->startRecording(recordDir.path()));
        sendFrames(200);
        QTRY_COMPARE_WITH_TIMEOUT(m->statistics()->rxCount(), 200, 20000);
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
        rig->sim().unplug(rig->device, 1167);
        QTRY_VERIFY_WITH_TIMEOUT(!m->isConnected(), 20000);
        QCOMPARE(m->statistics()->rxCount(), 100);
        m->model()->onRefreshTimer();
        QCOMPARE(m->model()->totalFrames(), 100ull);
        QCOMPARE(messages.last(), QStringLiteral("设备已断开，连续发送已停止"));
    }

    void burstOfTenThousand()
    {
        QTemporaryDir recordDir;
        connect500k();
        QVERIFY(m->recorder()->startRecording(recordDir.path()));
        m->startBurstSend("100", false, false, 8, "1122334455667788", true, false, 10000, 0);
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
        QCOMPARE(read.value("rules").toList(), rules);
    }

    void terminationFollowsTheAdapter()
    {
        rig->firmware->setTerminationReport(true);
        connect500k();
        m->setTerminalResistor(true);
        QVERIFY(m->isTerminalResistorEnabled());
        QCOMPARE(messages.last(), QStringLiteral("120Ω 终端电阻: 已接入"));
        // The adapter applies the command in its own thread.
        QTRY_COMPARE_WITH_TIMEOUT(rig->firmware->terminationState(), 1, 20000);
        // The status read keeps following the adapter's report.
        QSignalSpy changed(m.get(), &BrivetManager::terminalResistorChanged);
        QTest::qWait(100);
        QVERIFY(m->isTerminalResistorEnabled());
        QCOMPARE(changed.count(), 0);
    }

    void classicScanEndsByItself()
    {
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
        QSignalSpy finished(m.get(), &BrivetManager::fdBaudFinished);
        m->startFdBaudScan(0, 500000, 6, 11, 4, 1);
        QVERIFY(m->baudScanning());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        const QVariantMap r = finished.at(0).at(0).toMap();
        QVERIFY2(!r.contains("error"), qPrintable(r.value("error").toString()));
        QVERIFY(r.value("nominal").toMap().value("bitrate").toUInt() > 0);
        QVERIFY(r.contains("data"));
        QVERIFY(!m->baudScanning());
    }
};

BRIVET_USB_TEST_MAIN(tst_BrivetManagerE2e)
#include "tst_brivetmanager_e2e.moc"
