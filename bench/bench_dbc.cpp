// Decoding speed of DBC messages, with canmatrix's decode on the same frames beside ours,
// and the manager's share of the GUI thread while a 5 ms poll feeds it 30,000 frames/s.
//   bench_dbc [--frames N] [--seconds S]
// Figures are also printed as lines "result NAME VALUE UNIT".

#include "benchresult.h"
#include "dbcbits.h"
#include "dbcmanager.h"
#include "dbcreceivemodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// An 8-byte message of eight signals and a 64-byte CAN FD message of 32 signals, Intel and
// Motorola, signed and unsigned, with factors and offsets.
QByteArray database()
{
    QByteArray text = "VERSION \"\"\n\nBU_: ECU\n\nBO_ 256 Classic: 8 ECU\n";
    // Eight 8-bit signals, one per byte. A DBC start bit names the lowest bit of an Intel signal
    // but the highest bit of a Motorola one, hence the extra 7: C2 starts at bit 16 and C3 at bit
    // 31, the top of byte 3. Signals 0, 3 and 6 are signed, so both byte orders get signed and
    // unsigned cases.
    for (int i = 0; i < 8; ++i) {
        const bool intel = i % 2 == 0;
        const int start = intel ? i * 8 : i * 8 + 7;
        text += QStringLiteral(" SG_ C%1 : %2|8@%3%4 (0.5,-10) [0|0] \"unit\" ECU\n")
                    .arg(i).arg(start).arg(intel ? 1 : 0).arg(i % 3 == 0 ? '-' : '+').toLatin1();
    }
    // DBC marks an extended identifier by setting bit 31: 2147483648 + 512 = 2147484160.
    text += "BO_ 2147484160 Fd: 64 ECU\n";  // extended 0x200
    // 32 signals of 16 bits fill the 512 bits exactly. Motorola F1 starts at bit 23, the top of
    // byte 2, and runs on into byte 3.
    for (int i = 0; i < 32; ++i) {
        const bool intel = i % 2 == 0;
        const int start = intel ? i * 16 : i * 16 + 7;
        text += QStringLiteral(" SG_ F%1 : %2|16@%3%4 (0.01,0) [0|0] \"V\" ECU\n")
                    .arg(i).arg(start).arg(intel ? 1 : 0).arg(i % 3 == 0 ? '-' : '+').toLatin1();
    }
    return text;
}

QList<CanFrame> frames(quint32 id, bool extended, int size, int count)
{
    // The fixed seed gives the same payloads on every run, so figures from two runs compare the
    // same work; adding the id keeps the two messages' payloads apart.
    QRandomGenerator random(42 + id);
    QList<CanFrame> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        CanFrame f;
        f.canId = id;
        f.isExtended = extended;
        f.isFd = size > 8;
        // Timestamps start at ten hours and advance 125 us per frame, the spacing of 8,000
        // frames/s.
        f.timestampUs = 36000000000ull + quint64(i) * 125;
        f.data.resize(size);
        for (int b = 0; b < size; ++b)
            f.data[b] = char(random.bounded(256));
        f.dlc = quint8(size);
        list.append(f);
    }
    return list;
}

// Averages in nanoseconds per frame, whatever the list length, so they can be set against
// canmatrix's time per frame.
struct Figures
{
    double coreNs = 0;    // bit extraction and physical values only
    double mapsNs = 0;    // decodeFrame: a list of maps
    double rowsNs = 0;    // receiveFrames in 40-frame batches: rows with their texts
};

