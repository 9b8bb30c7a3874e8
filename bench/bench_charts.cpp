// Live chart costs on the GUI thread: the snapshot of full caches (the map's C++ build, and
// with the hand-over to JavaScript and a walk over every point as the page does; the page's
// form built as JavaScript values with typed-array columns and walked the same way), the CSV
// export of 16 x 100 000 rows against the straightforward text-stream exporter, and the
// receive path at 30 000 frames/s into 16 tracks with a refresh every 50 ms.
//   bench_charts [folder for the CSV files, default the system's temporary folder]
// Figures are also printed as lines "result NAME VALUE UNIT".

#include "benchresult.h"
#include "chartfixture.h"
#include "realtimechartmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJSEngine>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

using ChartTest::frame;
using ChartTest::row;
using ChartTest::settings;

namespace {

// Returns the highest resident size the process has reached so far, in KiB. The kernel keeps this
// mark for the whole process and does not lower it when memory is freed, so two readings show only
// growth beyond the earlier peak. The result is -1 where the status file can't be opened or has no
// such line.
long peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the text is read whole and then split.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

struct Stats
{
    double median = 0, worst = 0;
};

// Takes the samples by value, so sorting leaves the caller's vector in its order. It needs at
// least one sample. With an even count the median is the upper of the two middle values: 40 runs
// give index 20, the 21st smallest.
Stats stats(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// Builds n track rows with the identifiers 0x100, 0x101 and so on, written as hex text; the first
// `visible` of them are shown. fill() sends frames with the same identifiers, so the two must
// change together.
QVariantList rows(int n, int visible)
{
    QVariantList list;
    for (int i = 0; i < n; ++i)
        list << row({{"idHex", QString::number(0x100 + i, 16)}, {"visible", i < visible},
                     {"factor", 0.01}, {"offset", -40.0}}, i);
    return list;
}

// 16 tracks with 100 000 samples each, one per millisecond of recording clock.
void fill(RealtimeChartManager &manager, ChartTest::SteppedClock &clock, int visible)
{
    manager.setConnected(true);
    // The 100 000 steps of 1 ms span about 100 s, well inside the 600 s retention, and equal the
    // sample limit, so the caches end up full without outgrowing either setting.
    manager.applyConfiguration(rows(16, visible), settings({{"maxSamples", 100000}, {"retentionSeconds", 600}}));
    manager.start();
    QList<CanFrame> batch(16);
    for (int t = 0; t < 100000; ++t) {
        // The clock moves before the batch is handed over, so all 16 frames of a step arrive at
        // the same millisecond.
        clock.ns = qint64(t) * 1000000;
        for (int i = 0; i < 16; ++i) {
            QByteArray d(8, 0);
            // A ramp of its own slope for each track with a small sawtooth on top, wrapped to 16
            // bits and stored low byte first. For t = 100 and i = 1 it is 200 + 3 * 31 = 293, or
            // 0x0125, sent as 25 01.
            const int v = (t * (i + 1) + (t % 97) * 31) & 0xFFFF;
            d[0] = char(v & 0xFF);
            d[1] = char(v >> 8);
            // The last argument grows by 1000 per step and by 1 per frame within it, so no two
            // frames share a value.
            batch[i] = frame(quint32(0x100 + i), d, false, false, quint64(t) * 1000 + quint64(i));
        }
        manager.receiveFrames(batch);
    }
}

void snapshots()
{
    std::printf("snapshot, 16 tracks x 100000 samples, 10 s window (10000 samples each in it)\n");
    for (int visible : {1, 4, 16}) {
        RealtimeChartManager manager;
        ChartTest::SteppedClock clock;
        clock.attach(manager);
        fill(manager, clock, visible);
        QJSEngine engine;
        // Summing the fields forces the script to read every property of every point, which is the
        // cost to be measured.
        QJSValue walk = engine.evaluate(QStringLiteral(
            "(function(plot) { var n = 0; var s = plot.series;"
            "  for (var i = 0; i < s.length; ++i) { var p = s[i].points;"
            "    for (var j = 0; j < p.length; ++j) { var q = p[j]; n += q.x + q.y + q.segment; } }"
            "  return n; })"));
        // The manager lives on the stack and has no parent. Without this the engine would take
        // ownership of it on wrapping and could delete it during garbage collection.
        QJSEngine::setObjectOwnership(&manager, QJSEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("ChartBackend"), engine.newQObject(&manager));
        // The page's form: built as JavaScript values by the manager, its columns walked the
        // same way.
        QJSValue pageWalk = engine.evaluate(QStringLiteral(
            "(function(budget) { var plot = ChartBackend.plotSnapshot(10, budget); var n = 0; var s = plot.series;"
            "  for (var i = 0; i < s.length; ++i) { var x = s[i].x, y = s[i].y, g = s[i].segment;"
            "    for (var j = 0; j < x.length; ++j) n += x[j] + y[j] + g[j]; }"
            "  return n; })"));
        for (int budget : {1000, 1200, 2000}) {
            // The smaller track counts run at 1200 only, which leaves five combinations: one each
            // for 1 and 4 visible tracks, three for 16.
            if (visible != 16 && budget != 1200)
                continue;
            std::vector<double> build, total, page;
            int points = 0;
            for (int r = 0; r < 40; ++r) {
                QElapsedTimer t;
                t.start();
                const QVariantMap plot = manager.snapshot(10, budget);
                build.push_back(t.nsecsElapsed() / 1e6);
                walk.call({engine.toScriptValue(plot)});
                // The timer has run on since before the snapshot, so this figure includes the
                // build time stored above.
                total.push_back(t.nsecsElapsed() / 1e6);
                // Counted after both readings and before the restart, so the counting is in
                // neither figure. The reset keeps the count to one run instead of a sum over 40.
                points = 0;
                for (const QVariant &s : plot.value("series").toList())
                    points += int(s.toMap().value("points").toList().size());
                t.restart();
                const QJSValue sum = pageWalk.call({budget});
                // An exception in the script comes back as an error value and would otherwise pass
                // for a very fast run.
                if (sum.isError())
                    std::printf("%s\n", qPrintable(sum.toString()));
                page.push_back(t.nsecsElapsed() / 1e6);
            }
            const Stats b = stats(build), a = stats(total), p = stats(page);
            std::printf("  %2d visible, budget %4d: %5d points; map: C++ build median %.2f ms worst %.2f ms, "
                        "build + hand-over + JS walk median %.2f ms worst %.2f ms; "
                        "JavaScript form: build + JS walk median %.2f ms worst %.2f ms\n",
                        visible, budget, points, b.median, b.worst, a.median, a.worst, p.median, p.worst);
            const QString name = QStringLiteral("charts.snapshot.visible%1.budget%2").arg(visible).arg(budget);
            benchresult::print(name + QStringLiteral(".build_p50"), b.median, "ms");
            benchresult::print(name + QStringLiteral(".build_worst"), b.worst, "ms");
            benchresult::print(name + QStringLiteral(".map_walk_p50"), a.median, "ms");
            benchresult::print(name + QStringLiteral(".page_walk_p50"), p.median, "ms");
            benchresult::print(name + QStringLiteral(".page_walk_worst"), p.worst, "ms");
        }
    }
}

// Writes the same records with both exporters, times each and compares the files byte by byte. The
// reference goes first, so the last peak reading exceeds the middle one only if the fast export
// needs more memory than anything before it.
void csv(const QString &folder)
{
    RealtimeChartManager manager;
    ChartTest::SteppedClock clock;
    clock.attach(manager);
    fill(manager, clock, 16);
    std::printf("CSV export, %d rows (peak RSS before %ld KiB)\n", manager.sampleCount(), peakRssKiB());

    const QString referencePath = QDir(folder).filePath(QStringLiteral("bench_charts_reference.csv"));
    const QString fastPath = QDir(folder).filePath(QStringLiteral("bench_charts_fast.csv"));
    QElapsedTimer t;
    t.start();
    {
        QSaveFile file(referencePath);
        file.open(QIODevice::WriteOnly);
        ChartTest::referenceCsv(file, manager.trackRecords());
        // The data goes to a temporary file until the commit renames it, so the commit belongs
        // inside the timed part.
        file.commit();
    }
    const double reference = t.nsecsElapsed() / 1e9;
    const long afterReference = peakRssKiB();
    t.restart();
    manager.exportCsv(QUrl::fromLocalFile(fastPath));
    const double fast = t.nsecsElapsed() / 1e9;
    const qint64 bytes = QFileInfo(fastPath).size();
    QFile a(referencePath), b(fastPath);
    a.open(QIODevice::ReadOnly);
    b.open(QIODevice::ReadOnly);
    // Equal sizes are checked first, so both files reach their end together; the loop then
    // compares 1 MiB at a time and stops at the first difference.
    bool same = a.size() == b.size();
    while (same && !a.atEnd())
        same = a.read(1 << 20) == b.read(1 << 20);
    std::printf("  reference (text stream) %.2f s, fast %.2f s, ratio %.2fx, %lld bytes, identical %s, "
                "peak RSS after reference %ld KiB, after fast %ld KiB\n",
                reference, fast, reference / fast, static_cast<long long>(bytes), same ? "yes" : "NO",
                afterReference, peakRssKiB());
    benchresult::print("charts.csv.reference", reference, "s");
    benchresult::print("charts.csv.export", fast, "s");
    benchresult::print("charts.csv.ratio_reference", reference / fast, "x");
    benchresult::print("charts.csv.identical", same ? 1 : 0, "bool");
    // Plain arithmetic, not a measurement: 131072 records last about 16.4 s at 8000 frames/s and
    // 4.4 s at 30000.
    std::printf("  the ring of 131072 records bridges %.1f s at 8000 frames/s and %.1f s at 30000 frames/s\n",
                131072 / 8000.0, 131072 / 30000.0);
    QFile::remove(referencePath);
    QFile::remove(fastPath);
}

void receivePath()
{
    // One second of a 30 000 frames/s bus in 5 ms polls, 16 recording tracks, a refresh with
    // a 16-track snapshot at 1 200 px every 50 ms, on full caches.
    RealtimeChartManager manager;
    ChartTest::SteppedClock clock;
    clock.attach(manager);
    fill(manager, clock, 16);
    QList<CanFrame> templates;
    for (int i = 0; i < 16; ++i)
        templates << frame(quint32(0x100 + i), QByteArray(8, char(i)));
    templates << frame(0x7FF, QByteArray(8, 0)); // a frame no track takes
    ChartTest::FrameFeeder feeder(templates, 30000);
    std::vector<double> poll, refresh;
    double busy = 0;
    for (int seconds = 0; seconds < 3; ++seconds) {
        for (int tick = 0; tick < 200; ++tick) {
            // Only the stepped clock advances; the loop never waits. Three seconds of bus time are
            // 600 polls, run as fast as the machine allows.
            clock.advanceMs(5);
            // The batch is made before the timer starts, so generating frames does not count as
            // receive cost.
            const QList<CanFrame> batch = feeder.nextBatch();
            QElapsedTimer t;
            t.start();
            manager.receiveFrames(batch);
            poll.push_back(t.nsecsElapsed() / 1e6);
            // True on ticks 9, 19, 29 and so on: every tenth 5 ms poll, hence one refresh per 50
            // ms and 20 per second.
            if (tick % 10 == 9) {
                t.restart();
                manager.tick();
                manager.snapshot(10, 1200);
                refresh.push_back(t.nsecsElapsed() / 1e6);
                busy += refresh.back();
            }
            // Polls and refreshes add up here; divided by the three simulated seconds, the sum is
            // the GUI thread's milliseconds of work per second of bus traffic.
            busy += poll.back();
        }
    }
    const Stats p = stats(poll), r = stats(refresh);
    std::printf("receive path, 30000 frames/s, 16 tracks on full caches: poll of 150 frames median %.3f ms "
                "worst %.3f ms; tick + snapshot median %.2f ms worst %.2f ms; GUI-thread time %.0f ms per s; "
                "%d samples/s stored\n",
                p.median, p.worst, r.median, r.worst, busy / 3, int(manager.currentSampleRate()));
    benchresult::print("charts.receive30k.poll_p50", p.median, "ms");
    benchresult::print("charts.receive30k.poll_worst", p.worst, "ms");
    benchresult::print("charts.receive30k.refresh_p50", r.median, "ms");
    benchresult::print("charts.receive30k.refresh_worst", r.worst, "ms");
    benchresult::print("charts.receive30k.gui_time", busy / 3, "ms/s");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
#ifdef NDEBUG
    // Printed first because timings from debug and release builds can't be compared.
    std::printf("build: release\n");
#else
    std::printf("build: debug\n");
#endif
    snapshots();
    receivePath();
    // The peak memory printed before the export also covers the two benchmarks above, since they
    // run in the same process.
    csv(folder);
    return 0;
}
