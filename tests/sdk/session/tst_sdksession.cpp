// The SDK session through the BRIVET_ functions: admission, synchronous
// sends, the classic and CAN FD scans with scan-result application, the
// hardware filter, firmware programming, abort and disconnect settlement, the
// loss of the adapter and a session thread whose event loop ends by itself.

#include "sessiontestsupport.h"

#include "sessiontestpeer.h"

#include <QtTest>

#include <atomic>
#include <future>
#include <random>
#include <set>
#include <thread>

namespace {

QByteArray hexOf(const QByteArray &b)
{
    return b.toHex();
}

// A BRIVET_SendFrame in a thread of its own; the frame is copied, the record
// belongs to the caller. Its acknowledgement is meant to be held by the adapter.
std::future<int> sendFrameInThread(uint64_t h, quint32 canId, BRIVET_TxResult *record)
{
    return std::async(std::launch::async, [h, canId, record] {
        const BRIVET_Frame f = classicFrame(canId);
        return BRIVET_SendFrame(h, &f, 5000, 0, record);
    });
}

// The host time of day that the open's command 0x12 carried.
quint64 hostTimeOfOpen(const SimulatedFirmware &fw)
{
    const QList<QByteArray> commands = fw.receivedCommands();
    for (auto it = commands.crbegin(); it != commands.crend(); ++it)
        if (it->size() >= 11 && it->startsWith(QByteArray::fromHex("5aa512")))
            return simwire::getU64(*it, 3);
    return 0;
}

} // namespace

class TestSdkSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void admissionFollowsTheResultRing();
    void trackingIds();
    void sendRulesRefuseTheWholeCall();
    void sendFrameWaitsForItsResult();
    void sendFrameGivesUpWhenTheLinkDrops();
    void sendFrameIsSettledByTheLoss();
    void classicScanTakesTheSessionOver();
    void fdScanReportsAndApply();
    void fdScanEdgeCases();
    void hardwareFilterRoundTrip();
    void firmwareProgramming();
    void disconnectSettlesEverything_data();
    void disconnectSettlesEverything();
    void lossOfTheAdapterMidBurst();
    void abortLoopNeverFailsThePath();
    void strayCancellationIsAnAbort();
    void deadEventLoop_data();
    void deadEventLoop();
    void commandsAfterLossOrFailedWrite_data();
    void commandsAfterLossOrFailedWrite();
    void cancelTxDropsOnlyTheQueue();

private:
    VirtualClock clock;
    std::unique_ptr<SimulatedRig> rig;
};

void TestSdkSession::init()
{
    // No deadline passes unless a test moves the link clock.
    clock.nowMs.store(0);
    clock.install();
    rig = std::make_unique<SimulatedRig>();
}

void TestSdkSession::cleanup()
{
    for (uint64_t h = 1; h < 256; ++h)
        BRIVET_Close(h);
    VirtualClock::uninstall();
    rig.reset();
}

void TestSdkSession::admissionFollowsTheResultRing()
{
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession(classicConfig(0, 8));
    QVERIFY(h);
    BRIVET_Frame frames[10];
    fillConsecutive(frames, 0x100);
    quint32 ids[10];
    std::fill(std::begin(ids), std::end(ids), 0xDEADBEEFu);
    quint32 accepted = 99;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 10, ids, &accepted), 2);
    QCOMPARE(accepted, 8u);
    for (quint32 i = 0; i < 8; ++i)
        QCOMPARE(ids[i], i + 1);
    QCOMPARE(ids[8], 0xDEADBEEFu);
    QCOMPARE(ids[9], 0xDEADBEEFu);
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 10, ids, &accepted), 2);
    QCOMPARE(accepted, 0u);

    // Only the window leaves: exactly one more frame per released acknowledgement.
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 8; }));
    rig->firmware->releaseAcks(8);
    const auto results = readResults(h, 8);
    QCOMPARE(results.size(), 8);
    for (const auto &r : results)
        QCOMPARE(r.status, 1);
    BRIVET_Statistics stats;
    QCOMPARE(BRIVET_GetStatistics(h, &stats), 0);
    QCOMPARE(stats.txSubmitted, uint64_t(8));
    QCOMPARE(stats.txAcked, uint64_t(8));
}

void TestSdkSession::trackingIds()
{
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession();
    QVERIFY(h);
    // A synchronous sender waits with id 1.
    BRIVET_TxResult record;
    auto waiting = sendFrameInThread(h, 0x100, &record);
    SettleOnExit<int> release{waiting, clock};
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 1; }));
    // After 0xFFFFFFFF comes 1, which the waiting sender holds: skipped.
    sessionOf(h)->presetLastTrackIdForTesting(0xFFFFFFFFu);
    BRIVET_Frame frames[2] = {classicFrame(0x101), classicFrame(0x102)};
    quint32 ids[2] = {}, accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 2, ids, &accepted), 0);
    QCOMPARE(ids[0], 2u);
    QCOMPARE(ids[1], 3u);
    rig->firmware->setManualAcks(false);
    rig->firmware->releaseAcks(3);
    QCOMPARE(waiting.get(), 0);
    QCOMPARE(record.trackId, 1u);
    QCOMPARE(record.status, 1);
    const auto results = readResults(h, 2);
    QCOMPARE(results.size(), 2);
    for (const auto &r : results) {
        QVERIFY(r.trackId == 2 || r.trackId == 3); // the waiter's result never lands in the ring
        QCOMPARE(r.status, 1);
    }
}

