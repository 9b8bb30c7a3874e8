// The pending table of the transmit pipeline on a hand-driven clock: numbering
// with the sequence-number quarantine, acknowledgement judgement,
// retransmission choice, deadlines and settlement.

#include "txpipelinecore.h"

#include <QtTest>

namespace {

// Derives canId and payload from trackId, so trackId 1 gives canId 0x101 and eight bytes of 0x01.
// With ackTimeoutMs and maxRetries left at 0 the core applies its default rule, seen below as 4
// retries and a 5000 ms deadline; a positive ackTimeoutMs puts the task on its own timeout
// instead.
TxTask task(quint32 trackId, int bytes = 8, bool continueOnTimeout = true, int ackTimeoutMs = 0, int maxRetries = 0)
{
    TxTask t;
    t.trackId = trackId;
    t.canId = 0x100 + trackId;
    t.data = QByteArray(bytes, char(trackId));
    t.continueOnTimeout = continueOnTimeout;
    t.ackTimeoutMs = ackTimeoutMs;
    t.maxRetries = maxRetries;
    return t;
}

// A remote frame keeps its dlc but carries no data, so dlc and data.size() differ there. usbSeq is
// left alone because numbering assigns it.
CanFrame frameOf(const TxTask &t)
{
    CanFrame f;
    f.canId = t.canId;
    f.txTrackId = t.trackId;
    f.direction = 1;
    f.status = 1;
    f.dlc = quint8(t.data.size());
    f.isRtr = t.remote;
    if (!t.remote)
        f.data = t.data;
    return f;
}

// tasks[i] and frames[i] describe the same transmission. Any split of a batch must cut both lists
// at the same index, as the mid() calls below do.
struct Batch
{
    QList<TxTask> tasks;
    QList<CanFrame> frames;
};

// Track ids count up from firstId, so batchOf(2, 11) holds tracks 11 and 12. The tasks all follow
// the default rule, and continueOnTimeout decides whether a frame may time out without failing the
// path.
Batch batchOf(int n, quint32 firstId = 1, bool continueOnTimeout = true)
{
    Batch b;
    for (int i = 0; i < n; ++i) {
        b.tasks.append(task(firstId + quint32(i), 8, continueOnTimeout));
        b.frames.append(frameOf(b.tasks.last()));
    }
    return b;
}

// Numbering writes usbSeq into b.frames, so the batch is passed by reference and later steps can
// read the numbers from it. now is the test's own clock in milliseconds.
TxPipelineCore::NumberOutcome number(TxPipelineCore &core, Batch &b, qint64 now = 0)
{
    return core.numberBatch(b.frames, b.tasks, now);
}

} // namespace

class TestTxPipelineCore : public QObject
{
    Q_OBJECT

private slots:
    void numbering_data();
    void numbering();
    void numberingRunsShortWhenSpaceIsScattered();
    void numberingWaitsWhenNoNumberIsFreeButFramesPend();
    void numberingFailsWhenEveryNumberIsQuarantined();
    void quarantineReleasesAfterItsLength();
    void retryPendingBlocksNewBatches();
    void batchBytes();

    void acknowledgementJudgement_data();
    void acknowledgementJudgement();

    void defaultRuleRetransmitsInSecondStepsAndEndsAlone();
    void deadlineFailsThePathForAFrameThatMayNotEndAlone();
    void ownTimeoutRetransmitsAfterEachWriteAndEndsAlone_data();
    void ownTimeoutRetransmitsAfterEachWriteAndEndsAlone();
    void retransmissionRunIsConsecutiveAndOldestFirst();
    void timeLeftUsesTheEarliestDefaultDeadline();

    void settlementStatuses_data();
    void settlementStatuses();
    void completeTxSetsLastErrorAndRetires();
};

void TestTxPipelineCore::numbering_data()
{
    QTest::addColumn<int>("lastSeq");
    QTest::addColumn<QList<int>>("quarantined");
    QTest::addColumn<int>("expectedStart");

    QTest::addRow("continues from lastSeq") << 41 << QList<int>{} << 42;
    // The ten numbers are 65534, 65535 and then 0 to 7.
    QTest::addRow("wraps after 65535, 0 is valid") << 65533 << QList<int>{} << 65534;
    // The free run 1..4 before the quarantined 5 is too short for ten frames, so the whole batch
    // moves to 6..15 instead of being split.
    QTest::addRow("skips a quarantined number in the run") << 0 << QList<int>{5} << 6;
}

