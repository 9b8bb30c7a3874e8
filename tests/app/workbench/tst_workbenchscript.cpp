// The script sender: the line language as tables of accepted and refused lines, the
// preconditions, the pacing on the manual clock (also with late ticks), a failing sender and
// the connection rules.
#include "workbenchrig.h"

#include <QtTest>

using namespace sentences;

namespace {

// Data as a script line writes it: hexBytes(2) is "AA AA". upperHex(2) gives the same bytes as
// "AAAA", the form in which the rig's sender reports them, so pair has to be upper case for the
// two to match.
QString hexBytes(int count, const char *pair = "AA")
{
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << QString::fromLatin1(pair);
    return words.join(' ');
}

QString upperHex(int count, const char *pair = "AA")
{
    return QString::fromLatin1(pair).repeated(count);
}

// Spans (from, duration) in which the thread is busy and the script's ticks come late.
using BusySpans = QList<QPair<qint64, qint64>>;

} // namespace

// Each test starts a script on a fresh manager and moves the manual clock by hand, so times are
// exact milliseconds after the start. rig.events mixes state changes, shown as "<state>", with
// sentences in the order they came; rig.scriptLines holds the script's sentences alone and
// rig.sender the frames with their times.
class tst_WorkbenchScript : public QObject
{
    Q_OBJECT

private slots:
    // A frame reads as id/width/data with the id in upper case and without leading zeros, while
    // the log shows the id in lower case. The log puts two spaces before the data and keeps them
    // when there is none, hence the trailing spaces.
    void acceptedLines_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("canFd");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QString>("sendLog"); // the first SEND's log line ends with it; empty: unchecked

