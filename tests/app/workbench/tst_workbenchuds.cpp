// The UDS client over ISO-TP against the simulated ECU on the manual clock: single and
// segmented requests and responses byte for byte, flow control with block size, STmin and
// wait frames, response pending, the echo rules, silent filtering, every end path, sender
// failures and the validation of the form.
#include "udsrig.h"

#include <QtTest>

using namespace uds;

namespace {

// 20 bytes: 3 for service and DID, then 17. A response of this size needs three frames, carrying 6
// + 7 + 7 bytes.
const QString did20 = QStringLiteral("62 F1 90 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51");
const QString write20 = QStringLiteral("2E F1 90 ") + countingBytes(17);
// 30 bytes go out as a first frame with 6 and four consecutive frames with 7, 7, 7 and 3, which is
// why the pacing tests list five send times.
const QString write30 = QStringLiteral("2E F1 90 ") + countingBytes(27);

QString compact(QString spaced)
{
    return spaced.remove(' ');
}

} // namespace

// Each test builds its own UdsRig, so there is no init() or cleanup(). Time moves when a test
// calls advance() on the rig's clock, which is why end times and send times can be compared to the
// millisecond, counted from the request.
class tst_WorkbenchUds : public QObject
{
    Q_OBJECT

private slots:
    // One transaction from request to its last sentence: the sentences after "请求：…",
    // the time of the last one, two stateChanged, then silence for 70 s.
    void exchange_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QStringList>("flowControl"); // empty: 30 00 00
        // In the reply notation, P takes a payload that the ECU packs into frames itself, R one
        // raw frame with its length or sequence byte included, and - stands for silence. The
        // number is the delay in milliseconds after the step before; the first answer arrives 1 ms
        // later than its delay.
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<qint64>("endTime"); // -1: unchecked

        // An empty flow control list keeps the ECU's default, clear to send without limits. It is
        // not the same as the blank entry in the "no flow control" row, which makes the ECU
        // silent.
        const QStringList cts;
        // Single frames and the echo rules.
        QTest::addRow("read DID") << "22 F1 90" << 1000 << false << cts << QStringList{"P 0 62F1904142"}
                                  << QStringList{positive("62 F1 90 41 42")} << qint64(1);
        // DID F191 was not asked for. The mismatch is logged, but the response timer keeps running
        // from the request: the timeout falls at 1000, not 1000 ms after the ignored answer at 1.
        QTest::addRow("other DID") << "22 F1 90" << 1000 << false << cts << QStringList{"P 0 62F19100"}
                                   << QStringList{ignoredEcho, timeout} << qint64(1000);
        QTest::addRow("DID cut short") << "22 F1 90" << 1000 << false << cts << QStringList{"P 0 62F1"}
                                       << QStringList{ignoredEcho, timeout} << qint64(1000);
        QTest::addRow("session") << "10 03" << 1000 << false << cts << QStringList{"P 0 50030032"}
                                 << QStringList{positive("50 03 00 32")} << qint64(1);
        QTest::addRow("other session") << "10 03" << 1000 << false << cts << QStringList{"P 0 5001"}
                                       << QStringList{ignoredEcho, timeout} << qint64(1000);
        QTest::addRow("tester present") << "3E 00" << 1000 << false << cts << QStringList{"P 0 7E00"}
                                        << QStringList{positive("7E 00")} << qint64(1);
        // Service 14 has no parameter to echo: 54 alone is enough, and further bytes after it are
        // accepted, as the next row shows.
        QTest::addRow("clear DTC") << "14 FF FF FF" << 1000 << false << cts << QStringList{"P 0 54"}
                                   << QStringList{positive("54")} << qint64(1);
        QTest::addRow("clear DTC, any tail") << "14 FF FF FF" << 1000 << false << cts << QStringList{"P 0 541234"}
                                             << QStringList{positive("54 12 34")} << qint64(1);
        QTest::addRow("other service") << "22 F1 90" << 1000 << false << cts << QStringList{"P 0 63F190"}
                                       << QStringList{ignoredService, timeout} << qint64(1000);
        // The expected service byte is the request plus 0x40 in one byte: C0 + 40 = 100, of which
        // 00 remains.
        QTest::addRow("service byte wraps") << "C0" << 1000 << false << cts << QStringList{"P 0 00"}
                                            << QStringList{positive("00")} << qint64(1);
        QTest::addRow("29-bit identifiers") << "22 F1 90" << 1000 << true << cts << QStringList{"P 0 62F19001"}
                                            << QStringList{positive("62 F1 90 01")} << qint64(1);
        QTest::addRow("no answer") << "22 F1 90" << 1000 << false << cts << QStringList{"-"}
                                   << QStringList{timeout} << qint64(1000);

