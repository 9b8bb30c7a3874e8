// The device-information text on arbitrary bytes: empty unless the buffer is a
// 0x12 reply of at least 10 bytes, and then exactly the identifier and version.

#include "protocol.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    // A copy of exactly `size` bytes, so that any read past the end is caught.
    const QByteArray copy(reinterpret_cast<const char *>(data), int(size));
    const QString text =
        protocol::ParseDeviceInfo(size ? copy.constData() : nullptr, int(size));
    if (size < 10 || data[0] != 0x12) {
        check(text.isEmpty());
        return 0;
    }
    const QString expected = QString::fromLatin1(copy.mid(1, 6).toHex()) + QStringLiteral("-V")
        + QString::number(data[7]) + QLatin1Char('.') + QString::number(data[8])
        + QLatin1Char('.') + QString::number(data[9]);
    check(text == expected);
    check(protocol::ParseDeviceInfo(nullptr, int(size)).isEmpty());
    return 0;
}
