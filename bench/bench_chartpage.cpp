// The live chart page's refresh on the real manager, offscreen. Not a test.
//
//   refresh  1, 4 and 16 visible tracks of 16 with full windows (100,000 samples each, one a
//            millisecond, 10 s shown) on a 1,200 px canvas: the page's refresh() (the
//            snapshot built in C++, handed to JavaScript, the automatic range) and the
//            drawing (the Canvas's onPaint drawing the axes, then its rasterising, on the
//            GUI thread or the canvas's own; the plot item's series, as triangles or painted
//            on the pool; and the window's frame, grabbed), median and
//            worst over a run of refreshes: the GUI thread's parts, the wait for the
//            canvas's thread, the time until the new picture was grabbed and the CPU time of
//            the other threads, beside a grabbed frame with nothing repainted (the readback
//            and the rest of the page);
//   load     16 recording tracks on the wall clock, a 5 ms timer on the GUI thread standing
//            in for the device poll and feeding every frame due at the chosen rate, the page
//            visible and following the manager's 50 ms refresh: the gaps between polls
//            against the receive ring's margin, the CPU time of the GUI thread and of the
//            others per second, and every fed frame stored as a sample.
//
// BENCH_CHARTPAGE_STRATEGY=immediate or threaded overrides the canvas's render strategy.
// Every figure is printed again as "result chartpage.tracksN.FIGURE VALUE UNIT" (and
// chartpage.load.FIGURE).
//
// Usage: bench_chartpage [refreshes per case, default 60] [load seconds, default 10]
//                        [frames/s, default 30000]
// The platform is the caller's (QT_QPA_PLATFORM); without one it runs offscreen.

#include "chartfixture.h"
#include "chartqmltypes.h"
#include "realtimechartmanager.h"
#include "scenegraphchoice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using ChartTest::frame;
using ChartTest::row;
using ChartTest::settings;

