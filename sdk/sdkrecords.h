#pragma once

// Checks and conversions of the function interface's records, shared by the
// session, the function interface and the device manager.

#include "brivet_types.h"
#include "canframe.h"

#include <QtGlobal>

// The records cross the interface as raw memory in their little-endian layout.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the SDK records are little-endian");

namespace sdk {

// Limits of one bit-timing phase; a zero sjw is accepted.
bool validTiming(const BRIVET_BitTiming &timing);

// The checks of an open configuration: size, channel, mode, timings and ring capacities.
bool validConfig(const BRIVET_Config &config);

// The rules a frame to send must follow in a session on `channel` in `mode`.
bool checkSendRules(const BRIVET_Frame &frame, quint32 channel, quint32 mode);

// The detailed receive record of a frame: every unused byte zero.
BRIVET_FrameDetail toFrameDetail(const CanFrame &frame);

// A received frame from its detailed record.
CanFrame fromFrameDetail(const BRIVET_FrameDetail &detail);

} // namespace sdk
