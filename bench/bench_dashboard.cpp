// The dashboard's trace list under load: the real main window, built the way the program
// builds it, on the simulated adapter. Not a test.
//
// Scenarios:
//   follow   about 30,000 frames/s of mixed classic and CAN FD traffic with Auto-scroll
//            ticked, live and grouped; once as the window draws by itself (CPU per thread,
//            frame durations) and once paced, with a new frame asked for after every swap
//            (the gaps a stall would leave);
//   scroll   the live ring at 100,000 rows, traffic stopped: wheel notches from the newest
//            rows upwards, scroll-bar drags to the oldest rows and back, long flicks; again
//            in grouped mode;
//   frozen   wheel turns while the bus stays saturated: the frozen page must stay put;
//   steady   the window left alone on the dashboard with Auto-scroll ticked, once at the
//            chosen rate and once on the demo bus (its own periodic traffic, about 250
//            frames/s, and its bus reports): the CPU of the whole process, every thread
//            (Mesa's rasteriser threads included), and the frames drawn per second. A
//            window that draws only what changed draws at the rate of its visible updates.
// Each reports the frame durations (beforeSynchronizing to frameSwapped), the gaps between
// swaps, the lateness of a 5 ms timer on the GUI thread, the time of each live-model
// refresh and, for the runs with traffic, whether every frame reached the trace.
//
// Usage: bench_dashboard [seconds of traffic per run, default 8] [frames/s, default 30000]
// The platform is the caller's (QT_QPA_PLATFORM, or a display such as xvfb-run -a); without
// either it runs offscreen. BENCH_ONLY=steady runs the steady scenarios alone.
// Figures are also printed as lines "result NAME VALUE UNIT".

#include "appconfig.h"
#include "benchresult.h"
#include "brivet_api.h"
#include "brivetmanager.h"
#include "canmessagemodel.h"
#include "canstatistics.h"
#include "cantracehistory.h"
#include "runapplication.h"
#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
#include "usbdevice.h"
#include "usbos.h"

#include <QDir>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMetaProperty>
#include <QPointer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

int g_seconds = 8;
int g_rate = 30000;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template<typename Pred>
bool waitFor(Pred pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        runFor(5);
    }
    return true;
}

