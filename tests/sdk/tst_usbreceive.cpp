// The receive path: the IN 0x81 thread with its flush rules, the packet
// dispatch, time widening, the IN 0x82 splitter and the synchronous poll.

#include "usb/usbtestsupport.h"

#include "protocol.h"

#include <random>

using Peer = UsbDeviceTestPeer;
using Sim = SimulatedUsbBackend;

namespace {

// The transport is one shared instance, so its buffers, counters and time reference outlast a
// test. Tests that depend on such state therefore reset it first or compare against values read
// beforehand.
usbdevice *dev() { return usbdevice::instance(); }

// `count` classic frames with ids from `firstId`, each with 2 data bytes.
QByteArray frames28(quint32 timeUs, int count, quint32 firstId = 0x100, quint16 offsetStep = 1)
{
    // Record i gets id firstId + i and offset i * offsetStep. With timeUs 0xFFFFFF00 and a step of
    // 0x40, the third record lies 0x80 µs after the batch time.
    QList<simwire::RxRecord> records;
    for (int i = 0; i < count; ++i) {
        simwire::RxRecord r;
        r.id = firstId + quint32(i);
        r.code = 2;
        r.offsetUs = quint16(i * offsetStep);
        r.data = QByteArray::fromHex("a1b2");
        records << r;
    }
    // The result is 9 bytes plus 10 for each frame: 19 bytes for one frame, 49 for four, 209 for
    // twenty. The cut points and byte totals in the tests below rely on these sizes.
    return simwire::frameBatch(timeUs, records);
}

// Records the transport's signals in emission order, in the emitting thread.
class Recorder : public QObject
{
public:
    explicit Recorder(usbdevice *d)
    {
        // A direct connection runs the lambda in the emitting thread before the emit returns. That
        // keeps batches and disconnects in their true order and needs no event loop, but it makes
        // the mutex necessary, because the test thread reads the same lists.
        connect(d, &usbdevice::framesReceivedBatch, this, [this](const QList<CanFrame> &f) {
            QMutexLocker lock(&mutex);
            batches << f;
            events << QStringLiteral("frames:%1").arg(f.size());
        }, Qt::DirectConnection);
        // The disconnect goes into the same event list as the batches, so a test can check the
        // order of the two and not only that both happened.
        connect(d, &usbdevice::usbDisconnected, this, [this](uint code) {
            QMutexLocker lock(&mutex);
            events << QStringLiteral("disconnected:%1").arg(code);
        }, Qt::DirectConnection);
    }
    // Deep copies, so that the lists the emitting thread appends to are never shared.
    QList<QList<CanFrame>> batchList()
    {
        // The lock is held for the whole copy, since the receive thread may append another batch
        // at any moment.
        QMutexLocker lock(&mutex);
        QList<QList<CanFrame>> out;
        for (const auto &b : batches) {
            QList<CanFrame> copy;
            copy.reserve(b.size());
            for (const CanFrame &f : b)
                copy.append(f);
            out.append(copy);
        }
        return out;
    }
    QStringList eventList()
    {
        QMutexLocker lock(&mutex);
        QStringList out;
        // Building the string from its characters and size forces a new buffer, whereas a plain
        // QString copy would share the one held by the recorder.
        for (const QString &e : events)
            out << QString(e.constData(), e.size());
        return out;
    }
    QList<int> sizes()
    {
        // No lock is taken here because batchList() takes it. QMutex is not recursive by default,
        // so locking it here as well would deadlock.
        QList<int> s;
        for (const auto &b : batchList())
            s << b.size();
        return s;
    }
    int frameCount()
    {
        // Like sizes(), this counts on a copy from batchList() and must not hold the mutex itself.
        // It is polled by waitUntil while the receive thread is still appending.
        int n = 0;
        for (const auto &b : batchList())
            n += b.size();
        return n;
    }

private:
    // Guards both lists below, which are written in the emitting thread and read in the test
    // thread.
    QMutex mutex;
    QList<QList<CanFrame>> batches;
    QStringList events;
};

} // namespace

// Tests of the transport build a SimulatedRig before they connect to dev(). Some then script the
// 0x81 reads under a virtual clock, some let the simulated firmware send to the running thread or
// the synchronous poll, and others call the parser and dispatch methods directly, with no receive
// thread started.
class TstUsbReceive : public QObject
{
    Q_OBJECT

private:
    void startStepped(SimulatedRig &rig, const QList<Sim::ScriptedRead> &steps)
    {
        Q_UNUSED(rig);
        // The flush rules depend on elapsed time, so the transport reads the simulated clock,
        // which moves by the advanceUs of the scripted steps. Real scheduling delays then cannot
        // change the batch sizes.
        dev()->setClockForTesting([] { return Sim::instance().virtualNowNs(); });
        // The script has to be in place before start(), or the thread's first reads would not
        // follow it.
        Sim::instance().scriptReads(rig.device, 0x81, steps);
        QVERIFY(dev()->InitInterface());
        dev()->start();
    }

private slots:
    void flushRules_data()
    {
        // Each step: advance (µs) and frames in one packet; 0 frames is an idle wait.
        QTest::addColumn<QList<int>>("advanceUs");
        // The three lists work by position: advanceUs[i] and frames[i] form read i, while batches
        // holds the expected sizes of the emitted lists and may be shorter or longer than the
        // number of reads.
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<QList<int>>("batches");
        QTest::addRow("1000 frames at once") << QList<int>{1000} << QList<int>{1000} << QList<int>{1000};
        // The count is checked after a whole packet and not inside it: 600 frames stay below 1000,
        // the second packet brings 1200, and all of them leave as one batch instead of being cut
        // at 1000.
        QTest::addRow("1000 reached within 29 ms") << QList<int>{1000, 1000} << QList<int>{600, 600} << QList<int>{1200};
        // Five reads reach 25 ms and stay held. The sixth reaches 30 ms, past the 29 ms limit, and
        // releases 6 * 10 = 60 frames. The seventh comes only 5 ms later, so its 10 frames wait
        // for the stop.
        QTest::addRow("trickle waits for 29 ms") << QList<int>{5000, 5000, 5000, 5000, 5000, 5000, 5000}
                                                << QList<int>{10, 10, 10, 10, 10, 10, 10} << QList<int>{60, 10};
        // The empty step is a wait that ends without data, and it releases the 3 frames at once,
        // although only 2 ms have passed. The 4 frames after it come out at the stop.
        QTest::addRow("idle wait flushes") << QList<int>{1000, 0, 1000} << QList<int>{3, 0, 4} << QList<int>{3, 4};
        // Each read comes 30 ms after the previous flush, so the time limit is already over and
        // the 2 frames do not wait for more.
        QTest::addRow("first read after a quiet spell flushes at once") << QList<int>{30000, 30000}
                                                                       << QList<int>{2, 2} << QList<int>{2, 2};
    }

