// The script and UDS pages in the real main window on the simulated adapter's demo bus: a
// script of SEND and WAIT lines run from the script page reaches the adapter byte for byte and
// shows in the trace; the UDS page's shortcuts, sent by a click, are answered by the demo's ECU
// at 0x7E0 -> 0x7E8, segmented and with a pending answer, and logged on the page only.
// Pictures of both pages in both languages, light and dark. Every wait is bounded and checked;
// nothing asserts how long anything took.
#include "realwindowfixture.h"

#include "appconfig.h"
#include "brivetmanager.h"
#include "canmessagemodel.h"
#include "simulatedecu.h"
#include "simulatedfirmware.h"
#include "workbenchmanager.h"

#include <QAbstractItemModel>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// toHex(' ') puts a blank between bytes but writes small letters, so the bytes 62 F1 90 come out
// as "62 F1 90" only after toUpper(). The expected log lines are compared as exact text, so case
// and blanks matter.
QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// One window and one connection serve the whole run, so log lines and received batches pile up
// from one function to the next. Each check on new traffic therefore notes a count before it acts
// and looks only past it.
class tst_WorkbenchRealWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<RealWindowFixture> f;

    // The page's log lines after the time and its two blanks.
    QStringList logMessages(const char *model) const
    {
        // The cast gives null when the object is absent or is not a model. The list is then empty,
        // and the caller's comparison fails instead of crashing.
        auto *logs = qobject_cast<QAbstractItemModel *>(f->object(QLatin1String(model)));
        QStringList out;
        if (!logs)
            return out;
        const int role = logs->roleNames().key("line", -1);
        for (int i = 0; i < logs->rowCount(); ++i) {
            const QString line = logs->data(logs->index(i, 0), role).toString();
            const int at = line.indexOf(QLatin1String("  "));
            // The cut is made at the first double blank, so "12:00:00  X  Y" gives at = 8 and
            // leaves "X  Y". A line without a double blank is kept whole.
            out << (at >= 0 ? line.mid(at + 2) : line);
        }
        return out;
    }

    // Flattens the batches from the given index on into single records, in arrival order. One
    // batch can hold several records, so tests count frames with this and not with the number of
    // batches. An index equal to the current count gives an empty list.
    QList<simwire::TxRecord> transmittedFrom(int batch) const
    {
        QList<simwire::TxRecord> out;
        const QList<SimulatedFirmware::ReceivedBatch> batches = f->firmware().receivedBatches();
        for (int i = batch; i < batches.size(); ++i)
            out << batches.at(i).batch.records;
        return out;
    }

