// End-to-end receive path: simulated adapter -> SDK -> device manager poll -> live trace
// with history, grouped trace, statistics and a running recording. Prints the highest
// loss-free rate, the CPU share per thread at 30,000 frames/s and the rates two periodic
// tasks reach. Not a test.
//
// Usage: bench_device [seconds per step, default 3 | cpu] [CAN FD share 0..1, default 0]
// ("cpu" runs only the 30,000 frames/s step.)
// A step runs at least long enough that a stalled receiver would overflow the SDK ring.
// Figures are also printed as lines "result NAME VALUE UNIT".

#include "benchresult.h"
#include "brivet_api.h"
#include "brivetmanager.h"
#include "brvtformat.h"
#include "canaggregatemodel.h"
#include "canmessagemodel.h"
#include "canstatistics.h"
#include "cantracehistory.h"
#include "datarecorder.h"
#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
#include "usbdevice.h"
#include "usbos.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kSdkRingRecords = 131072;

// ---------------------------------------------------------------- threads

struct ThreadSample
{
    QString comm;
    double seconds = 0;
};

double readThreadSeconds(const QString &taskDir, long ticksPerSecond)
{
    // schedstat has nanoseconds; stat only clock ticks.
    QFile sched(taskDir + QStringLiteral("/schedstat"));
    if (sched.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> f = sched.readAll().split(' ');
        bool ok = false;
        const double ns = f.value(0).toDouble(&ok);
        if (ok)
            return ns / 1e9;
    }
    QFile stat(taskDir + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> rest = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (rest.size() < 13)
        return 0;
    return double(rest.at(11).toLongLong() + rest.at(12).toLongLong()) / double(ticksPerSecond);
}

std::map<int, ThreadSample> sampleThreads()
{
    std::map<int, ThreadSample> out;
    const long ticks = sysconf(_SC_CLK_TCK);
    const QDir dir(QStringLiteral("/proc/self/task"));
    for (const QString &tid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString taskDir = dir.filePath(tid);
        QFile comm(taskDir + QStringLiteral("/comm"));
        ThreadSample t;
        if (comm.open(QIODevice::ReadOnly))
            t.comm = QString::fromLatin1(comm.readAll().trimmed());
        t.seconds = readThreadSeconds(taskDir, ticks);
        out[tid.toInt()] = t;
    }
    return out;
}

std::set<int> threadIds()
{
    std::set<int> ids;
    for (const auto &[tid, sample] : sampleThreads())
        ids.insert(tid);
    return ids;
}

// Which part of the program each thread belongs to, found by the phase that created it:
// none of the product's threads carry a name of their own.
class ThreadLabels
{
public:
    // Threads that appeared since the last call get the labels in the order they were
    // started (the last label for any further ones).
    void phase(const QStringList &names, bool simulator = false)
    {
        int n = 0;
        for (int tid : threadIds()) {
            if (m_labels.count(tid))
                continue;
            m_labels[tid] = names.at(std::min<int>(n++, int(names.size()) - 1));
            if (simulator)
                m_simulator.insert(tid);
        }
    }
    // Threads of the open, told apart by what the SDK starts first: its session thread
    // starts the transport, whose receive thread is a QThread named after its class and
    // whose transmit worker runs in a thread pool. Qt names a thread from inside it, so
    // the names are read when the labels are, not now.
    void openPhase()
    {
        std::vector<int> fresh;
        for (int tid : threadIds()) {
            if (!m_labels.count(tid))
                fresh.push_back(tid);
        }
        std::sort(fresh.begin(), fresh.end());
        for (int tid : fresh)
            m_labels[tid] = QString();
        m_openThreads = fresh;
    }
    QString label(int tid, const QString &comm) const
    {
        const auto it = m_labels.find(tid);
        if (it == m_labels.end())
            return QStringLiteral("started during the run");
        if (!it->second.isEmpty())
            return it->second;
        if (comm == QLatin1String("usbdevice"))
            return QStringLiteral("SDK: USB receive thread (IN 0x81)");
        if (comm == QLatin1String("Thread (pooled)"))
            return QStringLiteral("SDK: transmit worker (its own thread pool)");
        // The first unnamed thread of the open is the session thread.
        for (int other : m_openThreads) {
            if (other == tid)
                return QStringLiteral("SDK: session thread");
            if (m_comms.count(other) && m_comms.at(other) != QLatin1String("usbdevice")
                && m_comms.at(other) != QLatin1String("Thread (pooled)"))
                break;
        }
        return QStringLiteral("SDK: IN 0x82 reader");
    }
    // The thread names as they are when the labels are read.
    void takeNames(const std::map<int, ThreadSample> &sample)
    {
        for (const auto &[tid, t] : sample)
            m_comms[tid] = t.comm;
    }
    bool isSimulator(int tid) const { return m_simulator.count(tid) != 0; }

private:
    std::map<int, QString> m_labels;
    std::set<int> m_simulator;
    std::vector<int> m_openThreads;
    std::map<int, QString> m_comms;
};

double processCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// ---------------------------------------------------------------- one step

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Result
{
    bool opened = false;
    bool passed = false;
    bool lossFree = false;
    bool onSchedule = false;
    qint64 target = 0;
    qint64 injected = 0;
    double injectSeconds = 0;
    double scheduledSeconds = 0;
    qint64 backlogAtEnd = 0; // injected but not yet counted when the injection ended
    qint64 counted = 0;
    quint64 numbered = 0;
    qint64 history = 0;
    qint64 recorded = 0;
    quint64 dropped = 0;
};

Result runStep(ThreadLabels &labels, int rate, int seconds, double fdShare, bool reportCpu)
{
    usbdevice::instance()->stop();
    SimulatedUsbBackend::instance().reset();
    usbdevice::instance()->allowDataWrites();
    const int device = SimulatedUsbBackend::instance().addDevice(SimulatedUsbBackend::standardDevice());
    auto firmware = std::make_unique<SimulatedFirmware>(device);
    labels.phase({QStringLiteral("simulated adapter firmware")}, true);

    Result r;
    QTemporaryDir recordDir;
    {
        BrivetManager manager;
        labels.phase({QStringLiteral("history worker (live trace)"), QStringLiteral("history worker (replayer's trace)"),
                      QStringLiteral("started with the device manager")});
        // The grouped view as the main function wires it, active.
        CanAggregateModel grouped;
        CanMessageModel *model = manager.model();
        QObject::connect(model, &CanMessageModel::traceFrameChanged, &grouped, &CanAggregateModel::updateFrame);
        QObject::connect(model, &CanMessageModel::traceCleared, &grouped, &CanAggregateModel::clear);
        QObject::connect(model, &CanMessageModel::tracePaused, &grouped, &CanAggregateModel::setPaused);
        grouped.setActive(true);
        labels.phase({QStringLiteral("started with the grouped model")});

        manager.toggleConnection(false, 0, 1000000, 3, 15, 4, 1);
        if (!manager.isConnected()) {
            std::printf("open failed\n");
            return r;
        }
        r.opened = true;
        labels.openPhase();
        manager.recorder()->startRecording(recordDir.path());
        const QString recordFile = manager.recorder()->filePath();

        SimulatedFirmware::Traffic traffic;
        traffic.framesPerSecond = rate;
        traffic.fdShare = fdShare;
        traffic.remoteShare = 0.0;
        traffic.brsShare = fdShare > 0 ? 0.5 : 0.0;
        traffic.codes = fdShare > 0 ? QList<int>{8, 15} : QList<int>{8};
        // Long enough that a receiver that stopped keeping up would overflow the ring.
        const int stepSeconds = std::max<int>(seconds, int(kSdkRingRecords / rate) + 2);
        traffic.totalFrames = qint64(rate) * stepSeconds;
        r.target = traffic.totalFrames;
        r.scheduledSeconds = double(stepSeconds);

        const auto before = sampleThreads();
        const double cpuBefore = processCpu();
        QElapsedTimer wall;
        wall.start();
        firmware->startTraffic(traffic);
        // Watch when the injection ends and how far the receivers are behind then.
        QTimer watch;
        bool injectionDone = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (injectionDone || firmware->framesGenerated() < traffic.totalFrames)
                return;
            injectionDone = true;
            r.injectSeconds = double(wall.elapsed()) / 1000.0;
            r.backlogAtEnd = traffic.totalFrames - manager.statistics()->rxCount();
        });
        watch.start(2);
        while (!injectionDone && wall.elapsed() < qint64(stepSeconds) * 3000)
            runFor(50);
        watch.stop();
        const double cpuSeconds = processCpu() - cpuBefore;
        const double wallSeconds = double(wall.elapsed()) / 1000.0;
        const auto after = sampleThreads();
        // Let the last frames through.
        for (int i = 0; i < 60 && manager.statistics()->rxCount() < firmware->framesGenerated(); ++i)
            runFor(50);

        BRIVET_Statistics stats{};
        BRIVET_GetStatistics(manager.sessionHandle(), &stats);
        model->flushBufferedFrames();
        model->onRefreshTimer();
        r.injected = firmware->framesGenerated();
        r.counted = manager.statistics()->rxCount();
        r.numbered = model->totalFrames();
        r.history = model->snapshotFrames().size();
        r.dropped = stats.rxDropped;
        manager.recorder()->stopRecording();
        manager.disconnectDevice();
        r.recorded = BrvtFormat::read(recordFile).count;

        // The generator posts each 5 ms tick after the previous one, so it drifts a
        // little; more than 10 % late means it could not keep its schedule. A backlog of
        // more than about six poll ticks' frames when the injection ends means the
        // receivers fell behind: a longer run would overflow the ring.
        r.onSchedule = injectionDone && r.injectSeconds <= r.scheduledSeconds * 1.10 + 0.05;
        r.lossFree = r.dropped == 0 && r.injected == r.target && r.counted == r.injected
            && r.numbered == quint64(r.injected) && r.history == r.injected && r.recorded == r.injected
            && r.backlogAtEnd <= std::max<qint64>(2048, rate * 30 / 1000);
        r.passed = r.lossFree && r.onSchedule;

        if (reportCpu) {
            double simulatorSeconds = 0;
            std::map<QString, double> byLabel;
            for (const auto &[tid, t] : after) {
                const auto it = before.find(tid);
                const double d = t.seconds - (it == before.end() ? 0.0 : it->second.seconds);
                if (labels.isSimulator(tid))
                    simulatorSeconds += d;
            }
            std::printf("\nCPU at %d frames/s (%.0f frames/s injected) over %.1f s wall, in %% of one core:\n",
                        rate, double(r.injected) / r.injectSeconds, wallSeconds);
            std::printf("  process (CPU clock)                     %6.1f%%\n", 100.0 * cpuSeconds / wallSeconds);
            std::printf("  product (process without the simulator)  %6.1f%%\n",
                        100.0 * (cpuSeconds - simulatorSeconds) / wallSeconds);
            const QString name = QStringLiteral("device.cpu.rate%1").arg(rate);
            benchresult::print(name + QStringLiteral(".process"), cpuSeconds / wallSeconds, "cores");
            benchresult::print(name + QStringLiteral(".product"), (cpuSeconds - simulatorSeconds) / wallSeconds,
                               "cores");
            std::printf("  per thread, product:\n");
            const int gui = int(getpid());
            labels.takeNames(after);
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1)
                    std::printf("  per thread, simulated adapter (test rig, not in the product's share):\n");
                for (const auto &[tid, t] : after) {
                    if (labels.isSimulator(tid) != (pass == 1))
                        continue;
                    const auto it = before.find(tid);
                    const double d = t.seconds - (it == before.end() ? 0.0 : it->second.seconds);
                    const QString label = tid == gui ? QStringLiteral("GUI thread (poll and every receiver)")
                                                     : labels.label(tid, t.comm);
                    std::printf("    %-52s %6.1f%%   (tid %d, %s)\n", qPrintable(label), 100.0 * d / wallSeconds, tid,
                                qPrintable(t.comm));
                }
            }
        }
    }
    firmware.reset();
    usbdevice::instance()->stop();
    SimulatedUsbBackend::instance().reset();
    return r;
}