void TestSdkSession::sendRulesRefuseTheWholeCall()
{
    const uint64_t h = openSession(fdConfig());
    QVERIFY(h);
    BRIVET_Frame frames[3] = {classicFrame(1, 8, BRIVET_FLAG_FD), classicFrame(2, 12, BRIVET_FLAG_FD | BRIVET_FLAG_BRS),
                              classicFrame(3, 8)};
    quint32 ids[3];
    quint32 accepted = 0;
    QCOMPARE(BRIVET_SendBatch(h, frames, 3, ids, &accepted), -1); // the last one lacks the FD bit
    frames[2] = classicFrame(3, 13, BRIVET_FLAG_FD);
    QCOMPARE(BRIVET_SendBatch(h, frames, 3, ids, &accepted), -1);
    frames[2] = classicFrame(3, 5, BRIVET_FLAG_REMOTE | BRIVET_FLAG_FD);
    QCOMPARE(BRIVET_SendBatch(h, frames, 3, ids, &accepted), -1);
    frames[2] = classicFrame(3, 8, BRIVET_FLAG_FD | 0x10);
    QCOMPARE(BRIVET_SendBatch(h, frames, 3, ids, &accepted), -1);
    QCOMPARE(accepted, 0u);
    QVERIFY(rig->firmware->receivedBatches().isEmpty());

    // A remote frame of DLC 5 is accepted and goes out without data.
    frames[2] = classicFrame(3, 5, BRIVET_FLAG_REMOTE);
    QCOMPARE(BRIVET_SendBatch(h, frames, 3, ids, &accepted), 0);
    QCOMPARE(readResults(h, 3).size(), 3);
    const auto batches = rig->firmware->receivedBatches();
    QCOMPARE(batches.size(), 1);
    const auto &records = batches[0].batch.records;
    QCOMPARE(records.size(), 3);
    QCOMPARE(int(records[1].length), 12);
    QCOMPARE(int(records[1].flags & (simwire::Fd | simwire::Brs)), int(simwire::Fd | simwire::Brs));
    QCOMPARE(int(records[2].flags & simwire::Rtr), int(simwire::Rtr));
    QCOMPARE(int(records[2].length), 0);
}

void TestSdkSession::sendFrameWaitsForItsResult()
{
    // The acknowledgement is the test's own: its header time lies 1234 us after the
    // host time the open handed the adapter, and the entry 30 us after that.
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession();
    QVERIFY(h);
    BRIVET_TxResult r;
    auto waiting = sendFrameInThread(h, 0x321, &r);
    SettleOnExit<int> release{waiting, clock};
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 1; }));
    const quint64 base = hostTimeOfOpen(*rig->firmware);
    QVERIFY(base != 0);
    simwire::AckEntry entry;
    entry.seq = 1;
    entry.offsetUs = 30;
    rig->firmware->sendRaw(0x81, simwire::ackBatch(quint32(base + 1234), {entry}));
    QCOMPARE(waiting.get(), 0);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.trackId, 1u);
    QCOMPARE(r.timestampUs, base + 1234 + 30);
    quint32 n = 0;
    BRIVET_TxResult ring[4];
    QCOMPARE(BRIVET_ReadTxResults(h, ring, 4, &n, 0), 1); // never in the ring
}

void TestSdkSession::sendFrameGivesUpWhenTheLinkDrops()
{
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession();
    QVERIFY(h);
    auto record = std::make_unique<BRIVET_TxResult>();
    auto waiting = sendFrameInThread(h, 0x321, record.get());
    SettleOnExit<int> release{waiting, clock};
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 1; }));
    sessionOf(h)->dropConnectedForTesting();
    QCOMPARE(waiting.get(), -5);
    record.reset(); // the caller's record is gone; its result must land in the ring
    rig->firmware->releaseAcks(1);
    QVERIFY(eventually([&] {
        BRIVET_Statistics s;
        BRIVET_GetStatistics(h, &s);
        return s.txAcked == 1 && s.txResultsQueued == 1;
    }));
}

void TestSdkSession::sendFrameIsSettledByTheLoss()
{
    // The loss settles the written frame before the link state changes, so the
    // waiting sender gets its record (written, unconfirmed), not -5.
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession();
    QVERIFY(h);
    BRIVET_TxResult record;
    auto waiting = sendFrameInThread(h, 0x322, &record);
    SettleOnExit<int> release{waiting, clock};
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 1; }));
    SimulatedRig::sim().unplug(rig->device);
    QCOMPARE(waiting.get(), 0);
    QCOMPARE(record.status, 4);
    QCOMPARE(record.error, 0u);
    QCOMPARE(record.trackId, 1u);
    quint32 n = 0;
    BRIVET_TxResult ring[2];
    QCOMPARE(BRIVET_ReadTxResults(h, ring, 2, &n, 0), -5); // nothing in the ring, and the link is down
}

