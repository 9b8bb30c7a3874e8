// Any bytes as a DBC file: a database that keeps its invariants, decoding of every signal
// it holds over short and long data, never a crash, a hang or unbounded memory.

#include "dbcbits.h"
#include "dbcparser.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silence), true);
    (void)quiet;
    DbcParser parser;
    const bool ok = parser.loadFromBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)),
                                         QStringLiteral("fuzz"));
    if (ok == parser.messagesById.isEmpty() || parser.messageOrder.size() != parser.messagesById.size())
        std::abort();
    static const uchar payload[64] = {0x5A, 0xA5, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78,
                                                          0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0x1E, 0x2D, 0x3C};
    for (quint32 id : std::as_const(parser.messageOrder)) {
        const DbcMessage *m = parser.message(id);
        if (!m || m->id != id || id > (m->isExtended ? 0x1FFFFFFFu : 0x7FFu))
            std::abort();
        for (const QString &name : m->signalOrder) {
            if (!m->signalsByName.contains(name))
                std::abort();
            const DbcSignal s = m->signalsByName.value(name);
            // An IEEE value type only where its width fits; a branch is never the multiplexer.
            if ((s.valueType == 1 && s.length != 32) || (s.valueType == 2 && s.length != 64) || s.valueType < 0
                || s.valueType > 2 || (s.isMultiplexer && s.multiplexValue >= 0))
                std::abort();
            for (qint64 n : {qint64(0), qint64(1), qint64(8), qint64(12), qint64(64)}) {
                // The word-load readers need zeros after the data.
                uchar padded[64 + DbcBits::kPadding] = {};
                std::memcpy(padded, payload, size_t(n));
                const bool intel = s.byteOrder == 1;
                const quint64 raw = intel ? DbcBits::extractIntel(payload, n, s.startBit, s.length)
                                          : DbcBits::extractMotorola(payload, n, s.startBit, s.length);
                const quint64 fast = intel ? DbcBits::extractIntelPadded(padded, n, s.startBit, s.length)
                                           : DbcBits::extractMotorolaPadded(padded, n, s.startBit, s.length);
                if (raw != fast || (s.length >= 1 && s.length < 64 && (raw >> s.length) != 0))
                    std::abort();
                (void)DbcBits::signExtend(raw, s.length);
            }
        }
    }
    return 0;
}
