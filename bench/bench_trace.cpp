// GUI-thread cost of the trace models and the statistics on a saturated bus.
//
// Part one drives the objects wired as in production on real timers (the 5 ms poll,
// the 50 ms refresh, the 33 ms grouped sync, the 300 ms / 1 s statistics ticks) and
// reports the thread CPU time per received frame of each consumer, then searches for the
// highest rate the GUI thread sustains. Part two is a set of
// Google Benchmark loops for the single operations. Nothing here is a pass/fail check.

#include "canaggregatemodel.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "canstatistics.h"
#include "cantracehistory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Reads the CPU time of the calling thread, so time spent waiting or preempted does not count.
// Only the difference between two readings on the same thread means anything.
qint64 threadNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // tv_sec is widened before the multiplication so the product is 64 bits wide: 3 s and 5 ns
    // give 3000000005.
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Sums the CPU time of one consumer over many calls. The zero defaults let resetCosts() clear it
// by assigning a fresh Cost.
struct Cost
{
    qint64 ns = 0;
    qint64 maxNs = 0;
    qint64 calls = 0;
    void add(qint64 d)
    {
        ns += d;
        maxNs = std::max(maxNs, d);
        ++calls;
    }
};

// Synthetic classic frames, 8 bytes, monotonic timestamps, over `ids` identifiers.
class FrameSource
{
public:
    // Builds the 256 payloads once, payload i being eight bytes of value i, so that batch() shares
    // existing byte arrays instead of filling new ones. `ids` must not be zero, because batch()
    // divides by it.
    explicit FrameSource(quint32 ids)
        : m_ids(ids)
    {
        for (int i = 0; i < 256; ++i)
            m_payloads.push_back(QByteArray(8, char(i)));
    }
    // Continues where the previous call stopped. Identifiers go round in order, and the payload
    // changes once per full round: with 50 ids, frames 0 to 49 carry payload 0 and frames 50 to 99
    // carry payload 1. After 256 rounds the payloads repeat.
    QList<CanFrame> batch(int n)
    {
        QList<CanFrame> frames;
        frames.reserve(n);
        for (int i = 0; i < n; ++i) {
            CanFrame f;
            // The trace time advances 33 us per frame, whatever the real rate of delivery; the
            // first frame is stamped 1000033.
            f.timestampUs = (m_ts += 33);
            f.canId = quint32(m_next % m_ids);
            // A standard identifier has 11 bits, so 2048 values. A larger set marks all its frames
            // extended, the low identifiers included, so one source never mixes both kinds.
            f.isExtended = m_ids > 2048;
            f.hasControllerState = false;
            f.dlc = 8;
            f.rawDlc = 8;
            f.data = m_payloads[size_t((m_next / m_ids) & 0xFF)];
            ++m_next;
            frames.append(f);
        }
        return frames;
    }

private:
    quint32 m_ids;
    quint64 m_next = 0;
    quint64 m_ts = 1000000;
    std::vector<QByteArray> m_payloads;
};

