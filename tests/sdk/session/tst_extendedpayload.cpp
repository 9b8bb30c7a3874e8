// Payloads, reply checks, status mapping and request ids of the filter (0x16)
// and CAN FD scan (0x18) exchanges, plus the session's ring rules.

#include "extendedpayload.h"
#include "sdkring.h"

#include <QtTest>

#include <cstring>

// Checks byte layouts and small decision rules without a device or an open session. Where a test
// has many variants, a method ending in _data fills the rows and the method it is named after
// reads them back with QFETCH. The helpers build records and payloads field by field, so a row can
// hold values that contradict each other. Numbers wider than a byte travel lowest byte first in
// the payloads. The tests share no mutable state, so each can run alone or in any order.
Q_DECLARE_METATYPE(BRIVET_HardwareFilter)

namespace {

// Each rule lists its extended flag, identifier and mask in that order. A negative ruleCount takes
// the list's size, while an explicit one may contradict the list: filterOf(1, {}, 9) claims nine
// rules and stores none.
BRIVET_HardwareFilter filterOf(quint32 enabled, QList<BRIVET_FilterRule> rules, int ruleCount = -1)
{
    BRIVET_HardwareFilter f;
    // Zeroing first gives maxRules and the unused rules a known value, which the whole-record
    // comparison in filterReadReply relies on.
    std::memset(&f, 0, sizeof f);
    f.enabled = enabled;
    f.ruleCount = ruleCount < 0 ? quint32(rules.size()) : quint32(ruleCount);
    // The bound of 8 holds whatever count is claimed, so a longer list cannot write past the
    // rules.
    for (int i = 0; i < rules.size() && i < 8; ++i)
        f.rules[i] = rules[i];
    return f;
}

// A 0x18 payload of 28 bytes from its fields.
QByteArray scanPayload(quint16 req, quint8 op, quint8 b3, quint8 kind, quint8 status, quint16 target, quint8 tested,
                       quint8 total, const QByteArray &timings)
{
    // Ten header bytes and 18 timing bytes make up the 28. The timings are appended without a
    // length check, so the caller has to pass exactly 18 bytes.
    QByteArray p;
    p.append(char(req & 0xFF)).append(char(req >> 8)).append(char(op)).append(char(b3)).append(char(kind));
    p.append(char(status)).append(char(target & 0xFF)).append(char(target >> 8)).append(char(tested)).append(char(total));
    p.append(timings);
    return p;
}

// nom 500000 brp 6 bs1 15 bs2 4 sjw 3, data 2000000 brp 2 bs1 11 bs2 3 sjw 2.
const QByteArray kTimings = QByteArray::fromHex("20a10700" "80841e00" "0600" "0f" "04" "03" "0200" "0b" "03" "02");

} // namespace

class TestExtendedPayload : public QObject
{
    Q_OBJECT

private slots:
    void requests();
    void filterWriteRecordChecks_data();
    void filterWriteRecordChecks();
    void filterReadReply_data();
    void filterReadReply();
    void filterWriteReply_data();
    void filterWriteReply();
    void statusMapping_data();
    void statusMapping();
    void scanReportFields();
    void finalStatuses_data();
    void finalStatuses();
    void loweredSjw();
    void requestIds();
    void ringRules();
};

void TestExtendedPayload::requests()
{
    // The builders leave the first two bytes zero and putRequestId fills them in afterwards, so a
    // payload can be built before its id is chosen.
    QByteArray read = extended::filterReadRequest();
    extended::putRequestId(read, 1);
    QCOMPARE(read.toHex(), QByteArray("01000000"));
    QByteArray start = extended::scanRequest(extended::kOpStart, 0);
    extended::putRequestId(start, 2);
    QCOMPARE(start.toHex(), QByteArray("020000000000"));
    // A cancel carries two ids: its own, 3, in bytes 0 and 1, and that of the scan to stop, 2, in
    // bytes 4 and 5. Byte 2 is the op, 0 for start and 1 for cancel.
    QByteArray cancel = extended::scanRequest(extended::kOpCancel, 2);
    extended::putRequestId(cancel, 3);
    QCOMPARE(cancel.toHex(), QByteArray("030001000200"));

    QByteArray write;
    const auto f = filterOf(1, {{0, 0x123, 0x7FF}, {1, 0x1ABCDEF0, 0x1FFFFFFF}});
    // No id is stamped here, so the bytes begin with 0000. Op 1 and a zero follow, then enabled,
    // the count and nine bytes per rule, giving 6 + 2 * 9 = 24 bytes.
    QCOMPARE(extended::filterWriteRequest(f, write), 0);
    QCOMPARE(write.toHex(), QByteArray("00000100" "0102" "00" "23010000" "ff070000" "01" "f0debc1a" "ffffff1f"));
}

