// The BRIVET_ functions end to end against the simulated adapter: only the
// flat interface plus the hook that selects the simulated backend.

#include "sessiontestsupport.h"

#include <QtTest>

#include <functional>

// Every test function, and every data row, runs between init() and cleanup() with a SimulatedRig
// of its own. Handles are compared with an earlier handle and not with a fixed number, so a test
// does not depend on how many sessions were opened before it.
class TestBrivetApi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void argumentChecks_data();
    void argumentChecks();
    void openUseReadAndClose();
    void openHandshake_data();
    void openHandshake();
    void handleLifecycle();
    void devicePaths_data();
    void devicePaths();
    void enumerateCapacities();

private:
    std::unique_ptr<SimulatedRig> rig;
};

void TestBrivetApi::init()
{
    rig = std::make_unique<SimulatedRig>();
}

void TestBrivetApi::cleanup()
{
    // Close whatever a failed test left open.
    for (uint64_t h = 1; h < 64; ++h)
        BRIVET_Close(h);
    // The rig goes last, after the sessions that talk to its adapter.
    rig.reset();
}

using Call = std::function<int()>;
// QTest keeps the values of a data column by their meta type, so the function type has to be
// declared before addColumn<Call>() can use it.
Q_DECLARE_METATYPE(Call)

void TestBrivetApi::argumentChecks_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("expected");

    // The lambdas below run later, in argumentChecks(), when this function has already returned.
    // Static variables are still alive then and need no capture, but they also keep what an
    // earlier row left in them, so a row that depends on a starting value sets it itself.
    static BRIVET_Frame frames[2];
    static quint32 ids[2];
    static quint32 acc;
    static quint32 count;
    static BRIVET_FrameDetail details[2];
    static BRIVET_TxResult result;
    static BRIVET_Statistics stats;
    static BRIVET_HardwareFilter filter;
    static BRIVET_FdBaudReport report;
    static quint8 data[40];
    static quint32 version;
    static quint32 scanId;
    static uint64_t handle;

    // Handle 0 everywhere: every one of these must fail on its argument first.
    QTest::addRow("Open null handle") << Call([] { return BRIVET_Open(nullptr, nullptr, nullptr); }) << -1;
    QTest::addRow("Open null config") << Call([] { return BRIVET_Open(nullptr, nullptr, &handle); }) << -1;
    QTest::addRow("Open structSize 59") << Call([] {
        // The starting value makes a second check possible: the failed call must also have set the
        // handle to 0. If 77 were still there, the lambda would return 99, which cannot match the
        // expected -1. The rows that preset count, acc and scanId work the same way.
        handle = 77;
        BRIVET_Config c = classicConfig();
        c.structSize = 59;
        const int r = BRIVET_Open(nullptr, &c, &handle);
        return handle == 0 ? r : 99;
    }) << -1;
    QTest::addRow("Open mode 2") << Call([] {
        BRIVET_Config c = classicConfig();
        c.mode = 2;
        return BRIVET_Open(nullptr, &c, &handle);
    }) << -1;
    QTest::addRow("Open rx queue 262145") << Call([] {
        BRIVET_Config c = classicConfig(262145);
        return BRIVET_Open(nullptr, &c, &handle);
    }) << -1;
    QTest::addRow("Enumerate null count") << Call([] { return BRIVET_Enumerate(nullptr, 0, nullptr); }) << -1;
    // A null array is refused here because the capacity is 2. With capacity 0 it is a valid way to
    // ask for the count, as enumerateCapacities() does.
    QTest::addRow("Enumerate null array") << Call([] { return BRIVET_Enumerate(nullptr, 2, &count); }) << -1;
    // From here on the calls carry handle 0, which alone would give -2. A result of -1 therefore
    // shows that the arguments are checked before the handle is looked up.
    QTest::addRow("ReceiveDetailed null count") << Call([] { return BRIVET_ReceiveDetailed(0, details, 2, nullptr, 0); }) << -1;
    QTest::addRow("ReceiveDetailed null records") << Call([] {
        count = 5;
        const int r = BRIVET_ReceiveDetailed(0, nullptr, 2, &count, 0);
        return count == 0 ? r : 99;
    }) << -1;
    QTest::addRow("ReceiveBatch capacity 0") << Call([] { return BRIVET_ReceiveBatch(0, frames, 0, &count, 0); }) << -1;
    QTest::addRow("ReadTxResults null records") << Call([] { return BRIVET_ReadTxResults(0, nullptr, 1, &count, 0); }) << -1;
    QTest::addRow("ReadBaudScan null count") << Call([] { return BRIVET_ReadBaudScan(0, nullptr, 1, nullptr, 0); }) << -1;
    QTest::addRow("SendBatch null accepted") << Call([] { return BRIVET_SendBatch(0, frames, 1, ids, nullptr); }) << -1;
    QTest::addRow("SendBatch count 0") << Call([] {
        acc = 9;
        const int r = BRIVET_SendBatch(0, frames, 0, ids, &acc);
        return acc == 0 ? r : 99;
    }) << -1;
    QTest::addRow("SendBatch count 65537") << Call([] { return BRIVET_SendBatch(0, frames, 65537, ids, &acc); }) << -1;
    QTest::addRow("SendBatchContinuing null ids") << Call([] {
        return BRIVET_SendBatchContinuingOnTimeout(0, frames, 1, nullptr, &acc);
    }) << -1;
    QTest::addRow("SendFrame ack 199") << Call([] {
        // The pattern stands for stale data in the caller's record. The refused call must still
        // clear it, or the row returns 99.
        std::memset(&result, 0xAB, sizeof result);
        const int r = BRIVET_SendFrame(0, frames, 199, 0, &result);
        return result.status == 0 && result.trackId == 0 ? r : 99;
    }) << -1;
    // 199 and 5001 are refused, while 300 with 0 retries passes these checks: handleLifecycle()
    // gets -2 for it, not -1.
    QTest::addRow("SendFrame ack 5001") << Call([] { return BRIVET_SendFrame(0, frames, 5001, 0, &result); }) << -1;
    QTest::addRow("SendFrame retries 5") << Call([] { return BRIVET_SendFrame(0, frames, 300, 5, &result); }) << -1;
    QTest::addRow("SendFrame null frame") << Call([] { return BRIVET_SendFrame(0, nullptr, 300, 0, &result); }) << -1;
    QTest::addRow("GetStatistics null") << Call([] { return BRIVET_GetStatistics(0, nullptr); }) << -1;
    QTest::addRow("GetBusStatus null") << Call([] { return BRIVET_GetBusStatus(0, nullptr); }) << -1;
    QTest::addRow("GetDeviceInfo null") << Call([] { return BRIVET_GetDeviceInfo(0, nullptr); }) << -1;
    QTest::addRow("GetLastTxError null") << Call([] { return BRIVET_GetLastTxError(0, nullptr); }) << -1;
    QTest::addRow("SetTermination 2") << Call([] { return BRIVET_SetTermination(0, 2); }) << -1;
    QTest::addRow("StartFdBaudScan channel 1") << Call([] {
        scanId = 5;
        const int r = BRIVET_StartFdBaudScan(0, 1, &scanId, 500);
        return scanId == 0 ? r : 99;
    }) << -1;
    QTest::addRow("StartFdBaudScan timeout 0") << Call([] { return BRIVET_StartFdBaudScan(0, 0, &scanId, 0); }) << -1;
    QTest::addRow("CancelFdBaudScan id 0") << Call([] { return BRIVET_CancelFdBaudScan(0, 0, 500); }) << -1;
    QTest::addRow("CancelFdBaudScan id 0x10000") << Call([] { return BRIVET_CancelFdBaudScan(0, 0x10000, 500); }) << -1;
    QTest::addRow("ReadFdBaudScan null report") << Call([] { return BRIVET_ReadFdBaudScan(0, 1, nullptr, 0); }) << -1;
    QTest::addRow("ReadFdBaudScan id 0") << Call([] { return BRIVET_ReadFdBaudScan(0, 0, &report, 0); }) << -1;
    QTest::addRow("ApplyFdBaudScanResult timeout 0") << Call([] { return BRIVET_ApplyFdBaudScanResult(0, 1, 0); }) << -1;
    QTest::addRow("GetHardwareFilter channel 1") << Call([] { return BRIVET_GetHardwareFilter(0, 1, &filter, 400); }) << -1;
    QTest::addRow("GetHardwareFilter timeout 0") << Call([] { return BRIVET_GetHardwareFilter(0, 0, &filter, 0); }) << -1;
    QTest::addRow("SetHardwareFilter null") << Call([] { return BRIVET_SetHardwareFilter(0, 0, nullptr, 400); }) << -1;
    QTest::addRow("Iap op 5") << Call([] { return BRIVET_Iap(0, 5, 0, 0, data, 1, &version, 100); }) << -1;
    // With op 2 both 0 and 33 bytes are refused, so a DATA packet carries at least 1 and at most
    // 32 bytes.
    QTest::addRow("Iap op 2 dataLen 0") << Call([] { return BRIVET_Iap(0, 2, 0, 0, data, 0, &version, 100); }) << -1;
    QTest::addRow("Iap op 2 dataLen 33") << Call([] { return BRIVET_Iap(0, 2, 0, 0, data, 33, &version, 100); }) << -1;
    QTest::addRow("Iap op 2 null data") << Call([] { return BRIVET_Iap(0, 2, 0, 0, nullptr, 4, &version, 100); }) << -1;
    QTest::addRow("Iap op 0 null version") << Call([] { return BRIVET_Iap(0, 0, 0, 0, data, 1, nullptr, 100); }) << -1;
    QTest::addRow("Iap op 1 timeout 0") << Call([] { return BRIVET_Iap(0, 1, 0, 0, data, 1, &version, 0); }) << -1;
    // Accepted arguments reach the handle check.
    QTest::addRow("Iap op 4 timeout 0 is accepted") << Call([] { return BRIVET_Iap(0, 4, 0, 0, nullptr, 0, nullptr, 0); }) << -2;
    // A null filter is an argument error, but the content of a filter is judged only after the
    // handle, so this record gives -2.
    QTest::addRow("SetHardwareFilter bad record, bad handle") << Call([] {
        std::memset(&filter, 0, sizeof filter);
        filter.enabled = 1;
        return BRIVET_SetHardwareFilter(0, 0, &filter, 400);
    }) << -2;
    QTest::addRow("SendBatch bad frame, bad handle") << Call([] {
        // 0x800 is one more than 0x7FF, the highest 11-bit identifier, and the frame does not
        // carry the extended flag. The result is still -2, since frames are looked at after the
        // handle.
        frames[0] = classicFrame(0x800);
        return BRIVET_SendBatch(0, frames, 1, ids, &acc);
    }) << -2;
    QTest::addRow("GetApiVersion") << Call([] { return BRIVET_GetApiVersion(); }) << 0x10000;
    Q_UNUSED(stats);
}