// The production wiring, with the timers rerouted through timing wrappers.
struct Rig
{
    // Builds the consumers and then takes over their timers: the connection from a timer to its
    // owner is cut, and a lambda does the same work between two threadNs() readings. The timers
    // keep the intervals their owners gave them and fire only while an event loop runs.
    Rig(bool groupedDisplay)
        : model(nullptr, 100000, true)
    {
        // The grouped update is timed on its own: frames reported during appendFrames
        // are applied right after it, in the same turn of the event loop.
        QObject::connect(&model, &CanMessageModel::traceFrameChanged,
                         [this](qulonglong seq, const CanFrame &f) { reported.push_back({seq, f}); });
        // These connections are direct, within one thread, so their work is charged to whichever
        // timed call emits the signal and not to groupedCost.
        QObject::connect(&model, &CanMessageModel::traceReplaced, &grouped, &CanAggregateModel::replaceFrames);
        QObject::connect(&model, &CanMessageModel::traceCleared, &grouped, &CanAggregateModel::clear);
        QObject::connect(&model, &CanMessageModel::tracePaused, &grouped, &CanAggregateModel::setPaused);
        QObject::connect(&model, &CanMessageModel::historyChanged, [this] {
            if (!model.historyError().isEmpty())
                historyFailed = true;
        });
        // The grouped model is handed the reported frames in both displays. The flag decides only
        // whether it is active and which model feeds the proxy.
        grouped.setActive(groupedDisplay);
        proxy.setSourceModel(groupedDisplay ? static_cast<QAbstractItemModel *>(&grouped) : &model);

        // An unnamed findChild() returns the first timer it meets, so this relies on the refresh
        // timer being the one found. A second timer added to CanMessageModel could be rerouted in
        // its place.
        QTimer *refresh = model.findChild<QTimer *>();
        QObject::disconnect(refresh, nullptr, &model, nullptr);
        QObject::connect(refresh, &QTimer::timeout, [this] {
            // The gap is taken on the wall clock, because a late tick comes from waiting, which
            // thread CPU time does not show. The first tick after a reset only sets the starting
            // point.
            const qint64 wall = sinceStart.nsecsElapsed();
            if (lastRefreshWall)
                maxRefreshGapNs = std::max(maxRefreshGapNs, wall - lastRefreshWall);
            lastRefreshWall = wall;
            const qint64 t = threadNs();
            model.onRefreshTimer();
            refreshCost.add(threadNs() - t);
        });
        QTimer *sync = grouped.findChild<QTimer *>();
        QObject::disconnect(sync, nullptr, &grouped, nullptr);
        QObject::connect(sync, &QTimer::timeout, [this] {
            const qint64 t = threadNs();
            grouped.syncNow();
            syncCost.add(threadNs() - t);
        });
        // The statistics timers are told apart by interval alone. If an interval changes in
        // CanStatistics, neither branch matches, the timer keeps its own connection and its work
        // drops out of statsTickCost.
        for (QTimer *timer : stats.findChildren<QTimer *>()) {
            if (timer->interval() == 300) {
                QObject::disconnect(timer, nullptr, &stats, nullptr);
                QObject::connect(timer, &QTimer::timeout, [this] {
                    const qint64 t = threadNs();
                    stats.updateTop5Statistics();
                    statsTickCost.add(threadNs() - t);
                });
            } else if (timer->interval() == 1000) {
                QObject::disconnect(timer, nullptr, &stats, nullptr);
                QObject::connect(timer, &QTimer::timeout, [this] {
                    const qint64 t = threadNs();
                    // The call goes by name, so a renamed method still compiles and fails only at
                    // run time. Within one thread it runs directly, which keeps its work between
                    // the two readings.
                    QMetaObject::invokeMethod(&stats, "calculateRates");
                    statsTickCost.add(threadNs() - t);
                });
            }
        }
        sinceStart.start();
    }

    // Feeds one batch to the three consumers in turn, each timed separately. appendFrames() has to
    // come first, since its signals fill `reported`, which is then replayed into the grouped model
    // and emptied for the next batch.
    void deliver(const QList<CanFrame> &batch)
    {
        qint64 t = threadNs();
        model.appendFrames(batch);
        appendCost.add(threadNs() - t);
        t = threadNs();
        for (const auto &r : reported)
            grouped.updateFrame(r.first, r.second);
        reported.clear();
        groupedCost.add(threadNs() - t);
        t = threadNs();
        stats.onFramesReceivedBatch(batch);
        statsCost.add(threadNs() - t);
        frames += batch.size();
    }

    // Starts a new measurement without touching what the models hold, so it belongs after
    // warmUp(). Zeroing lastRefreshWall keeps the pause before the measurement from counting as a
    // refresh gap. historyFailed is kept.
    void resetCosts()
    {
        appendCost = refreshCost = groupedCost = syncCost = statsCost = statsTickCost = Cost();
        frames = 0;
        maxRefreshGapNs = 0;
        lastRefreshWall = 0;
    }

    CanMessageModel model;
    CanFilterProxyModel proxy;
    CanAggregateModel grouped;
    CanStatistics stats;
    // Frames signalled by the model, held until deliver() applies them. Collecting them first
    // keeps the grouped update out of appendCost.
    std::vector<std::pair<qulonglong, CanFrame>> reported;
    Cost appendCost, refreshCost, groupedCost, syncCost, statsCost, statsTickCost;
    qint64 frames = 0;
    // Set at the first history error and not cleared again, so a failure during warm-up still
    // marks the row printed later.
    bool historyFailed = false;
    QElapsedTimer sinceStart;
    qint64 lastRefreshWall = 0;
    qint64 maxRefreshGapNs = 0;
};