void TestTxPipelineCore::numbering()
{
    QFETCH(int, lastSeq);
    QFETCH(QList<int>, quarantined);
    QFETCH(int, expectedStart);

    TxPipelineCore core;
    core.setLastSeq(quint16(lastSeq));
    for (int q : quarantined)
        core.retiredSeqs().retire(quint16(q), 0);
    Batch b = batchOf(10);
    const auto out = number(core, b, 1);
    QCOMPARE(out.kind, TxPipelineCore::NumberOutcome::Numbered);
    QCOMPARE(out.count, 10);
    QCOMPARE(int(out.start), expectedStart);
    for (int k = 0; k < 10; ++k) {
        // The cast to quint16 follows the wrap: with start 65534, k = 2 gives 65536, which becomes
        // 0. baseSeq stays at 65534 for the whole batch, and frameIndex keeps the position in it.
        QCOMPARE(int(b.frames[k].usbSeq), int(quint16(expectedStart + k)));
        const PendingTxInfo &p = core.pending().value(quint16(expectedStart + k));
        QCOMPARE(p.trackId, quint32(k + 1));
        QCOMPARE(int(p.baseSeq), expectedStart);
        QCOMPARE(int(p.frameIndex), k);
        // The task asked for 0 retries, but without its own timeout it gets the default limit of
        // 4.
        QCOMPARE(p.maxRetries, 4);
        QCOMPARE(p.submittedMs, 1);
    }
    QCOMPARE(int(core.lastSeq()), int(quint16(expectedStart + 9)));

    // Pending numbers are skipped by the next batch.
    core.setLastSeq(quint16(expectedStart - 1));
    Batch next = batchOf(2, 11);
    const auto second = number(core, next, 1);
    // Setting lastSeq back makes the search begin at the first pending number again, so only the
    // pending table can push the start on by ten: to 52, 8 and 16 in the three rows.
    QCOMPARE(int(second.start), int(quint16(expectedStart + 10)));
}

void TestTxPipelineCore::numberingRunsShortWhenSpaceIsScattered()
{
    TxPipelineCore core;
    // Retiring every eighth number leaves no free run longer than seven. The counter is an int
    // because a quint16 wraps to 0 and would never reach 65536.
    for (int s = 0; s < 65536; s += 8)
        core.retiredSeqs().retire(quint16(s), 0);
    Batch b = batchOf(10);
    auto out = number(core, b, 1);
    QCOMPARE(out.kind, TxPipelineCore::NumberOutcome::Numbered);
    // No run of ten exists, so the batch is shortened to the longest one available, 1..7, rather
    // than refused.
    QCOMPARE(out.count, 7);
    QCOMPARE(int(out.start), 1);

    // The other three go back to the queue and make the next batch.
    Batch rest;
    rest.tasks = b.tasks.mid(7);
    rest.frames = b.frames.mid(7);
    out = number(core, rest, 1);
    QCOMPARE(out.kind, TxPipelineCore::NumberOutcome::Numbered);
    QCOMPARE(out.count, 3);
    // 1..7 are now pending and 8 is quarantined, which makes 9 the next free number.
    QCOMPARE(int(out.start), 9);
}