void TestBrivetApi::argumentChecks()
{
    QFETCH(Call, call);
    QFETCH(int, expected);
    QCOMPARE(call(), expected);
}

// Takes one session through its whole life. The stages build on each other: the counters checked
// later are sums over the earlier stages, so a frame added or removed in one place changes the
// expected numbers further down.
void TestBrivetApi::openUseReadAndClose()
{
    const BRIVET_Config config = classicConfig();
    uint64_t h = 0;
    QCOMPARE(BRIVET_Open(nullptr, &config, &h), 0);
    QVERIFY(h != 0);

    BRIVET_DeviceInfo info;
    QCOMPARE(BRIVET_GetDeviceInfo(h, &info), 0);
    QCOMPARE(QByteArray(info.text), QByteArray("0a1b2c3d4e5f-V1.2.3"));
    QCOMPARE(info.termination, 0u);

    // Received frames.
    BRIVET_FrameDetail none[4];
    quint32 count = 7;
    // With timeout 0 an empty queue gives 1 at once and sets the count to 0. That is a different
    // answer from the -5 after a disconnect.
    QCOMPARE(BRIVET_ReceiveDetailed(h, none, 4, &count, 0), 1);
    QCOMPARE(count, 0u);
    rig->firmware->sendFrames({rxRecord(0x123, 8), rxRecord(0x1ABCDE, 2, simwire::Ext), rxRecord(0x55, 15, simwire::Fd | simwire::Brs)});
    const auto frames = readFrames(h, 3);
    // readFrames() returns what it has when its time runs out, so the size must be checked before
    // the list is indexed.
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames[0].canId, 0x123u);
    QCOMPARE(frames[0].dataLen, quint8(8));
    QCOMPARE(frames[1].flags, quint8(BRIVET_FLAG_EXTENDED));
    QCOMPARE(frames[2].flags, quint8(BRIVET_FLAG_FD | BRIVET_FLAG_BRS));
    // The record was sent with length code 15, which stands for 64 bytes in a CAN FD frame. Codes
    // up to 8 are the length itself, as in the first frame.
    QCOMPARE(frames[2].dataLen, quint8(64));
    QCOMPARE(frames[2].hasControllerState, quint8(0));

    // BRIVET_ReceiveBatch and BRIVET_ReceiveDetailed drain the same ring.
    rig->firmware->sendFrames({rxRecord(0x301), rxRecord(0x302), rxRecord(0x303)});
    // All three frames must be queued before the reads start. Those use timeout 0 and would
    // otherwise return however many had arrived, and the exact counts below would depend on
    // timing.
    QVERIFY(eventually([&] {
        BRIVET_Statistics s;
        return BRIVET_GetStatistics(h, &s) == 0 && s.rxQueued == 3;
    }));
    BRIVET_Frame plain[2];
    // Capacity 1 takes only the oldest frame, 0x301. The other two stay queued in order for the
    // other function.
    QCOMPARE(BRIVET_ReceiveBatch(h, plain, 1, &count, 0), 0);
    QCOMPARE(count, 1u);
    QCOMPARE(plain[0].canId, 0x301u);
    BRIVET_FrameDetail detailed[4];
    QCOMPARE(BRIVET_ReceiveDetailed(h, detailed, 4, &count, 0), 0);
    QCOMPARE(count, 2u);
    QCOMPARE(detailed[0].canId, 0x302u);
    QCOMPARE(detailed[1].canId, 0x303u);

    // A snapshot from before the first send. It is used twice: to show that the batch raises
    // usbBytesWritten, and at the end as the figures a freshly opened session must have.
    BRIVET_Statistics opened;
    QCOMPARE(BRIVET_GetStatistics(h, &opened), 0);

    // A batch and its results.
    BRIVET_Frame batch[3] = {classicFrame(0x100), classicFrame(0x101, 3), classicFrame(0x102, 0, BRIVET_FLAG_REMOTE)};
    quint32 ids[3] = {};
    quint32 accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, batch, 3, ids, &accepted), 0);
    QCOMPARE(accepted, 3u);
    // Nothing was sent in this session before, so the track ids start at 1 and the batch's
    // firstSeq below is 1 too. A send added earlier would shift both.
    QCOMPARE(ids[0], 1u);
    QCOMPARE(ids[2], 3u);
    const auto results = readResults(h, 3);
    QCOMPARE(results.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(results[i].trackId, ids[i]);
        QCOMPARE(results[i].status, 1);
        QCOMPARE(results[i].error, 0u);
    }
    const auto sent = rig->firmware->receivedBatches();
    // The three frames must reach the adapter as one batch and not as three.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(int(sent[0].batch.count), 3);
    QCOMPARE(int(sent[0].batch.firstSeq), 1);

    BRIVET_Statistics stats;
    QCOMPARE(BRIVET_GetStatistics(h, &stats), 0);
    // Three frames from the first group and three from the second; it makes no difference which
    // function read them.
    QCOMPARE(stats.rxFrames, uint64_t(6));
    QCOMPARE(stats.txSubmitted, uint64_t(3));
    QCOMPARE(stats.txAcked, uint64_t(3));
    QCOMPARE(stats.connected, 1u);
    QCOMPARE(stats.txReady, 1u);
    QVERIFY(stats.usbBytesWritten > opened.usbBytesWritten);

    // Bus status: none yet, then a report.
    BRIVET_BusStatus bus;
    QCOMPARE(BRIVET_GetBusStatus(h, &bus), 3);
    // The four values differ from one another, so a mix-up between two fields of the status would
    // show in the checks below.
    rig->firmware->sendBusReport(1, 3, 96, 12);
    QVERIFY(eventually([&] { return BRIVET_GetBusStatus(h, &bus) == 0; }));
    QCOMPARE(bus.bus_state, 1u);
    QCOMPARE(bus.last_error_code, 3u);
    QCOMPARE(bus.tx_error_count, 96u);
    QCOMPARE(bus.rx_error_count, 12u);

    // Termination.
    QCOMPARE(BRIVET_SetTermination(h, 1), 0);
    QCOMPARE(BRIVET_GetDeviceInfo(h, &info), 0);
    QCOMPARE(info.termination, 1u);
    // The device info shows the new state as soon as the call has returned, but the adapter reads
    // its commands on its own thread and sends no reply to this one, so its side has to be polled.
    QVERIFY(eventually([&] { return rig->firmware->terminationState() == 1; }));

    // Disconnect: what arrived before is still handed out, then -5.
    rig->firmware->sendFrames({rxRecord(0x200), rxRecord(0x201)});
    // Both frames must be queued before the disconnect, or it could overtake them and the count of
    // 2 would not be certain.
    QVERIFY(eventually([&] {
        BRIVET_Statistics s;
        BRIVET_GetStatistics(h, &s);
        return s.rxQueued == 2;
    }));
    QCOMPARE(BRIVET_Disconnect(h), 0);
    BRIVET_FrameDetail rest[8];
    QCOMPARE(BRIVET_ReceiveDetailed(h, rest, 8, &count, 0), 0);
    QCOMPARE(count, 2u);
    QCOMPARE(BRIVET_ReceiveDetailed(h, rest, 8, &count, 0), -5);
    QCOMPARE(BRIVET_GetBusStatus(h, &bus), -5);
    // Disconnecting ends the traffic but keeps the handle: the statistics can still be read and a
    // second disconnect succeeds. Only BRIVET_Close makes the handle invalid, after which the same
    // calls give -2.
    QCOMPARE(BRIVET_GetStatistics(h, &stats), 0);
    QCOMPARE(stats.connected, 0u);
    QCOMPARE(BRIVET_Disconnect(h), 0);

    QCOMPARE(BRIVET_Close(h), 0);
    QCOMPARE(BRIVET_Close(h), -2);
    QCOMPARE(BRIVET_GetStatistics(h, &stats), -2);

    // The next session counts from its own start: its open looks like the first one's.
    uint64_t next = 0;
    QCOMPARE(BRIVET_Open(nullptr, &config, &next), 0);
    // One successful open uses up one handle number, and a closed number is not given out again.
    QCOMPARE(next, h + 1);
    QCOMPARE(BRIVET_GetStatistics(next, &stats), 0);
    QCOMPARE(stats.usbBytesRequested, opened.usbBytesRequested);
    // The snapshot was taken before anything was sent in the first session, so its write count is
    // that of the open alone.
    QCOMPARE(stats.usbBytesWritten, opened.usbBytesWritten);
    QCOMPARE(stats.rxFrames, uint64_t(0));
    QCOMPARE(stats.txSubmitted, uint64_t(0));
    QCOMPARE(BRIVET_Close(next), 0);
}