// The column widths repeat those in printRow(); change both together.
void printHeader()
{
    std::printf("%-58s %9s | %-22s | %-22s | %-22s | %s\n", "scenario", "frames/s",
                "live model ns/f (f/s)", "grouped ns/f (f/s)", "statistics ns/f (f/s)",
                "sync mean/max ms, refresh gap max ms");
}

// Charges each consumer with its work per batch plus its timer ticks, spread over all frames
// delivered. The rate in brackets is what the thread could reach doing nothing else: 2000 ns per
// frame gives 500000 frames/s.
void printRow(const char *name, const Rig &rig, double seconds)
{
    auto perFrame = [&](qint64 ns) { return rig.frames ? double(ns) / double(rig.frames) : 0.0; };
    const double live = perFrame(rig.appendCost.ns + rig.refreshCost.ns);
    const double grouped = perFrame(rig.groupedCost.ns + rig.syncCost.ns);
    const double stats = perFrame(rig.statsCost.ns + rig.statsTickCost.ns);
    auto fps = [](double ns) { return ns > 0 ? 1e9 / ns : 0.0; };
    const double syncMean = rig.syncCost.calls ? double(rig.syncCost.ns) / rig.syncCost.calls / 1e6 : 0.0;
    std::printf("%-58s %9.0f | %7.0f (%11.0f) | %7.0f (%11.0f) | %7.0f (%11.0f) | %.2f/%.2f, %.1f%s\n",
                name, double(rig.frames) / seconds, live, fps(live), grouped, fps(grouped), stats,
                fps(stats), syncMean, double(rig.syncCost.maxNs) / 1e6,
                double(rig.maxRefreshGapNs) / 1e6, rig.historyFailed ? "  HISTORY FAILED" : "");
    std::fflush(stdout);
}

// Delivers `perTick` frames every 5 ms for `seconds` on a precise timer.
void runPaced(Rig &rig, FrameSource &source, int perTick, double seconds)
{
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    // An overdue timer fires once, not once per missed interval, so an overloaded thread shows up
    // as fewer frames than asked. The end is checked after a delivery, so the last batch may run
    // past `seconds`.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        rig.deliver(source.batch(perTick));
        if (clock.nsecsElapsed() >= qint64(seconds * 1e9))
            loop.quit();
    });
    poll.start(5);
    loop.exec();
}

// Batches of 512 back to back, the event loop still serving every timer in between.
double runSaturated(Rig &rig, FrameSource &source, double seconds)
{
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        rig.deliver(source.batch(512));
        if (clock.nsecsElapsed() >= qint64(seconds * 1e9))
            loop.quit();
    });
    // A zero interval fires once per turn of the event loop, which is what leaves the models' own
    // timers their turns between batches.
    poll.start(0);
    loop.exec();
    // The real duration is returned because the last batch can overrun, and the caller needs it
    // for a true rate.
    return double(clock.nsecsElapsed()) / 1e9;
}

// Shows every identifier to the models once before timing, so that the run measures updates and
// not first insertions. With 100000 ids this takes 196 batches, or 100352 frames.
void warmUp(Rig &rig, FrameSource &source, quint32 ids)
{
    for (quint32 done = 0; done < ids; done += 512)
        rig.deliver(source.batch(512));
    // The pending work is flushed by hand; otherwise the first timed ticks would carry the backlog
    // of the warm-up.
    rig.model.onRefreshTimer();
    rig.grouped.syncNow();
    rig.stats.updateTop5Statistics();
    QCoreApplication::processEvents();
}

