// How long the application takes to show its window on the simulated adapter: the real
// executable, copied into a fresh folder each run, from its start to the first frame of its
// window, and on to a connection, traffic in the trace and a saved screenshot. Not a test.
//
// Usage: bench_startup [runs, default 10]
// The platform is the caller's: QT_QPA_PLATFORM, else the display (xvfb-run -a for one),
// else offscreen. Figures are also printed as lines "result NAME VALUE UNIT".

#ifdef BRIVET_APP_EXECUTABLE
#include "benchresult.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const char *const kSteps[] = {"first frame shown", "connected", "frames in the live trace", "screenshot saved"};

// Milliseconds from the process start to each step's line; empty when the run failed.
std::map<std::string, double> runOnce(const QProcessEnvironment &env)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("appbrivet"));
    if (!QFile::copy(QStringLiteral(BRIVET_APP_EXECUTABLE), exe))
        return {};
    QProcess app;
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(dir.path());
    std::map<std::string, double> at;
    QByteArray pending;
    QElapsedTimer clock;
    QObject::connect(&app, &QProcess::readyReadStandardOutput, [&] {
        pending += app.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            for (const char *step : kSteps) {
                if (line.startsWith(QByteArray("smoke: ") + step + " after"))
                    at[step] = double(clock.nsecsElapsed()) / 1e6;
            }
        }
    });
    clock.start();
    app.start(exe, {QStringLiteral("--smoke-screenshot"), dir.filePath(QStringLiteral("shot.png"))});
    if (!app.waitForStarted() || !app.waitForFinished(30000) || app.exitCode() != 0)
        return {};
    return at;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY"))
        && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("BRIVET_USB_BACKEND"), QStringLiteral("sim"));
    const QString platform = env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("(display)"));

    std::map<std::string, std::vector<double>> samples;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const auto at = runOnce(env);
        if (at.size() != std::size(kSteps)) {
            ++failed;
            continue;
        }
        for (const auto &[step, ms] : at)
            samples[step].push_back(ms);
    }
    std::printf("platform %s, %d runs, %d failed\n", qPrintable(platform), runs, failed);
    for (const char *step : kSteps) {
        const auto &v = samples[step];
        if (v.empty())
            continue;
        std::printf("  %-26s median %7.1f ms  min %7.1f  max %7.1f\n", step, median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
        QString name = QString::fromLatin1(step).replace(QLatin1Char(' '), QLatin1Char('_'));
        benchresult::print(QStringLiteral("startup.") + name + QStringLiteral(".median"), median(v), "ms");
        benchresult::print(QStringLiteral("startup.") + name + QStringLiteral(".max"),
                           *std::max_element(v.begin(), v.end()), "ms");
    }
    return failed == runs ? 1 : 0;
}
#else
#include <cstdio>
int main()
{
    std::puts("bench_startup: built without the application");
    return 1;
}
#endif
