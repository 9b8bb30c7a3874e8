// Load benchmark of the whole SDK against the simulated adapter, through the
// BRIVET_ functions only: receive throughput drained by a 5 ms poller taking
// 512 records per tick (as the device manager does), and transmit throughput
// with the acknowledgement round trip (from the batch's write to the matched
// acknowledgement, read from the transport's trace), at a 64-frame window and
// saturated by whatever admission accepts. Prints figures, also as lines
// "result NAME VALUE UNIT"; asserts nothing.
//
//   bench_sdk [seconds per scenario, default 3; 8 or more adds a 6 s poller stall]
//   bench_sdk --soak [minutes, default 2]   receive and transmit together under
//                                           faults, a status line per minute

#include "benchresult.h"
#include "brivet_api.h"
#include "sdkregistry.h"
#include "sdksession.h"
#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
#include "simwire.h"
#include "transportsession.h"
#include "usbdevice.h"
#include "usbos.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Read-only access to the transport's trace ring (the SDK is linked statically).
struct UsbDeviceTestPeer
{
    static std::deque<UsbTraceEvent> trace()
    {
        // The ring is copied under its lock, so callers can walk the events at leisure while the
        // transport goes on recording.
        usbdevice *d = usbdevice::instance();
        QMutexLocker lock(&d->traceMutex);
        return d->traceRing.events();
    }
    struct ReceiveCounters
    {
        quint64 in81Bytes = 0;
        // Printed as it stands after a run, whereas the other three counters are running totals of
        // which the difference is printed.
        qint32 fragmentBytes = 0;
        quint64 discardedBytes = 0;
        quint64 residualBytes = 0;
    };
    static ReceiveCounters receiveCounters()
    {
        usbdevice *d = usbdevice::instance();
        ReceiveCounters c;
        // These two are atomics and need no lock. The discard totals share a mutex and are read
        // under it as a pair. The four values are therefore not from one single instant.
        c.in81Bytes = d->RX81Bytes.load();
        c.fragmentBytes = d->fragmentBytes.load();
        QMutexLocker lock(&d->discardMutex);
        c.discardedBytes = d->discardedBytes;
        c.residualBytes = d->residualBytes;
        return c;
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// Acknowledgement round trip per frame: from the 'T' event of the batch that
// carried its number (write start) to the matched 'A' decision, in microseconds.
std::vector<double> ackRoundTrips()
{
    // Maps a frame's 16-bit sequence number to the start time of the batch that carried it, as
    // long as no acknowledgement has matched it.
    std::map<quint16, qint64> writtenAt;
    std::vector<double> out;
    for (const UsbTraceEvent &e : UsbDeviceTestPeer::trace()) {
        // The size test guards the access to byte 3, which holds the number of frames in the
        // batch.
        if (e.kind == 'T' && e.data.size() > 3) {
            const int count = quint8(e.data.at(3));
            // All frames of a batch get the same start time: sequence 100 with three frames fills
            // in 100, 101 and 102. The cast wraps the number past 65535 back to 0.
            for (int i = 0; i < count; ++i)
                writtenAt[quint16(e.seq + i)] = e.t_us;
        } else if (e.kind == 'A' && e.value == 0) {
            // The lookup can miss when the ring no longer holds the batch's write event. Such an
            // acknowledgement gives no sample.
            auto it = writtenAt.find(e.seq);
            if (it != writtenAt.end()) {
                out.push_back(double(e.t_us - it->second));
                // Removing the entry keeps a repeated acknowledgement from adding a second sample.
                writtenAt.erase(it);
            }
        }
    }
    // percentile() and the maximum taken with back() both rely on ascending order.
    std::sort(out.begin(), out.end());
    return out;
}

// The longest time between two batch writes ('T' events) the trace still holds, in microseconds.
qint64 longestWriteGapUs()
{
    // -1 stands for no write seen yet. With fewer than two writes in the trace the result is 0.
    qint64 last = -1, longest = 0;
    for (const UsbTraceEvent &e : UsbDeviceTestPeer::trace()) {
        if (e.kind != 'T')
            continue;
        if (last >= 0)
            longest = std::max<qint64>(longest, qint64(e.t_us) - last);
        last = qint64(e.t_us);
    }
    return longest;
}

double percentile(const std::vector<double> &sorted, double p)
{
    // The input must be sorted ascending. The index is rounded down: with 1000 samples, p = 0.99
    // gives 989.01 and so element 989. An empty list gives 0 instead of an access out of range.
    return sorted.empty() ? 0.0 : sorted[size_t(p * double(sorted.size() - 1))];
}

BRIVET_Config configFor(bool fd)
{
    BRIVET_Config c;
    // Clears the fields that are not set below, such as the data timing in classic mode.
    std::memset(&c, 0, sizeof c);
    c.structSize = sizeof c;
    c.mode = fd ? BRIVET_MODE_FD : BRIVET_MODE_CLASSIC;
    c.nominalTiming = {500000, 6, 11, 4, 1};
    if (fd)
        c.dataTiming = {2000000, 2, 11, 3, 2};
    return c;
}

struct RxFigures
{
    qint64 generated = 0;
    quint64 delivered = 0;
    // The highest of the samples taken every 25 ms, so a shorter peak between two samples can go
    // unseen.
    quint64 peakQueued = 0;
    BRIVET_Statistics stats{};
    // Length of the pushing phase without the final drain. The rates are divided by it.
    double seconds = 0;
    UsbDeviceTestPeer::ReceiveCounters before;
    UsbDeviceTestPeer::ReceiveCounters after;
    // Receive-order check on the record numbering the generator uses: the
    // identifier of every record is its running number within the scenario.
    quint64 gaps = 0, duplicates = 0, reordered = 0;
};

// Frames numbered 0, 1, 2 ... in their identifier (extended) and in their
// first four data bytes, pushed by a thread of the bench at `framesPerSecond`
// in 20-record 0x28 packets; 0 pushes unpaced, topping IN 0x81 up whenever the
// host has taken what was there.
struct NumberedPusher
{
    // Held by reference and used from the thread, so the firmware must outlive this object.
    SimulatedFirmware &fw;
    int device;
    int framesPerSecond;
    bool fd;
    // Written by the bench's main thread and read by the pushing thread, hence atomic.
    std::atomic<bool> stop{false};
    // Only the pushing thread advances this. It is the number of the next frame as well as the
    // count of frames sent.
    std::atomic<qint64> pushed{0};
    std::thread thread;

    NumberedPusher(SimulatedFirmware &f, int dev, int rate, bool isFd) : fw(f), device(dev), framesPerSecond(rate), fd(isFd)
    {
        // The thread starts in the constructor's body, when all members it uses are initialised.
        // It holds this object's address, so the object has to stay in place while it runs.
        thread = std::thread([this] { run(); });
    }
    ~NumberedPusher() { finish(); }
    void finish()
    {
        // The flag is tested once per round, so a burst under way is completed first. A second
        // call, as from the destructor after an explicit finish(), finds nothing to join.
        stop.store(true);
        if (thread.joinable())
            thread.join();
    }
    simwire::RxRecord record(quint32 n) const
    {
        simwire::RxRecord r;
        // Extended identifiers have 29 bits, so the numbering is unique for the first 536870912
        // frames.
        r.id = n & 0x1FFFFFFF;
        r.flags = simwire::Ext | (fd ? simwire::Fd | simwire::Brs : 0);
        // In CAN FD the length code 15 stands for 64 bytes. For classic frames the code 8 equals
        // the length.
        r.code = fd ? 15 : 8;
        r.data = QByteArray(fd ? 64 : 8, '\0');
        // The number is stored low byte first: 0x010203 gives 03 02 01 00.
        for (int i = 0; i < 4; ++i)
            r.data[i] = char((n >> (8 * i)) & 0xFF);
        return r;
    }
    void pushPacket(int count)
    {
        QList<simwire::RxRecord> records;
        // Read once, so that the records of this packet are numbered without a gap from here.
        const qint64 first = pushed.load();
        for (int i = 0; i < count; ++i)
            records.append(record(quint32(first + i)));
        fw.sendFrames(records);
        // Counted after the packet has been handed over, so the total does not run ahead of what
        // was sent.
        pushed.fetch_add(count);
    }
    void run()
    {
        const auto start = Clock::now();
        while (!stop.load()) {
            if (framesPerSecond == 0) {
                // Unpaced mode keeps up to four packets waiting. The limit stops the simulated
                // queue from growing while the host falls behind.
                if (SimulatedUsbBackend::instance().queuedInPackets(device, 0x81) < 4)
                    pushPacket(20);
                else
                    std::this_thread::yield();
                continue;
            }
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            // The target comes from the time since the start, not from the number of sleeps, so
            // late wake-ups are made up. At 21000 frames/s, 210 frames are due after 10 ms: ten
            // packets of 20 go out and the other 10 wait.
            const qint64 due = qint64(elapsed * framesPerSecond);
            while (pushed.load() + 20 <= due)
                pushPacket(20);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
};

RxFigures runReceive(SimulatedFirmware &fw, int device, int framesPerSecond, bool fd, int seconds, int stallMs)
{
    RxFigures out;
    const BRIVET_Config config = configFor(false);
    uint64_t h = 0;
    if (BRIVET_Open(nullptr, &config, &h) != 0) {
        std::printf("open failed\n");
        return out;
    }
    // The device object is shared by the scenarios and its counters run on, so the state at the
    // start is kept for subtraction.
    out.before = UsbDeviceTestPeer::receiveCounters();
    quint32 expected = 0;
    auto check = [&](const BRIVET_FrameDetail *records, quint32 n) {
        for (quint32 i = 0; i < n; ++i) {
            const quint32 id = records[i].canId;
            // Example with 10 expected: identifier 12 adds two gaps (10 and 11) and makes 13 the
            // next expected. Another 12 is then a duplicate, while a late 10 counts as reordered
            // and stays counted as a gap too.
            if (id == expected) {
                ++expected;
            } else if (id > expected) {
                out.gaps += id - expected;
                expected = id + 1;
            } else if (id + 1 == expected) {
                ++out.duplicates;
            } else {
                ++out.reordered;
            }
        }
        out.delivered += n;
    };
    // Created only after the handle is open and the counters are read, because pushing starts at
    // once.
    NumberedPusher pusher(fw, device, framesPerSecond, fd);

    // Static to keep 512 records off the stack. The scenarios run one after another on the main
    // thread, so sharing the buffer causes no overlap.
    static BRIVET_FrameDetail records[512];
    const auto start = Clock::now();
    auto next = start;
    auto lastStats = start;
    bool stalled = false;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        // The stall happens once, and only after a second of normal polling, so that it hits a
        // running stream.
        if (stallMs > 0 && !stalled && Clock::now() - start >= std::chrono::seconds(1)) {
            // A stalled poller: the ring absorbs what arrives meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
            stalled = true;
        }
        quint32 n = 0;
        if (BRIVET_ReceiveDetailed(h, records, 512, &n, 0) == 0)
            check(records, n);
        // The statistics are fetched on a slower beat than the records, which limits what the
        // sampling itself costs.
        if (Clock::now() - lastStats >= std::chrono::milliseconds(25)) {
            BRIVET_Statistics s;
            BRIVET_GetStatistics(h, &s);
            out.peakQueued = std::max<quint64>(out.peakQueued, s.rxQueued);
            lastStats = Clock::now();
        }
        // Ticks aim at fixed points in time, so the work done in a tick does not lengthen the
        // period.
        next += std::chrono::milliseconds(5);
        const auto now = Clock::now();
        if (next < now)
            next = now; // a late tick is not made up
        std::this_thread::sleep_until(next);
    }
    // The pusher has to stop before the drain: it makes the count final and lets the queue run
    // empty.
    pusher.finish();
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Let the adapter's queue drain, then take the rest.
    for (int idle = 0; idle < 40;) {
        quint32 n = 0;
        if (BRIVET_ReceiveDetailed(h, records, 512, &n, 0) == 0) {
            check(records, n);
            idle = 0;
        } else {
            ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    out.generated = pusher.pushed.load();
    // A missing frame is normally noticed when a later one arrives, and the last frames have no
    // successor. With 1000 generated and 990 expected next, 10 gaps are added.
    if (quint64(out.generated) > expected)
        out.gaps += quint64(out.generated) - expected; // the newest frames dropped at the end
    out.after = UsbDeviceTestPeer::receiveCounters();
    // The statistics belong to the handle, so they are fetched before it is closed.
    BRIVET_GetStatistics(h, &out.stats);
    BRIVET_Close(h);
    return out;
}

void printReceive(const char *name, int rate, bool fd, int stallMs, const RxFigures &f)
{
    // A record is 8 bytes plus its data; each 0x28 packet of 20 records adds a 9-byte header.
    const double bytesPerFrame = 8 + (fd ? 64 : 8) + 9.0 / 20;
    std::printf("%-10s params: rate=%s frames=%s framesPerPacket=20 maxPacket=64 poll=512/5ms stats/25ms "
                "pollerStallMs=%d\n",
                name, rate ? std::to_string(rate).c_str() : "unpaced", fd ? "fd64+brs+ext" : "classic8+ext", stallMs);
    std::printf("           generated=%lld (%.0f/s) delivered=%llu (%.0f/s) rxFrames=%llu rxDropped=%llu "
                "peakQueued=%llu\n",
                static_cast<long long>(f.generated), f.generated / f.seconds,
                static_cast<unsigned long long>(f.delivered), f.delivered / f.seconds,
                static_cast<unsigned long long>(f.stats.rxFrames), static_cast<unsigned long long>(f.stats.rxDropped),
                static_cast<unsigned long long>(f.peakQueued));
    // The implied rate serves as a cross-check of the measured one. A classic frame costs 8 + 8 +
    // 0.45 = 16.45 bytes, so 21000 frames/s imply 345450 bytes/s. A 64-byte frame costs 72.45.
    std::printf("           IN 0x81 %.0f bytes/s (implied by the mix %.0f bytes/s) fragmentBytes=%d discardBytes=%llu "
                "residualBytes=%llu\n",
                double(f.after.in81Bytes - f.before.in81Bytes) / f.seconds, bytesPerFrame * f.generated / f.seconds,
                f.after.fragmentBytes, static_cast<unsigned long long>(f.after.discardedBytes - f.before.discardedBytes),
                static_cast<unsigned long long>(f.after.residualBytes - f.before.residualBytes));
    // The last figure is 0 when each generated frame was either delivered or counted as dropped by
    // the SDK.
    std::printf("           gaps=%llu duplicates=%llu reordered=%llu  generated-delivered-rxDropped=%lld\n",
                static_cast<unsigned long long>(f.gaps), static_cast<unsigned long long>(f.duplicates),
                static_cast<unsigned long long>(f.reordered),
                static_cast<long long>(f.generated - qint64(f.delivered) - qint64(f.stats.rxDropped)));
    // Hyphens become underscores in figure names: "rx-max-fd" is reported under sdk.rx_max_fd.
    const QString prefix = QStringLiteral("sdk.") + QString::fromLatin1(name).replace(QLatin1Char('-'), QLatin1Char('_'));
    benchresult::print(prefix + QStringLiteral(".generated"), f.generated / f.seconds, "frames/s");
    benchresult::print(prefix + QStringLiteral(".delivered"), f.delivered / f.seconds, "frames/s");
    benchresult::print(prefix + QStringLiteral(".dropped"), double(f.stats.rxDropped), "frames");
    benchresult::print(prefix + QStringLiteral(".gaps"), double(f.gaps), "frames");
}

// window > 0 keeps that many frames awaiting results (the manager's burst);
// window 0 submits whatever admission accepts on every tick.
void runTransmit(SimulatedFirmware &fw, const char *name, bool fd, int dataLen, int ackDelayMs, int seconds,
                 int window = 64)
{
    SimulatedFirmware::AckPolicy policy;
    policy.delayMs = ackDelayMs;
    fw.setAckPolicy(policy);
    // The firmware keeps the batches of earlier scenarios, so only those from this index on belong
    // to this run.
    const int batchesBefore = fw.receivedBatchCount();
    const BRIVET_Config config = configFor(fd);
    uint64_t h = 0;
    if (BRIVET_Open(nullptr, &config, &h) != 0) {
        std::printf("open failed\n");
        return;
    }
    // Without a window, 4096 frames are offered on each tick and admission decides how many of
    // them get in.
    const size_t perCall = window > 0 ? size_t(window) : 4096;
    std::vector<BRIVET_Frame> frames(perCall);
    for (size_t i = 0; i < frames.size(); ++i) {
        std::memset(&frames[i], 0, sizeof frames[i]);
        // Identifiers run from 0x100 to 0x6FF and then repeat, which keeps them within the 11 bits
        // of a standard frame.
        frames[i].canId = quint32(0x100 + i % 0x600);
        frames[i].dataLen = quint8(dataLen);
        frames[i].flags = fd ? (BRIVET_FLAG_FD | BRIVET_FLAG_BRS) : 0;
    }
    // Frames accepted but still without a result, by track id. Its size is what the window limits,
    // and whatever remains at the end is printed as missing.
    std::map<quint32, Clock::time_point> submitted;
    std::vector<double> latencyUs;
    std::map<int, quint64> perStatus;
    quint64 duplicates = 0;
    static BRIVET_TxResult results[512];
    std::vector<quint32> ids(perCall);
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        // With a window of 64 and 50 frames waiting, 14 may be sent. The inner minimum keeps the
        // unsigned subtraction from going below zero.
        const quint32 room = window > 0 ? quint32(size_t(window) - std::min(size_t(window), submitted.size()))
                                        : quint32(perCall);
        if (room > 0) {
            quint32 accepted = 0;
            const int r = BRIVET_SendBatchContinuingOnTimeout(h, frames.data(), room, ids.data(), &accepted);
            if (r < 0 && std::getenv("BENCH_DEBUG"))
                std::printf("send %d\n", r);
            // Taken after the call returns, so the latency leaves out the time spent submitting.
            // All frames accepted by one call share this time.
            const auto now = Clock::now();
            // Only the first accepted entries of ids are used. Frames that were not accepted are
            // offered again on a later tick, since the same array is sent each time.
            for (quint32 i = 0; i < accepted; ++i)
                submitted[ids[i]] = now;
        }
        quint32 n = 0;
        if (BRIVET_ReadTxResults(h, results, 512, &n, 0) == 0) {
            const auto now = Clock::now();
            for (quint32 i = 0; i < n; ++i) {
                auto it = submitted.find(results[i].trackId);
                // Accepted frames are entered before results are read on the same thread, so an id
                // not found here has already had its result.
                if (it == submitted.end()) {
                    ++duplicates;
                    continue;
                }
                // Results are collected once per tick, so this latency includes up to a tick of
                // waiting for the poller. The round trip from the trace does not.
                latencyUs.push_back(std::chrono::duration<double, std::micro>(now - it->second).count());
                submitted.erase(it);
                ++perStatus[results[i].status];
            }
        }
        next += std::chrono::milliseconds(5);
        const auto now = Clock::now();
        if (next < now)
            next = now;
        std::this_thread::sleep_until(next);
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    // Covers only the batches whose events are still in the trace, so the number of samples is
    // printed with it. It is read before the disconnect adds to the trace.
    const std::vector<double> roundTrips = ackRoundTrips();
    const auto batches = fw.receivedBatches();
    quint64 batchFrames = 0;
    for (int i = batchesBefore; i < batches.size(); ++i)
        batchFrames += batches[i].batch.count;
    const int batchCount = int(batches.size()) - batchesBefore;
    // Disconnecting comes before the last read, so that results settled by it are collected too.
    // They count per status but add no latency sample.
    BRIVET_Disconnect(h);
    quint32 n = 0;
    while (BRIVET_ReadTxResults(h, results, 512, &n, 0) == 0) {
        for (quint32 i = 0; i < n; ++i) {
            if (submitted.erase(results[i].trackId))
                ++perStatus[results[i].status];
            else
                ++duplicates;
        }
    }
    BRIVET_Statistics s;
    BRIVET_GetStatistics(h, &s);
    BRIVET_Close(h);
    // Sorted once the samples are complete. pct() and the maximum depend on it.
    std::sort(latencyUs.begin(), latencyUs.end());
    auto pct = [&](double p) { return latencyUs.empty() ? 0.0 : latencyUs[size_t(p * double(latencyUs.size() - 1))]; };
    std::printf("%-10s params: %s dataLen=%d window=%s ackDelayMs=%d tick=5ms\n", name, fd ? "fd+brs" : "classic",
                dataLen, window > 0 ? std::to_string(window).c_str() : "admission", ackDelayMs);
    std::printf("           batches=%d (%.0f/s) mean frames/batch=%.2f  ack round trip us p50=%.0f p99=%.0f max=%.0f "
                "(n=%zu)\n",
                batchCount, batchCount / secs, batchCount ? double(batchFrames) / batchCount : 0.0,
                percentile(roundTrips, 0.5), percentile(roundTrips, 0.99),
                roundTrips.empty() ? 0.0 : roundTrips.back(), roundTrips.size());
    std::printf("           acked=%llu (%.0f frames/s) submit-to-result us p50=%.0f p99=%.0f max=%.0f\n",
                static_cast<unsigned long long>(s.txAcked), s.txAcked / secs, pct(0.5), pct(0.99),
                latencyUs.empty() ? 0.0 : latencyUs.back());
    std::printf("           per status:");
    for (auto [status, count] : perStatus)
        std::printf(" %d=%llu", status, static_cast<unsigned long long>(count));
    // The balance requires each submitted frame to have ended in exactly one of the four outcomes:
    // acknowledged, write failed, cancelled or timed out.
    std::printf("  missing=%zu duplicates=%llu  submitted==settled: %s\n", submitted.size(),
                static_cast<unsigned long long>(duplicates),
                s.txSubmitted == s.txAcked + s.txWriteFailed + s.txCancelled + s.txTimedOut ? "yes" : "NO");
    const QString prefix = QStringLiteral("sdk.") + QString::fromLatin1(name).replace(QLatin1Char('-'), QLatin1Char('_'));
    benchresult::print(prefix + QStringLiteral(".acked"), s.txAcked / secs, "frames/s");
    benchresult::print(prefix + QStringLiteral(".ack_round_trip_p50"), percentile(roundTrips, 0.5), "us");
    benchresult::print(prefix + QStringLiteral(".ack_round_trip_p99"), percentile(roundTrips, 0.99), "us");
    benchresult::print(prefix + QStringLiteral(".result_latency_p50"), pct(0.5), "us");
    benchresult::print(prefix + QStringLiteral(".result_latency_p99"), pct(0.99), "us");
}

long residentKiB()
{
    // The second number in statm is the resident size in pages. The factor 4 is for pages of 4
    // KiB: 2560 pages give 10240 KiB.
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// Receive and transmit together under faults: refusals, dropped, duplicate and
// stray acknowledgements, garbage on IN 0x81, OUT stalls (write timeout,
// recovery, retransmission) and periodic aborts, with the default quarantine
// and write timeouts. A status line per minute, pass/fail lines at the end.
int runSoak(SimulatedFirmware &fw, int device, int minutes)
{
    const BRIVET_Config config = configFor(false);
    uint64_t h = 0;
    if (BRIVET_Open(nullptr, &config, &h) != 0) {
        std::printf("open failed\n");
        return 1;
    }
    // Kept for printStatus(), which looks into the transport through it. It has to be released
    // before the handle is closed.
    auto session = SdkRegistry::instance().lookup(h);
    SimulatedFirmware::Traffic traffic;
    traffic.framesPerSecond = 21000;
    traffic.fdShare = 0;
    traffic.randomSplits = true;
    traffic.seed = 11;
    // The firmware's frame counter runs on, so the starting value is taken before the traffic
    // begins and subtracted at the end.
    const qint64 generatedBefore = fw.framesGenerated();
    fw.startTraffic(traffic);
    std::printf("soak params: minutes=%d rx=21000/s classic split packets, tx window=64 continue-on-timeout, "
                "faults: refuse 1/7, drop 1/50, duplicate 1/11, stray and garbage each second, abort every 2 s, "
                "OUT stall every 10 s, quarantine=default\n",
                minutes);

    std::vector<BRIVET_Frame> frames(64);
    for (size_t i = 0; i < frames.size(); ++i) {
        std::memset(&frames[i], 0, sizeof frames[i]);
        frames[i].canId = quint32(0x100 + i);
        frames[i].dataLen = 8;
    }
    // Serves as a set of the track ids still waiting for a result. The mapped value is not used.
    std::map<quint32, int> awaiting;
    std::map<int, quint64> perStatus;
    quint64 duplicates = 0, delivered = 0, unknown = 0;
    // Stays set once the error code has been seen, so a later error cannot hide it from the
    // verdict.
    bool saw1450 = false;
    static BRIVET_FrameDetail records[512];
    static BRIVET_TxResult results[512];
    std::vector<quint32> ids(64);
    // Totals at the previous minute mark, against which progress is judged.
    quint64 lastProgressResults = 0, lastProgressRecords = 0;
    bool stalled = false;
    const auto start = Clock::now();
    auto next = start;
    auto nextMinute = start + std::chrono::minutes(1);
    auto nextSecond = start + std::chrono::seconds(1);
    int second = 0;
    auto policyFor = [](int second) {
        // A policy applies to a whole second, so 1/50 means one second in fifty, not one
        // acknowledgement in fifty. Faults can coincide: second 77 both refuses and duplicates.
        SimulatedFirmware::AckPolicy p;
        p.refuseFirst = second % 7 == 0 ? 1 : 0;
        p.drop = second % 50 == 0;
        p.duplicate = second % 11 == 0;
        return p;
    };
    auto drainResults = [&] {
        quint32 n = 0;
        // Reads until nothing is left, so the set of waiting frames is up to date before the next
        // send computes its room.
        while (BRIVET_ReadTxResults(h, results, 512, &n, 0) == 0) {
            for (quint32 i = 0; i < n; ++i) {
                // A result whose id is no longer waiting is a second one for the same frame. It
                // still enters the count per status.
                if (!awaiting.erase(results[i].trackId))
                    ++duplicates;
                ++perStatus[results[i].status];
            }
        }
    };
    auto printStatus = [&](const char *label) {
        BRIVET_Statistics s;
        BRIVET_GetStatistics(h, &s);
        const int quarantine = session->withTransportForTesting([](TransportSession &t) { return t.quarantineSize(); });
        const int longest = session->withTransportForTesting([](TransportSession &t) { return t.longestFreeRun(); });
        quint32 e = 0;
        BRIVET_GetLastTxError(h, &e);
        const size_t traceEvents = UsbDeviceTestPeer::trace().size();
        std::printf("%s %lld: rssKiB=%ld rxQueued=%u txResultsQueued=%u traceEvents=%zu quarantine=%d "
                    "longestFreeRun=%d longestWriteGapMs=%.1f lastTxError=%u txReady=%u acked=%llu "
                    "cancelled=%llu timedOut=%llu writeFailed=%llu\n",
                    label,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - start).count()),
                    residentKiB(), s.rxQueued, s.txResultsQueued, traceEvents, quarantine, longest,
                    longestWriteGapUs() / 1000.0, e, s.txReady, static_cast<unsigned long long>(s.txAcked),
                    static_cast<unsigned long long>(s.txCancelled), static_cast<unsigned long long>(s.txTimedOut),
                    static_cast<unsigned long long>(s.txWriteFailed));
        // Makes the line appear at once even when the output goes to a file or a pipe.
        std::fflush(stdout);
    };
    while (Clock::now() - start < std::chrono::minutes(minutes)) {
        // Refills the window to 64 waiting frames. The minimum keeps the unsigned difference from
        // wrapping.
        const quint32 room = quint32(64 - std::min<size_t>(64, awaiting.size()));
        if (room > 0) {
            quint32 accepted = 0;
            BRIVET_SendBatchContinuingOnTimeout(h, frames.data(), room, ids.data(), &accepted);
            for (quint32 i = 0; i < accepted; ++i)
                awaiting[ids[i]] = 0;
        }
        quint32 n = 0;
        if (BRIVET_ReceiveDetailed(h, records, 512, &n, 0) == 0)
            delivered += n;
        drainResults();
        const auto now = Clock::now();
        if (now >= nextSecond) {
            ++second;
            // Advances by exactly one second, so seconds missed by a late loop are made up on the
            // following ticks and no fault step is left out.
            nextSecond += std::chrono::seconds(1);
            fw.setAckPolicy(policyFor(second));
            fw.sendStrayAck(quint16(40000 + second), 0);
            // The bytes open like a packet but end after five, so the receiver meets a false start
            // amid real traffic and has to find the next packet again.
            fw.sendRaw(0x81, QByteArray::fromHex("5aa5ee0102"));
            // Aborts fall on even seconds and write stalls on 5, 15, 25 and so on, so the two are
            // not started in the same second.
            if (second % 2 == 0)
                BRIVET_AbortTx(h);
            if (second % 10 == 5)
                SimulatedUsbBackend::instance().queueWriteFault(device, 0x01,
                                                                {SimulatedUsbBackend::WriteFault::Stall, 0, 0});
            quint32 e = 0;
            BRIVET_GetLastTxError(h, &e);
            saw1450 = saw1450 || e == 1450;
        }
        if (now >= nextMinute) {
            nextMinute += std::chrono::minutes(1);
            printStatus("minute");
            quint64 resultsNow = 0;
            for (auto [status, count] : perStatus)
                resultsNow += count;
            // A minute in which either the results or the received records stood still marks the
            // run as stalled for good. Both directions must move.
            stalled = stalled || (resultsNow == lastProgressResults || delivered == lastProgressRecords);
            lastProgressResults = resultsNow;
            lastProgressRecords = delivered;
        }
        next += std::chrono::milliseconds(5);
        if (next < Clock::now())
            next = Clock::now();
        std::this_thread::sleep_until(next);
    }
    printStatus("end, minute");
    // Traffic stops and the default acknowledgement policy returns before the wait, so what is
    // still under way can settle without new faults.
    fw.stopTraffic();
    fw.setAckPolicy({});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    quint32 n = 0;
    // With the traffic stopped, this empties the receive queue so that the frame balance below is
    // final.
    while (BRIVET_ReceiveDetailed(h, records, 512, &n, 0) == 0)
        delivered += n;
    BRIVET_Disconnect(h);
    // Runs after the disconnect to pick up the results it produced. Ids left waiting after this
    // count as missing.
    drainResults();
    BRIVET_Statistics s;
    BRIVET_GetStatistics(h, &s);
    session.reset();
    BRIVET_Close(h);
    const qint64 generated = fw.framesGenerated() - generatedBefore;
    // Zero when all generated frames are accounted for: 1000 generated, 990 delivered and 10
    // dropped leave nothing over.
    unknown = quint64(generated) - delivered - s.rxDropped;
    // Three conditions together: no frame without a result, none with two, and the SDK's own
    // totals in balance.
    const bool oneResult = awaiting.empty() && duplicates == 0
        && s.txSubmitted == s.txAcked + s.txWriteFailed + s.txCancelled + s.txTimedOut;
    std::printf("soak end: generated=%lld delivered=%llu rxDropped=%llu unaccounted=%lld\n",
                static_cast<long long>(generated), static_cast<unsigned long long>(delivered),
                static_cast<unsigned long long>(s.rxDropped), static_cast<long long>(unknown));
    std::printf("  per status:");
    for (auto [status, count] : perStatus)
        std::printf(" %d=%llu", status, static_cast<unsigned long long>(count));
    std::printf("\n  no 1450: %s\n  exactly one result per frame: %s (missing=%zu duplicates=%llu)\n"
                "  nothing lost below ring capacity: %s\n  progress every minute: %s\n",
                saw1450 ? "FAIL" : "pass", oneResult ? "pass" : "FAIL", awaiting.size(),
                static_cast<unsigned long long>(duplicates), unknown == 0 ? "pass" : "FAIL",
                stalled ? "FAIL" : "pass");
    benchresult::print("sdk.soak.unaccounted", double(unknown), "frames");
    benchresult::print("sdk.soak.missing_results", double(awaiting.size() + duplicates), "frames");
    // The verdict becomes the exit code of the process, so a script can tell a failed soak from a
    // good one.
    return saw1450 || !oneResult || unknown != 0 || stalled ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Chosen before anything else touches the USB layer, so that the SDK calls below work on the
    // simulated adapter.
    usbos::setBackend(UsbBackendKind::Simulated);
    QCoreApplication app(argc, argv);
    const bool soak = argc > 1 && std::strcmp(argv[1], "--soak") == 0;
    // atoi() gives 0 for text that is not a number, and the maximum raises that to one second.
    const int seconds = !soak && argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int soakMinutes = soak && argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
    qSetMessagePattern(QString());
    // Discards all Qt messages, which would otherwise cost time in the measured paths and mix with
    // the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    SimulatedUsbBackend &sim = SimulatedUsbBackend::instance();
    // One adapter and one firmware serve all scenarios. That is why the runs work with differences
    // of counters.
    const int device = sim.addDevice(SimulatedUsbBackend::standardDevice(true, 64));
    SimulatedFirmware fw(device);

    if (soak)
        return runSoak(fw, device, soakMinutes);
    std::printf("SDK load bench, %d s per scenario, simulated adapter, max packet 64\n", seconds);
    // runReceive() is an argument, so the scenario is complete before anything is printed. Name,
    // rate, frame type and stall are passed separately for the heading and must match the inner
    // call.
    printReceive("rx-classic", 21000, false, 0, runReceive(fw, device, 21000, false, seconds, 0));
    printReceive("rx-fd", 30000, true, 0, runReceive(fw, device, 30000, true, seconds, 0));
    printReceive("rx-max", 0, false, 0, runReceive(fw, device, 0, false, seconds, 0));
    printReceive("rx-max-fd", 0, true, 0, runReceive(fw, device, 0, true, seconds, 0));
    // The stall begins after one second and lasts six, so eight seconds leave about one for the
    // poller to catch up.
    if (seconds >= 8)
        printReceive("rx-stall", 30000, true, 6000, runReceive(fw, device, 30000, true, seconds, 6000));
    runTransmit(fw, "tx-classic", false, 8, 0, seconds);
    runTransmit(fw, "tx-fd", true, 64, 0, seconds);
    // The final 0 removes the window, so the SDK's admission alone limits the frames waiting.
    runTransmit(fw, "tx-saturate", false, 8, 0, seconds, 0);
    runTransmit(fw, "tx-ack1ms", false, 8, 1, seconds);
    return 0;
}