void printStep(int rate, const Result &r)
{
    std::printf("%6d frames/s for %.0f s: injected %lld in %.2f s%s, backlog at end %lld, statistics %lld, "
                "trace %llu, history %lld, recording %lld, SDK dropped %llu -> %s\n",
                rate, r.scheduledSeconds, static_cast<long long>(r.injected), r.injectSeconds,
                r.onSchedule ? "" : " (simulator behind schedule)", static_cast<long long>(r.backlogAtEnd),
                static_cast<long long>(r.counted), static_cast<unsigned long long>(r.numbered),
                static_cast<long long>(r.history), static_cast<long long>(r.recorded),
                static_cast<unsigned long long>(r.dropped),
                r.passed ? "no loss" : r.lossFree ? "no loss, not counted" : "FAILED");
    std::fflush(stdout);
}

// Two periodic tasks (10 ms and 20 ms) on the real 1 ms timer against an adapter that
// acknowledges every frame: the rates they reach.
void measurePeriodicRates(int seconds)
{
    usbdevice::instance()->stop();
    SimulatedUsbBackend::instance().reset();
    usbdevice::instance()->allowDataWrites();
    const int device = SimulatedUsbBackend::instance().addDevice(SimulatedUsbBackend::standardDevice());
    auto firmware = std::make_unique<SimulatedFirmware>(device);
    {
        BrivetManager manager;
        manager.toggleConnection(false, 0, 1000000, 3, 15, 4, 1);
        if (!manager.isConnected()) {
            std::printf("open failed\n");
            return;
        }
        manager.addPeriodicTask(QStringLiteral("111"), false, false, 8, QStringLiteral("01"), 10);
        manager.addPeriodicTask(QStringLiteral("222"), false, false, 8, QStringLiteral("02"), 20);
        QElapsedTimer wall;
        wall.start();
        manager.startAllPeriodicTasks();
        runFor(seconds * 1000);
        manager.stopAllPeriodicTasks();
        const double elapsed = double(wall.elapsed()) / 1000.0;
        runFor(300); // the last results
        int fast = 0;
        int slow = 0;
        int confirmed = 0;
        for (const CanFrame &f : manager.model()->snapshotFrames()) {
            fast += f.canId == 0x111;
            slow += f.canId == 0x222;
            confirmed += f.status == TxStatus::Sent;
        }
        std::printf("\nperiodic tasks over %.1f s: 0x111 every 10 ms %d frames (%.1f/s, 100/s set), "
                    "0x222 every 20 ms %d frames (%.1f/s, 50/s set), %d of %d confirmed\n",
                    elapsed, fast, fast / elapsed, slow, slow / elapsed, confirmed, fast + slow);
        benchresult::print("device.periodic.every10ms", fast / elapsed, "frames/s");
        benchresult::print("device.periodic.every20ms", slow / elapsed, "frames/s");
        benchresult::print("device.periodic.unconfirmed", double(fast + slow - confirmed), "frames");
        manager.disconnectDevice();
    }
    firmware.reset();
    usbdevice::instance()->stop();
    SimulatedUsbBackend::instance().reset();
}

} // namespace

