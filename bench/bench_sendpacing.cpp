// Send pacing against the asked intervals on the simulated adapter: a burst of 1,000 frames at
// 1 ms, 10 periodic tasks at 10 ms and a script of SEND then WAIT 1. The times are the adapter's
// own, taken when each transmit batch reached it, so they show what the bus would see. For each
// run: the achieved interval (p50, p99), the jitter (distance from the asked interval, p50, p99)
// and the total time. Not a test.
//
// Usage: bench_sendpacing [demo] [busy | busy=N]
//   demo: the demo bus runs meanwhile, as in the application;
//   busy: the GUI thread is also kept busy for 6 ms of every 16 ms, as drawing the window on a
//         software renderer does, so the send timers' ticks come late; busy=N: N ms of every 16.
// Each figure is also printed as "result NAME VALUE UNIT".

#include "brivetmanager.h"
#include "canmessagemodel.h"
#include "cantracehistory.h"
#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
#include "usbdevice.h"
#include "usbos.h"
#include "workbenchmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

void runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void runFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, size_t(std::lround(p * double(values.size() - 1))));
    return values[i];
}

// Adapter times in µs of every transmitted frame of the given identifiers, per identifier.
std::map<quint32, std::vector<quint64>> arrivals(const SimulatedFirmware &fw, quint32 firstId, quint32 lastId)
{
    std::map<quint32, std::vector<quint64>> out;
    for (const SimulatedFirmware::ReceivedBatch &b : fw.receivedBatches())
        for (const simwire::TxRecord &r : b.batch.records)
            if (r.id >= firstId && r.id <= lastId)
                out[r.id].push_back(b.clockUs);
    return out;
}

void report(const char *name, const std::map<quint32, std::vector<quint64>> &times, double askedMs,
            int expectedFrames)
{
    std::vector<double> intervals;
    std::vector<double> jitter;
    quint64 first = ~quint64(0);
    quint64 last = 0;
    int frames = 0;
    for (const auto &entry : times) {
        const std::vector<quint64> &t = entry.second;
        frames += int(t.size());
        if (t.empty())
            continue;
        first = std::min(first, t.front());
        last = std::max(last, t.back());
        for (size_t i = 1; i < t.size(); ++i) {
            const double ms = double(t[i] - t[i - 1]) / 1000.0;
            intervals.push_back(ms);
            jitter.push_back(std::abs(ms - askedMs));
        }
    }
    const double total = frames > 0 ? double(last - first) / 1000.0 : 0;
    std::printf("%s: %d of %d frames, asked %.1f ms\n", name, frames, expectedFrames, askedMs);
    const struct
    {
        const char *key;
        double value;
        const char *unit;
    } rows[] = {{"interval_p50", percentile(intervals, 0.5), "ms"},
                {"interval_p99", percentile(intervals, 0.99), "ms"},
                {"jitter_p50", percentile(jitter, 0.5), "ms"},
                {"jitter_p99", percentile(jitter, 0.99), "ms"},
                {"total", total, "ms"},
                {"frames", double(frames), "frames"}};
    for (const auto &row : rows)
        std::printf("result sendpacing.%s.%s %.3f %s\n", name, row.key, row.value, row.unit);
}

struct Rig
{
    explicit Rig(bool demo)
    {
        usbdevice::instance()->stop();
        SimulatedUsbBackend::instance().reset();
        usbdevice::instance()->allowDataWrites();
        const int device = SimulatedUsbBackend::instance().addDevice(SimulatedUsbBackend::standardDevice());
        firmware = std::make_unique<SimulatedFirmware>(device);
        if (demo)
            firmware->startDemoProfile();
        manager = std::make_unique<BrivetManager>();
        manager->toggleConnection(false, 0, 500000, 6, 15, 4, 4);
    }
    ~Rig()
    {
        manager.reset();
        usbdevice::instance()->stop();
        firmware.reset();
        SimulatedUsbBackend::instance().reset();
    }
    std::unique_ptr<SimulatedFirmware> firmware;
    std::unique_ptr<BrivetManager> manager;
};

void burst(bool demo)
{
    Rig rig(demo);
    if (!rig.manager->isConnected()) {
        std::printf("open failed\n");
        return;
    }
    QElapsedTimer wall;
    wall.start();
    rig.manager->startBurstSend(QStringLiteral("321"), false, false, 8, QStringLiteral("01 02 03 04 05 06 07 08"),
                                false, false, 1000, 1);
    runUntil([&] { return !rig.manager->isBurstSending(); }, 60000);
    const double host = double(wall.elapsed());
    report("burst1ms", arrivals(*rig.firmware, 0x321, 0x321), 1.0, 1000);
    std::printf("result sendpacing.burst1ms.host_total %.1f ms\n", host);
}