void TestTxPipelineCore::numberingWaitsWhenNoNumberIsFreeButFramesPend()
{
    TxPipelineCore core;
    // Only 100, 101 and 102 stay usable, so the first batch takes all the free numbers there are.
    for (int s = 0; s < 65536; ++s) {
        if (s < 100 || s > 102)
            core.retiredSeqs().retire(quint16(s), 0);
    }
    Batch b = batchOf(10);
    auto out = number(core, b, 1);
    QCOMPARE(out.count, 3);
    QCOMPARE(int(out.start), 100);

    Batch rest;
    rest.tasks = b.tasks.mid(3);
    rest.frames = b.frames.mid(3);
    out = number(core, rest, 1);
    // Nothing is free, but three frames are still pending and their acknowledgement can free
    // numbers. The outcome is therefore a wait, not exhaustion.
    QCOMPARE(out.kind, TxPipelineCore::NumberOutcome::NoNumber);

    // An acknowledgement frees 100..102 again and the next three are numbered there.
    for (quint16 s = 100; s <= 102; ++s)
        QCOMPARE(core.onAck(s, 0, 7, 2, false).settled, 1);
    // Acknowledged numbers do not enter the quarantine, so they can be used again at once, while
    // the others, retired at 0, are still held at 3 ms. Track 4 is the first frame left over from
    // the original ten.
    out = number(core, rest, 3);
    QCOMPARE(out.kind, TxPipelineCore::NumberOutcome::Numbered);
    QCOMPARE(out.count, 3);
    QCOMPARE(int(out.start), 100);
    QCOMPARE(core.pending().value(100).trackId, 4u);
}

void TestTxPipelineCore::numberingFailsWhenEveryNumberIsQuarantined()
{
    TxPipelineCore core;
    for (int s = 0; s < 65536; ++s)
        core.retiredSeqs().retire(quint16(s), 0);
    Batch b = batchOf(1);
    // With an empty pending table no acknowledgement can free a number, which separates Exhausted
    // from NoNumber. The refused frame must leave no entry behind.
    QCOMPARE(number(core, b, 1).kind, TxPipelineCore::NumberOutcome::Exhausted);
    QVERIFY(core.pending().isEmpty());
}

void TestTxPipelineCore::quarantineReleasesAfterItsLength()
{
    TxPipelineCore core;
    for (quint16 s = 1; s <= 20; ++s)
        core.retiredSeqs().retire(s, 100);
    Batch b = batchOf(10);
    // One millisecond before the hold ends, 1..20 are still blocked and numbering starts at 21.
    auto out = number(core, b, 100 + SeqQuarantine::kDefaultLengthMs - 1);
    QCOMPARE(int(out.start), 21);

    // A second core is needed because the first has already moved on to 21..30, so its next batch
    // would start at 31 whether or not 1..20 had been released.
    TxPipelineCore released;
    for (quint16 s = 1; s <= 20; ++s)
        released.retiredSeqs().retire(s, 100);
    Batch c = batchOf(10);
    // The hold ends exactly at retirement time plus length. Numbering itself drops the expired
    // entries, which is why the quarantine is empty afterwards without a call to release().
    out = number(released, c, 100 + SeqQuarantine::kDefaultLengthMs);
    QCOMPARE(int(out.start), 1);
    QCOMPARE(released.retiredSeqs().size(), 0);

    // A number is held once, with its first retirement time.
    SeqQuarantine q;
    q.setLengthMs(10);
    q.retire(7, 0);
    q.retire(7, 5);
    QCOMPARE(q.size(), 1);
    QCOMPARE(q.release(9), 0);
    // If the second retire() had restarted the hold, number 7 would stay until 15 instead of 10.
    QCOMPARE(q.release(10), 1);
    QVERIFY(!q.contains(7));

    // An acknowledgement for a quarantined number finds no frame.
    QCOMPARE(core.onAck(5, 0, 1, 0, false).decision, TxPipelineCore::UnknownSequence);
}

void TestTxPipelineCore::retryPendingBlocksNewBatches()
{
    TxPipelineCore core;
    Batch b = batchOf(2);
    number(core, b, 0);
    // Both frames count as written before the refusal arrives. The non-zero status 5 then matches
    // frame 1 without settling it and puts the core into the retry wait.
    core.recordWriteOutcome(b.frames[0].usbSeq, 2, true, 0);
    QCOMPARE(core.onAck(1, 5, 0, 10, false).decision, TxPipelineCore::Matched);
    QVERIFY(core.retryPending());
    Batch next = batchOf(1, 3);
    // New frames stay out while a refused frame awaits its retransmission, even though plenty of
    // numbers are free.
    QCOMPARE(number(core, next, 20).kind, TxPipelineCore::NumberOutcome::RetryWait);
    // Only an empty table clears the wait.
    QCOMPARE(core.onAck(2, 0, 0, 30, false).settled, 1);
    QVERIFY(core.retryPending());
    // Frame 1 is still pending after frame 2 succeeds. Settling it empties the table, and
    // numbering works again.
    core.settleOutstandingTx(40);
    QVERIFY(!core.retryPending());
    QCOMPARE(number(core, next, 50).kind, TxPipelineCore::NumberOutcome::Numbered);
}