void TestExtendedPayload::filterWriteRecordChecks_data()
{
    QTest::addColumn<BRIVET_HardwareFilter>("filter");
    QTest::addColumn<int>("result");
    QTest::addRow("off, no rules") << filterOf(0, {}) << 0;
    // The flag and the count must agree: an enabled filter needs at least one rule, and a disabled
    // one may carry none.
    QTest::addRow("on with 0 rules") << filterOf(1, {}) << -1;
    QTest::addRow("off with 1 rule") << filterOf(0, {{0, 1, 1}}) << -1;
    QTest::addRow("9 rules") << filterOf(1, {}, 9) << -1;
    QTest::addRow("enabled 2") << filterOf(2, {{0, 1, 1}}) << -1;
    QTest::addRow("kind 2") << filterOf(1, {{2, 1, 1}}) << -1;
    // Standard identifiers and masks have 11 bits, so 0x7FF is the last valid value and 0x800 the
    // first refused. Extended ones have 29 bits, which makes 0x20000000 the first value out of
    // range.
    QTest::addRow("standard id 0x800") << filterOf(1, {{0, 0x800, 0}}) << -1;
    QTest::addRow("standard mask 0x800") << filterOf(1, {{0, 0, 0x800}}) << -1;
    QTest::addRow("extended id 0x20000000") << filterOf(1, {{1, 0x20000000, 0}}) << -1;
    // The limit itself is still valid and gives the longest request, 6 + 8 * 9 = 78 bytes.
    QTest::addRow("8 rules") << filterOf(1, QList<BRIVET_FilterRule>(8, {1, 5, 5})) << 0;
}

void TestExtendedPayload::filterWriteRecordChecks()
{
    QFETCH(BRIVET_HardwareFilter, filter);
    QFETCH(int, result);
    // The marker text shows that a refused filter leaves the caller's buffer as it was, instead of
    // half written.
    QByteArray request("unchanged");
    QCOMPARE(extended::filterWriteRequest(filter, request), result);
    if (result != 0)
        QCOMPARE(request, QByteArray("unchanged"));
    else
        QCOMPARE(request.size(), 6 + 9 * int(filter.ruleCount));
}

void TestExtendedPayload::filterReadReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("rules");
    // Bytes 0 and 1 hold the id, byte 4 the status, byte 5 enabled, byte 6 the count and byte 7
    // maxRules. The length must be exactly 8 + 9 * count, so this row needs 8 bytes and the next
    // one fails with 9.
    QTest::addRow("off, maxRules 8") << QByteArray::fromHex("0100000000000008") << 0 << 0;
    QTest::addRow("one byte too many") << QByteArray::fromHex("010000000000000800") << -6 << 0;
    QTest::addRow("on with count 0") << QByteArray::fromHex("0100000000010008") << -6 << 0;
    QTest::addRow("maxRules 9") << QByteArray::fromHex("0100000000000009") << -6 << 0;
    QTest::addRow("standard rule with mask 0x800")
        << QByteArray::fromHex("0100000000010108" "00" "23010000" "00080000") << -6 << 0;
    // The 26 bytes match a count of 2 and both rules are well formed, so the refusal can only come
    // from maxRules being 0.
    QTest::addRow("count above maxRules")
        << QByteArray::fromHex("0100000000010200" "00" "23010000" "00070000" "00" "23010000" "00070000") << -6 << 0;
    QTest::addRow("three valid rules")
        << QByteArray::fromHex("0100000000010308" "00" "23010000" "ff070000" "01" "78563412" "ffffff1f" "00" "00000000"
                               "00000000")
        << 0 << 3;
    QTest::addRow("short") << QByteArray::fromHex("01000000") << -6 << 0;
}

void TestExtendedPayload::filterReadReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, result);
    QFETCH(int, rules);
    BRIVET_HardwareFilter f;
    std::memset(&f, 0, sizeof f);
    QCOMPARE(extended::parseFilterReadReply(reply, f), result);
    // After a refusal the record must be entirely zero, so that no partly read rules reach the
    // caller.
    if (result != 0) {
        const BRIVET_HardwareFilter zero = filterOf(0, {});
        QCOMPARE(std::memcmp(&f, &zero, sizeof f), 0);
        return;
    }
    QCOMPARE(int(f.ruleCount), rules);
    QCOMPARE(f.maxRules, 8u);
    if (rules == 3) {
        QCOMPARE(f.rules[0].canId, 0x123u);
        QCOMPARE(f.rules[1].extended, 1u);
        QCOMPARE(f.rules[1].canId, 0x12345678u);
        QCOMPARE(f.rules[1].mask, 0x1FFFFFFFu);
        // The slot after the last of the three rules must stay empty.
        QCOMPARE(f.rules[3].canId, 0u);
    }
}

