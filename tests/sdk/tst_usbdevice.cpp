// USB device access and command exchange against the simulated adapter.

#include "usb/usbtestsupport.h"

#include <QtConcurrent>

#include <thread>

using Peer = UsbDeviceTestPeer;
using Sim = SimulatedUsbBackend;

namespace {

// The device object is shared by all tests in the process, so state that survives an open, such as
// the write counters and the recovery flag, carries over from one test to the next. Tests
// therefore compare differences or reset such fields themselves.
usbdevice *dev() { return usbdevice::instance(); }

// Picks calls out of the simulator's record in the order they were made, so comparing the result
// with a list checks order as well as content. Tests call clearCalls() first to leave out earlier
// activity.
QStringList callsStarting(const QString &prefix)
{
    QStringList out;
    for (const QString &c : Sim::instance().calls())
        if (c.startsWith(prefix))
            out << c;
    return out;
}

// Takes pairs of pipe address and WinUSB pipe type, where 2 is bulk and 3 is interrupt. The order
// given is the order in which the interface lists the pipes.
Sim::DeviceSetup deviceWithPipes(const QList<std::pair<int, int>> &pipes)
{
    Sim::DeviceSetup s;
    for (const auto &p : pipes) {
        WINUSB_PIPE_INFORMATION info;
        info.PipeId = UCHAR(p.first);
        info.PipeType = p.second;
        info.MaximumPacketSize = 64;
        s.pipes << info;
    }
    return s;
}

} // namespace

// Each test builds a SimulatedRig with an adapter and its firmware, then drives the shared
// usbdevice through InitInterface, start, beginSynchronousTx and stop, or through part of that
// sequence. Results are judged from three sides: return value with last error, the simulator's
// record of OS calls, and the log lines taken by LogCapture. UsbDeviceTestPeer gives access to
// internal state that has no public reader.
class TstUsbDevice : public QObject
{
    Q_OBJECT

private slots:
    void noAdapterFailsTheSearchStage()
    {
        SimulatedRig rig;
        Sim::instance().reset(); // no device at all
        LogCapture log;
        QVERIFY(!dev()->InitInterface());
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
        QVERIFY(log.contains(QStringLiteral("[USB OPEN] no usable device; matched= 0 error= 2")));
        QVERIFY(log.contains(QStringLiteral("[USB OPEN] failed stage= CreateFile/enumerate error= 2")));
        HANDLE h = INVALID_HANDLE_VALUE;
        // A null output pointer is rejected with its own error. With no adapter present a search
        // would have ended in ERROR_FILE_NOT_FOUND, so the code shows the argument is checked
        // before the search result matters.
        QVERIFY(!dev()->GetDeviceHandle(GUID_DEVINTERFACE_USB_DEVICE, nullptr));
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        QVERIFY(!dev()->GetDeviceHandle(GUID_DEVINTERFACE_USB_DEVICE, &h));
    }

