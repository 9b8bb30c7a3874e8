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
    // Exactly one of the two, and never a partial list.
    if (result.error.isEmpty() == result.frames.isEmpty() || result.count != result.frames.size())
        std::abort();
    return 0;
}
