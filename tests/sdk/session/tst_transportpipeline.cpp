// The transmit pipeline end to end against the simulated adapter, with the
// link clock under the test's control where time matters: an abort that meets
// the worker's resynchronisation, own-timeout frames, acknowledgements on
// IN 0x82, every way a batch write can fail, and a soak that turns the whole
// sequence-number space over.

#include "sessiontestsupport.h"

#include "sessiontestpeer.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>

namespace {

// Holds the transmit worker between its resynchronisation and allowing writes again.
struct ParkPoint
{
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = true;
    bool parked = false;
    bool released = false;

    void park()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!armed)
            return;
        armed = false;
        parked = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        parked = false;
        changed.notify_all();
    }
    bool waitParked()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return parked; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Counts the aborts that have come as far as taking the abort mutex.
struct AbortsAtTheLock
{
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    void reached()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool waitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return count >= n; });
    }
};

int batchCount(SimulatedFirmware &fw)
{
    return int(fw.receivedBatchCount());
}

} // namespace

class TestTransportPipeline : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        clock.nowMs.store(0);
        rig = std::make_unique<SimulatedRig>();
    }
    void cleanup()
    {
        for (uint64_t h = 1; h < 64; ++h)
            BRIVET_Close(h);
        VirtualClock::uninstall();
        rig.reset();
    }

    void batching_data();
    void batching();
    void windowOfTen();
    void numberingOnTheLink_data();
    void numberingOnTheLink();
    void abortMeetsTheResynchronisation_data();
    void abortMeetsTheResynchronisation();
    void ownTimeoutEndsAlone_data();
    void ownTimeoutEndsAlone();
    void acknowledgementsOnTheLegacyPipe();
    void writeFailures_data();
    void writeFailures();
    void retirementSoakNeverExhaustsTheNumbers();
    void numbersRunShort_data();
    void numbersRunShort();

private:
    std::unique_ptr<SimulatedRig> rig;
    // Outlives every session a test opens: they are closed in cleanup.
    VirtualClock clock;
};

void TestTransportPipeline::batching_data()
{
    QTest::addColumn<bool>("fd");
    QTest::addColumn<quint8>("flags");
    QTest::addColumn<int>("dataLen");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QList<int>>("batches");    // frames per batch, in order
    QTest::addColumn<QList<int>>("recordBytes"); // the record bytes of each
    QTest::addRow("ten classic frames of 8 bytes: one 168-byte batch") << false << quint8(0) << 8 << 10
                                                                        << QList<int>{10} << QList<int>{160};
    QTest::addRow("64-byte CAN FD frames: five per batch") << true << quint8(BRIVET_FLAG_FD | BRIVET_FLAG_BRS) << 64
                                                           << 10 << QList<int>{5, 5} << QList<int>{360, 360};
    QTest::addRow("a remote frame counts 8 bytes whatever its DLC") << false << quint8(BRIVET_FLAG_REMOTE) << 8 << 10
                                                                    << QList<int>{10} << QList<int>{80};
}

void TestTransportPipeline::batching()
{
    QFETCH(bool, fd);
    QFETCH(quint8, flags);
    QFETCH(int, dataLen);
    QFETCH(int, frames);
    QFETCH(QList<int>, batches);
    QFETCH(QList<int>, recordBytes);
    rig->firmware->setManualAcks(true); // the window stays as it is while the frames leave
    const uint64_t h = openSession(fd ? fdConfig() : classicConfig());
    QVERIFY(h);
    std::vector<BRIVET_Frame> list;
    for (int i = 0; i < frames; ++i)
        list.push_back(classicFrame(quint32(0x100 + i), dataLen, flags));
    std::vector<quint32> ids(size_t(frames), 0u);
    quint32 accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, list.data(), quint32(frames), ids.data(), &accepted), 0);
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == frames; }));
    const auto sent = rig->firmware->receivedBatches();
    QCOMPARE(int(sent.size()), int(batches.size()));
    quint32 nextId = 0x100;
    for (int b = 0; b < sent.size(); ++b) {
        QCOMPARE(int(sent[b].batch.count), batches[b]);
        QCOMPARE(int(sent[b].batch.recordBytes), recordBytes[b]);
        for (const auto &r : sent[b].batch.records)
            QCOMPARE(r.id, nextId++); // order kept across batches
    }
}

