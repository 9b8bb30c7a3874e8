// The device hook: its decision table, and the manager against the real device manager
// on a scripted adapter, wired as the application wires them.

#include "dbcmanager.h"
#include "dbcsendhook.h"
#include "dbctestutil.h"
#include "managerrig.h"

#include <QSignalSpy>
#include <QtTest>

using namespace DbcTest;

namespace {

using Call = DbcSendHook::Call;

// Gives the tests one way to build a row. The data is hex text, so a row of n bytes carries 2 * n
// digits, as with 9 bytes and QString(18, '0').
QVariantMap row(uint id, bool ext, bool fd, int dlc, const QString &data)
{
    return {{"id", id}, {"isExtended", ext}, {"isFd", fd}, {"dlc", dlc}, {"data", data}};
}

// Joins the four fields into one string, so a single QCOMPARE covers the whole call and a mismatch
// prints all of it. The data is substituted last, so nothing in it can be taken for a place
// marker.
QString describe(const std::optional<Call> &call)
{
    if (!call)
        return QStringLiteral("refuse");
    return QStringLiteral("%1|%2|%3|%4").arg(call->idHex).arg(call->isExtended).arg(call->dlc).arg(call->dataHex);
}

// The start-up wiring of the DBC manager to the device manager, in its order.
void wire(DbcManager &dbc, BrivetManager &device)
{
    dbc.setCanBackend(&device);
    QObject::connect(&device, &BrivetManager::transmitStopped, &dbc, &DbcManager::stopSending);
    QObject::connect(&device, &BrivetManager::framesReceivedForSession, &dbc, &DbcManager::receiveFrames);
    // The signal reports both directions, so the lambda lets only a loss of connection stop a run.
    // With dbc as context the connection ends when dbc does, and the tests that call wire()
    // declare dbc after the rig, so it is destroyed first.
    QObject::connect(&device, &BrivetManager::connectionStateChanged, &dbc, [&dbc](bool connected) {
        if (!connected)
            dbc.stopSending();
    });
}

// The texts are compared word for word: the first ends a refused run, the second a run that handed
// over all its cycles. A change of wording in the manager has to be repeated here.
const QString kStopped = QStringLiteral("发送已停止：请检查设备连接、总线模式和数据长度");
const QString kFinished = QStringLiteral("DBC 发送调度完成，实际发送结果请查看设备收发记录");

} // namespace

class TestDbcSendHook : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cache;