void TestSdkSession::classicScanTakesTheSessionOver()
{
    rig->firmware->setAutoBaudScript({{5, 500, 1}, {10, 250, 0}, {15, 0, 0}});
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession();
    QVERIFY(h);
    // Not while a frame awaits its result.
    const BRIVET_Frame waiting = classicFrame(2);
    quint32 waitingId = 0, waitingAccepted = 0;
    QCOMPARE(BRIVET_SendBatch(h, &waiting, 1, &waitingId, &waitingAccepted), 0);
    QCOMPARE(BRIVET_StartBaudScan(h), -4);
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 1; }));
    rig->firmware->releaseAcks(1);
    QCOMPARE(readResults(h, 1).size(), 1);
    QCOMPARE(BRIVET_StartBaudScan(h), 0);
    QCOMPARE(BRIVET_StartBaudScan(h), -4);
    BRIVET_BaudReport reports[8];
    QList<BRIVET_BaudReport> got;
    QVERIFY(eventually([&] {
        quint32 n = 0;
        if (BRIVET_ReadBaudScan(h, reports, 8, &n, 0) == 0)
            for (quint32 i = 0; i < n; ++i)
                got.append(reports[i]);
        return got.size() >= 3;
    }));
    QCOMPARE(got[0].bitrateKbps, 500u);
    QCOMPARE(got[0].status, 1u);
    QCOMPARE(got[1].bitrateKbps, 250u);
    const BRIVET_Frame f = classicFrame(1);
    quint32 id = 0, accepted = 0;
    QCOMPARE(BRIVET_SendBatch(h, &f, 1, &id, &accepted), -4);
    quint32 version = 0;
    QCOMPARE(BRIVET_Iap(h, 0, 0, 0, nullptr, 0, &version, 1000), -4);
    // Frames during the scan are not even counted. The bus report behind them on
    // the same pipe shows that they have been through the receive path.
    rig->firmware->sendFrames({rxRecord(0x10)});
    rig->firmware->sendBusReport(1, 0, 0, 0);
    BRIVET_BusStatus bus;
    QVERIFY(eventually([&] { return BRIVET_GetBusStatus(h, &bus) == 0; }));
    BRIVET_Statistics stats;
    QCOMPARE(BRIVET_GetStatistics(h, &stats), 0);
    QCOMPARE(stats.rxFrames, uint64_t(0));
    QCOMPARE(stats.rxQueued, 0u);

    // An FD session refuses the classic scan.
    QCOMPARE(BRIVET_Close(h), 0);
    const uint64_t fd = openSession(fdConfig());
    QCOMPARE(BRIVET_StartBaudScan(fd), -4);
}

void TestSdkSession::fdScanReportsAndApply()
{
    SimulatedFirmware::FdScanScript script;
    script.progressReports = 10;
    script.intervalMs = 1;
    script.finalStatus = 0x10;
    script.timing.nomSjw = 3;
    script.timing.dataSjw = 2;
    rig->firmware->setFdScanScript(script);
    const uint64_t h = openSession();
    QVERIFY(h);
    quint32 scanId = 0;
    QCOMPARE(BRIVET_StartFdBaudScan(h, 0, &scanId, 5000), 0);
    QCOMPARE(scanId, 1u);
    QCOMPARE(hexOf(lastCommand(*rig->firmware)), QByteArray("5aa51806000100000000" "00"));

    // Sends and a second scan are refused while it runs.
    const BRIVET_Frame f = classicFrame(1);
    quint32 id = 0, accepted = 0;
    // Wait for the final report before reading: the ring keeps only the first eight.
    QVERIFY(eventually([&] {
        BRIVET_Statistics s;
        BRIVET_GetStatistics(h, &s);
        return s.txReady == 1;
    }));
    BRIVET_FdBaudReport report;
    QList<BRIVET_FdBaudReport> got;
    int r;
    while ((r = BRIVET_ReadFdBaudScan(h, scanId, &report, 2000)) == 0)
        got.append(report);
    QCOMPARE(r, 3);
    QCOMPARE(got.size(), 9);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(got[i].kind, 1u);
    QCOMPARE(got[8].kind, 2u);
    QCOMPARE(got[8].status, 0x10u);
    QCOMPARE(got[8].nominalTiming.sjw, 3u);
    QCOMPARE(BRIVET_ReadFdBaudScan(h, 2, &report, 0xFFFFFFFF), 3);

    QCOMPARE(BRIVET_ApplyFdBaudScanResult(h, scanId, 5000), 0);
    const QByteArray config = rig->firmware->lastOpenConfig();
    QCOMPARE(int(quint8(config.at(0))), 1);
    QCOMPARE(int(quint8(config.at(10))), 2); // nominal SJW one lower on the wire
    QCOMPARE(int(quint8(config.at(19))), 1); // data SJW one lower
    BRIVET_DeviceInfo info;
    QCOMPARE(BRIVET_GetDeviceInfo(h, &info), 0);
    QCOMPARE(info.mode, 1u);
    QCOMPARE(BRIVET_SendBatch(h, &f, 1, &id, &accepted), -1); // now an FD session
    const BRIVET_Frame fd = classicFrame(1, 16, BRIVET_FLAG_FD);
    QCOMPARE(BRIVET_SendBatch(h, &fd, 1, &id, &accepted), 0);
}