void TestTransportPipeline::windowOfTen()
{
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession();
    QVERIFY(h);
    BRIVET_Frame frames[15];
    fillConsecutive(frames, 0x100);
    quint32 ids[15], accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 15, ids, &accepted), 0);
    // The adapter holds an acknowledgement for every frame it has received.
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 10; }));
    QCOMPARE(writtenFrames(*rig->firmware), 10);
    QCOMPARE(transportValue(h, [](TransportSession &t) { return t.freePermitsForTesting(); }), 0);
    // One acknowledgement frees one permit: exactly one more frame leaves.
    rig->firmware->releaseAcks(1); // held: 9 until the next frame arrives
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 10; }));
    QCOMPARE(writtenFrames(*rig->firmware), 11);
    rig->firmware->setManualAcks(false);
    rig->firmware->releaseAcks(10);
    const auto results = readResults(h, 15);
    QCOMPARE(results.size(), 15);
    for (const auto &r : results)
        QCOMPARE(r.status, 1);
    QVERIFY(eventually([&] {
        return transportValue(h, [](TransportSession &t) { return t.freePermitsForTesting(); }) == 10;
    }));
}

void TestTransportPipeline::numberingOnTheLink_data()
{
    QTest::addColumn<int>("lastSeq");
    QTest::addColumn<QList<int>>("quarantined");
    QTest::addColumn<qint64>("retiredAtMs"); // link clock; the test runs at 0
    QTest::addColumn<int>("firstSeq");
    QTest::addRow("wraps after 65535, 0 is valid") << 65533 << QList<int>{} << qint64(0) << 65534;
    QTest::addRow("a fresh quarantined number is skipped") << 0 << QList<int>{5} << qint64(0) << 6;
    QList<int> old;
    for (int seq = 1; seq <= 20; ++seq)
        old << seq;
    QTest::addRow("numbers past their quarantine are free again") << 0 << old << qint64(-SeqQuarantine::kDefaultLengthMs)
                                                                  << 1;
}

void TestTransportPipeline::numberingOnTheLink()
{
    QFETCH(int, lastSeq);
    QFETCH(QList<int>, quarantined);
    QFETCH(qint64, retiredAtMs);
    QFETCH(int, firstSeq);
    clock.install();
    const uint64_t h = openSession();
    QVERIFY(h);
    transportValue(h, [&](TransportSession &t) {
        t.presetLastSeqForTesting(quint16(lastSeq));
        for (int seq : quarantined)
            t.presetQuarantinedForTesting(quint16(seq), retiredAtMs);
        return 0;
    });
    BRIVET_Frame frames[10];
    fillConsecutive(frames, 0x100);
    quint32 ids[10], accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 10, ids, &accepted), 0);
    const auto results = readResults(h, 10);
    QCOMPARE(results.size(), 10);
    for (const auto &r : results)
        QCOMPARE(r.status, 1);
    const auto sent = rig->firmware->receivedBatches();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(int(sent[0].batch.firstSeq), firstSeq);
    QCOMPARE(int(sent[0].batch.count), 10);
}

void TestTransportPipeline::abortMeetsTheResynchronisation_data()
{
    QTest::addColumn<bool>("secondAbort");
    // A user abort issued while the worker is parked between its resync exchange and allowing writes.
    QTest::addRow("second abort at the park point") << true;
    // A cancellation that lands right after the worker allowed writes, with no resync pending.
    QTest::addRow("stray cancellation after writes were allowed") << false;
}

