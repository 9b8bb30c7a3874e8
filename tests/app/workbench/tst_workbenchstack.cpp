// The workbench through the start-up wiring, the device manager, the SDK and the simulated
// adapter to the simulated ECU on its bus: UDS transactions answered by the ECU, and scripts
// whose frames reach the adapter. Waits are bounded conditions on the event loop; nothing
// asserts how long they took.

#include "../device/simulatedmanager.h"

#include "appconfig.h"
#include "canaggregatemodel.h"
#include "simulatedecu.h"
#include "simulatedfirmware.h"
#include "wireapplication.h"
#include "workbenchmanager.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QStringList sentences(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

// Gives the byte form used in the logged sentences, such as 62 F1 90, so that expected text is
// built from the bytes the ECU was given.
QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// 62 F1 90 and 17 bytes: a segmented answer of three frames.
QByteArray identification()
{
    return QByteArray::fromHex("62F190") + QByteArray::fromHex("0102030405060708090A0B0C0D0E0F1011");
}

} // namespace

// Each test gets a fresh manager, rig and workbench from init(). The members m, rig, messages and
// cache come from the SimulatedManager base; the three pointers here own the objects wired to that
// manager.
class tst_WorkbenchStack : public QObject, SimulatedManager
{
    Q_OBJECT

    std::unique_ptr<CanAggregateModel> aggregate;
    std::unique_ptr<WorkbenchManager> workbench;
    std::unique_ptr<AppConfig> config;

    // A failed QVERIFY here leaves this helper only: the calling test is marked as failed but runs
    // on.
    void connect500k()
    {
        m->toggleConnection(false, 0, 500000, 6, 11, 4, 1);
        QVERIFY2(m->isConnected(), qPrintable(messages.join(QStringLiteral(" | "))));
        QVERIFY(!m->isCanFd());
    }

    // The frames the host put into 0x32 batches, in order.
    QList<simwire::TxRecord> transmitted() const
    {
        // The list can already hold frames from earlier steps of a test, so a caller that wants
        // its own notes the size first or looks at the last entry.
        QList<simwire::TxRecord> out;
        for (const SimulatedFirmware::ReceivedBatch &b : rig->firmware->receivedBatches())
            out << b.batch.records;
        return out;
    }

    // Runs one request and waits for its end.
    QStringList exchange(const QString &payload, int timeoutMs = 1000)
    {
        // The spy has to exist before request() is called, because the request sentence is emitted
        // inside that call.
        QSignalSpy log(workbench.get(), &WorkbenchManager::udsLog);
        // A refusal and a stuck transaction come back as one-element lists that match no expected
        // log, so the caller's comparison fails and names the cause.
        if (!workbench->request(QStringLiteral("7E0"), QStringLiteral("7E8"), false, payload, timeoutMs))
            return {QStringLiteral("refused")};
        // qWaitFor() runs the event loop while it polls, which lets the answers arrive. The 30 s
        // are an upper bound and leave room for the wait of at least 5 s that a pending answer
        // starts.
        if (!QTest::qWaitFor([this] { return !workbench->isUdsBusy(); }, 30000))
            return {QStringLiteral("still busy")};
        return sentences(log);
    }

private slots:
    void initTestCase() { redirectTraceCache(); }
    void init()
    {
        // start() comes first because m is read below, and wireApplication() last because it is
        // handed raw pointers to all four objects. The settings go to a file in the fixture's
        // cache directory.
        start();
        aggregate = std::make_unique<CanAggregateModel>();
        workbench = std::make_unique<WorkbenchManager>();
        config = std::make_unique<AppConfig>(nullptr, cache.filePath(QStringLiteral("settings.ini")));
        ApplicationObjects objects;
        objects.manager = m.get();
        objects.aggregate = aggregate.get();
        objects.workbench = workbench.get();
        objects.config = config.get();
        wireApplication(objects);
    }
    void cleanup()
    {
        // This also runs after a test that failed halfway, when the connection may still be open.
        if (m && m->isConnected())
            m->disconnectDevice();
        // Torn down in the reverse order of init(), with stop() last, so that the wired objects
        // are gone before the fixture itself is stopped.
        config.reset();
        workbench.reset();
        aggregate.reset();
        stop();
    }