void periodic(bool demo)
{
    Rig rig(demo);
    if (!rig.manager->isConnected()) {
        std::printf("open failed\n");
        return;
    }
    for (int i = 0; i < 10; ++i)
        rig.manager->addPeriodicTask(QString::number(0x500 + i, 16), false, false, 8,
                                     QStringLiteral("11 22 33 44 55 66 77 88"), 10);
    rig.manager->startAllPeriodicTasks();
    runFor(3000);
    rig.manager->stopAllPeriodicTasks();
    runFor(100);
    report("periodic10x10ms", arrivals(*rig.firmware, 0x500, 0x509), 10.0, 3000);

    // Rows are numbered as they reach the host: a sent row when it is queued, a received row
    // when the poll takes it from the SDK. Where a received frame arrived later than the
    // acknowledgement of a frame sent after it, its row follows the sent row with an earlier time.
    rig.manager->model()->onRefreshTimer();
    const QList<CanFrame> rows = rig.manager->model()->snapshotFrames();
    int backwards = 0;
    int betweenReceived = 0;
    quint64 worst = 0;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows[i].timestampUs >= rows[i - 1].timestampUs)
            continue;
        ++backwards;
        betweenReceived += rows[i].direction == 0 && rows[i - 1].direction == 0 ? 1 : 0;
        worst = std::max(worst, rows[i - 1].timestampUs - rows[i].timestampUs);
    }
    std::printf("trace: %lld rows\n", static_cast<long long>(rows.size()));
    std::printf("result sendpacing.periodic10x10ms.trace_backward_steps %d rows\n", backwards);
    std::printf("result sendpacing.periodic10x10ms.trace_backward_between_received %d rows\n", betweenReceived);
    std::printf("result sendpacing.periodic10x10ms.trace_backward_worst %.3f ms\n", double(worst) / 1000.0);
}

void script(bool demo)
{
    Rig rig(demo);
    if (!rig.manager->isConnected()) {
        std::printf("open failed\n");
        return;
    }
    WorkbenchManager workbench;
    BrivetManager *manager = rig.manager.get();
    workbench.frameSender = [manager](quint32 id, bool ext, const QByteArray &data) {
        return manager->asyncSendCanFrame(id, ext, false, QString::fromLatin1(data.toHex(' ')));
    };
    workbench.setConnection(true, false, 0);
    constexpr int kRepeats = 300;
    QElapsedTimer wall;
    wall.start();
    workbench.runScript(QStringLiteral("SEND 456 STD 01 02 03 04\nWAIT 1\n"), kRepeats);
    runUntil([&] { return !workbench.isScriptRunning(); }, 60000);
    const double host = double(wall.elapsed());
    runFor(100); // the last frames may still be on their way to the adapter
    // A SEND is followed by the script's fixed pause before the next line runs.
    report("scriptwait1", arrivals(*rig.firmware, 0x456, 0x456), WorkbenchManager::kSendPauseMs + 1.0, kRepeats);
    std::printf("result sendpacing.scriptwait1.host_total %.1f ms\n", host);
}

} // namespace

int main(int argc, char **argv)
{
    usbos::setBackend(UsbBackendKind::Simulated);
    QCoreApplication app(argc, argv);
    QTemporaryDir cache;
    CanTraceHistory::setDefaultFoldersForTesting(cache.path(), QString());
    bool demo = false;
    int busyMs = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        demo = demo || arg == "demo";
        if (arg == "busy")
            busyMs = 6;
        else if (arg.startsWith("busy="))
            busyMs = std::clamp(arg.mid(5).toInt(), 1, 15);
    }
    std::printf("send pacing on the simulated adapter%s", demo ? ", demo bus running" : "");
    if (busyMs > 0)
        std::printf(", GUI thread busy %d ms in 16 ms", busyMs);
    std::printf("\n");
    QTimer load;
    load.setTimerType(Qt::PreciseTimer);
    QObject::connect(&load, &QTimer::timeout, [busyMs] {
        QElapsedTimer spin;
        spin.start();
        while (spin.nsecsElapsed() < qint64(busyMs) * 1000000) {
        }
    });
    if (busyMs > 0)
        load.start(16);
    burst(demo);
    periodic(demo);
    script(demo);
    return 0;
}