void TestTransportPipeline::abortMeetsTheResynchronisation()
{
    QFETCH(bool, secondAbort);
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession();
    QVERIFY(h);
    ParkPoint point;
    transportValue(h, [&point](TransportSession &t) {
        t.setResyncParkHookForTesting([&point] { point.park(); });
        return 0;
    });

    BRIVET_Frame frames[20];
    fillConsecutive(frames, 0x200);
    quint32 ids[20], accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 20, ids, &accepted), 0);
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 10; }));

    QCOMPARE(BRIVET_AbortTx(h), 0);
    QVERIFY(point.waitParked());
    std::future<int> second;
    AbortsAtTheLock atLock;
    if (secondAbort) {
        transportValue(h, [&atLock](TransportSession &t) {
            t.setAbortLockHookForTesting([&atLock] { atLock.reached(); });
            return 0;
        });
        // The session thread takes it and waits for the abort lock the parked
        // worker holds; the worker goes on only once the abort is there.
        second = std::async(std::launch::async, [h] { return BRIVET_AbortTx(h); });
        QVERIFY(atLock.waitFor(1));
        point.release();
        QCOMPARE(second.get(), 0);
    } else {
        point.release();
        QVERIFY(eventually([] { return !UsbDeviceTestPeer::cancelRequested().load(); }));
        transportValue(h, [](TransportSession &t) {
            t.cancelDataWritesForTesting();
            return 0;
        });
    }

    // The next write may meet the cancellation and end with it, as an abort does;
    // after that writing goes on: a probe is written and acknowledged.
    rig->firmware->setManualAcks(false);
    const BRIVET_Frame meets = classicFrame(0x7FE);
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, &meets, 1, ids, &accepted), 0);
    QVERIFY(eventually([&] { return sessionOf(h)->outstandingForTesting() == 0; }));
    const BRIVET_Frame probe = classicFrame(0x7FF);
    BRIVET_TxResult result;
    QCOMPARE(BRIVET_SendFrame(h, &probe, 1000, 4, &result), 0);
    QCOMPARE(result.status, 1);

    const auto results = readResults(h, 21);
    std::set<quint32> seen;
    for (const auto &r : results) {
        QVERIFY(seen.insert(r.trackId).second);
        QVERIFY2(!(r.status == 2 && r.error == 995), "an abort failed the path");
        QVERIFY(r.status == 3 || r.status == 4 || (r.trackId == ids[0] && r.status == 1));
    }
    QCOMPARE(int(seen.size()), 21);
    BRIVET_Statistics s;
    QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
    QCOMPARE(s.txReady, 1u);
    quint32 lastError = 7;
    QCOMPARE(BRIVET_GetLastTxError(h, &lastError), 0);
    QCOMPARE(lastError, 0u);
    QCOMPARE(transportValue(h, [](TransportSession &t) { return t.freePermitsForTesting(); }), 10);
}

void TestTransportPipeline::ownTimeoutEndsAlone_data()
{
    QTest::addColumn<int>("maxRetries");
    QTest::addRow("no retransmission") << 0;
    QTest::addRow("two retransmissions") << 2;
}

