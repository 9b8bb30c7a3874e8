// The simulated adapter's pipes and its minimal firmware, driven through the
// OS entry table exactly as the transport drives WinUSB.

#include "usb/usbtestsupport.h"

#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
#include "simwire.h"
#include "usbos.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Both handles start out as INVALID_HANDLE_VALUE, so a default Opened means "nothing open", and
// close() can tell how far openFirst() got.
struct Opened
{
    HANDLE device = INVALID_HANDLE_VALUE;
    WINUSB_INTERFACE_HANDLE winusb = INVALID_HANDLE_VALUE;
};

// Builds an 11-byte command: the bytes 5a a5 12, then the time as eight bytes, lowest first.
// 43200000000 is 0xA0EEBB000, so the tail is 00 b0 eb 0e 0a 00 00 00.
QByteArray readCommand12(quint64 timeOfDayUs)
{
    QByteArray c = QByteArray::fromHex("5aa512");
    for (int i = 0; i < 8; ++i)
        c.append(char((timeOfDayUs >> (8 * i)) & 0xFF));
    return c;
}

} // namespace

// Each test adds a device to the shared simulator, opens it through the `os` table and compares
// return values, last errors and byte counts with what WinUSB callers rely on. Where a reply is
// expected, a SimulatedFirmware bound to device 0 answers writes on the OUT pipes with packets on
// 0x81. Tests that need no reply steer the simulator directly with pushed packets, stalls, write
// faults or an unplug.
class TstSimPipes : public QObject
{
    Q_OBJECT

private:
    UsbOsTable os = SimulatedUsbBackend::osTable();
    SimulatedUsbBackend &sim = SimulatedUsbBackend::instance();

    // Opens the first path the search returns, so tests using it add a single device. If the
    // search or the open fails, both handles come back invalid; checking `winusb` is how a caller
    // learns the outcome.
    Opened openFirst()
    {
        Opened o;
        QStringList paths;
        if (!os.searchDevices(usbos::adapterVendorId(), usbos::adapterProductId(), &paths) || paths.isEmpty())
            return o;
        if (!os.openDevicePath(paths.first(), &o.device))
            return o;
        os.WinUsb_Initialize(o.device, &o.winusb);
        return o;
    }

    void close(Opened &o)
    {
        // The WinUSB handle was made from the device handle, so it is freed first. Resetting the
        // struct afterwards turns a second close() into a no-op.
        if (isValidHandle(o.winusb))
            os.WinUsb_Free(o.winusb);
        if (isValidHandle(o.device))
            os.CloseHandle(o.device);
        o = Opened();
    }

    // One overlapped read as the receive thread issues it.
    QByteArray overlappedRead(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, ULONG length, DWORD *error, DWORD waitMs = 1000)
    {
        QByteArray buffer(int(length), '\0');
        OVERLAPPED ov;
        // Following CreateEvent's argument order this is a manual-reset event, initially
        // unsignalled. Manual reset keeps it signalled after the wait below, so the later result
        // call with TRUE does not block on a completed transfer.
        ov.hEvent = os.createEvent(TRUE, FALSE);
        ULONG n = 0;
        *error = 0;
        QByteArray result;
        // A read that completes at once returns TRUE with `n` already set and skips the waiting.
        // FALSE with ERROR_IO_PENDING is the normal overlapped path; another error means no
        // transfer was started, so only the event needs closing.
        if (!os.WinUsb_ReadPipe(h, pipe, reinterpret_cast<UCHAR *>(buffer.data()), length, &n, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                *error = GetLastError();
                os.closeEvent(ov.hEvent);
                return result;
            }
            if (os.WaitForSingleObject(ov.hEvent, waitMs) != WAIT_OBJECT_0) {
                // Cancelling only asks the transfer to end. `buffer` and `ov` are locals, so the
                // result call below still waits with TRUE until the transfer has let go of them,
                // and a cancelled read then shows up in *error.
                os.CancelIoEx(INVALID_HANDLE_VALUE, &ov);
            }
            if (!os.WinUsb_GetOverlappedResult(h, &ov, &n, TRUE))
                *error = GetLastError();
        }
        // The buffer was allocated at full length, so it is cut to the bytes that arrived. After
        // an error the result stays empty.
        if (!*error)
            result = buffer.left(int(n));
        os.closeEvent(ov.hEvent);
        return result;
    }

private slots:
    // The simulator is a single instance for the whole process. Qt Test calls init and cleanup
    // around each test function and each data row, so devices added by one run do not shift the
    // indexes of the next.
    void init() { sim.reset(); }
    void cleanup() { sim.reset(); }