void TestSdkSession::fdScanEdgeCases()
{
    // SJW 0 reported: sent as 0, not 0xFF.
    SimulatedFirmware::FdScanScript script;
    script.progressReports = 1;
    script.intervalMs = 1;
    script.timing.nomSjw = 0;
    script.timing.dataSjw = 0;
    rig->firmware->setFdScanScript(script);
    uint64_t h = openSession();
    QVERIFY(h);
    quint32 scanId = 0;
    QCOMPARE(BRIVET_StartFdBaudScan(h, 0, &scanId, 5000), 0);
    BRIVET_FdBaudReport report;
    QVERIFY(eventually([&] {
        BRIVET_Statistics s;
        BRIVET_GetStatistics(h, &s);
        return s.txReady == 1; // the scan has ended
    }));
    // A new start while the final report waits unread is refused; nothing to cancel.
    quint32 again = 0;
    QCOMPARE(BRIVET_StartFdBaudScan(h, 0, &again, 500), -4);
    QCOMPARE(BRIVET_CancelFdBaudScan(h, scanId, 100), 3);
    QCOMPARE(BRIVET_ApplyFdBaudScanResult(h, scanId + 1, 1000), 3);
    QCOMPARE(BRIVET_ApplyFdBaudScanResult(h, scanId, 5000), 0);
    QCOMPARE(int(quint8(rig->firmware->lastOpenConfig().at(10))), 0);
    QCOMPARE(int(quint8(rig->firmware->lastOpenConfig().at(19))), 0);
    while (BRIVET_ReadFdBaudScan(h, scanId, &report, 0) == 0) {
    }
    QCOMPARE(BRIVET_Close(h), 0);

    // A final 0x14 marks the bus unusable for the session.
    script.finalStatus = 0x14;
    rig->firmware->setFdScanScript(script);
    h = openSession();
    QCOMPARE(BRIVET_StartFdBaudScan(h, 0, &scanId, 5000), 0);
    QVERIFY(eventually([&] { return BRIVET_ReadFdBaudScan(h, scanId, &report, 0) == 0 && report.kind == 2; }));
    QCOMPARE(report.status, 0x14u);
    const BRIVET_Frame f = classicFrame(1);
    quint32 id = 0, accepted = 0;
    QCOMPARE(BRIVET_SendBatch(h, &f, 1, &id, &accepted), -6);
    QCOMPARE(BRIVET_StartFdBaudScan(h, 0, &scanId, 500), -6);
    // Frames on an unusable bus are not even counted; the bus report behind them shows they came through.
    rig->firmware->sendFrames({rxRecord(0x10), rxRecord(0x11)});
    rig->firmware->sendBusReport(1, 0, 0, 0);
    BRIVET_BusStatus bus;
    QVERIFY(eventually([&] { return BRIVET_GetBusStatus(h, &bus) == 0; }));
    BRIVET_Statistics stats;
    QCOMPARE(BRIVET_GetStatistics(h, &stats), 0);
    QCOMPARE(stats.rxFrames, uint64_t(0));
    QCOMPARE(BRIVET_Close(h), 0);

    // A start reply with the wrong target is ignored: 1 with the id, and the scan counts as running.
    script.finalStatus = 0x10;
    script.wrongTargetId = true;
    script.noFinal = true;
    rig->firmware->setFdScanScript(script);
    h = openSession();
    QCOMPARE(BRIVET_StartFdBaudScan(h, 0, &scanId, 100), 1);
    QCOMPARE(scanId, 1u);
    QCOMPARE(BRIVET_SendBatch(h, &f, 1, &id, &accepted), -4);
    QCOMPARE(BRIVET_CancelFdBaudScan(h, 7, 100), 3);
    QCOMPARE(BRIVET_Close(h), 0);

    // Request ids: after 4 with the scan at 5 comes 6; none left gives -4 and sends nothing.
    h = openSession();
    sessionOf(h)->presetRequestIdsForTesting(4, 5);
    BRIVET_HardwareFilter filter;
    QCOMPARE(BRIVET_GetHardwareFilter(h, 0, &filter, 5000), 0);
    QCOMPARE(hexOf(lastCommand(*rig->firmware)), QByteArray("5aa516040006000000"));
    sessionOf(h)->presetAbandonAllIdsForTesting();
    const int before = rig->firmware->receivedCommandCount();
    QCOMPARE(BRIVET_GetHardwareFilter(h, 0, &filter, 400), -4);
    QCOMPARE(rig->firmware->receivedCommandCount(), before);
}