void TestTxPipelineCore::batchBytes()
{
    QList<CanFrame> ten;
    for (int i = 0; i < 10; ++i)
        ten.append(frameOf(task(quint32(i + 1), 8)));
    // The size is 8 bytes per batch plus 8 per frame plus the data: 8 + 10 * (8 + 8) = 168.
    QCOMPARE(TxPipelineCore::batchBytes(ten), 168);
    QList<CanFrame> fd;
    for (int i = 0; i < 5; ++i)
        fd.append(frameOf(task(quint32(i + 1), 64)));
    // By the same sum, 8 + 5 * (8 + 64) = 368.
    QCOMPARE(TxPipelineCore::batchBytes(fd), 368);
    TxTask remote = task(1, 6);
    remote.remote = true;
    // The remote frame has dlc 6 but no data, so only 8 + 8 bytes count.
    QCOMPARE(TxPipelineCore::batchBytes({frameOf(remote)}), 16);
}

void TestTxPipelineCore::acknowledgementJudgement_data()
{
    // Entries: (status, time offset) applied in order; expected decision of each,
    // then the frame's result.
    QTest::addColumn<QList<int>>("statuses");
    // These are values of the core's clock at which each acknowledgement is handled. The frame is
    // numbered at 0, so they are also its age.
    QTest::addColumn<QList<int>>("atMs");
    QTest::addColumn<QList<int>>("decisions");
    QTest::addColumn<bool>("closing");
    QTest::addColumn<int>("resultStatus");

    QTest::addRow("success") << QList<int>{0} << QList<int>{10} << QList<int>{0} << false << 1;
    QTest::addRow("refusal then success") << QList<int>{5, 0} << QList<int>{10, 20} << QList<int>{0, 0} << false << 1;
    // A refusal keeps the frame pending for a retry. A second one with no retransmission in
    // between changes nothing, and no result is produced.
    QTest::addRow("second refusal is a duplicate") << QList<int>{5, 5} << QList<int>{10, 20} << QList<int>{0, 2}
                                                   << false << 0;
    // The first success removes the frame from the table, so the second finds no entry under that
    // number.
    QTest::addRow("success after settlement is unknown") << QList<int>{0, 0} << QList<int>{10, 20}
                                                         << QList<int>{0, 1} << false << 1;
    // At 5000 ms the default deadline has been reached, and a success no longer counts. onAck()
    // only reports this and does not produce the timeout result.
    QTest::addRow("after the deadline") << QList<int>{0} << QList<int>{5000} << QList<int>{3} << false << 0;
    QTest::addRow("while closing") << QList<int>{0} << QList<int>{10} << QList<int>{4} << true << 0;
}

void TestTxPipelineCore::acknowledgementJudgement()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QList<int>, atMs);
    QFETCH(QList<int>, decisions);
    QFETCH(bool, closing);
    QFETCH(int, resultStatus);

    TxPipelineCore core;
    Batch b = batchOf(1);
    number(core, b, 0);
    core.recordWriteOutcome(1, 1, true, 0);
    for (int i = 0; i < statuses.size(); ++i) {
        // The third argument is the time carried by the acknowledgement and the fourth is the
        // core's clock. Giving each entry its own time, 1000 + i, shows later which one reached
        // the result.
        const auto out = core.onAck(1, statuses[i], quint64(1000 + i), atMs[i], closing);
        QCOMPARE(int(out.decision), decisions[i]);
    }
    const QList<TxResult> results = core.takeResults();
    // A resultStatus of 0 in the table means that no result is expected.
    if (resultStatus == 0) {
        QVERIFY(results.isEmpty());
        return;
    }
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].status, resultStatus);
    QVERIFY(results[0].ackTime.has_value());
    // The time of the accepted success: the last matched entry.
    int lastMatched = -1;
    // For refusal then success this gives index 1 and time 1001. For success twice the second
    // entry is not matched, so the time stays 1000.
    for (int i = 0; i < decisions.size(); ++i)
        if (decisions[i] == 0)
            lastMatched = i;
    QCOMPARE(*results[0].ackTime, quint64(1000 + lastMatched));
    QVERIFY(core.pending().isEmpty());
}