    void searchListsDevicesAndOpenIsExclusive()
    {
        SimulatedUsbBackend::DeviceSetup busy = SimulatedUsbBackend::standardDevice();
        // A busy device is still listed by the search; only opening it fails.
        busy.busy = true;
        sim.addDevice(busy);
        sim.addDevice(SimulatedUsbBackend::standardDevice());
        QStringList paths;
        QVERIFY(os.searchDevices(0, 0, &paths));
        QCOMPARE(paths.size(), 2);
        for (const QString &p : paths) {
            QVERIFY(p.startsWith(QStringLiteral("\\\\?\\usb#")));
            QVERIFY(p.toLower().contains(usbos::adapterIdText()));
        }
        HANDLE h = INVALID_HANDLE_VALUE;
        // Paths come back in the order the devices were added, so paths[0] is the busy one.
        QVERIFY(!os.openDevicePath(paths[0], &h));
        QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
        QVERIFY(os.openDevicePath(paths[1], &h));
        HANDLE second = INVALID_HANDLE_VALUE;
        // A device held by this same process is refused with the same error as a busy one, and
        // closing the first handle makes it available again.
        QVERIFY(!os.openDevicePath(paths[1], &second));
        QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
        QVERIFY(os.CloseHandle(h));
        QVERIFY(os.openDevicePath(paths[1], &second));
        os.CloseHandle(second);
        // A well-formed path that no device has gives "not found" rather than "access denied",
        // which lets a caller tell a missing adapter from an occupied one.
        QVERIFY(!os.openDevicePath(QStringLiteral("\\\\?\\usb#vid_0000&pid_0000#x#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"), &h));
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
    }