        // Negative responses and response pending.
        QTest::addRow("negative") << "22 F1 90" << 1000 << false << cts << QStringList{"R 0 037F2231"}
                                  << QStringList{"负响应 NRC=0x31：7F 22 31"} << qint64(1);
        QTest::addRow("NRC in lower case") << "22 F1 90" << 1000 << false << cts << QStringList{"R 0 037F227F"}
                                           << QStringList{"负响应 NRC=0x7f：7F 22 7F"} << qint64(1);
        // A negative response counts when it is exactly three bytes and names the service in
        // progress. 7F 10 22 names another service, and in the next row 7F 22 78 00 is one byte
        // too long, so its 78 does not extend the wait.
        QTest::addRow("negative for another service")
            << "22 F1 90" << 1000 << false << cts << QStringList{"R 0 037F1022"}
            << QStringList{ignoredNegative, timeout} << qint64(1000);
        QTest::addRow("negative of four bytes")
            << "22 F1 90" << 1000 << false << cts << QStringList{"R 0 047F227800"}
            << QStringList{ignoredNegative, timeout} << qint64(1000);
        // 3F + 40 = 7F makes a positive answer to service 3F look like a negative one. The
        // negative reading wins.
        QTest::addRow("7F is negative for service 3F") << "3F" << 1000 << false << cts << QStringList{"P 0 7F3F11"}
                                                       << QStringList{"负响应 NRC=0x11：7F 3F 11"} << qint64(1);
        // The pending answer arrives at 1 and restarts the timer with the larger of 5000 and the
        // request's timeout: 1 + 5000 = 5001 here, 1 + 8000 = 8001 in the next row.
        QTest::addRow("pending waits at least 5 s")
            << "22 F1 90" << 200 << false << cts << QStringList{"P 0 7F2278"} << QStringList{pending, timeout}
            << qint64(5001);
        QTest::addRow("pending keeps a longer timeout")
            << "22 F1 90" << 8000 << false << cts << QStringList{"P 0 7F2278"} << QStringList{pending, timeout}
            << qint64(8001);
        // Sixteen pending answers are scripted, at 1, 4001 and so on. The fifteenth comes at 56001
        // and is logged; the sixteenth would come at 60001, but the limit ends the transaction at
        // 60000. Pending answers restart the response timer and not this limit.
        QStringList everyFour{"P 0 7F2278"};
        QStringList fifteenPending;
        for (int i = 0; i < 15; ++i) {
            if (i > 0)
                everyFour << "P 4000 7F2278";
            fifteenPending << pending;
        }
        everyFour << "P 4000 7F2278";
        QTest::addRow("pending every 4 s meets the 60 s limit")
            << "22 F1 90" << 1000 << false << cts << everyFour << (fifteenPending << limit) << qint64(60000);
        QTest::addRow("pending, then a segmented positive")
            << "22 F1 90" << 1000 << false << cts << QStringList{"P 0 7F2278", "P 10 " + compact(did20)}
            << QStringList{pending, positive(did20)} << qint64(-1);

        // Segmented responses.
        QTest::addRow("segmented positive") << "22 F1 90" << 1000 << false << cts
                                            << QStringList{"P 0 " + compact(did20)} << QStringList{positive(did20)}
                                            << qint64(-1);
        const QString ff20 = "R 0 1014 62F190414243";
        const QString cf1 = "R 1 21 44454647484949";
        QTest::addRow("raw segmented positive")
            << "22 F1 90" << 1000 << false << cts
            << QStringList{ff20, "R 5 21 4445464748494A", "R 1 22 4B4C4D4E4F5051"} << QStringList{positive(did20)}
            << qint64(7);
        // After 21 the client expects 22. A gap ends the transaction at once; there is no attempt
        // to wait for the lost frame.
        QTest::addRow("sequence skipped") << "22 F1 90" << 1000 << false << cts
                                          << QStringList{ff20, "R 5 21 4445464748494A", "R 1 23 4B4C4D4E4F5051"}
                                          << QStringList{cfError} << qint64(7);
        // 6 + 7 of 20 bytes are in, so the last frame owes 7. It brings 4, which is an error
        // rather than a shorter response.
        QTest::addRow("short consecutive frame")
            << "22 F1 90" << 1000 << false << cts << QStringList{ff20, "R 5 21 4445464748494A", "R 1 22 4B4C4D4E"}
            << QStringList{cfError} << qint64(7);
        // 0x00F = 15 bytes are 6 + 7 + 2. The last frame carries 7, of which the first 2 are taken
        // and the rest is treated as padding.
        QTest::addRow("last consecutive frame longer than needed")
            << "22 F1 90" << 1000 << false << cts
            << QStringList{"R 0 100F 62F190414243", "R 1 21 4445464748494A", "R 1 22 4B4C4D4E4F5051"}
            << QStringList{positive("62 F1 90 41 42 43 44 45 46 47 48 49 4A 4B 4C")} << qint64(3);
        // 200 bytes leave 194 after the first frame, which take 28 consecutive frames. The
        // sequence number counts from 1 to F, goes on with 0 and ends at C.
        QTest::addRow("200 bytes, sequence wraps")
            << "22 F1 90" << 1000 << false << cts << QStringList{"P 0 62F190" + compact(countingBytes(197))}
            << QStringList{positive("62 F1 90 " + countingBytes(197))} << qint64(-1);
        // A first frame must announce at least 8 bytes, since up to 7 fit a single frame. Lengths
        // 0, 5 and 7 are refused on arrival; 8 is the smallest accepted, carried as 6 + 2.
        QTest::addRow("first frame length 0") << "22 F1 90" << 1000 << false << cts
                                              << QStringList{"R 0 1000 62F190414243"} << QStringList{badLength}
                                              << qint64(1);
        QTest::addRow("first frame length 5") << "22 F1 90" << 1000 << false << cts
                                              << QStringList{"R 0 1005 62F190414243"} << QStringList{badLength}
                                              << qint64(1);
        QTest::addRow("first frame length 7") << "22 F1 90" << 1000 << false << cts
                                              << QStringList{"R 0 1007 62F190414243"} << QStringList{badLength}
                                              << qint64(1);
        QTest::addRow("first frame length 8")
            << "22 F1 90" << 1000 << false << cts << QStringList{"R 0 1008 62F190414243", "R 1 21 44450000000000"}
            << QStringList{positive("62 F1 90 41 42 43 44 45")} << qint64(2);
        QTest::addRow("first frame of 7 bytes") << "22 F1 90" << 1000 << false << cts
                                                << QStringList{"R 0 1014 62F1904142"} << QStringList{ffError}
                                                << qint64(1);
        // Once a reception is open, a new first frame or a single frame does not restart it: both
        // end the transaction with an error.
        QTest::addRow("second first frame") << "22 F1 90" << 1000 << false << cts
                                            << QStringList{ff20, "R 1 1014 62F190414243"} << QStringList{ffError}
                                            << qint64(2);
        QTest::addRow("single frame during a reception")
            << "22 F1 90" << 1000 << false << cts << QStringList{ff20, "R 1 0362F190"} << QStringList{sfError}
            << qint64(2);
        // A single frame may announce 1 to 7 bytes and must hold that many. These three rows
        // announce 0, 8, and 5 with 3 present.
        QTest::addRow("single frame length 0") << "22 F1 90" << 1000 << false << cts
                                               << QStringList{"R 0 0062F19000000000"} << QStringList{sfError}
                                               << qint64(1);
        QTest::addRow("single frame length 8") << "22 F1 90" << 1000 << false << cts
                                               << QStringList{"R 0 0862F19041424344"} << QStringList{sfError}
                                               << qint64(1);
        QTest::addRow("single frame longer than its frame")
            << "22 F1 90" << 1000 << false << cts << QStringList{"R 0 0562F190"} << QStringList{sfError}
            << qint64(1);
        // A complete segmented answer with the wrong DID is dropped like a short one, and the
        // client goes back to waiting, so the right answer that follows still counts.
        QTest::addRow("segmented wrong DID, then a positive")
            << "22 F1 90" << 1000 << false << cts
            << QStringList{"P 0 62F191" + compact(countingBytes(17)), "P 5 62F19041"}
            << QStringList{ignoredEcho, positive("62 F1 90 41")} << qint64(-1);