void TestExtendedPayload::filterWriteReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("result");
    // The request has 3 rules.
    QTest::addRow("echoes 3, maxRules 8") << QByteArray::fromHex("0100010000010308") << 0;
    QTest::addRow("echoes 2 rules") << QByteArray::fromHex("0100010000010208") << -6;
    // The count is echoed correctly, but an adapter that holds only 2 rules cannot have stored 3,
    // so the reply contradicts itself.
    QTest::addRow("maxRules 2") << QByteArray::fromHex("0100010000010302") << -6;
    QTest::addRow("enabled not echoed") << QByteArray::fromHex("0100010000000308") << -6;
    QTest::addRow("9 bytes") << QByteArray::fromHex("010001000001030800") << -6;
}

void TestExtendedPayload::filterWriteReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, result);
    const auto request = filterOf(1, {{0, 1, 1}, {0, 2, 2}, {0, 3, 3}});
    QCOMPARE(extended::checkFilterWriteReply(reply, request), result);
}

void TestExtendedPayload::statusMapping_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("scan");
    QTest::addRow("0") << 0 << 0 << 0;
    QTest::addRow("1") << 1 << -1 << -1;
    QTest::addRow("2") << 2 << -1 << -1;
    // The same status byte means different things in the two exchanges: 3 gives -1 for a filter
    // but -4 for a scan, and 4 gives -4 or 3. Statuses outside the known set, such as 9, give -6
    // in both.
    QTest::addRow("3") << 3 << -1 << -4;
    QTest::addRow("4") << 4 << -4 << 3;
    QTest::addRow("9") << 9 << -6 << -6;
    QTest::addRow("255") << 255 << -6 << -6;
}

void TestExtendedPayload::statusMapping()
{
    QFETCH(int, status);
    QFETCH(int, filter);
    QFETCH(int, scan);
    QCOMPARE(extended::filterStatusResult(quint8(status)), filter);
    QCOMPARE(extended::scanStatusResult(quint8(status)), scan);
}

void TestExtendedPayload::scanReportFields()
{
    // Request and target id are both 7 because a scan is known by the id of the request that
    // started it.
    const QByteArray p = scanPayload(7, 0, 0, 1, 0, 7, 3, 9, kTimings);
    QCOMPARE(p.size(), extended::kScanPayloadSize);
    extended::ReplyHeader h;
    QVERIFY(extended::readHeader(extended::kScanCode, p, h));
    QCOMPARE(h.requestId, quint16(7));
    QCOMPARE(h.kind, quint8(1));
    QCOMPARE(h.targetId, quint16(7));
    const BRIVET_FdBaudReport r = extended::scanReport(p);
    QCOMPARE(r.scanId, 7u);
    QCOMPARE(r.kind, 1u);
    QCOMPARE(r.tested, 3u);
    QCOMPARE(r.total, 9u);
    // Both bit rates come before both sets of segments. The bytes 20a10700, lowest first, are
    // 0x0007A120, which is 500000.
    QCOMPARE(r.nominalTiming.bitrate, 500000);
    QCOMPARE(r.nominalTiming.brp, 6u);
    QCOMPARE(r.nominalTiming.bs1, 15u);
    QCOMPARE(r.nominalTiming.bs2, 4u);
    QCOMPARE(r.nominalTiming.sjw, 3u);
    QCOMPARE(r.dataTiming.bitrate, 2000000);
    QCOMPARE(r.dataTiming.brp, 2u);
    QCOMPARE(r.dataTiming.bs1, 11u);
    QCOMPARE(r.dataTiming.bs2, 3u);
    QCOMPARE(r.dataTiming.sjw, 2u);

    QVERIFY(!extended::readHeader(extended::kScanCode, p.left(7), h));
    // Five bytes are enough for a filter header, which has no target. Since h is reused, the
    // target of 7 read earlier must not survive here.
    QVERIFY(extended::readHeader(extended::kFilterCode, QByteArray::fromHex("0500010004"), h));
    QCOMPARE(h.requestId, quint16(5));
    QCOMPARE(h.op, quint8(1));
    QCOMPARE(h.status, quint8(4));
    QCOMPARE(h.targetId, quint16(0));
}

