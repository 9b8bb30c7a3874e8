// The transport's trace ring and its three log files.

#include "usb/usbtestsupport.h"

using Peer = UsbDeviceTestPeer;

namespace {

// Every case works on this one device object, so its counters, trace and open logs carry over from
// case to case. Tests therefore clear the trace first or compare counters with a value read
// beforehand.
usbdevice *dev() { return usbdevice::instance(); }

// Builds an event in which just the time and payload size vary. With the default size the payload
// is empty, so a case can press on the age or count limit without touching the byte limit.
UsbTraceEvent at(qint64 us, int bytes = 0)
{
    UsbTraceEvent e;
    e.t_us = us;
    e.kind = 'R';
    e.data = QByteArray(bytes, '\0');
    return e;
}

// Points both log folders below a regular file, where no folder can be made
// (permission bits would not stop a root user).
bool makeLogFoldersUnusable(const SimulatedRig &rig)
{
    // Opening for writing creates the file. If that fails, the result is false and the caller's
    // QVERIFY ends the case instead of testing with usable folders.
    QFile blocker(rig.logs->path() + QStringLiteral("/file"));
    if (!blocker.open(QIODevice::WriteOnly))
        return false;
    blocker.close();
    dev()->setLogFoldersForTesting(blocker.fileName() + QStringLiteral("/exe"), QString());
    return true;
}

} // namespace

// Each private slot is run by Qt Test as a case of its own. Ring limits are checked on a local
// UsbTraceRing; the log cases drive the shared device and read back the files or warnings it
// produces.
class TstUsbDiagnostics : public QObject
{
    Q_OBJECT

private slots:
    void ringLimits_data()
    {
        // One row is a sequence of events: times[i] in microseconds goes with sizes[i] in bytes,
        // so both lists must have the same length. The last two columns are the events left and
        // the events thrown out.
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("dropped");
        // The age limit is inclusive: a span of exactly 8000000 us keeps both events, while
        // 8100000 us in the next row costs the older one.
        QTest::addRow("exactly 8 s keeps the oldest") << QList<qint64>{0, 8000000} << QList<int>{0, 0} << 2 << 0;
        QTest::addRow("8.1 s trims the oldest") << QList<qint64>{0, 8100000} << QList<int>{0, 0} << 1 << 1;
        // 9 MiB exceeds the byte limit by itself, so dropping the older 10-byte event isn't enough
        // and the new event goes too: 0 held, 2 dropped.
        QTest::addRow("9 MiB empties the ring") << QList<qint64>{0, 1} << QList<int>{10, 9 * 1024 * 1024} << 0 << 2;
        // 4194304 + 4194304 is exactly 8 MiB, which still fits, so the byte limit is inclusive as
        // well.
        QTest::addRow("8 MiB in total is kept") << QList<qint64>{0, 1} << QList<int>{4194304, 4194304} << 2 << 0;
    }

