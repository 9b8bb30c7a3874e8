// BRIVET_USB_BACKEND=sim, as the application sees it: the transport finds the
// demo adapter, opens it and receives the demo bus, with nothing set in code.

#include "usb/usbtestsupport.h"

class TstSimDemo : public QObject
{
    Q_OBJECT

private slots:
    void environmentSelectsTheDemoBus()
    {
        QCOMPARE(usbos::backend(), UsbBackendKind::Simulated);
        usbdevice *d = usbdevice::instance();
        QTemporaryDir logs;
        d->setLogFoldersForTesting(logs.path(), QString());
        // Connected before the receive thread starts.
        Collected<CanFrame> frames;
        QObject ctx;
        connect(d, &usbdevice::framesReceivedBatch, &ctx, [&](const QList<CanFrame> &f) {
            for (const CanFrame &c : f)
                frames.append(c);
        }, Qt::DirectConnection);
        QVERIFY(d->InitInterface());
        d->start();
        QByteArray reply;
        QVERIFY(d->SendCommandSync(0x12, command12(36000000000ull), reply, 5000));
        QVERIFY(d->SendCommandSync(0x14, command14(0), reply, 5000));
        QVERIFY(d->beginSynchronousTx());
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() > 50, 20000);
        d->stop();
        // Frames are stamped from the time of day sent in 0x12.
        QVERIFY(frames.items().first().timestampUs >= 36000000000ull);
    }
};

int main(int argc, char **argv)
{
    qputenv("BRIVET_USB_BACKEND", "sim");
    QCoreApplication app(argc, argv);
    TstSimDemo tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_simdemo.moc"
