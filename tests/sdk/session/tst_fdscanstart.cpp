// A CAN FD scan start that the adapter refuses, through the BRIVET_ functions: each start
// status gives its own result at once (not a timeout), hands out no scan id, leaves no scan
// running, and the next start is accepted.

#include "sessiontestsupport.h"

#include <QtTest>

class TestFdScanStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusedStart_data();
    void refusedStart();

private:
    std::unique_ptr<SimulatedRig> rig;
};

void TestFdScanStart::init()
{
    rig = std::make_unique<SimulatedRig>();
}

void TestFdScanStart::cleanup()
{
    for (uint64_t h = 1; h < 256; ++h)
        BRIVET_Close(h);
    rig.reset();
}

void TestFdScanStart::refusedStart_data()
{
    QTest::addColumn<int>("startStatus");
    QTest::addColumn<int>("result");

    QTest::newRow("status 1") << 1 << -1;
    QTest::newRow("status 2") << 2 << -1;
    QTest::newRow("status 3, busy") << 3 << -4;
    QTest::newRow("status 4") << 4 << 3;
    QTest::newRow("status 9, unknown") << 9 << -6;
}

void TestFdScanStart::refusedStart()
{
    QFETCH(int, startStatus);
    QFETCH(int, result);

    SimulatedFirmware::FdScanScript script;
    script.startStatus = quint8(startStatus);
    script.progressReports = 1;
    script.intervalMs = 1;
    rig->firmware->setFdScanScript(script);
    const uint64_t h = openSession();
    QVERIFY(h);

    // Far longer than the adapter takes to answer: a reply that were ignored would end in 1.
    quint32 scanId = 0xFFFF;
    QCOMPARE(BRIVET_StartFdBaudScan(h, 0, &scanId, 5000), result);
    QCOMPARE(scanId, 0u);

    // No scan runs: nothing to cancel or read, and frames go out again.
    QCOMPARE(BRIVET_CancelFdBaudScan(h, 1, 500), 3);
    BRIVET_FdBaudReport report;
    QCOMPARE(BRIVET_ReadFdBaudScan(h, 1, &report, 0), 3);
    const BRIVET_Frame frame = classicFrame(0x123);
    quint32 id = 0, accepted = 0;
    QCOMPARE(BRIVET_SendBatch(h, &frame, 1, &id, &accepted), 0);
    QCOMPARE(accepted, 1u);
    QCOMPARE(readResults(h, 1).size(), 1);

    // The next start is accepted under the next request id.
    script.startStatus = 0;
    rig->firmware->setFdScanScript(script);
    QCOMPARE(BRIVET_StartFdBaudScan(h, 0, &scanId, 5000), 0);
    QCOMPARE(scanId, 2u);
    QVERIFY(eventually([&] { return BRIVET_ReadFdBaudScan(h, scanId, &report, 0) == 0 && report.kind == 2; }));
    QCOMPARE(report.status, 0x10u);
    QCOMPARE(BRIVET_Close(h), 0);
}

BRIVET_SESSION_TEST_MAIN(TestFdScanStart)
#include "tst_fdscanstart.moc"
