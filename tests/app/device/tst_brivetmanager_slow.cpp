// The device manager end to end on the SDK's real acknowledgement deadline: a frame the
// adapter never acknowledges ends alone as unconfirmed, and the path stays usable.
// Waits are bounded conditions on the event loop; nothing asserts how long they took.

#include "simulatedmanager.h"

#include "brivetmanager.h"
#include "canmessagemodel.h"
#include "canstatistics.h"
#include "cantracehistory.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_BrivetManagerSlow : public QObject, SimulatedManager
{
    Q_OBJECT

    int lastRowStatus() const
    {
        m->model()->onRefreshTimer();
        const QList<CanFrame> rows = m->model()->snapshotFrames();
        return rows.isEmpty() ? -1 : rows.last().status;
    }

private slots:
    void initTestCase() { redirectTraceCache(); }
    void init() { start(); }
    void cleanup() { stop(); }

    void neverAcknowledgedFrameEndsUnconfirmed_data()
    {
        QTest::addColumn<bool>("burst");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("absent");
        const QString countText = QStringLiteral("1 帧发送未确认：5 秒内未收到成功回执，发送通道仍可继续使用");
        const QString singleText = QStringLiteral("单帧发送未确认：5 秒内未收到成功回执，可以继续发送");
        QTest::addRow("workbench frame") << false << countText << singleText;
        // The one-frame message replaces the count message of that tick.
        QTest::addRow("one-frame burst") << true << singleText << countText;
    }
    void neverAcknowledgedFrameEndsUnconfirmed()
    {
        QFETCH(bool, burst);
        QFETCH(QString, message);
        QFETCH(QString, absent);
        m->toggleConnection(false, 0, 500000, 6, 11, 4, 1);
        QVERIFY(m->isConnected());
        SimulatedFirmware::AckPolicy drop;
        drop.drop = true;
        rig->firmware->setAckPolicy(drop);
        if (burst)
            m->startBurstSend("123", false, false, 1, "01", false, false, 1, 0);
        else
            QVERIFY(m->asyncSendCanFrame(0x123, false, false, "01"));
        QTRY_COMPARE_WITH_TIMEOUT(lastRowStatus(), int(TxStatus::Unconfirmed), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(messages.contains(message), 20000);
        QVERIFY(!messages.contains(absent));
        QVERIFY(!m->isBurstSending());
        QVERIFY(m->isConnected());
        QCOMPARE(m->pendingTxCountForTesting(), 0);
        QCOMPARE(m->statistics()->txCount(), 0);

        // The path stays usable.
        rig->firmware->clearAckPolicies();
        QVERIFY(m->asyncSendCanFrame(0x124, false, false, "02"));
        QTRY_COMPARE_WITH_TIMEOUT(m->statistics()->txCount(), 1, 20000);
        QCOMPARE(lastRowStatus(), int(TxStatus::Sent));
    }
};

BRIVET_USB_TEST_MAIN(tst_BrivetManagerSlow)
#include "tst_brivetmanager_slow.moc"