void TestSdkSession::hardwareFilterRoundTrip()
{
    rig->firmware->setFilterStore(true, {{0, 0x123, 0x7FF}, {1, 0x1ABCDEF, 0x1FFFFFFF}}, 8);
    const uint64_t h = openSession();
    QVERIFY(h);
    BRIVET_HardwareFilter filter;
    QCOMPARE(BRIVET_GetHardwareFilter(h, 0, &filter, 5000), 0);
    QCOMPARE(hexOf(lastCommand(*rig->firmware)), QByteArray("5aa516040001000000"));
    QCOMPARE(filter.enabled, 1u);
    QCOMPARE(filter.ruleCount, 2u);
    QCOMPARE(filter.maxRules, 8u);
    QCOMPARE(filter.rules[1].canId, 0x1ABCDEFu);

    BRIVET_HardwareFilter write{};
    write.enabled = 1;
    write.ruleCount = 3;
    write.rules[0] = {0, 0x100, 0x700};
    write.rules[1] = {0, 0x200, 0x7FF};
    write.rules[2] = {1, 0x12345, 0x1FFFF};
    QCOMPARE(BRIVET_SetHardwareFilter(h, 0, &write, 5000), 0);
    QCOMPARE(rig->firmware->filterRules().size(), 3);
    QCOMPARE(rig->firmware->filterRules()[2].id, 0x12345u);
    write.ruleCount = 0;
    QCOMPARE(BRIVET_SetHardwareFilter(h, 0, &write, 5000), -1);

    // A corrupt read reply gives -6 and leaves the record zero; adapter statuses map.
    SimulatedFirmware::FilterKnobs knobs;
    knobs.corruptRule = true;
    rig->firmware->setFilterKnobs(knobs);
    std::memset(&filter, 0x11, sizeof filter);
    QCOMPARE(BRIVET_GetHardwareFilter(h, 0, &filter, 5000), -6);
    QCOMPARE(filter.enabled, 0u);
    QCOMPARE(filter.rules[0].canId, 0u);
    for (auto [status, expected] : QList<std::pair<int, int>>{{1, -1}, {3, -1}, {4, -4}, {9, -6}}) {
        knobs = {};
        knobs.status = status;
        rig->firmware->setFilterKnobs(knobs);
        QCOMPARE(BRIVET_GetHardwareFilter(h, 0, &filter, 5000), expected);
    }
    // No reply: 1, and the id is never used again.
    rig->firmware->setFilterKnobs({});
    SimulatedFirmware::ReplyKnobs silent;
    silent.suppress = true;
    rig->firmware->setReplyKnobs(0x16, silent);
    QCOMPARE(BRIVET_GetHardwareFilter(h, 0, &filter, 50), 1);
    const QByteArray timedOut = lastCommand(*rig->firmware).mid(5, 2);
    rig->firmware->setReplyKnobs(0x16, {});
    QCOMPARE(BRIVET_GetHardwareFilter(h, 0, &filter, 5000), 0);
    QVERIFY(lastCommand(*rig->firmware).mid(5, 2) != timedOut);
}

void TestSdkSession::firmwareProgramming()
{
    const uint64_t h = openSession();
    QVERIFY(h);
    quint32 version = 0;
    QCOMPARE(BRIVET_Iap(h, 0, 0, 0, nullptr, 0, &version, 1000), 0);
    QCOMPARE(version, (1u << 24) | 7u);

    QByteArray image;
    for (int i = 0; i < 200; ++i)
        image.append(char(i * 7 + 3));
    const quint32 crc = simwire::crc32Mpeg2(image);
    QCOMPARE(BRIVET_Iap(h, 1, 0, quint32(image.size()), nullptr, 0, nullptr, 3000), 0);
    for (int off = 0; off < image.size(); off += 32) {
        const QByteArray chunk = image.mid(off, 32);
        QCOMPARE(BRIVET_Iap(h, 2, quint32(off), 0, reinterpret_cast<const quint8 *>(chunk.constData()),
                            quint32(chunk.size()), nullptr, 3000),
                 0);
    }
    QCOMPARE(BRIVET_Iap(h, 3, quint32(image.size()), crc, nullptr, 0, nullptr, 5000), 0);
    QCOMPARE(rig->firmware->iapImage(), image);
    // A wrong checksum is refused by the adapter.
    QCOMPARE(BRIVET_Iap(h, 3, quint32(image.size()), crc ^ 1, nullptr, 0, nullptr, 5000), -6);
    rig->firmware->setIapStatus(0xF1, 1);
    QCOMPARE(BRIVET_Iap(h, 1, 0, 10, nullptr, 0, nullptr, 3000), -6);

    // While a step waits for its reply, other calls are served: the adapter
    // answers only when the test says so, after those calls have returned.
    rig->firmware->setIapStatus(0xF1, -1);
    SimulatedFirmware::ReplyKnobs held;
    held.suppress = true;
    rig->firmware->setReplyKnobs(0xF1, held);
    const int commandsBefore = rig->firmware->receivedCommandCount();
    auto step = std::async(std::launch::async, [&] { return BRIVET_Iap(h, 1, 0, 10, nullptr, 0, nullptr, 60000); });
    QVERIFY(eventually([&] {
        const auto commands = rig->firmware->receivedCommands();
        return commands.size() > commandsBefore && hexOf(commands.last()).startsWith("5aa5f1");
    }));
    for (int i = 0; i < 3; ++i) {
        BRIVET_Statistics s;
        QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
        quint32 lastError = 7;
        QCOMPARE(BRIVET_GetLastTxError(h, &lastError), 0);
    }
    QCOMPARE(step.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    rig->firmware->setReplyKnobs(0xF1, {});
    rig->firmware->sendRaw(0x81, QByteArray::fromHex("5aa5f100"));
    QCOMPARE(step.get(), 0);

    // The reset writes 0xA0 and needs no reply.
    QCOMPARE(BRIVET_Iap(h, 4, 0, 0, nullptr, 0, nullptr, 0), 0);
    // The adapter reads it on its own thread.
    QVERIFY(eventually([&] { return hexOf(lastCommand(*rig->firmware)) == QByteArray("5aa5a0"); }));
}

void TestSdkSession::disconnectSettlesEverything_data()
{
    QTest::addColumn<int>("written"); // frames written and unacknowledged; the rest of the window blocks in a write
    QTest::addRow("the window written") << 10;
    QTest::addRow("a batch blocked in its write") << 4;
}

void TestSdkSession::disconnectSettlesEverything()
{
    QFETCH(int, written);
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession();
    QVERIFY(h);
    BRIVET_Frame frames[30];
    fillConsecutive(frames, 1);
    quint32 ids[30], accepted = 0;
    const bool blocked = written < 10;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, blocked ? quint32(written) : 30u, ids, &accepted), 0);
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == written; }));
    if (blocked) {
        // The next batch's write hangs until the disconnect cancels it.
        const int before = dataWrites();
        SimulatedRig::sim().queueWriteFault(rig->device, 0x01, {SimulatedUsbBackend::WriteFault::Block, 0, 0});
        QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames + written, quint32(30 - written), ids + written,
                                                     &accepted),
                 0);
        QVERIFY(eventually([&] { return dataWrites() == before + 1; }));
    }
    QCOMPARE(BRIVET_Disconnect(h), 0);
    // Every result is there right after the disconnect returns.
    BRIVET_TxResult results[64];
    quint32 n = 0;
    QCOMPARE(BRIVET_ReadTxResults(h, results, 64, &n, 0), 0);
    QCOMPARE(n, 30u);
    std::map<quint32, int> byId;
    for (quint32 i = 0; i < n; ++i)
        byId[results[i].trackId] = results[i].status;
    QCOMPARE(int(byId.size()), 30);
    // Written: 4; the interrupted batch and the queue: 3.
    for (quint32 id = 1; id <= 30; ++id)
        QCOMPARE(byId[id], id <= quint32(written) ? 4 : 3);
    BRIVET_Statistics stats;
    QCOMPARE(BRIVET_GetStatistics(h, &stats), 0);
    QCOMPARE(stats.txSubmitted, stats.txAcked + stats.txWriteFailed + stats.txCancelled + stats.txTimedOut);
    QCOMPARE(BRIVET_ReadTxResults(h, results, 64, &n, 0), -5);
}