void TestExtendedPayload::finalStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("timings");
    QTest::addColumn<bool>("accepted");
    // Only the nominal half is filled in. In badNominal the nominal brp is 0 while its bit rate
    // stays plausible, so a check of the rate alone would miss it.
    const QByteArray noData = QByteArray::fromHex("20a10700" "00000000" "0600" "0f" "04" "03" "0000" "00" "00" "00");
    const QByteArray badNominal = QByteArray::fromHex("20a10700" "80841e00" "0000" "0f" "04" "03" "0200" "0b" "03" "02");
    QTest::addRow("0x10 valid") << 0x10 << kTimings << true;
    QTest::addRow("0x10 invalid nominal") << 0x10 << badNominal << false;
    QTest::addRow("0x11 without data rate") << 0x11 << noData << true;
    // Status 0x11 goes with a missing data rate, so timings that are valid in themselves are
    // refused under it.
    QTest::addRow("0x11 with a data rate") << 0x11 << kTimings << false;
    QTest::addRow("0x12") << 0x12 << QByteArray(18, '\0') << true;
    QTest::addRow("0x13") << 0x13 << QByteArray(18, '\0') << true;
    QTest::addRow("0x14") << 0x14 << QByteArray(18, '\0') << true;
    QTest::addRow("0x05") << 0x05 << QByteArray(18, '\0') << true;
    QTest::addRow("0x15") << 0x15 << kTimings << false;
}

void TestExtendedPayload::finalStatuses()
{
    QFETCH(int, status);
    QFETCH(QByteArray, timings);
    QFETCH(bool, accepted);
    // Kind 2 marks the final report of a scan, as opposed to the progress report of kind 1 above.
    const auto r = extended::scanReport(scanPayload(2, 0, 0, 2, quint8(status), 2, 9, 9, timings));
    QCOMPARE(extended::finalStatusAccepted(r), accepted);
}

void TestExtendedPayload::loweredSjw()
{
    QCOMPARE(extended::loweredSjw(3), quint8(2));
    QCOMPARE(extended::loweredSjw(1), quint8(0));
    QCOMPARE(extended::loweredSjw(0), quint8(0)); // not 0xFF
}

void TestExtendedPayload::requestIds()
{
    extended::IdSet abandoned;
    quint16 last = 0;
    // A current id of 0 means that none is in use, because 0 is never handed out. That is also why
    // the search from 0xFFFF wraps past 0 to 1.
    QCOMPARE(extended::nextRequestId(last, 0, abandoned), 1);
    last = 4;
    QCOMPARE(extended::nextRequestId(last, 5, abandoned), 6);
    QCOMPARE(last, quint16(6));
    last = 0xFFFF;
    QCOMPARE(extended::nextRequestId(last, 0, abandoned), 1);
    abandoned.set(2);
    last = 1;
    // Starting after 1, the search skips 2 as abandoned and 3 as current.
    QCOMPARE(extended::nextRequestId(last, 3, abandoned), 4);
    // Every id abandoned or current: none left.
    abandoned.set();
    abandoned.reset(9);
    last = 100;
    // The search has to end after one full round. The result is an int so that -1 cannot be
    // confused with a 16-bit id.
    QCOMPARE(extended::nextRequestId(last, 9, abandoned), -1);
}

void TestExtendedPayload::ringRules()
{
    SdkRing<BRIVET_BaudReport> reports(3);
    for (quint32 i = 1; i <= 4; ++i)
        reports.pushOverwrite({i, 0});
    BRIVET_BaudReport out[4] = {};
    QCOMPARE(reports.take(out, 4), quint64(3));
    QCOMPARE(out[0].bitrateKbps, 2u); // the oldest was dropped
    QCOMPARE(out[2].bitrateKbps, 4u);

    // Drop-newest ring, read across the wrap in two stretches.
    SdkRing<BRIVET_FrameDetail> rx(4);
    BRIVET_FrameDetail d{};
    for (quint32 i = 1; i <= 3; ++i) {
        d.canId = i;
        QVERIFY(rx.push(d));
    }
    BRIVET_FrameDetail got[4] = {};
    // Taking 1 and 2 frees two slots at the front, so the frames pushed next run past the end of
    // the storage and the later take has to join two stretches.
    QCOMPARE(rx.take(got, 2), quint64(2));
    for (quint32 i = 4; i <= 6; ++i) {
        d.canId = i;
        QVERIFY(rx.push(d));
    }
    d.canId = 7;
    // With 3 to 6 queued the ring is full, and the refused 7 must not displace any of them.
    QVERIFY(!rx.push(d));
    QCOMPARE(rx.take(got, 4), quint64(4));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(got[i].canId, quint32(3 + i));

    // The short record of the receive ring: the first 80 bytes, 80 apart.
    d.canId = 9;
    d.usbSeq = 77;
    rx.push(d);
    rx.push(d);
    BRIVET_Frame frames[2];
    // The filler makes a second record that was never written, or was written at the wrong
    // distance, show up as something other than 9.
    std::memset(frames, 0xAB, sizeof frames);
    QCOMPARE(rx.take(frames, 2, sizeof(BRIVET_Frame), sizeof(BRIVET_Frame)), quint64(2));
    QCOMPARE(frames[1].canId, 9u);
    QVERIFY(rx.isEmpty());
}

// No application object is created, which suffices because nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestExtendedPayload)
#include "tst_extendedpayload.moc"
