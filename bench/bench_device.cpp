// End-to-end receive path: simulated adapter -> SDK -> device manager poll -> live trace
// with history, grouped trace, statistics and a running recording. Prints the highest
// loss-free rate and the CPU share per thread at 30,000 frames/s. Not a test.

#include "brivet_api.h"
#include "brivetmanager.h"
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

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

struct ThreadCpu
{
    QString name;
    double seconds = 0;
};

std::map<int, ThreadCpu> threadTimes()
{
    std::map<int, ThreadCpu> out;
    const long ticks = sysconf(_SC_CLK_TCK);
    const QDir dir(QStringLiteral("/proc/self/task"));
    for (const QString &tid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(dir.filePath(tid + QStringLiteral("/stat")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = f.readAll();
        const int open = s.indexOf('(');
        const int close = s.lastIndexOf(')');
        const QList<QByteArray> rest = s.mid(close + 2).split(' ');
        if (open < 0 || close < 0 || rest.size() < 13)
            continue;
        ThreadCpu t;
        t.name = QString::fromLatin1(s.mid(open + 1, close - open - 1));
        t.seconds = double(rest.at(11).toLongLong() + rest.at(12).toLongLong()) / double(ticks);
        out[tid.toInt()] = t;
    }
    return out;
}

double processCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Result
{
    bool passed = false;
    qint64 injected = 0;
    qint64 counted = 0;
    quint64 numbered = 0;
    quint64 dropped = 0;
    qint64 recorded = 0;
};

Result runStep(int rate, int seconds, const QString &cacheDir, bool reportCpu)
{
    usbdevice::instance()->stop();
    SimulatedUsbBackend::instance().reset();
    usbdevice::instance()->allowDataWrites();
    const int device = SimulatedUsbBackend::instance().addDevice(SimulatedUsbBackend::standardDevice());
    auto firmware = std::make_unique<SimulatedFirmware>(device);
    Q_UNUSED(cacheDir);

    Result r;
    QTemporaryDir recordDir;
    {
        BrivetManager manager;
        CanAggregateModel grouped;
        CanMessageModel *model = manager.model();
        QObject::connect(model, &CanMessageModel::traceFrameChanged, &grouped, &CanAggregateModel::updateFrame);
        QObject::connect(model, &CanMessageModel::traceCleared, &grouped, &CanAggregateModel::clear);
        QObject::connect(model, &CanMessageModel::tracePaused, &grouped, &CanAggregateModel::setPaused);
        grouped.setActive(true);

        manager.toggleConnection(false, 0, 1000000, 3, 15, 4, 1);
        if (!manager.isConnected()) {
            std::printf("open failed\n");
            return r;
        }
        manager.recorder()->startRecording(recordDir.path());

        SimulatedFirmware::Traffic traffic;
        traffic.framesPerSecond = rate;
        traffic.fdShare = 0.0;
        traffic.remoteShare = 0.0;
        traffic.brsShare = 0.0;
        traffic.codes = {8};
        traffic.totalFrames = qint64(rate) * seconds;

        const auto before = threadTimes();
        const double cpuBefore = processCpu();
        QElapsedTimer wall;
        wall.start();
        firmware->startTraffic(traffic);
        runFor(seconds * 1000 + 500);
        // Let the last frames through.
        for (int i = 0; i < 40 && manager.statistics()->rxCount() < firmware->framesGenerated(); ++i)
            runFor(50);
        const double wallSeconds = double(wall.elapsed()) / 1000.0;
        const double cpuSeconds = processCpu() - cpuBefore;
        const auto after = threadTimes();

        BRIVET_Statistics stats{};
        BRIVET_GetStatistics(manager.sessionHandle(), &stats);
        model->flushBufferedFrames();
        model->onRefreshTimer();
        r.injected = firmware->framesGenerated();
        r.counted = manager.statistics()->rxCount();
        r.numbered = model->totalFrames();
        r.dropped = stats.rxDropped;
        manager.recorder()->stopRecording();
        manager.disconnectDevice();

        const QStringList files = QDir(recordDir.path()).entryList(QDir::Files);
        r.recorded = files.isEmpty() ? 0 : QFileInfo(QDir(recordDir.path()).filePath(files.first())).size();
        r.passed = r.dropped == 0 && r.injected == traffic.totalFrames && r.counted == r.injected
            && r.numbered == quint64(r.injected);

        if (reportCpu) {
            std::printf("CPU at %d frames/s over %.1f s wall: process %.1f%% of one core\n", rate, wallSeconds,
                        100.0 * cpuSeconds / wallSeconds);
            for (const auto &[tid, t] : after) {
                const auto it = before.find(tid);
                const double d = t.seconds - (it == before.end() ? 0.0 : it->second.seconds);
                std::printf("  thread %-6d %-16s %5.1f%%\n", tid, qPrintable(t.name), 100.0 * d / wallSeconds);
            }
            std::printf("  (the first thread is the GUI thread; the simulator's threads belong to the "
                        "test rig, not to the product)\n");
        }
    }
    firmware.reset();
    usbdevice::instance()->stop();
    SimulatedUsbBackend::instance().reset();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    usbos::setBackend(UsbBackendKind::Simulated);
    QCoreApplication app(argc, argv);
    QTemporaryDir cache;
    CanTraceHistory::setDefaultFoldersForTesting(cache.path(), QString());
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    int best = 0;
    for (int rate : {10000, 20000, 30000, 50000, 70000, 90000, 100000}) {
        const Result r = runStep(rate, seconds, cache.path(), false);
        std::printf("%6d frames/s: injected %lld, statistics %lld, trace %llu, SDK dropped %llu, recording %lld "
                    "bytes -> %s\n",
                    rate, static_cast<long long>(r.injected), static_cast<long long>(r.counted),
                    static_cast<unsigned long long>(r.numbered), static_cast<unsigned long long>(r.dropped),
                    static_cast<long long>(r.recorded), r.passed ? "no loss" : "LOSS");
        if (!r.passed)
            break;
        best = rate;
    }
    std::printf("highest sustained rate without loss: %d frames/s\n", best);
    runStep(30000, seconds, cache.path(), true);
    return 0;
}
