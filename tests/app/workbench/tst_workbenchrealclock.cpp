// The production timers, once per job: a script and a segmented UDS request complete on the
// real clock. Only completion and order are checked; timing is pinned on the manual clock.
#include "simulatedecu.h"
#include "workbenchmanager.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// The ECU's answers come back from the event loop, as the device manager's poll delivers them.
class EventLoopScheduler : public SimulatedEcu::Scheduler
{
public:
    // The clock starts here, so nowMs() counts milliseconds from the scheduler's construction.
    explicit EventLoopScheduler(WorkbenchManager &workbench)
        : workbench(workbench)
    {
        elapsed.start();
    }
    // Even a delay of 0 waits for the event loop, so an answer never re-enters the manager from
    // inside its own frameSender call. The frame is captured by value because the caller's
    // reference may be gone by then, and the workbench as context drops deliveries once it is
    // destroyed.
    void schedule(int delayMs, const CanFrame &frame) override
    {
        QTimer::singleShot(delayMs, Qt::PreciseTimer, &workbench, [this, frame] { workbench.receiveFrames({frame}); });
    }
    qint64 nowMs() const override { return elapsed.elapsed(); }

    WorkbenchManager &workbench;
    QElapsedTimer elapsed;
};

} // namespace

class tst_WorkbenchRealClock : public QObject
{
    Q_OBJECT

private slots:
    void scriptCompletes()
    {
        WorkbenchManager workbench;
        QStringList frames;
        // Returning true tells the manager that the frame was taken; false would stop the script.
        workbench.frameSender = [&](quint32 id, bool, QByteArray data) {
            frames << QString::number(id, 16) + ":" + QString::fromLatin1(data.toHex());
            return true;
        };
        workbench.setConnection(true, false, 0);
        QSignalSpy log(&workbench, &WorkbenchManager::scriptLog);
        QVERIFY(workbench.runScript("SEND 1 STD 01\nSEND 2 STD 02", 1));
        // Runs the event loop until the script ends; the 10 seconds are a ceiling for slow
        // machines, not an expected duration.
        QTRY_VERIFY_WITH_TIMEOUT(!workbench.isScriptRunning(), 10000);
        QCOMPARE(frames, (QStringList{"1:01", "2:02"}));
        QCOMPARE(log.last().at(0).toString(), QStringLiteral("脚本执行完成"));
    }

    void segmentedRequestCompletes()
    {
        WorkbenchManager workbench;
        EventLoopScheduler scheduler(workbench);
        SimulatedEcu ecu(SimulatedEcu::Config{}, scheduler);
        // In ISO-TP this flow control means continue, no further flow control, and 0x14 = 20 ms
        // between consecutive frames.
        ecu.setFlowControlScript({{0, QByteArray::fromHex("300014")}});
        // 3 + 17 = 20 bytes do not fit a single frame: the first frame carries 6 and two
        // consecutive frames carry 7 each.
        const QByteArray request = QByteArray::fromHex("2EF190") + QByteArray(17, '\x11');
        ecu.setReply(request, {SimulatedEcu::Step::payload(0, QByteArray::fromHex("6EF190"))});
        workbench.frameSender = [&](quint32 id, bool extended, QByteArray data) {
            CanFrame f;
            f.canId = id;
            f.isExtended = extended;
            f.dlc = quint8(data.size());
            f.data = data;
            ecu.onFrame(f);
            return true;
        };
        workbench.setConnection(true, false, 0);
        QSignalSpy log(&workbench, &WorkbenchManager::udsLog);
        QVERIFY(workbench.request("7E0", "7E8", false, QString::fromLatin1(request.toHex()), 5000));
        QTRY_VERIFY_WITH_TIMEOUT(!workbench.isUdsBusy(), 20000);
        QCOMPARE(log.last().at(0).toString(), QStringLiteral("正响应：6E F1 90"));
        // The simulated ECU must have put the segments together into exactly one request, equal to
        // the bytes given.
        QCOMPARE(ecu.requests(), QList<QByteArray>{request});
        QCOMPARE(ecu.orderingViolations(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_WorkbenchRealClock)
#include "tst_workbenchrealclock.moc"
