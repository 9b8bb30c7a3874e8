/*
 * Checks the CAN frame value type and the length code maps that go with it. Two sample frames, one
 * with nearly every field set and one remote frame without data, are sent through a queued signal
 * between threads and through a QVariant, then compared with the originals. Table-driven tests fix
 * the default field values and the mapping between length codes and byte counts, including the
 * inputs that must be rejected.
 */
#include "canframe.h"

#include <QSignalSpy>
#include <QThread>
#include <QVariant>
#include <QtTest>

namespace {

// Values differ from the defaults wherever possible, so a field lost in copying shows up in the
// comparison. isRtr is the exception and stays false, while hasControllerState is false because
// its default is true.
CanFrame fdFrameWithEveryFlag()
{
    CanFrame f;
    f.timestampUs = 0x0123456789ABCDEFull;
    f.canId = 0x1ABCDEF0;
    f.usbSeq = 0xBEEF;
    f.txTrackId = 0xFFFFFFFF;
    f.channel = 3;
    f.status = TxStatus::Unconfirmed;
    f.tec = 200;
    f.rec = 127;
    f.nodeState = 2;
    f.errorCode = 0x1F;
    f.direction = 1;
    f.dlc = 64;
    f.rawDlc = 15;
    f.isExtended = f.isFd = f.isBrs = f.isEsi = f.isError = true;
    f.isRtr = false;
    f.hasControllerState = false;
    // The bytes run 1, 4, 7 up to 190, all different, so a shifted or shortened payload cannot
    // compare equal.
    for (int i = 0; i < 64; ++i)
        f.data.append(char(i * 3 + 1));
    return f;
}

// The length code says 8 while data stays empty, a combination that must survive copying
// unchanged.
CanFrame remoteFrame()
{
    CanFrame f;
    f.canId = 0x7FF;
    f.isRtr = true;
    f.dlc = 8;
    f.rawDlc = 8;
    return f;
}

class Emitter : public QObject
{
    Q_OBJECT
signals:
    void batch(const QList<CanFrame> &frames);
};

} // namespace

class TestCanFrame : public QObject
{
    Q_OBJECT

private slots:
    void defaults_data();
    void defaults();
    void queuedDeliveryAcrossThreads();
    void variantRoundTrip();
    void dlcMaps_data();
    void dlcMaps();
    void fdLengthRejects();
};

void TestCanFrame::defaults_data()
{
    QTest::addColumn<qint64>("actual");
    QTest::addColumn<qint64>("expected");
    const CanFrame f;
    // All fields are widened to qint64 to share one column, with bools as 0 or 1.
    QTest::addRow("timestampUs") << qint64(f.timestampUs) << qint64(0);
    QTest::addRow("canId") << qint64(f.canId) << qint64(0);
    QTest::addRow("usbSeq") << qint64(f.usbSeq) << qint64(0);
    QTest::addRow("txTrackId") << qint64(f.txTrackId) << qint64(0);
    QTest::addRow("channel") << qint64(f.channel) << qint64(0);
    QTest::addRow("status") << qint64(f.status) << qint64(-1);
    QTest::addRow("tec") << qint64(f.tec) << qint64(0);
    QTest::addRow("rec") << qint64(f.rec) << qint64(0);
    QTest::addRow("nodeState") << qint64(f.nodeState) << qint64(0);
    QTest::addRow("errorCode") << qint64(f.errorCode) << qint64(0);
    QTest::addRow("direction") << qint64(f.direction) << qint64(0);
    QTest::addRow("dlc") << qint64(f.dlc) << qint64(0);
    // 0xFF lies outside the valid codes 0 to 15, so an unset raw code cannot be mistaken for
    // length 0.
    QTest::addRow("rawDlc") << qint64(f.rawDlc) << qint64(0xFF);
    QTest::addRow("isExtended") << qint64(f.isExtended) << qint64(0);
    QTest::addRow("isFd") << qint64(f.isFd) << qint64(0);
    QTest::addRow("isBrs") << qint64(f.isBrs) << qint64(0);
    QTest::addRow("isEsi") << qint64(f.isEsi) << qint64(0);
    QTest::addRow("isRtr") << qint64(f.isRtr) << qint64(0);
    QTest::addRow("isError") << qint64(f.isError) << qint64(0);
    QTest::addRow("hasControllerState") << qint64(f.hasControllerState) << qint64(1);
    QTest::addRow("data size") << qint64(f.data.size()) << qint64(0);
}

