// The simulated ECU on its own, fed tester frames by hand: it reassembles requests, sends its
// flow control, flags every ordering fault of a tester, and segments its own answers. The
// client tests rely on its "no violation" record, so a blind ECU would hide client faults.
#include "simulatedecu.h"

#include <QtTest>

namespace {

// Stands in for the clock and the bus: frames the ECU schedules are kept in a list and not
// delivered, and time moves only when a test sets `now`.
struct RecordingScheduler : SimulatedEcu::Scheduler
{
    // Stores the absolute due time, so a delay of 5 asked for at time 10 is recorded as 15.
    void schedule(int delayMs, const CanFrame &frame) override { out.append({now + delayMs, frame}); }
    qint64 nowMs() const override { return now; }
    QStringList hex() const
    {
        QStringList h;
        for (const auto &o : out)
            h << QString::fromLatin1(o.second.data.toHex().toUpper());
        return h;
    }
    qint64 now = 0;
    QList<std::pair<qint64, CanFrame>> out;
};

// Builds a classic frame from the tester to the ECU. The length follows the data, so a caller that
// wants eight bytes has to pad them itself.
CanFrame tester(const QByteArray &data, quint32 id = 0x7E0)
{
    CanFrame f;
    f.canId = id;
    f.direction = 1;
    f.dlc = quint8(data.size());
    f.data = data;
    return f;
}

} // namespace

class tst_SimulatedEcu : public QObject
{
    Q_OBJECT

private slots:
    void testerFaults_data()
    {
        // Each entry is "delay hex", one step of the flow control the ECU will send. In 300000, 30
        // means clear to send, followed by the block size and STmin, both without limit here.
        QTest::addColumn<QStringList>("flowControl");
        QTest::addColumn<QStringList>("frames"); // "time hex"
        QTest::addColumn<QStringList>("violations");
        QTest::addColumn<int>("ordering");

        const QStringList cts{"0 300000"};
        // 1014 opens a transfer of 0x014 = 20 bytes. Six travel in this frame, and two consecutive
        // frames with seven each, numbered 1 and 2, complete it: 6 + 7 + 7 = 20.
        const QString ff = "0 10142EF190010203";
        QTest::addRow("well-behaved") << cts << QStringList{ff, "2 2104050607080910", "3 2211121314151617"}
                                      << QStringList{} << 0;
        // Clearance is due at 10, so the frame at 5 is early and the one at 12 is not. The early
        // frame still counts in the sequence, or number 2 would raise a second violation.
        QTest::addRow("before clear to send")
            << QStringList{"10 300000"} << QStringList{ff, "5 2104050607080910", "12 2211121314151617"}
            << QStringList{"consecutive frame before clear to send"} << 1;
        QTest::addRow("sequence gap") << cts << QStringList{ff, "2 2104050607080910", "3 2311121314151617"}
                                      << QStringList{"sequence number 3, expected 2"} << 1;
        // A block size of 1 allows one consecutive frame, and the next clearance takes another 10
        // ms, so the frame at 2 is ahead of it.
        QTest::addRow("beyond the block")
            << QStringList{"0 300100", "10 300100"} << QStringList{ff, "1 2104050607080910", "2 2211121314151617"}
            << QStringList{"consecutive frame before clear to send"} << 1;
        // 31 asks the tester to wait, so it does not open the way; the 30 that follows does,
        // before the frame at 60.
        QTest::addRow("during a wait") << QStringList{"0 310000", "50 300000"}
                                       << QStringList{ff, "1 2104050607080910", "60 2211121314151617"}
                                       << QStringList{"consecutive frame before clear to send"} << 1;
        // An STmin of 0x14 is 20 ms, and the frames are 25 - 20 = 5 ms apart. That is a violation
        // of timing, not of order, so the ordering count stays 0.
        QTest::addRow("closer than STmin")
            << QStringList{"0 300014"} << QStringList{ff, "20 2104050607080910", "25 2211121314151617"}
            << QStringList{"consecutive frames closer than STmin"} << 0;
        QTest::addRow("consecutive frame without a first frame")
            << cts << QStringList{"0 2104050607080910"} << QStringList{"consecutive frame while no reception is open"}
            << 1;
    }
    void testerFaults()
    {
        QFETCH(QStringList, flowControl);
        QFETCH(QStringList, frames);
        QFETCH(QStringList, violations);
        QFETCH(int, ordering);
        RecordingScheduler scheduler;
        SimulatedEcu ecu(SimulatedEcu::Config{}, scheduler);
        QList<SimulatedEcu::FlowControlStep> script;
        for (const QString &s : flowControl) {
            const QStringList w = s.split(' ');
            script << SimulatedEcu::FlowControlStep{w.at(0).toInt(), QByteArray::fromHex(w.at(1).toLatin1())};
        }
        ecu.setFlowControlScript(script);
        for (const QString &s : frames) {
            const QStringList w = s.split(' ');
            // Time must be set before the frame is handed over, since the ECU asks the scheduler
            // for it to judge early and crowded frames.
            scheduler.now = w.at(0).toInt();
            ecu.onFrame(tester(QByteArray::fromHex(w.at(1).toLatin1())));
        }
        QStringList seen;
        for (const SimulatedEcu::Violation &v : ecu.violations())
            seen << v.what;
        // Comparing the whole list also catches violations reported in excess or in the wrong
        // order.
        QCOMPARE(seen, violations);
        QCOMPARE(ecu.orderingViolations(), ordering);
    }