void TestTransportPipeline::ownTimeoutEndsAlone()
{
    QFETCH(int, maxRetries);
    constexpr qint64 kTimeoutMs = 300;
    clock.install();
    SimulatedFirmware::AckPolicy drop;
    drop.drop = true;
    rig->firmware->setAckPolicy(drop);
    const uint64_t h = openSession();
    QVERIFY(h);

    const BRIVET_Frame frame = classicFrame(0x321, 4);
    BRIVET_TxResult result;
    auto waiting = std::async(std::launch::async, [&] {
        return BRIVET_SendFrame(h, &frame, quint32(kTimeoutMs), quint32(maxRetries), &result);
    });
    SettleOnExit<int> release{waiting, clock};
    QVERIFY(eventually([&] { return batchCount(*rig->firmware) == 1; }));
    // One retransmission per timeout while retries remain, always under the first number.
    for (int k = 1; k <= maxRetries; ++k) {
        const int written = dataWrites();
        clock.advance(kTimeoutMs - 1);
        QVERIFY(clock.passedWithCurrentTime());
        QCOMPARE(dataWrites(), written); // not yet due
        clock.advance(1);
        QVERIFY(eventually([&] { return batchCount(*rig->firmware) == k + 1; }));
    }
    QCOMPARE(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.advance(kTimeoutMs);
    QCOMPARE(waiting.get(), 0);
    QCOMPARE(result.status, 4);
    QCOMPARE(result.error, 121u);
    QCOMPARE(int(result.retries), maxRetries);

    // Nothing more is written for it, however late it gets; its number stays out.
    clock.advance(10000);
    rig->firmware->setAckPolicy({});
    BRIVET_TxResult next;
    QCOMPARE(BRIVET_SendFrame(h, &frame, quint32(kTimeoutMs), 0, &next), 0);
    QCOMPARE(next.status, 1);
    const auto batches = rig->firmware->receivedBatches();
    QCOMPARE(batches.size(), maxRetries + 2);
    for (int i = 0; i <= maxRetries; ++i)
        QCOMPARE(int(batches[i].batch.firstSeq), 1);
    QCOMPARE(int(batches.last().batch.firstSeq), 2);
    BRIVET_Statistics s;
    QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
    QCOMPARE(s.txReady, 1u);
}

void TestTransportPipeline::acknowledgementsOnTheLegacyPipe()
{
    // Every other number is acknowledged on IN 0x82, which the worker polls itself.
    SimulatedFirmware::AckPolicy legacy;
    legacy.onLegacyIn = true;
    for (quint16 seq = 1; seq <= 40; seq += 2)
        rig->firmware->setAckPolicyForSeq(seq, legacy);
    const uint64_t h = openSession();
    QVERIFY(h);
    BRIVET_Frame frames[40];
    fillConsecutive(frames, 0x400);
    quint32 ids[40], accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 40, ids, &accepted), 0);
    const auto results = readResults(h, 40);
    QCOMPARE(results.size(), 40);
    std::set<quint32> seen;
    for (const auto &r : results) {
        QVERIFY(seen.insert(r.trackId).second);
        QCOMPARE(r.status, 1);
        QCOMPARE(r.error, 0u);
        QCOMPARE(int(r.retries), 0);
    }
    // Each acknowledgement was matched once, whichever pipe carried it.
    int matched = 0;
    for (const UsbTraceEvent &e : UsbDeviceTestPeer::trace())
        if (e.kind == 'A' && e.value == 0)
            ++matched;
    QVERIFY(matched >= 40);
    BRIVET_Statistics s;
    QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
    QCOMPARE(s.txAcked, uint64_t(40));
}

namespace {
constexpr int kUnpackable = -1; // a queued task the batch packer refuses
constexpr int kPolicyRefused = -2; // the write's pipe timeout is refused, without an error code
using WriteFault = SimulatedUsbBackend::WriteFault;
} // namespace

void TestTransportPipeline::writeFailures_data()
{
    QTest::addColumn<int>("fault");        // WriteFault::Kind, kUnpackable or kPolicyRefused
    QTest::addColumn<int>("code");         // the write's error
    QTest::addColumn<int>("resetFailure"); // ResetPipe fails with this code; -1 it works
    QTest::addColumn<int>("status");       // of the failing batch's frames
    QTest::addColumn<uint>("error");
    QTest::addColumn<int>("earlierStatus"); // of the frames written before it and not yet acknowledged
    QTest::addColumn<uint>("lastError");   // BRIVET_GetLastTxError afterwards
    QTest::addColumn<bool>("linkDown");
    QTest::addColumn<bool>("pathFails");
    QTest::addRow("121: recovery, then a retransmission") << int(WriteFault::Stall) << 0 << -1 << 1 << 0u << 1 << 0u
                                                          << false << false;
    QTest::addRow("driver error 31") << int(WriteFault::Error) << 31 << -1 << 2 << 31u << 4 << 31u << false << true;
    QTest::addRow("no error code: 29") << int(WriteFault::Error) << 0 << -1 << 2 << 29u << 4 << 29u << false << true;
    QTest::addRow("adapter gone") << int(WriteFault::Error) << 1167 << -1 << 3 << 0u << 4 << 0u << true << false;
    QTest::addRow("recovery fails with its error") << int(WriteFault::Stall) << 0 << 2 << 4 << 0u << 4 << 2u << false
                                                   << true;
    QTest::addRow("recovery fails without a code: 31") << int(WriteFault::Stall) << 0 << 0 << 4 << 0u << 4 << 31u
                                                       << false << true;
    QTest::addRow("empty packet: 13") << kUnpackable << 0 << -1 << 2 << 13u << 4 << 13u << false << true;
    QTest::addRow("pipe timeout refused without a code: 29")
        << kPolicyRefused << 0 << -1 << 2 << 29u << 4 << 29u << false << true;
    QTest::addRow("recovery finds the adapter gone") << int(WriteFault::Stall) << 0 << 1167 << 4 << 0u << 4
                                                     << 1167u << true << false;
}

