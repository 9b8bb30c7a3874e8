// Firmware programming speed: the CRC-32/MPEG-2 of the image, and a whole upgrade of a
// 128 KiB image through McuUpdater's worker and the SDK's BRIVET_Iap against the simulated
// adapter (the host side of every 32-byte packet: post to the session thread, write, reply,
// promise, queued progress and status into the GUI thread). Prints figures, also as lines
// "result NAME VALUE UNIT"; asserts nothing.
//
//   bench_update [image KiB, default 128] [simulated flash write per packet in ms, default 0]

#include "../tests/app/update/localhttpserver.h"

#include "benchresult.h"
#include "brivet_api.h"
#include "benchresult.h"
#include "mcuupdater.h"
#include "benchresult.h"
#include "updatemanifest.h"
#include "benchresult.h"
#include "simulatedfirmware.h"
#include "benchresult.h"
#include "simulatedusbbackend.h"
#include "benchresult.h"
#include "usbdevice.h"
#include "benchresult.h"
#include "usbos.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

// Three stages: a CRC loop, a manifest check over loopback HTTP, then a timed upgrade driven by
// the event loop. Returns 0 only when upgradeFinished reported success; a failed open, manifest
// check or upgrade returns 1.
int main(int argc, char **argv)
{
    usbos::setBackend(UsbBackendKind::Simulated);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    // A zero, negative or non-numeric argument becomes 1 KiB, which is 32 packets, so the
    // per-packet division further down has a non-zero divisor.
    const int kib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 128;
    const int flashMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;

    QByteArray image(kib * 1024, '\0');
    // The fixed seed gives the same image bytes in each run, which keeps the CRC comparable
    // between runs.
    QRandomGenerator rng(7);
    for (char &c : image)
        c = char(rng.bounded(256));

    // The manifest gives the version START announces; it comes from a loopback server.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    trustTestAuthority();
    LocalHttpServer server;
    const QJsonObject mcu{{"version_name", "v1.3.0"},
                          {"download_url", server.url(QStringLiteral("/fw.bin"))},
                          {"checksum_type", "SHA256"},
                          {"checksum", QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex())}};
    server.setRoute(QStringLiteral("/brivet/version.json"), HttpRoute::ok(QJsonDocument(QJsonObject{{"mcu", mcu}}).toJson()));
    server.setRoute(QStringLiteral("/fw.bin"), HttpRoute::ok(image));
    // Must come before checkMcuUpdate(), which would otherwise not ask the loopback server.
    UpdateManifest::setServer(server.hostPort());
    McuUpdater updater;
    {
        const int reps = 64;
        QElapsedTimer t;
        t.start();
        // Collects the low bit of each CRC and is printed below, so the compiler cannot drop the
        // calls as unused.
        quint32 sink = 0;
        for (int i = 0; i < reps; ++i)
            sink += updater.calculateCrc32(image) & 1;
        // Read before the printf, whose own calculateCrc32() call therefore stays out of the
        // timing. At 128 KiB the 64 rounds cover 8 MiB.
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("crc32/mpeg-2: %.1f MiB/s over %d KiB (crc %08x, %u)\n", reps * image.size() / 1048576.0 / s, kib, updater.calculateCrc32(image), sink);
        benchresult::print("update.crc32", reps * image.size() / 1048576.0 / s, "MiB/s");
    }

    SimulatedUsbBackend &sim = SimulatedUsbBackend::instance();
    const int device = sim.addDevice(SimulatedUsbBackend::standardDevice());
    SimulatedFirmware fw(device);
    if (flashMs > 0) {
        SimulatedFirmware::ReplyKnobs knobs;
        // Holds back each reply to 0xF2 by this time; with 0 the knobs are left as the simulator
        // has them.
        knobs.delayMs = flashMs;
        fw.setReplyKnobs(0xF2, knobs);
    }
    QTemporaryDir logs;
    usbdevice::instance()->setLogFoldersForTesting(logs.path(), logs.path());

    BRIVET_Config config;
    // Zeroing picks channel 0 and, through the two queue fields, the default ring sizes. The data
    // timing may stay zero because classic mode ignores it.
    std::memset(&config, 0, sizeof config);
    config.structSize = sizeof config;
    config.mode = BRIVET_MODE_CLASSIC;
    // A bit is 1 + 11 + 4 = 16 quanta, so 500000 bit/s with a prescaler of 6 corresponds to a 48
    // MHz clock (500000 * 16 * 6), sampled at 12/16 = 75 %.
    config.nominalTiming = {500000, 6, 11, 4, 1};
    uint64_t h = 0;
    if (BRIVET_Open(nullptr, &config, &h) != 0) {
        std::printf("open failed\n");
        return 1;
    }
    updater.setDeviceSession(h);

    // A local file stands for the verified download, so only the programming is timed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(image);
    // Closing flushes QFile's buffer, so the updater finds the whole image when it opens the path.
    f.close();

    int progressSignals = 0;
    int statusSignals = 0;
    bool done = false;
    bool ok = false;
    // No context object is given, so these lambdas run directly in the emitting thread; the plain
    // counters rely on that being the main thread.
    QObject::connect(&updater, &McuUpdater::progressChanged, [&] { ++progressSignals; });
    QObject::connect(&updater, &McuUpdater::statusMessage, [&] { ++statusSignals; });
    QObject::connect(&updater, &McuUpdater::upgradeFinished, [&](bool success, const QString &message) {
        ok = success;
        done = true;
        if (!success)
            std::printf("failed: %s\n", qPrintable(message));
        QCoreApplication::quit();
    });

    updater.checkMcuUpdate();
    // Sleeps until an event arrives instead of spinning; the check's network replies are delivered
    // by this loop.
    while (updater.checking())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (updater.remoteVersion().isEmpty()) {
        std::printf("manifest check failed\n");
        return 1;
    }
    QElapsedTimer t;
    t.start();
    // Queued so that startUpgrade() runs inside app.exec(). An upgrade that failed at once would
    // otherwise call quit() before the loop existed, and exec() would then wait forever.
    QMetaObject::invokeMethod(&updater, [&] { updater.startUpgrade(path); }, Qt::QueuedConnection);
    app.exec();
    const double s = t.nsecsElapsed() / 1e9;
    // Rounds up to whole 32-byte packets: 131072 bytes give 4096.
    const int packets = (image.size() + 31) / 32;
    if (done && ok)
        std::printf("upgrade of %d KiB (%d packets, %d ms flash per packet): %.2f s, %.1f KiB/s, %.0f us/packet, "
                    "%d progress and %d status signals\n",
                    kib, packets, flashMs, s, kib / s, s * 1e6 / packets, progressSignals, statusSignals);
    if (done && ok) {
        // The delay is part of the name, as in update.upgrade.flash0ms.seconds, so runs with
        // different delays are not mixed up.
        const QString name = QStringLiteral("update.upgrade.flash%1ms").arg(flashMs);
        benchresult::print(name + QStringLiteral(".seconds"), s, "s");
        benchresult::print(name + QStringLiteral(".throughput"), kib / s, "KiB/s");
        benchresult::print(name + QStringLiteral(".per_packet"), s * 1e6 / packets, "us");
    }
    // Takes the handle away from the updater before it is closed, so the updater is not left with
    // a dead session.
    updater.setDeviceSession(0);
    BRIVET_Close(h);
    return done && ok ? 0 : 1;
}
