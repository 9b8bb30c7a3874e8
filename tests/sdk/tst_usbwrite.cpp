// Data OUT writes on pipe 0x01, their counters and reports, and pipe recovery.

#include "usb/usbtestsupport.h"

#include <thread>

using Peer = UsbDeviceTestPeer;
using Sim = SimulatedUsbBackend;

namespace {

// The transport is one shared object, so state left by one test is still there for the next. That
// is why tests reset flags by hand and compare counters as differences.
usbdevice *dev() { return usbdevice::instance(); }

// A 0x32 batch of `frames` classic frames of 8 bytes each (8 + 16 per frame).
QByteArray batch(int frames, quint16 firstSeq)
{
    // Header of 8 bytes: the three fixed bytes, the frame count in one byte, then the first
    // sequence number and the payload length as 16-bit little-endian values. For 7 frames starting
    // at 0x1234 it reads 5a a5 32 07 34 12 70 00, where 0x70 is 7 * 16 = 112. The count has a
    // single byte, so `frames` must stay at or below 255.
    QByteArray b = QByteArray::fromHex("5aa532");
    b.append(char(frames));
    simwire::putU16(b, firstSeq);
    simwire::putU16(b, quint16(16 * frames));
    for (int i = 0; i < frames; ++i) {
        // Each record is 4 bytes of id, 4 single bytes and 8 data bytes, 16 in total, which is the
        // factor used for the length field above. The id and the data both depend on i, so the
        // records of one batch can be told apart.
        simwire::putU32(b, 0x100 + quint32(i));
        b.append(char(0));
        b.append(char(8));
        b.append(char(8));
        b.append(char(0));
        b.append(QByteArray(8, char(i)));
    }
    return b;
}

// Filters the simulator's recorded calls by prefix and keeps their order, so a comparison with a
// full list also proves that no further call of that kind was made.
QStringList calls(const QString &prefix)
{
    QStringList out;
    for (const QString &c : Sim::instance().calls())
        if (c.startsWith(prefix))
            out << c;
    return out;
}

// Joins the write events as kind followed by value, for example "T0 W29". An empty string means
// that neither event was recorded, which is how the tests show that a write was turned away before
// it began.
QString traceKinds()
{
    QString s;
    for (const UsbTraceEvent &e : Peer::trace())
        if (e.kind == 'T' || e.kind == 'W') // not the acknowledgements read meanwhile
            s += QStringLiteral("%1%2 ").arg(QLatin1Char(e.kind)).arg(e.value);
    return s.trimmed();
}

} // namespace