int main(int argc, char **argv)
{
    usbos::setBackend(UsbBackendKind::Simulated);
    QCoreApplication app(argc, argv);
    ThreadLabels labels;
    labels.phase({QStringLiteral("runtime")});
    SimulatedUsbBackend::instance();
    labels.phase({QStringLiteral("simulated USB backend timer")}, true);
    usbdevice::instance();
    labels.phase({QStringLiteral("SDK: acknowledgement-timeout log writer")});
    QTemporaryDir cache;
    CanTraceHistory::setDefaultFoldersForTesting(cache.path(), QString());
    const int seconds = argc > 1 && !(QByteArray(argv[1]) == "cpu") ? std::max(1, atoi(argv[1])) : 3;
    const double fdShare = argc > 2 ? std::clamp(atof(argv[2]), 0.0, 1.0) : 0.0;
    std::printf("receive path, %.0f %% CAN FD frames; poll ceiling 512 frames per 5 ms tick (102400 frames/s)\n",
                fdShare * 100);

    // "cpu" as the first argument measures only the 30,000 frames/s step.
    const bool cpuOnly = argc > 1 && QByteArray(argv[1]) == "cpu";
    int best = 0;
    double bestInjected = 0;
    for (int rate : {10000, 20000, 30000, 50000, 70000, 90000, 100000, 110000, 120000}) {
        if (cpuOnly)
            break;
        const Result r = runStep(labels, rate, seconds, fdShare, false);
        printStep(rate, r);
        // A simulator that fell behind says nothing about the product; go on.
        if (!r.lossFree)
            break;
        if (!r.passed)
            continue;
        best = rate;
        bestInjected = double(r.injected) / r.injectSeconds;
    }
    if (!cpuOnly) {
        std::printf("highest sustained rate without loss: %d frames/s set, %.0f frames/s injected\n", best,
                    bestInjected);
        benchresult::print("device.max_loss_free.set", best, "frames/s");
        benchresult::print("device.max_loss_free.injected", bestInjected, "frames/s");
    }
    const Result cpu = runStep(labels, 30000, std::max(seconds, 10), fdShare, true);
    printStep(30000, cpu);
    measurePeriodicRates(std::max(seconds, 5));
    return 0;
}