        // Segmented requests under the ECU's flow control.
        const QStringList answer{"P 0 6EF190"};
        // Each wait frame restarts the timeout of 1000, so gaps of 900 are survived. Flow controls
        // arrive at 901, 1801, 2701 and 3601, the two consecutive frames leave at 3602 and 3603,
        // and the answer comes at 3604. In the next row the timer started at 2701 runs out at
        // 3701.
        QTest::addRow("three waits, then clear to send")
            << write20 << 1000 << false << QStringList{"900 310000", "900 310000", "900 310000", "900 300000"}
            << answer << QStringList{positive("6E F1 90")} << qint64(3604);
        QTest::addRow("three waits, then silence")
            << write20 << 1000 << false << QStringList{"900 310000", "900 310000", "900 310000"} << answer
            << QStringList{timeout} << qint64(3701);
        // Three wait frames in a row are tolerated; the fourth ends the transaction.
        QTest::addRow("four waits") << write20 << 1000 << false
                                    << QStringList{"0 310000", "0 310000", "0 310000", "0 310000"} << answer
                                    << QStringList{fcWaits} << qint64(1);
        // With block size 1 the client waits twice for a clear to send and meets six wait frames
        // in total, three before each. That passes because the count starts again after a clear to
        // send.
        QTest::addRow("wait count restarts at clear to send")
            << write20 << 1000 << false
            << QStringList{"0 310000", "0 310000", "0 310000", "0 300100", "0 310000", "0 310000", "0 310000",
                           "0 300100"}
            << answer << QStringList{positive("6E F1 90")} << qint64(-1);
        // Flow status 2 (overflow) and, in the next row, the undefined value F end the transaction
        // with the same sentence; there is no retry.
        QTest::addRow("overflow") << write20 << 1000 << false << QStringList{"0 320000"} << answer
                                  << QStringList{fcRefused} << qint64(1);
        QTest::addRow("reserved flow status") << write20 << 1000 << false << QStringList{"0 3F0000"} << answer
                                              << QStringList{fcRefused} << qint64(1);
        QTest::addRow("flow control of 2 bytes") << write20 << 1000 << false << QStringList{"0 3000"} << answer
                                                 << QStringList{fcLength} << qint64(1);
        // The empty frame is filtered out in exchange(), which leaves a script with no steps: the
        // ECU stays silent.
        QTest::addRow("no flow control") << write20 << 1000 << false << QStringList{"0 "} << answer
                                         << QStringList{timeout} << qint64(1000);
        // Block size 2 is used up by exactly the two frames that are left, so no further flow
        // control is awaited. Flow control arrives at 1, the frames leave at 2 and 3, and the
        // answer comes at 4.
        QTest::addRow("block ends with the last frame")
            << write20 << 1000 << false << QStringList{"0 300200"} << QStringList{"P 0 6EF190"}
            << QStringList{positive("6E F1 90")} << qint64(4);
        const QString answer20 = QStringLiteral("6E F1 90 ") + countingBytes(17, 0x41);
        QTest::addRow("segmented request, segmented answer")
            << write20 << 1000 << false << cts << QStringList{"P 0 " + compact(answer20)}
            << QStringList{positive(answer20)} << qint64(-1);
    }
    void exchange()
    {
        QFETCH(QString, request);
        QFETCH(int, timeoutMs);
        QFETCH(bool, extended);
        QFETCH(QStringList, flowControl);
        QFETCH(QStringList, replies);
        QFETCH(QStringList, expected);
        QFETCH(qint64, endTime);
        SimulatedEcu::Config config;
        if (extended) {
            config.requestId = 0x18DA10F1;
            config.responseId = 0x18DAF110;
            config.extended = true;
        }
        UdsRig rig(config);
        if (!flowControl.isEmpty()) {
            QList<SimulatedEcu::FlowControlStep> steps = parseFlowControls(flowControl);
            steps.erase(std::remove_if(steps.begin(), steps.end(), [](const auto &s) { return s.frame.isEmpty(); }),
                        steps.end());
            rig.ecu().setFlowControlScript(steps);
        }
        QByteArray payload;
        QVERIFY(workbench::parseHex(request, payload));
        rig.ecu().setReply(payload, parseSteps(replies));

        QVERIFY(rig.workbench.request(extended ? "18DA10F1" : "7E0", extended ? "18DAF110" : "7E8", extended,
                                      request, timeoutMs));
        QVERIFY(rig.workbench.isUdsBusy());
        // 100 s is beyond the 60 s limit, so whichever way the transaction ends, it is over by
        // now.
        rig.clock.advance(100000);
        QCOMPARE(rig.lines, QStringList{uds::request(QString::fromLatin1(payload.toHex(' ').toUpper()))} + expected);
        if (endTime >= 0)
            QCOMPARE(rig.lastTime(), endTime);
        QCOMPARE(rig.stateChanges(), 2);
        // The search starts at 1 to skip the opening state change at index 0. The closing one has
        // to be the last event but one, so a listener that reacts to the final sentence finds the
        // client idle.
        QCOMPARE(rig.events.indexOf("<state>", 1), rig.events.size() - 2); // closing state before its sentence
        QVERIFY(!rig.workbench.isUdsBusy());
        for (const CanFrame &f : rig.bus.sent) {
            QCOMPARE(f.data.size(), 8);
            QCOMPARE(f.isExtended, extended);
            QCOMPARE(f.canId, config.requestId);
        }
        const int frames = int(rig.bus.sent.size());
        const int sentences = int(rig.lines.size());
        // Another 70 s, longer than the 60 s limit, would let a forgotten timer show itself as an
        // extra frame or sentence.
        rig.clock.advance(70000);
        QCOMPARE(rig.bus.sent.size(), frames);
        QCOMPARE(rig.lines.size(), sentences);
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void singleFrameRequestIsPaddedExactly()
    {
        UdsRig rig;
        rig.ecu().setReply(QByteArray::fromHex("22F190"), parseSteps({"P 0 62F1904142"}));
        QVERIFY(rig.request("22 F1 90"));
        rig.clock.advance(10);
        QCOMPARE(rig.sentHex(), QStringList{"0322F19000000000"});
        const QList<SimulatedEcu::Record> seen = rig.ecu().records();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).id, 0x7E0u);
        QVERIFY(!seen.at(0).extended);
        QCOMPARE(seen.at(0).channel, 0);
        QCOMPARE(rig.lines, (QStringList{uds::request("22 F1 90"), positive("62 F1 90 41 42")}));
    }

    void sevenBytesGoAsOneSingleFrame()
    {
        UdsRig rig;
        // 7 bytes are the most a single frame holds: the length byte 07 fills the frame to 8 and
        // no padding is needed. The frame is sent inside request(), so the clock need not move.
        QVERIFY(rig.request("2E F1 90 01 02 03 04"));
        QCOMPARE(rig.sentHex(), QStringList{"072EF19001020304"});
    }

    void eightBytesGoAsFirstAndConsecutiveFrame()
    {
        UdsRig rig;
        rig.ecu().setReply(QByteArray::fromHex("2EF1900102030405"), parseSteps({"P 0 6EF190"}));
        QVERIFY(rig.request("2E F1 90 01 02 03 04 05"));
        rig.clock.advance(100);
        // One byte too many for a single frame: 10 08 with 6 bytes, then 21 with the last 2 and
        // five zeros. Flow control arrives at 1, and the consecutive frame leaves 1 ms later even
        // with separation time 0.
        QCOMPARE(rig.sentHex(), (QStringList{"10082EF190010203", "2104050000000000"}));
        QCOMPARE(rig.sentTimes(), (QList<qint64>{0, 2}));
        QCOMPARE(rig.lines.last(), positive("6E F1 90"));
        QCOMPARE(rig.ecu().orderingViolations(), 0);
    }

    void largestRequest()
    {
        UdsRig rig;
        // 4095 = 0xFFF is the largest length the 12 bits of a first frame can hold, hence the
        // start 1FFF. After 6 bytes 4089 remain: 584 full frames and one with a single byte, 585
        // in all.
        QByteArray payload = QByteArray::fromHex("2EF190");
        // Steps of 7 modulo 256 repeat after 256 bytes, so neighbouring frames differ and a lost
        // or swapped one changes the payload the ECU puts together.
        for (int i = 0; payload.size() < 4095; ++i)
            payload.append(char(i * 7));
        rig.ecu().setReply(payload, parseSteps({"P 0 6EF190"}));
        QVERIFY(rig.request(QString::fromLatin1(payload.toHex())));
        rig.clock.advance(2000);
        QCOMPARE(rig.bus.sent.size(), 1 + 585);
        QCOMPARE(rig.sentHex().first(), QString::fromLatin1("1FFF" + payload.left(6).toHex().toUpper()));
        for (int i = 1; i <= 585; ++i)
            QCOMPARE(quint8(rig.bus.sent.at(i).data.at(0)), quint8(0x20 | (i % 16)));
        // 585 mod 16 = 9, so the last frame starts with 29, holds the one remaining byte and is
        // padded with six zeros.
        QByteArray last = QByteArray(1, char(0x29)) + payload.right(1) + QByteArray(6, '\0');
        QCOMPARE(rig.bus.sent.last().data, last);
        QCOMPARE(rig.ecu().requests(), QList<QByteArray>{payload});
        QVERIFY(rig.ecu().violations().isEmpty());
        QCOMPARE(rig.lines.last(), positive("6E F1 90"));
    }

    void separationTimes_data()
    {
        QTest::addColumn<QString>("stMin");
        QTest::addColumn<int>("gap"); // -1: refused
        // Gaps are whole milliseconds: 00 is raised to 1, and F1 to F9, which stand for 100 to 900
        // microseconds, are rounded up to 1. 01 to 7F are taken as milliseconds.
        for (const char *st : {"00", "01", "F1", "F5", "F9"})
            QTest::addRow("STmin %s", st) << QString::fromLatin1(st) << 1;
        QTest::addRow("STmin 02") << "02" << 2;
        QTest::addRow("STmin 7F") << "7F" << 127;
        // Reserved values are refused instead of being replaced by a default, and no consecutive
        // frame goes out.
        for (const char *st : {"80", "F0", "FA", "FF"})
            QTest::addRow("STmin %s", st) << QString::fromLatin1(st) << -1;
    }
    void separationTimes()
    {
        QFETCH(QString, stMin);
        QFETCH(int, gap);
        UdsRig rig;
        rig.ecu().setFlowControlScript(parseFlowControls({"0 3000" + stMin}));
        QByteArray payload;
        QVERIFY(workbench::parseHex(write30, payload));
        rig.ecu().setReply(payload, parseSteps({"P 0 6EF190"}));
        QVERIFY(rig.request(write30));
        // 2000 ms are enough for the slowest row: with 7F the frames leave at 0, 128, 255, 382 and
        // 509, which is flow control at 1 plus gaps of 127.
        rig.clock.advance(2000);
        if (gap < 0) {
            QCOMPARE(rig.lines, (QStringList{uds::request(write30), badStMin}));
            QCOMPARE(rig.bus.sent.size(), 1);
            return;
        }
        // The first consecutive frame after the clear to send (at 1) waits one period too.
        QCOMPARE(rig.sentTimes(), (QList<qint64>{0, 1 + gap, 1 + 2 * gap, 1 + 3 * gap, 1 + 4 * gap}));
        QCOMPARE(rig.lines.last(), positive("6E F1 90"));
        QCOMPARE(rig.ecu().orderingViolations(), 0);
    }

    void blockSizeWaitsForTheNextFlowControl()
    {
        UdsRig rig;
        // 30 02 14 is block size 2 with 0x14 = 20 ms between frames. Frames go at 21 and 41, the
        // next flow control arrives at 42, and the other two go at 62 and 82. The script has one
        // entry, which the ECU uses again for the second block.
        rig.ecu().setFlowControlScript(parseFlowControls({"0 300214"}));
        QByteArray payload;
        QVERIFY(workbench::parseHex(write30, payload));
        rig.ecu().setReply(payload, parseSteps({"P 0 6EF190"}));
        QVERIFY(rig.request(write30));
        rig.clock.advance(41);
        QCOMPARE(rig.sentTimes(), (QList<qint64>{0, 21, 41}));
        rig.clock.advance(1); // the second flow control arrives; nothing goes before it
        QCOMPARE(rig.bus.sent.size(), 3);
        rig.clock.advance(1000);
        QCOMPARE(rig.sentTimes(), (QList<qint64>{0, 21, 41, 62, 82}));
        QCOMPARE(rig.ecu().flowControls().size(), 0);
        QCOMPARE(rig.ecu().requests(), QList<QByteArray>{payload});
        QVERIFY(rig.ecu().violations().isEmpty());
        QCOMPARE(rig.lines.last(), positive("6E F1 90"));
    }

    void earlyAnswersWhileSendingAreIgnored()
    {
        UdsRig rig;
        rig.ecu().setFlowControlScript(parseFlowControls({"0 30000A"}));
        QByteArray payload;
        QVERIFY(workbench::parseHex(write30, payload));
        rig.ecu().setReply(payload, parseSteps({"P 0 6EF190"}));
        QVERIFY(rig.request(write30));
        rig.clock.advance(15); // one consecutive frame out at 11
        QCOMPARE(rig.bus.sent.size(), 2);
        // At 15 the client is between two consecutive frames. Neither a negative response nor a
        // flow control is acted on in this state; the stray 30 00 00 would otherwise change the
        // separation time from 10 to 0.
        rig.workbench.receiveFrames({UdsRig::rx(QByteArray::fromHex("037F2E1300000000")),
                                     UdsRig::rx(QByteArray::fromHex("3000000000000000"))});
        QCOMPARE(rig.lines, QStringList{uds::request(write30)});
        rig.clock.advance(1000);
        QCOMPARE(rig.sentTimes(), (QList<qint64>{0, 11, 21, 31, 41}));
        QCOMPARE(rig.lines.last(), positive("6E F1 90"));
    }

    void clientAnswersAFirstFrameWithOneFlowControl()
    {
        UdsRig rig;
        rig.ecu().setReply(QByteArray::fromHex("22F190"), parseSteps({"P 0 " + compact(did20)}));
        QVERIFY(rig.request("22 F1 90"));
        rig.clock.advance(100);
        const QList<SimulatedEcu::Record> fcs = rig.ecu().flowControls();
        QCOMPARE(fcs.size(), 1);
        QCOMPARE(fcs.at(0).data, QByteArray::fromHex("3000000000000000"));
        QCOMPARE(fcs.at(0).id, 0x7E0u);
        QCOMPARE(rig.lines.last(), positive(did20));
    }

    void silentFiltering_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *c : {"id 7E9", "29-bit", "channel 1", "direction 1", "CAN FD", "remote", "dlc 0",
                              "12 bytes", "flow control", "consecutive frame", "type 4", "type F"})
            QTest::addRow("%s", c) << QString::fromLatin1(c);
    }
    void silentFiltering()
    {
        QFETCH(QString, change);
        UdsRig rig;
        // The ECU is told to stay silent, so the frames handed to receiveFrames() are the only
        // ones that arrive.
        rig.ecu().setReply(QByteArray::fromHex("22F190"), parseSteps({"-"}));
        QVERIFY(rig.request("22 F1 90"));
        rig.clock.advance(5);
        // This frame is a complete answer, and each row changes one thing about it or swaps it for
        // another frame. The rows cover addressing, frame format, frame types that do not fit the
        // state, and the type nibbles 4 and F, which have no meaning in classic ISO-TP.
        CanFrame f = UdsRig::rx(QByteArray::fromHex("0562F19041420000"));
        if (change == "id 7E9")
            f.canId = 0x7E9;
        else if (change == "29-bit")
            f.isExtended = true;
        else if (change == "channel 1")
            f.channel = 1;
        else if (change == "direction 1")
            f.direction = 1;
        else if (change == "CAN FD")
            f.isFd = true;
        else if (change == "remote")
            f.isRtr = true;
        else if (change == "dlc 0")
            f.dlc = 0;
        else if (change == "12 bytes")
            f = UdsRig::rx(QByteArray::fromHex("0562F19041420000AABBCCDD"));
        else if (change == "flow control")
            f = UdsRig::rx(QByteArray::fromHex("3000000000000000"));
        else if (change == "consecutive frame")
            f = UdsRig::rx(QByteArray::fromHex("2141424344454647"));
        else if (change == "type 4")
            f = UdsRig::rx(QByteArray::fromHex("4562F19041420000"));
        else
            f = UdsRig::rx(QByteArray::fromHex("F562F19041420000"));
        rig.workbench.receiveFrames({f});
        QCOMPARE(rig.lines, QStringList{uds::request("22 F1 90")});
        QVERIFY(rig.workbench.isUdsBusy());
        rig.workbench.receiveFrames({UdsRig::rx(QByteArray::fromHex("0562F19041420000"))});
        QCOMPARE(rig.lines.last(), positive("62 F1 90 41 42"));
    }

    void dlcCutsTheData()
    {
        UdsRig rig;
        rig.ecu().setReply(QByteArray::fromHex("22F190"), parseSteps({"-"}));
        QVERIFY(rig.request("22 F1 90"));
        CanFrame f = UdsRig::rx(QByteArray::fromHex("0762F19041424344"));
        // With dlc 3 the client sees 07 62 F1: a single frame that announces 7 bytes and holds 2,
        // though the buffer has all of them.
        f.dlc = 3;
        rig.workbench.receiveFrames({f});
        QCOMPARE(rig.lines.last(), sfError);
    }

    void batches_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("expected");
        // Both frames would match. The first closes the transaction in the middle of the batch,
        // and the second then meets an idle client.
        QTest::addRow("the rest of a batch is ignored once idle")
            << QStringList{"0562F19041420000", "0562F19041430000"} << QStringList{positive("62 F1 90 41 42")};
        QTest::addRow("a mismatch, then the answer")
            << QStringList{"0562F19141420000", "0562F19041430000"}
            << QStringList{ignoredEcho, positive("62 F1 90 41 43")};
    }
    void batches()
    {
        QFETCH(QStringList, frames);
        QFETCH(QStringList, expected);
        UdsRig rig;
        rig.ecu().setReply(QByteArray::fromHex("22F190"), parseSteps({"-"}));
        QVERIFY(rig.request("22 F1 90"));
        QList<CanFrame> batch;
        for (const QString &hex : frames)
            batch << UdsRig::rx(QByteArray::fromHex(hex.toLatin1()));
        rig.workbench.receiveFrames(batch);
        QCOMPARE(rig.lines, QStringList{uds::request("22 F1 90")} + expected);
        QCOMPARE(rig.stateChanges(), 2);
    }

    void endPaths_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("sentence"); // empty: the transaction goes on
        // Rows combine the three states with the ways to end, less two combinations that the
        // timers rule out. The rows named "same values" repeat the current connection and must
        // leave the transaction running.
        for (const char *state : {"awaiting flow control", "sending consecutive frames", "receiving"}) {
            // The response timer is stopped while the request's own frames go out.
            if (QByteArray(state) != "sending consecutive frames")
                QTest::addRow("%s: timeout", state) << QString::fromLatin1(state) << "timeout" << timeout;
            QTest::addRow("%s: cancel", state) << QString::fromLatin1(state) << "cancel" << cancelled;
            QTest::addRow("%s: lost", state) << QString::fromLatin1(state) << "lost" << connection;
            QTest::addRow("%s: CAN FD", state) << QString::fromLatin1(state) << "fd" << connection;
            QTest::addRow("%s: channel", state) << QString::fromLatin1(state) << "channel" << connection;
            QTest::addRow("%s: same values", state) << QString::fromLatin1(state) << "same" << QString();
            QTest::addRow("%s: transmit stopped", state)
                << QString::fromLatin1(state) << "transmitStopped" << usbStopped;
            // At most three waits of 10 s each keep a flow control awaited: less than the limit.
            if (QByteArray(state) != "awaiting flow control")
                QTest::addRow("%s: 60 s", state) << QString::fromLatin1(state) << "limit" << limit;
        }
    }
    void endPaths()
    {
        QFETCH(QString, state);
        QFETCH(QString, end);
        QFETCH(QString, sentence);
        UdsRig rig;
        // Waits keep each state open long enough for the 60 s limit to come first.
        const int timeoutMs = end == "limit" ? 10000 : 1000;
        QString request;
        if (state == "awaiting flow control") {
            rig.ecu().setFlowControlScript({});
            request = write20;
        } else if (state == "sending consecutive frames") {
            // 3 + 4092 = 4095 bytes leave 585 consecutive frames, and 585 x 127 ms = 74295 ms. The
            // first of them leaves at 128, so at 5 the client is already sending but has put out
            // none.
            rig.ecu().setFlowControlScript(parseFlowControls({"0 30007F"}));
            // 585 frames 127 ms apart take longer than the 60 s limit.
            QByteArray big = QByteArray::fromHex("2EF190") + QByteArray(4092, '\x55');
            request = QString::fromLatin1(big.toHex());
        } else {
            request = "22 F1 90";
            // The first frame announces 255 bytes, more than the ten scripted frames bring, so the
            // reception cannot complete. In the limit row, gaps of 9000 stay under the timeout of
            // 10000, and 60000 is reached between the frames at 54001 and 63001.
            QStringList steps{"R 0 10FF62F190414243"};
            for (int i = 0; i < 10; ++i)
                steps << QStringLiteral("R 9000 2%1 41424344454647").arg(QString::number((i + 1) % 16, 16));
            rig.ecu().setReply(QByteArray::fromHex("22F190"), parseSteps(steps));
        }
        QVERIFY(rig.request(request, timeoutMs));
        rig.clock.advance(5);
        QVERIFY(rig.workbench.isUdsBusy());
        const int framesBefore = int(rig.bus.sent.size());
        const QStringList before = rig.lines;

        if (end == "cancel")
            rig.workbench.cancelRequest();
        else if (end == "lost")
            rig.workbench.setConnection(false, false, 0);
        else if (end == "fd")
            rig.workbench.setConnection(true, true, 0);
        else if (end == "channel")
            rig.workbench.setConnection(true, false, 1);
        else if (end == "same")
            rig.workbench.setConnection(true, false, 0);
        else if (end == "transmitStopped")
            rig.workbench.handleTransmitStopped();
        else if (end == "timeout")
            rig.clock.advance(timeoutMs);
        else
            rig.clock.advance(60000 - 5);

        if (sentence.isEmpty()) {
            QCOMPARE(rig.lines, before);
            QVERIFY(rig.workbench.isUdsBusy());
            return;
        }
        QCOMPARE(rig.lines, before + QStringList{sentence});
        QCOMPARE(rig.stateChanges(), 2);
        QVERIFY(!rig.workbench.isUdsBusy());
        // The limit counts from the request: 5 ms had passed already, and advancing by 60000 - 5
        // lands exactly on it.
        if (end == "limit")
            QCOMPARE(rig.lastTime(), 60000);
        // Nothing is left running: no frame and no sentence follow.
        const int framesAtEnd = int(rig.bus.sent.size());
        if (end != "timeout" && end != "limit")
            QCOMPARE(framesAtEnd, framesBefore);
        rig.clock.advance(70000);
        QCOMPARE(rig.bus.sent.size(), framesAtEnd);
        QCOMPARE(rig.lines, before + QStringList{sentence});
        rig.workbench.cancelRequest(); // idle: nothing
        QCOMPARE(rig.lines.size(), before.size() + 1);
    }

    void senderFailure_data()
    {
        QTest::addColumn<QString>("request");
        // The number of the sender call that fails, counted from 1. For the 30-byte request, call
        // 1 is the first frame and call 4 the third consecutive frame; for a segmented answer,
        // call 2 is the client's flow control.
        QTest::addColumn<int>("failOnCall");
        // request() reports false when the very first frame cannot be sent. A later failure comes
        // after it has returned true and shows up as a sentence.
        QTest::addColumn<bool>("returns");
        QTest::addColumn<QStringList>("replies");
        QTest::addRow("single frame") << "22 F1 90" << 1 << false << QStringList{"P 0 62F190"};
        QTest::addRow("first frame") << write30 << 1 << false << QStringList{"P 0 6EF190"};
        QTest::addRow("third consecutive frame") << write30 << 4 << true << QStringList{"P 0 6EF190"};
        QTest::addRow("flow control for a first frame") << "22 F1 90" << 2 << true
                                                        << QStringList{"P 0 " + compact(did20)};
    }
    void senderFailure()
    {
        QFETCH(QString, request);
        QFETCH(int, failOnCall);
        QFETCH(bool, returns);
        QFETCH(QStringList, replies);
        UdsRig rig;
        QByteArray payload;
        QVERIFY(workbench::parseHex(request, payload));
        rig.ecu().setReply(payload, parseSteps(replies));
        rig.bus.failOnCall = failOnCall;
        QCOMPARE(rig.request(request), returns);
        rig.clock.advance(100000);
        QCOMPARE(rig.lines, (QStringList{uds::request(QString::fromLatin1(payload.toHex(' ').toUpper())), sendFailed}));
        // The call count stops at the failing one: the frame is not sent again and no other
        // follows.
        QCOMPARE(rig.bus.calls, failOnCall);
        QCOMPARE(rig.stateChanges(), 2);
        QVERIFY(!rig.workbench.isUdsBusy());
    }

    void noSenderFailsTheFirstFrame()
    {
        UdsRig rig;
        rig.workbench.frameSender = nullptr;
        QVERIFY(!rig.request("22 F1 90"));
        QCOMPARE(rig.lines, (QStringList{uds::request("22 F1 90"), sendFailed}));
    }

    void peerAnsweringInsideTheSender()
    {
        // A peer that answers synchronously re-enters the receiver from inside the send; the
        // transaction must end once, with no timer left to fire a stray timeout.
        UdsRig rig;
        int calls = 0;
        rig.workbench.frameSender = [&](quint32, bool, QByteArray data) {
            ++calls;
            // 03 is the request's single frame and draws the first frame. The client's flow
            // control starts with 30 and draws both consecutive frames, so the whole exchange
            // nests inside the first call of the sender.
            if (data.startsWith(char(0x03)))
                rig.workbench.receiveFrames({UdsRig::rx(QByteArray::fromHex("1014" "62F190414243"))});
            else if (quint8(data.at(0)) == 0x30) {
                rig.workbench.receiveFrames({UdsRig::rx(QByteArray::fromHex("214445464748494A")),
                                             UdsRig::rx(QByteArray::fromHex("224B4C4D4E4F5051"))});
            }
            return true;
        };
        QVERIFY(rig.request("22 F1 90"));
        QCOMPARE(rig.lines, (QStringList{uds::request("22 F1 90"), positive(did20)}));
        rig.clock.advance(100000);
        QCOMPARE(rig.lines.size(), 2);
        QCOMPARE(calls, 2);
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("tx");
        QTest::addColumn<QString>("rx");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("sentence"); // empty: accepted

        QTest::addRow("another request open") << "busy" << "7E0" << "7E8" << false << "3E 00" << 1000 << busy;
        QTest::addRow("a script runs") << "script" << "7E0" << "7E8" << false << "3E 00" << 1000 << busy;
        QTest::addRow("not connected") << "disconnected" << "7E0" << "7E8" << false << "3E 00" << 1000 << classicOnly;
        QTest::addRow("CAN FD connection") << "fd" << "7E0" << "7E8" << false << "3E 00" << 1000 << classicOnly;
        // Rows with more than one wrong field fix the order of the checks: this one puts the
        // connection before the payload, and a later one the identifiers before payload and
        // timeout.
        QTest::addRow("not connected before the payload")
            << "disconnected" << "7E0" << "7E8" << false << "zz" << 1000 << classicOnly;
        QTest::addRow("11-bit 800") << "" << "800" << "7E8" << false << "3E 00" << 1000 << badRequestId;
        QTest::addRow("empty response id") << "" << "7E0" << "" << false << "3E 00" << 1000 << badResponseId;
        QTest::addRow("equal identifiers") << "" << "7E0" << "0x7E0" << false << "3E 00" << 1000 << sameIds;
        QTest::addRow("service 00") << "" << "7E0" << "7E8" << false << "00 01" << 1000 << badService;
        QTest::addRow("empty payload") << "" << "7E0" << "7E8" << false << "" << 1000 << badPayloadLength;
        QTest::addRow("odd digits") << "" << "7E0" << "7E8" << false << "2" << 1000 << badPayload;
        QTest::addRow("prefixed payload") << "" << "7E0" << "7E8" << false << "0x22" << 1000 << badPayload;
        // One service byte and 4095 zeros are 4096, one more than a first frame can announce. The
        // row with 4094 zeros is the largest accepted.
        QTest::addRow("4096 bytes") << "" << "7E0" << "7E8" << false << "22" + QString("00").repeated(4095) << 1000
                                    << badPayloadLength;
        QTest::addRow("timeout 99") << "" << "7E0" << "7E8" << false << "3E 00" << 99 << badTimeout;
        QTest::addRow("timeout 10001") << "" << "7E0" << "7E8" << false << "3E 00" << 10001 << badTimeout;
        QTest::addRow("29-bit id with 11-bit width") << "" << "18DA10F1" << "7E8" << false << "3E 00" << 1000
                                                     << badRequestId;
        QTest::addRow("29-bit id beyond 1FFFFFFF") << "" << "20000000" << "18DAF110" << true << "3E 00" << 1000
                                                   << badRequestId29;
        QTest::addRow("the first wrong field is named") << "" << "7E0" << "7E0" << false << "zz" << 5 << sameIds;
        QTest::addRow("blanks and prefix") << "" << " 0x7e0 " << "7E8" << false << "3E 00" << 1000 << QString();
        QTest::addRow("largest 29-bit") << "" << "1FFFFFFF" << "18DAF110" << true << "3E 00" << 1000 << QString();
        QTest::addRow("4095 bytes") << "" << "7E0" << "7E8" << false << "22" + QString("00").repeated(4094) << 1000
                                    << QString();
        QTest::addRow("timeout 100") << "" << "7E0" << "7E8" << false << "3E 00" << 100 << QString();
        QTest::addRow("timeout 10000") << "" << "7E0" << "7E8" << false << "3E 00" << 10000 << QString();
    }
    void validation()
    {
        QFETCH(QString, setup);
        QFETCH(QString, tx);
        QFETCH(QString, rx);
        QFETCH(bool, extended);
        QFETCH(QString, payload);
        QFETCH(int, timeoutMs);
        QFETCH(QString, sentence);
        UdsRig rig;
        if (setup == "busy")
            QVERIFY(rig.request("22 F1 90"));
        else if (setup == "script")
            QVERIFY(rig.workbench.runScript("WAIT 100", 1));
        else if (setup == "disconnected")
            rig.workbench.setConnection(false, false, 0);
        else if (setup == "fd")
            rig.workbench.setConnection(true, true, 0);
        // Taken after the setup, which may itself have logged sentences, changed the state or sent
        // a frame.
        const int changes = rig.stateChanges();
        const int frames = int(rig.bus.sent.size());
        const QStringList before = rig.lines;
        const bool accepted = rig.workbench.request(tx, rx, extended, payload, timeoutMs);
        QCOMPARE(accepted, sentence.isEmpty());
        if (!accepted) {
            // A refusal is one sentence and nothing else: the state does not change and no frame
            // goes out, even with another request open.
            QCOMPARE(rig.lines, before + QStringList{sentence});
            QCOMPARE(rig.stateChanges(), changes);
            QCOMPARE(rig.bus.sent.size(), frames);
        } else {
            // One frame goes out inside request() whatever the payload length, because the rest of
            // a segmented request waits for flow control.
            QCOMPARE(rig.bus.sent.size(), frames + 1);
            QVERIFY(rig.workbench.isUdsBusy());
        }
    }
};

QTEST_GUILESS_MAIN(tst_WorkbenchUds)
#include "tst_workbenchuds.moc"
