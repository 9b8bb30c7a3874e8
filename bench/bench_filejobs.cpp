// One file job through the real FileManager over the live trace, the grouped view and the
// trace list's proxy (grouped mode), one operation per process so that the peak memory is
// its own:
//   bench_filejobs FORMAT FRAMES import|export|read [DIR]
// Prints one line: format, frames, operation, job or write time, GUI-thread figures, total
// time, peak memory, output size; then each figure again as "result NAME VALUE UNIT", named
// filejobs.FORMAT.OPERATION<frames>.FIGURE (frames as 1M, 10M when whole millions).
// bench_filejobs.sh runs every combination.

#include "canaggregatemodel.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "cantracehistory.h"
#include "cantraceio.h"
#include "filemanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <malloc.h>

#include <cstdio>

namespace {

// Mostly 8-byte classic frames, standard and extended, 10 % CAN FD up to 64 bytes, rising times.
QList<CanFrame> generate(qint64 count)
{
    // The list takes one allocation up front, so that growing it does not add copies to the
    // process's memory.
    QList<CanFrame> frames;
    frames.reserve(count);
    // The fixed seed gives the same frames on each run, so figures of different formats and
    // operations refer to the same trace.
    QRandomGenerator random(42);
    quint64 ts = 36000000000ull;
    for (qint64 i = 0; i < count; ++i) {
        CanFrame f;
        // bounded(400) yields 0 to 399, so each step is 50 to 449 and no two frames share a
        // timestamp.
        ts += 50 + random.bounded(400);
        f.timestampUs = ts;
        // One frame in four is extended. The identifier bounds are exclusive: up to 0x1FFFFFFF (29
        // bits) for extended frames, up to 0x7FF (11 bits) for standard ones.
        f.isExtended = random.bounded(4) == 0;
        f.canId = f.isExtended ? random.bounded(0x20000000u) : random.bounded(0x800u);
        int length = 8;
        // With one frame in ten at 64 bytes, the mean payload is 0.9 * 8 + 0.1 * 64 = 13.6 bytes.
        if (random.bounded(10) == 0) {
            f.isFd = true;
            length = 64;
        }
        f.dlc = quint8(length);
        f.data = QByteArray(length, char(i & 0xFF));
        frames.append(std::move(f));
    }
    return frames;
}

qint64 statusKb(const char *key)
{
    // The key must include its colon. A line "VmHWM:   20480 kB" is cut after the key, trimmed and
    // split at the space, which leaves 20480. An unreadable file or an absent key gives -1.
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void resetPeak()
{
    // Writing 5 makes the kernel set the process's peak resident size (VmHWM) back to its present
    // resident size. If the file cannot be opened, the earlier peak stays.
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

QString countLabel(qint64 count)
{
    // 10000000 becomes "10M", while 1500000 and 500000 are written out in full.
    if (count >= 1000000 && count % 1000000 == 0)
        return QString::number(count / 1000000) + QLatin1Char('M');
    return QString::number(count);
}

void result(const QString &format, qint64 count, const char *operation, const char *figure, double value,
            const char *unit)
{
    // A total of 1234.5 ms for one million imported frames prints as "result
    // filejobs.brvt.import1M.total 1234.5 ms". %.6g keeps six significant digits, so large values
    // switch to an exponent: 20000000 prints as 2e+07.
    std::printf("result filejobs.%s.%s%s.%s %.6g %s\n", qPrintable(format), operation, qPrintable(countLabel(count)),
                figure, value, unit);
}

qint64 folderBytes(const QString &path)
{
    // Only files directly in the folder count, not those in subfolders. A folder that does not
    // exist adds up to 0.
    qint64 total = 0;
    for (const QFileInfo &info : QDir(path).entryInfoList(QDir::Files))
        total += info.size();
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name is the first argument, so four entries are the minimum and DIR is the
    // fifth.
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_filejobs FORMAT FRAMES import|export|read [DIR]\n");
        return 2;
    }
    const QString format = args[1];
    const qint64 count = args[2].toLongLong();
    // This also holds for "read", whose input must be written in FORMAT itself and not in BRVT.
    const bool isImport = args[3] != QLatin1String("export");
    // The folder and all files in it are deleted when this object goes out of scope, which covers
    // the early returns below too. Being declared before the models, it is destroyed after them.
    QTemporaryDir temporary(args.size() > 4 ? args[4] + QStringLiteral("/filejobs-XXXXXX") : QString());
    const QString dir = temporary.path();
    // Input, history (112 B a frame) and output side by side.
    const qint64 needed = count * (112 + 3 * 60);
    // At 292 bytes a frame, ten million frames need 2784 MB. Too little space counts as skipped,
    // not as failed: the exit code is 0 and no result line appears.
    if (QStorageInfo(dir).bytesAvailable() < needed) {
        std::printf("%-5s %9lld %-6s skipped: %lld MB free, %lld MB needed\n", qPrintable(format), count,
                    qPrintable(args[3]), QStorageInfo(dir).bytesAvailable() >> 20, needed >> 20);
        return 0;
    }
    // This must name the same folder that folderBytes() measures for the import line.
    CanTraceHistory::setDefaultFoldersForTesting(dir + QStringLiteral("/trace-cache"), QString());

    // Export builds its trace by importing BRVT first.
    const QString input = dir + QStringLiteral("/input.") + (isImport ? format : QStringLiteral("brvt"));
    {
        // The generated list is a temporary, so it is freed at the end of this statement, before
        // any timing starts.
        const CanTraceResult written = CanTraceIo::write(input, generate(count));
        if (!written.ok()) {
            std::printf("input failed: %s\n", qPrintable(written.error));
            return 1;
        }
    }
    // The allocator may keep freed pages resident. Handing them back keeps the generated frames
    // out of the resident size that the job starts from.
    malloc_trim(0);

    // The bare reader of the input, best of five, without the models.
    if (args[3] == QLatin1String("read")) {
        double best = 0;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            const CanTraceResult result = CanTraceIo::read(input);
            const double ms = timer.nsecsElapsed() / 1e6;
            // A read without an error still fails here if it returns a different number of frames.
            if (!result.ok() || result.count != count) {
                std::printf("read failed: %s\n", qPrintable(result.error));
                return 1;
            }
            // The first pass sets the value, because the initial 0 would win every qMin().
            best = (i == 0) ? ms : qMin(best, ms);
        }
        // One million frames in 50 ms are 20000 frames per ms, and dividing by 1000 gives 20 M
        // frames/s.
        std::printf("%-5s %9lld read    best of 5 %8.1f ms  %6.2f M frames/s\n", qPrintable(format), count, best,
                    count / best / 1000.0);
        result(format, count, "read", "best", best, "ms");
        result(format, count, "read", "rate", count / best * 1000.0, "frames/s");
        return 0;
    }

    CanMessageModel live;
    CanAggregateModel grouped;
    CanFilterProxyModel proxy;
    // The grouped view follows the live trace through these three signals alone: one frame
    // changed, all frames replaced, trace cleared.
    QObject::connect(&live, &CanMessageModel::traceFrameChanged, &grouped, &CanAggregateModel::updateFrame);
    QObject::connect(&live, &CanMessageModel::traceReplaced, &grouped, &CanAggregateModel::replaceFrames);
    QObject::connect(&live, &CanMessageModel::traceCleared, &grouped, &CanAggregateModel::clear);
    grouped.setActive(true);
    proxy.setSourceModel(&grouped);
    FileManager fm;
    fm.setCanModel(&live);
    fm.setAggregateModel(&grouped, &proxy);

    QElapsedTimer clock;
    // -1 means no tick yet, so the first tick only sets the starting point.
    qint64 lastTick = -1;
    qint64 longestGap = 0;
    QTimer ticker;
    // The timer fires on the main thread's event loop, so work that blocks the thread shows up as
    // a longer gap between ticks. An idle loop therefore reads about 10 ms, not 0.
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick >= 0)
            longestGap = qMax(longestGap, now - lastTick);
        lastTick = now;
    });
    qint64 handlerStart = -1;
    qint64 handlerEnd = -1;
    QString outcome;
    QObject::connect(&live, &QAbstractItemModel::modelReset, [&] {
        // The first model reset of a run marks the end of the background job. Later resets in the
        // same run leave the mark alone.
        if (handlerStart < 0)
            handlerStart = clock.nsecsElapsed();
    });
    // The signal is emitted on going busy as well, so only the change to idle sets the end.
    QObject::connect(&fm, &FileManager::busyChanged, [&] {
        if (!fm.isBusy())
            handlerEnd = clock.nsecsElapsed();
    });
    // The message ends the job-end handler: the gap since the last tick counts as well.
    const auto finished = [&](const QString &m) {
        outcome = m;
        if (lastTick >= 0)
            longestGap = qMax(longestGap, clock.nsecsElapsed() - lastTick);
        app.quit();
    };
    QObject::connect(&fm, &FileManager::operationSucceeded, finished);
    QObject::connect(&fm, &FileManager::operationFailed, finished);

    const auto run = [&](const std::function<bool()> &start) {
        outcome.clear();
        // Preparing an export runs an import first. Without this reset its marks and gaps would
        // enter the export's figures.
        handlerStart = handlerEnd = lastTick = -1;
        longestGap = 0;
        // The clock starts before start(), so work done inside that call counts towards the total.
        clock.start();
        ticker.start();
        // A refused job sends no later completion to end app.exec(), so the loop is not entered.
        if (!start())
            return false;
        app.exec();
        ticker.stop();
        return true;
    };

    if (!isImport) {
        run([&] { return fm.importData(QUrl::fromLocalFile(input)); });
        // The imported file is not read again, and removing it frees disk space for the output.
        QFile::remove(input);
        malloc_trim(0);
        // Clears the peak left by the preparing import, so that the growth printed at the end
        // belongs to the export.
        resetPeak();
    }
    const qint64 rssBefore = statusKb("VmHWM:");
    const QString output = dir + QStringLiteral("/output.") + format;
    if (!run([&] {
            return isImport ? fm.importData(QUrl::fromLocalFile(input))
                            : fm.exportData(QUrl::fromLocalFile(output), format);
        })) {
        std::printf("refused: %s\n", qPrintable(outcome));
        return 1;
    }
    // The clock started in run() is still going, so this spans the job from its start to the
    // return of the event loop.
    const double totalMs = clock.nsecsElapsed() / 1e6;
    const qint64 peak = statusKb("VmHWM:");
    if (isImport) {
        // What the trace list's first look at the grouped rows through its proxy costs (no
        // filter set): not part of the job's handler, measured apart.
        QElapsedTimer proxyTimer;
        proxyTimer.start();
        proxy.rowCount();
        const double proxyMs = proxyTimer.nsecsElapsed() / 1e6;
        // A large trace's further rows come in slices, one per turn of the event loop: the
        // longest turn, and the time until every row is in.
        double sliceMax = 0;
        while (proxy.isRevealing()) {
            QElapsedTimer turn;
            turn.start();
            app.processEvents();
            sliceMax = qMax(sliceMax, turn.nsecsElapsed() / 1e6);
        }
        const double proxyAllMs = proxyTimer.nsecsElapsed() / 1e6;
        // Asked again after the last slice, so the group count covers all revealed rows.
        const int proxyRows = proxy.rowCount();
        std::printf("%-5s %9lld import  job %8.0f ms  end handler %7.0f ms  longest GUI gap %7.0f ms  total %8.0f ms"
                    "  peak %6lld MB  history %6lld MB  %s  (groups %d, proxy's first row count %.0f ms,"
                    " longest slice %.0f ms, all rows in %.0f ms)\n",
                    qPrintable(format), count, handlerStart / 1e6, (handlerEnd - handlerStart) / 1e6,
                    longestGap / 1e6, totalMs, peak >> 10,
                    folderBytes(dir + QStringLiteral("/trace-cache")) >> 20, qPrintable(outcome), proxyRows, proxyMs, sliceMax, proxyAllMs);
        // handlerStart splits the import in two: the job up to the first model reset, then the
        // handler up to the idle signal.
        result(format, count, "import", "job", handlerStart / 1e6, "ms");
        result(format, count, "import", "end_handler", (handlerEnd - handlerStart) / 1e6, "ms");
        result(format, count, "import", "gui_block_max", longestGap / 1e6, "ms");
        result(format, count, "import", "total", totalMs, "ms");
        result(format, count, "import", "peak", double(peak >> 10), "MB");
        result(format, count, "import", "groups", proxyRows, "rows");
        result(format, count, "import", "proxy_first_rowcount", proxyMs, "ms");
        result(format, count, "import", "proxy_slice_max", sliceMax, "ms");
        result(format, count, "import", "proxy_all_rows", proxyAllMs, "ms");
    } else {
        std::printf("%-5s %9lld export  snapshot+write %8.0f ms  longest GUI gap %7.0f ms  total %8.0f ms"
                    "  peak growth %6lld MB  file %6lld MB  %s\n",
                    qPrintable(format), count, (handlerEnd > 0 ? handlerEnd : clock.nsecsElapsed()) / 1e6,
                    longestGap / 1e6, totalMs, (peak - rssBefore) >> 10, QFileInfo(output).size() >> 20,
                    qPrintable(outcome));
        result(format, count, "export", "snapshot_write", (handlerEnd > 0 ? handlerEnd : clock.nsecsElapsed()) / 1e6, "ms");
        result(format, count, "export", "gui_block_max", longestGap / 1e6, "ms");
        result(format, count, "export", "total", totalMs, "ms");
        result(format, count, "export", "peak_growth", double((peak - rssBefore) >> 10), "MB");
    }
    return 0;
}