// Times the same frames three ways, one after the other. The list must not be empty, its frames
// must all carry one identifier that the parser knows, and no payload may exceed 64 bytes, the
// room in the core pass's buffer.
Figures measure(DbcManager &m, const DbcParser &parser, const QList<CanFrame> &list)
{
    Figures f;
    const DbcMessage *message = parser.message(list.first().canId);
    // The signals are looked up once, before the clock starts, so the core figure holds no hash
    // lookups by name.
    QList<DbcSignal> sigs;
    for (const QString &name : message->signalOrder)
        sigs.append(message->signalsByName.value(name));
    QElapsedTimer timer;
    // Sums every physical value and is read again in the check at the end; without that use the
    // optimiser could drop the whole core loop.
    double sink = 0;
    // Only the core pass is repeated, being the shortest per frame; its time is therefore divided
    // by rounds as well as by the frame count.
    const int rounds = 20;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        for (const CanFrame &frame : list) {
            // Zeroed for each frame, as the copy fills only the payload and the padded extractors
            // are given a buffer with kPadding bytes beyond the largest one. The zeroing and the
            // copy count towards the core time.
            uchar bytes[64 + DbcBits::kPadding] = {};
            const qint64 size = frame.data.size();
            std::memcpy(bytes, frame.data.constData(), size_t(size));
            for (const DbcSignal &s : sigs) {
                // Byte order 1 is Intel, the "@1" of the database text.
                const quint64 raw = s.byteOrder == 1 ? DbcBits::extractIntelPadded(bytes, size, s.startBit, s.length)
                                                     : DbcBits::extractMotorolaPadded(bytes, size, s.startBit, s.length);
                // The sign has to be extended before the conversion to double: 8 raw bits 0xFF in
                // a signed signal with factor 0.5 and offset -10 are -1 and give -10.5, while
                // unsigned they are 255 and give 117.5.
                sink += (s.isSigned ? double(DbcBits::signExtend(raw, s.length)) : double(raw)) * s.factor + s.offset;
            }
        }
    }
    f.coreNs = double(timer.nsecsElapsed()) / (double(rounds) * list.size());
    timer.restart();
    qsizetype n = 0;
    for (const CanFrame &frame : list)
        n += m.decodeFrame(frame.canId, frame.data).size();
    f.mapsNs = double(timer.nsecsElapsed()) / list.size();
    qsizetype rows = 0;
    // The rows are counted through a real connection, so this figure includes the emission and the
    // row maps a listener receives. The count is compared straight after the loop, which relies on
    // the rows arriving before receiveFrames returns.
    QObject::connect(&m, &DbcManager::framesDecoded, &m, [&rows](const QVariantList &r) { rows += r.size(); });
    timer.restart();
    // mid() clips the last batch, so 1,010 frames make 25 batches of 40 and one of 10. Cutting out
    // the batches is inside the timing.
    for (qsizetype i = 0; i < list.size(); i += 40)
        m.receiveFrames(list.mid(i, 40));
    f.rowsNs = double(timer.nsecsElapsed()) / list.size();
    // Removes every connection to framesDecoded, not just the one above. It has to go before the
    // function returns, because the lambda refers to the local row counter, and pageRowsNs later
    // needs the signal without listeners.
    QObject::disconnect(&m, &DbcManager::framesDecoded, nullptr, nullptr);
    if (sink == 12345.678 || n == 0 || rows != list.size())
        std::printf("(unexpected: %lld decoded, %lld rows)\n", qlonglong(n), qlonglong(rows));
    return f;
}

// receiveFrames in 40-frame batches with the page's receive window as the only receiver, as
// the DBC page runs it: rows in their compact form, texts made only for rows shown or saved.
double pageRowsNs(DbcManager &m, const QList<CanFrame> &list)
{
    // A fresh window for each call, attached before the clock starts, so the timing begins with no
    // rows in it.
    DbcReceiveModel window;
    window.setSource(&m);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < list.size(); i += 40)
        m.receiveFrames(list.mid(i, 40));
    const double ns = double(timer.nsecsElapsed()) / list.size();
    // The window keeps at most limit() rows, so a longer list must leave it exactly full and a
    // shorter one must be held whole.
    if (window.count() != std::min<qsizetype>(list.size(), window.limit()))
        std::printf("(unexpected: %d rows in the window)\n", window.count());
    return ns;
}

// The page's rows against canmatrix, one result line per figure.
void printPageRows(DbcManager &m, const QList<CanFrame> &classic, const QList<CanFrame> &fd,
                   const QHash<quint32, double> &peer)
{
    std::printf("rows for the page (receive window attached, framesDecoded not connected):\n");
    // 0 means no ratio yet. Afterwards it holds the smaller of the ratios, so 20x for classic and
    // 12x for FD are reported as 12x overall.
    double worstRatio = 0;
    const struct
    {
        const char *key;
        const QList<CanFrame> &list;
    } cases[] = {{"classic", classic}, {"fd", fd}};
    // Collected here and printed after the loop, so that the result lines do not break up the
    // readable table.
    QStringList results;
    for (const auto &c : cases) {
        const double ns = pageRowsNs(m, c.list);
        // Microseconds to nanoseconds. An identifier without a canmatrix figure gives 0, which
        // leaves out the ratio.
        const double theirs = peer.value(c.list.first().canId, 0) * 1000.0;
        results << QStringLiteral("result dbc.%1.rows_page %2 ns/frame").arg(QLatin1String(c.key)).arg(ns, 0, 'g', 4);
        if (theirs > 0) {
            const double ratio = theirs / ns;
            worstRatio = worstRatio == 0 ? ratio : std::min(worstRatio, ratio);
            results << QStringLiteral("result dbc.%1.rows_ratio_canmatrix %2 x").arg(QLatin1String(c.key)).arg(ratio, 0, 'g', 3);
            std::printf("  %-8s %8.0f ns/frame  %6.1fx canmatrix\n", c.key, ns, ratio);
        } else {
            std::printf("  %-8s %8.0f ns/frame\n", c.key, ns);
        }
    }
    if (worstRatio > 0)
        results << QStringLiteral("result dbc.rows_ratio_canmatrix %1 x").arg(worstRatio, 0, 'g', 3);
    for (const QString &line : std::as_const(results))
        std::printf("%s\n", qPrintable(line));
    std::printf("\n");
}