    void flushRules()
    {
        QFETCH(QList<int>, advanceUs);
        QFETCH(QList<int>, frames);
        QFETCH(QList<int>, batches);
        SimulatedRig rig(Sim::standardDevice(false, 512), false);
        Recorder rec(dev());
        QList<Sim::ScriptedRead> steps;
        quint32 t = 1000;
        for (int i = 0; i < advanceUs.size(); ++i) {
            Sim::ScriptedRead s;
            // The step gets both an advance and, for a non-zero count, a packet. With a count of 0
            // the packet stays empty, which makes the step an idle wait.
            s.advanceUs = advanceUs[i];
            if (frames[i] > 0)
                s.packet = frames28(t, frames[i]);
            t += quint32(advanceUs[i]);
            steps << s;
        }
        // Hold the last read open so that nothing else flushes before the stop.
        Sim::ScriptedRead hold;
        hold.hold = true;
        steps << hold;
        startStepped(rig, steps);
        QVERIFY(Sim::instance().waitScriptConsumed(10000));
        // Stopping hands over the frames still held, which is where the last batch of several rows
        // comes from. The sizes must therefore be compared after this call.
        dev()->stop();
        QCOMPARE(rec.sizes(), batches);
        // A requested stop must not look like a lost device, so no disconnect may be recorded.
        QVERIFY(!rec.eventList().join(QLatin1Char(',')).contains(QStringLiteral("disconnected")));
    }

