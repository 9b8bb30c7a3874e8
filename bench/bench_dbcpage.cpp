// The DBC page's share of the GUI thread in the real main window, offscreen. Not a test.
//
// The real window with its real objects (the settings file with the receive cap, the DbcManager,
// every page of the stack) and a database of sixteen 8-byte messages of ten signals each. A
// 5 ms precise timer on the GUI thread stands in for the device poll: every frame the bus
// carried since the last poll goes into a ring of 131,072 records, of which the poll takes at
// most 512 and hands them to DbcManager::receiveFrames. What the ring cannot hold is lost.
// The receive window is filled to its cap before each run, then held there at each rate, once
// with the DBC page shown and once with the dashboard shown (the page stays alive and fills).
//
// For each run: the GUI thread's CPU time per second of wall clock (schedstat), the time
// inside receiveFrames (decoding, the rows, the emission and the receive window taking the
// batch), the gaps between polls against the ring's margin, the frames drawn and their
// times, frames fed against rows made and rows lost, the receive window's count and newest
// row, and the RSS.
//
// Usage: bench_dbcpage [seconds per run, default 10] [rates, default 8000,16000,30000]
// Figures are also printed as lines "result NAME VALUE UNIT".
// The platform is the caller's; without one it runs offscreen with the software scene graph.

#include "appconfig.h"
#include "benchresult.h"
#include "dbcmanager.h"
#include "realwindowfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRing = 131072;   // records in the SDK's receive ring
constexpr int kPollTake = 512;  // records the poll takes per tick at most
constexpr int kMessages = 16;
constexpr int kCap = 100000;