private slots:
    // Has to run before the first rig builds a device manager, so that the trace goes to the
    // temporary folder, which is removed with this object.
    void initTestCase() { redirectTraceCache(m_cache.path()); }

    void decision_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("canFd");
        QTest::addColumn<QString>("call");  // idHex|isExtended|dlc|data, or refuse
        QTest::addRow("not connected") << row(0x1A, false, false, 1, "01") << false << false << "refuse";
        QTest::addRow("FD row, classic connection") << row(0x1A, false, true, 1, "01") << true << false << "refuse";
        QTest::addRow("classic row, FD connection") << row(0x1A, false, false, 1, "01") << true << true << "refuse";
        // The 18 digits match the stated 9 bytes, so the length limit of classic CAN is the only
        // ground for refusal.
        QTest::addRow("classic row of 9 bytes") << row(0x1A, false, false, 9, QString(18, '0')) << true << false
                                                << "refuse";
        // Eight bytes is the longest classic row and still passes, and the spaces between the
        // digits stay in the call.
        QTest::addRow("classic row of 8 bytes") << row(0x1A, false, false, 8, "00 11 22 33 44 55 66 77") << true
                                                << false << "1a|0|8|00 11 22 33 44 55 66 77";
        QTest::addRow("FD row of 12 bytes") << row(0x123, false, true, 12, QString(24, 'a')) << true << true
                                            << "123|0|12|" + QString(24, 'a');
        // Not the hook's to check: the page lets only CAN FD lengths through.
        QTest::addRow("FD row of 10 bytes") << row(0x123, false, true, 10, QString(20, 'b')) << true << true
                                            << "123|0|10|" + QString(20, 'b');
        // 0x1A would fit a standard identifier, so the extended flag has to come from the row and
        // not from the size of the number. The space and the tab show that the hook passes the
        // text on as it is.
        QTest::addRow("extended 0x1A, data unchanged") << row(0x1A, true, false, 3, "12 34\t56") << true << false
                                                      << "1a|1|3|12 34\t56";
        // The highest 29-bit value, combined with an empty row: a length of 0 is a valid call and
        // no refusal.
        QTest::addRow("largest extended identifier") << row(0x1FFFFFFF, true, false, 0, "") << true << false
                                                    << "1fffffff|1|0|";
        // JavaScript numbers can arrive as doubles, so 26.0 has to become the hex text 1a and 2.0
        // the length 2.
        QTest::addRow("numbers from QML") << QVariantMap{{"id", 26.0}, {"isExtended", false}, {"isFd", false},
                                                         {"dlc", 2.0}, {"data", "0102"}}
                                          << true << false << "1a|0|2|0102";
    }

    void decision()
    {
        QFETCH(QVariantMap, row);
        QFETCH(bool, connected);
        QFETCH(bool, canFd);
        QFETCH(QString, call);
        QCOMPARE(describe(DbcSendHook::decide(row, connected, canFd)), call);
    }

    // Rows reach the bus as the frames they describe.
    void sendsThroughTheDeviceManager_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addRow("classic connection") << false;
        QTest::addRow("CAN FD connection") << true;
    }

    void sendsThroughTheDeviceManager()
    {
        QFETCH(bool, fd);
        ManagerRig rig;
        fd ? rig.connectFd() : rig.connectClassic();
        QVERIFY(rig.m->isConnected());
        DbcManager dbc;
        wire(dbc, *rig.m);
        QSignalSpy messages(&dbc, &DbcManager::operationMessage);
        // 12 bytes is a length that only CAN FD can carry, so the FD case also shows that the
        // limit of 8 does not apply there.
        const int n = fd ? 12 : 3;
        // Both rows take their FD flag from the connection, since a mismatch would be refused. Two
        // rows over two cycles give four frames, in the order 0x1A, 0x7FF, 0x1A, 0x7FF.
        QVERIFY(dbc.startSending({row(0x1A, true, fd, 3, "12 34\t56"), row(0x7FF, false, fd, n, QString(2 * n, 'E'))},
                                 10, 10, 2));
        // Each call stands for one expiry of the send timer and returns false once the run is
        // over, so no real time passes.
        while (dbc.fireSendTimerForTest()) {
        }
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), kFinished);
        QCOMPARE(rig.fake.sent.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const BRIVET_Frame &f = rig.fake.sent.at(i);
            // Frames 0 and 2 come from the extended row, frames 1 and 3 from the standard one.
            const bool first = i % 2 == 0;
            QCOMPARE(f.canId, first ? 0x1Au : 0x7FFu);
            QCOMPARE(bool(f.flags & BRIVET_FLAG_EXTENDED), first);
            QCOMPARE(bool(f.flags & BRIVET_FLAG_FD), fd);
            // Bit rate switching stays off on the CAN FD connection too.
            QCOMPARE(bool(f.flags & (BRIVET_FLAG_BRS | BRIVET_FLAG_REMOTE)), false);
            QCOMPARE(int(f.dataLen), first ? 3 : n);
            const QByteArray data(reinterpret_cast<const char *>(f.data), f.dataLen);
            // The white space that the hook let through is gone here: "12 34\t56" arrives as the
            // three bytes 12 34 56, and each pair of E digits as one byte 0xEE.
            QCOMPARE(data, first ? QByteArray::fromHex("123456") : QByteArray(n, char(0xEE)));
        }
    }

    void refusedHandOvers_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addRow("not connected") << "idle";
        QTest::addRow("FD row on a classic connection") << "classic-fdrow";
        QTest::addRow("classic row on a CAN FD connection") << "fd-classicrow";
        QTest::addRow("classic row of 9 bytes") << "classic-9";
        QTest::addRow("device manager destroyed") << "destroyed";
        QTest::addRow("no device manager given") << "null";
    }

    void refusedHandOvers()
    {
        QFETCH(QString, setup);
        // Held by pointer so that the "destroyed" case can end the device manager while dbc still
        // refers to it.
        auto rig = std::make_unique<ManagerRig>();
        if (setup.startsWith("classic"))
            rig->connectClassic();
        else if (setup.startsWith("fd"))
            rig->connectFd();
        DbcManager dbc;
        // Sets the backend without wire(), so no device signal can stop the run and the refusal
        // alone has to do it.
        dbc.setCanBackend(setup == "null" ? nullptr : rig->m.get());
        if (setup == "destroyed")
            rig.reset();
        const bool fdRow = setup == "classic-fdrow";
        const int dlc = setup == "classic-9" ? 9 : 1;
        QSignalSpy messages(&dbc, &DbcManager::operationMessage);
        // Starting succeeds in each setup, because the connection and the row are judged only when
        // a row is handed over.
        QVERIFY(dbc.startSending({row(0x10, false, fdRow, dlc, QString(2 * dlc, '1')), row(0x11, false, fdRow, 0, "")},
                                 10, 10, 1));
        // The first expiry still returns true, as it found a run in progress; the refusal ends
        // that run within the call, so the next expiry returns false.
        QVERIFY(dbc.fireSendTimerForTest());
        QVERIFY(!dbc.isSending());
        QVERIFY(!dbc.fireSendTimerForTest());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), kStopped);
        // There is no adapter left to look at in the "destroyed" case.
        if (rig)
            QVERIFY(rig->fake.sent.isEmpty());
    }

    // The hand-over before a refused one stays sent; nothing follows the refusal.
    void refusalMidCycle()
    {
        ManagerRig rig;
        rig.connectClassic();
        DbcManager dbc;
        wire(dbc, *rig.m);
        QSignalSpy messages(&dbc, &DbcManager::operationMessage);
        // Only the middle row is refused, being FD on a classic connection. 0x10 goes out, and
        // neither 0x12 nor the second cycle follows.
        QVERIFY(dbc.startSending({row(0x10, false, false, 1, "01"), row(0x11, false, true, 1, "02"),
                                  row(0x12, false, false, 1, "03")},
                                 10, 10, 2));
        while (dbc.fireSendTimerForTest()) {
        }
        QCOMPARE(rig.fake.sent.size(), 1);
        QCOMPARE(rig.fake.sent.first().canId, 0x10u);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), kStopped);
    }

    void externalStops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addRow("transmitStopped") << "transmitStopped";
        QTest::addRow("disconnect") << "disconnect";
        QTest::addRow("setCanBackend") << "setCanBackend";
    }

    void externalStops()
    {
        QFETCH(QString, how);
        ManagerRig rig;
        rig.connectClassic();
        DbcManager dbc;
        wire(dbc, *rig.m);
        QVERIFY(dbc.startSending({row(0x10, false, false, 1, "01"), row(0x11, false, false, 1, "02")}, 10, 10, 3));
        // Hands over the first row, which is the one frame still counted at the end.
        QVERIFY(dbc.fireSendTimerForTest());
        // Both spies are set up after the start, so they record only what the stop emits.
        QSignalSpy sending(&dbc, &DbcManager::sendingChanged);
        QSignalSpy messages(&dbc, &DbcManager::operationMessage);
        // The "setCanBackend" case passes the same manager again: setting a backend ends a run
        // even when the backend does not change.
        if (how == "transmitStopped")
            emit rig.m->transmitStopped();
        else if (how == "disconnect")
            rig.m->disconnectDevice();
        else
            dbc.setCanBackend(rig.m.get());
        QVERIFY(!dbc.isSending());
        // Left open upwards, because a disconnect may reach stopSending() by more than one of the
        // wired signals.
        QVERIFY(sending.size() >= 1);
        // A stop from outside is silent, unlike a refusal, which shows kStopped.
        QCOMPARE(messages.size(), 0);
        QVERIFY(!dbc.fireSendTimerForTest());
        QCOMPARE(rig.fake.sent.size(), 1);
    }

    // Received frames come through the device manager's poll as one batch per tick.
    void decodesWhatThePollReceives()
    {
        ManagerRig rig;
        rig.connectClassic();
        DbcManager dbc;
        wire(dbc, *rig.m);
        QTemporaryDir dir;
        // Bit 31 of a DBC identifier marks an extended frame: 2147484000 - 2147483648 = 352, which
        // is 0x160.
        QVERIFY(loadText(dbc, dir, "BO_ 26 Speedo: 2 ECU\n SG_ Speed : 0|8@1+ (0.5,0) [0|0] \"km/h\" X\n"
                                   "BO_ 2147484000 Ext: 1 ECU\n SG_ E : 0|8@1- (1,0) [0|0] \"\" X\n"));
        QSignalSpy decoded(&dbc, &DbcManager::framesDecoded);
        rig.fake.pushFrame(26, QByteArray::fromHex("1903"));
        // Identifier 27 is not in the database, so this frame yields no row.
        rig.fake.pushFrame(27, QByteArray::fromHex("1903"));
        rig.fake.pushFrame(0x160, QByteArray::fromHex("ff"), BRIVET_FLAG_EXTENDED);
        // One byte is too short for the two-byte message, so no row comes of it, although the byte
        // holds all of Speed.
        rig.fake.pushFrame(26, QByteArray::fromHex("19"));
        rig.poll();
        QCOMPARE(decoded.size(), 1);
        const QVariantList rows = decoded.at(0).at(0).toList();
        QCOMPARE(rows.size(), 2);
        // 0x19 is 25, and 25 * 0.5 gives 12.5.
        QCOMPARE(rows.at(0).toMap().value("decoded").toString(), QStringLiteral("Speed=12.5 km/h"));
        QCOMPARE(rows.at(0).toMap().value("ch").toInt(), 0);
        QCOMPARE(rows.at(1).toMap().value("canId").toString(), QStringLiteral("160"));
        // The signal is signed, so 0xff reads as -1. The blank before the unit stays even when the
        // unit is empty.
        QCOMPARE(rows.at(1).toMap().value("decoded").toString(), QStringLiteral("E=-1 "));
    }
};

QTEST_GUILESS_MAIN(TestDbcSendHook)
#include "tst_dbcsendhook.moc"
