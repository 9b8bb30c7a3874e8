// The default acknowledgement rule on the real link clock: a frame never
// acknowledged is resent four times under its number and ends at its 5 s
// deadline, alone when it is continue-on-timeout, else failing the path.
// These need the real 5000 ms deadline and carry the "slow" label.

#include "sessiontestsupport.h"

#include <QtTest>

class TestTransportDeadlines : public QObject
{
    Q_OBJECT

private slots:
    void init() { rig = std::make_unique<SimulatedRig>(); }
    void cleanup()
    {
        for (uint64_t h = 1; h < 16; ++h)
            BRIVET_Close(h);
        rig.reset();
    }
    void unacknowledgedFrame_data();
    void unacknowledgedFrame();

private:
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
    const auto results = readResults(h, 1, 15000);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].status, 4);
    QCOMPARE(results[0].error, 121u);
    QCOMPARE(results[0].retries, 4);

    const QStringList retries = log.matching("[USB TX RETRY] seq=1 (0x0001) retry=");
    QCOMPARE(retries.size(), 4);
    QVERIFY(retries[0].startsWith("[USB TX RETRY] seq=1 (0x0001) retry=1/4 scheduledAgeMs=1000 ageMs="));
    QVERIFY(retries[3].contains(" batchFrames=1 bytes=24"));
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
