// The record checks and counters seen through the flat interface against the
// simulated adapter: what an open with a given configuration puts on the wire,
// what a refused send leaves unwritten, and which counter each result lands in.

#include "session/sessiontestsupport.h"

#include <QtTest>

Q_DECLARE_METATYPE(BRIVET_Config)

namespace {

BRIVET_BitTiming zeroTiming()
{
    BRIVET_BitTiming t;
    std::memset(&t, 0, sizeof t);
    return t;
}

} // namespace

// init() and cleanup() run around every data row, so each row starts with a new rig and no session
// left from the row before.
class TestSdkRecordsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openChecksTheConfiguration_data();
    void openChecksTheConfiguration();
    void refusedSendsWriteNothing_data();
    void refusedSendsWriteNothing();
    void resultsLandInTheirCounters();

private:
    std::unique_ptr<SimulatedRig> rig;
};

void TestSdkRecordsEndToEnd::init()
{
    rig = std::make_unique<SimulatedRig>();
}

void TestSdkRecordsEndToEnd::cleanup()
{
    // A failed QCOMPARE returns from the slot before its BRIVET_Close, so handles 1 to 63 are
    // closed here while the rig still exists. The results are ignored, since a handle may be
    // closed already or never opened.
    for (uint64_t h = 1; h < 64; ++h)
        BRIVET_Close(h);
    rig.reset();
}

// Limits of the record checks, now seen as return values of BRIVET_Open: 0 for an accepted
// configuration, -1 for a refused one.
void TestSdkRecordsEndToEnd::openChecksTheConfiguration_data()
{
    QTest::addColumn<BRIVET_Config>("config");
    QTest::addColumn<int>("expected");

    BRIVET_Config c = classicConfig();
    c.structSize = 59;
    QTest::addRow("structSize 59") << c << -1;
    c = classicConfig();
    c.channel = 1;
    QTest::addRow("channel 1") << c << -1;
    c = classicConfig();
    c.mode = 2;
    QTest::addRow("mode 2") << c << -1;
    c = classicConfig();
    c.dataTiming = zeroTiming();
    QTest::addRow("classic, all-zero data timing") << c << 0;
    c = classicConfig();
    // Every field is out of range: bitrate -7, brp 0, then 99 for bs1, bs2 and sjw. The open must
    // still succeed, because a classic session does not use this timing.
    c.dataTiming = {-7, 0, 99, 99, 99};
    QTest::addRow("classic, invalid data timing") << c << 0;
    c = fdConfig();
    c.dataTiming = zeroTiming();
    QTest::addRow("CAN FD, all-zero data timing") << c << -1;
    QTest::addRow("rxQueueFrames 262144") << classicConfig(262144, 0) << 0;
    QTest::addRow("rxQueueFrames 262145") << classicConfig(262145, 0) << -1;
    QTest::addRow("txResultQueue 262144") << classicConfig(0, 262144) << 0;
    QTest::addRow("txResultQueue 262145") << classicConfig(0, 262145) << -1;
}

void TestSdkRecordsEndToEnd::openChecksTheConfiguration()
{
    QFETCH(BRIVET_Config, config);
    QFETCH(int, expected);

    uint64_t h = 0;
    QCOMPARE(BRIVET_Open(nullptr, &config, &h), expected);
    if (expected != 0) {
        // A refused open leaves the handle at 0 and sends no command, so the check comes before
        // the device hears anything.
        QCOMPARE(h, uint64_t(0));
        QVERIFY(rig->firmware->receivedCommands().isEmpty());
        return;
    }
    QVERIFY(h != 0);
    // The captured payload starts three bytes into the packet: index 11 is packet offset 14 and
    // index 19 is offset 22, which gives the nine bytes compared for a classic session.
    const QByteArray open = rig->firmware->lastOpenConfig();
    QCOMPARE(open.size(), 20);
    QCOMPARE(int(quint8(open[0])), int(config.mode));
    if (config.mode == BRIVET_MODE_CLASSIC) {
        // The data phase (packet offsets 14-22) goes out as zeros, whatever the record held.
        QCOMPARE(open.mid(11).toHex(' '), QByteArray(9, '\0').toHex(' '));
    }
    QCOMPARE(BRIVET_Close(h), 0);
}