void TestSdkSession::lossOfTheAdapterMidBurst()
{
    LogCapture log;
    SimulatedFirmware::AckPolicy slow;
    slow.delayMs = 2;
    rig->firmware->setAckPolicy(slow);
    const uint64_t h = openSession();
    QVERIFY(h);
    BRIVET_Frame frames[200];
    fillConsecutive(frames, 1);
    quint32 ids[200], accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 200, ids, &accepted), 0);
    QVERIFY(eventually([&] { return rig->firmware->receivedBatchCount() >= 3; }));
    auto waiting = std::async(std::launch::async, [&] {
        BRIVET_FrameDetail d[4];
        quint32 n = 0;
        int r;
        while ((r = BRIVET_ReceiveDetailed(h, d, 4, &n, 0xFFFFFFFF)) == 0) {
        }
        return r;
    });
    SimulatedRig::sim().unplug(rig->device);
    QCOMPARE(waiting.get(), -5);
    QVERIFY(eventually([&] {
        BRIVET_Statistics s;
        BRIVET_GetStatistics(h, &s);
        return s.txSubmitted == s.txAcked + s.txWriteFailed + s.txCancelled + s.txTimedOut;
    }));
    const auto results = readResults(h, 200, 2000);
    std::set<quint32> seen;
    for (const auto &r : results) {
        QVERIFY(seen.insert(r.trackId).second);
        QVERIFY(r.status != 2);
    }
    QCOMPARE(int(seen.size()), 200);
    QCOMPARE(log.matching("[USB] Disconnected, Windows error: 1167").size(), 1);
    BRIVET_BusStatus bus;
    QCOMPARE(BRIVET_GetBusStatus(h, &bus), -5);
}

void TestSdkSession::abortLoopNeverFailsThePath()
{
    const uint64_t h = openSession();
    QVERIFY(h);
    std::mt19937 rng(7);
    SimulatedFirmware::AckPolicy policy;
    std::set<quint32> ids;
    int resultsSeen = 0;
    for (int round = 0; round < 150; ++round) {
        policy.delayMs = int(rng() % 4);
        rig->firmware->setAckPolicy(policy);
        const int n = 1 + int(rng() % 30);
        std::vector<BRIVET_Frame> frames;
        for (int i = 0; i < n; ++i)
            frames.push_back(classicFrame(quint32(0x100 + i)));
        std::vector<quint32> got(static_cast<size_t>(n), 0u);
        quint32 accepted = 0;
        QVERIFY(BRIVET_SendBatchContinuingOnTimeout(h, frames.data(), quint32(n), got.data(), &accepted) >= 0);
        for (quint32 i = 0; i < accepted; ++i)
            ids.insert(got[i]);
        QThread::usleep(rng() % 2000);
        QCOMPARE(BRIVET_AbortTx(h), 0);
        // A probe after every abort is written and acknowledged.
        policy.delayMs = 0;
        rig->firmware->setAckPolicy(policy);
        const BRIVET_Frame probe = classicFrame(0x7FF);
        BRIVET_TxResult r;
        QCOMPARE(BRIVET_SendFrame(h, &probe, 1000, 4, &r), 0);
        QCOMPARE(r.status, 1);
        BRIVET_Statistics s;
        QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
        QCOMPARE(s.txReady, 1u);
        quint32 lastError = 0;
        QCOMPARE(BRIVET_GetLastTxError(h, &lastError), 0);
        QVERIFY(lastError != 995);
        for (const auto &res : readResults(h, 0, 0)) {
            QVERIFY(!(res.status == 2 && res.error == 995));
            ++resultsSeen;
        }
    }
    QVERIFY(eventually([&] { return sessionOf(h)->outstandingForTesting() == 0; }));
    const auto rest = readResults(h, int(ids.size()) - resultsSeen, 5000);
    for (const auto &res : rest)
        QVERIFY(!(res.status == 2 && res.error == 995));
    QCOMPARE(resultsSeen + int(rest.size()), int(ids.size()));
    QCOMPARE(sessionOf(h)->withTransportForTesting([](TransportSession &t) { return t.freePermitsForTesting(); }), 10);
}

