/*
 * Rebuilds a 64-bit time from a 32-bit one by staying near a reference: a newly changed base, the
 * last result, or t itself.
 */
#include "timewidening.h"

quint64 widenDeviceTime(TimeWidening &state, quint64 base, quint32 t)
{
    constexpr quint64 kNone = ~quint64(0);
    constexpr quint64 kHalf = 0x80000000ull;
    constexpr quint64 kWrap = 0x100000000ull;
    quint64 reference;
    if (base != state.baseSeen) {
        state.baseSeen = base;
        reference = base == kNone ? quint64(t) : base;
    } else if (state.hasLast) {
        reference = state.lastUs;
    } else {
        reference = base == kNone ? quint64(t) : base;
    }
    // Reference 0x1FFFFFFF0 with t 0x10 gives 0x100000010, over half a wrap behind, so it becomes
    // 0x200000010.
    quint64 v = (reference & 0xFFFFFFFF00000000ull) | quint64(t);
    if (v < reference && reference - v > kHalf)
        v += kWrap;
    else if (v > reference && v - reference > kHalf && v > 0xFFFFFFFFull)
        v -= kWrap;
    state.lastUs = v;
    state.hasLast = true;
    return v;
}
