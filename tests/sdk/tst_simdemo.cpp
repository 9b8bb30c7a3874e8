// BRIVET_USB_BACKEND=sim, as the application sees it: the transport finds the
// demo adapter, opens it and receives the demo bus, with nothing set in code, including
// the frames a chart plots.

#include "usb/usbtestsupport.h"

#include <QSet>

#include <cmath>
#include <cstring>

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
        // Open in CAN FD mode: a classic channel would take none of the CAN FD frames below.
        QVERIFY(d->SendCommandSync(0x14, command14(0, true), reply, 5000));
        QVERIFY(d->beginSynchronousTx());
        // Long enough for the stepping level to cross zero.
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() > 50 && levelsSeen(frames.items()).size() >= 8, 20000);
        d->stop();
        const QList<CanFrame> all = frames.items();
        // Frames are stamped from the time of day sent in 0x12.
        QVERIFY(all.first().timestampUs >= 36000000000ull);

        // What a chart plots: 0x120 a signed level stepping by 100 between -500 and +500
        // (bytes 0-1 little-endian, the level index in byte 2); 0x310 a CAN FD frame of 12
        // bytes with a float sine around 20 in bytes 0-3 and the step counter in bytes 4-7.
        // 0x7D0 a CAN FD frame of 12 bytes without bit-rate switch, where the ECU's pair of
        // identifiers stays free.
        int levels = 0, floats = 0, plainFd = 0;
        bool negative = false, positive = false;
        quint32 lastCounter = 0;
        for (const CanFrame &f : all) {
            QVERIFY2(f.canId != 0x7E0, "the ECU's request identifier stays free");
            QVERIFY2(f.canId != 0x7E8, "the ECU's answer identifier stays free");
            if (f.canId == 0x7D0) {
                QVERIFY(!f.isExtended && f.isFd && !f.isBrs);
                QCOMPARE(f.data.size(), 12);
                ++plainFd;
            }
            const auto byte = [&f](int i) { return quint32(quint8(f.data.at(i))); };
            if (f.canId == 0x120) {
                QVERIFY(!f.isExtended && !f.isFd);
                QCOMPARE(f.data.size(), 8);
                const qint16 value = qint16(byte(0) | (byte(1) << 8));
                QCOMPARE(value % 100, 0);
                QVERIFY(value >= -500 && value <= 500);
                QCOMPARE(int(byte(2)), value / 100 + 5);
                negative = negative || value < 0;
                positive = positive || value > 0;
                ++levels;
            } else if (f.canId == 0x310) {
                QVERIFY(!f.isExtended && f.isFd && f.isBrs);
                QCOMPARE(f.data.size(), 12);
                const quint32 bits = byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
                float value;
                std::memcpy(&value, &bits, sizeof value);
                const quint32 counter = byte(4) | (byte(5) << 8) | (byte(6) << 16) | (byte(7) << 24);
                QVERIFY(std::isfinite(value));
                const double expected = 20.0 + 5.0 * std::sin(counter * 0.01 * 1.5707963267948966);
                QVERIFY2(std::abs(value - expected) < 1e-4, qPrintable(QString::number(value)));
                if (floats > 0)
                    QCOMPARE(counter, lastCounter + 2);
                lastCounter = counter;
                ++floats;
            }
        }
        QVERIFY(levels > 0 && floats > 1 && plainFd > 0);
        QVERIFY(negative && positive);
    }

private:
    static QSet<int> levelsSeen(const QList<CanFrame> &frames)
    {
        QSet<int> seen;
        for (const CanFrame &f : frames)
            if (f.canId == 0x120 && f.data.size() > 2)
                seen.insert(quint8(f.data.at(2)));
        return seen;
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
