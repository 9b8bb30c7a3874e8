// Any input: a result with frames or with an error, never a crash, a hang or unbounded memory.

#include "brvtformat.h"

#include <QBuffer>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char *>(data), qsizetype(size));
    buffer.open(QIODevice::ReadOnly);
    const CanTraceResult result = BrvtFormat::read(buffer, 1000);
    // A failure carries no frames, a success counts what it holds (a recording stopped at
    // once holds none); only a success that recovered frames carries a notice.
    if ((!result.error.isEmpty() && !result.frames.isEmpty()) || result.count != result.frames.size())
        std::abort();
    if (!result.notice.isEmpty() && (!result.error.isEmpty() || result.frames.isEmpty()))
        std::abort();
    return 0;
}
