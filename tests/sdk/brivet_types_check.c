/* Compiles the SDK's record header as plain C, so its layout checks hold for C callers too. */
#include "brivet_types.h"

int brivet_types_check_size(void)
{
    return (int)(sizeof(BRIVET_Config) + sizeof(BRIVET_FrameDetail) + sizeof(BRIVET_HardwareFilter));
}