void TestTransportPipeline::writeFailures()
{
    QFETCH(int, fault);
    QFETCH(int, code);
    QFETCH(int, resetFailure);
    QFETCH(int, status);
    QFETCH(uint, error);
    QFETCH(int, earlierStatus);
    QFETCH(uint, lastError);
    QFETCH(bool, linkDown);
    QFETCH(bool, pathFails);
    LogCapture log;
    clock.install();
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession();
    QVERIFY(h);
    // A stalled write ends after a few milliseconds instead of a second.
    transportValue(h, [](TransportSession &t) {
        t.setWriteTimeoutsForTesting(20, 20);
        return 0;
    });

    // Two frames written and awaiting their acknowledgements.
    const BRIVET_Frame earlier[2] = {classicFrame(0x100), classicFrame(0x101)};
    quint32 earlierIds[2], accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, earlier, 2, earlierIds, &accepted), 0);
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 2; }));

    // Then a batch whose write fails.
    if (resetFailure >= 0)
        SimulatedRig::sim().setResetFailure(true, DWORD(resetFailure));
    QList<quint32> failing;
    if (fault == kUnpackable) {
        // Nine data bytes on a classic link: the packer makes no packet of it.
        failing = {0x7777};
        transportValue(h, [](TransportSession &t) {
            TxTask task;
            task.trackId = 0x7777;
            task.canId = 0x102;
            task.data = QByteArray(9, '\x5A');
            task.continueOnTimeout = true;
            {
                std::lock_guard<std::mutex> queue(t.queueMutex);
                t.txQueue.append(task);
            }
            t.queueCondition.notify_one();
            return 0;
        });
    } else {
        if (fault == kPolicyRefused) {
            // A new write timeout makes the write set the pipe's policy first, which fails
            // and leaves no error code behind.
            SimulatedRig::sim().failPolicy(0x01, PIPE_TRANSFER_TIMEOUT, 0);
            transportValue(h, [](TransportSession &t) {
                t.setWriteTimeoutsForTesting(30, 30);
                return 0;
            });
        } else {
            SimulatedRig::sim().queueWriteFault(rig->device, 0x01, {WriteFault::Kind(fault), DWORD(code), 0});
        }
        const BRIVET_Frame frames[2] = {classicFrame(0x102), classicFrame(0x103)};
        quint32 ids[2];
        QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 2, ids, &accepted), 0);
        failing = {ids[0], ids[1]};
    }

    if (fault == int(WriteFault::Stall))
        QVERIFY(eventually([&] {
            return log.contains("[USB TX] write timeout; recover OUT 0x01 before retrying original seq= 3");
        }));
    QList<BRIVET_TxResult> results;
    if (!pathFails && !linkDown) {
        // The earlier frames are acknowledged (before their own retransmission
        // could come due); the stalled batch goes again, under its numbers, once
        // its retransmission is due.
        rig->firmware->releaseAcks(2);
        results = readResults(h, 2);
        rig->firmware->setManualAcks(false);
        clock.advance(txrule::kRetryStepMs);
    }
    if (pathFails) {
        QVERIFY(eventually([&] {
            BRIVET_Statistics s;
            return BRIVET_GetStatistics(h, &s) == 0 && s.txReady == 0;
        }));
        const BRIVET_Frame later = classicFrame(0x104);
        quint32 id = 0;
        QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, &later, 1, &id, &accepted), -6);
        // The worker has ended and settled the earlier frames.
        QVERIFY(eventually([&] { return sessionOf(h)->outstandingForTesting() == 0; }));
    }

    results += readResults(h, 2 + int(failing.size()) - int(results.size()));
    QCOMPARE(results.size(), 2 + failing.size());
    std::map<quint32, BRIVET_TxResult> byId;
    for (const auto &r : results)
        QVERIFY(byId.emplace(r.trackId, r).second);
    for (quint32 id : failing) {
        QCOMPARE(byId[id].status, status);
        QCOMPARE(byId[id].error, error);
    }
    for (quint32 id : earlierIds) {
        QCOMPARE(byId[id].status, earlierStatus);
        QCOMPARE(byId[id].error, 0u);
    }
    if (status == 1) {
        QCOMPARE(int(byId[failing[0]].retries), 1);
        const auto batches = rig->firmware->receivedBatches();
        QCOMPARE(batches.size(), 2);
        QCOMPARE(int(batches.last().batch.firstSeq), 3);
        QCOMPARE(int(batches.last().batch.count), 2);
    }
    if (linkDown) {
        QVERIFY(eventually([&] {
            BRIVET_Statistics s;
            return BRIVET_GetStatistics(h, &s) == 0 && s.connected == 0;
        }));
        QCOMPARE(log.matching("[USB] Disconnected, Windows error: 1167").size(), 1);
    } else {
        BRIVET_Statistics s;
        QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
        QCOMPARE(s.connected, 1u);
        QCOMPARE(s.txReady, pathFails ? 0u : 1u);
    }
    quint32 last = 7;
    QCOMPARE(BRIVET_GetLastTxError(h, &last), 0);
    QCOMPARE(last, lastError);
    SimulatedRig::sim().setResetFailure(false);
}