// Send rules seen as return values of BRIVET_SendBatch, 0 or -1. flags, len and channel are int
// columns; the test narrows flags and channel to bytes when it fills the frame.
void TestSdkRecordsEndToEnd::refusedSendsWriteNothing_data()
{
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("expected");

    const int ext = BRIVET_FLAG_EXTENDED, rtr = BRIVET_FLAG_REMOTE, fd = BRIVET_FLAG_FD,
              brs = BRIVET_FLAG_BRS;
    QTest::addRow("classic: standard 0x7FF") << 0u << 0x7FFu << 0 << 8 << 0 << 0;
    QTest::addRow("classic: extended 0x1FFFFFFF") << 0u << 0x1FFFFFFFu << ext << 8 << 0 << 0;
    QTest::addRow("classic: remote, dataLen 8") << 0u << 0x123u << rtr << 8 << 0 << 0;
    QTest::addRow("classic: standard 0x800") << 0u << 0x800u << 0 << 8 << 0 << -1;
    QTest::addRow("classic: extended 0x20000000") << 0u << 0x20000000u << ext << 8 << 0 << -1;
    QTest::addRow("classic: channel 1") << 0u << 0x123u << 0 << 8 << 1 << -1;
    QTest::addRow("classic: flags 0x10") << 0u << 0x123u << 0x10 << 8 << 0 << -1;
    QTest::addRow("classic: flags 0x20") << 0u << 0x123u << 0x20 << 8 << 0 << -1;
    QTest::addRow("classic: dataLen 9") << 0u << 0x123u << 0 << 9 << 0 << -1;
    QTest::addRow("classic: CAN FD bit") << 0u << 0x123u << fd << 8 << 0 << -1;
    QTest::addRow("classic: BRS bit") << 0u << 0x123u << brs << 8 << 0 << -1;
    QTest::addRow("classic: remote, dataLen 9") << 0u << 0x123u << rtr << 9 << 0 << -1;
    QTest::addRow("fd: data frame of 12") << 1u << 0x123u << fd << 12 << 0 << 0;
    QTest::addRow("fd: BRS with 64") << 1u << 0x123u << (fd | brs) << 64 << 0 << 0;
    QTest::addRow("fd: data frame of 0") << 1u << 0x123u << fd << 0 << 0 << 0;
    QTest::addRow("fd: remote, dataLen 5") << 1u << 0x123u << rtr << 5 << 0 << 0;
    QTest::addRow("fd: without the FD bit") << 1u << 0x123u << 0 << 8 << 0 << -1;
    QTest::addRow("fd: length 13") << 1u << 0x123u << fd << 13 << 0 << -1;
    QTest::addRow("fd: length 9") << 1u << 0x123u << fd << 9 << 0 << -1;
    QTest::addRow("fd: remote with FD bit") << 1u << 0x123u << (rtr | fd) << 5 << 0 << -1;
    QTest::addRow("fd: remote with BRS bit") << 1u << 0x123u << (rtr | brs) << 5 << 0 << -1;
    QTest::addRow("fd: flags 0x10") << 1u << 0x123u << (fd | 0x10) << 8 << 0 << -1;
}

void TestSdkRecordsEndToEnd::refusedSendsWriteNothing()
{
    QFETCH(quint32, mode);
    QFETCH(quint32, id);
    QFETCH(int, flags);
    QFETCH(int, len);
    QFETCH(int, channel);
    QFETCH(int, expected);

    const BRIVET_Config config = mode == 1 ? fdConfig() : classicConfig();
    uint64_t h = 0;
    QCOMPARE(BRIVET_Open(nullptr, &config, &h), 0);

    // The frame under test stands last behind a valid one: a refusal refuses the whole call.
    BRIVET_Frame frames[2] = {classicFrame(0x10, 8, mode == 1 ? BRIVET_FLAG_FD : 0),
                              classicFrame(id, len, quint8(flags))};
    frames[1].canId = id;
    frames[1].channel = quint8(channel);
    quint32 ids[2] = {};
    // Starts at 99, so the 0 expected after a refusal must have been written by the call itself.
    quint32 accepted = 99;
    QCOMPARE(BRIVET_SendBatch(h, frames, 2, ids, &accepted), expected);
    if (expected != 0) {
        QCOMPARE(accepted, 0u);
        BRIVET_Statistics stats;
        QCOMPARE(BRIVET_GetStatistics(h, &stats), 0);
        // Zero even though the first frame is valid: the batch is judged as a whole before a frame
        // counts as submitted or a byte is requested.
        QCOMPARE(stats.txSubmitted, uint64_t(0));
        QCOMPARE(stats.usbBytesRequested, uint64_t(0));
        QVERIFY(rig->firmware->receivedBatches().isEmpty());
    } else {
        QCOMPARE(accepted, 2u);
        QCOMPARE(readResults(h, 2).size(), 2);
    }
    QCOMPARE(BRIVET_Close(h), 0);
}

