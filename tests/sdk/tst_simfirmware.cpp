// The simulated adapter's firmware peer: its own encoders and decoders against
// the SDK's codec in both directions, every command of the wire protocol, the
// acknowledgement knobs and the demo bus profile.

#include "usb/usbtestsupport.h"

#include "protocol.h"

#include <QSet>


using Sim = SimulatedUsbBackend;
using simwire::RxRecord;

// The codec test fetches its frame lists from a data table, and Qt Test stores table values by
// their meta type, so the list type needs one.
Q_DECLARE_METATYPE(QList<CanFrame>)

namespace {

// The device tests share this one instance. Whatever a test leaves connected to it would outlast
// that test, which is why the slots below connect through a local context object.
usbdevice *dev() { return usbdevice::instance(); }

// Builds a frame for packTxBatch(). A rawDlc of 0xFF marks a frame without a DLC code of its own;
// the codec test then leaves the code on the wire unchecked. Payload bytes count up from 0x30, so
// a shifted or swapped byte shows in a comparison.
CanFrame txFrame(quint32 id, bool ext, bool fd, bool brs, bool esi, bool rtr, int len, int rawDlc = 0xFF)
{
    CanFrame f;
    f.canId = id;
    f.isExtended = ext;
    f.isFd = fd;
    f.isBrs = brs;
    f.isEsi = esi;
    f.isRtr = rtr;
    // This field holds a number of bytes, not the DLC code: a CAN FD frame of 64 bytes has 64
    // here.
    f.dlc = quint8(len);
    f.rawDlc = quint8(rawDlc);
    // A remote frame keeps its length in dlc but has no payload. The codec test compares data as
    // well, so the simulator's decoder must also return no bytes for it.
    if (!rtr)
        for (int i = 0; i < len; ++i)
            f.data.append(char(0x30 + i));
    return f;
}

// The simulator's signals reach this thread queued: serve them while waiting.
bool waitFor(const std::function<bool()> &done, int ms = 10000) { return waitUntil(done, ms, true); }

// The payload of a filter write (0x16, op 1) with request id 1: "off", or rules
// "s:ID/MASK" / "e:ID/MASK" separated by commas.
QByteArray filterWrite(const QString &rules)
{
    // The payload starts with the request id as two little-endian bytes, then the operation and a
    // zero byte. An on/off byte and the rule count follow, then nine bytes for each rule: kind,
    // identifier and mask.
    QByteArray p = QByteArray::fromHex("01000100");
    // "off" gives an empty list, so both the on/off byte and the count become 0 and no rule
    // follows.
    const QStringList list = rules == QLatin1String("off") ? QStringList() : rules.split(QLatin1Char(','));
    p.append(char(list.isEmpty() ? 0 : 1));
    p.append(char(list.size()));
    for (const QString &rule : list) {
        // Dropping the two characters of the kind prefix leaves identifier and mask, in the order
        // the wire wants them. "s:120/7F0" becomes 00, 20 01 00 00, F0 07 00 00.
        const QStringList parts = rule.mid(2).split(QLatin1Char('/'));
        p.append(char(rule.startsWith(QLatin1Char('e')) ? 1 : 0));
        for (const QString &value : parts) {
            const quint32 v = value.toUInt(nullptr, 16);
            for (int i = 0; i < 4; ++i)
                p.append(char((v >> (8 * i)) & 0xFF));
        }
    }
    return p;
}

} // namespace

// Qt Test runs the private slots and repeats a slot for each row of its _data() function. Device
// tests build a SimulatedRig, script its firmware, open the usbdevice and write commands; answers
// return in a reply buffer or through signals. Directly connected handlers run in the emitting
// thread, so they write to a Collected or an atomic that the test thread polls. The context object
// is declared after these, so it is destroyed first and drops the connections while the objects
// its lambdas refer to still exist.
class TstSimFirmware : public QObject
{
    Q_OBJECT

private slots:
    void codecBatchDecodesInTheSimulator_data()
    {
        QTest::addColumn<QList<CanFrame>>("frames");
        QTest::addColumn<quint16>("firstSeq");
        QTest::addRow("classic 8 bytes") << QList<CanFrame>{txFrame(0x123, false, false, false, false, false, 8)} << quint16(1);
        // Length 8 with raw code 12: classic CAN allows codes above 8 but still means eight bytes,
        // so the code has to travel apart from the length.
        QTest::addRow("remote with code 12") << QList<CanFrame>{txFrame(0x7FF, false, false, false, false, true, 8, 12)} << quint16(7);
        QTest::addRow("CAN FD with BRS and ESI, extended")
            << QList<CanFrame>{txFrame(0x1ABCDEF0, true, true, true, true, false, 64), txFrame(0x10, false, true, false, false, false, 12)}
            << quint16(0x8000);
        QList<CanFrame> ten;
        // Odd indexes are extended, index 3 is a remote frame, and i % 9 runs through the lengths
        // 0 to 8 and then back to 0. Mixed sizes make the decoder find each record's start from
        // the one before it.
        for (int i = 0; i < 10; ++i)
            ten << txFrame(0x100 + quint32(i), i % 2, false, false, false, i == 3, i % 9);
        // Starting at 0xFFFF gives the ten frames the numbers 65535, 0, 1 and so on up to 8.
        QTest::addRow("ten frames across the sequence wrap") << ten << quint16(0xFFFF);
    }