// Runs the comparison script and returns its microseconds per frame by identifier. On failure the
// hash stays empty or partial and *error, which must not be null, gets the reason; callers then
// print our figures alone.
QHash<quint32, double> canmatrix(const QString &dbc, const QString &framesPath, QString *error)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(BENCH_SCRIPT), dbc, framesPath});
    QHash<quint32, double> result;
    // Waits without a time limit, since the script's run time grows with the sample; false here
    // means the interpreter did not start.
    if (!process.waitForFinished(-1)) {
        *error = QStringLiteral("python3 not available");
        return result;
    }
    // Each output line is one JSON object. Lines that do not parse, such as the empty piece after
    // the last newline, become empty objects and are skipped. An error line does not stop the
    // loop, so figures from other lines are kept.
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains(QStringLiteral("error")))
            *error = o.value(QStringLiteral("error")).toString();
        else if (!o.isEmpty())
            result.insert(quint32(o.value(QStringLiteral("id")).toInteger()),
                          o.value(QStringLiteral("us_per_frame")).toDouble());
    }
    return result;
}

// The manager fed by a 5 ms precise timer, as the device manager's poll feeds it.
void pollLoad(DbcManager &m, const QList<CanFrame> &classic, int framesPerSecond, int seconds)
{
    // 200 ticks of 5 ms make a second: 30,000 frames/s is 150 per tick. The division rounds down,
    // so rates that are not multiples of 200 are fed slightly low.
    const int perTick = framesPerSecond / 200;
    qsizetype next = 0;
    qint64 busyNs = 0;
    qint64 ticks = 0;
    qsizetype rows = 0;
    qint64 worstNs = 0;
    QObject::connect(&m, &DbcManager::framesDecoded, &m, [&rows](const QVariantList &r) { rows += r.size(); });
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    feeder.setInterval(5);
    QElapsedTimer wall;
    QObject::connect(&feeder, &QTimer::timeout, &m, [&] {
        QList<CanFrame> batch;
        batch.reserve(perTick);
        // The index runs on across ticks and wraps at the end of the list, so a short list can
        // feed a long run; the list must not be empty.
        for (int i = 0; i < perTick; ++i)
            batch.append(classic.at((next++) % classic.size()));
        // Started after the batch is built, so only the manager's work counts as busy time.
        QElapsedTimer inside;
        inside.start();
        m.receiveFrames(batch);
        const qint64 ns = inside.nsecsElapsed();
        busyNs += ns;
        worstNs = std::max(worstNs, ns);
        // The run ends by ticks, not by the clock: 5 seconds are 1,000 ticks. Late ticks make it
        // last longer, which is why the figures below divide by the measured time.
        if (++ticks * 5 >= qint64(seconds) * 1000)
            QCoreApplication::quit();
    });
    wall.start();
    feeder.start();
    QCoreApplication::exec();
    const double elapsedS = wall.nsecsElapsed() / 1e9;
    std::printf("  %d frames/s in %d-frame batches every 5 ms for %.1f s: %lld ticks (%.0f/s, nominal 200/s),\n"
                "  %lld rows, decoding %.1f ms per second of feed (%.1f%% of the GUI thread), worst tick %.2f ms\n",
                framesPerSecond, perTick, elapsedS, ticks, ticks / elapsedS, qlonglong(rows),
                busyNs / 1e6 / elapsedS, busyNs / 1e7 / elapsedS, worstNs / 1e6);
    // Nanoseconds over 1e7 are percent of a second: 50 ms busy in one second is 5e7 ns, or 5%.
    benchresult::print("dbc.poll30k.gui_share", busyNs / 1e7 / elapsedS, "%");
    benchresult::print("dbc.poll30k.worst_tick", worstNs / 1e6, "ms");
    benchresult::print("dbc.poll30k.ticks", ticks / elapsedS, "ticks/s");
    QObject::disconnect(&m, &DbcManager::framesDecoded, nullptr, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Debug messages are dropped and all others go to stderr, which keeps stdout to the table and
    // the result lines.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    int count = 100000;
    int seconds = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // The value is consumed with its option. Text that is not a number reads as 0 and is
        // raised to the minimum, and an option without a value is ignored.
        if (args[i] == QLatin1String("--frames") && i + 1 < args.size())
            count = std::max(1000, args[++i].toInt());
        else if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = std::max(1, args[++i].toInt());
    }
    QTemporaryDir dir;
    const QString dbc = dir.filePath(QStringLiteral("bench.dbc"));
    {
        // The block closes the file, which flushes it before the loads below read it.
        QFile file(dbc);
        file.open(QIODevice::WriteOnly);
        file.write(database());
    }
    DbcManager m;
    // A second, separate load: the core pass takes its signal definitions from this parser and
    // bypasses the manager.
    DbcParser parser;
    if (!m.loadDbc(dbc) || !parser.load(dbc)) {
        std::printf("cannot load the database\n");
        return 1;
    }
    const QList<CanFrame> classic = frames(0x100, false, 8, count);
    // A quarter as many frames, as each carries eight times the payload: 100,000 classic frames go
    // with 25,000 FD ones.
    const QList<CanFrame> fd = frames(0x200, true, 64, count / 4);

    // canmatrix decodes a sample of the same frames.
    const QString framesPath = dir.filePath(QStringLiteral("frames.txt"));
    {
        QFile file(framesPath);
        file.open(QIODevice::WriteOnly);
        const int sample = std::min<int>(20000, count);
        // One frame per line, the decimal identifier and the payload in hex, for example "256 "
        // and 16 hex digits. The default count gives 20,000 classic lines and 5,000 FD ones.
        for (int i = 0; i < sample; ++i)
            file.write(QByteArray::number(classic.at(i).canId) + ' ' + classic.at(i).data.toHex() + '\n');
        for (int i = 0; i < std::min<int>(sample / 4, fd.size()); ++i)
            file.write(QByteArray::number(fd.at(i).canId) + ' ' + fd.at(i).data.toHex() + '\n');
    }
    QString error;
    // The script has finished before any of our own timing starts, so the two do not compete for
    // the processor.
    const QHash<quint32, double> peer = canmatrix(dbc, framesPath, &error);

    std::printf("%-34s %11s %11s %11s   %14s %9s %9s\n", "message", "core ns", "maps ns", "rows ns",
                "canmatrix ns", "x core", "x rows");
    const struct
    {
        const char *name;
        const QList<CanFrame> &list;
        const char *tag;
    } cases[] = {{"8 bytes, 8 signals (classic)", classic, "classic8"}, {"64 bytes, 32 signals (CAN FD)", fd, "fd64"}};
    for (const auto &c : cases) {
        const Figures f = measure(m, parser, c.list);
        const double theirs = peer.value(c.list.first().canId, 0) * 1000.0;
        const QString name = QStringLiteral("dbc.") + QLatin1String(c.tag);
        benchresult::print(name + QStringLiteral(".core"), f.coreNs, "ns/frame");
        benchresult::print(name + QStringLiteral(".maps"), f.mapsNs, "ns/frame");
        benchresult::print(name + QStringLiteral(".rows"), f.rowsNs, "ns/frame");
        if (theirs > 0) {
            benchresult::print(name + QStringLiteral(".canmatrix"), theirs, "ns/frame");
            benchresult::print(name + QStringLiteral(".core_ratio_canmatrix"), theirs / f.coreNs, "x");
            benchresult::print(name + QStringLiteral(".rows_ratio_canmatrix"), theirs / f.rowsNs, "x");
        }
        if (theirs > 0)
            std::printf("%-34s %11.0f %11.0f %11.0f   %14.0f %8.0fx %8.1fx\n", c.name, f.coreNs, f.mapsNs, f.rowsNs,
                        theirs, theirs / f.coreNs, theirs / f.rowsNs);
        else
            std::printf("%-34s %11.0f %11.0f %11.0f   %14s\n", c.name, f.coreNs, f.mapsNs, f.rowsNs,
                        qPrintable(error.isEmpty() ? QStringLiteral("n/a") : error));
    }
    std::printf("core: extraction and physical values; maps: decodeFrame; rows: receiveFrames, batches of 40\n\n");
    // Runs after measure() has removed its framesDecoded listeners; with one still connected, the
    // page's figure would include work for that listener.
    printPageRows(m, classic, fd, peer);

    std::printf("GUI-thread share of the manager (no page attached):\n");
    pollLoad(m, classic, 30000, seconds);
    return 0;
}