    void pipeQueryPoliciesAndCommandExchange()
    {
        sim.addDevice(SimulatedUsbBackend::standardDevice(true, 512));
        SimulatedFirmware fw(0);
        Opened o = openFirst();
        QVERIFY(isValidHandle(o.winusb));

        USB_INTERFACE_DESCRIPTOR desc;
        QVERIFY(os.WinUsb_QueryInterfaceSettings(o.winusb, 0, &desc));
        QCOMPARE(int(desc.bNumEndpoints), 4);
        QList<int> ids;
        for (UCHAR i = 0; i < desc.bNumEndpoints; ++i) {
            WINUSB_PIPE_INFORMATION p;
            QVERIFY(os.WinUsb_QueryPipe(o.winusb, 0, i, &p));
            QCOMPARE(p.PipeType, UsbdPipeTypeBulk);
            QCOMPARE(int(p.MaximumPacketSize), 512);
            ids << p.PipeId;
        }
        // The list is in the order of the pipe indexes, not sorted by address, so this also pins
        // the order in which the interface reports its pipes.
        QCOMPARE(ids, (QList<int>{0x81, 0x01, 0x02, 0x82}));
        UCHAR speed = 0;
        // The length goes in as the size of the buffer, here the single byte that receives the
        // speed.
        ULONG len = 1;
        QVERIFY(os.WinUsb_QueryDeviceInformation(o.winusb, DEVICE_SPEED, &len, &speed));
        QCOMPARE(int(speed), int(HighSpeed));

        // The value size depends on the policy: a one-byte flag for partial reads, a four-byte
        // ULONG for the timeout in milliseconds.
        UCHAR on = 1;
        ULONG timeout = 500;
        QVERIFY(os.WinUsb_SetPipePolicy(o.winusb, 0x81, ALLOW_PARTIAL_READS, 1, &on));
        QVERIFY(os.WinUsb_SetPipePolicy(o.winusb, 0x02, PIPE_TRANSFER_TIMEOUT, 4, &timeout));
        QCOMPARE(sim.pipePolicy(0, 0x02, PIPE_TRANSFER_TIMEOUT), 500u);

        QByteArray cmd = readCommand12(43200000000ull);
        OVERLAPPED ov;
        ov.hEvent = os.createEvent(TRUE, FALSE);
        ULONG n = 0;
        QVERIFY(!os.WinUsb_WritePipe(o.winusb, 0x02, reinterpret_cast<UCHAR *>(cmd.data()), ULONG(cmd.size()), &n, &ov));
        QCOMPARE(GetLastError(), ERROR_IO_PENDING);
        // Writes have their own wait and result entries in the table. The 750 ms wait is longer
        // than the 500 ms pipe timeout set above, so a stuck write would end through the policy
        // before this wait ran out.
        QCOMPARE(os.WaitForSingleObjectWrite(ov.hEvent, 750), WAIT_OBJECT_0);
        QVERIFY(os.WinUsb_GetOverlappedResultWrite(o.winusb, &ov, &n, TRUE));
        QCOMPARE(n, ULONG(cmd.size()));
        os.closeEvent(ov.hEvent);

        DWORD error = 0;
        const QByteArray reply = overlappedRead(o.winusb, 0x81, 512, &error);
        QCOMPARE(error, 0u);
        // 18 bytes are five of header, four of device clock and nine of payload. The length field
        // in the header, 09 00, counts the payload alone and leaves out the clock.
        QCOMPARE(reply.size(), 18);
        QCOMPARE(reply.left(5), QByteArray::fromHex("5aa5120900"));
        // The device clock starts from the host time of day carried by 0x12.
        QVERIFY(simwire::getU32(reply, 5) - quint32(43200000000ull) < 1000000u);
        QCOMPARE(reply.mid(9, 6), QByteArray::fromHex("0a1b2c3d4e5f"));
        QVERIFY(sim.calls().contains(QStringLiteral("Write pipe=2 bytes=") + QString::fromLatin1(cmd.toHex())));
        close(o);
    }

    void partialReadKeepsTheRestOfThePacket()
    {
        sim.addDevice(SimulatedUsbBackend::standardDevice(true, 512));
        Opened o = openFirst();
        QByteArray packet(89, '\x11');
        // The last byte differs from the others, so the second read shows that it continues at
        // byte 64 and does not start the packet again: 89 bytes split into 64 and 25.
        packet[88] = '\x22';
        sim.pushInPacket(0, 0x82, packet);
        DWORD error = 0;
        QCOMPARE(overlappedRead(o.winusb, 0x82, 64, &error).size(), 64);
        const QByteArray rest = overlappedRead(o.winusb, 0x82, 64, &error);
        QCOMPARE(rest.size(), 25);
        QCOMPARE(rest.right(1), QByteArray("\x22"));
        close(o);
    }

    void stalledWriteTimesOutAfterThePolicyTime_data()
    {
        QTest::addColumn<bool>("overlapped");
        QTest::addRow("synchronous") << false;
        QTest::addRow("overlapped") << true;
    }