private slots:
    void initTestCase()
    {
        f = std::make_unique<RealWindowFixture>();
        // When a check fails here, Qt Test skips the test functions, so they can rely on a started
        // window and a live connection.
        QVERIFY2(f->start(), qPrintable(f->error()));
        QVERIFY(f->connectThroughTheDialog());
        // The frames expected below are classic ones of at most 8 data bytes, so the connection
        // must not be in CAN FD mode.
        QVERIFY(!f->manager().isCanFd());
    }
    void cleanupTestCase() { f.reset(); }

    void scriptFromThePage()
    {
        QVERIFY(f->showPage(4, 3));
        QQuickItem *editor = f->item(QStringLiteral("editor"));
        QQuickItem *repeats = f->item(QStringLiteral("repeats"));
        QQuickItem *run = f->item(QStringLiteral("scriptRunButton"));
        QVERIFY(editor && repeats && run);
        // This text and the expected log lines are Chinese. Qt Test runs the slots in declared
        // order, so pictures(), which switches the language, has to stay after the functions that
        // compare them.
        QTRY_COMPARE_WITH_TIMEOUT(f->item(QStringLiteral("scriptStatusText"))->property("text").toString(),
                                  QStringLiteral("就绪"), 5000);
        // The two SEND lines differ on purpose in keyword case, in the 0x prefix and in frame
        // type. Two of them run twice make the four frames expected below; the comment and WAIT
        // lines add none.
        editor->setProperty("text", QStringLiteral("# two frames, twice\n"
                                                   "SEND 123 STD 01 02 03 04\n"
                                                   "WAIT 30\n"
                                                   "send 0x1ffffff ext 0a 0b\n"));
        repeats->setProperty("value", 2);
        // Taken before the click, so that batches received earlier are left out.
        const int batches = f->firmware().receivedBatchCount();
        QVERIFY(run->isEnabled());
        QVERIFY(f->click(run));
        QTRY_VERIFY_WITH_TIMEOUT(logMessages("scriptLogs").contains(QStringLiteral("脚本执行完成")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!f->workbench().isScriptRunning(), 5000);

        // At the adapter, in order and byte for byte.
        QList<simwire::TxRecord> sent;
        // Each poll stores a fresh snapshot in sent. Waiting for at least 4 lets a surplus frame
        // end the wait and fail the exact comparison that follows, instead of running into the
        // timeout.
        QTRY_VERIFY_WITH_TIMEOUT((sent = transmittedFrom(batches)).size() >= 4, 10000);
        QCOMPARE(sent.size(), 4);
        // Each pass checks one run of the script: records 0 and 1 first, then 2 and 3, with the
        // standard frame before the extended one.
        for (int i = 0; i < 4; i += 2) {
            QCOMPARE(sent.at(i).id, 0x123u);
            QCOMPARE(sent.at(i).flags & simwire::Ext, 0);
            QCOMPARE(sent.at(i).data.left(sent.at(i).length), QByteArray::fromHex("01020304"));
            QCOMPARE(sent.at(i + 1).id, 0x1FFFFFFu);
            QCOMPARE(sent.at(i + 1).flags & simwire::Ext, int(simwire::Ext));
            QCOMPARE(sent.at(i + 1).data.left(sent.at(i + 1).length), QByteArray::fromHex("0a0b"));
        }
        // In the trace, as transmitted and acknowledged.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The lambda runs anew at each poll, so it refreshes the model before reading it
                // and counts from zero.
                f->manager().model()->onRefreshTimer();
                int standard = 0;
                int extended = 0;
                for (const CanFrame &c : f->manager().model()->snapshotFrames()) {
                    if (c.direction != 1 || c.status != 1)
                        continue;
                    standard += c.canId == 0x123u && !c.isExtended && c.data == QByteArray::fromHex("01020304");
                    extended += c.canId == 0x1FFFFFFu && c.isExtended && c.data == QByteArray::fromHex("0a0b");
                }
                // The whole trace is counted here, without a starting mark. Sending either frame
                // from an earlier function would break the exact count of two.
                return standard == 2 && extended == 2;
            }(),
            10000);
        QVERIFY(run->isEnabled());
        QCOMPARE(f->item(QStringLiteral("scriptStatusText"))->property("text").toString(), QStringLiteral("就绪"));
    }

    void udsShortcutsAnsweredByTheEcu_data()
    {
        // A positive answer starts with the service byte plus 0x40, here 0x22 + 0x40 = 0x62,
        // followed by the repeated F1 90. The rest is taken from the simulated ECU, so the
        // expectation follows its text.
        const QByteArray identification = QByteArray::fromHex("62F190") + SimulatedEcu::demoIdentification();
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("segmented");
        QTest::addRow("22 segmented answer")
            << "udsShortcut22" << "22 F1 90"
            << QStringList{QStringLiteral("请求：22 F1 90"), QStringLiteral("正响应：") + spaced(identification)} << true;
        // The pending notice must be logged between the request and the final answer, 0x14 + 0x40
        // = 0x54. It draws no further frame from the tester, hence segmented is false.
        QTest::addRow("14 pending answer")
            << "udsShortcut14" << "14 FF FF FF"
            << QStringList{QStringLiteral("请求：14 FF FF FF"), QStringLiteral("7F / 78：ECU 正在处理，继续等待"),
                           QStringLiteral("正响应：54")}
            << false;
        QTest::addRow("10") << "udsShortcut10" << "10 03"
                            << QStringList{QStringLiteral("请求：10 03"), QStringLiteral("正响应：50 03 00 32 01 F4")}
                            << false;
        QTest::addRow("19") << "udsShortcut19" << "19 02 FF"
                            << QStringList{QStringLiteral("请求：19 02 FF"), QStringLiteral("正响应：59 02 FF 01 23 45 2F")}
                            << false;
        QTest::addRow("3E") << "udsShortcut3E" << "3E 00"
                            << QStringList{QStringLiteral("请求：3E 00"), QStringLiteral("正响应：7E 00")} << false;
    }
    void udsShortcutsAnsweredByTheEcu()
    {
        QFETCH(QString, button);
        QFETCH(QString, payload);
        QFETCH(QStringList, log);
        QFETCH(bool, segmented);
        QVERIFY(f->showPage(7, 5));
        QVERIFY(f->manager().isConnected());
        QVERIFY(f->click(f->item(button)));
        // The shortcut fills the payload field; the request goes out with the separate click on
        // the send button. Waiting here keeps that click from sending the previous row's payload.
        QTRY_COMPARE_WITH_TIMEOUT(f->item(QStringLiteral("payload"))->property("text").toString(), payload, 5000);

        // The rows share one page and one ECU, so both counts are noted before sending and later
        // used to cut off what earlier rows left.
        const int before = logMessages("udsLogs").size();
        const int records = f->firmware().ecuRecords().size();
        QQuickItem *send = f->item(QStringLiteral("udsSendButton"));
        QVERIFY(send && send->isEnabled());
        QVERIFY(f->click(send));
        // Waiting on the count alone lets a wrong sentence fail in the next line, which shows the
        // differing text, and not as a timeout.
        QTRY_COMPARE_WITH_TIMEOUT(logMessages("udsLogs").mid(before).size(), log.size(), 15000);
        QCOMPARE(logMessages("udsLogs").mid(before), log);
        QTRY_VERIFY_WITH_TIMEOUT(!f->workbench().isUdsBusy(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(send->isEnabled(), 5000);

        // The tester's single frame on 0x7E0, 11-bit, channel 0; a segmented answer draws the
        // client's flow control.
        const QList<SimulatedEcu::Record> seen = f->firmware().ecuRecords().mid(records);
        QCOMPARE(seen.size(), segmented ? 2 : 1);
        // Builds the ISO-TP single frame: length, payload, then zeros up to 8 bytes. "22 F1 90"
        // becomes 03 22 F1 90 00 00 00 00. The length is read before it is prepended, and the
        // padding is worked out afterwards. This holds for payloads of up to 7 bytes.
        QByteArray single = QByteArray::fromHex(payload.toLatin1());
        single.prepend(char(single.size()));
        single.append(QByteArray(8 - single.size(), '\0'));
        QCOMPARE(seen.at(0).id, 0x7E0u);
        QVERIFY(!seen.at(0).extended);
        QCOMPARE(seen.at(0).channel, 0);
        QCOMPARE(seen.at(0).data, single);
        // The second frame is the flow control: 30 says continue, and the two zeros ask for no
        // block limit and no gap between frames.
        if (segmented)
            QCOMPARE(seen.at(1).data, QByteArray::fromHex("3000000000000000"));
        // The sentences stay on the page: the status bar did not take them.
        const QString bar = f->item(QStringLiteral("statusBarText"))->property("text").toString();
        for (const QString &sentence : log)
            QVERIFY2(!bar.contains(sentence), qPrintable(bar));
    }

    void pictures_data()
    {
        RealWindowFixture::addLookRows();
    }
    void pictures()
    {
        QFETCH(int, language);
        QFETCH(int, theme);
        QVERIFY(f->setLook(language, theme));
        QVERIFY(f->showPage(4, 3));
        QVERIFY(f->faceSettled("scriptImportButton", theme));
        // The row's tag is part of the file name, so the looks do not overwrite each other's
        // pictures.
        const QString script = f->screenshot(QStringLiteral("realwindow_script_") + QLatin1String(QTest::currentDataTag()));
        QVERIFY(!script.isEmpty());
        QVERIFY(f->showPage(7, 5));
        QVERIFY(f->faceSettled("udsClearLogButton", theme));
        const QString uds = f->screenshot(QStringLiteral("realwindow_uds_") + QLatin1String(QTest::currentDataTag()));
        QVERIFY(!uds.isEmpty());
        qInfo().noquote() << "pictures:" << script << uds;
    }
};

int main(int argc, char **argv)
{
    return RealWindowFixture::exec<tst_WorkbenchRealWindow>(argc, argv);
}

#include "tst_workbenchrealwindow.moc"