void TestTxPipelineCore::defaultRuleRetransmitsInSecondStepsAndEndsAlone()
{
    TxPipelineCore core;
    Batch b = batchOf(1);
    number(core, b, 0);
    core.recordWriteOutcome(1, 1, true, 0);

    QStringList retryLines;
    // The loop ends at 4995, so the deadline at 5000 is checked on its own afterwards. Each pass
    // checks the deadline before choosing a retransmission, and a frame that has ended is thus not
    // sent again.
    for (qint64 now = 0; now < 5000; now += 5) {
        QVERIFY(!core.checkTxAckDeadline(now).pathFailed);
        const auto plan = core.retryPendingTx(now);
        if (plan.frames.isEmpty())
            continue;
        qint64 left = 0;
        QVERIFY(core.timeLeft(plan.firstSeq, int(plan.frames.size()), now, left));
        QVERIFY(left > 0);
        // Preparing the retransmission counts the retry and moves the next retry time on. Without
        // it the following pass, 5 ms later, would choose the same frame again.
        const auto re = core.prepareRetransmission(plan.firstSeq, int(plan.frames.size()), now);
        QCOMPARE(re.kind, TxPipelineCore::RetransmitPlan::Write);
        retryLines += re.warnings;
        // The write must be recorded as successful, because a frame whose write failed may not end
        // alone at the deadline.
        core.recordWriteOutcome(plan.firstSeq, int(plan.frames.size()), true, 0);
    }
    QCOMPARE(retryLines,
             QStringList({"[USB TX RETRY] seq=1 (0x0001) retry=1/4 scheduledAgeMs=1000 ageMs=1000 batchFrames=1 bytes=24",
                          "[USB TX RETRY] seq=1 (0x0001) retry=2/4 scheduledAgeMs=2000 ageMs=2000 batchFrames=1 bytes=24",
                          "[USB TX RETRY] seq=1 (0x0001) retry=3/4 scheduledAgeMs=3000 ageMs=3000 batchFrames=1 bytes=24",
                          "[USB TX RETRY] seq=1 (0x0001) retry=4/4 scheduledAgeMs=4000 ageMs=4000 batchFrames=1 bytes=24"}));
    // All four retries are used and the frame allows continuing, so it ends with a timeout result
    // and the path stays usable. Its number goes into quarantine, where a late acknowledgement
    // cannot be taken for that of a newer frame.
    const auto end = core.checkTxAckDeadline(5000);
    QVERIFY(!end.pathFailed);
    QCOMPARE(end.settled, 1);
    QVERIFY(end.diagnostic.startsWith("frameTimeout seq=1 baseSeq=1 frameIndex=0 trackId=1 elapsedMs=5000 canId=0x101 "
                                      "retries=4 lastWriteError=0\n"));
    const auto results = core.takeResults();
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].status, 4);
    QCOMPARE(results[0].error, 121u);
    QCOMPARE(results[0].info.retries, 4);
    QVERIFY(core.retiredSeqs().contains(1));
}

void TestTxPipelineCore::deadlineFailsThePathForAFrameThatMayNotEndAlone()
{
    TxPipelineCore core;
    Batch b = batchOf(2, 1, false);
    number(core, b, 0);
    // The stored bytes serve only the diagnostic here, which prints them as separated hex pairs.
    core.storeOriginalBatch(1, 2, QByteArray::fromHex("5aa532"));
    core.recordWriteOutcome(1, 2, true, 0);
    QVERIFY(!core.checkTxAckDeadline(4999).pathFailed);
    const auto out = core.checkTxAckDeadline(5000);
    QVERIFY(out.pathFailed);
    // Only one frame is settled by the failure, yet the diagnostic lists both: its text covers the
    // table as it was before the removal.
    QCOMPARE(out.settled, 1);
    QVERIFY(out.diagnostic.startsWith("timeoutSeq="));
    QVERIFY(out.diagnostic.contains("outstanding=2\n"));
    QCOMPARE(out.diagnostic.count("WAIT seq="), 2);
    QVERIFY(out.diagnostic.contains("originalBatchHex=5a a5 32\n"));
    // No acknowledgement was handled in this test, and -1 stands for that.
    QVERIFY(out.diagnostic.contains("lastAckStatus=-1\n"));
    QVERIFY(out.warning.startsWith("[USB TX] ACK timeout: seq="));
    QCOMPARE(core.pending().size(), 1); // the other frame waits for the worker's exit
    QCOMPARE(core.takeResults().first().error, 121u);

    // A continue-on-timeout frame whose write failed may not end alone either.
    TxPipelineCore failedWrite;
    Batch c = batchOf(1, 1, true);
    number(failedWrite, c, 0);
    failedWrite.recordWriteOutcome(1, 1, false, 121);
    QVERIFY(failedWrite.checkTxAckDeadline(5000).pathFailed);
}

