// The SDK under load through the BRIVET_ functions: receive bursts up to and
// past the ring's capacity, a close while other threads call in, and a
// randomised stress of sends, faults, stalled writes, aborts and reconnects on
// a link clock the test moves. Correctness only: order, counts and exactly one result per frame.

#include "sessiontestsupport.h"

#include "sessiontestpeer.h"

#include <QtTest>

#include <atomic>
#include <future>
#include <random>
#include <set>
#include <thread>

namespace {

// Drives sessions against a simulated adapter that init builds afresh for each test row. The
// receive tests number their frames, wait until the statistics have counted them all, then drain
// the ring and compare the numbers, so a loss, repeat or swap is visible. The close test keeps
// three threads calling while the handle goes away. The stress test draws faults and traffic from
// a seeded generator and balances accepted frames against results after the disconnect. Cleanup
// closes leftover handles before it destroys the rig.
constexpr int kChunk = 1000; // records per 0x28 packet (its length field is 16 bits)

// Numbered extended frames: the identifier carries the running number.
void pushNumbered(SimulatedFirmware &fw, int from, int count)
{
    // The last packet takes what is left: a count of 2500 goes out as 1000, 1000 and 500. Extended
    // identifiers are needed because the running number soon exceeds the 11 bits of a standard
    // one.
    for (int start = from; start < from + count; start += kChunk) {
        QList<simwire::RxRecord> records;
        for (int i = start; i < std::min(from + count, start + kChunk); ++i)
            records.append(rxRecord(quint32(i), 8, simwire::Ext));
        fw.sendFrames(records);
    }
}

// The call's result is ignored, so the record is zeroed first to keep its fields defined if
// nothing is written.
BRIVET_Statistics statsOf(uint64_t h)
{
    BRIVET_Statistics s;
    std::memset(&s, 0, sizeof s);
    BRIVET_GetStatistics(h, &s);
    return s;
}

// Drains the receive ring into `ids` until told to stop, 512 records per 5 ms tick.
struct Poller
{
    uint64_t handle;
    std::vector<quint32> ids;
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit Poller(uint64_t h) : handle(h)
    {
        // The thread starts in the constructor's body, when the members it uses are already
        // initialised. Until finish joins it, only this thread touches ids, so the vector needs no
        // lock.
        thread = std::thread([this] {
            // Being static, the buffer is shared by all instances, so only one Poller may run at a
            // time.
            static BRIVET_FrameDetail buf[512];
            while (!stop.load()) {
                quint32 n = 0;
                if (BRIVET_ReceiveDetailed(handle, buf, 512, &n, 0) == 0)
                    for (quint32 i = 0; i < n; ++i)
                        ids.push_back(buf[i].canId);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // The join comes before the move, so no append can still be under way. The move leaves ids
    // empty, which makes this a one-time call.
    std::vector<quint32> finish()
    {
        stop.store(true);
        thread.join();
        return std::move(ids);
    }
};

// Reads without waiting until a call returns something other than 0, as it does on an empty ring.
// An error ends the loop in the same way, so callers check the number of records too.
std::vector<quint32> drainAll(uint64_t h)
{
    std::vector<quint32> ids;
    static BRIVET_FrameDetail buf[512];
    quint32 n = 0;
    while (BRIVET_ReceiveDetailed(h, buf, 512, &n, 0) == 0)
        for (quint32 i = 0; i < n; ++i)
            ids.push_back(buf[i].canId);
    return ids;
}

// Position i must hold first + i, so 0, 1, 3 fails at index 2. An empty or truncated list passes,
// which is why callers compare the size first.
bool inOrderFrom(const std::vector<quint32> &ids, quint32 first)
{
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] != first + quint32(i))
            return false;
    return true;
}

} // namespace

class TestSdkLoad : public QObject
{
    Q_OBJECT

private slots:
    void init() { rig = std::make_unique<SimulatedRig>(SimulatedUsbBackend::standardDevice(true, 512)); }
    void cleanup()
    {
        // A failed check leaves its test before the handle is closed, so low handle numbers are
        // swept here. The sessions must end before the clock is reset and the simulated device
        // disappears.
        for (uint64_t h = 1; h < 64; ++h)
            BRIVET_Close(h);
        TransportSession::setLinkClockForNewSessionsForTesting(nullptr);
        rig.reset();
    }