void TestBrivetApi::openHandshake_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("commands"); // the codes the adapter saw, in order
    // The list stops at the step that failed. Code 15 follows only when 14 was accepted, 14 only
    // when the reply to 12 was right, and without an interface no command goes out at all.
    QTest::addRow("accepted") << QString() << 0 << QStringList{"12", "14", "15"};
    QTest::addRow("0x14 refused") << QString("refused") << -6 << QStringList{"12", "14"};
    QTest::addRow("0x14 refused, three-byte form") << QString("refused-short") << -6 << QStringList{"12", "14"};
    QTest::addRow("no 0x14 reply") << QString("no-open-reply") << -6 << QStringList{"12", "14"};
    QTest::addRow("0x12 reply with another code") << QString("wrong-info-code") << -6 << QStringList{"12"};
    QTest::addRow("the interface does not initialise") << QString("no-interface") << -6 << QStringList{};
}

void TestBrivetApi::openHandshake()
{
    QFETCH(QString, fault);
    QFETCH(int, expected);
    QFETCH(QStringList, commands);
    if (fault == "refused") {
        rig->firmware->setOpenResult(0);
    } else if (fault == "refused-short") {
        rig->firmware->setOpenResult(0, true);
    } else if (fault == "no-open-reply") {
        SimulatedFirmware::ReplyKnobs silent;
        // The adapter receives the command but does not answer, so the open has to give up by
        // itself and report the same -6 as for a refusal.
        silent.suppress = true;
        rig->firmware->setReplyKnobs(0x14, silent);
    } else if (fault == "wrong-info-code") {
        SimulatedFirmware::ReplyKnobs other;
        other.codeOverride = 0x77;
        rig->firmware->setReplyKnobs(0x12, other);
    } else if (fault == "no-interface") {
        SimulatedRig::sim().setInitializeFailure(ERROR_GEN_FAILURE);
    }
    const BRIVET_Config config = classicConfig();
    // Starts away from 0, so the check after a failed open shows that the call itself cleared it.
    uint64_t h = 77;
    QCOMPARE(BRIVET_Open(nullptr, &config, &h), expected);
    SimulatedRig::sim().setInitializeFailure(0, false);

    // The adapter reads its commands on its own thread; the termination command,
    // which has no reply, is the last one it gets.
    if (expected == 0)
        QVERIFY(eventually([&] { return rig->firmware->terminationState() == 0; }));
    else
        QVERIFY(eventually([&] { return rig->firmware->receivedCommandCount() >= commands.size(); }));
    // The wait above ends at the expected number of commands or more, so the full list is compared
    // here and a command too many also fails the test.
    const QList<QByteArray> received = rig->firmware->receivedCommands();
    QStringList seen;
    for (const QByteArray &c : received)
        seen << QString::fromLatin1(c.mid(2, 1).toHex());
    QCOMPARE(seen, commands);
    if (expected != 0) {
        QCOMPARE(h, uint64_t(0));
        QVERIFY(!SimulatedRig::sim().isOpen(rig->device)); // the transport is stopped again
        return;
    }
    QCOMPARE(received[0].size(), 11);
    // Three bytes up to and including the code, and the 20 configuration bytes compared next.
    // Those hold, after two zero bytes, 20a10700, which is 500000 in little-endian order, then
    // 0600 for 6, and 0b, 04 and 01 for 11, 4 and 1, all from classicConfig(). Nine zero bytes end
    // the record.
    QCOMPARE(received[1].size(), 23);
    // Classic: the nominal timing as given (SJW included), every data-phase field zero.
    QCOMPARE(rig->firmware->lastOpenConfig().toHex(), QByteArray("000020a107000600" "0b0401" "000000000000000000"));
    QCOMPARE(received[2].toHex(), QByteArray("5aa5150000"));
    QCOMPARE(BRIVET_Close(h), 0);
}