        QTest::addRow("plain") << "SEND 123 STD 01 02 03 04" << false << QStringList{"123/STD/01020304"}
                               << "循环 1 / 1 · 行 1 · 已入队 123  01 02 03 04";
        QTest::addRow("lower case, prefix, no data")
            << "send 0x1ffffff ext" << false << QStringList{"1FFFFFF/EXT/"} << "已入队 1ffffff  ";
        QTest::addRow("mixed case prefix") << "Send 0X7ff Std aa" << false << QStringList{"7FF/STD/AA"} << "7ff  AA";
        QTest::addRow("largest 29-bit") << "SEND 1FFFFFFF EXT" << false << QStringList{"1FFFFFFF/EXT/"}
                                        << "1fffffff  ";
        QTest::addRow("eight digits") << "SEND 000007FF STD 00" << false << QStringList{"7FF/STD/00"} << "7ff  00";
        // Spaces between data digits carry no meaning: "1 2" is the single byte 12. Only the total
        // number of digits has to be even, so "1 2 3" is among the refused lines.
        QTest::addRow("digits across words") << "SEND 123 STD 1 2" << false << QStringList{"123/STD/12"}
                                             << "123  12";
        QTest::addRow("two-byte words") << "SEND 123 STD 0102 0304" << false << QStringList{"123/STD/01020304"}
                                        << "123  01 02 03 04";
        QTest::addRow("eight bytes") << "SEND 123 STD 01 02 03 04 05 06 07 08" << false
                                     << QStringList{"123/STD/0102030405060708"} << "";
        QTest::addRow("comment after data") << "SEND 123 STD 01 02 # comment" << false
                                            << QStringList{"123/STD/0102"} << "123  01 02";
        // A # ends the line wherever it stands, even between two data bytes.
        QTest::addRow("comment inside data") << "SEND 123 STD 01#02" << false << QStringList{"123/STD/01"}
                                             << "123  01";
        QTest::addRow("tabs") << "SEND\t123\tSTD\t01" << false << QStringList{"123/STD/01"} << "";
        QTest::addRow("waits only") << "  wait 600000  \nWAIT 1" << false << QStringList{} << "";
        QTest::addRow("CRLF") << "SEND 1 STD 01\r\nSEND 2 STD 02\r\n" << false
                              << QStringList{"1/STD/01", "2/STD/02"} << "行 1 · 已入队 1  01";
        QTest::addRow("numbers kept by empty and comment lines")
            << "\n# c\n\nSEND 5 STD" << false << QStringList{"5/STD/"} << "循环 1 / 1 · 行 4 · 已入队 5  ";
        QTest::addRow("WAIT with a plus sign") << "WAIT +100" << false << QStringList{} << "";
        // The lengths above 8 that a CAN FD frame can have. Lengths between them are refused, not
        // padded, as the refused rows for 9, 10, 11 and 13 bytes show.
        for (int n : {12, 16, 20, 24, 32, 48, 64}) {
            QTest::addRow("CAN FD, %d bytes", n) << "SEND 10 STD " + hexBytes(n) << true
                                                 << QStringList{"10/STD/" + upperHex(n)} << "";
        }
        QTest::addRow("CAN FD, 8 bytes") << "SEND 10 STD " + hexBytes(8) << true
                                         << QStringList{"10/STD/" + upperHex(8)} << "";
    }
    void acceptedLines()
    {
        QFETCH(QString, script);
        QFETCH(bool, canFd);
        QFETCH(QStringList, frames);
        QFETCH(QString, sendLog);
        WorkbenchRig rig(canFd);
        QVERIFY(rig.workbench.runScript(script, 1));
        QVERIFY(rig.workbench.isScriptRunning());
        // Long enough for the longest script in the table, whose two waits take 600001 ms.
        rig.clock.advance(700000);
        QVERIFY(!rig.workbench.isScriptRunning());
        QCOMPARE(rig.sender.texts(), frames);
        QCOMPARE(rig.scriptLines.first(), started);
        QCOMPARE(rig.scriptLines.last(), completed);
        // One line for the start, one for each frame and one for completion; a WAIT logs nothing.
        QCOMPARE(rig.scriptLines.size(), frames.size() + 2);
        // The first SEND's line sits at index 1, right after the start sentence. Rows without a
        // frame leave sendLog empty and skip this check.
        if (!sendLog.isEmpty())
            QVERIFY2(rig.scriptLines.at(1).endsWith(sendLog), qPrintable(rig.scriptLines.at(1)));
    }

    // A WAIT takes its own time and no pause on top: the second wait begins at 600000 and
    // completion comes at 600000 + 1.
    void waitTimes()
    {
        WorkbenchRig rig;
        QVERIFY(rig.workbench.runScript("  wait 600000  \nWAIT 1", 1));
        rig.clock.advance(600000);
        QVERIFY(rig.workbench.isScriptRunning());
        rig.clock.advance(1);
        QVERIFY(!rig.workbench.isScriptRunning());
        QCOMPARE(rig.timeOf(completed), 600001);
    }

    // Each row breaks one rule of the line language. line is the number expected in the message,
    // counted from 1 in the script's text.
    void refusedLines_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("canFd");
        QTest::addColumn<int>("line");

        QTest::addRow("11-bit above 0x7FF") << "SEND 800 STD" << false << 1;
        QTest::addRow("29-bit above 0x1FFFFFFF") << "SEND 20000000 EXT" << false << 1;
        // More than eight digits are too many for the id: 0x123456789 does not even fit 32 bits.
        // The accepted row with 000007FF shows that eight digits with leading zeros pass.
        QTest::addRow("nine digits") << "SEND 123456789 EXT" << false << 1;
        QTest::addRow("prefix only") << "SEND 0x STD" << false << 1;
        QTest::addRow("two prefixes") << "SEND 0x0x12 STD" << false << 1;
        QTest::addRow("not hex") << "SEND 12G STD" << false << 1;
        QTest::addRow("odd digits") << "SEND 123 STD 1 2 3" << false << 1;
        QTest::addRow("prefixed data") << "SEND 123 STD 0x01" << false << 1;
        QTest::addRow("nine bytes, classic") << "SEND 123 STD " + hexBytes(9) << false << 1;
        // Twelve bytes are a valid CAN FD length, so here it is the classic mode alone that
        // refuses them.
        QTest::addRow("twelve bytes, classic") << "SEND 123 STD " + hexBytes(12) << false << 1;
        for (int n : {9, 10, 11, 13})
            QTest::addRow("CAN FD, %d bytes", n) << "SEND 123 STD " + hexBytes(n) << true << 1;
        QTest::addRow("65 bytes, classic") << "SEND 123 STD " + hexBytes(65) << false << 1;
        QTest::addRow("65 bytes, CAN FD") << "SEND 123 STD " + hexBytes(65) << true << 1;
        QTest::addRow("no width") << "SEND 123" << false << 1;
        QTest::addRow("FD as width") << "SEND 123 FD 01" << false << 1;
        QTest::addRow("width before id") << "SEND STD 123" << false << 1;
        QTest::addRow("WAIT 0") << "WAIT 0" << false << 1;
        QTest::addRow("WAIT above the limit") << "WAIT 600001" << false << 1;
        QTest::addRow("WAIT with a third word") << "WAIT 100 200" << false << 1;
        QTest::addRow("WAIT without a value") << "WAIT" << false << 1;
        QTest::addRow("WAIT decimal fraction") << "WAIT 1.5" << false << 1;
        // One more than the largest int32: it must be refused as a number and not wrap round to
        // some other value.
        QTest::addRow("WAIT beyond int32") << "WAIT 2147483648" << false << 1;
        QTest::addRow("WAIT with a unit") << "WAIT 10ms" << false << 1;
        QTest::addRow("WAIT in hex") << "WAIT 0x10" << false << 1;
        QTest::addRow("longer keyword") << "SENDX 1 STD" << false << 1;
        QTest::addRow("unknown keyword") << "DELAY 100" << false << 1;
        QTest::addRow("no keyword") << "123 STD 01" << false << 1;
        QTest::addRow("empty and comment lines keep numbers") << "\n# comment\nSEND 800 STD" << false << 3;
        QTest::addRow("first invalid line wins") << "SEND 1 STD\nWAIT 0\nSEND 800 STD" << false << 2;
        QTest::addRow("after CRLF lines") << "SEND 1 STD\r\n\r\nSEND 1 STD 1" << false << 3;
    }
    void refusedLines()
    {
        QFETCH(QString, script);
        QFETCH(bool, canFd);
        QFETCH(int, line);
        WorkbenchRig rig(canFd);
        QVERIFY(!rig.workbench.runScript(script, 1));
        // The whole event list is this one sentence, so a refusal causes no state change.
        QCOMPARE(rig.events, QStringList{invalidLine(line)});
        QVERIFY(!rig.workbench.isScriptRunning());
        // Time passes to show that nothing was left scheduled. The whole script is checked before
        // any of it runs, so even a valid first line never reaches the sender.
        rig.clock.advance(1000);
        QVERIFY(rig.sender.sent.isEmpty());
        QCOMPARE(rig.sender.calls, 0);
    }

    void refusalKeepsTheRunningInstructions()
    {
        // A refused script leaves the stored one alone: a good run after it sends its own frames only.
        WorkbenchRig rig;
        QVERIFY(!rig.workbench.runScript("SEND 1 STD\nSEND 800 STD", 1));
        QVERIFY(rig.workbench.runScript("SEND 2 STD", 1));
        rig.clock.advance(100);
        QCOMPARE(rig.sender.texts(), QStringList{"2/STD/"});
    }

    // Text without any instruction has a sentence of its own and is not reported as an invalid
    // line.
    void commentsOnlyIsEmpty()
    {
        WorkbenchRig rig;
        QVERIFY(!rig.workbench.runScript("# a\n\n   \n#SEND 123 STD 01", 1));
        QCOMPARE(rig.events, QStringList{empty});
    }

    // Besides each refusal, the rows fix the order of the checks: the connection before the
    // repeats, and the repeats and the size before the lines are compiled. Where a row breaks two
    // rules, the sentence shows which check came first.
    void preconditions_data()
    {
        QTest::addColumn<QString>("setup"); // "", "running", "uds", "disconnected"
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("repeats");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("sentence");

        const QString good = QStringLiteral("SEND 1 STD");
        QTest::addRow("a script runs") << "running" << good << 1 << false << busy;
        QTest::addRow("a UDS transaction is open") << "uds" << good << 1 << false << busy;
        QTest::addRow("not connected") << "disconnected" << good << 1 << false << disconnected;
        QTest::addRow("not connected before repeats") << "disconnected" << good << 0 << false << disconnected;
        QTest::addRow("repeats 0") << "" << good << 0 << false << limits;
        QTest::addRow("repeats 10001") << "" << good << 10001 << false << limits;
        QTest::addRow("repeats 1") << "" << good << 1 << true << started;
        QTest::addRow("repeats 10000") << "" << good << 10000 << true << started;
        QTest::addRow("repeats before the lines") << "" << "SEND 800 STD" << 0 << false << limits;
        // Text made of # is one long comment. One character too many gives the limits sentence, so
        // the size is checked first; at exactly the maximum the text gets through to the compiler,
        // which finds it empty.
        QTest::addRow("size before compiling")
            << "" << QString(WorkbenchManager::kMaxScriptChars + 1, QLatin1Char('#')) << 1 << false << limits;
        QTest::addRow("largest text compiles")
            << "" << QString(WorkbenchManager::kMaxScriptChars, QLatin1Char('#')) << 1 << false << empty;
    }
    void preconditions()
    {
        QFETCH(QString, setup);
        QFETCH(QString, script);
        QFETCH(int, repeats);
        QFETCH(bool, accepted);
        QFETCH(QString, sentence);
        WorkbenchRig rig;
        if (setup == "running")
            QVERIFY(rig.workbench.runScript("WAIT 1000", 1));
        if (setup == "uds")
            QVERIFY(rig.workbench.request("7E0", "7E8", false, "22 F1 90", 1000));
        if (setup == "disconnected")
            rig.workbench.setConnection(false, false, 0);
        // Taken after the setup, which may itself log a sentence or change the state; only what
        // runScript adds is compared below.
        const int changesBefore = rig.stateChanges();
        const QStringList scriptBefore = rig.scriptLines;

        QCOMPARE(rig.workbench.runScript(script, repeats), accepted);
        QCOMPARE(rig.scriptLines.mid(scriptBefore.size()), QStringList{sentence});
        // Accepting a script signals one state change, and refusing it signals none.
        QCOMPARE(rig.stateChanges(), changesBefore + (accepted ? 1 : 0));
        // A refusal must not disturb the job that caused it: the running script, or the open UDS
        // transaction below, goes on.
        if (setup == "running")
            QVERIFY(rig.workbench.isScriptRunning());
        if (setup == "uds")
            QVERIFY(rig.workbench.isUdsBusy());
    }

    // Each SEND is followed by a pause of 10 ms, and WAIT n adds n ms. For the script with WAIT
    // 50, the frames leave at 0 and 10 + 50 = 60, the second repeat starts at 70 and sends again
    // at 130, and the last pause ends at 140.
    void pacing_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("repeats");
        QTest::addColumn<QList<qint64>>("frameTimes");
        QTest::addColumn<qint64>("completion");

        QTest::addRow("two sends, three repeats")
            << "SEND 1 STD\nSEND 2 STD" << 3 << QList<qint64>{0, 10, 20, 30, 40, 50} << qint64(60);
        QTest::addRow("wait between sends")
            << "SEND 1 STD\nWAIT 50\nSEND 2 STD" << 2 << QList<qint64>{0, 60, 70, 130} << qint64(140);
        // The run completes only when the last pause and wait are over: 0 + 10 + 100 = 110.
        QTest::addRow("final wait") << "SEND 1 STD\nWAIT 100" << 1 << QList<qint64>{0} << qint64(110);
        QTest::addRow("leading wait") << "WAIT 5\nSEND 1 STD" << 2 << QList<qint64>{5, 20} << qint64(30);
    }
    void pacing()
    {
        QFETCH(QString, script);
        QFETCH(int, repeats);
        QFETCH(QList<qint64>, frameTimes);
        QFETCH(qint64, completion);
        WorkbenchRig rig;
        QVERIFY(rig.workbench.runScript(script, repeats));
        QVERIFY(rig.sender.sent.isEmpty()); // the first step runs from the event loop's turn
        // Stopping 1 ms short proves that the script does not end early; timeOf(completed) then
        // fixes the exact moment.
        rig.clock.advance(completion - 1);
        QVERIFY(rig.workbench.isScriptRunning());
        rig.clock.advance(10000);
        QCOMPARE(rig.sender.times(), frameTimes);
        QCOMPARE(rig.timeOf(completed), completion);
        QCOMPARE(rig.scriptLines.last(), completed);
        // One change at the start and one at the end; frames, waits and repeats cause none.
        QCOMPARE(rig.stateChanges(), 2);
    }

    // Late ticks, as a busy GUI thread gives them: each step runs on its due time (the previous
    // step's due time plus its pause or wait), a late one at once, so lateness does not add up;
    // frames still leave at least the pause apart, and after a stall the schedule starts again.
    void latePacing_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("repeats");
        QTest::addColumn<BusySpans>("busy");
        QTest::addColumn<QList<qint64>>("frameTimes");
        QTest::addColumn<qint64>("completion");

        // The WAIT due at 10 runs at 15, and the SEND due at 11 follows at once. Later frames are
        // held to 25 and 35 by the pause, but the due times stay on the grid, so the run still
        // ends at 4 × 11 = 44.
        QTest::addRow("late wait: the next sends keep to the schedule")
            << "SEND 1 STD\nWAIT 1" << 4 << BusySpans{{10, 5}} << QList<qint64>{0, 15, 25, 35} << qint64(44);
        // The SEND due at 30 leaves at 31. The next is due at 60, counted from 30 and not from 31.
        QTest::addRow("late send: the next repeat keeps to the schedule")
            << "SEND 1 STD\nWAIT 20" << 3 << BusySpans{{25, 6}} << QList<qint64>{0, 31, 60} << qint64(90);
        QTest::addRow("late wait caught up within the next wait")
            << "SEND 1 STD\nWAIT 50" << 3 << BusySpans{{55, 40}} << QList<qint64>{0, 95, 120} << qint64(180);
        // The frames were due at 10, 20 and 30 but leave at 18, 28 and 38, never less than 10 ms
        // apart. Completion keeps its due time of 40, only 2 ms after the last frame.
        QTest::addRow("catching up keeps frames the pause apart")
            << "SEND 1 STD\nSEND 2 STD" << 2 << BusySpans{{5, 13}} << QList<qint64>{0, 18, 28, 38} << qint64(40);
        // The SEND due at 210 runs at 205 + 105 = 310. At exactly 100 ms late the old schedule
        // still holds, so completion is 210 + 210 = 420.
        QTest::addRow("100 ms behind is caught up")
            << "SEND 1 STD\nWAIT 200" << 2 << BusySpans{{205, 105}} << QList<qint64>{0, 310} << qint64(420);
        // One millisecond more and the schedule restarts from the late step: 311 + 210 = 521.
        QTest::addRow("101 ms behind starts the schedule again")
            << "SEND 1 STD\nWAIT 200" << 2 << BusySpans{{205, 106}} << QList<qint64>{0, 311} << qint64(521);
        // The second SEND was due at 1010 and runs at 3000, so counting restarts there: 3000 + 10
        // + 1000 = 4010. On the old schedule the third frame would follow after the bare pause, at
        // 3010.
        QTest::addRow("a stall does not run the missed waits back to back")
            << "SEND 1 STD\nWAIT 1000" << 3 << BusySpans{{500, 2500}} << QList<qint64>{0, 3000, 4010} << qint64(5020);
        // Busy spans 3–9, 19–25, 35–41, 51–57 and so on. The third frame is due at 22 and leaves
        // at 25; the next has to wait until 35 for the pause, meets a span that starts there and
        // leaves at 41. The last leaves at 57, past the due time 55 of completion, which therefore
        // follows at once.
        BusySpans paint;
        for (qint64 t = 3; t < 200; t += 16)
            paint.append({t, 6});
        QTest::addRow("painting 6 ms in every 16")
            << "SEND 1 STD\nWAIT 1" << 5 << paint << QList<qint64>{0, 11, 25, 41, 57} << qint64(57);
    }
    void latePacing()
    {
        QFETCH(QString, script);
        QFETCH(int, repeats);
        QFETCH(BusySpans, busy);
        QFETCH(QList<qint64>, frameTimes);
        QFETCH(qint64, completion);
        WorkbenchRig rig;
        // The spans have to be known to the clock before the script starts, as they are given in
        // time from 0.
        for (const auto &span : busy)
            rig.clock.busy(span.first, span.second);
        QVERIFY(rig.workbench.runScript(script, repeats));
        rig.clock.advance(completion - 1);
        QVERIFY(rig.workbench.isScriptRunning());
        rig.clock.advance(10000);
        QCOMPARE(rig.sender.times(), frameTimes);
        QCOMPARE(rig.timeOf(completed), completion);
        QCOMPARE(rig.stateChanges(), 2);
        // A finished script must leave no timer behind, even after late ticks.
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    // The state change comes before its sentence both at the start and at the end, so a listener
    // who reads the sentence already sees the new state. Between them there is one line for each
    // frame, numbered by repeat and by source line.
    void runLogsEveryQueuedFrame()
    {
        WorkbenchRig rig;
        QVERIFY(rig.workbench.runScript("SEND 1 STD\nSEND 2 STD", 3));
        rig.clock.advance(100);
        QStringList expected{"<state>", started};
        for (int r = 1; r <= 3; ++r) {
            expected << QStringLiteral("循环 %1 / 3 · 行 1 · 已入队 1  ").arg(r)
                     << QStringLiteral("循环 %1 / 3 · 行 2 · 已入队 2  ").arg(r);
        }
        expected << "<state>" << completed;
        QCOMPARE(rig.events, expected);
        QCOMPARE(rig.sender.texts(), (QStringList{"1/STD/", "2/STD/", "1/STD/", "2/STD/", "1/STD/", "2/STD/"}));
    }

    void sendFailure_data()
    {
        QTest::addColumn<bool>("withSender");
        QTest::addColumn<int>("failOnCall");
        QTest::addColumn<QStringList>("expected");

        // Only the first frame gets a queued line, since the refused one was never queued. The
        // state change comes first, then the stop, then the reason.
        QTest::addRow("sender refuses the second frame")
            << true << 2
            << QStringList{"<state>", started, "循环 1 / 1 · 行 1 · 已入队 1  01", "<state>", stopped, sendFailed};
        // A missing sender is treated like one that refuses: the script is accepted and fails at
        // its first SEND.
        QTest::addRow("no sender installed") << false << 0
                                             << QStringList{"<state>", started, "<state>", stopped, sendFailed};
    }
    void sendFailure()
    {
        QFETCH(bool, withSender);
        QFETCH(int, failOnCall);
        QFETCH(QStringList, expected);
        WorkbenchRig rig(false, withSender);
        rig.sender.failOnCall = failOnCall;
        QVERIFY(rig.workbench.runScript("SEND 1 STD 01\nSEND 2 STD 02\nSEND 3 STD 03", 1));
        rig.clock.advance(1000);
        QCOMPARE(rig.events, expected);
        QVERIFY(!rig.workbench.isScriptRunning());
        // The count is taken after the failure and must stay the same, so the third SEND is never
        // tried and the second is not repeated.
        const int calls = rig.sender.calls;
        rig.clock.advance(1000);
        QCOMPARE(rig.sender.calls, calls);
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    // Each change of connection, mode or channel stops the script, whereas repeating the current
    // values must leave it alone. A stopped transmit path adds its own sentence after the stop.
    void connectionWhileRunning_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<QStringList>("sentences");

        QTest::addRow("same values") << "same" << false << QStringList{};
        QTest::addRow("classic to CAN FD") << "fd" << true << QStringList{stopped};
        QTest::addRow("channel change") << "channel" << true << QStringList{stopped};
        QTest::addRow("connection lost") << "lost" << true << QStringList{stopped};
        QTest::addRow("transmit path stopped") << "transmitStopped" << true << QStringList{stopped, usbStopped};
    }
    void connectionWhileRunning()
    {
        QFETCH(QString, event);
        QFETCH(bool, stops);
        QFETCH(QStringList, sentences);
        WorkbenchRig rig;
        QVERIFY(rig.workbench.runScript("SEND 1 STD\nSEND 2 STD", 10));
        rig.clock.advance(15); // two frames out, the third due at 20
        QCOMPARE(rig.sender.sent.size(), 2);
        // The events up to here are kept as a prefix, so the comparison below covers exactly what
        // the connection event adds.
        const QStringList before = rig.events;
        if (event == "same")
            rig.workbench.setConnection(true, false, 0);
        else if (event == "fd")
            rig.workbench.setConnection(true, true, 0);
        else if (event == "channel")
            rig.workbench.setConnection(true, false, 1);
        else if (event == "lost")
            rig.workbench.setConnection(false, false, 0);
        else
            rig.workbench.handleTransmitStopped();

        QStringList expected = before;
        if (stops)
            expected << "<state>" << sentences;
        QCOMPARE(rig.events, expected);
        QCOMPARE(rig.workbench.isScriptRunning(), !stops);
        rig.clock.advance(1000);
        // A stopped script stays at its two frames although the third was due at 20. An
        // undisturbed one sends all 2 × 10 = 20, the last at 190 ms.
        if (stops)
            QCOMPARE(rig.sender.sent.size(), 2);
        else
            QCOMPARE(rig.sender.sent.size(), 20);
    }

    // With no script running, these calls change what is stored but log and signal nothing.
    void connectionWhileIdle()
    {
        WorkbenchRig rig;
        rig.workbench.handleTransmitStopped();
        rig.workbench.stopScript();
        rig.workbench.setConnection(true, true, 0);
        QVERIFY(rig.events.isEmpty());
        // The stored mode is CAN FD now: a 12-byte frame passes.
        QVERIFY(rig.workbench.runScript("SEND 1 STD " + hexBytes(12), 1));
        rig.clock.advance(100);
        QCOMPARE(rig.sender.texts(), QStringList{"1/STD/" + upperHex(12)});
    }

    void scriptAfterTransmitStopFailsAtFirstSend()
    {
        // The device manager refuses every frame once its transmit path is dead.
        WorkbenchRig rig;
        rig.sender.result = false;
        // The connection still counts as present, so the script is accepted; the refusal only
        // shows when the first frame is offered.
        QVERIFY(rig.workbench.runScript("SEND 1 STD", 1));
        rig.clock.advance(10);
        QCOMPARE(rig.scriptLines, (QStringList{started, stopped, sendFailed}));
    }

    void stopScript()
    {
        WorkbenchRig rig;
        rig.workbench.stopScript();
        QVERIFY(rig.events.isEmpty());
        QVERIFY(rig.workbench.runScript("SEND 1 STD\nWAIT 100", 2));
        // At 5 ms the first frame is out and the WAIT, due at 10, has not begun, so the stop falls
        // inside the pause.
        rig.clock.advance(5);
        rig.workbench.stopScript();
        // A second stop finds nothing running and adds no event.
        rig.workbench.stopScript();
        QCOMPARE(rig.events, (QStringList{"<state>", started, "循环 1 / 2 · 行 1 · 已入队 1  ", "<state>", stopped}));
        // Time enough for the second repeat, due at 110, to show that its frame never leaves.
        rig.clock.advance(1000);
        QCOMPARE(rig.sender.sent.size(), 1);
    }

    // This covers a request during a script; the "uds" row of the preconditions covers a script
    // during a request. The refusal is logged on the UDS side, where the caller asked.
    void scriptAndUdsExcludeEachOther()
    {
        WorkbenchRig rig;
        QVERIFY(rig.workbench.runScript("WAIT 100", 1));
        QVERIFY(!rig.workbench.request("7E0", "7E8", false, "3E 00", 1000));
        QCOMPARE(rig.udsLines, QStringList{busy});
        QVERIFY(!rig.workbench.isUdsBusy());
    }

    // The manager is destroyed in the middle of a run. It must neither signal on the way out nor
    // leave a timer that would later call into the destroyed object.
    void destructionIsSilent()
    {
        // The clock and the sender are declared outside the inner block because the manager uses
        // both and they have to outlive it.
        ManualWorkbenchClock clock;
        FakeFrameSender sender(clock);
        int signalsSeen = 0;
        {
            WorkbenchManager workbench(clock);
            workbench.frameSender = sender.callable();
            workbench.setConnection(true, false, 0);
            QVERIFY(workbench.runScript("SEND 1 STD\nWAIT 100", 5));
            clock.advance(5);
            // Connected only after the start, so the counter sees nothing but what the destructor
            // might emit.
            QObject::connect(&workbench, &WorkbenchManager::stateChanged, [&] { ++signalsSeen; });
            QObject::connect(&workbench, &WorkbenchManager::scriptLog, [&] { ++signalsSeen; });
        }
        // Far beyond the five repeats of 110 ms each, so any tick left behind would have fired by
        // now.
        clock.advance(10000);
        QCOMPARE(signalsSeen, 0);
        QCOMPARE(sender.sent.size(), 1);
        QCOMPARE(clock.pendingTimers(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_WorkbenchScript)
#include "tst_workbenchscript.moc"