    void ringLimits()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<int>, sizes);
        QFETCH(int, held);
        QFETCH(int, dropped);
        UsbTraceRing ring;
        for (int i = 0; i < times.size(); ++i)
            ring.append(at(times[i], sizes[i]));
        // QCOMPARE needs both sides to have the same type, hence the casts to int.
        QCOMPARE(int(ring.events().size()), held);
        QCOMPARE(int(ring.dropped()), dropped);
    }

    void ringKeepsAtMost262144Events()
    {
        UsbTraceRing ring;
        // The events are 1 us apart and empty, spanning about 0.26 s, so neither age nor bytes can
        // trim them. The one event too many pushes out the event at time 0 and leaves 1 at the
        // front.
        for (int i = 0; i < 262145; ++i)
            ring.append(at(i));
        QCOMPARE(ring.events().size(), std::size_t(262144));
        QCOMPARE(ring.dropped(), 1ull);
        QCOMPARE(ring.events().front().t_us, 1);
    }

    void recordTraceUsesTheObjectClock()
    {
        SimulatedRig rig;
        // The clock counts nanoseconds and the trace microseconds, so 5000 here is recorded as 5.
        // The lambda holds a reference, so changing now moves the device's time without sleeping.
        qint64 now = 5000;
        dev()->setClockForTesting([&now] { return now; });
        Peer::clearTrace();
        dev()->recordTrace('T', 7, 0, QByteArray("ab"));
        // 8.1 s later the first event is past the 8 s limit, so recording the second one drops it.
        // The new time is 8100005000 ns, or 8100005 us.
        now += 8100000000ll;
        dev()->recordAckDecision(7, 0x12, usbdevice::after_deadline);
        const auto trace = Peer::trace();
        QCOMPARE(int(trace.size()), 1);
        QCOMPARE(trace.front().t_us, 8100005);
        // An acknowledgement event packs two numbers into value: the reason times 256 plus the
        // status byte. Here reason 3 and status 0x12 give 786.
        QCOMPARE(trace.front().value, 3 * 256 + 0x12);
        QCOMPARE(Peer::traceDropped(), 1ull);
    }

    void discardLogLinesAndTruncation()
    {
        SimulatedRig rig;
        const QString path = rig.exeFolder() + QStringLiteral("/usb-rx-discard.log");
        {
            // The inner block closes this file before the device opens the same path. The exact
            // line count further down then proves that the old content was cut off rather than
            // appended to.
            QFile stale(path);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("stale content of an earlier run\n");
        }
        const quint64 recordsBefore = Peer::discardRecords();
        // An empty fragment is not a record: it must leave the counter unchanged and use up no
        // event number.
        dev()->noteRxDiscard(QByteArray(), 0x81, QStringLiteral("sync_mismatch"));
        QCOMPARE(Peer::discardRecords(), recordsBefore);
        QByteArray bytes;
        // The byte values wrap at 256, so the pieces at offsets 256 and 512 both start again with
        // 00 01.
        for (int i = 0; i < 600; ++i)
            bytes.append(char(i & 0xFF));
        dev()->noteRxDiscard(bytes, 0x81, QStringLiteral("sync_mismatch"));
        const quint64 event = Peer::discardRecords();
        QCOMPARE(event, recordsBefore + 1);
        QStringList lines = readFile(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One header plus three data lines: 600 bytes are split into 256, 256 and 88.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].contains(QStringLiteral(" pid=%1 exe=").arg(QCoreApplication::applicationPid())));
        // All pieces of one record carry the same event number and total; the offset tells where
        // each belongs.
        const QString prefix = QStringLiteral("[USB RX DISCARD] event=%1 endpoint=0x81 reason=sync_mismatch kind=parser_discard totalBytes=600 offset=").arg(event);
        QVERIFY(lines[1].startsWith(prefix + QStringLiteral("0 data=00 01 02")));
        QVERIFY(lines[2].startsWith(prefix + QStringLiteral("256 data=00 01")));
        QVERIFY(lines[3].startsWith(prefix + QStringLiteral("512 data=00 01")));
        // Skips the five characters of "data=" and counts the hex pairs of the last piece: 600 -
        // 512 = 88.
        QCOMPARE(lines[3].mid(lines[3].indexOf(QStringLiteral("data=")) + 5).split(QLatin1Char(' ')).size(), 88);

        // The last argument marks bytes left over at close, which changes kind from parser_discard
        // to close_residual. The record is appended to the open log, so there is one more line and
        // no second header.
        dev()->noteRxDiscard(QByteArray::fromHex("5aa5"), 0x82, QStringLiteral("close_remaining_bytes"), true);
        lines = readFile(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[4], QStringLiteral("[USB RX DISCARD] event=%1 endpoint=0x82 reason=close_remaining_bytes kind=close_residual totalBytes=2 offset=0 data=5a a5").arg(event + 1));
        // Neither the group nor other users may read the log; an empty permission set means that
        // both bits are off.
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    }

    void discardLogFallsBackInsideTheDataFolderForTheRun()
    {
        SimulatedRig rig;
        // A folder below a regular file cannot be used, whoever runs the test.
        QFile blocker(rig.logs->path() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        dev()->setLogFoldersForTesting(blocker.fileName() + QStringLiteral("/exe"), rig.dataFolder());
        dev()->noteRxDiscard(QByteArray("x"), 0x81, QStringLiteral("sync_mismatch"));
        const QString fallback = rig.dataFolder() + QStringLiteral("/usb-rx-discard.log");
        QVERIFY(readFile(fallback).contains(QStringLiteral("reason=sync_mismatch")));
        // This is the name that results when a folder ending in "data" and the file name are
        // joined without a slash.
        QVERIFY(!QFile::exists(rig.logs->path() + QStringLiteral("/datausb-rx-discard.log")));
        dev()->noteRxDiscard(QByteArray("y"), 0x81, QStringLiteral("unknown_command"));
        const QString text = readFile(fallback);
        QVERIFY(text.contains(QStringLiteral("reason=sync_mismatch")));
        QVERIFY(text.contains(QStringLiteral("reason=unknown_command")));
        // A single header shows that the second record went into the file already opened, which
        // also kept the first record.
        QCOMPARE(text.count(QStringLiteral(" pid=")), 1);
    }

    void discardLogUnsavableGoesToTheWarning()
    {
        SimulatedRig rig;
        QVERIFY(makeLogFoldersUnusable(rig));
        LogCapture log;
        dev()->noteRxDiscard(QByteArray("z"), 0x81, QStringLiteral("sync_mismatch"));
        const QStringList w = log.matching(QStringLiteral("[USB RX DISCARD] unable to save; data follows:\n"));
        QCOMPARE(w.size(), 1);
        // The warning must carry the bytes themselves, since no file holds them: "z" is 7a in hex.
        QVERIFY(w.first().contains(QStringLiteral("data=7a")));
    }

    // A noisy link: a burst of bad fragments costs a few file writes, not one per fragment;
    // past the held text the records are counted by run, and every record is accounted
    // for in the file once the close report has flushed it.
    void discardLogBurstIsBufferedAndCounted()
    {
        SimulatedRig rig;
        const QString path = rig.exeFolder() + QStringLiteral("/usb-rx-discard.log");
        const quint64 before = Peer::discardRecords();
        constexpr int kBurst = 20000;
        // All fragments are 64 bytes long, and the reason changes once, after 10000 of them. The
        // fixed size lets the totals of counted runs be checked below.
        for (int i = 0; i < kBurst; ++i)
            dev()->noteRxDiscard(QByteArray(64, char(i)), 0x81,
                                 i < kBurst / 2 ? QStringLiteral("sync_mismatch") : QStringLiteral("invalid_can_length"));
        QCOMPARE(Peer::discardRecords(), before + kBurst);
        // Must come before the file is read, as records may still be held in memory until this
        // flush.
        dev()->reportReceiveDiagnostics();
        const QStringList lines = readFile(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        qint64 written = 0;
        qint64 counted = 0;
        QStringList runs;
        for (const QString &line : lines) {
            // The equals sign matters: "event=" is a record written with its data, "events=" a
            // line that stands for a run of records.
            if (line.startsWith(QStringLiteral("[USB RX DISCARD] event=")))
                ++written;
            if (line.startsWith(QStringLiteral("[USB RX DISCARD] events="))) {
                // Takes the number between "records=" and the next space and multiplies it by 64,
                // so a run of 10 records must report totalBytes=640.
                QVERIFY2(line.endsWith(QStringLiteral(" totalBytes=%1 data=not_kept").arg(64 * line.section(QStringLiteral("records="), 1).section(QLatin1Char(' '), 0, 0).toLongLong())),
                         qPrintable(line));
                counted += line.section(QStringLiteral("records="), 1).section(QLatin1Char(' '), 0, 0).toLongLong();
                runs << line.section(QStringLiteral("reason="), 1).section(QLatin1Char(' '), 0, 0);
            }
        }
        // No record may be lost or counted twice: those written out and those counted in runs must
        // add up to 20000.
        QCOMPARE(written + counted, qint64(kBurst));
        // Fewer than 5000 records may be written in full, which shows that the held text is
        // bounded.
        QVERIFY2(written < kBurst / 4, qPrintable(QString::number(written)));
        // Runs follow the records' order; the burst changed reason once.
        runs.removeDuplicates();
        // removeDuplicates keeps first occurrences in place, so this compares the order in which
        // the reasons first appear, even if one reason was split over several runs.
        QCOMPARE(runs, (QStringList{QStringLiteral("sync_mismatch"), QStringLiteral("invalid_can_length")}));
        QVERIFY(QFileInfo(path).size() <= usbdevice::kMaxDiscardLogBytes);
    }

    // At its size bound the log rolls over: the full one is kept as ".1", the new one starts
    // with its header, and neither outgrows the bound.
    void discardLogRollsOver()
    {
        SimulatedRig rig;
        const QString path = rig.exeFolder() + QStringLiteral("/usb-rx-discard.log");
        dev()->setDiscardLogLimitForTesting(4096);
        // The hex text of 100 bytes takes 299 characters, so 20 records need at least 5980 and
        // can't fit into 4096.
        for (int i = 0; i < 20; ++i)
            dev()->noteRxDiscard(QByteArray(100, char(i)), 0x81, QStringLiteral("sync_mismatch"));
        dev()->reportReceiveDiagnostics();
        // Restored after the flush, which must still run under the small bound, and before the
        // checks: a failing QVERIFY leaves the function at once and would pass the small bound on
        // to later cases.
        dev()->setDiscardLogLimitForTesting(usbdevice::kMaxDiscardLogBytes);
        QVERIFY(QFile::exists(path + QStringLiteral(".1")));
        QVERIFY(QFileInfo(path).size() <= 4096);
        QVERIFY(QFileInfo(path + QStringLiteral(".1")).size() <= 4096);
        const QString text = readFile(path);
        QVERIFY(text.section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral(" pid=")));
        // The newest record belongs in the current log, not in the one set aside.
        QVERIFY(text.contains(QStringLiteral("[USB RX DISCARD] event=%1 ").arg(Peer::discardRecords())));
        QVERIFY(!QFile::exists(path + QStringLiteral(".2")));
    }

    void writeLogEntriesMarkersAndFallback()
    {
        SimulatedRig rig;
        LogCapture log;
        dev()->appendUsbWriteDiagnostic(QStringLiteral("[USB OUT RECOVERY] seq=1"));
        dev()->appendUsbWriteDiagnostic(QStringLiteral("[USB WRITE FAILURE] seq=2"));
        const QString path = rig.exeFolder() + QStringLiteral("/usb-write-errors.log");
        const QString text = readFile(path);
        // The end marker repeats the tag of the entry it closes, so the two kinds of entry end
        // differently.
        QVERIFY(text.contains(QStringLiteral("[USB OUT RECOVERY] seq=1\n[USB OUT RECOVERY END]\n")));
        QVERIFY(text.contains(QStringLiteral("[USB WRITE FAILURE] seq=2\n[USB WRITE FAILURE END]\n")));
        QVERIFY(text.contains(QStringLiteral(" [USB WRITE LOG] pid=%1 exe=").arg(QCoreApplication::applicationPid())));
        QVERIFY(text.contains(QStringLiteral(" exeModified=")));
        QCOMPARE(log.matching(QStringLiteral("[USB WRITE LOG] saved: ") + path).size(), 2);
        QCOMPARE(log.containing(QStringLiteral("[USB WRITE LOG] pid=")).size(), 2);

        // The executable's folder is tried again on every call.
        QFile blocker(rig.logs->path() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        dev()->setLogFoldersForTesting(blocker.fileName() + QStringLiteral("/exe"), rig.dataFolder());
        // Forgets the messages of the first two calls, so that the checks below can only match
        // what the next call logs.
        log.clear();
        dev()->appendUsbWriteDiagnostic(QStringLiteral("[USB WRITE FAILURE] seq=3"));
        QVERIFY(log.contains(QStringLiteral("[USB WRITE LOG] save errors: ") + blocker.fileName()));
        QVERIFY(log.contains(QStringLiteral("[USB WRITE LOG] saved: ") + rig.dataFolder() + QStringLiteral("/usb-write-errors.log")));
        log.clear();
        dev()->appendUsbWriteDiagnostic(QStringLiteral("[USB WRITE FAILURE] seq=4"));
        // A second save error shows that the failing folder was tried again, unlike the discard
        // log, which stays with its fallback.
        QVERIFY(log.contains(QStringLiteral("[USB WRITE LOG] save errors:")));
        QVERIFY(readFile(rig.dataFolder() + QStringLiteral("/usb-write-errors.log")).contains(QStringLiteral("seq=4")));
    }

    void ackDumpFormatPerEventKind()
    {
        UsbTraceEvent a;
        a.t_us = 10;
        a.kind = 'A';
        a.seq = 5;
        // 3 * 256 + 0x12 is 786; the line splits it again into reason 3, after_deadline, and
        // status 18 in decimal.
        a.value = 3 * 256 + 0x12;
        QCOMPARE(AckTimeoutDumpWriter::eventLine(a), QStringLiteral("10 A seq=5 status=18 reason=after_deadline\n"));
        // A reason number without a name must still give a readable line, here 9 with status 0.
        a.value = 9 * 256;
        QCOMPARE(AckTimeoutDumpWriter::eventLine(a), QStringLiteral("10 A seq=5 status=0 reason=unknown\n"));
        UsbTraceEvent p;
        p.t_us = 11;
        p.kind = 'P';
        p.seq = 6;
        p.value = 31;
        // For this kind the data is a stage name, printed both as text and as hex; 12 characters
        // give bytes=12.
        p.data = "ABORT_OUT_01";
        QCOMPARE(AckTimeoutDumpWriter::eventLine(p),
                 QStringLiteral("11 P seq=6 value=31 stage=ABORT_OUT_01 bytes=12 hex=41 42 4f 52 54 5f 4f 55 54 5f 30 31\n"));
        UsbTraceEvent r;
        r.t_us = 12;
        r.kind = 'R';
        // Values are printed in decimal, so 0x81 appears as 129.
        r.value = 0x81;
        r.data = QByteArray::fromHex("5aa5");
        QCOMPARE(AckTimeoutDumpWriter::eventLine(r), QStringLiteral("12 R seq=0 value=129 bytes=2 hex=5a a5\n"));
        UsbTraceEvent w;
        w.t_us = 13;
        w.kind = 'W';
        // A negative value keeps its sign, and without data the bytes and hex fields are left out
        // altogether.
        w.value = -1;
        QCOMPARE(AckTimeoutDumpWriter::eventLine(w), QStringLiteral("13 W seq=0 value=-1\n"));
    }

    void ackDumpWrittenOffThreadEqualsItsSnapshot()
    {
        SimulatedRig rig;
        // In nanoseconds, so events recorded now are stamped 1000 us.
        qint64 now = 1000000;
        dev()->setClockForTesting([&now] { return now; });
        Peer::clearTrace();
        const QString path = rig.exeFolder() + QStringLiteral("/usb-ack-timeout.log");
        dev()->saveAckTimeoutDiagnostic(QStringLiteral("empty ring"));
        // The dump is written on another thread; reading the file before this wait could find it
        // absent or incomplete.
        dev()->waitForPendingDumps();
        QString text = readFile(path);
        QVERIFY(text.contains(QStringLiteral("\nempty ring\n")));
        QVERIFY(text.contains(QStringLiteral("traceEvents=0 droppedOldOrOverLimit=0 retainedSpanUs=0\n")));
        QVERIFY(text.contains(QStringLiteral("ACK deadline=5000ms; this reports unmatched frames, not failure of the last USB batch.\n")));
        QVERIFY(text.contains(QStringLiteral(" [USB ACK TIMEOUT] pid=%1 exe=").arg(QCoreApplication::applicationPid())));

        dev()->recordTrace('T', 3, 0, QByteArray::fromHex("5aa532"));
        // Moves the clock by 2500 us, so the two events stand at 1000 and 3500 and the retained
        // span is 2500.
        now += 2500000;
        dev()->recordAckDecision(3, 0, usbdevice::matched);
        dev()->saveAckTimeoutDiagnostic(QStringLiteral("first"));
        // Requested without waiting for the first. Each dump replaces the whole file, so only the
        // later text may remain.
        dev()->saveAckTimeoutDiagnostic(QStringLiteral("second"));
        dev()->waitForPendingDumps();
        text = readFile(path);
        QVERIFY(text.contains(QStringLiteral("\nsecond\n")));
        QVERIFY(!text.contains(QStringLiteral("\nfirst\n")));
        QVERIFY(text.contains(QStringLiteral("traceEvents=2 droppedOldOrOverLimit=0 retainedSpanUs=2500\n")));
        // The events close the file in the order they were recorded, oldest first.
        QVERIFY(text.endsWith(QStringLiteral("1000 T seq=3 value=0 bytes=3 hex=5a a5 32\n3500 A seq=3 status=0 reason=matched\n")));
        QVERIFY(text.contains(QStringLiteral("OUTRecoveryAttempts=")));
    }

    void ackDumpUnsavableKeepsTheHeaderInTheWarning()
    {
        SimulatedRig rig;
        QVERIFY(makeLogFoldersUnusable(rig));
        LogCapture log;
        dev()->saveAckTimeoutDiagnostic(QStringLiteral("nowhere"));
        // Waits while the capture is still alive, so a warning raised during the write is caught.
        dev()->waitForPendingDumps();
        const QStringList w = log.matching(QStringLiteral("[USB ACK diagnostic] unable to save trace\n"));
        QCOMPARE(w.size(), 1);
        QVERIFY(w.first().contains(QStringLiteral("\nnowhere\n")));
    }

    void closeReportOncePerDiscardEpoch()
    {
        SimulatedRig rig;
        dev()->noteRxDiscard(QByteArray("abc"), 0x81, QStringLiteral("sync_mismatch"));
        LogCapture log;
        dev()->reportReceiveDiagnostics();
        QCOMPARE(log.matching(QStringLiteral("[USB关闭统计] 解析丢弃字节=")).size(), 1);
        QVERIFY(log.contains(QStringLiteral("[USB RX DISCARD] file: ") + rig.exeFolder() + QStringLiteral("/usb-rx-discard.log")));
        QVERIFY(log.contains(QStringLiteral("[USB RX DISCARD] event=")));
        // Nothing was discarded since the last report, so this call must add no summary; the
        // capture isn't cleared, and the count stays at 1.
        dev()->reportReceiveDiagnostics();
        QCOMPARE(log.matching(QStringLiteral("[USB关闭统计] 解析丢弃字节=")).size(), 1);
        // A new discard makes a report due again, which the flag shows before the next call prints
        // the second summary.
        dev()->noteRxDiscard(QByteArray("d"), 0x81, QStringLiteral("sync_mismatch"));
        QVERIFY(!Peer::closeReportDone());
        dev()->reportReceiveDiagnostics();
        QCOMPARE(log.matching(QStringLiteral("[USB关闭统计] 解析丢弃字节=")).size(), 2);
    }

    void closeReportWithoutAcksOrBatches()
    {
        // Runs first in its own process state: no acknowledgement, no batch yet.
        if (dev()->lastAckWordValue() != 0 || Peer::lastSuccessfulWriteSeq() >= 0)
            QSKIP("an earlier case wrote batches");
        SimulatedRig rig;
        // Makes a report due even if an earlier case has already used up its own.
        dev()->noteRxDiscard(QByteArray("e"), 0x81, QStringLiteral("sync_mismatch"));
        LogCapture log;
        dev()->reportReceiveDiagnostics();
        // The two messages say that this run parsed no acknowledgement, so there is no last
        // sequence number, and that no CAN batch was written completely.
        QVERIFY(log.contains(QStringLiteral("[USB关闭统计] 本次软件运行未解析到ACK，无最后ACK seq")));
        QVERIFY(log.contains(QStringLiteral("[USB关闭统计] 本次软件运行无完整写入的CAN批次")));
    }
};

BRIVET_USB_TEST_MAIN(TstUsbDiagnostics)
#include "tst_usbdiagnostics.moc"