void TestSdkRecordsEndToEnd::resultsLandInTheirCounters()
{
    // Acknowledged frames count as acked; at a disconnect the written but
    // unacknowledged ones end as status 4 and the queued ones as status 3.
    const BRIVET_Config config = classicConfig();
    uint64_t h = 0;
    QCOMPARE(BRIVET_Open(nullptr, &config, &h), 0);
    BRIVET_Frame frames[25];
    for (int i = 0; i < 25; ++i)
        frames[i] = classicFrame(quint32(i + 1));
    quint32 ids[25];
    quint32 accepted = 0;
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 5, ids, &accepted), 0);
    // Waiting for these five results keeps them out of the manual mode set next; otherwise some
    // could end unacknowledged and txAcked would fall short of 5.
    QCOMPARE(readResults(h, 5).size(), 5);

    rig->firmware->setManualAcks(true);
    // Both pointers move on by five, so the ids of the first batch are kept and frames 6 to 25 go
    // out.
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames + 5, 20, ids + 5, &accepted), 0);
    // Ten held acknowledgements mean that ten of the 20 frames are written and the other ten still
    // wait in the queue. Disconnecting earlier would make the split between timed out and
    // cancelled depend on timing.
    QVERIFY(eventually([&] { return rig->firmware->heldAcks() == 10; }));
    QCOMPARE(BRIVET_Disconnect(h), 0);
    // Results stay readable after the disconnect, and so do the statistics; the handle is given up
    // only with BRIVET_Close.
    const auto settled = readResults(h, 20);
    QCOMPARE(settled.size(), 20);

    BRIVET_Statistics stats;
    QCOMPARE(BRIVET_GetStatistics(h, &stats), 0);
    // The groups add up: 5 acked, 10 timed out and 10 cancelled make the 25 submitted.
    QCOMPARE(stats.txSubmitted, uint64_t(25));
    QCOMPARE(stats.txAcked, uint64_t(5));
    QCOMPARE(stats.txTimedOut, uint64_t(10));
    QCOMPARE(stats.txCancelled, uint64_t(10));
    QCOMPARE(stats.txWriteFailed, uint64_t(0));
    QCOMPARE(BRIVET_Close(h), 0);

    // A data write the driver refuses counts as a write failure.
    rig.reset();
    // The old rig is gone before the new one is built; assignment alone would have both alive for
    // a moment.
    rig = std::make_unique<SimulatedRig>();
    QCOMPARE(BRIVET_Open(nullptr, &config, &h), 0);
    SimulatedUsbBackend::WriteFault fault;
    fault.kind = SimulatedUsbBackend::WriteFault::Error;
    fault.code = 31;
    // Queued after the open, so the open's own writes cannot use up the fault.
    SimulatedRig::sim().queueWriteFault(rig->device, 0x01, fault);
    // The call accepts the frame and returns 0; the failed write shows up only in the frame's
    // result, as status 2, and in the counters.
    QCOMPARE(BRIVET_SendBatchContinuingOnTimeout(h, frames, 1, ids, &accepted), 0);
    const auto failed = readResults(h, 1);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0].status, 2);
    QCOMPARE(BRIVET_GetStatistics(h, &stats), 0);
    QCOMPARE(stats.txWriteFailed, uint64_t(1));
    QCOMPARE(stats.usbWriteFailures, uint64_t(1));
    QCOMPARE(BRIVET_Close(h), 0);
}

BRIVET_SESSION_TEST_MAIN(TestSdkRecordsEndToEnd)
#include "tst_sdkrecords_e2e.moc"
