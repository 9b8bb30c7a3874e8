#pragma once

// Widening of the adapter's 32-bit microsecond times to 64 bits against the
// host time base carried by command 0x12. One state per stream (frames,
// acknowledgements), so each continues from its own last value.

#include <QtGlobal>

struct TimeWidening
{
    quint64 baseSeen = ~quint64(0);
    quint64 lastUs = 0;
    bool hasLast = false;
};

// Widens raw time `t` with host base `base` (all ones = none) and updates the state.
quint64 widenDeviceTime(TimeWidening &state, quint64 base, quint32 t);