// Items by objectName through the visual tree, which also holds the attached scroll bar.
QQuickItem *findItem(QQuickItem *from, const char *name)
{
    if (from->objectName() == QLatin1String(name))
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// ---------------------------------------------------------------- threads

std::map<int, std::pair<QString, double>> sampleThreads()
{
    std::map<int, std::pair<QString, double>> out;
    const QDir dir(QStringLiteral("/proc/self/task"));
    for (const QString &tid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(dir.filePath(tid) + QStringLiteral("/comm"));
        QFile sched(dir.filePath(tid) + QStringLiteral("/schedstat"));
        QString name;
        double seconds = 0;
        if (comm.open(QIODevice::ReadOnly))
            name = QString::fromLatin1(comm.readAll().trimmed());
        if (sched.open(QIODevice::ReadOnly))
            seconds = sched.readAll().split(' ').value(0).toDouble() / 1e9;
        out[tid.toInt()] = {name, seconds};
    }
    return out;
}

// CPU seconds of the whole process: every thread, also those that ended meanwhile.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The platform part of result names: "xvfb" on a display, else the platform's own name.
QString platformTag()
{
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("xcb") ? QStringLiteral("xvfb") : name;
}

QString rateTag(int rate)
{
    return rate % 1000 == 0 ? QString::number(rate / 1000) + QLatin1Char('k') : QString::number(rate);
}

// ---------------------------------------------------------------- summaries

struct Summary
{
    size_t n = 0;
    double p50 = 0, p90 = 0, p99 = 0, worst = 0;
    size_t over33 = 0;
};

Summary summarise(std::vector<double> v)
{
    Summary s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    s.p50 = at(0.50);
    s.p90 = at(0.90);
    s.p99 = at(0.99);
    s.worst = v.back();
    s.over33 = size_t(std::count_if(v.begin(), v.end(), [](double x) { return x > 33.0; }));
    return s;
}

void printSummary(const char *what, const std::vector<double> &v)
{
    const Summary s = summarise(v);
    std::printf("    %-34s n %6zu  p50 %6.2f  p90 %6.2f  p99 %6.2f  worst %7.2f ms  (> 33 ms: %zu)\n", what, s.n,
                s.p50, s.p90, s.p99, s.worst, s.over33);
}

// ---------------------------------------------------------------- the recorder

// Frame and event-loop timings while a scenario runs. The render loop may run in a thread of
// its own (Xvfb with OpenGL), so the frame signals are taken directly under a lock.
class Recorder : public QObject
{
public:
    Recorder(QQuickWindow &window, CanMessageModel &model) : m_window(window)
    {
        connect(&window, &QQuickWindow::beforeSynchronizing, this, [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_syncAt = nowMs();
        }, Qt::DirectConnection);
        connect(&window, &QQuickWindow::frameSwapped, this, [this] {
            const double t = nowMs();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_on) {
                    ++m_swaps;
                    if (m_syncAt > 0)
                        m_durations.push_back(t - m_syncAt);
                    if (m_lastSwap > 0)
                        m_gaps.push_back(t - m_lastSwap);
                }
                m_lastSwap = t;
                m_syncAt = 0;
            }
            if (m_paced)
                QMetaObject::invokeMethod(&m_window, "update", Qt::QueuedConnection);
        }, Qt::DirectConnection);

        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(5);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const double t = nowMs();
            if (m_on && m_lastTick > 0)
                m_lateness.push_back(std::max(0.0, t - m_lastTick - 5.0));
            m_lastTick = t;
        });

        // A refresh moves rows in with one removal and one insertion; it ends with
        // displayBatchUpdated.
        auto begin = [this] {
            if (m_refreshAt == 0)
                m_refreshAt = nowMs();
        };
        connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
        connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
        connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, begin);
        connect(&model, &CanMessageModel::displayBatchUpdated, this, [this] {
            if (m_on && m_refreshAt > 0)
                m_refreshes.push_back(nowMs() - m_refreshAt);
            m_refreshAt = 0;
        });
    }

    void start(bool paced)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_durations.clear();
            m_gaps.clear();
            m_lastSwap = 0;
            m_swaps = 0;
            m_on = true;
        }
        m_lateness.clear();
        m_refreshes.clear();
        m_lastTick = 0;
        m_paced = paced;
        m_tick.start();
        m_threadsBefore = sampleThreads();
        m_cpuBefore = processCpuSeconds();
        m_wall.start();
        if (paced)
            m_window.update();
    }

    void stop()
    {
        m_seconds = double(m_wall.nsecsElapsed()) / 1e9;
        m_cpuAfter = processCpuSeconds();
        m_threadsAfter = sampleThreads();
        m_tick.stop();
        m_paced = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_on = false;
    }

    double framesPerSecond() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return double(m_swaps) / m_seconds;
    }
    double processCores() const { return (m_cpuAfter - m_cpuBefore) / m_seconds; }
    double guiThreadCores() const { return threadCores(int(getpid())); }

    // With a name, the main figures also as result lines under it.
    void report(bool threads, const QString &name = QString()) const
    {
        if (!name.isEmpty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            const Summary frames = summarise(m_durations);
            const Summary gaps = summarise(m_gaps);
            benchresult::print(name + QStringLiteral(".frame_p50"), frames.p50, "ms");
            benchresult::print(name + QStringLiteral(".frame_p99"), frames.p99, "ms");
            benchresult::print(name + QStringLiteral(".gap_p99"), gaps.p99, "ms");
            benchresult::print(name + QStringLiteral(".gap_worst"), gaps.worst, "ms");
            benchresult::print(name + QStringLiteral(".frames_drawn"), double(m_swaps) / m_seconds, "frames/s");
            benchresult::print(name + QStringLiteral(".timer_lateness_p99"), summarise(m_lateness).p99, "ms");
            benchresult::print(name + QStringLiteral(".refresh_p99"), summarise(m_refreshes).p99, "ms");
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        printSummary("frame (sync to swap)", m_durations);
        printSummary("gap between swaps", m_gaps);
        std::printf("    %-34s %.1f frames/s\n", "frames drawn", double(m_swaps) / m_seconds);
        std::printf("    %-34s %.2f cores\n", "whole process", processCores());
        printSummary("5 ms timer lateness", m_lateness);
        printSummary("live-model refresh", m_refreshes);
        const int gui = int(getpid());
        for (const auto &[tid, after] : m_threadsAfter) {
            const auto it = m_threadsBefore.find(tid);
            const double share = 100.0 * (after.second - (it == m_threadsBefore.end() ? 0.0 : it->second.second))
                / m_seconds;
            if (tid == gui)
                std::printf("    GUI thread                          %5.1f %% of one core\n", share);
            else if (threads && share >= 0.5)
                std::printf("      thread %-24s %5.1f %%\n", qPrintable(after.first), share);
        }
    }

private:
    double threadCores(int tid) const
    {
        const auto after = m_threadsAfter.find(tid);
        const auto before = m_threadsBefore.find(tid);
        if (after == m_threadsAfter.end())
            return 0;
        return (after->second.second - (before == m_threadsBefore.end() ? 0.0 : before->second.second)) / m_seconds;
    }

    QQuickWindow &m_window;
    mutable std::mutex m_mutex;
    bool m_on = false;
    std::atomic<bool> m_paced{false};
    double m_syncAt = 0;
    double m_lastSwap = 0;
    size_t m_swaps = 0;
    std::vector<double> m_durations;
    std::vector<double> m_gaps;
    QTimer m_tick;
    double m_lastTick = 0;
    std::vector<double> m_lateness;
    double m_refreshAt = 0;
    std::vector<double> m_refreshes;
    QElapsedTimer m_wall;
    double m_seconds = 1;
    double m_cpuBefore = 0;
    double m_cpuAfter = 0;
    std::map<int, std::pair<QString, double>> m_threadsBefore;
    std::map<int, std::pair<QString, double>> m_threadsAfter;
};

