// The default acknowledgement rule on the link clock, stepped by the test: a
// frame never acknowledged is resent four times under its number, one second
// apart, and ends at its 5 s deadline, alone when it is continue-on-timeout,
// else failing the path.

#include "sessiontestsupport.h"

#include "sessiontestpeer.h"

#include <QtTest>

class TestTransportDeadlines : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        clock.nowMs.store(0);
        clock.install();
        rig = std::make_unique<SimulatedRig>();
    }
    void cleanup()
    {
        for (uint64_t h = 1; h < 16; ++h)
            BRIVET_Close(h);
        VirtualClock::uninstall();
        rig.reset();
    }
    void unacknowledgedFrame_data();
    void unacknowledgedFrame();

private:
    VirtualClock clock;
    std::unique_ptr<SimulatedRig> rig;
};

void TestTransportDeadlines::unacknowledgedFrame_data()
{
    QTest::addColumn<bool>("continueOnTimeout");
    QTest::addRow("continue-on-timeout ends alone") << true;
    QTest::addRow("default frame fails the path") << false;
}

void TestTransportDeadlines::unacknowledgedFrame()
{
    QFETCH(bool, continueOnTimeout);
    LogCapture log;
    SimulatedFirmware::AckPolicy drop;
    drop.drop = true;
    rig->firmware->setAckPolicy(drop);
    const BRIVET_Config config = classicConfig();
    uint64_t h = 0;
    QCOMPARE(BRIVET_Open(nullptr, &config, &h), 0);
    const BRIVET_Frame f = classicFrame(0x1A0);
    quint32 id = 0, accepted = 0;
    const int r = continueOnTimeout ? BRIVET_SendBatchContinuingOnTimeout(h, &f, 1, &id, &accepted)
                                    : BRIVET_SendBatch(h, &f, 1, &id, &accepted);
    QCOMPARE(r, 0);
    // One resend a second, each only once its time has come.
    QVERIFY(eventually([] { return dataWrites() == 1; }));
    for (int k = 1; k <= 4; ++k) {
        clock.advance(txrule::kRetryStepMs - 1);
        QVERIFY(clock.passedWithCurrentTime());
        QCOMPARE(dataWrites(), k);
        clock.advance(1);
        QVERIFY(eventually([&] { return dataWrites() == k + 1; }));
    }
    // The deadline, 5 s after the first write.
    clock.advance(txrule::kRetryStepMs - 1);
    QVERIFY(clock.passedWithCurrentTime());
    QCOMPARE(readResults(h, 1, 0).size(), 0);
    clock.advance(1);
    const auto results = readResults(h, 1);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].status, 4);
    QCOMPARE(results[0].error, 121u);
    QCOMPARE(results[0].retries, 4);

    const QStringList retries = log.matching("[USB TX RETRY] seq=1 (0x0001) retry=");
    QCOMPARE(retries.size(), 4);
    for (int k = 1; k <= 4; ++k)
        QVERIFY2(retries[k - 1].startsWith(
                     QStringLiteral("[USB TX RETRY] seq=1 (0x0001) retry=%1/4 scheduledAgeMs=%2 ageMs=%2 ")
                         .arg(k)
                         .arg(k * 1000)),
                 qPrintable(retries[k - 1]));
    QVERIFY(retries[3].contains(" batchFrames=1 bytes=24"));
    // The adapter takes each write in on its own thread.
    QVERIFY(eventually([&] { return rig->firmware->receivedBatchCount() == 5; }));
    const auto batches = rig->firmware->receivedBatches();
    QCOMPARE(batches.size(), 5); // 0, 1000, 2000, 3000, 4000: always under number 1
    for (const auto &b : batches)
        QCOMPARE(int(b.batch.firstSeq), 1);

    BRIVET_Statistics s;
    QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
    quint32 lastError = 0;
    QCOMPARE(BRIVET_GetLastTxError(h, &lastError), 0);
    if (continueOnTimeout) {
        QCOMPARE(s.txReady, 1u);
        QCOMPARE(lastError, 0u);
        // Its number is quarantined: the next frame goes out as 2.
        rig->firmware->clearAckPolicies();
        rig->firmware->setAckPolicy({});
        QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, &f, 1, &id, &accepted), 0);
        const auto next = readResults(h, 1);
        QCOMPARE(next.size(), 1);
        QCOMPARE(next[0].status, 1);
        QCOMPARE(int(lastBatch(*rig->firmware).firstSeq), 2);
    } else {
        QCOMPARE(s.txReady, 0u);
        QCOMPARE(lastError, 121u);
        QVERIFY(log.contains("[USB TX] ACK timeout: seq=1"));
        QCOMPARE(BRIVET_SendBatch(h, &f, 1, &id, &accepted), -6);
    }
}

BRIVET_SESSION_TEST_MAIN(TestTransportDeadlines)
#include "tst_transportdeadlines.moc"