// Every test builds its own SimulatedRig, issues writes through the shared transport and then
// checks the same outcome from several sides: the return value with GetLastError, the byte
// counters, the trace ring, the log report and the calls seen by the simulator. Faults are queued
// per device and pipe before the write that is to meet them.
class TstUsbWrite : public QObject
{
    Q_OBJECT

private slots:
    void pipeTimeoutIsClampedAndSetOnlyOnChange()
    {
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        QByteArray b = batch(1, 1);
        Sim::instance().clearCalls();
        // The four timeouts 0, 0, 5000 and 1000 become 1, 1, 1000 and 1000. The policy is
        // therefore set twice only: by the first write, and by the third when the value goes from
        // 1 to 1000.
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 1, 0));
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 2, 0));
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 3, 5000));
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 4, 1000));
        QCOMPARE(calls(QStringLiteral("SetPipePolicy")),
                 (QStringList{QStringLiteral("SetPipePolicy pipe=1 type=3 value=1"),
                              QStringLiteral("SetPipePolicy pipe=1 type=3 value=1000")}));
        // When the policy cannot be set, the write fails with the driver's code before any byte is
        // counted or any event traced. The remembered timeout stays at 1000, the last value that
        // was really applied, so a later write does not take 50 for configured.
        Sim::instance().failPolicy(0x01, PIPE_TRANSFER_TIMEOUT, 87);
        const usbdevice::WriteStatistics before = dev()->writeStatistics();
        Peer::clearTrace();
        QVERIFY(!dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 5, 50));
        QCOMPARE(GetLastError(), 87u);
        QCOMPARE(Peer::configuredPipeTimeoutMs().load(), 1000u);
        QCOMPARE(dev()->writeStatistics().requestedBytes, before.requestedBytes);
        QCOMPARE(traceKinds(), QString());
    }

    // Every row writes the same 120 bytes. Only bytes confirmed by a call that returned success
    // count as successful: a short write gives 100 and 20, while a timeout that reports 64
    // transferred still counts all 120 as failed. A failure without a code of its own is given 29
    // (ERROR_WRITE_FAULT).
    void outcomeCountersTraceAndReport_data()
    {
        QTest::addColumn<int>("fault");   // -1 none, else a WriteFault kind
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("successful");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QString>("reportKeys");
        QTest::addRow("complete") << -1 << 0 << 0 << true << 0 << 120 << 0 << "T0 W0" << "";
        QTest::addRow("short 100 of 120") << int(Sim::WriteFault::Short) << 0 << 100 << false << 29 << 100 << 20 << "T0 W29"
                                          << "WritePipeReturned=1 driverError=0 requestedBytes=120 driverReportedTransferred=100 confirmedSuccessfulBytes=100";
        QTest::addRow("refused without code") << int(Sim::WriteFault::Error) << 0 << 0 << false << 29 << 0 << 120 << "T0 W29"
                                              << "WritePipeReturned=0 driverError=0 requestedBytes=120 driverReportedTransferred=0 confirmedSuccessfulBytes=0";
        QTest::addRow("pipe timeout") << int(Sim::WriteFault::Stall) << 0 << 64 << false << 121 << 0 << 120 << "T0 W121"
                                      << "WritePipeReturned=0 driverError=121 requestedBytes=120 driverReportedTransferred=64 confirmedSuccessfulBytes=0";
        QTest::addRow("another code") << int(Sim::WriteFault::Error) << 31 << 0 << false << 31 << 0 << 120 << "T0 W31"
                                      << "WritePipeReturned=0 driverError=31";
        // The simulated driver reports 120 + 5 = 125 bytes. The confirmed count is capped at the
        // 120 requested, so no byte counts as failed, yet the write itself still fails with 29 and
        // adds one to the failure count.
        QTest::addRow("count above the length") << int(Sim::WriteFault::OverCount) << 0 << 5 << false << 29 << 120 << 0 << "T0 W29"
                                                << "WritePipeReturned=1 driverError=0 requestedBytes=120 driverReportedTransferred=125 confirmedSuccessfulBytes=120";
    }

    void outcomeCountersTraceAndReport()
    {
        QFETCH(int, fault);
        QFETCH(int, code);
        QFETCH(int, count);
        QFETCH(bool, result);
        QFETCH(int, error);
        QFETCH(int, successful);
        QFETCH(int, failed);
        QFETCH(QString, trace);
        QFETCH(QString, reportKeys);
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        // Cleared first, so that the check after the write shows what this write did to the flag
        // and not what an earlier row left behind.
        Peer::endpointNeedsRecovery() = false;
        QVERIFY(dev()->writeTxPacket(nullptr, 0, 0, 20) || true); // sets the 20 ms pipe timeout
        // Queued only after the preparatory call above, so that the fault is still waiting when
        // the write under test runs.
        if (fault >= 0)
            Sim::instance().queueWriteFault(rig.device, 0x01, {Sim::WriteFault::Kind(fault), DWORD(code), ULONG(count)});
        QByteArray b = batch(7, 0x1234); // 8 + 112 = 120 bytes
        QCOMPARE(b.size(), 120);
        const usbdevice::WriteStatistics before = dev()->writeStatistics();
        Peer::clearTrace();
        LogCapture log;
        // Starts from zero, so that the code read after a failure must have been set by the write
        // itself.
        SetLastError(0);
        QCOMPARE(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), 120, 0x1234, 20), result);
        if (!result)
            QCOMPARE(GetLastError(), DWORD(error));
        const usbdevice::WriteStatistics after = dev()->writeStatistics();
        // Requested bytes grow by the full 120 whatever the outcome, and the successful and failed
        // parts of each row add up to the same 120.
        QCOMPARE(after.requestedBytes - before.requestedBytes, 120ull);
        QCOMPARE(after.successfulBytes - before.successfulBytes, quint64(successful));
        QCOMPARE(after.failedBytes - before.failedBytes, quint64(failed));
        QCOMPARE(after.failureCount - before.failureCount, quint64(result ? 0 : 1));
        QCOMPARE(traceKinds(), trace);
        // Only the pipe timeout, 121, marks the endpoint for recovery and leaves a reset pending.
        // The other failures, short writes included, leave both flags down.
        QCOMPARE(Peer::endpointNeedsRecovery().load(), error == 121);
        QCOMPARE(Peer::resetPending().load(), error == 121);
        // A successful write must log no failure report and a failed one exactly one, so the rest
        // of the function examines that single report.
        const QStringList reports = log.containing(QStringLiteral("[USB WRITE FAILURE] stage=USB_OUT_WRITE mode=synchronous\n"));
        QCOMPARE(reports.size(), result ? 0 : 1);
        if (result) {
            QCOMPARE(Peer::lastSuccessfulWriteSeq(), 0x1234);
            QCOMPARE(Peer::lastSuccessfulBatchFrames(), 7u);
            return;
        }
        const QString r = reports.first();
        // seq=4660 is 0x1234 in decimal. Codes other than 121 and 29 appear under the general name
        // WIN32_ERROR, as the row with code 31 shows.
        QVERIFY(r.contains(QStringLiteral("\nerror=%1 errorName=%2 seq=4660 pipe=0x01 configuredPipeTimeoutMs=20 elapsedMs=")
                               .arg(error)
                               .arg(error == 121 ? "ERROR_SEM_TIMEOUT" : error == 29 ? "ERROR_WRITE_FAULT" : "WIN32_ERROR")));
        QVERIFY2(r.contains(reportKeys), qPrintable(r));
        QVERIFY(r.contains(QStringLiteral("\nbatchFrameCount=7 batchPayloadBytes=112 dataDumpBytes=120 dataDumpTruncated=0\n")));
        QVERIFY(r.contains(QStringLiteral("\nRX81Running=1 RX81BytesBefore=")));
        QVERIFY(r.contains(QStringLiteral("\nACKsBefore=")));
        QVERIFY(r.contains(QStringLiteral("\nlastAckPresent=")));
        QVERIFY(r.contains(QStringLiteral("\nlastSuccessfulWriteSeq=")));
        // The totals printed are compared with the statistics read after the write, so the report
        // has to be composed after the counters were updated, with this failure already included.
        QVERIFY(r.contains(QStringLiteral("\nUSBRequestedBytes=%1 USBSuccessfulBytes=%2 USBFailedBytes=%3 USBFailureCount=%4\n")
                               .arg(after.requestedBytes).arg(after.successfulBytes).arg(after.failedBytes).arg(after.failureCount)));
        QVERIFY(r.contains(QStringLiteral("\ncancelRequested=0 endpointNeedsRecovery=%1\n").arg(error == 121 ? 1 : 0)));
        QVERIFY(r.contains(QStringLiteral("\ndriverReportedTransferred on failure is diagnostic only; it does not confirm MCU/CAN delivery.\npacketHex=5a a5 32 07 34 12 70 00 ")));
        // The report must also reach the file in the rig's exe folder, complete up to its end
        // marker.
        QVERIFY(readFile(rig.exeFolder() + QStringLiteral("/usb-write-errors.log")).contains(QStringLiteral("[USB WRITE FAILURE END]")));
        Peer::endpointNeedsRecovery() = false;
    }

    // The codes are 6 (ERROR_INVALID_HANDLE) when synchronous mode was never entered and 995
    // (ERROR_OPERATION_ABORTED) after a cancel.
    void refusalsCountNothing_data()
    {
        QTest::addColumn<bool>("synchronous");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("error");
        QTest::addRow("not synchronous") << false << false << 6;
        QTest::addRow("cancelled") << true << true << 995;
    }

    void refusalsCountNothing()
    {
        QFETCH(bool, synchronous);
        QFETCH(bool, cancelled);
        QFETCH(int, error);
        SimulatedRig rig;
        // The second branch opens the interface but neither starts the transport nor begins
        // synchronous transmission, so the missing mode is the one reason for the refusal.
        if (synchronous)
            QVERIFY(rig.openSynchronous());
        else
            QVERIFY(dev()->InitInterface());
        if (cancelled)
            dev()->cancelDataWrites();
        QByteArray b = batch(1, 1);
        const usbdevice::WriteStatistics before = dev()->writeStatistics();
        Peer::clearTrace();
        LogCapture log;
        QVERIFY(!dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 1, 100));
        QCOMPARE(GetLastError(), DWORD(error));
        // Recovery is refused under the same conditions and with the same code as a write.
        QVERIFY(!dev()->recoverDataOutPipe(1));
        QCOMPARE(GetLastError(), DWORD(error));
        QCOMPARE(dev()->writeStatistics().requestedBytes, before.requestedBytes);
        QCOMPARE(traceKinds(), QString());
        QVERIFY(log.containing(QStringLiteral("[USB WRITE")).isEmpty());
        // Lifts the cancel. The same batch then goes through, which shows that a refusal leaves
        // nothing behind that would block later writes.
        dev()->allowDataWrites();
        if (synchronous)
            QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 1, 100));
    }

    void largeAndNonBatchPacketsInTheReport()
    {
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        Sim::instance().queueWriteFault(rig.device, 0x01, {Sim::WriteFault::Error, 31, 0});
        // 5000 bytes of 0x11 do not begin with a batch header, so the report gives -1 for the
        // frame count and the payload. The dump stops at 4096 bytes and says that it was
        // truncated.
        QByteArray big(5000, '\x11');
        LogCapture log;
        QVERIFY(!dev()->writeTxPacket(reinterpret_cast<UCHAR *>(big.data()), 5000, 9, 100));
        const QString r = log.containing(QStringLiteral("stage=USB_OUT_WRITE")).value(0);
        QVERIFY(r.contains(QStringLiteral("batchFrameCount=-1 batchPayloadBytes=-1 dataDumpBytes=4096 dataDumpTruncated=1")));
        // Skips the 10 characters of "packetHex=" and keeps the text up to the line end. The bytes
        // are separated by single spaces, so the number of pieces is the number of bytes dumped.
        const QString hex = r.mid(r.indexOf(QStringLiteral("packetHex=")) + 10).section(QLatin1Char('\n'), 0, 0);
        QCOMPARE(hex.split(QLatin1Char(' ')).size(), 4096);
        // A packet that is sent successfully but is not a 0x32 batch sets the remembered frame
        // count to 0 instead of keeping the one from an earlier batch.
        QByteArray other = QByteArray::fromHex("5aa5150001");
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(other.data()), 5, 10, 100));
        QCOMPARE(Peer::lastSuccessfulBatchFrames(), 0u);
    }

    void recoveryAfterATimeout()
    {
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        QByteArray b = batch(2, 40);
        // Nothing pending: nothing done.
        Peer::clearTrace();
        const quint64 attempts = Peer::outRecoveryAttempts().load();
        // With no reset pending the call succeeds at once, leaving the trace empty and the attempt
        // counter unchanged.
        QVERIFY(dev()->recoverDataOutPipe(40));
        QVERIFY(Peer::trace().empty());
        QCOMPARE(Peer::outRecoveryAttempts().load(), attempts);

        // The stalled write runs into its 10 ms timeout. That failure is what makes the reset
        // pending, so the next recovery call has work to do.
        Sim::instance().queueWriteFault(rig.device, 0x01, {Sim::WriteFault::Stall, 0, 0});
        QVERIFY(!dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 40, 10));
        QCOMPARE(GetLastError(), ERROR_SEM_TIMEOUT);
        Peer::clearTrace();
        Sim::instance().clearCalls();
        LogCapture log;
        QVERIFY(dev()->recoverDataOutPipe(40));
        QCOMPARE(GetLastError(), 0u);
        // The two filtered lists are joined, so this proves one abort and one reset, both on pipe
        // 1, but not which came first. The trace compared below fixes the order: abort, then
        // reset.
        QCOMPARE(calls(QStringLiteral("AbortPipe")) + calls(QStringLiteral("ResetPipe")),
                 (QStringList{QStringLiteral("AbortPipe pipe=1"), QStringLiteral("ResetPipe pipe=1")}));
        QStringList p;
        for (const UsbTraceEvent &e : Peer::trace())
            p << QStringLiteral("%1 %2 %3").arg(QLatin1Char(e.kind)).arg(e.value).arg(QString::fromLatin1(e.data));
        QCOMPARE(p, (QStringList{QStringLiteral("P 0 abort_out_01_begin"), QStringLiteral("P 0 reset_out_01_begin"),
                                 QStringLiteral("P 0 PIPE_RESET_DONE_AWAITING_WRITE_AND_ACK")}));
        const QString r = log.containing(QStringLiteral("[USB OUT RECOVERY] seq=40 attempt=")).value(0);
        QVERIFY(r.contains(QStringLiteral(" stage=PIPE_RESET_DONE_AWAITING_WRITE_AND_ACK success=1 error=0 elapsedMs=")));
        QVERIFY(r.contains(QStringLiteral("\npipe=0x01 RX81BytesDuringRecovery=0 ACKsDuringRecovery=0 resetPending=0 deviceRecoveryNeeded=1\n")));
        QVERIFY(r.contains(QStringLiteral("Only OUT 0x01 was aborted/reset. IN 0x81 and command OUT 0x02 were not reset.\n"
                                          "ResetPipe success is not CAN success; subsequent USB write and MCU ACK must confirm recovery.\n"
                                          "[USB OUT RECOVERY END]")));
        // Resetting the pipe clears only the pending reset. The endpoint still counts as needing
        // recovery until a write succeeds, as the next two lines show.
        QVERIFY(Peer::endpointNeedsRecovery().load());
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 42, 10));
        QVERIFY(!Peer::endpointNeedsRecovery().load());
    }

    void failingAbortWithoutCodeFailsTheRecovery()
    {
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        // Sets the pending flag directly, so that recovery has something to do without a timed-out
        // write before it.
        Peer::resetPending() = true;
        Sim::instance().setAbortFailure(true, 0);
        const quint64 failures = Peer::outRecoveryFailures().load();
        LogCapture log;
        QVERIFY(!dev()->recoverDataOutPipe(3));
        // An abort that fails without a code is reported as ERROR_GEN_FAILURE (31), so the caller
        // does not see a failure whose last error is 0.
        QCOMPARE(GetLastError(), ERROR_GEN_FAILURE);
        QCOMPARE(Peer::outRecoveryFailures().load(), failures + 1);
        QVERIFY(log.containing(QStringLiteral("[USB OUT RECOVERY] seq=3 attempt=")).value(0)
                    .contains(QStringLiteral(" stage=ABORT_OUT_01 success=0 error=31 ")));
        // The reset stays pending after a failed attempt. Without that, the next call would return
        // success without touching the pipe.
        QVERIFY(Peer::resetPending().load());
        Sim::instance().setAbortFailure(false);
        // Now the abort works and the reset fails. Its code, 1167, reaches the caller unchanged.
        Sim::instance().setResetFailure(true, 1167);
        QVERIFY(!dev()->recoverDataOutPipe(3));
        QCOMPARE(GetLastError(), 1167u);
        Sim::instance().setResetFailure(false);
        QVERIFY(dev()->recoverDataOutPipe(3));
        // No write follows that could clear the flag, so it is cleared by hand for the tests that
        // come after.
        Peer::endpointNeedsRecovery() = false;
    }

    void cancelUnblocksAStalledWrite()
    {
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        Sim::instance().queueWriteFault(rig.device, 0x01, {Sim::WriteFault::Block, 0, 0});
        QByteArray b = batch(1, 7);
        std::atomic<DWORD> error{0};
        std::atomic<bool> done{false};
        // The write blocks, so it needs a thread of its own. GetLastError is kept per thread,
        // which is why the code is fetched inside the writer and handed over through an atomic.
        std::thread writer([&] {
            QByteArray copy = b;
            if (!dev()->writeTxPacket(reinterpret_cast<UCHAR *>(copy.data()), quint32(copy.size()), 7, 1000))
                error = GetLastError();
            done = true;
        });
        // Recorded under the lock that registers the blocked transfer: the cancel
        // that follows finds it.
        QVERIFY(waitUntil([] { return !calls(QStringLiteral("Write pipe=1")).isEmpty(); }));
        // The write has reached the simulator but has not returned, so the abort checked below
        // comes from the cancel.
        QVERIFY(!done.load());
        dev()->cancelDataWrites();
        writer.join();
        QCOMPARE(error.load(), ERROR_OPERATION_ABORTED);
        Sim::instance().clearCalls();
        dev()->cancelDataWrites(); // already cancelled: aborts nothing
        QVERIFY(calls(QStringLiteral("AbortPipe")).isEmpty());
        const usbdevice::WriteStatistics before = dev()->writeStatistics();
        // A cancel lasts: writes that begin after it are refused with the same code and not
        // counted, until allowDataWrites() is called.
        QVERIFY(!dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 8, 1000));
        QCOMPARE(GetLastError(), ERROR_OPERATION_ABORTED);
        QCOMPARE(dev()->writeStatistics().requestedBytes, before.requestedBytes);
        dev()->allowDataWrites();
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 8, 1000));
    }

    void writeStatisticsAddUp()
    {
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        const usbdevice::WriteStatistics before = dev()->writeStatistics();
        QByteArray good = batch(7, 1);
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(good.data()), 120, 1, 100));
        // An error without a code fails the whole packet. The good 120 bytes and the bad 50 give
        // 170 requested, 120 successful, 50 failed and one failure.
        Sim::instance().queueWriteFault(rig.device, 0x01, {Sim::WriteFault::Error, 0, 0});
        QByteArray bad(50, '\0');
        QVERIFY(!dev()->writeTxPacket(reinterpret_cast<UCHAR *>(bad.data()), 50, 2, 100));
        const usbdevice::WriteStatistics after = dev()->writeStatistics();
        QCOMPARE(after.requestedBytes - before.requestedBytes, 170ull);
        QCOMPARE(after.successfulBytes - before.successfulBytes, 120ull);
        QCOMPARE(after.failedBytes - before.failedBytes, 50ull);
        QCOMPARE(after.failureCount - before.failureCount, 1ull);
    }

    void firmwareSeesTheBatchAndAcknowledgesIt()
    {
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        Collected<int> acked;
        // Declared after the collector, so it is destroyed first and the connection is gone before
        // `acked` is.
        QObject ctx;
        // The direct connection runs this in the thread that emits the signal, so the values go
        // into a locked collector. Only acknowledgements with status 0 are kept.
        connect(dev(), &usbdevice::mcuAckReceived, &ctx, [&](ushort seq, int status, qulonglong) {
            if (status == 0)
                acked.append(seq);
        }, Qt::DirectConnection);
        QByteArray b = batch(3, 0xFFFE);
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 0xFFFE, 1000));
        // The three frames take consecutive sequence numbers from 0xFFFE on, and the 16-bit number
        // wraps from 0xFFFF to 0. Each frame is acknowledged separately and in order.
        QTRY_COMPARE(acked.items(), (QList<int>{0xFFFE, 0xFFFF, 0}));
        // Stopped before the firmware's record is read. One batch with three records shows that
        // the write arrived as a single packet.
        dev()->stop();
        QCOMPARE(rig.firmware->receivedBatches().size(), 1);
        QCOMPARE(rig.firmware->receivedBatches().first().batch.records.size(), 3);
    }
};

BRIVET_USB_TEST_MAIN(TstUsbWrite)
#include "tst_usbwrite.moc"