// ---------------------------------------------------------------- what changes

// Counts the change signals of every item's properties while a run lasts, so that the
// items that keep the window drawing can be named (BENCH_CHANGES=1). Every notify signal
// of every item is connected to a slot index of a sink object, resolved in its qt_metacall;
// a connection keeps its slot index in 16 bits, so each sink takes at most 60,000.
class ChangeCounter
{
public:
    void attach(QQuickItem *root)
    {
        const QMetaObject *mo = root->metaObject();
        std::map<int, QByteArray> signalProperties;
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty property = mo->property(i);
            if (property.hasNotifySignal()) {
                QByteArray &names = signalProperties[property.notifySignalIndex()];
                names += (names.isEmpty() ? "" : ",") + QByteArray(property.name());
            }
        }
        for (const auto &[signal, names] : signalProperties) {
            const size_t index = m_entries.size();
            if (index % kPerSink == 0)
                m_sinks.push_back(std::make_unique<Sink>(*this, index));
            m_entries.push_back({root, names, 0});
            QMetaObject::connect(root, signal, m_sinks.back().get(),
                                 QObject::staticMetaObject.methodCount() + int(index % kPerSink), Qt::DirectConnection);
        }
        for (QQuickItem *child : root->childItems())
            attach(child);
    }

    void setCounting(bool on) { m_on = on; }

    // Items of the same place and property (the rows of a list) are summed into one line.
    void report(double seconds) const
    {
        struct Line
        {
            quint64 count = 0;
            int items = 0;
        };
        std::map<QString, Line> lines;
        for (const Entry &e : m_entries) {
            if (e.count == 0)
                continue;
            const QString key = QStringLiteral("%1%2 [%3]")
                                    .arg(e.item && !e.item->isVisible() ? QStringLiteral("(hidden) ") : QString(),
                                         pathOf(e.item), QString::fromLatin1(e.properties));
            Line &line = lines[key];
            line.count += e.count;
            ++line.items;
        }
        std::vector<std::pair<QString, Line>> busy(lines.begin(), lines.end());
        std::sort(busy.begin(), busy.end(), [](const auto &a, const auto &b) { return a.second.count > b.second.count; });
        std::printf("    changes per second by item (items present at the start; items x changes each):\n");
        for (size_t i = 0; i < std::min<size_t>(busy.size(), 120); ++i) {
            std::printf("      %4d x %7.1f  %s\n", busy[i].second.items,
                        double(busy[i].second.count) / seconds / busy[i].second.items, qPrintable(busy[i].first));
        }
    }

