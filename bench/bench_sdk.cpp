// Load benchmark of the whole SDK against the simulated adapter, through the
// BRIVET_ functions only: receive throughput drained by a 5 ms poller taking
// 512 records per tick (as the device manager does), and transmit throughput
// with the acknowledgement round trip. Prints figures; asserts nothing.
//
//   bench_sdk [seconds per scenario, default 3]

#include "brivet_api.h"
#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
#include "usbos.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

void runTransmit(const char *name, bool fd, int dataLen, int ackDelayMs, int seconds)
{
    const BRIVET_Config config = configFor(fd);
    uint64_t h = 0;
    if (BRIVET_Open(nullptr, &config, &h) != 0) {
        std::printf("open failed\n");
        return;
    }
    std::vector<BRIVET_Frame> frames(64);
    for (size_t i = 0; i < frames.size(); ++i) {
        std::memset(&frames[i], 0, sizeof frames[i]);
        frames[i].canId = quint32(0x100 + i);
        frames[i].dataLen = quint8(dataLen);
        frames[i].flags = fd ? (BRIVET_FLAG_FD | BRIVET_FLAG_BRS) : 0;
    }
    std::map<quint32, Clock::time_point> submitted;
    std::vector<double> latencyUs;
    std::map<int, quint64> perStatus;
    quint64 duplicates = 0;
    static BRIVET_TxResult results[512];
    std::vector<quint32> ids(64);
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        const quint32 room = quint32(64 - submitted.size());
        if (room > 0) {
            quint32 accepted = 0;
            BRIVET_SendBatchContinuingOnTimeout(h, frames.data(), room, ids.data(), &accepted);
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
    std::printf("%-10s params: %s dataLen=%d window=64 ackDelayMs=%d tick=5ms\n", name, fd ? "fd+brs" : "classic",
                dataLen, ackDelayMs);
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

} // namespace

int main(int argc, char **argv)
{
    usbos::setBackend(UsbBackendKind::Simulated);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    SimulatedUsbBackend &sim = SimulatedUsbBackend::instance();
    const int device = sim.addDevice(SimulatedUsbBackend::standardDevice(true, 64));
    SimulatedFirmware fw(device);

    std::printf("SDK load bench, %d s per scenario, simulated adapter, max packet 64\n", seconds);
    printReceive("rx-classic", 21000, 0.0, runReceive(fw, 21000, 0.0, seconds));
    printReceive("rx-fd", 30000, 1.0, runReceive(fw, 30000, 1.0, seconds));
    printReceive("rx-max", 2000000, 0.5, runReceive(fw, 2000000, 0.5, seconds));
    runTransmit("tx-classic", false, 8, 0, seconds);
    runTransmit("tx-fd", true, 64, 0, seconds);
    return 0;
}