void TestTxPipelineCore::ownTimeoutRetransmitsAfterEachWriteAndEndsAlone_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("retryLimit");
    QTest::addRow("T 200, R 2") << 200 << 2;
    QTest::addRow("T 300, R 0") << 300 << 0;
    QTest::addRow("T 5000, R 4") << 5000 << 4;
}

// The timeout counts from the latest write, not from numbering. With T 200 and R 2 the writes fall
// at 10, 210 and 410 and the frame ends at 610. It ends alone although continueOnTimeout is false.
void TestTxPipelineCore::ownTimeoutRetransmitsAfterEachWriteAndEndsAlone()
{
    QFETCH(int, timeoutMs);
    QFETCH(int, retryLimit);
    TxPipelineCore core;
    Batch b;
    b.tasks.append(task(1, 8, false, timeoutMs, retryLimit));
    b.frames.append(frameOf(b.tasks[0]));
    number(core, b, 0);
    core.prepareFirstWrite(1, 1, 10); // written at 10
    core.recordWriteOutcome(1, 1, true, 0);

    QList<qint64> writes{10};
    qint64 endedAt = -1;
    // Steps of 1 ms let the intervals be compared exactly. The longest row writes last at 20010
    // and ends at 25010, well inside the 40000 limit and far past the 5000 ms default deadline,
    // which does not apply to these frames.
    for (qint64 now = 10; now < 40000 && endedAt < 0; ++now) {
        const auto dl = core.checkTxAckDeadline(now);
        QVERIFY(!dl.pathFailed);
        if (dl.settled) {
            endedAt = now;
            break;
        }
        const auto plan = core.retryPendingTx(now);
        if (plan.frames.isEmpty())
            continue;
        const auto re = core.prepareRetransmission(plan.firstSeq, 1, now);
        QCOMPARE(re.kind, TxPipelineCore::RetransmitPlan::Write);
        writes.append(now);
    }
    QCOMPARE(writes.size(), retryLimit + 1);
    for (int i = 1; i < writes.size(); ++i)
        QCOMPARE(writes[i] - writes[i - 1], qint64(timeoutMs));
    QCOMPARE(endedAt, writes.last() + timeoutMs);
    const auto results = core.takeResults();
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].status, 4);
    QCOMPARE(results[0].error, 121u);
    QVERIFY(core.retiredSeqs().contains(1));
}

void TestTxPipelineCore::retransmissionRunIsConsecutiveAndOldestFirst()
{
    TxPipelineCore core;
    core.setLastSeq(65533);
    Batch b = batchOf(4); // 65534, 65535, 0, 1
    number(core, b, 0);
    core.recordWriteOutcome(65534, 4, true, 0);
    // 65535 acknowledged: the run from the oldest due frame stops before it.
    core.onAck(65535, 0, 1, 10, false);
    auto plan = core.retryPendingTx(1000);
    QVERIFY(plan.retryPending);
    QCOMPARE(int(plan.firstSeq), 65534);
    // 65534 comes first although 0 and 1 are smaller numbers, since age follows the order of
    // numbering across the wrap.
    QCOMPARE(plan.frames.size(), 1);
    core.prepareRetransmission(65534, 1, 1000);
    // Next winner on an equal retry time: the older of 0 and 1, i.e. 0, with 1 after it.
    plan = core.retryPendingTx(1000);
    QCOMPARE(int(plan.firstSeq), 0);
    QCOMPARE(plan.frames.size(), 2);
    // A retransmission of a range collects only the consecutive usable run.
    const auto re = core.prepareRetransmission(65534, 6, 1000);
    QCOMPARE(re.kind, TxPipelineCore::RetransmitPlan::Write);
    QCOMPARE(int(re.firstSeq), 65534);
    QCOMPARE(re.frames.size(), 1);
}