void TestTransportPipeline::retirementSoakNeverExhaustsTheNumbers()
{
    // Each round retires the ten numbers of the window by an abort. Without the
    // bounded quarantine the space runs out after about 6,554 rounds (1450).
    constexpr int kRounds = 6600;
    constexpr qint64 kQuarantineMs = 1000;
    constexpr qint64 kStepMs = 100;
    clock.install();
    SimulatedFirmware::AckPolicy drop;
    drop.drop = true;
    rig->firmware->setAckPolicy(drop);
    const uint64_t h = openSession();
    QVERIFY(h);
    transportValue(h, [](TransportSession &t) {
        t.setQuarantineLengthForTesting(kQuarantineMs);
        return 0;
    });

    BRIVET_Frame frames[10];
    fillConsecutive(frames, 0x500);
    std::set<quint32> outstanding;
    quint64 resultsSeen = 0;
    int maxQuarantine = 0;
    BRIVET_TxResult buf[64];
    for (int round = 0; round < kRounds; ++round) {
        quint32 ids[10], accepted = 0;
        QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 10, ids, &accepted), 0);
        for (quint32 id : ids)
            outstanding.insert(id);
        QVERIFY2(eventually([&] { return batchCount(*rig->firmware) == round + 1; }),
                 qPrintable(QStringLiteral("round %1 was never written").arg(round)));
        QCOMPARE(BRIVET_AbortTx(h), 0);
        clock.advance(kStepMs);
        quint32 n = 0;
        while (BRIVET_ReadTxResults(h, buf, 64, &n, 0) == 0) {
            for (quint32 i = 0; i < n; ++i) {
                QVERIFY(outstanding.erase(buf[i].trackId) == 1);
                QVERIFY(buf[i].status == 3 || buf[i].status == 4);
                ++resultsSeen;
            }
        }
        if (round % 200 == 0) {
            quint32 lastError = 0;
            QCOMPARE(BRIVET_GetLastTxError(h, &lastError), 0);
            QVERIFY(lastError != 1450);
            maxQuarantine = std::max(maxQuarantine, transportValue(h, [](TransportSession &t) {
                return t.quarantineSize();
            }));
        }
    }
    // One quarantine window's worth of retirements at most, plus the round in flight.
    QVERIFY2(maxQuarantine <= 10 * int(kQuarantineMs / kStepMs + 2), qPrintable(QString::number(maxQuarantine)));
    QVERIFY(eventually([&] { return sessionOf(h)->outstandingForTesting() == 0; }));
    for (const auto &r : readResults(h, int(outstanding.size()), 5000)) {
        QVERIFY(outstanding.erase(r.trackId) == 1);
        ++resultsSeen;
    }
    QVERIFY(outstanding.empty());
    QCOMPARE(resultsSeen, quint64(kRounds) * 10);

    // Still healthy: with acknowledgements on, ten frames leave as one batch and succeed.
    rig->firmware->setAckPolicy({});
    quint32 ids[10], accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 10, ids, &accepted), 0);
    const auto results = readResults(h, 10);
    QCOMPARE(results.size(), 10);
    for (const auto &r : results)
        QCOMPARE(r.status, 1);
    QCOMPARE(int(lastBatch(*rig->firmware).count), 10);
    quint32 lastError = 0;
    QCOMPARE(BRIVET_GetLastTxError(h, &lastError), 0);
    QCOMPARE(lastError, 0u);
    BRIVET_Statistics s;
    QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
    QCOMPARE(s.txReady, 1u);
}

