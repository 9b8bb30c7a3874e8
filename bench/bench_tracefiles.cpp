// Read and write speed of every trace format on a generated trace, with python-can's
// speed on the same file beside ours, and how fast hostile files are refused.
//   bench_tracefiles [--frames N] [--dir DIR] [--keep] [--formats csv,trc,...]
// Each write is timed twice: into DIR, its commit's flush to disk included, and into a directory
// in /dev/shm, where that flush costs nothing (write_memory).

#include "cantraceio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <cstring>

namespace {

// The fixed seed gives the same frames on every run, which keeps figures comparable. Each property
// takes its draws from one sequence, so adding, removing or moving a draw changes all the frames
// after it.
QList<CanFrame> generate(qint64 count)
{
    QList<CanFrame> frames;
    frames.reserve(count);
    QRandomGenerator random(42);
    // In microseconds this is ten hours, so the timestamps are large from the first frame.
    quint64 ts = 36000000000ull;
    for (qint64 i = 0; i < count; ++i) {
        CanFrame f;
        // Steps of 50 to 449 us keep the timestamps strictly rising; a million frames span roughly
        // 250 s.
        ts += 50 + random.bounded(400);
        f.timestampUs = ts;
        f.isExtended = random.bounded(4) == 0;
        // The bounds are exclusive: extended identifiers end at 0x1FFFFFFF (29 bits), standard
        // ones at 0x7FF (11 bits).
        f.canId = f.isExtended ? random.bounded(0x20000000u) : random.bounded(0x800u);
        f.direction = random.bounded(5) == 0 ? 1 : 0;
        f.status = f.direction ? TxStatus::Sent : TxStatus::Received;
        int length;
        if (random.bounded(10) == 0) {  // a share of CAN FD up to 64 bytes
            f.isFd = true;
            f.isBrs = random.bounded(2);
            // The draw is a DLC code from 0 to 15, not a length, because CAN FD payloads above 8
            // bytes exist only in fixed sizes.
            length = Dlc::fdLength(int(random.bounded(16)));
        } else {
            length = int(random.bounded(9));
        }
        // dlc takes the length in bytes, so a 64-byte frame stores 64 and not its code 15.
        f.dlc = quint8(length);
        f.data.resize(length);
        for (int b = 0; b < length; ++b)
            f.data[b] = char(random.bounded(256));
        frames.append(std::move(f));
    }
    return frames;
}

// Frames per second as text: 1000000 frames in 500 ms give 2000000. A time of zero gives a dash
// instead of a division by zero.
QString rate(double frames, double ms)
{
    return ms > 0 ? QString::number(frames * 1000.0 / ms, 'f', 0) : QStringLiteral("-");
}

// Runs the comparison script on one file and returns the JSON object it prints. The wait has no
// time limit, because a slow reader on a large trace is an expected result; it returns false when
// the interpreter cannot be started.
QJsonObject pythonCan(const QString &format, const QString &path, const QString &dir)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(BENCH_SCRIPT), format, path, dir});
    if (!process.waitForFinished(-1))
        return {{QStringLiteral("error"), QStringLiteral("python3 not available")}};
    // Output that is not a JSON object becomes an empty object without an "error" key; main then
    // reads its figures as 0 and leaves out the ratios.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Tries the import itself, so a missing interpreter and a missing module both give false. The exit
// code means something only after a normal exit, hence the check before it.
bool pythonCanInstalled()
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import can")});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Writes the bytes to `path`, times only the read, and reports the duration with the reader's
// error text. The file is removed afterwards, with --keep too.
void refusal(const QString &name, const QString &key, const QString &path, const QByteArray &bytes,
             QStringList &results)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Closing flushes the buffered bytes, so the reader finds the complete file.
    file.close();
    QElapsedTimer timer;
    timer.start();
    const CanTraceResult result = CanTraceIo::read(path);
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("  %-36s %8.1f ms  %s\n", qPrintable(name), ms, qPrintable(result.error));
    results << QStringLiteral("result tracefiles.refuse.%1 %2 ms").arg(key, QString::number(ms, 'g', 4));
    QFile::remove(path);
}

} // namespace