void TestTxPipelineCore::timeLeftUsesTheEarliestDefaultDeadline()
{
    TxPipelineCore core;
    Batch a = batchOf(1, 1);
    number(core, a, 0);
    Batch own;
    own.tasks.append(task(2, 8, false, 300, 1));
    own.frames.append(frameOf(own.tasks[0]));
    number(core, own, 100);
    qint64 left = 0;
    QVERIFY(core.timeLeft(1, 2, 1200, left));
    // Frame 1 was numbered at 0, so 5000 - 1200 = 3800 remains. Frame 2 has its own timeout and
    // does not shorten this.
    QCOMPARE(left, qint64(3800));
    QVERIFY(core.timeLeft(2, 1, 1200, left));
    // A range without default-rule frames has no default deadline to measure against and gets the
    // full 5000.
    QCOMPARE(left, qint64(5000));
    // None of 7, 8 and 9 is pending, so there is no time to report.
    QVERIFY(!core.timeLeft(7, 3, 1200, left));
}

void TestTxPipelineCore::settlementStatuses_data()
{
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("writeError");
    QTest::addColumn<int>("status");
    QTest::addRow("never written") << false << 0 << 3;
    QTest::addRow("written") << true << 0 << 4;
    QTest::addRow("write failed with 995") << false << 995 << 4;
}

void TestTxPipelineCore::settlementStatuses()
{
    QFETCH(bool, written);
    QFETCH(int, writeError);
    QFETCH(int, status);
    TxPipelineCore core;
    Batch b = batchOf(3);
    number(core, b, 0);
    // The first row skips the call entirely, which leaves the frames without any write attempt. A
    // failed attempt counts as an attempt and gives status 4, like a successful one.
    if (written || writeError)
        core.recordWriteOutcome(1, 3, written, quint32(writeError));
    QCOMPARE(core.settleOutstandingTx(10), 3);
    const auto results = core.takeResults();
    QCOMPARE(results.size(), 3);
    for (const TxResult &r : results) {
        QCOMPARE(r.status, status);
        // Settlement does not copy the write error into the result, so this holds for the 995 row
        // too.
        QCOMPARE(r.error, 0u);
        QVERIFY(!r.ackTime);
    }
    QVERIFY(core.retiredSeqs().contains(1)); // continue-on-timeout frames are retired
    QVERIFY(!core.retryPending());
}

void TestTxPipelineCore::completeTxSetsLastErrorAndRetires()
{
    TxPipelineCore core;
    Batch b = batchOf(2, 1, false);
    number(core, b, 0);
    quint32 lastError = 0;
    // The range covers three numbers but only 1 and 2 are pending, and the return value counts the
    // frames actually ended. Status 2 and error 29 are passed through to the results and
    // lastError.
    QCOMPARE(core.completeTxBatch(1, 3, 2, 29, 5, &lastError), 2);
    QCOMPARE(lastError, 29u);
    QVERIFY(!core.retiredSeqs().contains(1)); // default-rule frames without continue are not retired
    const auto results = core.takeResults();
    QCOMPARE(results.size(), 2);
    QCOMPARE(results[1].status, 2);

    Batch nb = batchOf(1, 9);
    QList<TxTask> tasks = nb.tasks;
    // These frames were never numbered, so their results are built from the task and frame alone,
    // with status 3 and no retries.
    core.appendNotSent(tasks, nb.frames);
    const auto ended = core.takeResults();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0].info.trackId, 9u);
    QCOMPARE(ended[0].status, 3);
    QCOMPARE(ended[0].info.retries, 0);
}

// No application object is needed, as the tests pass the time in as a number and run no event
// loop.
QTEST_APPLESS_MAIN(TestTxPipelineCore)
#include "tst_txpipelinecore.moc"
