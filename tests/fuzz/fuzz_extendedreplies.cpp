// The replies and reports of the two extended command families (0x16 filter,
// 0x18 CAN FD bit-rate scan) on arbitrary payloads: the filter read reply is
// either refused with the caller's record untouched, or accepted as a filter
// that a write request carries back byte for byte; a scan report holds exactly
// the payload's fields, and nothing reads past the payload.

#include "extendedpayload.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

quint32 byteAt(const QByteArray &b, int at)
{
    return quint8(b.at(at));
}

quint32 le(const QByteArray &b, int at, int n)
{
    quint32 v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | byteAt(b, at + i);
    return v;
}

void checkHeaders(const QByteArray &payload)
{
    extended::ReplyHeader h;
    const bool filter = extended::readHeader(extended::kFilterCode, payload, h);
    check(filter == (payload.size() >= 5));
    if (filter) {
        check(h.requestId == le(payload, 0, 2) && h.op == byteAt(payload, 2) && h.byte3 == byteAt(payload, 3)
              && h.status == byteAt(payload, 4) && h.kind == 0 && h.targetId == 0);
        const int r = extended::filterStatusResult(h.status);
        check(r == BRIVET_OK || r == BRIVET_E_INVALID_ARG || r == BRIVET_E_BUSY || r == BRIVET_E_IO);
        check((r == BRIVET_OK) == (h.status == 0));
    }
    const bool scan = extended::readHeader(extended::kScanCode, payload, h);
    check(scan == (payload.size() >= 8));
    if (scan) {
        check(h.requestId == le(payload, 0, 2) && h.op == byteAt(payload, 2) && h.byte3 == byteAt(payload, 3)
              && h.kind == byteAt(payload, 4) && h.status == byteAt(payload, 5)
              && h.targetId == le(payload, 6, 2));
        const int r = extended::scanStatusResult(h.status);
        check(r == BRIVET_OK || r == BRIVET_E_INVALID_ARG || r == BRIVET_E_BUSY || r == BRIVET_NO_RESULT
              || r == BRIVET_E_IO);
        check((r == BRIVET_OK) == (h.status == 0));
    }
}

void checkFilterRead(const QByteArray &payload)
{
    BRIVET_HardwareFilter filter;
    std::memset(&filter, 0xA5, sizeof filter);
    BRIVET_HardwareFilter before;
    std::memcpy(&before, &filter, sizeof filter);
    const int r = extended::parseFilterReadReply(payload, filter);
    check(r == BRIVET_OK || r == BRIVET_E_IO);
    if (r != BRIVET_OK) {
        check(std::memcmp(&filter, &before, sizeof filter) == 0);
        return;
    }
    check(filter.maxRules <= BRIVET_MAX_FILTER_RULES && filter.maxRules == byteAt(payload, 7));
    check(filter.enabled == byteAt(payload, 5) && filter.ruleCount == byteAt(payload, 6));
    if (filter.enabled == 0) {
        check(filter.ruleCount == 0 && payload.size() == 8);
    } else {
        check(filter.enabled == 1 && filter.ruleCount >= 1 && filter.ruleCount <= filter.maxRules);
        check(payload.size() == 8 + 9 * int(filter.ruleCount));
    }
    for (quint32 i = 0; i < BRIVET_MAX_FILTER_RULES; ++i) {
        const BRIVET_FilterRule &rule = filter.rules[i];
        if (i >= filter.ruleCount) {
            check(rule.extended == 0 && rule.canId == 0 && rule.mask == 0);
            continue;
        }
        check(extended::validFilterRule(rule));
    }
    // What the adapter reports is what a write of the same filter would send.
    QByteArray request;
    check(extended::filterWriteRequest(filter, request) == BRIVET_OK);
    check(request.size() == 6 + 9 * int(filter.ruleCount));
    check(byteAt(request, 4) == filter.enabled && byteAt(request, 5) == filter.ruleCount);
    check(request.mid(6) == payload.mid(8));
    // The adapter's answer to that write is accepted only as an 8-byte echo.
    const int w = extended::checkFilterWriteReply(payload, filter);
    check(w == BRIVET_OK || w == BRIVET_E_IO);
    check((w == BRIVET_OK) == (payload.size() == 8));
}

void checkFilterWriteReply(const QByteArray &payload)
{
    // A fixed request of three rules, against any reply.
    BRIVET_HardwareFilter request;
    std::memset(&request, 0, sizeof request);
    request.enabled = 1;
    request.ruleCount = 3;
    const int r = extended::checkFilterWriteReply(payload, request);
    check(r == BRIVET_OK || r == BRIVET_E_IO);
    if (r == BRIVET_OK) {
        check(payload.size() == 8 && byteAt(payload, 5) == 1 && byteAt(payload, 6) == 3);
        check(byteAt(payload, 7) >= 3 && byteAt(payload, 7) <= BRIVET_MAX_FILTER_RULES);
    }
}

void checkScanReport(const QByteArray &payload)
{
    const BRIVET_FdBaudReport r = extended::scanReport(payload);
    if (payload.size() < extended::kScanPayloadSize) {
        BRIVET_FdBaudReport zero;
        std::memset(&zero, 0, sizeof zero);
        check(std::memcmp(&r, &zero, sizeof r) == 0);
    } else {
        check(r.scanId == le(payload, 6, 2) && r.kind == byteAt(payload, 4) && r.status == byteAt(payload, 5));
        check(r.tested == byteAt(payload, 8) && r.total == byteAt(payload, 9));
        check(quint32(r.nominalTiming.bitrate) == le(payload, 10, 4)
              && quint32(r.dataTiming.bitrate) == le(payload, 14, 4));
        check(r.nominalTiming.brp == le(payload, 18, 2) && r.nominalTiming.bs1 == byteAt(payload, 20)
              && r.nominalTiming.bs2 == byteAt(payload, 21) && r.nominalTiming.sjw == byteAt(payload, 22));
        check(r.dataTiming.brp == le(payload, 23, 2) && r.dataTiming.bs1 == byteAt(payload, 25)
              && r.dataTiming.bs2 == byteAt(payload, 26) && r.dataTiming.sjw == byteAt(payload, 27));
    }
    // A final report is accepted only with a known status and, for a found
    // bit rate, timings that can be configured.
    if (extended::finalStatusAccepted(r)) {
        check(r.status == 0x10 || r.status == 0x11 || r.status == 0x12 || r.status == 0x13 || r.status == 0x14
              || r.status == 0x05);
        if (r.status == 0x10 || r.status == 0x11)
            check(r.nominalTiming.bitrate > 0 && r.nominalTiming.brp >= 1);
        if (r.status == 0x11)
            check(r.dataTiming.bitrate == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    // A copy of exactly `size` bytes, so that any read past the end is caught.
    const QByteArray payload(reinterpret_cast<const char *>(data), int(size));
    checkHeaders(payload);
    checkFilterRead(payload);
    checkFilterWriteReply(payload);
    checkScanReport(payload);
    return 0;
}
