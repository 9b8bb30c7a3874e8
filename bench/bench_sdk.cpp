// Load benchmark of the whole SDK against the simulated adapter, through the
// BRIVET_ functions only: receive throughput drained by a 5 ms poller taking
// 512 records per tick (as the device manager does), and transmit throughput
// with the acknowledgement round trip (from the batch's write to the matched
// acknowledgement, read from the transport's trace), at a 64-frame window and
// saturated by whatever admission accepts. Prints figures; asserts nothing.
//
//   bench_sdk [seconds per scenario, default 3]
//   bench_sdk --soak [minutes, default 2]   receive and transmit together under
//                                           faults, a status line per minute

#include "brivet_api.h"
#include "sdkregistry.h"
#include "sdksession.h"
#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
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
        usbdevice *d = usbdevice::instance();
        QMutexLocker lock(&d->traceMutex);
        return d->traceRing.events();
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// Acknowledgement round trip per frame: from the 'T' event of the batch that
// carried its number (write start) to the matched 'A' decision, in microseconds.
std::vector<double> ackRoundTrips()
{
    std::map<quint16, qint64> writtenAt;
    std::vector<double> out;
    for (const UsbTraceEvent &e : UsbDeviceTestPeer::trace()) {
        if (e.kind == 'T' && e.data.size() > 3) {
            const int count = quint8(e.data.at(3));
            for (int i = 0; i < count; ++i)
                writtenAt[quint16(e.seq + i)] = e.t_us;
        } else if (e.kind == 'A' && e.value == 0) {
            auto it = writtenAt.find(e.seq);
            if (it != writtenAt.end()) {
                out.push_back(double(e.t_us - it->second));
                writtenAt.erase(it);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

double percentile(const std::vector<double> &sorted, double p)
{
    return sorted.empty() ? 0.0 : sorted[size_t(p * double(sorted.size() - 1))];
}

BRIVET_Config configFor(bool fd)
{
    BRIVET_Config c;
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
    quint64 peakQueued = 0;
    BRIVET_Statistics stats{};
    double seconds = 0;
};

RxFigures runReceive(SimulatedFirmware &fw, int framesPerSecond, double fdShare, int seconds)
{
    RxFigures out;
    const BRIVET_Config config = configFor(false);
    uint64_t h = 0;
    if (BRIVET_Open(nullptr, &config, &h) != 0) {
        std::printf("open failed\n");
        return out;
    }
    SimulatedFirmware::Traffic traffic;
    traffic.framesPerSecond = framesPerSecond;
    traffic.fdShare = fdShare;
    traffic.remoteShare = fdShare > 0 ? 0.0 : 0.05;
    traffic.framesPerPacket = 20;
    traffic.seed = 7;
    const qint64 before = fw.framesGenerated();
    fw.startTraffic(traffic);

    static BRIVET_FrameDetail records[512];
    const auto start = Clock::now();
    auto next = start;
    auto lastStats = start;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        quint32 n = 0;
        if (BRIVET_ReceiveDetailed(h, records, 512, &n, 0) == 0)
            out.delivered += n;
        if (Clock::now() - lastStats >= std::chrono::milliseconds(25)) {
            BRIVET_Statistics s;
            BRIVET_GetStatistics(h, &s);
            out.peakQueued = std::max<quint64>(out.peakQueued, s.rxQueued);
            lastStats = Clock::now();
        }
        next += std::chrono::milliseconds(5);
        const auto now = Clock::now();
        if (next < now)
            next = now; // a late tick is not made up
        std::this_thread::sleep_until(next);
    }
    fw.stopTraffic();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    quint32 n = 0;
    while (BRIVET_ReceiveDetailed(h, records, 512, &n, 0) == 0)
        out.delivered += n;
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.generated = fw.framesGenerated() - before;
    BRIVET_GetStatistics(h, &out.stats);
    BRIVET_Close(h);
    return out;
}

void printReceive(const char *name, int rate, double fdShare, const RxFigures &f)
{
    std::printf("%-10s params: rate=%d fdShare=%.2f framesPerPacket=20 poll=512/5ms\n", name, rate, fdShare);
    std::printf("           generated=%lld (%.0f/s) delivered=%llu (%.0f/s) rxFrames=%llu rxDropped=%llu peakQueued=%llu "
                "unaccounted=%lld\n",
                static_cast<long long>(f.generated), f.generated / f.seconds,
                static_cast<unsigned long long>(f.delivered), f.delivered / f.seconds,
                static_cast<unsigned long long>(f.stats.rxFrames), static_cast<unsigned long long>(f.stats.rxDropped),
                static_cast<unsigned long long>(f.peakQueued),
                static_cast<long long>(f.generated - qint64(f.delivered) - qint64(f.stats.rxDropped)));
}

// window > 0 keeps that many frames awaiting results (the manager's burst);
// window 0 submits whatever admission accepts on every tick.
void runTransmit(SimulatedFirmware &fw, const char *name, bool fd, int dataLen, int ackDelayMs, int seconds,
                 int window = 64)
{
    SimulatedFirmware::AckPolicy policy;
    policy.delayMs = ackDelayMs;
    fw.setAckPolicy(policy);
    const int batchesBefore = int(fw.receivedBatches().size());
    const BRIVET_Config config = configFor(fd);
    uint64_t h = 0;
    if (BRIVET_Open(nullptr, &config, &h) != 0) {
        std::printf("open failed\n");
        return;
    }
    const size_t perCall = window > 0 ? size_t(window) : 4096;
    std::vector<BRIVET_Frame> frames(perCall);
    for (size_t i = 0; i < frames.size(); ++i) {
        std::memset(&frames[i], 0, sizeof frames[i]);
        frames[i].canId = quint32(0x100 + i % 0x600);
        frames[i].dataLen = quint8(dataLen);
        frames[i].flags = fd ? (BRIVET_FLAG_FD | BRIVET_FLAG_BRS) : 0;
    }
    std::map<quint32, Clock::time_point> submitted;
    std::vector<double> latencyUs;
    std::map<int, quint64> perStatus;
    quint64 duplicates = 0;
    static BRIVET_TxResult results[512];
    std::vector<quint32> ids(perCall);
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        const quint32 room = window > 0 ? quint32(size_t(window) - std::min(size_t(window), submitted.size()))
                                        : quint32(perCall);
        if (room > 0) {
            quint32 accepted = 0;
            const int r = BRIVET_SendBatchContinuingOnTimeout(h, frames.data(), room, ids.data(), &accepted);
            if (r < 0 && std::getenv("BENCH_DEBUG"))
                std::printf("send %d\n", r);
            const auto now = Clock::now();
            for (quint32 i = 0; i < accepted; ++i)
                submitted[ids[i]] = now;
        }
        quint32 n = 0;
        if (BRIVET_ReadTxResults(h, results, 512, &n, 0) == 0) {
            const auto now = Clock::now();
            for (quint32 i = 0; i < n; ++i) {
                auto it = submitted.find(results[i].trackId);
                if (it == submitted.end()) {
                    ++duplicates;
                    continue;
                }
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
    const std::vector<double> roundTrips = ackRoundTrips();
    const auto batches = fw.receivedBatches();
    quint64 batchFrames = 0;
    for (int i = batchesBefore; i < batches.size(); ++i)
        batchFrames += batches[i].batch.count;
    const int batchCount = int(batches.size()) - batchesBefore;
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
    std::printf("  missing=%zu duplicates=%llu  submitted==settled: %s\n", submitted.size(),
                static_cast<unsigned long long>(duplicates),
                s.txSubmitted == s.txAcked + s.txWriteFailed + s.txCancelled + s.txTimedOut ? "yes" : "NO");
}

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// Receive and transmit together under faults: refusals, dropped, duplicate and
// stray acknowledgements, garbage on IN 0x81 and periodic aborts, with the
// default quarantine. A status line per minute, pass/fail lines at the end.
int runSoak(SimulatedFirmware &fw, int minutes)
{
    const BRIVET_Config config = configFor(false);
    uint64_t h = 0;
    if (BRIVET_Open(nullptr, &config, &h) != 0) {
        std::printf("open failed\n");
        return 1;
    }
    auto session = SdkRegistry::instance().lookup(h);
    SimulatedFirmware::Traffic traffic;
    traffic.framesPerSecond = 21000;
    traffic.fdShare = 0;
    traffic.randomSplits = true;
    traffic.seed = 11;
    const qint64 generatedBefore = fw.framesGenerated();
    fw.startTraffic(traffic);
    std::printf("soak params: minutes=%d rx=21000/s classic split packets, tx window=64 continue-on-timeout, "
                "faults: refuse 1/7, drop 1/50, duplicate 1/11, stray and garbage each second, abort every 2 s, "
                "quarantine=default\n",
                minutes);

    std::vector<BRIVET_Frame> frames(64);
    for (size_t i = 0; i < frames.size(); ++i) {
        std::memset(&frames[i], 0, sizeof frames[i]);
        frames[i].canId = quint32(0x100 + i);
        frames[i].dataLen = 8;
    }
    std::map<quint32, int> awaiting;
    std::map<int, quint64> perStatus;
    quint64 duplicates = 0, delivered = 0, unknown = 0;
    bool saw1450 = false;
    static BRIVET_FrameDetail records[512];
    static BRIVET_TxResult results[512];
    std::vector<quint32> ids(64);
    quint64 lastProgressResults = 0, lastProgressRecords = 0;
    bool stalled = false;
    const auto start = Clock::now();
    auto next = start;
    auto nextMinute = start + std::chrono::minutes(1);
    auto nextSecond = start + std::chrono::seconds(1);
    int second = 0;
    auto policyFor = [](int second) {
        SimulatedFirmware::AckPolicy p;
        p.refuseFirst = second % 7 == 0 ? 1 : 0;
        p.drop = second % 50 == 0;
        p.duplicate = second % 11 == 0;
        return p;
    };
    auto drainResults = [&] {
        quint32 n = 0;
        while (BRIVET_ReadTxResults(h, results, 512, &n, 0) == 0) {
            for (quint32 i = 0; i < n; ++i) {
                if (!awaiting.erase(results[i].trackId))
                    ++duplicates;
                ++perStatus[results[i].status];
            }
        }
    };
    while (Clock::now() - start < std::chrono::minutes(minutes)) {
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
            nextSecond += std::chrono::seconds(1);
            fw.setAckPolicy(policyFor(second));
            fw.sendStrayAck(quint16(40000 + second), 0);
            fw.sendRaw(0x81, QByteArray::fromHex("5aa5ee0102"));
            if (second % 2 == 0)
                BRIVET_AbortTx(h);
            quint32 e = 0;
            BRIVET_GetLastTxError(h, &e);
            saw1450 = saw1450 || e == 1450;
        }
        if (now >= nextMinute) {
            nextMinute += std::chrono::minutes(1);
            BRIVET_Statistics s;
            BRIVET_GetStatistics(h, &s);
            const int quarantine = session->withTransportForTesting([](TransportSession &t) { return t.quarantineSize(); });
            const int longest = session->withTransportForTesting([](TransportSession &t) { return t.longestFreeRun(); });
            quint32 e = 0;
            BRIVET_GetLastTxError(h, &e);
            const size_t traceEvents = UsbDeviceTestPeer::trace().size();
            std::printf("minute %lld: rssKiB=%ld rxQueued=%u txResultsQueued=%u traceEvents=%zu quarantine=%d "
                        "longestFreeRun=%d lastTxError=%u txReady=%u acked=%llu cancelled=%llu timedOut=%llu "
                        "writeFailed=%llu\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::minutes>(now - start).count()),
                        residentKiB(), s.rxQueued, s.txResultsQueued, traceEvents, quarantine, longest, e, s.txReady,
                        static_cast<unsigned long long>(s.txAcked), static_cast<unsigned long long>(s.txCancelled),
                        static_cast<unsigned long long>(s.txTimedOut),
                        static_cast<unsigned long long>(s.txWriteFailed));
            std::fflush(stdout);
            quint64 resultsNow = 0;
            for (auto [status, count] : perStatus)
                resultsNow += count;
            stalled = stalled || (resultsNow == lastProgressResults || delivered == lastProgressRecords);
            lastProgressResults = resultsNow;
            lastProgressRecords = delivered;
        }
        next += std::chrono::milliseconds(5);
        if (next < Clock::now())
            next = Clock::now();
        std::this_thread::sleep_until(next);
    }
    fw.stopTraffic();
    fw.setAckPolicy({});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    quint32 n = 0;
    while (BRIVET_ReceiveDetailed(h, records, 512, &n, 0) == 0)
        delivered += n;
    BRIVET_Disconnect(h);
    drainResults();
    BRIVET_Statistics s;
    BRIVET_GetStatistics(h, &s);
    session.reset();
    BRIVET_Close(h);
    const qint64 generated = fw.framesGenerated() - generatedBefore;
    unknown = quint64(generated) - delivered - s.rxDropped;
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
    return saw1450 || !oneResult || unknown != 0 || stalled ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    usbos::setBackend(UsbBackendKind::Simulated);
    QCoreApplication app(argc, argv);
    const bool soak = argc > 1 && std::strcmp(argv[1], "--soak") == 0;
    const int seconds = !soak && argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int soakMinutes = soak && argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    SimulatedUsbBackend &sim = SimulatedUsbBackend::instance();
    const int device = sim.addDevice(SimulatedUsbBackend::standardDevice(true, 64));
    SimulatedFirmware fw(device);

    if (soak)
        return runSoak(fw, soakMinutes);
    std::printf("SDK load bench, %d s per scenario, simulated adapter, max packet 64\n", seconds);
    printReceive("rx-classic", 21000, 0.0, runReceive(fw, 21000, 0.0, seconds));
    printReceive("rx-fd", 30000, 1.0, runReceive(fw, 30000, 1.0, seconds));
    printReceive("rx-max", 2000000, 0.5, runReceive(fw, 2000000, 0.5, seconds));
    runTransmit(fw, "tx-classic", false, 8, 0, seconds);
    runTransmit(fw, "tx-fd", true, 64, 0, seconds);
    runTransmit(fw, "tx-saturate", false, 8, 0, seconds, 0);
    runTransmit(fw, "tx-ack1ms", false, 8, 1, seconds);
    return 0;
}