// Generates one trace, measures every chosen format on it, then times the hostile files. The
// result lines are collected on the way and printed together at the end, so the tables stay
// readable.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 count = 1000000;
    QString dirPath;
    bool keep = false;
    QStringList formats = {QStringLiteral("brvt"), QStringLiteral("csv"), QStringLiteral("asc"),
                           QStringLiteral("trc"), QStringLiteral("blf")};
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // One million frames is the lower limit: a smaller value, or text that is not a number, is
        // raised to it. An option that needs a value is ignored when it comes last.
        if (args[i] == QLatin1String("--frames") && i + 1 < args.size())
            count = qMax<qint64>(1000000, args[++i].toLongLong());
        else if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            dirPath = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
        else if (args[i] == QLatin1String("--formats") && i + 1 < args.size())
            formats = args[++i].split(QLatin1Char(','));
    }
    QTemporaryDir temporary;
    temporary.setAutoRemove(!keep);
    const QString dir = dirPath.isEmpty() ? temporary.path() : dirPath;
    QDir().mkpath(dir);
    // A directory in memory (tmpfs) for the writes without the disk's flush, when there is one.
    QTemporaryDir memoryTemporary(QStringLiteral("/dev/shm/bench_tracefiles-XXXXXX"));
    // An empty string means there is no usable memory directory, and the write_memory figures are
    // then left out.
    const QString memoryDir = QFileInfo(QStringLiteral("/dev/shm")).isWritable() && memoryTemporary.isValid()
        ? memoryTemporary.path() : QString();

    QElapsedTimer timer;
    timer.start();
    const QList<CanFrame> frames = generate(count);
    std::printf("generated %lld frames in %.0f ms (10%% CAN FD, 25%% extended, 20%% Tx)\n", count,
                timer.nsecsElapsed() / 1e6);
    // Asked once, before the loop, because each check starts an interpreter.
    const bool havePython = pythonCanInstalled();
    // python-can's CSV layout is its own: it reads our BLF file of the same frames (untimed) and
    // times its CSV writer and reader on them.
    const QString peerSource = QDir(dir).filePath(QStringLiteral("peer.blf"));
    if (havePython && formats.contains(QLatin1String("csv")) && !CanTraceIo::write(peerSource, frames).ok())
        std::printf("could not write the frames for python-can's CSV run\n");
    std::printf("\n%-5s %10s %14s %14s   %14s %14s %10s %8s %8s\n", "fmt", "size MB", "write fr/s", "read fr/s",
                "py read fr/s", "py write fr/s", "py frames", "read x", "write x");
    QStringList results;
    // Collects a line for the end of the run. Four significant digits are kept, so large values
    // take exponent form: 1234567 becomes 1.235e+06.
    auto result = [&results](const QString &name, double value, const char *unit) {
        results << QStringLiteral("result tracefiles.%1 %2 %3").arg(name, QString::number(value, 'g', 4),
                                                                     QLatin1String(unit));
    };
    for (const QString &name : std::as_const(formats)) {
        // `format` points into this array, which therefore has to live as long as the loop body.
        const QByteArray formatName = name.toLatin1();
        const char *format = formatName.constData();
        // write() is given only the path and the frames, so the extension is what tells it the
        // format.
        const QString path = QDir(dir).filePath(QStringLiteral("bench.") + name);
        timer.restart();
        const CanTraceResult written = CanTraceIo::write(path, frames);
        const double writeMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        const CanTraceResult read = CanTraceIo::read(path);
        const double readMs = timer.nsecsElapsed() / 1e6;
        // A read that returns another number of frames counts as a failure, so speeds are shown
        // only for complete round trips.
        if (!written.ok() || !read.ok() || read.count != count) {
            std::printf("%-5s failed: %s %s\n", format, qPrintable(written.error), qPrintable(read.error));
            continue;
        }
        const double readRate = count * 1000.0 / readMs;
        const double writeRate = count * 1000.0 / writeMs;
        result(name + QStringLiteral(".read"), readRate, "frames/s");
        result(name + QStringLiteral(".write"), writeRate, "frames/s");
        result(name + QStringLiteral(".size"), QFileInfo(path).size() / 1e6, "MB");
        // The same writer into a directory in memory, where the commit's flush to disk costs
        // nothing: formatting and handing the bytes to the kernel, as python-can's writers
        // (which never sync) are timed.
        double memoryRate = 0;
        if (!memoryDir.isEmpty()) {
            const QString memoryPath = QDir(memoryDir).filePath(QStringLiteral("bench.") + name);
            timer.restart();
            const bool memoryOk = CanTraceIo::write(memoryPath, frames).ok();
            const double memoryMs = timer.nsecsElapsed() / 1e6;
            QFile::remove(memoryPath);
            // A failed write leaves memoryRate at 0, which also suppresses the memory ratio
            // further down.
            if (memoryOk) {
                memoryRate = count * 1000.0 / memoryMs;
                result(name + QStringLiteral(".write_memory"), memoryRate, "frames/s");
            }
        }
        if (name != QLatin1String("brvt")) {
            // The same bytes through a save file alone: its commit syncs them to disk, a floor
            // under every write of this size that python-can's writers do not pay.
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            // The bytes are loaded before the timer restarts, so the figure holds only opening,
            // writing and committing.
            const QByteArray bytes = file.readAll();
            file.close();
            QSaveFile save(QDir(dir).filePath(QStringLiteral("floor.") + name));
            timer.restart();
            save.open(QIODevice::WriteOnly);
            save.write(bytes);
            save.commit();
            const double saveMs = timer.nsecsElapsed() / 1e6;
            result(name + QStringLiteral(".save_only"), saveMs, "ms");
            // The lower bound keeps the divisor positive when the plain save took longer than the
            // whole write. With 480 ms against 500 ms the divisor is 0.001 ms, so a million frames
            // yield 1e12 frames/s, which says only that the disk outweighed the formatting.
            result(name + QStringLiteral(".write_less_save"), count * 1000.0 / qMax(1e-3, writeMs - saveMs), "frames/s");
            QFile::remove(save.fileName());
        }
        // The widths 14, 14 and 10 match the python columns of the heading.
        QString py = QStringLiteral("%1 %2 %3").arg(QStringLiteral("n/a"), 14).arg(QStringLiteral("n/a"), 14).arg(QString(), 10);
        if (name != QLatin1String("brvt")) {
            if (!havePython) {
                py = QStringLiteral("python-can not installed");
            } else {
                // The script runs while the file still exists; the removal at the end of the loop
                // body must stay after it.
                const QJsonObject o = pythonCan(name, name == QLatin1String("csv") ? peerSource : path, dir);
                if (o.contains(QStringLiteral("error"))) {
                    py = o.value(QStringLiteral("error")).toString();
                } else {
                    // A missing key reads as 0, and the checks on pyRead and pyWrite then keep it
                    // from becoming a divisor.
                    const double pyRead = o.value(QStringLiteral("read_fps")).toDouble();
                    const double pyWrite = o.value(QStringLiteral("write_fps")).toDouble();
                    py = QStringLiteral("%1 %2 %3 %4 %5")
                             .arg(QString::number(pyRead, 'f', 0), 14)
                             .arg(QString::number(pyWrite, 'f', 0), 14)
                             .arg(o.value(QStringLiteral("frames")).toInteger(), 10)
                             .arg(QString::number(pyRead > 0 ? readRate / pyRead : 0, 'f', 1), 8)
                             .arg(QString::number(pyWrite > 0 ? writeRate / pyWrite : 0, 'f', 1), 8);
                    result(name + QStringLiteral(".py_read"), pyRead, "frames/s");
                    result(name + QStringLiteral(".py_write"), pyWrite, "frames/s");
                    // A ratio above 1 means our code is faster: 2000000 against 100000 frames/s
                    // gives 20.
                    if (pyRead > 0)
                        result(name + QStringLiteral(".read_ratio_python_can"), readRate / pyRead, "x");
                    if (pyWrite > 0)
                        result(name + QStringLiteral(".write_ratio_python_can"), writeRate / pyWrite, "x");
                    if (pyWrite > 0 && memoryRate > 0)
                        result(name + QStringLiteral(".write_memory_ratio_python_can"), memoryRate / pyWrite, "x");
                }
            }
        }
        std::printf("%-5s %10.1f %14s %14s   %s\n", format, QFileInfo(path).size() / 1e6,
                    qPrintable(rate(count, writeMs)), qPrintable(rate(count, readMs)), qPrintable(py));
        std::fflush(stdout);
        if (!keep)
            QFile::remove(path);
    }
    if (!keep)
        QFile::remove(peerSource);

    std::printf("\nhostile files refused:\n");
    {
        // A BLF container whose 200 MiB of zeros are declared as 1 KiB.
        const QByteArray zeros(200 * 1024 * 1024, '\0');
        // qCompress() puts a four-byte length before the zlib data. It is cut off here because the
        // container holds the bare stream.
        const QByteArray deflated = qCompress(zeros, 9).mid(4);
        QByteArray blf(144, '\0');
        std::memcpy(blf.data(), "LOGG", 4);
        // 144 does not fit a signed char, hence the explicit cast; it is the size of the header
        // block built above.
        blf[4] = char(144);
        QByteArray object(32, '\0');
        std::memcpy(object.data(), "LOBJ", 4);
        object[4] = 16;
        object[6] = 1;
        // The object's own size is true, its 32-byte header plus the compressed bytes, so the only
        // false statement is the unpacked size of 1024 written below. The reader therefore gets as
        // far as unpacking.
        qToLittleEndian<quint32>(quint32(32 + deflated.size()), object.data() + 8);
        object[12] = 10;
        object[16] = 2;
        qToLittleEndian<quint32>(1024, object.data() + 24);
        blf += object + deflated + QByteArray((32 + deflated.size()) % 4, '\0');
        refusal(QStringLiteral("BLF zip bomb (200 MiB as 1 KiB)"), QStringLiteral("blf_zip_bomb"), QDir(dir).filePath(QStringLiteral("bomb.blf")), blf, results);
    }
    // One buffer serves both text formats. With no line break in it, a reader that collects whole
    // lines would have to hold all 100 MB.
    const QByteArray line(100 * 1024 * 1024, '7');
    refusal(QStringLiteral("ASC 100 MB line without a break"), QStringLiteral("asc_long_line"), QDir(dir).filePath(QStringLiteral("long.asc")), line, results);
    refusal(QStringLiteral("CSV 100 MB line without a break"), QStringLiteral("csv_long_line"), QDir(dir).filePath(QStringLiteral("long.csv")), line, results);
    QByteArray garbage(50 * 1024 * 1024, '\0');
    QRandomGenerator random(7);
    // The generator fills whole 32-bit words, so the size has to be a multiple of 4: 52428800
    // bytes are 13107200 words. The fixed seed repeats the same bytes on every run.
    random.fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
    refusal(QStringLiteral("TRC 50 MB of random bytes"), QStringLiteral("trc_random"), QDir(dir).filePath(QStringLiteral("garbage.trc")), garbage, results);
    refusal(QStringLiteral("BRVT 50 MB of random bytes"), QStringLiteral("brvt_random"), QDir(dir).filePath(QStringLiteral("garbage.brvt")), garbage, results);

    std::printf("\n");
    for (const QString &line : std::as_const(results))
        std::printf("%s\n", qPrintable(line));
    return 0;
}