// The largest paced rate that the GUI thread sustains: every 5 ms batch delivered on time
// (the rate reached is at least 95 % of the rate asked), the 50 ms refresh never more than
// half an interval late, every grouped sync within its 33 ms, and no history write refused.
// The batch per poll doubles until one of these fails.
void sustainableRate(const char *name, bool groupedDisplay, quint32 ids)
{
    const double seconds = 1.5;
    // Stays 0 when even the first step fails.
    int best = 0;
    for (int perTick = 512; perTick <= 16384; perTick *= 2) {
        // Each step gets a fresh rig, so neither a backlog nor a history error carries over from
        // the step before.
        Rig rig(groupedDisplay);
        FrameSource source(ids);
        // A set of 50 is seen whole in the first batch of 512, so it needs no warm-up.
        if (ids > 50)
            warmUp(rig, source, ids);
        rig.resetCosts();
        runPaced(rig, source, perTick, seconds);
        // A 5 ms interval gives 200 batches a second, so the search runs from 102400 frames/s at
        // 512 per batch to 3276800 at 16384. If the last step passes too, that upper end is the
        // figure printed.
        const int asked = perTick * 200;
        // The checks run in order and only the first one missed is named. The limits are in
        // nanoseconds: 75 ms is the 50 ms refresh plus half an interval.
        const char *missed = nullptr;
        if (double(rig.frames) / seconds < 0.95 * asked)
            missed = "batches late";
        else if (rig.maxRefreshGapNs > 75000000)
            missed = "refresh late";
        else if (rig.syncCost.maxNs > 33000000)
            missed = "sync over 33 ms";
        else if (rig.historyFailed)
            missed = "history refused";
        char label[96];
        std::snprintf(label, sizeof label, "%s, %d per 5 ms%s%s", name, perTick, missed ? ": " : "",
                      missed ? missed : "");
        printRow(label, rig, seconds);
        if (missed)
            break;
        best = asked;
    }
    std::printf("%s: highest sustainable rate %d frames/s\n", name, best);
    std::fflush(stdout);
}

// Runs the fixed rates first, then the saturated runs, the rate searches and two single worst
// cases. Each block builds its own objects, so no result depends on an earlier one.
void pacedScenarios()
{
    printHeader();
    const double seconds = 3.0;
    // perTick times 200 is the rate: 100 gives 20000 frames/s, 150 gives 30000 and 512 gives
    // 102400.
    struct Scenario { const char *name; bool grouped; quint32 ids; int perTick; };
    const Scenario scenarios[] = {
        {"live display, 50 ids, 100 per 5 ms", false, 50, 100},
        {"live display, 50 ids, 150 per 5 ms", false, 50, 150},
        {"grouped display, 50 ids, 100 per 5 ms", true, 50, 100},
        {"grouped display, 50 ids, 150 per 5 ms", true, 50, 150},
        {"grouped display, 100000 ids, 100 per 5 ms", true, 100000, 100},
        {"grouped display, 100000 ids, 150 per 5 ms", true, 100000, 150},
        {"grouped display, 100000 ids, 512 per 5 ms", true, 100000, 512},
    };
    for (const Scenario &s : scenarios) {
        Rig rig(s.grouped);
        FrameSource source(s.ids);
        if (s.ids > 50)
            warmUp(rig, source, s.ids);
        rig.resetCosts();
        runPaced(rig, source, s.perTick, seconds);
        printRow(s.name, rig, seconds);
    }
    for (bool grouped : {false, true}) {
        Rig rig(grouped);
        FrameSource source(50);
        rig.resetCosts();
        const double elapsed = runSaturated(rig, source, seconds);
        printRow(grouped ? "grouped display, 50 ids, back to back (512)" : "live display, 50 ids, back to back (512)",
                 rig, elapsed);
    }
    {
        Rig rig(true);
        FrameSource source(100000);
        warmUp(rig, source, 100000);
        rig.resetCosts();
        const double elapsed = runSaturated(rig, source, seconds);
        printRow("grouped display, 100000 ids, back to back", rig, elapsed);
    }
    sustainableRate("live display, 50 ids", false, 50);
    sustainableRate("grouped display, 50 ids", true, 50);
    sustainableRate("grouped display, 100000 ids", true, 100000);
    {
        // A resume or a switch to the grouped display after a long time inactive.
        Rig rig(false);
        FrameSource source(100000);
        // 196 batches cover all 100000 identifiers while the grouped model is inactive, which
        // leaves it the whole catch-up.
        for (int i = 0; i < 100000 / 512 + 1; ++i)
            rig.deliver(source.batch(512));
        const qint64 t = threadNs();
        // The proxy is attached before the activation, so the time includes the proxy's handling
        // of the inserted rows.
        rig.proxy.setSourceModel(&rig.grouped);
        rig.grouped.setActive(true);
        std::printf("catch-up: setActive(true) inserting %d groups through the proxy: %.1f ms\n",
                    rig.grouped.rowCount(), double(threadNs() - t) / 1e6);
    }
    {
        // The statistics' top-five tick over 10^6 distinct identifiers.
        CanStatistics stats;
        FrameSource source(1000000);
        qint64 first = 0;
        // 100 batches of 10000 bring each identifier exactly once, so the tables grow throughout;
        // `first` keeps the slowest tick of that phase.
        for (int i = 0; i < 1000000 / 10000; ++i) {
            stats.onFramesReceivedBatch(source.batch(10000));
            const qint64 t = threadNs();
            stats.updateTop5Statistics();
            first = std::max(first, threadNs() - t);
        }
        // The source starts its second round here, so these frames hit known identifiers only and
        // the ticks show the cost at full size.
        Cost steady;
        for (int i = 0; i < 20; ++i) {
            stats.onFramesReceivedBatch(source.batch(6000)); // 300 ms at 20 000 frames/s
            const qint64 t = threadNs();
            stats.updateTop5Statistics();
            steady.add(threadNs() - t);
        }
        std::printf("top-five tick, 10^6 ids: filling max %.2f ms; steady (6000 frames) mean %.2f ms, max %.2f ms\n",
                    double(first) / 1e6, double(steady.ns) / steady.calls / 1e6, double(steady.maxNs) / 1e6);
    }
    std::printf("\n");
}