    void searchSkipsABusyAdapterAndMatchesUpperCasePaths()
    {
        Sim::DeviceSetup busy = Sim::standardDevice();
        busy.busy = true;
        SimulatedRig rig(busy);
        Sim::DeviceSetup other = Sim::standardDevice();
        other.vid = 0x0483;
        other.pid = 0x5740;
        Sim::instance().addDevice(other); // another maker's device: not matched
        Sim::DeviceSetup upper = Sim::standardDevice();
        // The ids are formatted as lower-case hex, so upper-casing comes last and covers them too.
        // The search has to match ids without regard to case to find this device.
        upper.path = QStringLiteral("\\\\?\\USB#VID_%1&PID_%2#SIMUPPER#{A5DCBF10-6530-11D2-901F-00C04FB951ED}")
                         .arg(usbos::adapterVendorId(), 4, 16, QLatin1Char('0'))
                         .arg(usbos::adapterProductId(), 4, 16, QLatin1Char('0'))
                         .toUpper();
        const int third = Sim::instance().addDevice(upper);
        LogCapture log;
        HANDLE h = INVALID_HANDLE_VALUE;
        QVERIFY(dev()->GetDeviceHandle(GUID_DEVINTERFACE_USB_DEVICE, &h));
        // The busy adapter failed with error 5 on the way, yet a successful search ends with the
        // last error cleared.
        QCOMPARE(GetLastError(), 0u);
        QVERIFY(Sim::instance().isOpen(third));
        const QStringList refused = log.matching(QStringLiteral("[USB] 当前BRIVET无法打开，尝试下一台:"));
        // Exactly one refusal: the busy adapter was tried and passed over, while the device with
        // foreign ids was never attempted.
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused.first().endsWith(QStringLiteral("Error: 5")));
        QVERIFY(refused.first().contains(QLatin1Char('"') + Sim::instance().devicePath(0).toLower() + QLatin1Char('"')));
        QVERIFY(log.contains(QStringLiteral("[USB] BRIVET 打开成功: \"") + upper.path.toLower() + QLatin1Char('"')));
        // GetDeviceHandle hands its handle to the caller, who has to close it.
        SimulatedUsbBackend::osTable().CloseHandle(h);
    }

    void fullOpenSequenceConfiguresThePipes()
    {
        SimulatedRig rig;
        LogCapture log;
        Sim::instance().clearCalls();
        QVERIFY(dev()->InitInterface());
        QCOMPARE(GetLastError(), 0u);
        QVERIFY(log.contains(QStringLiteral("[USB endpoints] data IN=0x81 data OUT=0x01 command OUT=0x02 legacy IN=0x82 ready=1")));
        QVERIFY(log.contains(QStringLiteral("[USB OPEN] interface ready; fresh session, no MCU reset")));
        // The record prints pipes in decimal, so 129 is 0x81 and 130 is 0x82. By WinUSB's
        // numbering each IN pipe gets partial reads on (5), ignore short packets off (4), auto
        // flush off (6), automatic stall clearing on (2) and a transfer timeout of 0, meaning none
        // (3). The OUT pipes only get a 500 ms timeout. The comparison is exact, so an added or
        // reordered call fails it.
        const QStringList expected{
            QStringLiteral("SetPipePolicy pipe=129 type=5 value=1"), QStringLiteral("SetPipePolicy pipe=129 type=4 value=0"),
            QStringLiteral("SetPipePolicy pipe=129 type=6 value=0"), QStringLiteral("SetPipePolicy pipe=129 type=2 value=1"),
            QStringLiteral("SetPipePolicy pipe=129 type=3 value=0"), QStringLiteral("SetPipePolicy pipe=130 type=5 value=1"),
            QStringLiteral("SetPipePolicy pipe=130 type=4 value=0"), QStringLiteral("SetPipePolicy pipe=130 type=6 value=0"),
            QStringLiteral("SetPipePolicy pipe=130 type=2 value=1"), QStringLiteral("SetPipePolicy pipe=130 type=3 value=0"),
            QStringLiteral("SetPipePolicy pipe=1 type=3 value=500"),   QStringLiteral("SetPipePolicy pipe=2 type=3 value=500"),
        };
        QCOMPARE(callsStarting(QStringLiteral("SetPipePolicy")), expected);
        QCOMPARE(Peer::configuredPipeTimeoutMs().load(), 500u);
        QCOMPARE(int(Peer::deviceSpeed()), int(FullSpeed));

        // The handshake: 0x12 answered on 0x81, 0x14 answered on 0x82 through the command thread.
        rig.firmware->setReplyKnobs(0x14, {false, 0, -1, -1, true});
        dev()->start();
        // The command thread runs because this adapter has the legacy IN pipe 0x82; without that
        // pipe start() leaves it out.
        QVERIFY(Peer::commandThreadJoinable());
        QByteArray reply;
        QVERIFY(dev()->SendCommandSync(0x12, command12(43200000000ull), reply, 5000));
        // The caller sees the command code followed by the payload: 1 + 9 = 10 bytes. The packet's
        // header and device clock have been stripped. The 0x14 reply shrinks to the two bytes 14
        // 01 in the same way.
        QCOMPARE(reply.size(), 10);
        QCOMPARE(reply.left(1), QByteArray("\x12"));
        // Writing 0x12 also stores the time it carried as the host time base.
        QCOMPARE(Peer::hostTimeBaseUs().load(), 43200000000ull);
        QVERIFY(dev()->SendCommandSync(0x14, command14(0), reply, 5000));
        QCOMPARE(reply, QByteArray::fromHex("1401"));
        QByteArray term = QByteArray::fromHex("5aa5150000");
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(term.data()), 5));
        Sim::instance().clearCalls();
        // Switching to synchronous sending ends the command thread and raises the data OUT timeout
        // from 500 to 1000 ms. The command OUT pipe and 0x81 keep the policies set at open.
        QVERIFY(dev()->beginSynchronousTx());
        QVERIFY(!Peer::commandThreadJoinable());
        QCOMPARE(callsStarting(QStringLiteral("SetPipePolicy")),
                 (QStringList{QStringLiteral("SetPipePolicy pipe=1 type=3 value=1000"),
                              QStringLiteral("SetPipePolicy pipe=130 type=3 value=0")}));
        QCOMPARE(Peer::configuredPipeTimeoutMs().load(), 1000u);
        QVERIFY(log.contains(QStringLiteral("[USB TX] OUT 0x01; command OUT 0x02; CAN/ACK/control on shared IN 0x81; legacy 0x82 present= true")));
        log.clear();
        dev()->stop();
        QVERIFY(log.contains(QStringLiteral("[USB CLOSE] RX owners stopped; interface and device handles released")));
        QVERIFY(!dev()->isRunning());
        // Zero pipe ids are the closed state that the failure tests below also check for.
        QCOMPARE(int(dev()->pipeIds().dataIn), 0);
    }

    // A pipe of 0 marks the row that fails in WinUsb_Initialize; the other rows fail one policy
    // call on one pipe. Most codes have to reach the caller unchanged, whatever they are.
    void openFailsAtEachStage_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("pipe");
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("expected");
        QTest::addRow("initialize") << "WinUsb_Initialize" << 0 << 0 << 31 << 31;
        QTest::addRow("first IN policy") << "IN_policy" << 0x81 << 5 << 22 << 22;
        QTest::addRow("IN timeout of 0x82") << "IN_policy" << 0x82 << 3 << 1167 << 1167;
        // The policy call fails but leaves no error code. The open reports 31, ERROR_GEN_FAILURE,
        // so that a failure cannot look like error 0.
        QTest::addRow("IN policy without code") << "IN_policy" << 0x81 << 2 << 0 << 31;
        QTest::addRow("OUT timeout of 0x01") << "OUT_policy" << 0x01 << 3 << 5 << 5;
        QTest::addRow("OUT timeout of 0x02") << "OUT_policy" << 0x02 << 3 << 87 << 87;
    }

    void openFailsAtEachStage()
    {
        QFETCH(QString, stage);
        QFETCH(int, pipe);
        QFETCH(int, policy);
        QFETCH(int, code);
        QFETCH(int, expected);
        SimulatedRig rig;
        if (stage == QLatin1String("WinUsb_Initialize"))
            Sim::instance().setInitializeFailure(DWORD(code));
        else
            Sim::instance().failPolicy(UCHAR(pipe), ULONG(policy), DWORD(code));
        LogCapture log;
        QVERIFY(!dev()->InitInterface());
        QCOMPARE(GetLastError(), DWORD(expected));
        QVERIFY(log.contains(QStringLiteral("[USB OPEN] failed stage= %1 error= %2").arg(stage).arg(expected)));
        // This line logs the code as the call left it, while the stage line above has the
        // substituted one. In the row without a code they read error= 0 and error= 31. The pipe is
        // printed in decimal, 129 for 0x81.
        if (pipe)
            QVERIFY(log.contains(QStringLiteral("[USB OPEN] pipe policy failed, pipe= %1 policy= %2 error= %3").arg(pipe).arg(policy).arg(code)));
        // What this call opened is released, and nothing of the object changed.
        QVERIFY(!Sim::instance().isOpen(rig.device));
        QCOMPARE(int(dev()->pipeIds().dataIn), 0);
        // Switches the initialize failure off again, whichever row ran.
        Sim::instance().setInitializeFailure(0, false);
    }

    void missingCommandPipeFailsQueryEndpoints()
    {
        // The pipe 0x02 exists but is of interrupt type, so it is not accepted as the command pipe
        // and is logged as 0x00.
        SimulatedRig rig(deviceWithPipes({{0x81, 2}, {0x01, 2}, {0x82, 2}, {0x02, 3}}));
        LogCapture log;
        Sim::instance().clearCalls();
        QVERIFY(!dev()->InitInterface());
        QCOMPARE(GetLastError(), ERROR_INVALID_DATA);
        QVERIFY(log.contains(QStringLiteral("[USB endpoints] data IN=0x81 data OUT=0x01 command OUT=0x00 legacy IN=0x82 ready=0")));
        QVERIFY(log.contains(QStringLiteral("[USB OPEN] failed stage= query_endpoints error= 13")));
        // The exact list shows that no policy was set before the pipes were checked, and that the
        // interface is freed before the device handle is closed.
        QCOMPARE(Sim::instance().calls(), (QStringList{QStringLiteral("Initialize"), QStringLiteral("Free"), QStringLiteral("Close")}));
        QVERIFY(!Sim::instance().isOpen(rig.device));
    }

    void adapterWithoutLegacyInAndWithAnInterruptPipe()
    {
        // The interrupt IN pipe 0x83 is listed first and must not be taken for the data IN pipe.
        // With no 0x82 there is neither a command thread nor a legacy timeout to set, which leaves
        // a single policy call below.
        SimulatedRig rig(deviceWithPipes({{0x83, 3}, {0x81, 2}, {0x01, 2}, {0x02, 2}}));
        QVERIFY(dev()->InitInterface());
        dev()->start();
        QVERIFY(!Peer::commandThreadJoinable());
        Sim::instance().clearCalls();
        QVERIFY(dev()->beginSynchronousTx());
        QCOMPARE(callsStarting(QStringLiteral("SetPipePolicy")), QStringList{QStringLiteral("SetPipePolicy pipe=1 type=3 value=1000")});
    }

    void speedQueryFailureOnlyWarns()
    {
        // The device is set up as high speed, so the FullSpeed seen at the end can only be the
        // fallback after the failed query.
        Sim::DeviceSetup s = Sim::standardDevice(true, 512);
        s.speedQueryFails = true;
        SimulatedRig rig(s);
        LogCapture log;
        QVERIFY(dev()->InitInterface());
        QVERIFY(log.contains(QStringLiteral("[USB OPEN] device speed unavailable, error= 31")));
        QCOMPARE(int(Peer::deviceSpeed()), int(FullSpeed));
    }

    void secondOpenAndBusyLockGive170()
    {
        SimulatedRig rig;
        QVERIFY(dev()->InitInterface());
        LogCapture log;
        // An open while a session exists is refused, not treated as a restart; stop() has to come
        // first.
        QVERIFY(!dev()->InitInterface());
        QCOMPARE(GetLastError(), ERROR_BUSY);
        QVERIFY(log.contains(QStringLiteral("[USB OPEN] rejected: previous session has not been stopped")));
        dev()->stop();
        Peer::connectionMutex().lock();
        bool result = true;
        DWORD error = 0;
        // The lock is held by this thread, so the open is tried from another one. It has to give
        // up with ERROR_BUSY instead of waiting: the lock is released only after the join, and a
        // waiting open would hang here. The last error is per thread and is read inside the
        // lambda.
        std::thread other([&] {
            result = dev()->InitInterface();
            error = GetLastError();
        });
        other.join();
        Peer::connectionMutex().unlock();
        QVERIFY(!result);
        QCOMPARE(error, ERROR_BUSY);
    }

    void stopOnAClosedObjectLogsNothing()
    {
        SimulatedRig rig;
        LogCapture log;
        // stop() can be called repeatedly and on an object that was never opened. The close line
        // appears only when there was something to release.
        dev()->stop();
        dev()->stop();
        QVERIFY(!log.contains(QStringLiteral("[USB CLOSE]")));
    }

    void openAfterADataTimeoutResetsEveryPipe()
    {
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        // Error 121 on the data pipe stands for a timed-out transfer, which leaves the state of
        // the endpoint in doubt and sets the recovery flag.
        Sim::instance().queueWriteFault(rig.device, 0x01, {Sim::WriteFault::Error, ERROR_SEM_TIMEOUT, 0});
        QByteArray batch = QByteArray::fromHex("5aa5320100000800") + QByteArray::fromHex("2301000000080800") .left(8);
        QVERIFY(!dev()->writeTxPacket(reinterpret_cast<UCHAR *>(batch.data()), quint32(batch.size()), 0, 1000));
        QCOMPARE(GetLastError(), ERROR_SEM_TIMEOUT);
        QVERIFY(Peer::endpointNeedsRecovery().load());
        dev()->stop();
        Sim::instance().clearCalls();
        LogCapture log;
        QVERIFY(dev()->InitInterface());
        // The flag outlives stop(), and the next open acts on it by resetting both OUT pipes and
        // then both IN pipes.
        QCOMPARE(callsStarting(QStringLiteral("ResetPipe")),
                 (QStringList{QStringLiteral("ResetPipe pipe=1"), QStringLiteral("ResetPipe pipe=2"),
                              QStringLiteral("ResetPipe pipe=129"), QStringLiteral("ResetPipe pipe=130")}));
        QCOMPARE(log.matching(QStringLiteral("[USB OPEN] reconnect ResetPipe completed, pipe=")).size(), 4);
        // Resetting the pipes settles the pending reset but not the need for recovery; only a
        // complete data write proves the pipe works. That is also why the next open resets again
        // and can be made to fail at that stage.
        QVERIFY(Peer::endpointNeedsRecovery().load());
        QVERIFY(!Peer::resetPending().load());
        dev()->stop();
        // The reset fails without a code of its own, so the open reports 31, as it does for a
        // policy failure without a code.
        Sim::instance().setResetFailure(true, 0);
        QVERIFY(!dev()->InitInterface());
        QCOMPARE(GetLastError(), ERROR_GEN_FAILURE);
        QVERIFY(log.contains(QStringLiteral("[USB OPEN] failed stage= reconnect_ResetPipe error= 31")));
        Sim::instance().setResetFailure(false);
        // A complete write clears the need for recovery.
        QVERIFY(rig.openSynchronous());
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(batch.data()), quint32(batch.size()), 0, 1000));
        QVERIFY(!Peer::endpointNeedsRecovery().load());
    }

    // A successful open starts a fresh session: exactly the per-connection
    // state is reset, while the write counters and the need for recovery
    // survive. A failed open changes nothing.
    void openCommitsAFreshSessionAndKeepsTheCounters()
    {
        // The first half moves each piece of session state away from its fresh value. Otherwise
        // the comparison after the reopen would pass without proving a reset.
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        QByteArray c12 = command12(43200000000ull);
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(c12.data()), 11));
        QByteArray c14 = command14(3);
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(c14.data()), quint32(c14.size())));
        Collected<int> frames;
        QObject ctx;
        // With a direct connection the lambda runs in the thread that emits the signal, so the
        // collected list is filled from there while this thread polls it.
        connect(dev(), &usbdevice::framesReceivedBatch, &ctx, [&](const QList<CanFrame> &b) { frames.append(int(b.size())); },
                Qt::DirectConnection);
        rig.firmware->sendFrames({simwire::RxRecord{0x123, 0, 0, 8, QByteArray(8, 'x')}});
        QTRY_COMPARE(frames.size(), 1);
        const quint64 failuresBefore = dev()->writeStatistics().failureCount;
        // The timed-out write adds one to the failure count and leaves a reset pending, so one
        // step prepares a counter that must survive and a flag that must be cleared.
        Sim::instance().queueWriteFault(rig.device, 0x01, {Sim::WriteFault::Error, ERROR_SEM_TIMEOUT, 0});
        QByteArray batch = QByteArray::fromHex("5aa53201000008002301000000080800");
        QVERIFY(!dev()->writeTxPacket(reinterpret_cast<UCHAR *>(batch.data()), quint32(batch.size()), 0, 1000));
        dev()->stop();

        const usbdevice::WriteStatistics counters = dev()->writeStatistics();
        QCOMPARE(counters.failureCount, failuresBefore + 1);
        // Puts the fields into one list of equal type, so that whole sessions compare in one step.
        // The positions matter: the checks below address the fields by index.
        auto sessionState = [] {
            const TimeWidening w = Peer::frameWidening();
            return QList<qulonglong>{Peer::hostTimeBaseUs().load(),
                                     qulonglong(Peer::rxChannel().load()),
                                     Peer::maxRxLength().load(),
                                     qulonglong(Peer::trace().size()),
                                     Peer::configuredPipeTimeoutMs().load(),
                                     Peer::resetPending().load(),
                                     Peer::cancelRequested().load(),
                                     w.baseSeen,
                                     w.lastUs,
                                     w.hasLast};
        };
        const QList<qulonglong> used = sessionState();
        QCOMPARE(used[0], 43200000000ull);
        QCOMPARE(used[1], 3ull);
        // The received frame accounts for the maximum length, the trace entries and the last
        // field, which says that a device time has been seen.
        QVERIFY(used[2] > 0 && used[3] > 0);
        // The timeout was raised to 1000 ms by the synchronous opening of the rig.
        QCOMPARE(used[4], 1000ull);
        QCOMPARE(used[5], 1ull);
        QCOMPARE(used[6], 1ull); // stop cancelled the data writes
        QCOMPARE(used[9], 1ull);

        // An open that fails in WinUsb_Initialize must leave the old session's values untouched,
        // so new values may be stored only once all stages have succeeded.
        Sim::instance().setInitializeFailure(31);
        QVERIFY(!dev()->InitInterface());
        Sim::instance().setInitializeFailure(0, false);
        QCOMPARE(sessionState(), used);

        QVERIFY(dev()->InitInterface());
        // Fresh values: ~0 means that no time base is known, both for the host time and for the
        // base last seen by the widening. The timeout is back at 500 ms, and the rest is zero or
        // cleared.
        QCOMPARE(sessionState(), (QList<qulonglong>{~0ull, 0, 0, 0, 500, 0, 0, ~0ull, 0, 0}));
        QVERIFY(Peer::endpointNeedsRecovery().load());
        const usbdevice::WriteStatistics kept = dev()->writeStatistics();
        QCOMPARE(kept.requestedBytes, counters.requestedBytes);
        QCOMPARE(kept.failedBytes, counters.failedBytes);
        QCOMPARE(kept.failureCount, counters.failureCount);
    }

    // The expected codes show how an outcome becomes an error. Three of 11 bytes written without
    // an error becomes 29, ERROR_WRITE_FAULT. A completion error keeps its code. A write still
    // pending when the wait ends becomes 121, ERROR_SEM_TIMEOUT.
    void commandWriteOutcomes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expected");
        QTest::addRow("short completion") << int(Sim::WriteFault::Short) << 0 << 3 << 29;
        QTest::addRow("completion error passes") << int(Sim::WriteFault::Error) << 31 << 0 << 31;
        QTest::addRow("pending past the wait") << int(Sim::WriteFault::Block) << 0 << 0 << 121;
    }

    void commandWriteOutcomes()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(int, count);
        QFETCH(int, expected);
        SimulatedRig rig;
        QVERIFY(dev()->InitInterface());
        Sim::instance().queueWriteFault(rig.device, 0x02, {Sim::WriteFault::Kind(kind), DWORD(code), ULONG(count)});
        LogCapture log;
        Sim::instance().clearCalls();
        QByteArray cmd = command12(1000000);
        QVERIFY(!dev()->WriteCommand(reinterpret_cast<UCHAR *>(cmd.data()), 11));
        QCOMPARE(GetLastError(), DWORD(expected));
        // A failed command write leaves the time base alone.
        QCOMPARE(Peer::hostTimeBaseUs().load(), ~quint64(0));
        // The entry begins with a line break and spans several lines, so it is looked up by
        // content. Exactly one entry means that a failure is not logged twice.
        const QStringList entry = log.containing(QStringLiteral("\n[USB WRITE FAILURE] mode=overlapped\nUSB OUT pipe=2 requested=11 completed="));
        QCOMPARE(entry.size(), 1);
        QVERIFY(entry.first().contains(QStringLiteral("error=%1 elapsedMs=").arg(expected)));
        QVERIFY(entry.first().contains(QStringLiteral("header=5aa512")));
        QVERIFY(entry.first().contains(QStringLiteral("(failure does not confirm CAN delivery)")));
        // Only the write that outlasted the wait has a transfer left to end, so this row needs the
        // abort before its buffer can be released.
        if (expected == 121)
            QVERIFY(Sim::instance().calls().contains(QStringLiteral("AbortPipe pipe=2")));
        // The failure is also appended to a file in the rig's program folder, closed by an end
        // marker.
        QVERIFY(readFile(rig.exeFolder() + QStringLiteral("/usb-write-errors.log")).contains(QStringLiteral("[USB WRITE FAILURE END]")));
    }

    // Only timeouts call for endpoint recovery. A short write is a failure for the caller, but the
    // pipe itself still works.
    void dataPipeWriteOutcomesAndCounters_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("recovery");
        QTest::addRow("pending past the wait") << int(Sim::WriteFault::Block) << 0 << 121 << true;
        QTest::addRow("completion 121") << int(Sim::WriteFault::Error) << 121 << 121 << true;
        QTest::addRow("short") << int(Sim::WriteFault::Short) << 0 << 29 << false;
    }

    void dataPipeWriteOutcomesAndCounters()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(int, expected);
        QFETCH(bool, recovery);
        SimulatedRig rig;
        QVERIFY(dev()->InitInterface());
        // The flag survives opens and may be left over from an earlier test, so it is cleared to
        // make sure this write sets it.
        Peer::endpointNeedsRecovery() = false;
        Sim::instance().queueWriteFault(rig.device, 0x01, {Sim::WriteFault::Kind(kind), DWORD(code), 4});
        const usbdevice::WriteStatistics before = dev()->writeStatistics();
        QByteArray data(10, '\x07');
        QVERIFY(!dev()->WriteData(reinterpret_cast<UCHAR *>(data.data()), 10));
        QCOMPARE(GetLastError(), DWORD(expected));
        const usbdevice::WriteStatistics after = dev()->writeStatistics();
        // The fault carries a count of 4 in each row, but only the short write credits it.
        // Requested bytes equal successful plus failed ones: 10 = 4 + 6 for the short write, 10 =
        // 0 + 10 for the timeouts.
        const quint64 good = kind == int(Sim::WriteFault::Short) ? 4 : 0;
        QCOMPARE(after.requestedBytes - before.requestedBytes, 10ull);
        QCOMPARE(after.successfulBytes - before.successfulBytes, good);
        QCOMPARE(after.failedBytes - before.failedBytes, 10ull - good);
        QCOMPARE(after.failureCount - before.failureCount, 1ull);
        QCOMPARE(Peer::endpointNeedsRecovery().load(), recovery);
        QCOMPARE(Peer::resetPending().load(), recovery);
        Peer::endpointNeedsRecovery() = false;
    }

    void cancelledDataPipeWriteIsRefusedUncounted()
    {
        SimulatedRig rig;
        QVERIFY(dev()->InitInterface());
        // Set directly, this puts the device into the state stop() leaves behind, but with the
        // handles still open.
        Peer::cancelRequested() = true;
        const usbdevice::WriteStatistics before = dev()->writeStatistics();
        LogCapture log;
        QByteArray data(10, '\x07');
        QVERIFY(!dev()->WriteData(reinterpret_cast<UCHAR *>(data.data()), 10));
        QCOMPARE(GetLastError(), ERROR_OPERATION_ABORTED);
        // The refusal comes before any accounting, so a cancelled write shows up neither in the
        // counters nor in the log.
        QCOMPARE(dev()->writeStatistics().requestedBytes, before.requestedBytes);
        QVERIFY(log.lines().isEmpty());
        Peer::cancelRequested() = false;
    }

    void traceTxLogsCompleteCommandWritesOnlyWhenSet()
    {
        SimulatedRig rig;
        QVERIFY(dev()->InitInterface());
        QByteArray cmd = QByteArray::fromHex("5aa5150001");
        {
            LogCapture log;
            QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(cmd.data()), 5));
            QVERIFY(!log.contains(QStringLiteral("USB OUT pipe=")));
        }
        // The variable changes between two writes of one session, so it has to be looked up when
        // writing and not remembered from the open.
        qputenv("BRIVET_TRACE_TX", "");
        LogCapture log;
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(cmd.data()), 5));
        qunsetenv("BRIVET_TRACE_TX");
        // The numbers trace one normal overlapped write: submit=997 is ERROR_IO_PENDING, wait=0 is
        // WAIT_OBJECT_0, and the completion had no error.
        QCOMPARE(log.matching(QStringLiteral("USB OUT pipe=2 requested=5 completed=5 submit=997 wait=0 completion=0 error=0 elapsedMs=")).size(), 1);
        QVERIFY(log.lines().first().endsWith(QStringLiteral("header=5aa5150001")));
    }

    void writeCommandRemembersTimeBaseAndChannel()
    {
        SimulatedRig rig;
        QVERIFY(dev()->InitInterface());
        // Ten bytes are one short of the three-byte prefix plus eight bytes of time. The write
        // succeeds, but no time base is taken from it.
        QByteArray ten = command12(77).left(10);
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(ten.data()), 10));
        QCOMPARE(Peer::hostTimeBaseUs().load(), ~quint64(0));
        QByteArray eleven = command12(0x0102030405060708ull);
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(eleven.data()), 11));
        QCOMPARE(Peer::hostTimeBaseUs().load(), 0x0102030405060708ull);
        // The channel is the fifth byte, so the first five bytes of the command are enough for it
        // to be remembered.
        QByteArray open = command14(3);
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(open.data()), 5));
        QCOMPARE(Peer::rxChannel().load(), 3);
        dev()->stop();
        // Clearing the last error first proves that ERROR_INVALID_HANDLE comes from the refused
        // call and is not left over.
        SetLastError(0);
        QVERIFY(!dev()->WriteCommand(reinterpret_cast<UCHAR *>(open.data()), 23));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        QVERIFY(!dev()->beginSynchronousTx());
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
    }

    void exchangeIgnoresOtherCodesAndEmptyReplies()
    {
        SimulatedRig rig;
        // The firmware answers 0x12 under the code 0x14, so a reply does arrive but does not
        // belong to the waiting exchange.
        rig.firmware->setReplyKnobs(0x12, {false, 0, 0x14, -1, false});
        QVERIFY(dev()->InitInterface());
        dev()->start();
        // An empty reply of the right code comes first; neither ends the wait.
        QTimer::singleShot(0, [] { emit dev()->cmdResponseReceived(0x12, QByteArray()); });
        QByteArray reply;
        SetLastError(0);
        QVERIFY(!dev()->SendCommandSync(0x12, command12(5000000), reply, 150));
        QVERIFY(reply.isEmpty());
        // Running out of time sets no error code, so after a false return the last error may still
        // be 0.
        QCOMPARE(GetLastError(), 0u);
    }

    void exchangeEndsOnStopCancelAndDisconnect_data()
    {
        QTest::addColumn<int>("how");
        QTest::addRow("stop from the nested loop") << 0;
        QTest::addRow("commandsCancelled from another thread") << 1;
        QTest::addRow("usbDisconnected") << 2;
    }

    void exchangeEndsOnStopCancelAndDisconnect()
    {
        QFETCH(int, how);
        SimulatedRig rig;
        // The firmware stays silent and the timeout is a full minute, so a prompt return can only
        // come from the event under test.
        rig.firmware->setReplyKnobs(0x12, {true, 0, -1, -1, false});
        QVERIFY(dev()->InitInterface());
        dev()->start();
        std::thread other;
        QTimer::singleShot(0, [&] {
            // The first row calls stop() on the waiting thread itself, from within its nested
            // loop, so stop() must not wait for the exchange to finish. The other two rows end the
            // wait with a signal that comes from another thread.
            if (how == 0)
                dev()->stop();
            else if (how == 1)
                other = std::thread([] { dev()->cancelCommands(); });
            else
                other = std::thread([] { emit dev()->usbDisconnected(1167); });
        });
        QByteArray reply;
        QVERIFY(!dev()->SendCommandSync(0x12, command12(5000000), reply, 60000));
        if (other.joinable())
            other.join();
    }

    void nestedLoopServesWorkAndRefusesASecondExchange()
    {
        SimulatedRig rig;
        // The reply is held back for 100 ms, which leaves the nested loop time to run the timer
        // before the exchange ends.
        rig.firmware->setReplyKnobs(0x12, {false, 100, -1, -1, false});
        QVERIFY(dev()->InitInterface());
        dev()->start();
        bool served = false;
        bool nested = true;
        DWORD nestedError = 0;
        // Work queued to the exchanging thread while it waits.
        QTimer::singleShot(0, [&] {
            QByteArray r;
            // Only one exchange can run at a time. The inner call is refused at once with
            // ERROR_BUSY and does not disturb the outer one, which still receives its reply.
            // `nested` starts as true, so the refusal has to be seen.
            nested = dev()->SendCommandSync(0x14, command14(0), r, 1000);
            nestedError = GetLastError();
            served = true;
        });
        QByteArray reply;
        QVERIFY(dev()->SendCommandSync(0x12, command12(5000000), reply, 5000));
        QVERIFY(served);
        QVERIFY(!nested);
        QCOMPARE(nestedError, ERROR_BUSY);
    }

    void stopEndsABlockedWriteAndLogsLegacyRest()
    {
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        Sim::instance().queueWriteFault(rig.device, 0x01, {Sim::WriteFault::Block, 0, 0});
        // Two bytes of an unfinished packet are planted in the legacy receive buffer. stop() has
        // to write them to the discard log, with their count and content, and then empty the
        // buffer.
        Peer::cmdRxBuffer() = QByteArray::fromHex("5aa5");
        DWORD error = 0;
        std::thread writer([&] {
            QByteArray batch(16, '\0');
            if (!dev()->writeTxPacket(reinterpret_cast<UCHAR *>(batch.data()), 16, 9, 1000))
                error = GetLastError();
        });
        // The writer holds the data OUT lock once its write is in the backend; a stop
        // before that point would find no write to end and close the handle under it.
        const QString write = QStringLiteral("Write pipe=1 bytes=") + QString(32, QLatin1Char('0'));
        QVERIFY(waitUntil([&] { return Sim::instance().calls().contains(write); }));
        LogCapture log;
        dev()->stop();
        writer.join();
        // The plain variable may be read here because the writer has been joined. The code shows
        // that stop() ended the write, well before the 1000 ms timeout would have given 121.
        QCOMPARE(error, ERROR_OPERATION_ABORTED);
        QVERIFY(readFile(rig.exeFolder() + QStringLiteral("/usb-rx-discard.log"))
                    .contains(QStringLiteral("endpoint=0x82 reason=close_remaining_bytes kind=close_residual totalBytes=2 offset=0 data=5a a5")));
        QVERIFY(Peer::cmdRxBuffer().isEmpty());
    }
};

BRIVET_USB_TEST_MAIN(TstUsbDevice)
#include "tst_usbdevice.moc"
