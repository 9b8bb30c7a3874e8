// Read and write speed of every trace format on a generated trace, with python-can's
// speed on the same file beside ours, and how fast hostile files are refused.
//   bench_tracefiles [--frames N] [--dir DIR] [--keep]

#include "cantraceio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <cstring>

namespace {

QList<CanFrame> generate(qint64 count)
{
    QList<CanFrame> frames;
    frames.reserve(count);
    QRandomGenerator random(42);
    quint64 ts = 36000000000ull;
    for (qint64 i = 0; i < count; ++i) {
        CanFrame f;
        ts += 50 + random.bounded(400);
        f.timestampUs = ts;
        f.isExtended = random.bounded(4) == 0;
        f.canId = f.isExtended ? random.bounded(0x20000000u) : random.bounded(0x800u);
        f.direction = random.bounded(5) == 0 ? 1 : 0;
        f.status = f.direction ? TxStatus::Sent : TxStatus::Received;
        int length;
        if (random.bounded(10) == 0) {  // a share of CAN FD up to 64 bytes
            f.isFd = true;
            f.isBrs = random.bounded(2);
            length = Dlc::fdLength(int(random.bounded(16)));
        } else {
            length = int(random.bounded(9));
        }
        f.dlc = quint8(length);
        f.data.resize(length);
        for (int b = 0; b < length; ++b)
            f.data[b] = char(random.bounded(256));
        frames.append(std::move(f));
    }
    return frames;
}

QString rate(double frames, double ms)
{
    return ms > 0 ? QString::number(frames * 1000.0 / ms, 'f', 0) : QStringLiteral("-");
}

QJsonObject pythonCan(const QString &format, const QString &path, const QString &dir)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(BENCH_SCRIPT), format, path, dir});
    if (!process.waitForFinished(-1))
        return {{QStringLiteral("error"), QStringLiteral("python3 not available")}};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

bool pythonCanInstalled()
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import can")});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void refusal(const QString &name, const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    QElapsedTimer timer;
    timer.start();
    const CanTraceResult result = CanTraceIo::read(path);
    std::printf("  %-36s %8.1f ms  %s\n", qPrintable(name), timer.nsecsElapsed() / 1e6, qPrintable(result.error));
    QFile::remove(path);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 count = 1000000;
    QString dirPath;
    bool keep = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--frames") && i + 1 < args.size())
            count = qMax<qint64>(1000000, args[++i].toLongLong());
        else if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            dirPath = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
    }
    QTemporaryDir temporary;
    temporary.setAutoRemove(!keep);
    const QString dir = dirPath.isEmpty() ? temporary.path() : dirPath;
    QDir().mkpath(dir);

    QElapsedTimer timer;
    timer.start();
    const QList<CanFrame> frames = generate(count);
    std::printf("generated %lld frames in %.0f ms (10%% CAN FD, 25%% extended, 20%% Tx)\n", count,
                timer.nsecsElapsed() / 1e6);
    const bool havePython = pythonCanInstalled();
    std::printf("\n%-5s %10s %14s %14s   %14s %14s %10s\n", "fmt", "size MB", "write fr/s", "read fr/s",
                "py read fr/s", "py write fr/s", "py frames");
    for (const char *format : {"brvt", "csv", "asc", "trc", "blf"}) {
        const QString path = QDir(dir).filePath(QStringLiteral("bench.") + QLatin1String(format));
        timer.restart();
        const CanTraceResult written = CanTraceIo::write(path, frames);
        const double writeMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        const CanTraceResult read = CanTraceIo::read(path);
        const double readMs = timer.nsecsElapsed() / 1e6;
        if (!written.ok() || !read.ok() || read.count != count) {
            std::printf("%-5s failed: %s %s\n", format, qPrintable(written.error), qPrintable(read.error));
            continue;
        }
        QString py = QStringLiteral("%1 %2 %3").arg(QStringLiteral("n/a"), 14).arg(QStringLiteral("n/a"), 14).arg(QString(), 10);
        if (QByteArray(format) == "asc" || QByteArray(format) == "trc" || QByteArray(format) == "blf") {
            if (!havePython) {
                py = QStringLiteral("python-can not installed");
            } else {
                const QJsonObject o = pythonCan(QLatin1String(format), path, dir);
                if (o.contains(QStringLiteral("error")))
                    py = o.value(QStringLiteral("error")).toString();
                else
                    py = QStringLiteral("%1 %2 %3")
                             .arg(QString::number(o.value(QStringLiteral("read_fps")).toDouble(), 'f', 0), 14)
                             .arg(QString::number(o.value(QStringLiteral("write_fps")).toDouble(), 'f', 0), 14)
                             .arg(o.value(QStringLiteral("frames")).toInteger(), 10);
            }
        }
        std::printf("%-5s %10.1f %14s %14s   %s\n", format, QFileInfo(path).size() / 1e6,
                    qPrintable(rate(count, writeMs)), qPrintable(rate(count, readMs)), qPrintable(py));
        std::fflush(stdout);
        if (!keep)
            QFile::remove(path);
    }

    std::printf("\nhostile files refused:\n");
    {
        // A BLF container whose 200 MiB of zeros are declared as 1 KiB.
        const QByteArray zeros(200 * 1024 * 1024, '\0');
        const QByteArray deflated = qCompress(zeros, 9).mid(4);
        QByteArray blf(144, '\0');
        std::memcpy(blf.data(), "LOGG", 4);
        blf[4] = char(144);
        QByteArray object(32, '\0');
        std::memcpy(object.data(), "LOBJ", 4);
        object[4] = 16;
        object[6] = 1;
        qToLittleEndian<quint32>(quint32(32 + deflated.size()), object.data() + 8);
        object[12] = 10;
        object[16] = 2;
        qToLittleEndian<quint32>(1024, object.data() + 24);
        blf += object + deflated + QByteArray((32 + deflated.size()) % 4, '\0');
        refusal(QStringLiteral("BLF zip bomb (200 MiB as 1 KiB)"), QDir(dir).filePath(QStringLiteral("bomb.blf")), blf);
    }
    const QByteArray line(100 * 1024 * 1024, '7');
    refusal(QStringLiteral("ASC 100 MB line without a break"), QDir(dir).filePath(QStringLiteral("long.asc")), line);
    refusal(QStringLiteral("CSV 100 MB line without a break"), QDir(dir).filePath(QStringLiteral("long.csv")), line);
    QByteArray garbage(50 * 1024 * 1024, '\0');
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
    refusal(QStringLiteral("TRC 50 MB of random bytes"), QDir(dir).filePath(QStringLiteral("garbage.trc")), garbage);
    refusal(QStringLiteral("BRVT 50 MB of random bytes"), QDir(dir).filePath(QStringLiteral("garbage.brvt")), garbage);
    return 0;
}