private:
    static constexpr size_t kPerSink = 60000;

    struct Entry
    {
        QPointer<QQuickItem> item;
        QByteArray properties;
        quint64 count = 0;
    };

    class Sink : public QObject
    {
    public:
        Sink(ChangeCounter &counter, size_t base) : m_counter(counter), m_base(base) {}

        int qt_metacall(QMetaObject::Call call, int id, void **args) override
        {
            id = QObject::qt_metacall(call, id, args);
            if (id < 0 || call != QMetaObject::InvokeMetaMethod)
                return id;
            const size_t index = m_base + size_t(id);
            if (m_counter.m_on && index < m_counter.m_entries.size())
                ++m_counter.m_entries[index].count;
            return -1;
        }

    private:
        ChangeCounter &m_counter;
        size_t m_base;
    };

    static QString pathOf(QQuickItem *item)
    {
        QStringList parts;
        for (QQuickItem *at = item; at && parts.size() < 4; at = at->parentItem()) {
            if (!at->objectName().isEmpty() || at == item)
                parts.prepend(at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className())
                                                         : at->objectName());
        }
        return parts.join(QLatin1Char('/'));
    }

    std::vector<Entry> m_entries;
    std::vector<std::unique_ptr<Sink>> m_sinks;
    bool m_on = false;
};

// ---------------------------------------------------------------- the run

class Bench
{
public:
    bool setUp()
    {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            if (auto *q = qobject_cast<QQuickWindow *>(w); q && q->objectName() == QLatin1String("mainWindow"))
                m_window = q;
        }
        if (!m_window)
            return fail("no main window");
        QQmlContext *root = qmlEngine(m_window)->rootContext();
        m_manager = qobject_cast<BrivetManager *>(root->contextProperty(QStringLiteral("UsbBackend")).value<QObject *>());
        m_config = qobject_cast<AppConfig *>(root->contextProperty(QStringLiteral("AppConfig")).value<QObject *>());
        m_list = findItem(m_window->contentItem(), "traceListView");
        m_scrollBar = findItem(m_window->contentItem(), "traceScrollBar");
        m_autoScroll = findItem(m_window->contentItem(), "traceAutoScroll");
        if (!m_manager || !m_config)
            return fail("the back end is missing");
        if (!m_list || !m_scrollBar || !m_autoScroll)
            return fail("the trace list, its scroll bar or Auto-scroll is missing");
        m_config->setTraceDisplayMode(0);
        m_window->resize(1600, 900);

        usbdevice::instance()->stop();
        SimulatedUsbBackend::instance().reset();
        usbdevice::instance()->allowDataWrites();
        const int device = SimulatedUsbBackend::instance().addDevice(SimulatedUsbBackend::standardDevice());
        m_firmware = std::make_unique<SimulatedFirmware>(device);
        m_recorder = std::make_unique<Recorder>(*m_window, *m_manager->model());