void TestBrivetApi::handleLifecycle()
{
    const BRIVET_Config config = classicConfig();
    uint64_t first = 0;
    QCOMPARE(BRIVET_Open(nullptr, &config, &first), 0);
    uint64_t other = 5;
    // A second open is refused with -4 while the first session lives, and it clears the caller's
    // handle as other failures do.
    QCOMPARE(BRIVET_Open(nullptr, &config, &other), -4);
    QCOMPARE(other, uint64_t(0));
    // The open session is untouched: it still receives.
    rig->firmware->sendFrames({rxRecord(0x10)});
    QCOMPARE(readFrames(first, 1).size(), 1);
    QCOMPARE(BRIVET_Close(first), 0);

    // A refused 0x14 fails the open with -6; the handle value is unchanged.
    rig->firmware->setOpenResult(0);
    uint64_t failed = 9;
    QCOMPARE(BRIVET_Open(nullptr, &config, &failed), -6);
    QCOMPARE(failed, uint64_t(0));
    rig->firmware->setOpenResult(1);
    uint64_t second = 0;
    QCOMPARE(BRIVET_Open(nullptr, &config, &second), 0);
    // Neither the open refused with -4 nor the one that failed with -6 used up a number.
    QCOMPARE(second, first + 1);

    // The closed handle, and handle 0, are invalid for every function.
    BRIVET_Statistics stats;
    BRIVET_BusStatus bus;
    BRIVET_DeviceInfo info;
    BRIVET_FrameDetail d[1];
    BRIVET_Frame f[1] = {classicFrame(1)};
    BRIVET_TxResult r[1];
    BRIVET_BaudReport b[1];
    BRIVET_HardwareFilter filter{};
    BRIVET_FdBaudReport report;
    quint32 n = 0, e = 0, ids[1], acc = 0, scan = 0, version = 0;
    for (uint64_t h : {first, uint64_t(0)}) {
        // The arguments are ones the checks accept, since a bad one would give -1 before the
        // handle is looked at. The second session stays open meanwhile, so the -2 comes from the
        // handle and not from the lack of any session. The calls are made in the order written,
        // and a failure message names the position: 0 is BRIVET_Close, 8 BRIVET_SendFrame and 23
        // BRIVET_Iap.
        const QList<int> results{
            BRIVET_Close(h), BRIVET_Disconnect(h), BRIVET_ReceiveBatch(h, f, 1, &n, 0),
            BRIVET_ReceiveDetailed(h, d, 1, &n, 0), BRIVET_ReadTxResults(h, r, 1, &n, 0),
            BRIVET_ReadBaudScan(h, b, 1, &n, 0), BRIVET_SendBatch(h, f, 1, ids, &acc),
            BRIVET_SendBatchContinuingOnTimeout(h, f, 1, ids, &acc), BRIVET_SendFrame(h, f, 300, 0, r),
            BRIVET_CancelTx(h), BRIVET_AbortTx(h), BRIVET_GetLastTxError(h, &e), BRIVET_GetBusStatus(h, &bus),
            BRIVET_GetDeviceInfo(h, &info), BRIVET_GetStatistics(h, &stats), BRIVET_SetTermination(h, 0),
            BRIVET_StartBaudScan(h), BRIVET_StartFdBaudScan(h, 0, &scan, 100), BRIVET_CancelFdBaudScan(h, 1, 100),
            BRIVET_ReadFdBaudScan(h, 1, &report, 0), BRIVET_ApplyFdBaudScanResult(h, 1, 100),
            BRIVET_GetHardwareFilter(h, 0, &filter, 100), BRIVET_SetHardwareFilter(h, 0, &filter, 100),
            BRIVET_Iap(h, 0, 0, 0, nullptr, 0, &version, 100)};
        for (int i = 0; i < results.size(); ++i)
            QVERIFY2(results[i] == -2, qPrintable(QStringLiteral("function %1 gave %2").arg(i).arg(results[i])));
    }
    QCOMPARE(BRIVET_Close(second), 0);

    // No adapter present.
    SimulatedRig::sim().unplug(rig->device);
    uint64_t none = 0;
    // The second session had to be closed first, as an open session would give -4 instead of -3.
    QCOMPARE(BRIVET_Open(nullptr, &config, &none), -3);
}