// ---- single operations ----

void BM_AppendFramesWithHistory(benchmark::State &state)
{
    CanMessageModel model(nullptr, 100000, true);
    // The refresh is called by hand after every tenth batch, so the mix of work is the same on any
    // machine.
    model.findChild<QTimer *>()->stop();
    FrameSource source(50);
    const QList<CanFrame> batch = source.batch(100);
    int n = 0;
    for (auto _ : state) {
        model.appendFrames(batch);
        if (++n % 10 == 0)
            model.onRefreshTimer(); // 1 000 frames per refresh, as at 20 000 frames/s
    }
    state.SetItemsProcessed(state.iterations() * batch.size());
}
BENCHMARK(BM_AppendFramesWithHistory);

// Times one sync period of updates with the proxy attached. Each identifier is inserted and synced
// before the loop, so the loop sees changes to existing groups only.
void BM_GroupedUpdate(benchmark::State &state)
{
    CanAggregateModel grouped;
    grouped.setActive(true);
    CanFilterProxyModel proxy;
    proxy.setSourceModel(&grouped);
    FrameSource source(quint32(state.range(0)));
    quint64 seq = 0;
    for (int i = 0; i < state.range(0); ++i) {
        for (const CanFrame &f : source.batch(1))
            grouped.updateFrame(++seq, f);
    }
    grouped.syncNow();
    // With 50 ids each group changes 13 or 14 times per sync; with 100000 ids the batch touches
    // 660 different groups.
    const QList<CanFrame> batch = source.batch(660); // one 33 ms sync at 20 000 frames/s
    for (auto _ : state) {
        for (const CanFrame &f : batch)
            grouped.updateFrame(++seq, f);
        grouped.syncNow();
    }
    state.SetItemsProcessed(state.iterations() * batch.size());
}
BENCHMARK(BM_GroupedUpdate)->Arg(50)->Arg(100000);

void BM_StatisticsBatch(benchmark::State &state)
{
    CanStatistics stats;
    FrameSource source(50);
    const QList<CanFrame> batch = source.batch(100);
    int n = 0;
    for (auto _ : state) {
        stats.onFramesReceivedBatch(batch);
        // 60 batches of 100 are 6000 frames, one 300 ms tick at 20000 frames/s.
        if (++n % 60 == 0)
            stats.updateTop5Statistics();
    }
    state.SetItemsProcessed(state.iterations() * batch.size());
}
BENCHMARK(BM_StatisticsBatch);

// One iteration covers both role lookups, so the reported time is their sum. DoNotOptimize keeps
// the compiler from dropping the unused results.
void BM_FrameDataSearchRoles(benchmark::State &state)
{
    FrameSource source(50);
    const CanFrame frame = source.batch(1).first();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CanMessageModel::frameData(frame, 260, 0, CanMessageModel::AbsoluteTime, 0, {}));
        benchmark::DoNotOptimize(CanMessageModel::frameData(frame, 263, 0, CanMessageModel::AbsoluteTime, 0, {}));
    }
}
BENCHMARK(BM_FrameDataSearchRoles);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir cache;
    // Has to run before the first model with a history is built. `cache` lives until main returns,
    // after the models are gone, and then removes its folder.
    CanTraceHistory::setDefaultFoldersForTesting(cache.path() + QStringLiteral("/trace-cache"), QString());
    bool paced = true;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--no-paced") == 0)
            paced = false;
    }
    // The paced part runs before the benchmark library starts, so the options for that library do
    // not affect it.
    if (paced)
        pacedScenarios();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