    void stalledWriteTimesOutAfterThePolicyTime()
    {
        QFETCH(bool, overlapped);
        sim.addDevice(SimulatedUsbBackend::standardDevice());
        Opened o = openFirst();
        ULONG timeout = 30;
        QVERIFY(os.WinUsb_SetPipePolicy(o.winusb, 0x01, PIPE_TRANSFER_TIMEOUT, 4, &timeout));
        // The last argument is the number of bytes the stalled write reports as transferred when
        // it times out, checked below as n == 7 of 20.
        sim.setPipeStalled(0, 0x01, true, 7);
        QByteArray data(20, '\x01');
        ULONG n = 0;
        if (overlapped) {
            OVERLAPPED ov;
            ov.hEvent = os.createEvent(TRUE, FALSE);
            QVERIFY(!os.WinUsb_WritePipe(o.winusb, 0x01, reinterpret_cast<UCHAR *>(data.data()), 20, &n, &ov));
            // The 30 ms pipe timeout is what completes the transfer and signals the event; 5000 ms
            // is just an upper bound for a slow machine.
            QCOMPARE(os.WaitForSingleObjectWrite(ov.hEvent, 5000), WAIT_OBJECT_0);
            QVERIFY(!os.WinUsb_GetOverlappedResultWrite(o.winusb, &ov, &n, TRUE));
            os.closeEvent(ov.hEvent);
        } else {
            QVERIFY(!os.WinUsb_WritePipe(o.winusb, 0x01, reinterpret_cast<UCHAR *>(data.data()), 20, &n, nullptr));
        }
        // Both branches share this check, so nothing after the failing call may change the last
        // error, and that includes closeEvent in the overlapped branch.
        QCOMPARE(GetLastError(), ERROR_SEM_TIMEOUT);
        QCOMPARE(n, 7u);
        close(o);
    }

    void abortEndsABlockedWrite()
    {
        sim.addDevice(SimulatedUsbBackend::standardDevice());
        Opened o = openFirst();
        SimulatedUsbBackend::WriteFault block;
        // A blocked write stays pending until something ends it, so a return from the call can be
        // credited to the abort.
        block.kind = SimulatedUsbBackend::WriteFault::Block;
        sim.queueWriteFault(0, 0x01, block);
        std::atomic<DWORD> error{0};
        std::atomic<bool> returned{false};
        std::thread writer([&] {
            QByteArray data(12, '\x05');
            ULONG n = 0;
            if (!os.WinUsb_WritePipe(o.winusb, 0x01, reinterpret_cast<UCHAR *>(data.data()), 12, &n, nullptr))
                error = GetLastError();
            returned = true;
        });
        // The simulator records the write and registers its transfer under one lock,
        // so once the record is there the abort finds the transfer to end.
        const QString write = QStringLiteral("Write pipe=1 bytes=") + QString::fromLatin1(QByteArray(12, '\x05').toHex());
        QVERIFY(waitUntil([&] { return sim.calls().contains(write); }));
        QVERIFY(!returned.load());
        QVERIFY(os.WinUsb_AbortPipe(o.winusb, 0x01));
        writer.join();
        QCOMPARE(error.load(), ERROR_OPERATION_ABORTED);
        close(o);
    }