    // The ECU joins the bus when a test scripts it: a first frame on its identifier before
    // that draws no flow control, and only what follows is recorded and answered.
    void ecuJoinsWhenScripted()
    {
        connect500k();
        QVERIFY(m->asyncSendCanFrame(0x7E0, false, false, QStringLiteral("10 14 2e f1 90 00 00 00")));
        // The frame must have reached the adapter before the ECU is scripted; if it came later, it
        // would be recorded too and the count of one below would fail.
        QTRY_VERIFY_WITH_TIMEOUT(!transmitted().isEmpty(), 20000);
        rig->firmware->configureEcu([](SimulatedEcu &ecu) { ecu.installDemoAnswers(); });
        QCOMPARE(exchange(QStringLiteral("3E 00")),
                 QStringList({QStringLiteral("请求：3E 00"), QStringLiteral("正响应：7E 00")}));
        const QList<SimulatedEcu::Record> records = rig->firmware->ecuRecords();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).data, QByteArray::fromHex("023E000000000000"));
        m->model()->onRefreshTimer();
        int answers = 0;
        for (const CanFrame &f : m->model()->snapshotFrames())
            answers += f.canId == 0x7E8u;
        QCOMPARE(answers, 1);
    }

    // The tester's single frame, the ECU's pending answer, then a segmented positive answer
    // after the client's flow control.
    void pendingThenSegmentedResponse()
    {
        const QByteArray positive = identification();
        QCOMPARE(positive.size(), 20);
        rig->firmware->configureEcu([positive](SimulatedEcu &ecu) {
            // The first step is 7F 22 78, response pending, which keeps the transaction open. The
            // second is 20 bytes, which the ECU sends as 6 in a first frame and then 7 and 7.
            ecu.setReply(QByteArray::fromHex("22F190"),
                         {SimulatedEcu::Step::payload(20, QByteArray::fromHex("7F2278")),
                          SimulatedEcu::Step::payload(200, positive)});
        });
        connect500k();

        QCOMPARE(exchange(QStringLiteral("22 F1 90")),
                 QStringList({QStringLiteral("请求：22 F1 90"), QStringLiteral("7F / 78：ECU 正在处理，继续等待"),
                              QStringLiteral("正响应：") + spaced(positive)}));
        QVERIFY(!workbench->isUdsBusy());

        QList<SimulatedEcu::Record> flowControls;
        QList<QByteArray> requests;
        int violations = -1;
        // The callback fills locals that are read right after the call, so it must have run by the
        // time inspectEcu() returns. Starting violations at -1 makes a callback that did not run
        // fail the comparison with 0.
        rig->firmware->inspectEcu([&](const SimulatedEcu &ecu) {
            flowControls = ecu.flowControls();
            requests = ecu.requests();
            violations = ecu.orderingViolations();
        });
        const QList<SimulatedEcu::Record> records = rig->firmware->ecuRecords();
        // The ECU records what the tester sends: 03 22 F1 90 padded with zeros to 8 bytes, then
        // flow control 30 00 00. Block size 0 and separation time 0 let both consecutive frames
        // follow without another flow control.
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).id, 0x7E0u);
        QVERIFY(!records.at(0).extended);
        QCOMPARE(records.at(0).channel, 0);
        QCOMPARE(records.at(0).data, QByteArray::fromHex("0322F19000000000"));
        QCOMPARE(records.at(1).data, QByteArray::fromHex("3000000000000000"));
        QCOMPARE(flowControls.size(), 1);
        QCOMPARE(requests, QList<QByteArray>({QByteArray::fromHex("22F190")}));
        QCOMPARE(violations, 0);

        // The answers went through the receive path into the trace, on the response identifier.
        m->model()->onRefreshTimer();
        int answers = 0;
        for (const CanFrame &f : m->model()->snapshotFrames())
            answers += f.canId == 0x7E8u && f.direction == 0;
        QCOMPARE(answers, 4); // pending, first frame, two consecutive frames
    }

    void negativeAndUnknownServices_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("last");
        QTest::newRow("scripted refusal") << "31 01 FF 00" << "负响应 NRC=0x22：7F 31 22";
        QTest::newRow("unknown service") << "85 02" << "负响应 NRC=0x11：7F 85 11";
    }
    void negativeAndUnknownServices()
    {
        QFETCH(QString, payload);
        QFETCH(QString, last);
        rig->firmware->configureEcu([](SimulatedEcu &ecu) {
            // The reply is keyed on the prefix 31, so the parameters 01 FF 00 do not matter. The
            // row for service 85 has no script and relies on the answer for unknown services
            // switched on next.
            ecu.setPrefixReply(QByteArray::fromHex("31"), {SimulatedEcu::Step::payload(5, QByteArray::fromHex("7F3122"))});
            ecu.setAnswerUnknownServices(true, 5);
        });
        connect500k();
        const QStringList log = exchange(payload);
        QCOMPARE(log, QStringList({QStringLiteral("请求：") + payload, last}));
    }

    // The demo bus, with its periodic traffic, answers the UDS page's five shortcuts.
    void demoAnswersTheShortcuts_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("expected");
        const QString pending = QStringLiteral("7F / 78：ECU 正在处理，继续等待");
        QTest::newRow("10 session") << "10 03" << QStringList{QStringLiteral("正响应：50 03 00 32 01 F4")};
        QTest::newRow("22 identification")
            << "22 F1 90"
            << QStringList{QStringLiteral("正响应：62 F1 90 ") + spaced(SimulatedEcu::demoIdentification())};
        QTest::newRow("19 trouble codes") << "19 02 FF" << QStringList{QStringLiteral("正响应：59 02 FF 01 23 45 2F")};
        QTest::newRow("14 clear") << "14 FF FF FF" << QStringList{pending, QStringLiteral("正响应：54")};
        QTest::newRow("3E tester present") << "3E 00" << QStringList{QStringLiteral("正响应：7E 00")};
    }
    void demoAnswersTheShortcuts()
    {
        QFETCH(QString, payload);
        QFETCH(QStringList, expected);
        rig->firmware->startDemoProfile();
        connect500k();
        QCOMPARE(exchange(payload), QStringList{QStringLiteral("请求：") + payload} + expected);
    }

    // An ECU built anew at a 29-bit pair answers there.
    void extendedPair()
    {
        // The answers are installed after the reset, on the new ECU; in the other order they would
        // go to the one being replaced.
        rig->firmware->resetEcu({0x18DA10F1, 0x18DAF110, true, 0});
        rig->firmware->configureEcu([](SimulatedEcu &ecu) { ecu.installDemoAnswers(); });
        connect500k();
        QSignalSpy log(workbench.get(), &WorkbenchManager::udsLog);
        QVERIFY(workbench->request(QStringLiteral("18DA10F1"), QStringLiteral("18DAF110"), true,
                                   QStringLiteral("22 F1 90"), 1000));
        QTRY_VERIFY_WITH_TIMEOUT(!workbench->isUdsBusy(), 30000);
        QCOMPARE(sentences(log).last(),
                 QStringLiteral("正响应：62 F1 90 ") + spaced(SimulatedEcu::demoIdentification()));
        const QList<SimulatedEcu::Record> records = rig->firmware->ecuRecords();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).id, 0x18DA10F1u);
        QVERIFY(records.at(0).extended);
        QCOMPARE(records.at(1).data, QByteArray::fromHex("3000000000000000"));
    }

    // A segmented request under the ECU's flow control with a block size: every consecutive
    // frame in sequence, none before its clear to send.
    void segmentedRequest()
    {
        QByteArray request = QByteArray::fromHex("2EF190");
        request += QByteArray(17, '\x5A');
        rig->firmware->configureEcu([](SimulatedEcu &ecu) {
            // 30 01 00 allows one consecutive frame per flow control. The request of 20 bytes goes
            // out as 6 + 7 + 7, so the ECU has to clear it twice.
            ecu.setFlowControlScript({{0, QByteArray::fromHex("300100")}});
            ecu.setPrefixReply(QByteArray::fromHex("2EF190"), {SimulatedEcu::Step::payload(5, QByteArray::fromHex("6EF190"))});
        });
        connect500k();
        const QStringList log = exchange(spaced(request));
        QCOMPARE(log.last(), QStringLiteral("正响应：6E F1 90"));

        QList<QByteArray> requests;
        QList<SimulatedEcu::Violation> violations;
        QList<SimulatedEcu::Record> records;
        rig->firmware->inspectEcu([&](const SimulatedEcu &ecu) {
            requests = ecu.requests();
            violations = ecu.violations();
            records = ecu.records();
        });
        QCOMPARE(requests, QList<QByteArray>({request}));
        // This runs in real time, where a loaded machine can shift the spacing of frames, so
        // violations of timing alone are left out. Comparing the texts with an empty list prints
        // what went wrong.
        QStringList ordering;
        for (const SimulatedEcu::Violation &v : violations)
            if (!v.timingOnly)
                ordering << v.what;
        QCOMPARE(ordering, QStringList());
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).data.left(2), QByteArray::fromHex("1014"));
        QCOMPARE(quint8(records.at(1).data.at(0)), quint8(0x21));
        QCOMPARE(quint8(records.at(2).data.at(0)), quint8(0x22));
    }

    // A script of SEND and WAIT lines reaches the adapter byte for byte.
    void scriptReachesTheAdapter()
    {
        connect500k();
        QSignalSpy log(workbench.get(), &WorkbenchManager::scriptLog);
        const int before = int(transmitted().size());
        // Two SEND lines run twice give 4 frames. The second one also covers lower-case keywords,
        // a 0x prefix and a SEND without data bytes.
        QVERIFY(workbench->runScript(QStringLiteral("SEND 123 STD 01 02 03 04\nWAIT 20\nsend 0x1ffffff ext\n"), 2));
        QTRY_VERIFY_WITH_TIMEOUT(!workbench->isScriptRunning(), 30000);
        QCOMPARE(log.last().at(0).toString(), QStringLiteral("脚本执行完成"));
        // The end of the script means its frames were queued, not that the adapter has them, so
        // their arrival is awaited separately.
        QTRY_COMPARE_WITH_TIMEOUT(int(transmitted().size()) - before, 4, 20000);

        const QList<simwire::TxRecord> frames = transmitted().mid(before);
        for (int i = 0; i < 4; i += 2) {
            QCOMPARE(frames.at(i).id, 0x123u);
            QCOMPARE(frames.at(i).flags & simwire::Ext, 0);
            QCOMPARE(frames.at(i).data, QByteArray::fromHex("01020304"));
            QCOMPARE(frames.at(i + 1).id, 0x1FFFFFFu);
            QCOMPARE(frames.at(i + 1).flags & simwire::Ext, int(simwire::Ext));
            QCOMPARE(frames.at(i + 1).data, QByteArray());
        }
    }

    // Closing the connection ends a transaction and a run with their sentences.
    void closeEndsBothJobs()
    {
        rig->firmware->configureEcu([](SimulatedEcu &ecu) {
            ecu.setReply(QByteArray::fromHex("22F190"), {SimulatedEcu::Step::payload(5, QByteArray::fromHex("7F2278"))});
        });
        connect500k();
        QSignalSpy udsLog(workbench.get(), &WorkbenchManager::udsLog);
        QVERIFY(workbench->request(QStringLiteral("7E0"), QStringLiteral("7E8"), false, QStringLiteral("22 F1 90"), 1000));
        // Two sentences, the request and the pending notice, show that the client is in its
        // extended wait before the connection goes.
        QTRY_COMPARE_WITH_TIMEOUT(udsLog.size(), 2, 20000);
        m->disconnectDevice();
        // Checked without another wait: the job must have ended by the time disconnectDevice()
        // returns.
        QVERIFY(!workbench->isUdsBusy());
        QCOMPARE(udsLog.last().at(0).toString(), QStringLiteral("连接状态改变，诊断已终止"));

        connect500k();
        QSignalSpy scriptLog(workbench.get(), &WorkbenchManager::scriptLog);
        QVERIFY(workbench->runScript(QStringLiteral("SEND 100 STD 01\nWAIT 10000\n"), 1));
        // Frames of the UDS request may still be in the list, so the last one is tested for 0x100.
        // From then on the script sits in its 10 s wait.
        QTRY_VERIFY_WITH_TIMEOUT(!transmitted().isEmpty() && transmitted().last().id == 0x100u, 20000);
        m->disconnectDevice();
        QVERIFY(!workbench->isScriptRunning());
        QCOMPARE(sentences(scriptLog).last(), QStringLiteral("脚本已停止（已入队报文可能仍会发送）"));
    }
};

BRIVET_USB_TEST_MAIN(tst_WorkbenchStack)
#include "tst_workbenchstack.moc"