    // Packs with the SDK and unpacks with the simulator's own decoder, so an error has to be
    // present in both to go unnoticed. The same bytes then go through the device to check the
    // acknowledgement of each frame.
    void codecBatchDecodesInTheSimulator()
    {
        QFETCH(QList<CanFrame>, frames);
        QFETCH(quint16, firstSeq);
        const QByteArray packet = protocol::packTxBatch(frames, firstSeq);
        QVERIFY(!packet.isEmpty());
        const simwire::TxBatch batch = simwire::decodeTxBatch(packet);
        // The decoder's own error text becomes the failure message, which tells more than a bare
        // false.
        QVERIFY2(batch.valid, batch.error.constData());
        QCOMPARE(int(batch.count), frames.size());
        QCOMPARE(batch.firstSeq, firstSeq);
        for (int i = 0; i < frames.size(); ++i) {
            const CanFrame &f = frames[i];
            const simwire::TxRecord &r = batch.records[i];
            QCOMPARE(r.id, f.canId);
            QCOMPARE(bool(r.flags & simwire::Ext), f.isExtended);
            QCOMPARE(bool(r.flags & simwire::Rtr), f.isRtr);
            QCOMPARE(bool(r.flags & simwire::Fd), f.isFd);
            QCOMPARE(bool(r.flags & simwire::Brs), f.isBrs);
            QCOMPARE(bool(r.flags & simwire::Esi), f.isEsi);
            QCOMPARE(r.data, f.data);
            // Only a frame with an explicit code fixes what must be on the wire; for the others
            // the payload comparison covers the length.
            if (f.rawDlc != 0xFF)
                QCOMPARE(int(r.code), int(f.rawDlc));
        }
        // The simulator acknowledges first + i modulo 65536.
        SimulatedRig rig;
        // The rig is created only here, since the decoding above works on plain bytes and needs no
        // device.
        QVERIFY(rig.openSynchronous());
        Collected<int> acked;
        QObject ctx;
        connect(dev(), &usbdevice::mcuAckReceived, &ctx, [&](ushort seq, int, qulonglong) { acked.append(seq); },
                Qt::DirectConnection);
        // writeTxPacket() takes a pointer to non-const bytes, so it gets a copy and the packet
        // stays const.
        QByteArray bytes = packet;
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(bytes.data()), quint32(bytes.size()), firstSeq, 1000));
        QVERIFY(waitFor([&] { return acked.size() == frames.size(); }));
        // The cast to quint16 does the wrap: with firstSeq 0xFFFF, index 1 gives 65536, which
        // becomes 0. The comparison by index also requires the acknowledgements to arrive in
        // sending order.
        for (int i = 0; i < frames.size(); ++i)
            QCOMPARE(acked.items()[i], int(quint16(firstSeq + i)));
        dev()->stop();
    }

    void simulatorBatchDecodesInTheCodec_data()
    {
        QTest::addColumn<QList<RxRecord>>("records");
        QList<RxRecord> everyCode;
        // Each of the sixteen codes appears once as CAN FD and once as classic, because codes
        // above 8 mean longer payloads in CAN FD but still eight bytes in classic CAN. The code
        // also serves as time offset and as part of the identifier, so swapped records are
        // noticed.
        for (int code = 0; code < 16; ++code) {
            everyCode << RxRecord{0x100u + quint32(code), quint16(code), simwire::Fd, quint8(code), QByteArray()};
            everyCode << RxRecord{0x200u + quint32(code), quint16(code), 0, quint8(code), QByteArray()};
        }
        QTest::addRow("every DLC code, FD and classic") << everyCode;
        QTest::addRow("extended remote") << QList<RxRecord>{RxRecord{0x1FFFFFFF, 9, simwire::Ext | simwire::Rtr, 8, QByteArray()}};
        // 0xFFFF is the largest offset the 16-bit field can hold, so adding it to the base time
        // carries into the upper half.
        QTest::addRow("FD with BRS and ESI") << QList<RxRecord>{RxRecord{0x55, 0xFFFF, simwire::Fd | simwire::Brs | simwire::Esi, 15, QByteArray()}};
    }

    // The opposite direction: the simulator encodes and the SDK decodes. Expected sizes are
    // calculated from flags and code, as the records in the table have no payload of their own.
    void simulatorBatchDecodesInTheCodec()
    {
        QFETCH(QList<RxRecord>, records);
        const QByteArray packet = simwire::frameBatch(0x01020304, records);
        QList<CanFrame> frames;
        QVERIFY(protocol::buildCanFramesFromBatch(packet, frames));
        QCOMPARE(frames.size(), records.size());
        for (int i = 0; i < frames.size(); ++i) {
            const RxRecord &r = records[i];
            const CanFrame &f = frames[i];
            QCOMPARE(f.canId, r.id);
            // The batch has one base time and each record a 16-bit offset from it. The row with
            // offset 0xFFFF gives 0x01020304 + 0xFFFF = 0x01030303.
            QCOMPARE(f.timestampUs, 0x01020304ull + r.offsetUs);
            QCOMPARE(int(f.rawDlc), int(r.code));
            QCOMPARE(f.isFd, bool(r.flags & simwire::Fd));
            QCOMPARE(f.isRtr, bool(r.flags & simwire::Rtr));
            QCOMPARE(f.isExtended, bool(r.flags & simwire::Ext));
            QCOMPARE(f.isBrs, bool(r.flags & simwire::Brs));
            QCOMPARE(f.isEsi, bool(r.flags & simwire::Esi));
            QCOMPARE(f.data.size(), simwire::dataBytes(r.flags, r.code));
            // dlc is the length in bytes while rawDlc keeps the code. A classic frame with code 12
            // therefore has dlc 8 and rawDlc 12.
            QCOMPARE(int(f.dlc), (r.flags & simwire::Fd) ? simwire::fdBytes(r.code) : qMin<int>(r.code, 8));
        }
    }

    void simulatorAcksDecodeInTheCodec()
    {
        // The two entries put the limits side by side: the last sequence number followed by 0
        // after the wrap, and the smallest useful offset followed by the largest. Each entry is
        // given as sequence number, status and offset.
        const QByteArray packet = simwire::ackBatch(0xAABBCCDD, {{0xFFFF, 0, 1}, {0, 0x12, 0xFFFF}});
        BrivetTxAckBatch batch;
        QVERIFY(protocol::decodeTxAckBatch(packet, batch));
        // Packed fields are read by value, never bound to a reference.
        QCOMPARE(quint32(batch.deviceTimeUs), 0xAABBCCDDu);
        // The length counts the entries in bytes: two entries of five bytes each, made of a 16-bit
        // number, an 8-bit status and a 16-bit offset.
        QCOMPARE(quint16(batch.length), quint16(10));
        QCOMPARE(batch.entries.size(), 2);
        QCOMPARE(quint16(batch.entries[0].seq), quint16(0xFFFF));
        QCOMPARE(quint8(batch.entries[1].status), quint8(0x12));
        QCOMPARE(quint16(batch.entries[1].offsetUs), quint16(0xFFFF));
    }

    void deviceReplyAndTimeBase()
    {
        SimulatedRig rig;
        // The version parts are printed in decimal, and 10 and 255 would come out differently in
        // hexadecimal. The six bytes before them appear as lower-case hexadecimal text.
        rig.firmware->setDeviceInfo(QByteArray::fromHex("a1b2c3d4e5f6"), 2, 10, 255);
        QVERIFY(dev()->InitInterface());
        dev()->start();
        QByteArray reply;
        QVERIFY(dev()->SendCommandSync(0x12, command12(3600000000ull), reply, 5000));
        QCOMPARE(protocol::ParseDeviceInfo(reply.constData(), int(reply.size())), QStringLiteral("a1b2c3d4e5f6-V2.10.255"));
        QVERIFY(rig.firmware->clockUs() >= 3600000000ull);
        // The clock runs on from the time that was sent, so an exact match is impossible. The
        // upper limit allows 60 seconds, enough for a slow machine, yet it still catches a wrong
        // unit or a clock that ignored the command.
        QVERIFY(rig.firmware->clockUs() < 3600000000ull + 60000000ull);
        // A wrong length never reaches the exchange.
        rig.firmware->setReplyKnobs(0x12, {false, 0, -1, 8, false});
        // The discarded reply leaves the call waiting until its time is up, so a limit of 300 ms
        // keeps the test short.
        QVERIFY(!dev()->SendCommandSync(0x12, command12(0), reply, 300));
        QVERIFY(readFile(rig.exeFolder() + QStringLiteral("/usb-rx-discard.log")).contains(QStringLiteral("reason=invalid_device_info_length")));
    }

    void openRecordsTheTimingAndReplies()
    {
        SimulatedRig rig;
        QVERIFY(dev()->InitInterface());
        dev()->start();
        CanBaudConfig config;
        config.isCanFdMode = 1;
        config.channelIndex = 0;
        // Both timings fit one clock, counting the fixed sync segment as one quantum: 500000 * (1
        // + 15 + 4) * 6 and 2000000 * (1 + 11 + 3) * 2 are both 60 MHz. A changed divider or
        // segment needs the others adjusted to match.
        config.nom_baudRate = 500000;
        config.nom_brp = 6;
        config.nom_bs1 = 15;
        config.nom_bs2 = 4;
        config.nom_sjw = 3;
        config.data_baudRate = 2000000;
        config.data_brp = 2;
        config.data_bs1 = 11;
        config.data_bs2 = 3;
        config.data_sjw = 2;
        QByteArray reply;
        QVERIFY(dev()->SendCommandSync(0x14, protocol::GetOpenCanCmd(config), reply, 5000));
        QCOMPARE(reply, QByteArray::fromHex("1401"));
        // The recorded bytes are compared with the first 20 bytes of the struct in memory, so the
        // check depends on its field order and packing as much as on the values.
        QCOMPARE(rig.firmware->lastOpenConfig(), QByteArray(reinterpret_cast<const char *>(&config), 20));
        // The second byte of the reply is the result: 1 in the answer above, 0 once the firmware
        // is told to fail. SendCommandSync() still returns true, because a refusal is also an
        // answer.
        rig.firmware->setOpenResult(0, true);
        QVERIFY(dev()->SendCommandSync(0x14, protocol::GetOpenCanCmd(config), reply, 5000));
        QCOMPARE(reply, QByteArray::fromHex("1400"));
    }

    void terminationReports_data()
    {
        // An override of -1 lets the firmware report the state it was given, while another value
        // is reported in its place. 2 is neither on nor off, so the SDK has to discard that
        // report.
        QTest::addColumn<bool>("enable");
        QTest::addColumn<int>("override");
        QTest::addColumn<int>("expected"); // -1: discarded
        QTest::addRow("on") << true << -1 << 1;
        QTest::addRow("off") << false << -1 << 0;
        QTest::addRow("invalid value") << true << 2 << -1;
    }

    void terminationReports()
    {
        QFETCH(bool, enable);
        QFETCH(int, override);
        QFETCH(int, expected);
        SimulatedRig rig;
        rig.firmware->setTerminationReport(true, override);
        QVERIFY(dev()->InitInterface());
        dev()->start();
        // Collected in this thread: the signal comes from the receive thread.
        Collected<bool> states;
        QObject ctx;
        connect(dev(), &usbdevice::terminalResistorStatusReceived, &ctx, [&](bool on) { states.append(on); },
                Qt::DirectConnection);
        QByteArray cmd = protocol::GetSetTerminalResistorCmd(0, enable);
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(cmd.data()), 5));
        if (expected < 0) {
            QVERIFY(waitFor([&] {
                // A signal that never comes cannot be waited for. The log entry shows that the
                // report was received and rejected, and only after that does an empty list of
                // states mean anything.
                return readFile(rig.exeFolder() + QStringLiteral("/usb-rx-discard.log")).contains(QStringLiteral("invalid_resistor_status"));
            }));
            QCOMPARE(states.size(), 0);
        } else {
            QVERIFY(waitFor([&] { return states.size() > 0; }));
            QCOMPARE(states.items().first(), expected == 1);
        }
        dev()->stop();
        // The override changes only what is reported. In the row with the invalid value the
        // firmware has still switched the resistor on, so 1 is expected there too.
        QCOMPARE(rig.firmware->terminationState(), enable ? 1 : 0);
    }

    void classicScanScript()
    {
        SimulatedRig rig;
        rig.firmware->setAutoBaudScript({{0, 250, 0}, {5, 500, 1}, {10, 0, 16}});
        QVERIFY(dev()->InitInterface());
        dev()->start();
        Collected<std::pair<int, int>> results;
        QObject ctx;
        connect(dev(), &usbdevice::autoBaudResultReceived, &ctx,
                [&](ushort kbps, uchar status) { results.append(std::make_pair(int(kbps), int(status))); },
                Qt::DirectConnection);
        QByteArray cmd = protocol::GetAutoCanBaud(0);
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(cmd.data()), 4));
        // One command yields several results, one for each script entry, so the test waits for all
        // three before it stops the device and looks at single entries.
        QVERIFY(waitFor([&] { return results.size() == 3; }));
        dev()->stop();
        QCOMPARE(results.items()[1], std::make_pair(500, 1));
        // For the last entry only the status is checked, not the rate that comes with it.
        QCOMPARE(results.items()[2].second, 16);
    }

    void filterStoreReadAndWrite()
    {
        SimulatedRig rig;
        rig.firmware->setFilterStore(true, {{0, 0x123, 0x7FF}}, 8);
        QVERIFY(dev()->InitInterface());
        dev()->start();
        Collected<QByteArray> replies;
        QObject ctx;
        connect(dev(), &usbdevice::extendedControlResponse, &ctx, [&](uchar code, const QByteArray &p) {
            // Other control codes must not be counted, because the waits below rely on the exact
            // number of replies. Building the array from pointer and size copies the bytes, so the
            // stored reply does not depend on the buffer behind p.
            if (code == 0x16)
                replies.append(QByteArray(p.constData(), p.size()));
        }, Qt::DirectConnection);
        QByteArray read = protocol::makeExtendedControlRequest(0x16, QByteArray::fromHex("01000000"));
        // The frame is 5A A5, the code, a little-endian payload length and the payload. Four
        // payload bytes give 2 + 1 + 2 + 4 = 9 bytes, hence the cut of the ten-byte literal.
        QCOMPARE(read, QByteArray::fromHex("5aa51604000100000000").left(9));
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(read.data()), static_cast<unsigned long>(read.size())));
        QVERIFY(waitFor([&] { return replies.size() == 1; }));
        // The reply repeats request id and operation, then has a zero byte and the status 0.
        // On/off 1, one rule and the 8 given to setFilterStore() follow. After this header comes
        // the rule itself in the same nine-byte form that a write uses.
        QCOMPARE(replies.items()[0], QByteArray::fromHex("0100000000010108") + QByteArray::fromHex("0023010000ff070000"));
        // Write two extended rules.
        QByteArray payload = QByteArray::fromHex("0200010001 02");
        // Identifier and mask are little-endian: 78 56 34 12 is read as 0x12345678, which the
        // check on the stored rules below expects. fromHex() skips the spaces.
        payload += QByteArray::fromHex("01 78563412 ffffff1f");
        payload += QByteArray::fromHex("01 00000010 000000f0");
        QByteArray write = protocol::makeExtendedControlRequest(0x16, payload);
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(write.data()), static_cast<unsigned long>(write.size())));
        QVERIFY(waitFor([&] { return replies.size() == 2; }));
        // A write is answered with the eight header bytes alone; the count of 2 confirms the new
        // rules without sending them back.
        QCOMPARE(replies.items()[1], QByteArray::fromHex("0200010000010208"));
        QCOMPARE(rig.firmware->filterRules().size(), 2);
        QCOMPARE(rig.firmware->filterRules()[0].id, 0x12345678u);
        // Knobs: a refusing status and a wrong echo.
        SimulatedFirmware::FilterKnobs k;
        k.status = 4;
        k.wrongByte3 = true;
        rig.firmware->setFilterKnobs(k);
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(read.data()), static_cast<unsigned long>(read.size())));
        QVERIFY(waitFor([&] { return replies.size() == 3; }));
        // These three bytes are the operation, the zero byte that the knob turned into 1, and the
        // refusing status 4. The rest of the reply is left unchecked.
        QCOMPARE(replies.items()[2].mid(2, 3), QByteArray::fromHex("000104"));
        dev()->stop();
    }

    // The acceptance filter written with the wire protocol's filter command (0x16, op 1), then
    // frames of the bus: a rule passes a frame of its own kind when the identifier agrees with
    // the rule's in every bit of the mask.
    void acceptanceFilter_data()
    {
        QTest::addColumn<QString>("rules"); // "s:ID/MASK" or "e:ID/MASK", comma separated; "off": pass all
        QTest::addColumn<bool>("extended");
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("passes");
        QTest::addRow("off: standard") << "off" << false << 0x123u << true;
        QTest::addRow("off: extended") << "off" << true << 0x1ABCDEFu << true;
        QTest::addRow("exact standard: that id") << "s:123/7FF" << false << 0x123u << true;
        QTest::addRow("exact standard: its neighbour") << "s:123/7FF" << false << 0x124u << false;
        QTest::addRow("exact standard: the same number extended") << "s:123/7FF" << true << 0x123u << false;
        QTest::addRow("standard group 0x120-0x12F: 0x12F") << "s:120/7F0" << false << 0x12Fu << true;
        QTest::addRow("standard group 0x120-0x12F: 0x130") << "s:120/7F0" << false << 0x130u << false;
        // Rule and frame are compared after masking: 0x1FF & 0x700 and 0x100 & 0x700 are both
        // 0x100, so the frame passes although its low bits differ.
        QTest::addRow("bits outside the mask do not count") << "s:1FF/700" << false << 0x100u << true;
        QTest::addRow("standard mask 0: any standard") << "s:000/000" << false << 0x7FFu << true;
        QTest::addRow("standard mask 0: no extended") << "s:000/000" << true << 0x1u << false;
        QTest::addRow("extended group: inside") << "e:18FF0000/1FFF0000" << true << 0x18FF1234u << true;
        QTest::addRow("extended group: outside") << "e:18FF0000/1FFF0000" << true << 0x18FE1234u << false;
        QTest::addRow("extended group: a standard frame") << "e:18FF0000/1FFF0000" << false << 0x0u << false;
        QTest::addRow("exact extended: that id") << "e:1ABCDEF/1FFFFFFF" << true << 0x1ABCDEFu << true;
        QTest::addRow("exact extended: one bit off") << "e:1ABCDEF/1FFFFFFF" << true << 0x1ABCDEEu << false;
        QTest::addRow("two rules: the first") << "s:100/7FF,e:1ABCDEF/1FFFFFFF" << false << 0x100u << true;
        QTest::addRow("two rules: the second") << "s:100/7FF,e:1ABCDEF/1FFFFFFF" << true << 0x1ABCDEFu << true;
        // The number 0x100 agrees with the first rule but the frame is extended, and the second
        // rule is of the right kind but has another number. A filter that mixed the two conditions
        // across rules would let it through.
        QTest::addRow("two rules: neither") << "s:100/7FF,e:1ABCDEF/1FFFFFFF" << true << 0x100u << false;
        // The matching rule stands last, so a search that ends too early fails here.
        QTest::addRow("eight rules: the last") << "s:1/7FF,s:2/7FF,s:3/7FF,s:4/7FF,s:5/7FF,s:6/7FF,s:7/7FF,s:8/7FF"
                                               << false << 0x8u << true;
        QTest::addRow("eight rules: none of them") << "s:1/7FF,s:2/7FF,s:3/7FF,s:4/7FF,s:5/7FF,s:6/7FF,s:7/7FF,s:8/7FF"
                                                   << false << 0x9u << false;
    }
    // Checks each row twice: by asking the firmware's accepts() directly, and by putting the frame
    // on the bus and looking at what reaches the application.
    void acceptanceFilter()
    {
        QFETCH(QString, rules);
        QFETCH(bool, extended);
        QFETCH(uint, id);
        QFETCH(bool, passes);
        SimulatedRig rig;
        // A filter left on by an earlier write must give way to the new one.
        rig.firmware->setFilterStore(true, {{0, 0x7FF, 0x7FF}}, 8);
        QVERIFY(dev()->InitInterface());
        dev()->start();
        Collected<CanFrame> frames;
        std::atomic<int> replies{0};
        QObject ctx;
        connect(dev(), &usbdevice::extendedControlResponse, &ctx, [&](uchar code, const QByteArray &) {
            replies += code == 0x16 ? 1 : 0;
        }, Qt::DirectConnection);
        connect(dev(), &usbdevice::framesReceivedBatch, &ctx, [&](const QList<CanFrame> &f) {
            for (const CanFrame &c : f)
                frames.append(c);
        }, Qt::DirectConnection);
        QByteArray write = protocol::makeExtendedControlRequest(0x16, filterWrite(rules));
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(write.data()), static_cast<unsigned long>(write.size())));
        // The reply shows that the write has been handled. Without this wait the frame could meet
        // the old rule, which lets only 0x7FF pass.
        QVERIFY(waitFor([&] { return replies.load() == 1; }));

        simwire::RxRecord record;
        record.id = id;
        record.flags = extended ? simwire::Ext : 0;
        record.code = 8;
        QCOMPARE(rig.firmware->accepts(record), passes);
        // On the bus: the frame, then one the test knows passes (the filter is off for it).
        rig.firmware->sendBusFrames({record});
        // The filter goes off only after the frame under test was sent; earlier, a frame that
        // should be stopped would get through.
        rig.firmware->setFilterStore(false, {}, 8);
        simwire::RxRecord marker;
        // The marker ends the wait in rows where nothing else arrives. It is sent after the frame
        // under test, so once it is here that frame has either come or been stopped, and no fixed
        // delay is needed. No row uses 0x7AB, so the two cannot be confused.
        marker.id = 0x7AB;
        marker.code = 1;
        rig.firmware->sendBusFrames({marker});
        QVERIFY(waitFor([&] { return !frames.items().isEmpty() && frames.items().last().canId == 0x7AB; }));
        dev()->stop();
        QList<quint32> ids;
        for (const CanFrame &f : frames.items())
            ids << f.canId;
        // Comparing the whole list also catches a frame delivered twice or in the wrong order.
        QCOMPARE(ids, passes ? (QList<quint32>{id, 0x7AB}) : (QList<quint32>{0x7AB}));
    }

    void fdScanStartProgressFinalAndCancel()
    {
        SimulatedRig rig;
        SimulatedFirmware::FdScanScript script;
        script.progressReports = 2;
        script.intervalMs = 5;
        rig.firmware->setFdScanScript(script);
        QVERIFY(dev()->InitInterface());
        dev()->start();
        Collected<QByteArray> replies;
        QObject ctx;
        connect(dev(), &usbdevice::extendedControlResponse, &ctx, [&](uchar code, const QByteArray &p) {
            if (code == 0x18)
                replies.append(QByteArray(p.constData(), p.size()));
        }, Qt::DirectConnection);
        QByteArray start = protocol::makeExtendedControlRequest(0x18, QByteArray::fromHex("020000000000"));
        QCOMPARE(start, QByteArray::fromHex("5aa51806000200000000 00"));
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(start.data()), 11));
        // Four replies make up a complete scan: the answer to the start, two progress reports and
        // the final result.
        QVERIFY(waitFor([&] { return replies.size() == 4; }));
        // Byte 4 tells the kind of message: 0 an answer, 1 progress, 2 the final result. Byte 5 is
        // the status, and bytes 6-7 are the id of the request that started the scan, here 2.
        QCOMPARE(replies.items()[0].left(8), QByteArray::fromHex("0200000000000200"));
        QCOMPARE(int(replies.items()[1][4]), 1); // progress
        // Elements of a QByteArray are plain char, which may be signed, so both are made unsigned
        // before they are compared.
        QVERIFY(quint8(replies.items()[1][8]) <= quint8(replies.items()[1][9]));
        QCOMPARE(int(replies.items()[3][4]), 2); // final
        QCOMPARE(int(replies.items()[3][5]), 0x10);
        QCOMPARE(simwire::getU32(replies.items()[3], 10), 500000u);
        QCOMPARE(simwire::getU32(replies.items()[3], 14), 2000000u);
        // Cancelling a scan that is over: status 4.
        QByteArray cancel = protocol::makeExtendedControlRequest(0x18, QByteArray::fromHex("030001000200"));
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(cancel.data()), 11));
        QVERIFY(waitFor([&] { return replies.size() == 5; }));
        // The cancel has its own request id 3 and names scan 2 in its last two bytes; the answer
        // returns both, which keeps the two apart.
        QCOMPARE(replies.items()[4].left(8), QByteArray::fromHex("0300010000040200"));
        // A running scan is cancelled with a reply, then a final 0x13.
        script.intervalMs = 5000;
        // With 5000 ms between reports the scan is still running when the cancel arrives. The
        // script has to be set before the start command, as the 5 ms of the earlier script would
        // let the scan end first.
        rig.firmware->setFdScanScript(script);
        QByteArray again = protocol::makeExtendedControlRequest(0x18, QByteArray::fromHex("050000000000"));
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(again.data()), 11));
        // The answer to the start is awaited first, so that the cancel below meets a scan that is
        // known to have begun.
        QVERIFY(waitFor([&] { return replies.size() == 6; }));
        QByteArray stop = protocol::makeExtendedControlRequest(0x18, QByteArray::fromHex("060001000500"));
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(stop.data()), 11));
        // Two more messages are due: the answer to the cancel, under request id 6, and the final
        // result of scan 5.
        QVERIFY(waitFor([&] { return replies.size() == 8; }));
        QCOMPARE(replies.items()[6].left(8), QByteArray::fromHex("0600010000000500"));
        QCOMPARE(int(replies.items()[7][4]), 2);
        QCOMPARE(int(replies.items()[7][5]), 0x13);
        dev()->stop();
    }

    void firmwareProgrammingChecksTheCrc_data()
    {
        QTest::addColumn<bool>("goodCrc");
        QTest::addColumn<int>("status");
        QTest::addRow("matching image") << true << 0;
        QTest::addRow("wrong CRC") << false << 1;
    }

    // Goes through a whole update in order: version, start with the image size, data blocks, end
    // with size and CRC. Each step waits for its reply before the next, and the verdict on the CRC
    // comes only with the last one.
    void firmwareProgrammingChecksTheCrc()
    {
        QFETCH(bool, goodCrc);
        QFETCH(int, status);
        SimulatedRig rig;
        rig.firmware->setIapVersion(0x01020003);
        QVERIFY(dev()->InitInterface());
        dev()->start();
        QByteArray reply;
        QVERIFY(dev()->SendCommandSync(0xF0, protocol::getIapVersionCmd(), reply, 5000));
        // The version is sent with its lowest byte first, so 0x01020003 appears as 03 00 02 01
        // after the command code.
        QCOMPARE(reply, QByteArray::fromHex("f003000201"));
        // Seventy bytes do not divide by the block size of 32, so the loop sends 32, 32 and 6
        // bytes at offsets 0, 32 and 64 and covers a short last block. The values wrap at 256:
        // index 37 gives 259, stored as 3.
        QByteArray image;
        for (int i = 0; i < 70; ++i)
            image.append(char(i * 7));
        QVERIFY(dev()->SendCommandSync(0xF1, protocol::getIapStartCmd(0x01030000, quint32(image.size())), reply, 5000));
        QCOMPARE(reply, QByteArray::fromHex("f100"));
        for (int offset = 0; offset < image.size(); offset += 32) {
            QVERIFY(dev()->SendCommandSync(0xF2, protocol::getIapDataCmd(quint32(offset), image.mid(offset, 32)), reply, 5000));
            QCOMPARE(reply, QByteArray::fromHex("f200"));
        }
        QCOMPARE(rig.firmware->iapImage(), image);
        // CRC-32/MPEG-2 check value of "123456789".
        QCOMPARE(simwire::crc32Mpeg2("123456789"), 0x0376E6E7u);
        // Flipping the lowest bit gives a CRC that is certain to be wrong but differs as little as
        // possible.
        const quint32 crc = simwire::crc32Mpeg2(image) ^ (goodCrc ? 0 : 1);
        QVERIFY(dev()->SendCommandSync(0xF3, protocol::getIapEndCmd(quint32(image.size()), crc), reply, 5000));
        QCOMPARE(reply, QByteArray::fromHex("f3") + QByteArray(1, char(status)));
    }

    void resetUnplugsAndReplugs()
    {
        SimulatedRig rig(Sim::standardDevice(false));
        rig.firmware->setReplugAfterReset(0);
        QVERIFY(dev()->InitInterface());
        dev()->start();
        Collected<uint> codes;
        QObject ctx;
        connect(dev(), &usbdevice::usbDisconnected, &ctx, [&](uint code) { codes.append(code); }, Qt::DirectConnection);
        QByteArray reset = protocol::GetResetCmd();
        QVERIFY(dev()->WriteCommand(reinterpret_cast<UCHAR *>(reset.data()), 3));
        QVERIFY(waitFor([&] { return codes.size() > 0; }));
        QCOMPARE(codes.items().first(), 1167u);
        dev()->stop();
        // The device goes away and comes back by itself, so its presence is polled before it is
        // opened again. Opening it too early would test the gap instead of the return.
        QVERIFY(waitFor([&] { return Sim::instance().isPresent(rig.device); }));
        QVERIFY(dev()->InitInterface());
    }

    void acknowledgementKnobs()
    {
        SimulatedRig rig;
        QVERIFY(rig.openSynchronous());
        Collected<QString> acks;
        QObject ctx;
        connect(dev(), &usbdevice::mcuAckReceived, &ctx, [&](ushort seq, int status, qulonglong) {
            acks.append(QStringLiteral("%1:%2").arg(seq).arg(status));
        }, Qt::DirectConnection);
        // Sends one batch of one-byte frames numbered upwards from seq, so a policy set for a
        // single number applies to one frame within a batch. It returns whether the write went
        // through, not whether the frames were accepted.
        auto send = [&](quint16 seq, int frames) {
            QList<CanFrame> list;
            for (int i = 0; i < frames; ++i)
                list << txFrame(0x100, false, false, false, false, false, 1);
            QByteArray b = protocol::packTxBatch(list, seq);
            return dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), seq, 1000);
        };
        SimulatedFirmware::AckPolicy drop;
        drop.drop = true;
        rig.firmware->setAckPolicyForSeq(11, drop);
        SimulatedFirmware::AckPolicy refuse;
        refuse.refuseFirst = 1;
        refuse.refuseStatus = 3;
        rig.firmware->setAckPolicyForSeq(12, refuse);
        SimulatedFirmware::AckPolicy twice;
        twice.duplicate = true;
        twice.onLegacyIn = true;
        rig.firmware->setAckPolicyForSeq(13, twice);
        QVERIFY(send(10, 4)); // 10 plain, 11 dropped, 12 refused once, 13 twice on 0x82
        // Four acknowledgements are due: one for 10, none for 11, one refusal for 12 and two for
        // 13. The poll is for the pair on IN 0x82; the later waits manage without it.
        QVERIFY(waitFor([&] { dev()->pollCommandResponses(0); return acks.size() == 4; }));
        // IN 0x81 and IN 0x82 are read by different threads: compare without their interleaving.
        QStringList first = acks.items();
        first.sort();
        QCOMPARE(first, (QStringList{"10:0", "12:3", "13:0", "13:0"}));
        // refuseFirst is 1 and the first attempt used it up, so the same number now gets status 0.
        QVERIFY(send(12, 1)); // the retransmission is accepted
        QVERIFY(waitFor([&] { return acks.size() == 5; }));
        QCOMPARE(acks.items().last(), QStringLiteral("12:0"));
        // Nothing was sent under 999, yet the signal still reports it: matching acknowledgements
        // to frames is left to the receiver of the signal.
        rig.firmware->sendStrayAck(999, 0);
        QVERIFY(waitFor([&] { return acks.size() == 6; }));
        QCOMPARE(acks.items().last(), QStringLiteral("999:0"));
        // Manual mode holds acknowledgements until released one by one.
        rig.firmware->setManualAcks(true);
        QVERIFY(send(20, 2));
        // The wait looks at the firmware's own count, because held acknowledgements cause no
        // signal. Only then does the unchanged total of 6 prove that they are being held.
        QVERIFY(waitFor([&] { return rig.firmware->heldAcks() == 2; }));
        QCOMPARE(acks.size(), 6);
        rig.firmware->releaseAcks(1);
        QVERIFY(waitFor([&] { return acks.size() == 7; }));
        // The oldest goes first: 20 is released and 21 stays held.
        QCOMPARE(acks.items().last(), QStringLiteral("20:0"));
        QCOMPARE(rig.firmware->heldAcks(), 1);
        // The count has to be 0 here, or the wait for exactly 1 below would say nothing about the
        // malformed batch.
        QCOMPARE(rig.firmware->protocolViolations(), 0);
        // A malformed batch is a violation and is not acknowledged.
        QByteArray bad = QByteArray::fromHex("5aa532000000 0000");
        // The write itself succeeds, since the transport passes the bytes on; the fault is noticed
        // only by the firmware, which counts it.
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(bad.data()), 8, 0, 1000));
        QVERIFY(waitFor([&] { return rig.firmware->protocolViolations() == 1; }));
        dev()->stop();
    }

    void longStreamsAreSplitOverPackets()
    {
        SimulatedRig rig(Sim::standardDevice(false, 512));
        QVERIFY(dev()->InitInterface());
        std::atomic<qint64> received{0};
        QObject ctx;
        connect(dev(), &usbdevice::framesReceivedBatch, &ctx, [&](const QList<CanFrame> &f) { received += f.size(); },
                Qt::DirectConnection);
        // Started only after the connection is made, so that no batch can arrive uncounted.
        dev()->start();
        SimulatedFirmware::Traffic t;
        t.framesPerSecond = 200000;
        // 131073 is 2 * 65536 + 1, so a 16-bit frame count anywhere on the way would wrap twice
        // and the total would not match. At 20000 frames per packet this takes at least seven
        // packets.
        t.totalFrames = 131073;
        t.fdShare = 0.0;
        t.codes = {0};
        t.framesPerPacket = 20000;
        rig.firmware->startTraffic(t);
        // At 200000 frames per second the stream lasts about 0.66 seconds, so the two minutes are
        // only a margin for slow machines. The test for equality means a single lost frame ends in
        // a timeout.
        QVERIFY(waitFor([&] { return received.load() == 131073; }, 120000));
        dev()->stop();
        QCOMPARE(rig.firmware->framesGenerated(), 131073ll);
    }

    // The demo bus as the channel's mode lets the controller see it: classic frames on a
    // classic channel, CAN FD frames as well on a CAN FD channel.
    void demoProfileRunsABus_data()
    {
        QTest::addColumn<bool>("canFd");
        QTest::addRow("classic channel") << false;
        QTest::addRow("CAN FD channel") << true;
    }
    void demoProfileRunsABus()
    {
        QFETCH(bool, canFd);
        SimulatedRig rig(Sim::standardDevice(false));
        rig.firmware->startDemoProfile();
        QVERIFY(dev()->InitInterface());
        dev()->start();
        Collected<CanFrame> frames;
        std::atomic<int> reports{0};
        Collected<int> statuses;
        QObject ctx;
        connect(dev(), &usbdevice::framesReceivedBatch, &ctx, [&](const QList<CanFrame> &f) {
            for (const CanFrame &c : f)
                frames.append(c);
        }, Qt::DirectConnection);
        connect(dev(), &usbdevice::canDiagnosticStatusReceived, &ctx, [&](uchar, uchar, uchar, uchar, uint) { ++reports; },
                Qt::DirectConnection);
        connect(dev(), &usbdevice::mcuAckReceived, &ctx, [&](ushort, int status, qulonglong) { statuses.append(status); },
                Qt::DirectConnection);
        QByteArray reply;
        QVERIFY(dev()->SendCommandSync(0x12, command12(1000000), reply, 5000));
        QVERIFY(dev()->SendCommandSync(0x14, command14(0, canFd), reply, 5000));
        QCOMPARE(reply, QByteArray::fromHex("1401"));
        QVERIFY(dev()->beginSynchronousTx());
        // More than 100 frames give each identifier checked below time to appear, as the test
        // requires certain ones and not just any traffic.
        QVERIFY(waitFor([&] { return reports.load() >= 1 && frames.size() > 100; }, 30000));
        bool classic = false, fd = false;
        QSet<quint32> ids;
        for (const CanFrame &f : frames.items()) {
            classic = classic || !f.isFd;
            fd = fd || f.isFd;
            ids.insert(f.canId);
        }
        QVERIFY(classic);
        // Checks both directions: CAN FD frames must appear on a CAN FD channel and must not
        // appear on a classic one.
        QCOMPARE(fd, canFd);
        for (quint32 id : {0x100u, 0x120u, 0x200u, 0x18FF1234u})
            QVERIFY(ids.contains(id));
        // These three identifiers are CAN FD frames, so they are expected exactly when the channel
        // was opened for CAN FD.
        for (quint32 id : {0x300u, 0x310u, 0x7D0u})
            QCOMPARE(ids.contains(id), canFd);
        // The batch has a classic and a CAN FD frame in both rows, and the simulator acknowledges
        // both with status 0 even when the channel is classic.
        QList<CanFrame> out{txFrame(0x321, false, false, false, false, false, 8), txFrame(0x322, false, true, true, false, false, 32)};
        QByteArray b = protocol::packTxBatch(out, 100);
        QVERIFY(dev()->writeTxPacket(reinterpret_cast<UCHAR *>(b.data()), quint32(b.size()), 100, 1000));
        QVERIFY(waitFor([&] { return statuses.size() == 2; }));
        dev()->stop();
        QCOMPARE(statuses.items(), (QList<int>{0, 0}));
    }
};

BRIVET_USB_TEST_MAIN(TstSimFirmware)
#include "tst_simfirmware.moc"