void TestCanFrame::defaults()
{
    QFETCH(qint64, actual);
    QFETCH(qint64, expected);
    QCOMPARE(actual, expected);
}

void TestCanFrame::queuedDeliveryAcrossThreads()
{
    const QList<CanFrame> sent{fdFrameWithEveryFlag(), remoteFrame()};

    QThread worker;
    Emitter emitter;
    // The emitter must belong to the worker so that the call queued to it below runs, and emits,
    // in that thread.
    emitter.moveToThread(&worker);
    QList<CanFrame> received;
    QThread *receivedIn = nullptr;
    QObject receiver;
    connect(&emitter, &Emitter::batch, &receiver,
            [&](const QList<CanFrame> &frames) {
                // This runs in the receiver's thread, the one running the test, so the captured
                // locals need no lock.
                received = frames;
                receivedIn = QThread::currentThread();
            },
            Qt::QueuedConnection);
    worker.start();
    QMetaObject::invokeMethod(&emitter, [&] { emit emitter.batch(sent); });
    // The macro keeps processing events while it waits; without that the queued call would not be
    // delivered here.
    QTRY_COMPARE(received.size(), 2);
    // The worker has to finish before the locals go out of scope, because destroying a running
    // QThread is fatal.
    worker.quit();
    worker.wait();

    QCOMPARE(receivedIn, QThread::currentThread());
    QVERIFY(received.at(0) == sent.at(0));
    QVERIFY(received.at(1) == sent.at(1));
    QVERIFY(received.at(1).data.isEmpty());
}

void TestCanFrame::variantRoundTrip()
{
    const QList<CanFrame> sent{fdFrameWithEveryFlag(), remoteFrame()};
    const QVariant v = QVariant::fromValue(sent);
    QVERIFY(v.canConvert<QList<CanFrame>>());
    QVERIFY(v.value<QList<CanFrame>>() == sent);
    // Looking a custom type up by name works only once it has been registered with the meta-type
    // system.
    QVERIFY(QMetaType::fromName("CanFrame").isValid());
}

void TestCanFrame::dlcMaps_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("fdLength");
    QTest::addColumn<int>("classicLength");
    const int lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    // Classic frames stop at 8 bytes, so code 9 means 12 bytes in FD but 8 in classic.
    for (int code = 0; code < 16; ++code)
        QTest::addRow("code %d", code) << code << lengths[code] << qMin(code, 8);
}

void TestCanFrame::dlcMaps()
{
    QFETCH(int, code);
    QFETCH(int, fdLength);
    QFETCH(int, classicLength);
    QCOMPARE(Dlc::fdLength(code), fdLength);
    QCOMPARE(Dlc::classicLength(code), classicLength);
    // The sixteen FD lengths are all different, so each leads back to exactly one code.
    QCOMPARE(Dlc::fdCode(fdLength), code);
    QVERIFY(Dlc::isFdLength(fdLength));
}

void TestCanFrame::fdLengthRejects()
{
    // 9 and 13 fall between valid FD lengths; they are refused, not rounded up to 12 or 16.
    for (int length : {9, 13, 65, -1, 255})
        QVERIFY2(!Dlc::isFdLength(length) && Dlc::fdCode(length) == -1, qPrintable(QString::number(length)));
    QCOMPARE(Dlc::fdLength(16), -1);
    QCOMPARE(Dlc::fdLength(-1), -1);
}

// Queued delivery needs an application object and its event loop, but no GUI.
QTEST_GUILESS_MAIN(TestCanFrame)
#include "tst_canframe.moc"