void TestSdkSession::strayCancellationIsAnAbort()
{
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession();
    QVERIFY(h);
    BRIVET_Frame frames[4] = {classicFrame(1), classicFrame(2), classicFrame(3), classicFrame(4)};
    quint32 ids[4], accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 2, ids, &accepted), 0);
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 2; }));
    sessionOf(h)->withTransportForTesting([](TransportSession &t) {
        t.cancelDataWritesForTesting();
        return 0;
    });
    rig->firmware->setManualAcks(false);
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames + 2, 1, ids + 2, &accepted), 0);
    QVERIFY(eventually([&] { return sessionOf(h)->outstandingForTesting() == 0; }));
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames + 3, 1, ids + 3, &accepted), 0);
    const auto results = readResults(h, 4);
    QCOMPARE(results.size(), 4);
    std::map<quint32, BRIVET_TxResult> byId;
    for (const auto &r : results)
        byId[r.trackId] = r;
    QCOMPARE(byId[1].status, 4); // settled by the absorbed cancellation
    QCOMPARE(byId[2].status, 4);
    QVERIFY(byId[3].status == 3 || byId[3].status == 4); // the write that met the cancellation
    QCOMPARE(byId[4].status, 1); // writing goes on
    for (const auto &r : results)
        QVERIFY(r.status != 2);
    BRIVET_Statistics s;
    QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
    QCOMPARE(s.txReady, 1u);
}

void TestSdkSession::deadEventLoop_data()
{
    QTest::addColumn<bool>("throwing");
    QTest::addRow("an exception escapes the loop") << true;
    QTest::addRow("the loop quits without stop") << false;
}

void TestSdkSession::deadEventLoop()
{
    QFETCH(bool, throwing);
    const uint64_t h = openSession();
    QVERIFY(h);
    rig->firmware->sendFrames({rxRecord(1), rxRecord(2)});
    QVERIFY(eventually([&] {
        BRIVET_Statistics s;
        BRIVET_GetStatistics(h, &s);
        return s.rxQueued == 2;
    }));
    auto reader = std::async(std::launch::async, [&] {
        BRIVET_FrameDetail d[1];
        quint32 n = 0;
        int handed = 0;
        int r;
        while ((r = BRIVET_ReceiveDetailed(h, d, 1, &n, 0xFFFFFFFF)) == 0)
            handed += int(n);
        return std::make_pair(r, handed);
    });
    auto session = sessionOf(h);
    if (throwing)
        QVERIFY(session->postForTesting([] { throw std::runtime_error("escaped"); }));
    else
        QVERIFY(session->quitEventLoopForTesting());
    auto behind = std::async(std::launch::async, [&] {
        BRIVET_Statistics s;
        return BRIVET_GetStatistics(h, &s);
    });
    const int queued = behind.get();
    QVERIFY(queued == -5 || queued == 0);
    const auto [readerResult, handed] = reader.get();
    QCOMPARE(readerResult, -5);
    QCOMPARE(handed, 2);
    BRIVET_Statistics s;
    QCOMPARE(BRIVET_GetStatistics(h, &s), -5);
    quint32 version = 0;
    QCOMPARE(BRIVET_Iap(h, 0, 0, 0, nullptr, 0, &version, 1000), -5);
    session.reset();
    QCOMPARE(BRIVET_Close(h), 0);
    const uint64_t next = openSession();
    QCOMPARE(next, h + 1);
}

namespace {

// One SDK command by name; scanId receives the id of a scan start.
int runCommand(uint64_t h, const QString &name, quint32 *scanId)
{
    BRIVET_HardwareFilter filter{};
    quint32 version = 0;
    if (name == "termination")
        return BRIVET_SetTermination(h, 1);
    if (name == "classic scan")
        return BRIVET_StartBaudScan(h);
    if (name == "CAN FD scan")
        return BRIVET_StartFdBaudScan(h, 0, scanId, 500);
    if (name == "filter read")
        return BRIVET_GetHardwareFilter(h, 0, &filter, 500);
    if (name == "filter write") {
        filter.enabled = 1;
        filter.ruleCount = 1;
        filter.rules[0] = {0, 0x100, 0x7FF};
        return BRIVET_SetHardwareFilter(h, 0, &filter, 500);
    }
    if (name == "firmware version")
        return BRIVET_Iap(h, 0, 0, 0, nullptr, 0, &version, 500);
    if (name == "adapter reset")
        return BRIVET_Iap(h, 4, 0, 0, nullptr, 0, nullptr, 0);
    if (name == "scan result")
        return BRIVET_ApplyFdBaudScanResult(h, 1, 500);
    if (name == "cancel")
        return BRIVET_CancelTx(h);
    if (name == "abort")
        return BRIVET_AbortTx(h);
    return -100;
}

} // namespace