    void unplugFailsPendingAndNewIo()
    {
        sim.addDevice(SimulatedUsbBackend::standardDevice());
        Opened o = openFirst();
        QByteArray buffer(64, '\0');
        OVERLAPPED ov;
        ov.hEvent = os.createEvent(TRUE, FALSE);
        ULONG n = 0;
        QVERIFY(!os.WinUsb_ReadPipe(o.winusb, 0x81, reinterpret_cast<UCHAR *>(buffer.data()), 64, &n, &ov));
        QCOMPARE(GetLastError(), ERROR_IO_PENDING);
        // With FALSE the call polls instead of waiting, and a read still in flight gives
        // ERROR_IO_INCOMPLETE.
        QVERIFY(!os.WinUsb_GetOverlappedResult(o.winusb, &ov, &n, FALSE));
        QCOMPARE(GetLastError(), ERROR_IO_INCOMPLETE);
        // Unplugging completes the pending read with the given code and signals its event, so a
        // waiting thread wakes up. Later reads and writes fail at once with the same code, without
        // going through ERROR_IO_PENDING.
        sim.unplug(0, ERROR_DEVICE_NOT_CONNECTED);
        QCOMPARE(os.WaitForSingleObject(ov.hEvent, 1000), WAIT_OBJECT_0);
        QVERIFY(!os.WinUsb_GetOverlappedResult(o.winusb, &ov, &n, FALSE));
        QCOMPARE(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
        QVERIFY(!os.WinUsb_ReadPipe(o.winusb, 0x81, reinterpret_cast<UCHAR *>(buffer.data()), 64, &n, &ov));
        QCOMPARE(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
        QByteArray data(4, '\0');
        QVERIFY(!os.WinUsb_WritePipe(o.winusb, 0x02, reinterpret_cast<UCHAR *>(data.data()), 4, &n, nullptr));
        QCOMPARE(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
        QStringList paths;
        // Finding nothing is a successful search with an empty list, so callers have to check
        // both.
        QVERIFY(os.searchDevices(0, 0, &paths));
        QVERIFY(paths.isEmpty());
        os.closeEvent(ov.hEvent);
        close(o);
    }

    void firmwareAcknowledgesEveryFrameOfABatch()
    {
        sim.addDevice(SimulatedUsbBackend::standardDevice());
        SimulatedFirmware fw(0);
        Opened o = openFirst();
        // Two classic frames, sequence numbers 0xFFFF and 0x0000.
        QByteArray batch = QByteArray::fromHex("5aa5 32 02 ffff 1400"
                                               "23010000 00 02 02 00 aabb"
                                               "45000000 02 08 00 00"
                                               "0000 0000"
                                               ).left(8 + 10 + 8);
        // The literal is cut to 26 bytes: 8 of header, a 10-byte record with two data bytes and an
        // 8-byte record with none. The length byte is therefore patched from 0x14 to 10 + 8 = 18.
        batch[6] = char(18);
        ULONG n = 0;
        QVERIFY(os.WinUsb_WritePipe(o.winusb, 0x01, reinterpret_cast<UCHAR *>(batch.data()), ULONG(batch.size()), &n, nullptr));
        QCOMPARE(n, ULONG(batch.size()));
        DWORD error = 0;
        const QByteArray ack = overlappedRead(o.winusb, 0x81, 64, &error);
        QCOMPARE(error, 0u);
        // The acknowledgement has nine bytes of header and clock, then five per frame, so the two
        // sequence numbers sit at offsets 9 and 14. The second shows the 16-bit counter wrapping
        // from 0xFFFF to 0.
        QCOMPARE(ack.size(), 9 + 10);
        QCOMPARE(ack.left(5), QByteArray::fromHex("5aa5310a00"));
        QCOMPARE(simwire::getU16(ack, 9), quint16(0xFFFF));
        QCOMPARE(simwire::getU16(ack, 14), quint16(0x0000));
        QCOMPARE(fw.receivedBatches().size(), 1);
        QVERIFY(fw.receivedBatches().first().batch.valid);
        close(o);
    }

    void firmwareRepliesToOpenAndTermination()
    {
        sim.addDevice(SimulatedUsbBackend::standardDevice());
        SimulatedFirmware fw(0);
        // With this set, the termination command is answered by a packet with code 0x20, which is
        // the second read below.
        fw.setTerminationReport(true);
        Opened o = openFirst();
        QByteArray open = QByteArray::fromHex("5aa514") + QByteArray(20, '\0');
        open[4] = 0; // channel
        QByteArray term = QByteArray::fromHex("5aa5150001");
        ULONG n = 0;
        QVERIFY(os.WinUsb_WritePipe(o.winusb, 0x02, reinterpret_cast<UCHAR *>(open.data()), 23, &n, nullptr));
        // Both commands go out before anything is read. The replies queue on 0x81 in command
        // order, and each read returns one packet even though 64 bytes would hold both.
        QVERIFY(os.WinUsb_WritePipe(o.winusb, 0x02, reinterpret_cast<UCHAR *>(term.data()), 5, &n, nullptr));
        DWORD error = 0;
        const QByteArray first = overlappedRead(o.winusb, 0x81, 64, &error);
        QCOMPARE(first.size(), 10);
        QCOMPARE(first.left(5), QByteArray::fromHex("5aa5140100"));
        QCOMPARE(first.at(9), char(1));
        const QByteArray second = overlappedRead(o.winusb, 0x81, 64, &error);
        QCOMPARE(second.left(5), QByteArray::fromHex("5aa5200100"));
        QCOMPARE(second.at(9), char(1));
        QCOMPARE(fw.terminationState(), 1);
        close(o);
    }
};

QTEST_GUILESS_MAIN(TstSimPipes)
#include "tst_simpipes.moc"