void TestBrivetApi::devicePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("device"); // which adapter opens, -1 none
    QTest::addRow("empty opens the first") << QString("") << 0 << 0;
    // A placeholder: the path is known only after devicePaths() has added the second adapter, and
    // is put in there.
    QTest::addRow("second adapter by its path") << QString("#second") << 0 << 1;
    QTest::addRow("lower prefix, upper ids") << QString("#second-upper") << 0 << 1;
    // A path of the wrong form or for another vendor is an argument error, -1, and not the -3 of
    // an adapter that is absent.
    QTest::addRow("no prefix") << QString("usb#vid_1209&pid_0001#x") << -1 << -1;
    QTest::addRow("another vendor") << QString("\\\\?\\USB#VID_1234&PID_0001#x") << -1 << -1;
}

void TestBrivetApi::devicePaths()
{
    QFETCH(QString, path);
    QFETCH(int, expected);
    QFETCH(int, device);
    const int second = SimulatedRig::sim().addDevice(SimulatedUsbBackend::standardDevice());
    // The added adapter needs a firmware of its own to answer the commands of an open.
    SimulatedFirmware secondFirmware(second);
    QString p = path;
    if (p == "#second")
        p = SimulatedRig::sim().devicePath(second);
    else if (p == "#second-upper") {
        p = SimulatedRig::sim().devicePath(second);
        // The first eight characters are the prefix up to and including "usb#". Changing the case
        // of both parts shows that paths are compared without regard to case.
        p = p.left(8).toLower() + p.mid(8).toUpper();
    }
    // Drops the calls recorded so far, so that an empty list below speaks for the open alone.
    SimulatedRig::sim().clearCalls();
    const BRIVET_Config config = classicConfig();
    uint64_t h = 0;
    // An empty path still gives a pointer to a terminating zero, so the first row passes an empty
    // string and not the null pointer used by the other tests.
    const QByteArray utf8 = p.toUtf8();
    QCOMPARE(BRIVET_Open(utf8.constData(), &config, &h), expected);
    if (device < 0) {
        QVERIFY(SimulatedRig::sim().calls().isEmpty()); // no device was touched
        return;
    }
    QVERIFY(SimulatedRig::sim().isOpen(device == 0 ? rig->device : second));
    // The adapter that was not asked for must stay closed, or an open that ignores the path could
    // pass.
    QVERIFY(!SimulatedRig::sim().isOpen(device == 0 ? second : rig->device));
    QCOMPARE(BRIVET_Close(h), 0);
}

