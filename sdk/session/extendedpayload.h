#pragma once

// Payloads of the two extended command families: the hardware acceptance
// filter (0x16) and the CAN FD bit-rate scan (0x18), their reply checks, the
// status mapping of each family and the request-id rule. Pure functions.

#include "brivet_types.h"

#include <QByteArray>
#include <QtGlobal>

#include <bitset>

namespace extended {

constexpr quint8 kFilterCode = 0x16;
constexpr quint8 kScanCode = 0x18;
constexpr quint8 kOpRead = 0, kOpWrite = 1; // 0x16
constexpr quint8 kOpStart = 0, kOpCancel = 1; // 0x18
constexpr quint8 kKindReply = 0, kKindProgress = 1, kKindFinal = 2;
constexpr int kScanPayloadSize = 28;

using IdSet = std::bitset<65536>;

// The header fields every reply or report carries.
struct ReplyHeader
{
    quint16 requestId = 0;
    quint8 op = 0;
    quint8 byte3 = 0;
    quint8 kind = 0;   // 0x18 only
    quint8 status = 0; // byte 4 for 0x16, byte 5 for 0x18
    quint16 targetId = 0; // 0x18 only; 0 for 0x16
};
// False when the payload is too short to carry its family's header.
bool readHeader(quint8 code, const QByteArray &payload, ReplyHeader &header);

// Requests with bytes 0..1 left zero for the request id.
QByteArray filterReadRequest();
// -1 when the record breaks a rule (enabled/ruleCount pair, a rule's kind or limits).
int filterWriteRequest(const BRIVET_HardwareFilter &filter, QByteArray &request);
QByteArray scanRequest(quint8 op, quint16 targetId);
void putRequestId(QByteArray &request, quint16 id);

bool validFilterRule(const BRIVET_FilterRule &rule);
// 0 with `filter` filled, or -6 with `filter` untouched.
int parseFilterReadReply(const QByteArray &reply, BRIVET_HardwareFilter &filter);
int checkFilterWriteReply(const QByteArray &reply, const BRIVET_HardwareFilter &request);

// A 0x18 report as the interface record.
BRIVET_FdBaudReport scanReport(const QByteArray &payload);
// Whether a final report's status and timings are accepted.
bool finalStatusAccepted(const BRIVET_FdBaudReport &report);

// The exchange result of an adapter status byte.
int filterStatusResult(quint8 status);
int scanStatusResult(quint8 status);

// A width as the scan-result application sends it: one lower, never below 0.
quint8 loweredSjw(quint32 sjw);

// The next request id after `last` (skipping 0, `current` and abandoned ids);
// every candidate tried is stored in `last`. -1 when every id is skipped.
int nextRequestId(quint16 &last, quint16 current, const IdSet &abandoned);

} // namespace extended