struct Stats
{
    double median = 0, p99 = 0, worst = 0;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

// Ten signals over the eight bytes, Intel and Motorola, signed and unsigned, scaled.
QByteArray database()
{
    QByteArray text = "VERSION \"\"\n\nBU_: ECU HOST\n\n";
    for (int m = 0; m < kMessages; ++m) {
        text += QStringLiteral("BO_ %1 Message%2: 8 ECU\n").arg(0x100 + m).arg(m).toLatin1();
        // Eight bytes as 6 x 8 bits and 4 x 4 bits.
        for (int s = 0; s < 6; ++s)
            text += QStringLiteral(" SG_ Value%1 : %2|8@1%3 (0.5,-10) [0|0] \"km/h\" HOST\n")
                        .arg(s).arg(s * 8).arg(s % 2 ? '-' : '+').toLatin1();
        for (int s = 0; s < 4; ++s)
            text += QStringLiteral(" SG_ Nibble%1 : %2|4@0+ (1,0) [0|15] \"\" HOST\n")
                        .arg(s).arg(48 + (s / 2) * 8 + (s % 2) * 4 + 3).toLatin1();
        text += QStringLiteral("CM_ BO_ %1 \"Bench message %2\";\n").arg(0x100 + m).arg(m).toLatin1();
    }
    return text;
}

double threadSeconds(long tid)
{
    QFile sched(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (!sched.open(QIODevice::ReadOnly))
        return 0;
    return sched.readAll().split(' ').value(0).toDouble() / 1e9;
}

double allThreadsSeconds()
{
    double sum = 0;
    const QDir dir(QStringLiteral("/proc/self/task"));
    for (const QString &tid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sum += threadSeconds(tid.toLong());
    return sum;
}

double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The bus: frames in identifier order with an 8-byte counter payload, 125 us apart.
class Bus
{
public:
    QList<CanFrame> take(int n)
    {
        QList<CanFrame> list;
        list.reserve(n);
        for (int i = 0; i < n; ++i, ++m_count) {
            CanFrame f;
            f.canId = quint32(0x100 + m_count % kMessages);
            f.timestampUs = 1000 + m_count * 125;
            f.dlc = 8;
            f.data.resize(8);
            for (int b = 0; b < 8; ++b)
                f.data[b] = char((m_count >> (8 * b)) & 0xFF);
            list.append(f);
        }
        return list;
    }
    quint64 count() const { return m_count; }

private:
    quint64 m_count = 0;
};

struct Run
{
    RealWindowFixture &f;
    Bus &bus;
    QObject *receiveModel;
    long guiTid;
    qint64 rowsMade = 0;
    QString lastCanId;
};

void run(Run &r, int rate, int seconds, bool shown)
{
    QQuickWindow *window = r.f.window();
    if (!r.f.showPage(shown ? 1 : 0, shown ? 1 : 0)) {
        std::fprintf(stderr, "the stack did not show page %d\n", shown ? 1 : 0);
        std::exit(1);
    }
    // Let the page switch settle before the clock starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    std::vector<double> gaps, inside, frameMs, frameGaps;
    qint64 frameStart = -1, lastSwap = -1;
    QElapsedTimer wall;
    auto c1 = QObject::connect(window, &QQuickWindow::afterAnimating, window,
                               [&] { frameStart = wall.nsecsElapsed(); }, Qt::DirectConnection);
    auto c2 = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const qint64 now = wall.nsecsElapsed();
        if (frameStart >= 0)
            frameMs.push_back((now - frameStart) / 1e6);
        if (lastSwap >= 0)
            frameGaps.push_back((now - lastSwap) / 1e6);
        lastSwap = now;
        frameStart = -1;
    }, Qt::DirectConnection);

    const qint64 rowsBefore = r.rowsMade;
    const quint64 fedBefore = r.bus.count();
    qint64 backlog = 0, lost = 0, due = 0, lastTick = 0, insideNs = 0, ticks = 0;
    QTimer poller;
    poller.setTimerType(Qt::PreciseTimer);
    poller.setInterval(5);
    wall.start();
    const double gui0 = threadSeconds(r.guiTid), all0 = allThreadsSeconds();
    QObject::connect(&poller, &QTimer::timeout, [&] {
        const qint64 now = wall.nsecsElapsed();
        gaps.push_back((now - lastTick) / 1e6);
        lastTick = now;
        const qint64 arrived = now * rate / 1000000000LL - due;
        due += arrived;
        backlog += arrived;
        if (backlog > kRing) {
            lost += backlog - kRing;
            backlog = kRing;
        }
        const int take = int(std::min<qint64>(backlog, kPollTake));
        backlog -= take;
        const QList<CanFrame> batch = r.bus.take(take);
        QElapsedTimer t;
        t.start();
        r.f.dbc().receiveFrames(batch);
        const qint64 spent = t.nsecsElapsed();
        insideNs += spent;
        inside.push_back(spent / 1e6);
        ++ticks;
    });
    poller.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    poller.stop();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const double gui = threadSeconds(r.guiTid) - gui0, all = allThreadsSeconds() - all0;
    QObject::disconnect(c1);
    QObject::disconnect(c2);

    const qint64 fed = qint64(r.bus.count() - fedBefore);
    const qint64 rows = r.rowsMade - rowsBefore;
    const int count = r.receiveModel->property("count").toInt();
    QVariantMap last;
    QMetaObject::invokeMethod(r.receiveModel, "get", Q_RETURN_ARG(QVariantMap, last), Q_ARG(int, count - 1));
    const QString newest = last.value(QStringLiteral("canId")).toString();
    const bool newestLast = newest == r.lastCanId;

    const Stats g = stats(gaps), in = stats(inside), fm = stats(frameMs), fg = stats(frameGaps);
    std::printf("%6d frames/s, DBC page %s, %d s (%lld polls, %.0f/s):\n", rate, shown ? "shown " : "hidden", seconds,
                static_cast<long long>(ticks), ticks / elapsed);
    std::printf("  GUI thread CPU %5.1f%% of a core; all threads %5.1f%% of a core\n", 100 * gui / elapsed,
                100 * all / elapsed);
    std::printf("  inside receiveFrames %6.1f ms/s (%.1f us per frame); per poll median %.3f p99 %.3f worst %.3f ms\n",
                insideNs / 1e6 / elapsed, fed ? insideNs / 1e3 / double(fed) : 0.0, in.median, in.p99, in.worst);
    std::printf("  poll gap median %.2f p99 %.2f worst %.2f ms (the ring bridges %.0f ms); backlog at the end %lld\n",
                g.median, g.p99, g.worst, kRing * 1000.0 / rate, static_cast<long long>(backlog));
    std::printf("  frames drawn %zu (%.1f/s), polish-to-swap median %.2f p99 %.2f worst %.2f ms, "
                "gap median %.2f worst %.2f ms\n",
                frameGaps.size() + (lastSwap >= 0), (frameGaps.size() + (lastSwap >= 0)) / elapsed, fm.median,
                fm.p99, fm.worst, fg.median, fg.worst);
    std::printf("  frames fed %lld, rows made %lld, lost in the ring %lld -> %s; receive window %d rows%s, "
                "newest row last: %s; RSS %.0f MB\n",
                static_cast<long long>(fed), static_cast<long long>(rows), static_cast<long long>(lost),
                rows == fed && lost == 0 ? "none lost" : "FRAMES LOST", count, count == kCap ? " (at the cap)" : "",
                newestLast ? "yes" : "NO", rssMb());
    const QString name = QStringLiteral("dbcpage.rate%1.%2").arg(rate).arg(shown ? QStringLiteral("shown")
                                                                             : QStringLiteral("hidden"));
    benchresult::print(name + QStringLiteral(".gui_thread"), gui / elapsed, "cores");
    benchresult::print(name + QStringLiteral(".process"), all / elapsed, "cores");
    benchresult::print(name + QStringLiteral(".receive_frames"), insideNs / 1e6 / elapsed, "ms/s");
    benchresult::print(name + QStringLiteral(".per_frame"), fed ? insideNs / 1e3 / double(fed) : 0.0, "us");
    benchresult::print(name + QStringLiteral(".polls"), ticks / elapsed, "polls/s");
    benchresult::print(name + QStringLiteral(".poll_gap_worst"), g.worst, "ms");
    benchresult::print(name + QStringLiteral(".frames_drawn"), (frameGaps.size() + (lastSwap >= 0)) / elapsed,
                       "frames/s");
    benchresult::print(name + QStringLiteral(".lost"), double(std::max<qint64>(lost, fed - rows)), "frames");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    qputenv("BRIVET_USB_BACKEND", "sim");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    std::vector<int> rates;
    for (const QByteArray &r : QByteArray(argc > 2 ? argv[2] : "8000,16000,30000").split(','))
        if (r.toInt() > 0)
            rates.push_back(r.toInt());
#ifdef NDEBUG
    const char *build = "release";
#else
    const char *build = "debug";
#endif

    RealWindowFixture f;
    if (!f.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(f.error()));
        return 1;
    }
    std::printf("build: %s; platform %s; scene graph %s; window %dx%d\n", build,
                qPrintable(QGuiApplication::platformName()), qPrintable(QQuickWindow::sceneGraphBackend()),
                f.window()->width(), f.window()->height());
    f.config().setMaxCacheFrames(kCap);
    const QString path = f.tempPath(QStringLiteral("bench.dbc"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(database()) < 0)
            return 1;
    }
    if (!f.dbc().loadDbc(path)) {
        std::fprintf(stderr, "the database did not load\n");
        return 1;
    }
    if (!f.showPage(1, 1)) {
        std::fprintf(stderr, "the DBC page is not shown\n");
        return 1;
    }
    QObject *receiveModel = f.object(QStringLiteral("receiveModel"));
    if (!receiveModel) {
        std::fprintf(stderr, "no receive window\n");
        return 1;
    }
    Bus bus;
    Run r{f, bus, receiveModel, long(syscall(SYS_gettid)), 0, {}};
    // Counted as the receive window takes them: a framesDecoded connection would have the
    // manager make every row's map as well.
    f.dbc().addRowReceiver(&f.dbc(), [&r](const QList<DbcDecodedRow> &rows) {
        r.rowsMade += rows.size();
        if (!rows.isEmpty())
            r.lastCanId = rows.constLast().field(DbcDecodedRow::CanId).toString();
    });

    // Fill the window to its cap in poll-sized batches, the page shown.
    QElapsedTimer fill;
    fill.start();
    const double gui0 = threadSeconds(r.guiTid);
    for (int n = 0; n < kCap; n += kPollTake) {
        f.dbc().receiveFrames(bus.take(std::min(kPollTake, kCap - n)));
        QCoreApplication::processEvents();
    }
    std::printf("fill: %d rows in %.2f s (GUI thread %.2f s), receive window %d rows, RSS %.0f MB\n", kCap,
                fill.elapsed() / 1e3, threadSeconds(r.guiTid) - gui0,
                receiveModel->property("count").toInt(), rssMb());
    benchresult::print("dbcpage.fill.seconds", fill.elapsed() / 1e3, "s");
    benchresult::print("dbcpage.fill.rss", rssMb(), "MB");
    std::fflush(stdout);

    for (int rate : rates)
        for (bool shown : {true, false})
            run(r, rate, seconds, shown);
    return 0;
}