void TestTransportPipeline::numbersRunShort_data()
{
    QTest::addColumn<int>("freeEvery");       // every k-th number is quarantined; 0: all of them
    QTest::addColumn<QList<int>>("firstSeqs"); // of the batches written, in order
    QTest::addColumn<QList<int>>("counts");
    QTest::addRow("runs of three free numbers: the rest is put back, in order")
        << 4 << QList<int>{1, 5, 9, 13} << QList<int>{3, 3, 3, 1};
    QTest::addRow("every number quarantined: 1450") << 0 << QList<int>{} << QList<int>{};
}

void TestTransportPipeline::numbersRunShort()
{
    QFETCH(int, freeEvery);
    QFETCH(QList<int>, firstSeqs);
    QFETCH(QList<int>, counts);
    // The stepped clock never moves: no quarantined number is released.
    clock.install();
    const uint64_t h = openSession();
    QVERIFY(h);
    transportValue(h, [freeEvery](TransportSession &t) {
        for (int seq = 0; seq <= 0xFFFF; ++seq)
            if (freeEvery == 0 || seq % freeEvery == 0)
                t.presetQuarantinedForTesting(quint16(seq), 0);
        return 0;
    });
    BRIVET_Frame frames[10];
    fillConsecutive(frames, 0x400);
    quint32 ids[10], accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 10, ids, &accepted), 0);
    const auto results = readResults(h, 10);
    QCOMPARE(results.size(), 10);
    std::map<quint32, BRIVET_TxResult> byId;
    for (const auto &r : results)
        QVERIFY(byId.emplace(r.trackId, r).second);
    BRIVET_Statistics s;
    QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
    quint32 lastError = 7;
    QCOMPARE(BRIVET_GetLastTxError(h, &lastError), 0);
    const auto batches = rig->firmware->receivedBatches();
    if (freeEvery == 0) {
        // Nothing can be numbered and nothing is pending: the path fails, nothing is written.
        for (quint32 id : ids) {
            QCOMPARE(byId[id].status, 3);
            QCOMPARE(byId[id].error, 0u);
        }
        QCOMPARE(lastError, 1450u);
        QCOMPARE(s.txReady, 0u);
        QCOMPARE(dataWrites(), 0);
        QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 1, ids, &accepted), -6);
        return;
    }
    for (quint32 id : ids)
        QCOMPARE(byId[id].status, 1);
    QCOMPARE(lastError, 0u);
    QCOMPARE(s.txReady, 1u);
    QCOMPARE(batches.size(), firstSeqs.size());
    quint32 nextId = 0x400;
    for (int i = 0; i < batches.size(); ++i) {
        QCOMPARE(int(batches[i].batch.firstSeq), firstSeqs[i]);
        QCOMPARE(int(batches[i].batch.count), counts[i]);
        for (const auto &record : batches[i].batch.records)
            QCOMPARE(record.id, nextId++);
    }
    QCOMPARE(nextId, 0x400u + 10);
    QCOMPARE(transportValue(h, [](TransportSession &t) { return t.freePermitsForTesting(); }), 10);
}

BRIVET_SESSION_TEST_MAIN(TestTransportPipeline)
#include "tst_transportpipeline.moc"