void TestBrivetApi::enumerateCapacities()
{
    SimulatedRig::sim().addDevice(SimulatedUsbBackend::standardDevice());
    SimulatedRig::sim().addDevice(SimulatedUsbBackend::standardDevice());
    quint32 count = 99;
    QCOMPARE(BRIVET_Enumerate(nullptr, 0, &count), 0);
    // The rig's own adapter and the two added here.
    QCOMPARE(count, 3u);

    std::vector<BRIVET_Device> devices(5);
    // The pattern marks records that were not written. Where it is still found after a call, the
    // call left that record alone.
    std::memset(devices.data(), 0x5C, devices.size() * sizeof(BRIVET_Device));
    // The 2 is a status for an array that is too small, not the number of records, since the full
    // walk below returns 0. The count still gives all 3 adapters, so a caller can learn the size
    // it needs, and the third record keeps its pattern.
    QCOMPARE(BRIVET_Enumerate(devices.data(), 2, &count), 2);
    QCOMPARE(count, 3u);
    QCOMPARE(QString::fromUtf8(devices[0].path), SimulatedRig::sim().devicePath(0));
    QCOMPARE(quint8(devices[2].path[0]), quint8(0x5C));

    QCOMPARE(BRIVET_Enumerate(devices.data(), 5, &count), 0);
    QCOMPARE(count, 3u);
    QCOMPARE(devices[2].vendorId, usbos::adapterVendorId());
    QCOMPARE(devices[2].productId, usbos::adapterProductId());
    // This byte held 0x5C before, so a zero here shows that the record is cleared far beyond the
    // end of the path text.
    QCOMPARE(quint8(devices[2].path[1023]), quint8(0));
    // Only three adapters exist, so the last two of the five records must keep the pattern
    // although the capacity covers them.
    QCOMPARE(quint8(devices[3].path[0]), quint8(0x5C));
    QCOMPARE(quint8(devices[4].path[0]), quint8(0x5C));

    // A path longer than the record holds fails the walk; earlier records stay.
    SimulatedUsbBackend::DeviceSetup longPath = SimulatedUsbBackend::standardDevice();
    longPath.path = SimulatedRig::sim().devicePath(0) + QString(1100, 'x');
    SimulatedRig::sim().addDevice(longPath);
    std::memset(devices.data(), 0x5C, devices.size() * sizeof(BRIVET_Device));
    QCOMPARE(BRIVET_Enumerate(devices.data(), 5, &count), -6);
    // The array was filled with the pattern again, so this path was written by the failing call
    // itself before it came to the fourth adapter.
    QCOMPARE(QString::fromUtf8(devices[0].path), SimulatedRig::sim().devicePath(0));
}

BRIVET_SESSION_TEST_MAIN(TestBrivetApi)
#include "tst_brivetapi.moc"