    void receiveBelowCapacity_data();
    void receiveBelowCapacity();
    void receiveAtCapacity();
    void closeWithConcurrentCallers();
    void randomisedStress_data();
    void randomisedStress();

private:
    std::unique_ptr<SimulatedRig> rig;
};

void TestSdkLoad::receiveBelowCapacity_data()
{
    QTest::addColumn<bool>("polling");
    QTest::addRow("no reader during the burst") << false;
    QTest::addRow("a 5 ms poller during the burst") << true;
}

void TestSdkLoad::receiveBelowCapacity()
{
    QFETCH(bool, polling);
    // Without a reader the whole burst has to fit in the ring, so this must stay within
    // BRIVET_DEFAULT_RX_QUEUE.
    constexpr int kFrames = 100000;
    const uint64_t h = openSession();
    QVERIFY(h);
    std::unique_ptr<Poller> poller;
    if (polling)
        poller = std::make_unique<Poller>(h);
    pushNumbered(*rig->firmware, 0, kFrames);
    // Waiting for the full count before stopping the poller ensures that drainAll finds everything
    // the poller left behind.
    QVERIFY(eventually([&] { return statsOf(h).rxFrames == quint64(kFrames); }, 60000));
    std::vector<quint32> ids = poller ? poller->finish() : std::vector<quint32>();
    const std::vector<quint32> rest = drainAll(h);
    // The poller's records are older than the rest, so this order of joining keeps the sequence.
    ids.insert(ids.end(), rest.begin(), rest.end());
    QCOMPARE(int(ids.size()), kFrames);
    QVERIFY(inOrderFrom(ids, 0));
    QCOMPARE(statsOf(h).rxDropped, quint64(0));
}

void TestSdkLoad::receiveAtCapacity()
{
    constexpr int kCapacity = BRIVET_DEFAULT_RX_QUEUE;
    const uint64_t h = openSession();
    QVERIFY(h);
    // One frame more than fits. The received count includes the dropped frame, so the wait is for
    // kCapacity + 1.
    pushNumbered(*rig->firmware, 0, kCapacity + 1);
    QVERIFY(eventually([&] { return statsOf(h).rxFrames == quint64(kCapacity + 1); }, 60000));
    const BRIVET_Statistics s = statsOf(h);
    QCOMPARE(s.rxDropped, quint64(1));
    QCOMPARE(s.rxQueued, quint32(kCapacity));
    const std::vector<quint32> ids = drainAll(h);
    QCOMPARE(int(ids.size()), kCapacity);
    QVERIFY(inOrderFrom(ids, 0)); // the newest frame was the one dropped
}

void TestSdkLoad::closeWithConcurrentCallers()
{
    SimulatedFirmware::AckPolicy slow;
    slow.delayMs = 1;
    rig->firmware->setAckPolicy(slow);
    const uint64_t h = openSession();
    QVERIFY(h);
    SimulatedFirmware::Traffic traffic;
    traffic.framesPerSecond = 20000;
    traffic.fdShare = 0;
    rig->firmware->startTraffic(traffic);

    std::atomic<bool> stop{false};
    // The reader ignores the stop flag and uses the longest possible wait, so only the close can
    // end it, even from inside a blocked call.
    auto reader = std::async(std::launch::async, [h] {
        static BRIVET_FrameDetail buf[64];
        quint32 n = 0;
        int r;
        while ((r = BRIVET_ReceiveDetailed(h, buf, 64, &n, 0xFFFFFFFF)) == 0) {
        }
        return r;
    });
    auto poller = std::async(std::launch::async, [h, &stop] {
        QList<int> seen;
        while (!stop.load()) {
            BRIVET_Statistics s;
            const int r = BRIVET_GetStatistics(h, &s);
            // Only distinct results are kept, since this loop spins without a pause and would
            // otherwise collect a huge list.
            if (!seen.contains(r))
                seen.append(r);
            if (r == -2)
                break;
        }
        return seen;
    });
    auto sender = std::async(std::launch::async, [h, &stop] {
        BRIVET_Frame frames[16];
        fillConsecutive(frames, 0x600);
        QList<int> seen;
        while (!stop.load()) {
            quint32 ids[16], accepted = 0;
            const int r = BRIVET_SendBatchContinuingOnTimeout(h, frames, 16, ids, &accepted);
            if (!seen.contains(r))
                seen.append(r);
            if (r == -2)
                break;
            // Taking the results regularly keeps them from piling up while the sender runs.
            BRIVET_TxResult results[64];
            quint32 n = 0;
            BRIVET_ReadTxResults(h, results, 64, &n, 0);
        }
        return seen;
    });
    // Traffic must be flowing both ways first, so that the close meets calls and frames in
    // progress.
    QVERIFY(eventually([&] { return statsOf(h).txAcked > 50 && statsOf(h).rxFrames > 500; }));
    QCOMPARE(BRIVET_Close(h), 0);
    const int readerResult = reader.get();
    QVERIFY2(readerResult == -5 || readerResult == -2, qPrintable(QString::number(readerResult)));
    // The flag is set only after the close, so the other two threads were still calling in during
    // it. Several results are allowed because timing decides where each call was caught.
    stop.store(true);
    for (int r : poller.get())
        QVERIFY2(r == 0 || r == -5 || r == -2, qPrintable(QString::number(r)));
    for (int r : sender.get())
        QVERIFY2(r == 0 || r == 2 || r == -5 || r == -6 || r == -2, qPrintable(QString::number(r)));
    rig->firmware->stopTraffic();
    QCOMPARE(BRIVET_Close(h), -2);
}

void TestSdkLoad::randomisedStress_data()
{
    QTest::addColumn<quint32>("seed");
    // Fixed seeds repeat the same draws, so a failing row can be run again, although thread timing
    // still varies. Adding or removing a draw changes everything that follows it.
    for (quint32 seed : {1u, 2u, 3u, 4u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestSdkLoad::randomisedStress()
{
    QFETCH(quint32, seed);
    std::mt19937 rng(seed);
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    // Static: it outlives a session left open by a failed check until cleanup closes it.
    static std::atomic<qint64> clockMs{0};
    // The static clock keeps its value between rows, so each starts it again at 0. The second
    // session of a row carries on from where the first left it.
    clockMs.store(0);
    TransportSession::setLinkClockForNewSessionsForTesting([] { return clockMs.load(); });

    constexpr int kSessions = 2;
    constexpr int kSteps = 300;
    for (int session = 0; session < kSessions; ++session) {
        const uint64_t h = openSession();
        QVERIFY(h);
        // A stalled OUT pipe ends its write after a few real milliseconds instead of a second.
        sessionOf(h)->withTransportForTesting([](TransportSession &t) {
            t.setWriteTimeoutsForTesting(5, 5);
            return 0;
        });
        std::set<quint32> accepted;
        std::map<quint32, int> results;
        // Only the first read may wait; after that the loop takes what is already there. Each
        // result must belong to an accepted frame that has none yet.
        auto collect = [&](int boundMs) {
            BRIVET_TxResult buf[256];
            quint32 n = 0;
            int r = 0;
            while ((r = BRIVET_ReadTxResults(h, buf, 256, &n, boundMs)) == 0) {
                for (quint32 i = 0; i < n; ++i) {
                    QVERIFY2(results.find(buf[i].trackId) == results.end(), "a second result");
                    QVERIFY2(accepted.count(buf[i].trackId), "a result for no frame");
                    results[buf[i].trackId] = buf[i].status;
                    QVERIFY2(!(buf[i].status == 2 && buf[i].error == 995), "an abort failed the path");
                }
                boundMs = 0;
            }
        };
        // Drawn in advance from 0 to 299, so the loop always leaves through the break. A value of
        // 34 gives 35 steps, and the disconnect then meets whatever is still pending.
        const int disconnectAt = int(rng() % kSteps);
        for (int step = 0; step < kSteps; ++step) {
            SimulatedFirmware::AckPolicy p;
            p.delayMs = int(rng() % 3);
            p.drop = chance(10);
            // About 85 in 100 steps refuse nothing; the others refuse the first one or two
            // attempts.
            p.refuseFirst = chance(15) ? 1 + int(rng() % 2) : 0;
            p.refuseStatus = quint8(1 + rng() % 5);
            p.duplicate = chance(10);
            p.onLegacyIn = chance(20);
            rig->firmware->setAckPolicy(p);
            if (chance(5))
                rig->firmware->sendStrayAck(quint16(rng()), 0, chance(50));
            // The next write, first or retransmission, meets a stalled OUT pipe: 121 and recovery.
            if (chance(8))
                SimulatedRig::sim().queueWriteFault(rig->device, 0x01, {SimulatedUsbBackend::WriteFault::Stall, 0,
                                                                        ULONG(rng() % 64)});

            const int n = 1 + int(rng() % 30);
            std::vector<BRIVET_Frame> frames;
            for (int i = 0; i < n; ++i)
                frames.push_back(classicFrame(quint32(0x100 + (rng() % 0x600)), int(rng() % 9)));
            std::vector<quint32> ids(static_cast<size_t>(n), 0u);
            quint32 got = 0;
            // Result 2 can come with only part of the batch accepted, so just the first `got` ids
            // are recorded. A track id seen before in this session fails the insert.
            const int r = BRIVET_SendBatchContinuingOnTimeout(h, frames.data(), quint32(n), ids.data(), &got);
            QVERIFY2(r == 0 || r == 2, qPrintable(QString::number(r)));
            for (quint32 i = 0; i < got; ++i)
                QVERIFY(accepted.insert(ids[i]).second);

            if (chance(15))
                QCOMPARE(BRIVET_AbortTx(h), 0);
            // Retransmissions and deadlines come due as the link clock moves. It
            // never passes the deadline of a frame the worker has still to write
            // (first write or retransmission), however far the worker lags
            // behind: on a real link the write timeouts keep them ahead of it.
            const qint64 wanted = qint64(rng() % 1500);
            sessionOf(h)->withTransportForTesting([wanted](TransportSession &t) {
                const qint64 now = clockMs.load();
                // At 1000 with 700 wanted and a limit of 1400, the clock moves to 1400. With a
                // limit of 900 it stays at 1000, because it must never run backwards.
                clockMs.store(std::max(now, std::min(now + wanted, t.clockLimitForTesting())));
                return 0;
            });
            QThread::usleep(rng() % 3000);
            collect(0);
            if (step == disconnectAt)
                break;
        }
        // Faults, stalls and aborts never failed the path.
        QCOMPARE(statsOf(h).txReady, 1u);
        quint32 lastError = 0;
        QCOMPARE(BRIVET_GetLastTxError(h, &lastError), 0);
        QCOMPARE(lastError, 0u);
        // Every accepted frame has its result once the disconnect returns.
        QCOMPARE(BRIVET_Disconnect(h), 0);
        collect(0);
        // As collect rejects repeats and unknown ids, equal sizes mean that each accepted frame
        // has exactly one result.
        QCOMPARE(results.size(), accepted.size());
        const BRIVET_Statistics s = statsOf(h);
        QCOMPARE(s.txSubmitted, quint64(accepted.size()));
        // The four outcomes exclude each other, so a frame counted twice or not at all breaks the
        // sum.
        QCOMPARE(s.txSubmitted, s.txAcked + s.txWriteFailed + s.txCancelled + s.txTimedOut);
        // All 10 permits must be back and no result left over, or the session would have lost
        // track of a frame.
        QCOMPARE(sessionOf(h)->withTransportForTesting([](TransportSession &t) { return t.freePermitsForTesting(); }),
                 10);
        QCOMPARE(sessionOf(h)->withTransportForTesting([](TransportSession &t) { return t.resultCountForTesting(); }),
                 0);
        QCOMPARE(BRIVET_Close(h), 0);
    }
}

BRIVET_SESSION_TEST_MAIN(TestSdkLoad)
#include "tst_sdkload.moc"