    void requestAndOwnSegmentation()
    {
        RecordingScheduler scheduler;
        SimulatedEcu ecu(SimulatedEcu::Config{}, scheduler);
        const QByteArray answer = QByteArray::fromHex("62F190") + SimulatedEcu::demoIdentification();
        ecu.setReply(QByteArray::fromHex("22F190"), {SimulatedEcu::Step::payload(5, answer)});
        // 03 is the length of a single frame, so the request is 22F190 and the zeros after it are
        // padding.
        ecu.onFrame(tester(QByteArray::fromHex("0322F19000000000")));
        QCOMPARE(ecu.requests(), QList<QByteArray>{QByteArray::fromHex("22F190")});
        // The answer has 3 + 17 = 20 = 0x14 bytes. Only the first frame may go out until the
        // tester sends its flow control.
        QCOMPARE(scheduler.hex(), QStringList{"101462F190425249"}); // "BRI"
        QCOMPARE(scheduler.out.at(0).first, 5);
        scheduler.now = 10;
        // With no block limit and no spacing, this one flow control releases both remaining
        // frames.
        ecu.onFrame(tester(QByteArray::fromHex("3000000000000000")));
        QCOMPARE(scheduler.hex().mid(1), (QStringList{"2156455444454D4F", "2230303030303031"}));
        QVERIFY(ecu.violations().isEmpty());
        QCOMPARE(ecu.flowControls().size(), 1);
    }

    void addressingAndUnknownServices()
    {
        RecordingScheduler scheduler;
        SimulatedEcu ecu(SimulatedEcu::Config{}, scheduler);
        ecu.installDemoAnswers();
        // The next four frames carry a valid request but are CAN FD, remote, extended or on the
        // ECU's answering identifier. They must leave no record, not even as violations.
        CanFrame fd = tester(QByteArray::fromHex("023E00"));
        fd.isFd = true;
        CanFrame remote = tester(QByteArray::fromHex("023E00"));
        remote.isRtr = true;
        CanFrame wide = tester(QByteArray::fromHex("023E00"));
        wide.isExtended = true;
        ecu.onFrame(fd);
        ecu.onFrame(remote);
        ecu.onFrame(wide);
        ecu.onFrame(tester(QByteArray::fromHex("023E00"), 0x7E8));
        QVERIFY(ecu.records().isEmpty());
        ecu.onFrame(tester(QByteArray::fromHex("0231010000000000")));
        // 7F 31 11 is the negative response for a service that is not supported, here 0x31.
        QCOMPARE(scheduler.hex(), QStringList{"037F311100000000"});
        QCOMPARE(scheduler.out.at(0).second.canId, 0x7E8u);
        QCOMPARE(scheduler.out.at(0).second.dlc, quint8(8));
    }

    void demoAnswersCoverTheShortcuts_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("answers");
        // The last four bytes are timings: 0x0032 = 50 ms, and 0x01F4 = 500 in steps of 10 ms, so
        // 5000 ms.
        QTest::addRow("10 03") << "021003" << QStringList{"065003003201F400"};
        QTest::addRow("19 02 FF") << "031902FF" << QStringList{"075902FF0123452F"};
        // Code 78 means the response is pending, so the final 54 must follow it for the same
        // request.
        QTest::addRow("14 FF FF FF") << "0414FFFFFF" << QStringList{"037F147800000000", "0154000000000000"};
        QTest::addRow("3E 00") << "023E00" << QStringList{"027E000000000000"};
    }
    void demoAnswersCoverTheShortcuts()
    {
        QFETCH(QString, request);
        QFETCH(QStringList, answers);
        RecordingScheduler scheduler;
        SimulatedEcu ecu(SimulatedEcu::Config{}, scheduler);
        ecu.installDemoAnswers();
        // Pads the request to a full eight-byte frame, as a tester would send it.
        ecu.onFrame(tester(QByteArray::fromHex(request.toLatin1()).leftJustified(8, '\0')));
        QCOMPARE(scheduler.hex(), answers);
    }
};

QTEST_GUILESS_MAIN(tst_SimulatedEcu)
#include "tst_simulatedecu.moc"