        std::printf("Qt %s, platform %s, scene graph \"%s\", graphics API %d, render loop %s\n", qVersion(),
                    qPrintable(QGuiApplication::platformName()), qPrintable(QQuickWindow::sceneGraphBackend()),
                    int(m_window->rendererInterface()->graphicsApi()),
                    qEnvironmentVariableIsSet("QSG_RENDER_LOOP") ? qgetenv("QSG_RENDER_LOOP").constData()
                                                                 : "(default)");
        QFile cpu(QStringLiteral("/proc/cpuinfo"));
        if (cpu.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : cpu.readAll().split('\n')) {
                if (line.startsWith("model name")) {
                    std::printf("machine: %s, %ld cores\n", line.mid(line.indexOf(':') + 2).constData(),
                                sysconf(_SC_NPROCESSORS_ONLN));
                    break;
                }
            }
        }
        std::printf("window %dx%d, traffic %d frames/s for %d s per run, half CAN FD\n\n", m_window->width(),
                    m_window->height(), g_rate, g_seconds);

        return connectAdapter();
    }

    bool connectAdapter()
    {
        m_manager->toggleConnection(true, 0, 1000000, 3, 15, 4, 1, 2000000, 5, 4, 1, 1);
        if (!waitFor([&] { return m_manager->isConnected(); }, 5000))
            return fail("no connection");
        // The hardware-filter read after a connect stalls the GUI by design; let it pass.
        runFor(1500);
        return true;
    }

    void tearDown()
    {
        m_firmware->stopTraffic();
        m_manager->disconnectDevice();
        m_recorder.reset();
        m_firmware.reset();
    }

    // ------------------------------------------------------------ scenarios

    void follow(int mode, bool paced)
    {
        setMode(mode);
        setAutoScroll(true);
        std::printf("follow, %s, %s:\n", mode ? "grouped" : "live", paced ? "paced (a frame asked for after each swap)"
                                                                              : "the window drawing by itself");
        const Counts before = counts();
        startTraffic(qint64(g_rate) * g_seconds);
        runFor(1000); // the list reaches its steady state
        m_recorder->start(paced);
        waitFor([&] { return m_firmware->framesGenerated() >= m_trafficTarget; }, g_seconds * 3000);
        m_recorder->stop();
        const QString name = QStringLiteral("dashboard.%1.follow.%2.%3")
                                 .arg(platformTag(), mode ? QStringLiteral("grouped") : QStringLiteral("live"),
                                      paced ? QStringLiteral("paced") : QStringLiteral("free"));
        m_recorder->report(!paced, name);
        benchresult::print(name + QStringLiteral(".gui_thread"), m_recorder->guiThreadCores(), "cores");
        benchresult::print(name + QStringLiteral(".process"), m_recorder->processCores(), "cores");
        reportLoss(before, name);
        std::printf("    list at its end: %s\n\n", atEnd() ? "yes" : "no");
    }

    // The window left alone, drawing by itself, at `rate` frames/s of mixed traffic or, with
    // `rate` 0, on the demo bus. The demo profile stays on the adapter afterwards, so this runs last.
    void steady(int rate, bool hover = false)
    {
        setMode(0);
        setAutoScroll(true);
        const bool demo = rate == 0;
        const QString name = QStringLiteral("dashboard.%1.%2%3")
                                 .arg(platformTag(), demo ? QStringLiteral("demo") : rateTag(rate),
                                      hover ? QStringLiteral("_pointer_on_list") : QString());
        if (demo && !m_demo) {
            m_demo = true;
            m_firmware->stopTraffic();
            m_firmware->startDemoProfile();
            // The demo traffic starts when the channel opens.
            m_manager->disconnectDevice();
            runFor(300);
            if (!connectAdapter())
                return;
        }
        if (demo) {
            std::printf("steady, live, the demo bus, the window drawing by itself, the pointer %s:\n",
                        hover ? "resting on the list" : "outside the window");
        } else {
            std::printf("steady, live, %d frames/s, the window drawing by itself, the pointer %s:\n", rate,
                        hover ? "resting on the list" : "outside the window");
            startTraffic(qint64(rate) * (g_seconds + 3), rate);
        }
        runFor(1500); // rates and lists reach their steady state
        std::unique_ptr<ChangeCounter> changes;
        if (qEnvironmentVariableIsSet("BENCH_CHANGES")) {
            changes = std::make_unique<ChangeCounter>();
            changes->attach(m_window->contentItem());
            changes->setCounting(true);
        }
        // The pointer rests outside the window, or over the list's middle: rows that move
        // under a resting pointer change their hover colour, which fades over 80 ms.
        // On a display the real pointer moves; elsewhere the window's own idea of it.
        const QPoint rest = hover ? centreOf(m_list) : QPoint(m_window->width() + 40, m_window->height() + 40);
        if (platformTag() == QLatin1String("xvfb"))
            QCursor::setPos(m_window->mapToGlobal(rest));
        else
            QTest::mouseMove(m_window, rest);
        runFor(300);
        m_recorder->start(false);
        runFor(g_seconds * 1000);
        m_recorder->stop();
        if (changes) {
            changes->setCounting(false);
            changes->report(g_seconds);
        }
        const int received = m_manager->statistics()->rxRate();
        if (!demo)
            m_firmware->stopTraffic();
        m_recorder->report(true);
        std::printf("    received by the statistics         %d frames/s\n\n", received);
        benchresult::print(name + QStringLiteral(".process"), m_recorder->processCores(), "cores");
        benchresult::print(name + QStringLiteral(".gui_thread"), m_recorder->guiThreadCores(), "cores");
        benchresult::print(name + QStringLiteral(".frames_drawn"), m_recorder->framesPerSecond(), "frames/s");
        benchresult::print(name + QStringLiteral(".received"), received, "frames/s");
        runFor(500);
    }

    void scroll(int mode)
    {
        setMode(mode);
        setAutoScroll(true);
        // Fill the live ring (100,000 rows) first.
        if (m_manager->model()->rowCount() < 100000) {
            startTraffic(110000, 60000);
            waitFor([&] { return m_firmware->framesGenerated() >= m_trafficTarget; }, 10000);
            waitFor([&] { return m_manager->model()->rowCount() >= 100000; }, 5000);
        }
        runFor(500);
        std::printf("scroll, %s, %d rows, no traffic, paced:\n", mode ? "grouped" : "live",
                    int(m_list->property("count").toInt()));
        m_recorder->start(true);
        // Wheel notches of 84 px upwards from the newest rows, one per frame, then back down.
        for (int i = 0; i < 150; ++i) {
            wheel(120);
            runFor(16);
        }
        for (int i = 0; i < 150; ++i) {
            wheel(-120);
            runFor(16);
        }
        // The scroll bar dragged to the oldest rows and back, in 60 steps each way.
        dragScrollBar(0.0, 60);
        dragScrollBar(1.0, 60);
        // Long flicks downwards from the oldest rows, then upwards.
        dragScrollBar(0.0, 10);
        for (int i = 0; i < 6; ++i)
            flick(i % 2 ? -1 : 1);
        m_recorder->stop();
        m_recorder->report(false, QStringLiteral("dashboard.%1.scroll.%2")
                                      .arg(platformTag(), mode ? QStringLiteral("grouped") : QStringLiteral("live")));
        std::printf("\n");
        setAutoScroll(true);
        runFor(300);
    }

    void frozen()
    {
        setMode(0);
        setAutoScroll(true);
        std::printf("frozen page while saturated, live, paced:\n");
        const Counts before = counts();
        startTraffic(qint64(g_rate) * g_seconds);
        runFor(1000);
        wheel(120 * 5); // freezes the view
        runFor(200);
        const double topBefore = m_list->property("contentY").toDouble();
        const QVariant firstSeq = topSequence();
        m_recorder->start(true);
        int turns = 0;
        while (m_firmware->framesGenerated() < m_trafficTarget - g_rate / 2) {
            runFor(100);
            ++turns;
            if (turns % 20 == 0)
                wheel(turns % 40 ? 120 : -120);
        }
        m_recorder->stop();
        const double topAfter = m_list->property("contentY").toDouble();
        const QString name = QStringLiteral("dashboard.%1.frozen").arg(platformTag());
        m_recorder->report(false, name);
        reportLoss(before, name);
        benchresult::print(name + QStringLiteral(".net_move"), std::abs(topAfter - topBefore), "px");
        std::printf("    Auto-scroll ticked: %s; top row seq %s before the run, %s after (wheel turns "
                    "move it by 3 rows each); contentY %.0f -> %.0f\n\n",
                    m_autoScroll->property("checked").toBool() ? "yes" : "no", qPrintable(firstSeq.toString()),
                    qPrintable(topSequence().toString()), topBefore, topAfter);
        setAutoScroll(true);
    }

