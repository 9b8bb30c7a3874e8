#include "canframe.h"

namespace {

constexpr int kFdLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

// Queued connections carry frame batches across threads (replay, history pages),
// so the types are registered at load time and no caller can forget it.
void registerCanFrameTypes()
{
    qRegisterMetaType<CanFrame>();
    qRegisterMetaType<QList<CanFrame>>();
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(registerCanFrameTypes)

namespace Dlc {

int fdLength(int code)
{
    return code >= 0 && code < 16 ? kFdLengths[code] : -1;
}

int fdCode(int length)
{
    for (int code = 0; code < 16; ++code) {
        if (kFdLengths[code] == length)
            return code;
    }
    return -1;
}

bool isFdLength(int length)
{
    return fdCode(length) >= 0;
}

} // namespace Dlc
