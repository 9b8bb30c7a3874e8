// IN 0x82 splitter: any byte stream, fed in pieces of any size, never crashes,
// never loops, and never keeps more than an incomplete packet's bytes.
// An acknowledgement may be up to 65,535 + 9 bytes long, so what is kept is
// judged by the size rules, not by a fixed bound.

#include "protocol.h"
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

// What the splitter may keep between reads: at most two bytes (too few to
// recognise a sync and code), or the start of exactly one packet that the size
// rules say is longer than what is held.
bool keptIsOneIncompletePacket(const QByteArray &rest)
{
    const auto size = rest.size();
    if (size <= 2)
        return true;
    const auto *p = reinterpret_cast<const quint8 *>(rest.constData());
    if (p[0] != protocol::kSync0 || p[1] != protocol::kSync1)
        return false;
    const quint8 code = p[2];
    int packetSize;
    if (code == protocol::kCodeTxAck) {
        // Every acknowledgement is longer than its header.
        if (size < protocol::kDeviceHeaderSize)
            return true;
        packetSize = protocol::txAckPacketSize(quint16(p[3] | (p[4] << 8)));
    } else if (protocol::hasExtendedControlHeader(code)) {
        if (size < 5)
            return true;
        packetSize = protocol::extendedControlResponseSize(code, quint16(p[3] | (p[4] << 8)));
    } else {
        packetSize = protocol::controlResponseSize(code);
    }
    // A size the rules reject should have been discarded, a complete packet
    // should have been dispatched.
    return packetSize > 0 && packetSize > size;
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
        if (!keptIsOneIncompletePacket(rest))
            std::abort();
    }
    rest.clear();
    return 0;
}
