// Receive-path throughput against the simulated adapter: a stream of frame
// batches cut at random byte positions into USB packets is queued on IN 0x81,
// and the transport's receive thread reads it one packet per read, as it does
// a real adapter. Prints frames per second and USB reads per second, for a
// full-speed (64-byte) and a high-speed (512-byte) pipe; also the cost of the
// packet processing alone. Figures are also printed as lines "result NAME VALUE UNIT".

#include "benchresult.h"
#include "simulatedusbbackend.h"
#include "simwire.h"
#include "usbdevice.h"
#include "usbos.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <random>

namespace {

// Builds batches of 1 to 20 records until exactly the requested number of frames is reached, and
// reports that number through count. The caller's generator is advanced, so the same seed and the
// same call order reproduce the same bytes.
QByteArray stream(int frames, std::mt19937 &rng, int *count)
{
    QByteArray out;
    *count = 0;
    while (*count < frames) {
        QList<simwire::RxRecord> records;
        const int n = 1 + int(rng() % 20);
        // Both limits apply: with 5 frames left and n = 12, the last batch holds 5 records.
        for (int i = 0; i < n && *count < frames; ++i, ++*count) {
            simwire::RxRecord r;
            r.id = rng() & 0x7FF;
            const bool fd = rng() % 2;
            r.flags = fd ? quint8(simwire::Fd | simwire::Brs) : 0;
            // These are DLC codes, not lengths: 15 means 64 bytes in CAN FD, 8 means 8 bytes.
            r.code = fd ? 15 : 8;
            r.offsetUs = quint16(i * 10);
            records << r;
        }
        out += simwire::frameBatch(quint32(*count * 50), records);
    }
    return out;
}

// Returns rising cut positions strictly inside the data, leaving pieces of 1 to maxPacket bytes,
// the last one included. For size 100 and steps 40, 30, 50 the cuts are 40 and 70 and the pieces
// 40, 30 and 30 bytes.
QList<int> randomCuts(int size, int maxPacket, std::mt19937 &rng)
{
    QList<int> cuts;
    int at = 0;
    while (true) {
        at += 1 + int(rng() % maxPacket);
        if (at >= size)
            return cuts;
        cuts << at;
    }
}

void runThread(USHORT maxPacket, int frames)
{
    SimulatedUsbBackend &sim = SimulatedUsbBackend::instance();
    sim.reset();
    const int device = sim.addDevice(SimulatedUsbBackend::standardDevice(false, maxPacket));
    std::mt19937 rng(42);
    int count = 0;
    const QByteArray bytes = stream(frames, rng, &count);
    usbdevice *d = usbdevice::instance();
    // Atomic because the receive thread adds to it while the main thread polls it.
    std::atomic<int> received{0};
    // Declared after received, so it is destroyed first and its connection ends before the counter
    // the lambda refers to goes away. This matters because the usbdevice instance outlives the
    // function.
    QObject ctx;
    // A queued connection would never deliver here, as the main thread runs no event loop while it
    // waits.
    QObject::connect(d, &usbdevice::framesReceivedBatch, &ctx,
                     [&](const QList<CanFrame> &f) { received += int(f.size()); }, Qt::DirectConnection);
    if (!d->InitInterface()) {
        std::printf("open failed\n");
        return;
    }
    // The whole stream is queued before the thread starts, so generating it is not part of the
    // measured time.
    sim.pushInStream(device, 0x81, bytes, randomCuts(int(bytes.size()), maxPacket, rng));
    // Has to be read before d->start(), since the thread then begins to drain the queue.
    const int packets = sim.queuedInPackets(device, 0x81);
    QElapsedTimer t;
    t.start();
    d->start();
    // Checks every 200 us, so the measured time can run over by about one sleep. The time is taken
    // before stop() to leave the thread's shutdown out.
    while (received.load() < count)
        QThread::usleep(200);
    const double s = t.nsecsElapsed() / 1e9;
    d->stop();
    std::printf("receive thread, %3u-byte packets: %d frames, %d reads in %.3f s = %.0f frames/s, %.0f reads/s, %.1f MB/s\n",
                maxPacket, count, packets, s, count / s, packets / s, bytes.size() / s / 1e6);
    const QString name = QStringLiteral("usb.receive_thread.packet%1").arg(maxPacket);
    benchresult::print(name + QStringLiteral(".frames"), count / s, "frames/s");
    benchresult::print(name + QStringLiteral(".reads"), packets / s, "reads/s");
    benchresult::print(name + QStringLiteral(".bytes"), bytes.size() / s / 1e6, "MB/s");
}

void runProcessing(int frames)
{
    std::mt19937 rng(7);
    int count = 0;
    const QByteArray bytes = stream(frames, rng, &count);
    const QList<int> cuts = randomCuts(int(bytes.size()), 64, rng);
    usbdevice *d = usbdevice::instance();
    // Shared by all calls because a cut may fall inside a batch, whose parts then arrive in
    // separate calls.
    QByteArray buffer;
    QList<CanFrame> out;
    out.reserve(count);
    QElapsedTimer t;
    t.start();
    int from = 0;
    int decoded = 0;
    // There is one piece more than there are cuts; the extra round takes the rest up to the end of
    // the stream.
    for (int i = 0; i <= cuts.size(); ++i) {
        const int to = i < cuts.size() ? cuts[i] : int(bytes.size());
        decoded += d->processDataResponse(reinterpret_cast<const UCHAR *>(bytes.constData()) + from,
                                          static_cast<unsigned long>(to - from), buffer, out);
        from = to;
        // Keeps the output list short; the total is kept in decoded, so nothing is lost from the
        // figure.
        if (out.size() >= 1000)
            out.clear();
    }
    const double s = t.nsecsElapsed() / 1e9;
    std::printf("packet processing alone: %d frames in %.3f s = %.0f frames/s\n", decoded, s, decoded / s);
    benchresult::print("usb.processing.frames", decoded / s, "frames/s");
}

// Discards Qt's log messages so they do not mix with the printed figures, which go through printf.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    usbos::setBackend(UsbBackendKind::Simulated);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(&quiet);
    QTemporaryDir logs;
    usbdevice::instance()->setLogFoldersForTesting(logs.path(), QString());
    runProcessing(200000);
    runThread(64, 200000);
    runThread(512, 200000);
    return 0;
}
