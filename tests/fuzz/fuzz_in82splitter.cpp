// IN 0x82 splitter: any byte stream, fed in pieces of any size, never crashes,
// never loops, and never keeps more than an incomplete packet's bytes.

#include "simulatedusbbackend.h"
#include "usbdevice.h"
#include "usbos.h"

#include <QByteArray>
#include <QDir>

#include <cstdint>
#include <cstdlib>

struct UsbDeviceTestPeer
{
    static QByteArray &cmdRxBuffer(usbdevice *d) { return d->cmdRxBuffer; }
};

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

usbdevice *device()
{
    static usbdevice *d = [] {
        usbos::setBackend(UsbBackendKind::Simulated);
        qInstallMessageHandler(&quiet);
        usbdevice *dev = usbdevice::instance();
        // Discards are logged to a folder that cannot exist (below a regular
        // file), so that the run does no file output per discard.
        const QString blocker = QDir::temp().filePath(QStringLiteral("fuzz_in82splitter.block"));
        QFile f(blocker);
        if (f.open(QIODevice::WriteOnly))
            f.close();
        dev->setLogFoldersForTesting(blocker + QStringLiteral("/x"), QString());
        return dev;
    }();
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    usbdevice *d = device();
    QByteArray &rest = UsbDeviceTestPeer::cmdRxBuffer(d);
    rest.clear();
    // The first byte chooses the read size, as USB packets of 1 to 64 bytes.
    size_t at = 0;
    const size_t step = size ? (data[0] % 64) + 1 : 1;
    if (size)
        at = 1;
    while (at < size) {
        const size_t n = std::min(step, size - at);
        d->processCmdResponse(data + at, static_cast<unsigned long>(n));
        at += n;
        // The largest IN 0x82 packet is 89 bytes; anything longer left behind
        // would be a splitter that stopped consuming.
        if (rest.size() >= 89)
            std::abort();
    }
    rest.clear();
    return 0;
}