namespace {

constexpr int kCanvasWidth = 1200;
constexpr int kRing = 131072; // records in the SDK's receive ring

struct Stats
{
    double median = 0, worst = 0;
};

Stats stats(std::vector<double> ms)
{
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

QVariantList rows(int visible)
{
    QVariantList list;
    // Line, step and scatter in turn.
    for (int i = 0; i < 16; ++i)
        list << row({{"idHex", QString::number(0x100 + i, 16)}, {"visible", i < visible},
                     {"factor", 0.01}, {"offset", -40.0}, {"style", i % 3}}, i);
    return list;
}

// Records the moment the Canvas's own onPaint handler has returned: this connection is made
// after the page's, so it runs after it.
class PaintProbe : public QObject
{
    Q_OBJECT
public:
    QElapsedTimer *clock = nullptr;
    qint64 paintedAt = -1;
public slots:
    void painted() { paintedAt = clock->nsecsElapsed(); }
};

class PageRig
{
public:
    explicit PageRig(RealtimeChartManager &manager)
    {
        registerChartQmlTypes();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("ChartBackend"), &manager);
        QQmlComponent component(&engine);
        component.setData(QByteArrayLiteral(
                              "import QtQuick\n"
                              "import brivet\n"
                              "Window {\n"
                              "  width: 1500; height: 760; visible: true; color: \"#FFFFFF\"\n"
                              // Reading a pixel back waits for the canvas's own thread to
                              // finish every paint handed to it before.
                              "  function drain(canvas) { canvas.getContext(\"2d\").getImageData(0, 0, 1, 1) }\n"
                              "  RealtimeChartView { objectName: \"page\"; anchors.fill: parent\n"
                              "    panelColor: \"#FFFFFF\"; txColor: \"#2F81F7\"; successGreen: \"#3FB950\" }\n"
                              "}\n"),
                          QUrl(QStringLiteral("qrc:/bench/chartpage.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        page = window->findChild<QQuickItem *>(QStringLiteral("page"));
        canvas = window->findChild<QQuickItem *>(QStringLiteral("chartCanvas"));
        // Before the first paint makes the context: the page's strategy unless told otherwise.
        const QByteArray strategy = qgetenv("BENCH_CHARTPAGE_STRATEGY");
        if (strategy == "immediate")
            canvas->setProperty("renderStrategy", 0);
        else if (strategy == "threaded")
            canvas->setProperty("renderStrategy", 1);
        QElapsedTimer waited;
        waited.start();
        while (!window->isExposed() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Widen the window until the canvas itself is 1,200 px wide.
        for (int i = 0; i < 4 && int(canvas->width()) != kCanvasWidth; ++i) {
            settle();
            window->setWidth(window->width() + kCanvasWidth - int(canvas->width()));
        }
        settle();
        probe.clock = &clock;
        QObject::connect(canvas, SIGNAL(paint(QRect)), &probe, SLOT(painted()));
    }

    // Lets the layouts follow a size change and draws a frame.
    void settle()
    {
        QCoreApplication::processEvents();
        window->grabWindow();
        QCoreApplication::processEvents();
    }

    // Returns once the canvas's thread, if it has one, has rasterised every paint so far.
    void drain() { QMetaObject::invokeMethod(window.get(), "drain", Q_ARG(QVariant, QVariant::fromValue(canvas))); }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *page = nullptr;
    QQuickItem *canvas = nullptr;
    QElapsedTimer clock;
    PaintProbe probe;
};

const char *strategyName(const QQuickItem *canvas)
{
    switch (canvas->property("renderStrategy").toInt()) {
    case 0: return "Immediate";
    case 1: return "Threaded";
    case 2: return "Cooperative";
    default: return "other";
    }
}

// CPU nanoseconds run by the threads of this process other than the calling one (the GUI
// thread), from the scheduler's own accounting.
qint64 otherThreadsCpuNs()
{
    const QString self = QString::number(gettid());
    qint64 total = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task == self)
            continue;
        QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

qint64 threadCpuNs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(0).toLongLong();
}

// The scene graph a window really draws with (offscreen without OpenGL falls back to the
// software one whatever was asked for).
const char *backendName(const QQuickWindow *window)
{
    switch (window ? window->rendererInterface()->graphicsApi() : QQuickWindow::graphicsApi()) {
    case QSGRendererInterface::Software: return "software";
    case QSGRendererInterface::OpenGL: return "OpenGL";
    case QSGRendererInterface::Vulkan: return "Vulkan";
    default: return "other";
    }
}

void refreshCost(int runs)
{
    std::printf("refresh, 16 tracks x 100000 samples (10000 in the 10 s window), canvas %d px\n", kCanvasWidth);
    for (int visible : {1, 4, 16}) {
        RealtimeChartManager manager;
        ChartTest::SteppedClock clock;
        clock.attach(manager);
        manager.setConnected(true);
        manager.applyConfiguration(rows(visible), settings({{"maxSamples", 100000}, {"retentionSeconds", 600}}));
        manager.start();
        QList<CanFrame> batch(16);
        for (int t = 0; t < 100000; ++t) {
            clock.ns = qint64(t) * 1000000;
            for (int i = 0; i < 16; ++i) {
                QByteArray d(8, 0);
                const int v = (t * (i + 1) / 8 + (t % 97) * 31 + i * 2000) & 0xFFFF;
                d[0] = char(v & 0xFF);
                d[1] = char(v >> 8);
                batch[i] = frame(quint32(0x100 + i), d, false, false, quint64(t) * 1000 + quint64(i));
            }
            manager.receiveFrames(batch);
        }
        // Paused, so only the refreshes asked for here draw.
        manager.stop();

        PageRig rig(manager);
        if (visible == 1)
            std::printf("scene graph %s\n", backendName(rig.window.get()));
        // The software scene graph draws no geometry: there the plot item paints the series
        // into a picture, and the new picture counted is the frame after the canvas's axes.
        const bool seriesBySceneGraph =
            rig.window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software;
        // Per refresh, on the GUI thread: refresh() (snapshot and hand-over), onPaint, the rest
        // of the frame (with the Immediate strategy the rasterising too) and its grab; then,
        // waited for, the canvas thread's rasterising still to come; the sum of the GUI
        // thread's parts; the time until a frame with the new picture was grabbed; and the CPU
        // time of the other threads.
        std::vector<double> snapshot, paint, render, drain, gui, ready, other, idle;
        int missed = 0;
        for (int r = 0; r < runs + 3; ++r) {
            // Each refresh starts with the canvas idle, no paint of the one before in flight.
            for (int i = 0; i < 100 && rig.page->property("paintsInFlight").toInt() > 0; ++i) {
                rig.drain();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            rig.clock.restart();
            rig.probe.paintedAt = -1;
            const qint64 otherBefore = otherThreadsCpuNs();
            QMetaObject::invokeMethod(rig.page, "refresh");
            const qint64 refreshed = rig.clock.nsecsElapsed();
            rig.window->grabWindow();
            const qint64 framed = rig.clock.nsecsElapsed();
            rig.drain();
            const qint64 drained = rig.clock.nsecsElapsed();
            // The end of the paint reaches the page through the event loop (painted()).
            QCoreApplication::processEvents();
            // The frame that shows the new picture (with Immediate already the first one).
            const QImage frameImage = rig.window->grabWindow();
            qint64 end = rig.clock.nsecsElapsed();
            const qint64 otherCpu = otherThreadsCpuNs() - otherBefore;
            // Where the plot item draws the series, the frame that ran onPaint synchronised the
            // item's new geometry too: that first frame shows the new picture.
            if (seriesBySceneGraph)
                end = framed;
            // The same frame with nothing to repaint: what the window costs without the plot.
            rig.clock.restart();
            rig.window->grabWindow();
            const qint64 bare = rig.clock.nsecsElapsed();
            if (r < 3)
                continue; // warm-up
            idle.push_back(bare / 1e6);
            if (rig.probe.paintedAt < 0) {
                ++missed;
                continue;
            }
            snapshot.push_back(refreshed / 1e6);
            paint.push_back((rig.probe.paintedAt - refreshed) / 1e6);
            render.push_back((framed - rig.probe.paintedAt) / 1e6);
            drain.push_back((drained - framed) / 1e6);
            gui.push_back(framed / 1e6);
            ready.push_back(end / 1e6);
            other.push_back(otherCpu / 1e6);
            if (r == runs + 2 && qEnvironmentVariableIsSet("BENCH_CHARTPAGE_PICTURES"))
                frameImage.save(QStringLiteral("%1/bench_chartpage_%2.png")
                                    .arg(qEnvironmentVariable("BENCH_CHARTPAGE_PICTURES"))
                                    .arg(visible));
        }
        // Refreshes every 50 ms for 3 s with the window drawing on its own: whether the
        // canvas's thread keeps up, or paints queue up behind it.
        QTimer pacer;
        pacer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pacer, &QTimer::timeout, [&rig] { QMetaObject::invokeMethod(rig.page, "refresh"); });
        pacer.start(50);
        QEventLoop pacedLoop;
        QTimer::singleShot(3000, &pacedLoop, &QEventLoop::quit);
        const qint64 pacedOtherBefore = otherThreadsCpuNs(), pacedGuiBefore = threadCpuNs();
        pacedLoop.exec();
        pacer.stop();
        const double pacedGui = (threadCpuNs() - pacedGuiBefore) / 1e6 / 3.0;
        const double pacedOther = (otherThreadsCpuNs() - pacedOtherBefore) / 1e6 / 3.0;
        QElapsedTimer backlog;
        backlog.start();
        rig.drain();
        const double backlogMs = backlog.nsecsElapsed() / 1e6;

        const QVariantMap plot = manager.snapshot(10, kCanvasWidth);
        int points = 0;
        for (const QVariant &s : plot.value(QStringLiteral("series")).toList())
            points += int(s.toMap().value(QStringLiteral("points")).toList().size());
        const Stats s = stats(snapshot), p = stats(paint), d = stats(render), w = stats(drain), g = stats(gui),
                    t = stats(ready), o = stats(other), i = stats(idle);
        std::printf("  %2d visible (%5d points, canvas %d px, %s):\n"
                    "     GUI thread: snapshot + hand-over %6.2f / %6.2f | onPaint %6.2f / %6.2f | "
                    "rest of the frame %6.2f / %6.2f | sum %6.2f / %6.2f ms\n"
                    "     then waited for the canvas thread %6.2f / %6.2f | until the new picture %6.2f / %6.2f ms | "
                    "CPU of the other threads %6.2f / %6.2f ms | a frame with no repaint %5.2f / %5.2f ms "
                    "(median / worst)%s\n",
                    visible, points, int(rig.canvas->width()), strategyName(rig.canvas), s.median, s.worst,
                    p.median, p.worst, d.median, d.worst, g.median, g.worst, w.median, w.worst, t.median, t.worst,
                    o.median, o.worst, i.median, i.worst, missed ? " (some refreshes drew nothing)" : "");
        std::printf("     refreshed every 50 ms for 3 s: CPU per second GUI thread %.0f ms, other threads %.0f ms; "
                    "then the canvas thread still had %.1f ms of paints to do\n",
                    pacedGui, pacedOther, backlogMs);
        const auto result = [visible](const char *figure, double value, const char *unit) {
            std::printf("result chartpage.tracks%d.%s %.4g %s\n", visible, figure, value, unit);
        };
        result("points", points, "points");
        result("snapshot_p50", s.median, "ms");
        result("snapshot_worst", s.worst, "ms");
        result("onpaint_p50", p.median, "ms");
        result("onpaint_worst", p.worst, "ms");
        result("frame_p50", d.median, "ms");
        result("frame_worst", d.worst, "ms");
        result("gui_p50", g.median, "ms");
        result("gui_worst", g.worst, "ms");
        result("picture_p50", t.median, "ms");
        result("picture_worst", t.worst, "ms");
        result("other_threads_p50", o.median, "ms");
        result("paced.gui_cpu", pacedGui, "ms/s");
        result("paced.other_cpu", pacedOther, "ms/s");
        result("paced.backlog", backlogMs, "ms");
    }
}

void load(int seconds, int rate)
{
    RealtimeChartManager manager; // the wall clock, its own 50 ms precise refresh timer
    manager.setConnected(true);
    manager.applyConfiguration(rows(16), settings({{"maxSamples", 100000}, {"retentionSeconds", 600}}));
    PageRig rig(manager);
    int swaps = 0;
    QObject::connect(rig.window.get(), &QQuickWindow::frameSwapped, [&swaps] { ++swaps; });
    int refreshes = 0;
    QObject::connect(&manager, &RealtimeChartManager::updated, [&refreshes] { ++refreshes; });
    manager.start();

    QList<CanFrame> templates;
    for (int i = 0; i < 16; ++i)
        templates << frame(quint32(0x100 + i), QByteArray(8, char(i)));
    QElapsedTimer wall;
    wall.start();
    qint64 fed = 0, lost = 0, lastTick = 0;
    quint64 count = 0;
    std::vector<double> gaps, poll;
    QTimer poller;
    poller.setTimerType(Qt::PreciseTimer);
    poller.setInterval(5);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        const qint64 now = wall.nsecsElapsed();
        gaps.push_back((now - lastTick) / 1e6);
        lastTick = now;
        // Every frame the bus carried since the last poll; what exceeds the ring is lost.
        const qint64 due = now * rate / 1000000000LL - fed - lost;
        const qint64 take = std::min<qint64>(due, kRing);
        lost += due - take;
        QList<CanFrame> batch;
        batch.reserve(int(take));
        for (qint64 i = 0; i < take; ++i, ++count) {
            CanFrame f = templates.at(int(count % 16));
            f.data[0] = char(count & 0xFF);
            f.data[1] = char((count >> 8) & 0xFF);
            f.timestampUs = quint64(now / 1000) + quint64(i);
            batch.append(f);
        }
        QElapsedTimer t;
        t.start();
        manager.receiveFrames(batch);
        poll.push_back(t.nsecsElapsed() / 1e6);
        fed += take;
    });
    poller.start();
    const qint64 guiBefore = threadCpuNs(), otherBefore = otherThreadsCpuNs(), wallBefore = wall.nsecsElapsed();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wallSeconds = (wall.nsecsElapsed() - wallBefore) / 1e9;
    const double guiMs = (threadCpuNs() - guiBefore) / 1e6 / wallSeconds;
    const double otherMs = (otherThreadsCpuNs() - otherBefore) / 1e6 / wallSeconds;
    poller.stop();
    manager.stop();
    const Stats g = stats(gaps), p = stats(poll);
    std::printf("load, %d frames/s into 16 recording tracks, page visible on a %d px canvas (%s), %d s:\n"
                "  CPU per second: GUI thread %.0f ms, other threads %.0f ms\n"
                "  polls %zu, gap median %.2f worst %.2f ms (the ring bridges %.0f ms); poll median %.3f worst %.3f ms;\n"
                "  refreshes %d, frames drawn %d; frames fed %lld, lost %lld, samples stored %d (%s)\n",
                rate, int(rig.canvas->width()), strategyName(rig.canvas), seconds, guiMs, otherMs, gaps.size(), g.median, g.worst, kRing * 1000.0 / rate,
                p.median, p.worst, refreshes, swaps, static_cast<long long>(fed), static_cast<long long>(lost),
                manager.sampleCount(), manager.sampleCount() == fed && lost == 0 ? "none lost" : "FRAMES LOST");
    std::printf("result chartpage.load.gui_cpu %.4g ms/s\n", guiMs);
    std::printf("result chartpage.load.other_cpu %.4g ms/s\n", otherMs);
    std::printf("result chartpage.load.poll_gap_p50 %.4g ms\n", g.median);
    std::printf("result chartpage.load.poll_gap_worst %.4g ms\n", g.worst);
    std::printf("result chartpage.load.frames_drawn %d frames\n", swaps);
    std::printf("result chartpage.load.frames_lost %lld frames\n", static_cast<long long>(lost));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The scene graph the application would take here.
    SceneGraphChoice::apply();
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    const int rate = argc > 3 ? std::max(1000, atoi(argv[3])) : 30000;
#ifdef NDEBUG
    const char *build = "release";
#else
    const char *build = "debug";
#endif
    std::printf("build: %s; platform %s\n", build, qPrintable(QGuiApplication::platformName()));
    refreshCost(runs);
    load(seconds, rate);
    return 0;
}

#include "bench_chartpage.moc"