    void framesAreTimeStampedAndChannelled()
    {
        SimulatedRig rig(Sim::standardDevice(false, 64), false);
        Recorder rec(dev());
        QList<Sim::ScriptedRead> steps;
        // A batch near the end of the 32-bit range, then one after the wrap.
        steps << Sim::ScriptedRead{10, frames28(0xFFFFFF00u, 3, 0x100, 0x40), false};
        steps << Sim::ScriptedRead{10, frames28(0x00000010u, 2, 0x200, 1), false};
        steps << Sim::ScriptedRead{0, QByteArray(), true};
        // The same preparation as in startStepped(), written out because two commands have to go
        // between InitInterface() and start().
        dev()->setClockForTesting([] { return Sim::instance().virtualNowNs(); });
        Sim::instance().scriptReads(rig.device, 0x81, steps);
        QVERIFY(dev()->InitInterface());
        QByteArray time = command12(43200000000ull); // 12:00:00, high 32 bits 10
        // Sets the time base that the 32-bit device times are widened against. It must be sent
        // before the reads start, or the first batch would be stamped without it.
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(time.data()), 11));
        QByteArray open = command14(2);
        // The channel expected on the received frames below is the 2 given to this open command.
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(open.data()), 23));
        dev()->start();
        QVERIFY(Sim::instance().waitScriptConsumed(10000));
        dev()->stop();
        QList<CanFrame> all;
        // The five frames may arrive in one batch or several. Joining the lists keeps the checks
        // independent of the flush rules.
        for (const auto &b : rec.batchList())
            all += b;
        QCOMPARE(all.size(), 5);
        // 12:00:00 is 10 * 2^32 + 0x0EE6B280; a device time of 0xFFFFFF00 lies
        // just before that word boundary, so it widens into the range below.
        const quint64 base = 9ull << 32;
        QCOMPARE(all[0].timestampUs, base + 0xFFFFFF00ull);
        QCOMPARE(all[2].timestampUs, base + 0xFFFFFF00ull + 0x80);
        // The second packet's device time 0x10 is smaller than the last one seen, so it counts as
        // a wrap and lands one full 2^32 range higher instead of almost 72 minutes earlier.
        QCOMPARE(all[3].timestampUs, base + 0x100000000ull + 0x10);
        QCOMPARE(all[4].timestampUs, base + 0x100000000ull + 0x11);
        for (const CanFrame &f : all) {
            QCOMPARE(f.channel, 2);
            QCOMPARE(f.data, QByteArray::fromHex("a1b2"));
            QVERIFY(!f.hasControllerState);
        }
    }

    void widening_data()
    {
        QTest::addColumn<quint64>("base");
        QTest::addColumn<quint64>("baseSeen");
        QTest::addColumn<quint64>("lastUs");
        QTest::addColumn<bool>("hasLast");
        QTest::addColumn<quint32>("t");
        QTest::addColumn<quint64>("expected");
        const quint64 noon = 43200000000ull;
        // All bits set stands for "no base". As baseSeen, it differs from any real base, so the
        // first call with a base starts afresh.
        const quint64 none = ~quint64(0);
        QTest::addRow("first batch after the base") << noon << none << 0ull << false << quint32(noon + 5) << noon + 5;
        // Within range 10, the time 0x100 would lie almost 2^32 below the last one. That is more
        // than half a range, so one range is added and the result is in range 11.
        QTest::addRow("wrap forward") << noon << noon << (10ull << 32) + 0xFFFFFF00ull << true << quint32(0x100)
                                      << (11ull << 32) + 0x100;
        // The mirror case: in range 11 the time would be almost a full range ahead of the last
        // one, so it is taken as slightly late and moved down to range 10.
        QTest::addRow("slightly older after a wrap goes back") << noon << noon << (11ull << 32) + 0x100 << true
                                                               << quint32(0xFFFFFF00u) << (10ull << 32) + 0xFFFFFF00ull;
        // The distance is exactly 2^31 µs here. Only a larger distance moves the result by a
        // range, so the time stays in range 10.
        QTest::addRow("exactly half a range changes nothing") << noon << noon << (10ull << 32) + 0x80000000ull << true
                                                              << quint32(0) << (10ull << 32);
        // The base differs from baseSeen, so the old lastUs in range 12 is dropped and the time is
        // placed next to the new base.
        QTest::addRow("a new base resets the reference") << noon + 1000000 << noon << (12ull << 32) << true
                                                         << quint32(noon + 1000001) << noon + 1000001;
        QTest::addRow("no base takes the raw time") << none << 5ull << 0ull << false << quint32(0x1234) << 0x1234ull;
        // The nearest match to 0x10 would be 0x10 below zero. The unsigned result cannot go there,
        // so the raw value is kept.
        QTest::addRow("no base never goes below zero") << none << none << 0x10ull << true << quint32(0xFFFFFFF0u)
                                                       << 0xFFFFFFF0ull;
    }

    void widening()
    {
        QFETCH(quint64, base);
        QFETCH(quint64, baseSeen);
        QFETCH(quint64, lastUs);
        QFETCH(bool, hasLast);
        QFETCH(quint32, t);
        QFETCH(quint64, expected);
        // The fields are filled in the order baseSeen, lastUs, hasLast. The call updates the same
        // object, and the checks after it cover that state, because the next batch is widened from
        // it.
        TimeWidening w{baseSeen, lastUs, hasLast};
        QCOMPARE(widenDeviceTime(w, base, t), expected);
        QCOMPARE(w.lastUs, expected);
        QVERIFY(w.hasLast);
        QCOMPARE(w.baseSeen, base);
    }

    void splitPacketDecodesOnce_data()
    {
        QTest::addColumn<QList<int>>("cuts");
        QTest::addRow("two reads") << QList<int>{20};
        // The cuts are end positions in the 49-byte packet, not piece lengths. The first one
        // leaves only half of the sync mark, so the parser must hold even a single byte.
        QTest::addRow("seven reads") << QList<int>{1, 2, 5, 9, 10, 30, 40};
    }

    void splitPacketDecodesOnce()
    {
        QFETCH(QList<int>, cuts);
        SimulatedRig rig(Sim::standardDevice(false), false);
        // Clears the time reference that earlier tests may have left in the shared transport.
        Peer::frameWidening() = TimeWidening();
        const QByteArray packet = frames28(500, 4);
        QByteArray buffer;
        QList<CanFrame> frames;
        int from = 0;
        QList<int> ends = cuts;
        // The packet's own size closes the list, so the last piece is whatever lies behind the
        // final cut.
        ends << packet.size();
        for (int i = 0; i < ends.size(); ++i) {
            const QByteArray piece = packet.mid(from, ends[i] - from);
            const int n = dev()->processDataResponse(reinterpret_cast<const UCHAR *>(piece.constData()),
                                                     static_cast<unsigned long>(piece.size()), buffer, frames);
            from = ends[i];
            if (i + 1 < ends.size()) {
                QCOMPARE(n, 0);
                // Nothing may be decoded or dropped before the last piece, so the held count
                // equals all bytes fed so far: 1, 2, 5, 9, 10, 30 and 40 in the second row.
                QCOMPARE(Peer::fragmentBytes().load(), from);
            } else {
                QCOMPARE(n, 4);
            }
        }
        QCOMPARE(frames.size(), 4);
        QCOMPARE(Peer::fragmentBytes().load(), 0);
        QCOMPARE(frames[3].canId, 0x103u);
    }

    void discardsOfAReadComeBeforeItsPackets()
    {
        SimulatedRig rig(Sim::standardDevice(false), false);
        QFile blocker(rig.logs->path() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The log folder is placed below a regular file, so it cannot be created and saving the
        // discard fails. The failure message then appears in the same captured log as the reply,
        // which lets the test compare their positions.
        dev()->setLogFoldersForTesting(blocker.fileName() + QStringLiteral("/x"), QString());
        const QByteArray read = QByteArray::fromHex("5aa5f100") + QByteArray::fromHex("0011");
        QByteArray buffer;
        QList<CanFrame> frames;
        QSignalSpy spy(dev(), &usbdevice::cmdResponseReceived);
        LogCapture log;
        // Two garbage bytes followed by a complete 4-byte reply, in a single read.
        const QByteArray mixed = QByteArray::fromHex("0011") + QByteArray::fromHex("5aa5f100");
        dev()->processDataResponse(reinterpret_cast<const UCHAR *>(mixed.constData()), static_cast<unsigned long>(mixed.size()), buffer, frames);
        QCOMPARE(spy.count(), 1);
        const int discard = log.indexOf(QStringLiteral("[USB RX DISCARD] unable to save"));
        const int reply = log.indexOf(QStringLiteral("cmd:"));
        QVERIFY(discard >= 0);
        QVERIFY(reply > discard);
        Q_UNUSED(read);
    }

    void dispatchChecks_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("reason"); // empty: accepted
        QTest::addColumn<QString>("signal");
        QTest::addRow("short") << QByteArray::fromHex("5aa5") << "short_response" << "";
        QTest::addRow("no sync") << QByteArray::fromHex("5a5a12") << "invalid_response_sync" << "";
        QTest::addRow("device info L=8") << QByteArray::fromHex("5aa51208000000000000000000000000000000") .left(18) << "invalid_device_info_length" << "";
        // In the expected text the prefix names the signal and the rest its arguments. For
        // cmdResponseReceived these are the bytes of its second argument, which start with the
        // command code.
        QTest::addRow("device info") << simwire::deviceInfo(1, QByteArray::fromHex("0a1b2c3d4e5f"), 1, 2, 3) << "" << "cmd:12 0a 1b 2c 3d 4e 5f 01 02 03";
        QTest::addRow("auto-baud L=2") << QByteArray::fromHex("5aa5130200000000001f0401").left(12) << "invalid_auto_baud_response" << "";
        QTest::addRow("auto-baud") << simwire::autoBaud(0, 500, 1) << "" << "baud:500/1";
        // The fourth byte declares length 3, yet the packet has 10 bytes in all and is accepted.
        // The next row has the same size with length 2 and is refused, so the check must keep this
        // odd pairing.
        QTest::addRow("open L=3 is two bytes") << QByteArray::fromHex("5aa51403000000000001") << "" << "cmd:14 01";
        QTest::addRow("open L=2") << QByteArray::fromHex("5aa51402000000000001") << "invalid_open_can_length" << "";
        QTest::addRow("termination 2") << simwire::termination(0, 2) << "invalid_resistor_status" << "";
        QTest::addRow("termination L=2") << QByteArray::fromHex("5aa52002000000000001") << "invalid_resistor_length" << "";
        QTest::addRow("termination on") << simwire::termination(0, 1) << "" << "term:1";
        QTest::addRow("bus state 4") << simwire::busReport(0, 4, 0, 0, 0) << "invalid_can_diagnostic_value" << "";
        QTest::addRow("last error 8") << simwire::busReport(0, 0, 8, 0, 0) << "invalid_can_diagnostic_value" << "";
        QTest::addRow("bus report L=5") << QByteArray::fromHex("5aa52105000000000000000000").left(13) << "invalid_can_diagnostic_length" << "";
        // The diagnostic values come first and the device time last: 0x11223344 is 287454020 in
        // decimal.
        QTest::addRow("bus report") << simwire::busReport(0x11223344, 2, 3, 130, 7) << "" << "diag:2/3/130/7/287454020";
        QTest::addRow("bad ack") << QByteArray::fromHex("5aa53107000000000000000000000000") << "invalid_ack_packet" << "";
        QTest::addRow("filter wrong size") << QByteArray::fromHex("5aa51609000000000000000000000000000000") << "invalid_control_length" << "";
        QTest::addRow("filter reply") << simwire::extendedReply(0x16, 0, QByteArray::fromHex("0100000000000008")) << "" << "ext:16 0100000000000008";
        QTest::addRow("IAP step") << simwire::iapStep(0xF1, 0) << "" << "cmd:f1 00";
        // The version is sent with the lowest byte first, so 0x01020003 arrives as 03 00 02 01.
        QTest::addRow("IAP version") << simwire::iapVersion(0x01020003) << "" << "cmd:f0 03 00 02 01";
        // The step reply for f1 is 4 bytes long. One extra byte is enough to have the packet
        // refused.
        QTest::addRow("wrong size for its code") << QByteArray::fromHex("5aa5f10000") << "invalid_control_response" << "";
    }

    void dispatchChecks()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QString, reason);
        QFETCH(QString, signal);
        SimulatedRig rig(Sim::standardDevice(false), false);
        QStringList got;
        QObject ctx;
        // The direct connections fill the list before dispatchResponse() returns, so no waiting is
        // needed below. All five signals write to the same list, which also reveals a packet that
        // raises more than one.
        connect(dev(), &usbdevice::cmdResponseReceived, &ctx, [&](uchar, const QByteArray &b) {
            got << QStringLiteral("cmd:") + QString::fromLatin1(b.toHex(' '));
        }, Qt::DirectConnection);
        connect(dev(), &usbdevice::autoBaudResultReceived, &ctx, [&](ushort k, uchar s) {
            got << QStringLiteral("baud:%1/%2").arg(k).arg(s);
        }, Qt::DirectConnection);
        connect(dev(), &usbdevice::terminalResistorStatusReceived, &ctx, [&](bool on) {
            got << QStringLiteral("term:%1").arg(on ? 1 : 0);
        }, Qt::DirectConnection);
        connect(dev(), &usbdevice::canDiagnosticStatusReceived, &ctx, [&](uchar a, uchar b, uchar c, uchar d, uint t) {
            got << QStringLiteral("diag:%1/%2/%3/%4/%5").arg(a).arg(b).arg(c).arg(d).arg(t);
        }, Qt::DirectConnection);
        connect(dev(), &usbdevice::extendedControlResponse, &ctx, [&](uchar c, const QByteArray &p) {
            got << QStringLiteral("ext:%1 ").arg(c, 2, 16, QLatin1Char('0')) + QString::fromLatin1(p.toHex());
        }, Qt::DirectConnection);
        LogCapture log;
        dev()->dispatchResponse(packet, 0x81);
        const QString discards = readFile(rig.exeFolder() + QStringLiteral("/usb-rx-discard.log"));
        // An accepted packet raises exactly one signal and leaves no discard entry. A refused one
        // raises none and is logged with its full size, since dispatch takes a packet whole or not
        // at all.
        if (reason.isEmpty()) {
            QCOMPARE(got, QStringList{signal});
            QVERIFY(discards.isEmpty());
        } else {
            QVERIFY(got.isEmpty());
            QVERIFY2(discards.contains(QStringLiteral("reason=%1 kind=parser_discard totalBytes=%2 ").arg(reason).arg(packet.size())),
                     qPrintable(discards));
        }
        // The size test comes first because the "short" row has only two bytes and no command byte
        // to read. The raw line is logged for every auto-baud packet, the reject line only for a
        // refused one.
        if (packet.size() > 2 && quint8(packet[2]) == 0x13) {
            QVERIFY(log.contains(QStringLiteral("[AutoBaud RAW] endpoint= 0x81 bytes= %1 hex= 5A A5 13").arg(packet.size())));
            QCOMPARE(log.contains(QStringLiteral("[AutoBaud REJECT] expected=12 bytes, sync=5A A5, cmd=13, payloadLen=3 payloadLen= 2")),
                     !reason.isEmpty());
        }
        if (reason == QLatin1String("invalid_resistor_status"))
            QVERIFY(log.contains(QStringLiteral("[USB] Invalid terminal resistor state: 2")));
    }

    void legacySplitter_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("discards");
        QTest::addColumn<int>("replies");
        QTest::addColumn<QByteArray>("rest");
        QTest::addRow("garbage then a reply") << QByteArray::fromHex("1122335aa5f100")
                                              << QStringList{"sync_mismatch totalBytes=3"} << 1 << QByteArray();
        // The 19 bytes are used up as 1 for the unknown command, 16 while searching for the next
        // sync mark, and 2 that stay in the buffer because they are too few to judge.
        QTest::addRow("a frame batch is not for 0x82") << frames28(0, 1)
                                                       << QStringList{"unknown_command totalBytes=1", "sync_mismatch totalBytes=16"}
                                                       << 0 << frames28(0, 1).right(2);
        // Here 1 + 2 bytes are dropped and the last 2 stay buffered, although they do not start
        // with the sync mark.
        QTest::addRow("bad filter length") << QByteArray::fromHex("5aa5160900")
                                           << QStringList{"unknown_command totalBytes=1", "sync_mismatch totalBytes=2"} << 0
                                           << QByteArray::fromHex("0900");
        // Only the first byte of the bad packet is dropped, then the search goes on through the
        // other 8. Skipping by the declared length instead could swallow the good reply that
        // follows.
        QTest::addRow("bad ack length") << QByteArray::fromHex("5aa5310700000000005aa5f100")
                                        << QStringList{"invalid_ack_length totalBytes=1", "sync_mismatch totalBytes=8"} << 1
                                        << QByteArray();
        QTest::addRow("incomplete waits") << QByteArray::fromHex("5aa531") << QStringList{} << 0 << QByteArray::fromHex("5aa531");
    }

    void legacySplitter()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, discards);
        QFETCH(int, replies);
        QFETCH(QByteArray, rest);
        SimulatedRig rig(Sim::standardDevice(), false);
        // The splitter keeps its remainder between calls, so the buffer is emptied here and again
        // at the end, or leftover bytes would join the next row's input.
        Peer::cmdRxBuffer().clear();
        QSignalSpy spy(dev(), &usbdevice::cmdResponseReceived);
        dev()->processCmdResponse(reinterpret_cast<const UCHAR *>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
        QCOMPARE(spy.count(), replies);
        if (replies)
            QCOMPARE(spy.first().at(1).toByteArray(), QByteArray::fromHex("f100"));
        const QStringList lines = readFile(rig.exeFolder() + QStringLiteral("/usb-rx-discard.log")).split(QLatin1Char('\n'));
        QStringList found;
        for (const QString &l : lines) {
            const int at = l.indexOf(QStringLiteral("reason="));
            // Takes the word after "reason=" (7 characters) and the eighth space-separated field
            // of the line, which must be totalBytes. A change in the field order of the log line
            // breaks this comparison.
            if (at >= 0)
                found << l.mid(at + 7).section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ') + l.section(QLatin1Char(' '), 7, 7);
        }
        QCOMPARE(found, discards);
        QCOMPARE(Peer::cmdRxBuffer(), rest);
        Peer::cmdRxBuffer().clear();
    }

    void ackAccounting()
    {
        SimulatedRig rig(Sim::standardDevice(), false);
        QList<int> seqs;
        QObject ctx;
        connect(dev(), &usbdevice::mcuAckReceived, &ctx, [&](ushort seq, int, qulonglong) { seqs << seq; },
                Qt::DirectConnection);
        // These totals keep growing over the life of the shared transport, so the checks below use
        // differences.
        const quint64 same = Peer::sameSeqACKs().load();
        const quint64 a81 = dev()->ack81();
        const quint64 a82 = dev()->ack82();
        // Both entries carry sequence number 7. Each one is still reported, and the second also
        // raises the count of repeated numbers.
        dev()->dispatchResponse(simwire::ackBatch(0, {{7, 0, 0}, {7, 2, 5}}), 0x81);
        QCOMPARE(seqs, (QList<int>{7, 7}));
        QCOMPARE(Peer::sameSeqACKs().load(), same + 1);
        // The word packs the endpoint into the top byte, the status into the next and the sequence
        // number into the low 16 bits: 0x81, 0x02 and 0x0007 here, then 0x82, 0x12 and 0x0009
        // below.
        QCOMPARE(dev()->lastAckWordValue(), 0x81020007u);
        dev()->dispatchResponse(simwire::ackBatch(0, {{9, 0x12, 0}}), 0x82);
        QCOMPARE(dev()->lastAckWordValue(), 0x82120009u);
        QCOMPARE(dev()->ack81(), a81 + 2);
        QCOMPARE(dev()->ack82(), a82 + 1);
    }

    void ackTimesWidenFromTheirOwnReference()
    {
        SimulatedRig rig(Sim::standardDevice(), false);
        QVERIFY(dev()->InitInterface());
        QByteArray time = command12(43200000000ull);
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(time.data()), 11));
        QList<qulonglong> times;
        QObject ctx;
        connect(dev(), &usbdevice::mcuAckReceived, &ctx, [&](ushort, int, qulonglong t) { times << t; },
                Qt::DirectConnection);
        // Only the low 32 bits of the time travel in the packet. The base set above restores the
        // upper part, and the entry's offset of 3 is added to the 100: 43200000103.
        dev()->dispatchResponse(simwire::ackBatch(quint32(43200000000ull) + 100, {{1, 0, 3}}), 0x81);
        QCOMPARE(times, QList<qulonglong>{43200000103ull});
    }

    void disconnectionEndsTheThreadLast_data()
    {
        QTest::addColumn<bool>("atSubmit");
        QTest::addColumn<int>("code");
        QTest::addRow("completion 1167") << false << 1167;
        QTest::addRow("immediate ReadPipe 433") << true << 433;
        QTest::addRow("completion 22") << false << 22;
    }

    void disconnectionEndsTheThreadLast()
    {
        QFETCH(bool, atSubmit);
        QFETCH(int, code);
        SimulatedRig rig(Sim::standardDevice(false), true);
        Recorder rec(dev());
        LogCapture log;
        QVERIFY(dev()->InitInterface());
        dev()->start();
        rig.firmware->sendFrames({simwire::RxRecord{0x123, 0, 0, 1, QByteArray("\x01", 1)}});
        // Waiting for this frame makes sure its batch has been emitted before the device goes
        // away, so the event order checked below is fixed.
        QVERIFY(waitUntil([&] { return rec.frameCount() == 1; }));
        // Half a packet stays in the fragment buffer.
        rig.firmware->sendRaw(0x81, frames28(0, 3).left(10));
        QVERIFY(waitUntil([&] { return Peer::fragmentBytes().load() == 10; }));
        if (atSubmit) {
            // The submit failure is armed before the unplug, so that a read issued afterwards
            // already meets it and reports the same code.
            Sim::instance().failRead(0x81, true, DWORD(code));
            Sim::instance().unplug(rig.device, DWORD(code));
        } else {
            Sim::instance().unplug(rig.device, DWORD(code));
        }
        QVERIFY(waitUntil([&] { return rec.eventList().size() == 2; }));
        QCOMPARE(rec.eventList(), (QStringList{QStringLiteral("frames:1"), QStringLiteral("disconnected:%1").arg(code)}));
        // The signal is emitted by the thread itself, so the thread can still be running when the
        // event is seen. Its end has to be awaited separately.
        QVERIFY(waitUntil([&] { return !dev()->isRunning(); }));
        QVERIFY(!dev()->isReceiving());
        // The 10 held bytes can never be completed now. They are logged as a residue of the close
        // instead of vanishing without trace.
        QVERIFY(readFile(rig.exeFolder() + QStringLiteral("/usb-rx-discard.log"))
                    .contains(QStringLiteral("endpoint=0x81 reason=close_remaining_bytes kind=close_residual totalBytes=10")));
        const int report = log.indexOf(QStringLiteral("【USB 接收链路终极核算报告】"));
        const int last = log.indexOf(QStringLiteral("[USB] 接收线程退出，通知上层设备已断开, Error: %1").arg(code));
        QVERIFY(report >= 0);
        // The disconnect message must follow the final report, so that whoever reacts to it finds
        // the accounting finished.
        QVERIFY(last > report);
        QVERIFY(log.contains(QStringLiteral("3. rxDataBuffer 滞留碎片长度: 10")));
    }

    void otherReadErrorsRetryWithoutSignal()
    {
        SimulatedRig rig(Sim::standardDevice(false), true);
        Recorder rec(dev());
        LogCapture log;
        // With true the read fails when it is submitted, with false when its result is collected.
        // The two log lines checked below confirm that each path was taken.
        Sim::instance().failRead(0x81, true, 31);
        Sim::instance().failRead(0x81, false, 30);
        QVERIFY(dev()->InitInterface());
        dev()->start();
        QVERIFY(waitUntil([&] { return log.contains(QStringLiteral("[USB-ERR] WinUsb_GetOverlappedResult 真实失败, Error: 30")); }));
        rig.firmware->sendFrames({simwire::RxRecord{0x10, 0, 0, 0, QByteArray()}});
        QVERIFY(waitUntil([&] { return rec.frameCount() == 1; }));
        QVERIFY(log.contains(QStringLiteral("[USB-ERR] WinUsb_ReadPipe 硬件报错! Error: 31")));
        dev()->stop();
        // The list must match exactly, so neither of the two errors may have raised a disconnect.
        QCOMPARE(rec.eventList(), QStringList{QStringLiteral("frames:1")});
    }

    void abnormalWaitCancelsAndCollectsTheRead()
    {
        SimulatedRig rig(Sim::standardDevice(false), true);
        Recorder rec(dev());
        LogCapture log;
        // Makes one wait of the reader return WAIT_FAILED, which is 0xFFFFFFFF and appears in the
        // log as 4294967295.
        Sim::instance().injectWaitResult(Sim::WaitSlot::Read, WAIT_FAILED, 1);
        QVERIFY(dev()->InitInterface());
        dev()->start();
        QVERIFY(waitUntil([&] { return log.contains(QStringLiteral("[USB-ERR] WaitForSingleObject 异常等待状态: 4294967295")); }));
        // A frame sent after the failed wait must still arrive once, which shows that the reader
        // went on to issue a usable read.
        rig.firmware->sendFrames({simwire::RxRecord{0x10, 0, 0, 0, QByteArray()}});
        QVERIFY(waitUntil([&] { return rec.frameCount() == 1; }));
    }

    void immediateReadCompletionIsProcessed()
    {
        SimulatedRig rig(Sim::standardDevice(false), true);
        Recorder rec(dev());
        Sim::instance().setImmediateCompletion(0x81, true);
        // Queued before the first read, so that every read completes at once.
        rig.firmware->sendFrames({simwire::RxRecord{0x11, 0, 0, 1, QByteArray("\x01", 1)}});
        rig.firmware->sendFrames({simwire::RxRecord{0x12, 0, 0, 1, QByteArray("\x02", 1)}});
        QVERIFY(dev()->InitInterface());
        dev()->start();
        QVERIFY(waitUntil([&] { return rec.frameCount() == 2; }));
        dev()->stop();
        // The simulated backend is shared by the tests, so the setting is taken back for those
        // that follow.
        Sim::instance().setImmediateCompletion(0x81, false);
    }

    void eventCreationFailureEndsTheThreadSilently()
    {
        SimulatedRig rig(Sim::standardDevice(false), false);
        Recorder rec(dev());
        LogCapture log;
        QVERIFY(dev()->InitInterface());
        // Armed after InitInterface() and just before start(), so that the failure hits the event
        // the receive thread needs. ERROR_NO_SYSTEM_RESOURCES is the 1450 in the log line.
        Sim::instance().failEventCreation(1, ERROR_NO_SYSTEM_RESOURCES);
        dev()->start();
        QVERIFY(waitUntil([&] { return !dev()->isRunning(); }));
        QVERIFY(log.contains(QStringLiteral("[USB-ERR] 创建事件对象失败, Error: 1450")));
        QVERIFY(rec.eventList().isEmpty());
    }

    void randomSplitsArriveIntactAtTenThousandFramesPerSecond()
    {
        SimulatedRig rig(Sim::standardDevice(false, 64), true);
        Recorder rec(dev());
        QVERIFY(dev()->InitInterface());
        dev()->start();
        SimulatedFirmware::Traffic traffic;
        traffic.framesPerSecond = 10000;
        traffic.totalFrames = 5000;
        // Packets are cut at random places, so the reader has to join fragments under load. The
        // fixed seed is there to make a failing run repeatable.
        traffic.randomSplits = true;
        traffic.seed = 7;
        rig.firmware->startTraffic(traffic);
        QVERIFY(waitUntil([&] { return rec.frameCount() >= 5000; }, 60000));
        dev()->stop();
        // Checked after the stop, when nothing more can arrive: a frame decoded twice would push
        // the count above 5000.
        QCOMPARE(rec.frameCount(), 5000);
        // Every frame is well formed and the times never run backwards within a packet order.
        quint64 previous = 0;
        for (const auto &b : rec.batchList()) {
            // The limit of 1000 is checked after a whole packet, so a batch may exceed it by the
            // frames of the last packet. The test allows 20 for that.
            QVERIFY(b.size() <= 1000 + 20);
            for (const CanFrame &f : b) {
                // A frame may lie up to 0x10000 µs (about 66 ms) behind the latest time seen.
                // Written as an addition, the check cannot underflow for small times.
                QVERIFY(f.timestampUs + 0x10000 >= previous);
                previous = qMax(previous, f.timestampUs);
                // A remote frame keeps its dlc but carries no data bytes, so its expected size is
                // 0.
                QCOMPARE(f.data.size(), int(f.isRtr ? 0 : f.dlc));
            }
        }
    }

    void heldFragmentOverTheLimitIsDropped()
    {
        // Held bytes of an incomplete packet never pass the limit; the limit is lowered
        // below one packet here, since the parser itself never holds more than that.
        struct Limit
        {
            // exchange() sets the lowered limit and returns the old one in a single step. The
            // destructor puts it back even when a failed check leaves the test early, and as the
            // object is declared before the rig, that happens after the rig is gone.
            const qint32 saved = Peer::fragmentLimit().exchange(100);
            ~Limit() { Peer::fragmentLimit() = saved; }
        } limit;
        SimulatedRig rig(Sim::standardDevice(false, 512), true);
        Recorder rec(dev());
        LogCapture log;
        QVERIFY(dev()->InitInterface());
        dev()->start();
        const QByteArray big = frames28(1000, 20); // 209 bytes
        // The 150 bytes are an incomplete packet of 209 and exceed the limit of 100, so they are
        // dropped instead of being held for the missing 59.
        rig.firmware->sendRaw(0x81, big.left(150));
        const QString dropped = QStringLiteral("[USB 0x81] receive fragment buffer exceeded limit; clearing");
        QVERIFY(waitUntil([&] { return log.contains(dropped); }));
        QCOMPARE(Peer::fragmentBytes().load(), 0);
        // The stream goes on with the next packet.
        rig.firmware->sendRaw(0x81, frames28(2000, 3, 0x300));
        QVERIFY(waitUntil([&] { return rec.frameCount() >= 3; }));
        dev()->stop();
        QList<quint32> ids;
        for (const auto &b : rec.batchList())
            for (const CanFrame &f : b)
                ids << f.canId;
        // None of the ids from 0x100 up may appear. The truncated packet has to vanish completely,
        // without lending its first frames to the next batch.
        QCOMPARE(ids, (QList<quint32>{0x300, 0x301, 0x302}));
        const QString discards = readFile(rig.exeFolder() + QStringLiteral("/usb-rx-discard.log"));
        QVERIFY2(discards.contains(QStringLiteral("reason=fragment_buffer_overflow")), qPrintable(discards));
        // The held bytes are dropped in one go and leave one entry, not one for each byte or
        // frame.
        QCOMPARE(discards.count(QStringLiteral("reason=fragment_buffer_overflow")), 1);
    }

    void garbageFloodIsCountedAndNeverBlocks()
    {
        SimulatedRig rig(Sim::standardDevice(false, 512), true);
        Recorder rec(dev());
        QVERIFY(dev()->InitInterface());
        dev()->start();
        // A fixed seed gives the same garbage on every run, since the output of this generator is
        // defined by the C++ standard.
        std::mt19937 rng(3);
        QByteArray junk;
        for (int i = 0; i < 20000; ++i)
            junk.append(char(rng() & 0xFF));
        // Truncated and corrupt packets between the garbage, then one good batch.
        junk += QByteArray::fromHex("5aa5280400000000005aa521050000000000");
        rig.firmware->sendRaw(0x81, junk);
        rig.firmware->sendFrames({simwire::RxRecord{0x7FF, 0, 0, 8, QByteArray(8, '\x55')}});
        QVERIFY(waitUntil([&] { return rec.frameCount() >= 1; }, 30000));
        dev()->stop();
        // A lower bound and not an exact count, because random bytes may happen to form a valid
        // frame of their own.
        QVERIFY(rec.frameCount() >= 1);
        QVERIFY(readFile(rig.exeFolder() + QStringLiteral("/usb-rx-discard.log")).contains(QStringLiteral("reason=sync_mismatch")));
    }

    void synchronousLegacyPollErrorIsStickyAndReportedOnce()
    {
        SimulatedRig rig(Sim::standardDevice(), true);
        QVERIFY(rig.openSynchronous());
        int disconnects = 0;
        QObject ctx;
        connect(dev(), &usbdevice::usbDisconnected, &ctx, [&](uint code) {
            QCOMPARE(code, 31u);
            ++disconnects;
        }, Qt::DirectConnection);
        rig.firmware->sendStrayAck(4, 0, true);
        // The acknowledgement proves that polling works before the error is injected. A timeout of
        // 0 returns at once, so the poll is repeated until the packet is there.
        QVERIFY(waitUntil([&] { return dev()->pollCommandResponses(0); }));
        Sim::instance().failRead(0x82, true, 31);
        LogCapture log;
        QVERIFY(!dev()->pollCommandResponses(0));
        // The error code is read straight after the call, before another Windows call can
        // overwrite it.
        QCOMPARE(GetLastError(), 31u);
        QVERIFY(!dev()->pollCommandResponses(0));
        // Only one failure was injected, so these later calls fail because the error is
        // remembered. They repeat the code but must not raise a second disconnect.
        QCOMPARE(dev()->readCommandResponses(0), -1);
        QCOMPARE(GetLastError(), 31u);
        QCOMPARE(disconnects, 1);
        QVERIFY(log.contains(QStringLiteral("[USB 0x82] read stopped after I/O error: 31 ; reconnect required")));
        // A new open clears the error.
        dev()->stop();
        QVERIFY(rig.openSynchronous());
        // 0 means that nothing was received, in contrast to -1 for an error.
        QCOMPARE(dev()->readCommandResponses(0), 0);
        QCOMPARE(disconnects, 1);
    }

    void cancelledLegacyReadIsNotSticky()
    {
        SimulatedRig rig(Sim::standardDevice(), true);
        QVERIFY(rig.openSynchronous());
        QCOMPARE(dev()->readCommandResponses(0), 0); // a read now pending
        // An empty script on 0x82 changes no read; it only reports when a reader
        // waits on the pending one, so the cancel below comes while the poller waits.
        Sim::instance().scriptReads(rig.device, 0x82, {});
        // Starts with a value other than the expected -1, so a poller that never stored a result
        // would be noticed.
        std::atomic<int> result{2};
        // The long timeout makes sure that the return comes from the cancel and not from the wait
        // running out.
        std::thread poller([&] { result = dev()->readCommandResponses(60000); });
        const bool waiting = Sim::instance().waitScriptConsumed(10000);
        dev()->cancelDataWrites();
        poller.join();
        // Checked only after the join. A failed check returns from the test, and destroying a
        // std::thread that is still joinable ends the whole program.
        QVERIFY(waiting);
        QCOMPARE(result.load(), -1);
        dev()->allowDataWrites();
        // After writes are allowed again, the poll returns 0 and not -1: unlike an I/O error, a
        // cancel leaves nothing behind and needs no new open.
        QCOMPARE(dev()->readCommandResponses(0), 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// below it, where the class is already known.
BRIVET_USB_TEST_MAIN(TstUsbReceive)
#include "tst_usbreceive.moc"
