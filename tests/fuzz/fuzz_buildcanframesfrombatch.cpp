// The CAN frame batch decoder on arbitrary bytes: a rejected packet appends
// nothing, and an accepted one re-encodes to exactly the bytes it came from.

#include "protocol.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Aborts in every build, unlike assert, which NDEBUG removes; the fuzzer records the abort as a
// crash and keeps the input.
void check(bool condition)
{
    if (!condition)
        abort();
}

void append16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// Low half first gives little-endian order: 0x12345678 is written as 78 56 34 12.
void append32(QByteArray &out, quint32 v)
{
    append16(out, v & 0xFFFF);
    append16(out, v >> 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 70000)
        return 0;
    const QByteArray packet(reinterpret_cast<const char *>(data), int(size));

    CanFrame sentinel;
    sentinel.canId = 0x5A5;
    // The list starts non-empty so that a decoder that clears, replaces or reorders the caller's
    // frames is caught, not only one that appends on failure.
    QList<CanFrame> frames{sentinel};
    if (!protocol::buildCanFramesFromBatch(packet, frames)) {
        check(frames.size() == 1 && frames.first() == sentinel);
        return 0;
    }
    check(frames.size() >= 2 && frames.first() == sentinel);

    // Re-encode the frames and compare with the input, byte for byte.
    const quint32 deviceTime = quint32(data[5]) | (quint32(data[6]) << 8)
        | (quint32(data[7]) << 16) | (quint32(data[8]) << 24);
    // The nine header bytes are copied, not rebuilt, so the final comparison proves only the frame
    // records after them.
    QByteArray encoded = packet.left(9);
    for (int i = 1; i < frames.size(); ++i) {
        const CanFrame &f = frames[i];
        check(f.timestampUs >= deviceTime && f.timestampUs - deviceTime <= 0xFFFF);
        check(f.rawDlc <= 15 && !f.hasControllerState && f.status == -1 && f.channel == 0
              && f.direction == 0 && !f.isError);
        check(f.canId <= (f.isExtended ? 0x1FFFFFFFu : 0x7FFu));
        if (f.isFd) {
            check(!f.isRtr && f.dlc == Dlc::fdLength(f.rawDlc) && f.data.size() == f.dlc);
        } else {
            check(!f.isBrs && !f.isEsi && f.dlc == Dlc::classicLength(f.rawDlc));
            // A remote frame keeps its length code but carries no data bytes.
            check(f.data.size() == (f.isRtr ? 0 : f.dlc));
        }
        append32(encoded, f.canId);
        append16(encoded, quint32(f.timestampUs - deviceTime));
        // An extended FD frame with bit-rate switching gives 1 + 4 + 8 = 13. An undefined flag bit
        // accepted in the input would be lost here and fail the final comparison.
        encoded.append(char((f.isExtended ? 1 : 0) | (f.isRtr ? 2 : 0) | (f.isFd ? 4 : 0)
                            | (f.isBrs ? 8 : 0) | (f.isEsi ? 16 : 0)));
        encoded.append(char(f.rawDlc));
        encoded.append(f.data);
    }
    check(encoded == packet);
    return 0;
}