void TestSdkSession::commandsAfterLossOrFailedWrite_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("lost");  // the adapter is gone; else the command's write fails with 31
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("again");  // the same command once the pipe works again (failed write only)
    for (const char *c : {"termination", "classic scan", "CAN FD scan", "filter read", "filter write",
                          "firmware version", "adapter reset", "scan result", "cancel", "abort"})
        QTest::addRow("%s after the adapter is lost", c) << QString::fromLatin1(c) << true << -5 << 0;
    QTest::addRow("termination, failed write") << "termination" << false << -6 << 0;
    QTest::addRow("classic scan, failed write") << "classic scan" << false << -6 << 0;
    // The start counts as running (its id is handed out so that it can be cancelled).
    QTest::addRow("CAN FD scan, failed write") << "CAN FD scan" << false << -6 << -4;
    QTest::addRow("filter read, failed write") << "filter read" << false << -6 << 0;
    QTest::addRow("filter write, failed write") << "filter write" << false << -6 << 0;
    QTest::addRow("firmware version, failed write") << "firmware version" << false << -6 << 0;
    QTest::addRow("adapter reset, failed write") << "adapter reset" << false << -6 << 0;
}

void TestSdkSession::commandsAfterLossOrFailedWrite()
{
    QFETCH(QString, command);
    QFETCH(bool, lost);
    QFETCH(int, result);
    QFETCH(int, again);
    const uint64_t h = openSession();
    QVERIFY(h);
    quint32 scanId = 0;
    if (lost) {
        SimulatedRig::sim().unplug(rig->device);
        QVERIFY(eventually([&] {
            BRIVET_Statistics s;
            return BRIVET_GetStatistics(h, &s) == 0 && s.connected == 0;
        }));
        QCOMPARE(runCommand(h, command, &scanId), result);
        QCOMPARE(scanId, 0u);
        return;
    }
    const int commandsBefore = rig->firmware->receivedCommandCount();
    SimulatedRig::sim().queueWriteFault(rig->device, 0x02, {SimulatedUsbBackend::WriteFault::Error, 31, 0});
    QCOMPARE(runCommand(h, command, &scanId), result);
    QCOMPARE(rig->firmware->receivedCommandCount(), commandsBefore);
    // The link stays up and the next command goes out.
    BRIVET_Statistics s;
    QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
    QCOMPARE(s.connected, 1u);
    if (command == "CAN FD scan") {
        QCOMPARE(scanId, 1u);
        QCOMPARE(runCommand(h, command, &scanId), again);
        // The adapter never saw the scan and says so (3); that frees the session for a new start.
        QCOMPARE(BRIVET_CancelFdBaudScan(h, 1, 500), 3);
        QCOMPARE(runCommand(h, command, &scanId), 0);
        QVERIFY(scanId > 1);
    } else {
        QCOMPARE(runCommand(h, command, &scanId), again);
        QVERIFY(eventually([&] { return rig->firmware->receivedCommandCount() > commandsBefore; }));
    }
}

void TestSdkSession::cancelTxDropsOnlyTheQueue()
{
    // The ten frames of the window are written and wait for their acknowledgements;
    // twenty more wait in the queue. A cancel ends the queued ones unsent and leaves
    // the written ones, and writing, alone.
    rig->firmware->setManualAcks(true);
    const uint64_t h = openSession();
    QVERIFY(h);
    BRIVET_Frame frames[30];
    fillConsecutive(frames, 0x200);
    quint32 ids[30], accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 30, ids, &accepted), 0);
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 10; }));
    const int writes = dataWrites();
    const int aborts = int(SimulatedRig::sim().calls().filter(QStringLiteral("AbortPipe")).size());
    QCOMPARE(BRIVET_CancelTx(h), 0);
    QList<BRIVET_TxResult> results = readResults(h, 20);
    QCOMPARE(results.size(), 20);
    for (const BRIVET_TxResult &r : results) {
        QVERIFY2(r.trackId > 10, qPrintable(QString::number(r.trackId)));
        QCOMPARE(r.status, 3);
        QCOMPARE(r.error, 0u);
    }
    QCOMPARE(int(SimulatedRig::sim().calls().filter(QStringLiteral("AbortPipe")).size()), aborts);
    QCOMPARE(dataWrites(), writes);
    rig->firmware->releaseAcks(10);
    const QList<BRIVET_TxResult> written = readResults(h, 10);
    QCOMPARE(written.size(), 10);
    for (const BRIVET_TxResult &r : written) {
        QVERIFY(r.trackId <= 10);
        QCOMPARE(r.status, 1);
    }
    // Nothing is left to cancel, and the next frame goes out.
    rig->firmware->setManualAcks(false);
    QCOMPARE(BRIVET_CancelTx(h), 0);
    const BRIVET_Frame next = classicFrame(0x300);
    BRIVET_TxResult r;
    QCOMPARE(BRIVET_SendFrame(h, &next, 1000, 0, &r), 0);
    QCOMPARE(r.status, 1);
    BRIVET_Statistics s;
    QCOMPARE(BRIVET_GetStatistics(h, &s), 0);
    QCOMPARE(s.txCancelled, uint64_t(20));
    QCOMPARE(s.txAcked, uint64_t(11));
    QCOMPARE(s.txReady, 1u);
}

BRIVET_SESSION_TEST_MAIN(TestSdkSession)
#include "tst_sdksession.moc"