private:
    struct Counts
    {
        qint64 generated = 0;
        qint64 counted = 0;
        quint64 numbered = 0;
        quint64 dropped = 0;
    };

    bool fail(const char *what)
    {
        std::fprintf(stderr, "bench_dashboard: %s\n", what);
        return false;
    }

    Counts counts()
    {
        Counts c;
        BRIVET_Statistics stats{};
        BRIVET_GetStatistics(m_manager->sessionHandle(), &stats);
        c.generated = m_firmware->framesGenerated();
        c.counted = m_manager->statistics()->rxCount();
        c.numbered = m_manager->model()->totalFrames();
        c.dropped = stats.rxDropped;
        return c;
    }

    void reportLoss(const Counts &before, const QString &name)
    {
        // Let the last batch through the poll and the 50 ms refresh.
        waitFor([&] { return m_manager->statistics()->rxCount() - before.counted >= m_trafficTotal; }, 3000);
        runFor(200);
        const Counts after = counts();
        const qint64 sent = m_trafficTotal;
        const qint64 counted = after.counted - before.counted;
        const qint64 numbered = qint64(after.numbered - before.numbered);
        std::printf("    frames: generated %lld, counted by the statistics %lld, numbered in the trace %lld, "
                    "dropped by the SDK %llu -> %s\n",
                    static_cast<long long>(sent), static_cast<long long>(counted), static_cast<long long>(numbered),
                    static_cast<unsigned long long>(after.dropped - before.dropped),
                    counted == sent && numbered == sent && after.dropped == before.dropped ? "none lost" : "LOST");
        benchresult::print(name + QStringLiteral(".lost"), double(std::max(sent - counted, sent - numbered)), "frames");
    }

    void startTraffic(qint64 total, int rate = 0)
    {
        m_firmware->stopTraffic();
        SimulatedFirmware::Traffic traffic;
        traffic.framesPerSecond = rate > 0 ? rate : g_rate;
        traffic.fdShare = 0.5;
        traffic.remoteShare = 0.02;
        traffic.extendedShare = 0.3;
        traffic.brsShare = 0.5;
        traffic.seed = ++m_seed;
        // The generator counts from its first start.
        m_trafficTotal = total;
        m_trafficTarget = m_firmware->framesGenerated() + total;
        traffic.totalFrames = m_trafficTarget;
        m_firmware->startTraffic(traffic);
    }

    void setMode(int mode)
    {
        if (m_config->traceDisplayMode() != mode)
            m_config->setTraceDisplayMode(mode);
        runFor(300);
    }

    void setAutoScroll(bool on)
    {
        if (m_autoScroll->property("checked").toBool() != on)
            click(m_autoScroll);
        runFor(200);
    }

    bool atEnd() const { return m_list->property("atYEnd").toBool(); }

    QVariant topSequence() const
    {
        QVariant row;
        const double y = m_list->property("contentY").toDouble() + 1;
        int index = -1;
        QMetaObject::invokeMethod(m_list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10), Q_ARG(qreal, y));
        if (index < 0)
            return QStringLiteral("(none)");
        QAbstractItemModel *model = m_list->property("model").value<QAbstractItemModel *>();
        return model ? model->data(model->index(index, 0), Qt::UserRole + 9) : QVariant(index);
    }

    QPoint centreOf(QQuickItem *item, double fy = 0.5) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() * fy)).toPoint();
    }

    void click(QQuickItem *item) { QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item)); }

    void wheel(int angle)
    {
        const QPoint at = centreOf(m_list);
        QWheelEvent event(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_window, &event);
    }

    // From one place of the bar (0 the top, 1 the bottom) to another: the handle is pressed
    // where it is and moved in steps, one per frame.
    void dragScrollBar(double to, int steps)
    {
        // The handle as drawn: at a small size it keeps its minimum length.
        auto *handle = m_scrollBar->property("contentItem").value<QQuickItem *>();
        const double from = m_scrollBar->property("position").toDouble();
        const QPointF start = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
        const QPointF top = m_scrollBar->mapToScene(QPointF(m_scrollBar->width() / 2, 0));
        const double travel = m_scrollBar->height() - handle->height();
        const QPointF end(start.x(), top.y() + handle->height() / 2 + to * travel);
        QTest::mousePress(m_window, Qt::LeftButton, {}, start.toPoint());
        QPointF at = start;
        for (int i = 1; i <= steps; ++i) {
            at = start + (end - start) * i / steps;
            QTest::mouseMove(m_window, at.toPoint());
            runFor(16);
        }
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, at.toPoint());
        runFor(100);
        if (m_verbose)
            std::printf("    (scroll bar from %.3f to %.3f, asked %.1f)\n", from,
                        m_scrollBar->property("position").toDouble(), to);
    }

    // A fast drag over most of the list, released while moving, then the flick runs out.
    void flick(int direction)
    {
        const QPoint a = centreOf(m_list, direction > 0 ? 0.8 : 0.2);
        const QPoint b = centreOf(m_list, direction > 0 ? 0.2 : 0.8);
        QTest::mousePress(m_window, Qt::LeftButton, {}, a);
        for (int i = 1; i <= 6; ++i) {
            QTest::mouseMove(m_window, a + (b - a) * i / 6, 8);
        }
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, b, 8);
        waitFor([&] { return !m_list->property("moving").toBool(); }, 6000);
    }

    QQuickWindow *m_window = nullptr;
    BrivetManager *m_manager = nullptr;
    AppConfig *m_config = nullptr;
    QQuickItem *m_list = nullptr;
    QQuickItem *m_scrollBar = nullptr;
    QQuickItem *m_autoScroll = nullptr;
    std::unique_ptr<SimulatedFirmware> m_firmware;
    std::unique_ptr<Recorder> m_recorder;
    qint64 m_trafficTarget = 0; // the generator's own count at the end of the run
    qint64 m_trafficTotal = 0;
    bool m_verbose = qEnvironmentVariableIsSet("BENCH_VERBOSE");
    quint32 m_seed = 0;
    bool m_demo = false; // the adapter runs the demo profile
};

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        const int v = atoi(argv[i]);
        if (v <= 0)
            continue;
        (i == 1 ? g_seconds : g_rate) = v;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The rig's adapter, not the demo one the program would build.
    usbos::setBackend(UsbBackendKind::Simulated);
    QTemporaryDir cache;
    CanTraceHistory::setDefaultFoldersForTesting(cache.filePath(QStringLiteral("trace-cache")), QString());

    int status = 0;
    Bench bench;
    const int result = runApplication(argc, argv, mainWindowUrl(), [&] {
        if (!bench.setUp()) {
            status = 1;
            QCoreApplication::exit(1);
            return;
        }
        // BENCH_ONLY=follow keeps to the first run, for a profiler; BENCH_ONLY=steady to the
        // steady runs.
        const QByteArray only = qgetenv("BENCH_ONLY");
        const bool all = only.isEmpty();
        if (all || only == "follow")
            bench.follow(0, false);
        if (all) {
            bench.follow(0, true);
            bench.follow(1, false);
            bench.follow(1, true);
            bench.scroll(0);
            bench.scroll(1);
            bench.frozen();
        }
        if (all || only == "steady") {
            bench.steady(g_rate);
            bench.steady(0);
            bench.steady(0, true);
        }
        bench.tearDown();
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return status ? status : result;
}
