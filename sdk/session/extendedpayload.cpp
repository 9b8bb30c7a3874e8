/*
 * Builds the request payloads for hardware filters and FD baud scans, and checks and decodes the
 * replies. Multi-byte values are little-endian. Builders leave the first two bytes zero;
 * putRequestId fills them with an ID from nextRequestId, and readHeader reads the same position in
 * a reply. Status codes are mapped to interface results by separate functions for filters and
 * scans.
 */
#include "extendedpayload.h"

#include "sdkrecords.h"

#include <cstring>

namespace extended {

namespace {

quint16 u16(const QByteArray &b, int at)
{
    // The cast to quint8 comes first because char may be signed, and a byte such as 0x80 would
    // otherwise set the upper bits. The bytes 0x34 0x12 give 0x1234.
    return quint16(quint8(b.at(at)) | (quint8(b.at(at + 1)) << 8));
}

quint32 u32(const QByteArray &b, int at)
{
    return quint32(quint8(b.at(at))) | (quint32(quint8(b.at(at + 1))) << 8) | (quint32(quint8(b.at(at + 2))) << 16)
        | (quint32(quint8(b.at(at + 3))) << 24);
}

void putU32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

constexpr int kFilterReplyHeader = 8;
// One byte for the ID type, four for the ID and four for the mask.
constexpr int kRuleBytes = 9;

} // namespace

bool readHeader(quint8 code, const QByteArray &payload, ReplyHeader &header)
{
    header = ReplyHeader{};
    // The two layouts differ: a scan reply has its status in byte 5 and a target ID behind it, any
    // other reply has its status in byte 4. For the latter, kind and targetId keep their defaults.
    if (code == kScanCode) {
        if (payload.size() < 8)
            return false;
        header.requestId = u16(payload, 0);
        header.op = quint8(payload.at(2));
        header.byte3 = quint8(payload.at(3));
        header.kind = quint8(payload.at(4));
        header.status = quint8(payload.at(5));
        header.targetId = u16(payload, 6);
        return true;
    }
    if (payload.size() < 5)
        return false;
    header.requestId = u16(payload, 0);
    header.op = quint8(payload.at(2));
    header.byte3 = quint8(payload.at(3));
    header.status = quint8(payload.at(4));
    return true;
}

QByteArray filterReadRequest()
{
    return QByteArray(4, '\0');
}

bool validFilterRule(const BRIVET_FilterRule &rule)
{
    if (rule.extended > 1)
        return false;
    const quint32 limit = rule.extended ? 0x1FFFFFFFu : 0x7FFu;
    return rule.canId <= limit && rule.mask <= limit;
}

int filterWriteRequest(const BRIVET_HardwareFilter &filter, QByteArray &request)
{
    // Off must come with no rules and on with at least one; a mixed state is refused.
    const bool off = filter.enabled == 0 && filter.ruleCount == 0;
    const bool on = filter.enabled == 1 && filter.ruleCount >= 1 && filter.ruleCount <= BRIVET_MAX_FILTER_RULES;
    if (!off && !on)
        return BRIVET_E_INVALID_ARG;
    QByteArray r(4, '\0');
    r[2] = char(kOpWrite);
    r.append(char(filter.enabled));
    r.append(char(filter.ruleCount));
    for (quint32 i = 0; i < filter.ruleCount; ++i) {
        const BRIVET_FilterRule &rule = filter.rules[i];
        if (!validFilterRule(rule))
            return BRIVET_E_INVALID_ARG;
        r.append(char(rule.extended));
        putU32(r, rule.canId);
        putU32(r, rule.mask);
    }
    // Assigned only at the end, so a bad rule leaves the caller's request unchanged. Two rules
    // give 4 + 2 + 2 * 9 = 24 bytes.
    request = r;
    return BRIVET_OK;
}

QByteArray scanRequest(quint8 op, quint16 targetId)
{
    QByteArray r(6, '\0');
    r[2] = char(op);
    r[4] = char(targetId & 0xFF);
    r[5] = char(targetId >> 8);
    return r;
}

// The request must already hold at least two bytes, as those from the builders above do.
void putRequestId(QByteArray &request, quint16 id)
{
    request[0] = char(id & 0xFF);
    request[1] = char(id >> 8);
}

int parseFilterReadReply(const QByteArray &reply, BRIVET_HardwareFilter &filter)
{
    if (reply.size() < kFilterReplyHeader)
        return BRIVET_E_IO;
    const quint32 enabled = quint8(reply.at(5));
    const quint32 count = quint8(reply.at(6));
    const quint32 maxRules = quint8(reply.at(7));
    if (maxRules > BRIVET_MAX_FILTER_RULES)
        return BRIVET_E_IO;
    // The size must match exactly in both states: 8 bytes when off, and with three rules 8 + 3 * 9
    // = 35 when on. This also keeps the reads in the loop below inside the reply.
    if (enabled == 0 && count == 0) {
        if (reply.size() != kFilterReplyHeader)
            return BRIVET_E_IO;
    } else if (enabled != 1 || count < 1 || count > maxRules
               || reply.size() != kFilterReplyHeader + kRuleBytes * int(count)) {
        return BRIVET_E_IO;
    }
    BRIVET_HardwareFilter out;
    std::memset(&out, 0, sizeof out);
    out.enabled = enabled;
    out.ruleCount = count;
    out.maxRules = maxRules;
    for (quint32 i = 0; i < count; ++i) {
        const int at = kFilterReplyHeader + kRuleBytes * int(i);
        BRIVET_FilterRule &rule = out.rules[i];
        rule.extended = quint8(reply.at(at));
        rule.canId = u32(reply, at + 1);
        rule.mask = u32(reply, at + 5);
        if (!validFilterRule(rule))
            return BRIVET_E_IO;
    }
    filter = out;
    return BRIVET_OK;
}

int checkFilterWriteReply(const QByteArray &reply, const BRIVET_HardwareFilter &request)
{
    if (reply.size() != kFilterReplyHeader)
        return BRIVET_E_IO;
    const quint32 enabled = quint8(reply.at(5));
    const quint32 count = quint8(reply.at(6));
    const quint32 maxRules = quint8(reply.at(7));
    if (enabled != request.enabled || count != request.ruleCount || maxRules < request.ruleCount
        || maxRules > BRIVET_MAX_FILTER_RULES)
        return BRIVET_E_IO;
    return BRIVET_OK;
}

BRIVET_FdBaudReport scanReport(const QByteArray &payload)
{
    BRIVET_FdBaudReport r;
    std::memset(&r, 0, sizeof r);
    // A short payload gives an all-zero report and no partly decoded one.
    if (payload.size() < kScanPayloadSize)
        return r;
    r.scanId = u16(payload, 6);
    r.kind = quint8(payload.at(4));
    r.status = quint8(payload.at(5));
    r.tested = quint8(payload.at(8));
    r.total = quint8(payload.at(9));
    r.nominalTiming.bitrate = qint32(u32(payload, 10));
    r.nominalTiming.brp = u16(payload, 18);
    r.nominalTiming.bs1 = quint8(payload.at(20));
    r.nominalTiming.bs2 = quint8(payload.at(21));
    r.nominalTiming.sjw = quint8(payload.at(22));
    // The two bitrates lie side by side at 10 and 14, ahead of both groups of timing fields, so
    // the offsets do not run in field order.
    r.dataTiming.bitrate = qint32(u32(payload, 14));
    r.dataTiming.brp = u16(payload, 23);
    r.dataTiming.bs1 = quint8(payload.at(25));
    r.dataTiming.bs2 = quint8(payload.at(26));
    r.dataTiming.sjw = quint8(payload.at(27));
    return r;
}

// Status 0x10 needs both timings valid, 0x11 a valid nominal timing and a data bitrate of 0. The
// other listed codes pass without a look at the timings.
bool finalStatusAccepted(const BRIVET_FdBaudReport &report)
{
    switch (report.status) {
    case 0x10:
        return sdk::validTiming(report.nominalTiming) && sdk::validTiming(report.dataTiming);
    case 0x11:
        return report.dataTiming.bitrate == 0 && sdk::validTiming(report.nominalTiming);
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x05:
        return true;
    default:
        return false;
    }
}

int filterStatusResult(quint8 status)
{
    switch (status) {
    case 0: return BRIVET_OK;
    case 1:
    case 2:
    case 3: return BRIVET_E_INVALID_ARG;
    case 4: return BRIVET_E_BUSY;
    default: return BRIVET_E_IO;
    }
}

// The numbers differ from the filter's: 3 is busy here but a bad argument there, and 4 is no
// result here but busy there. The two functions cannot be swapped.
int scanStatusResult(quint8 status)
{
    switch (status) {
    case 0: return BRIVET_OK;
    case 1:
    case 2: return BRIVET_E_INVALID_ARG;
    case 3: return BRIVET_E_BUSY;
    case 4: return BRIVET_NO_RESULT;
    default: return BRIVET_E_IO;
    }
}

quint8 loweredSjw(quint32 sjw)
{
    // Both 0 and 1 give 0, so the subtraction cannot wrap; 4 gives 3.
    return quint8((sjw < 1 ? 1 : sjw) - 1);
}

int nextRequestId(quint16 &last, quint16 current, const IdSet &abandoned)
{
    // 65535 tries visit each nonzero 16-bit ID once. After 65535 the search goes on at 1, because
    // 0 is never handed out.
    for (int tried = 0; tried < 65535; ++tried) {
        quint16 candidate = quint16(last + 1);
        if (candidate == 0)
            candidate = 1;
        // Stored for skipped IDs as well, so the next search starts behind them.
        last = candidate;
        if (candidate == current || abandoned.test(candidate))
            continue;
        return candidate;
    }
    // Reached when each ID is current or abandoned; the int return type keeps -1 apart from a real
    // ID.
    return -1;
}

} // namespace extended
