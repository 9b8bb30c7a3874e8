// The libusb filling's pure parts: the status-to-error mapping, the
// Windows-shaped device paths and the read-ahead queue; and the search with no
// adapter present.

#include "libusbbackend.h"
#include "usbdevice.h"
#include "usbdevicepath.h"
#include "usbos.h"
#include "usbreadaheadqueue.h"

#include <libusb.h>

#include <QtTest>

// Checks the conversion functions of LibusbBackend and usbpath, and the queue UsbReadAheadQueue,
// by calling them directly. Most tests are table driven: QtTest runs a slot once for each row that
// the slot of the same name with the _data suffix has added. Paths are built with usbpath::make
// and taken apart again, and malformed ones are also handed to the open entry of the backend's
// table. The last test goes through the shared usbdevice instance, so main has to select the
// libusb backend before the tests run.
class TstUsbLibusb : public QObject
{
    Q_OBJECT

private slots:
    void transferStatusMapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("error");
        // The expected values are Windows error codes: 121 is ERROR_SEM_TIMEOUT, 995
        // ERROR_OPERATION_ABORTED, 1167 ERROR_DEVICE_NOT_CONNECTED and 31 ERROR_GEN_FAILURE.
        // Stall, error and overflow all end as 31, so a caller cannot tell them apart by the code.
        QTest::addRow("completed") << int(LIBUSB_TRANSFER_COMPLETED) << 0;
        QTest::addRow("timed out") << int(LIBUSB_TRANSFER_TIMED_OUT) << 121;
        QTest::addRow("cancelled") << int(LIBUSB_TRANSFER_CANCELLED) << 995;
        QTest::addRow("no device") << int(LIBUSB_TRANSFER_NO_DEVICE) << 1167;
        QTest::addRow("stall") << int(LIBUSB_TRANSFER_STALL) << 31;
        QTest::addRow("error") << int(LIBUSB_TRANSFER_ERROR) << 31;
        QTest::addRow("overflow") << int(LIBUSB_TRANSFER_OVERFLOW) << 31;
    }

    void transferStatusMapping()
    {
        QFETCH(int, status);
        QFETCH(int, error);
        QCOMPARE(LibusbBackend::transferStatusToError(status), DWORD(error));
    }

    void errorCodeMapping_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("error");
        // This mapping is many-to-one as well: pipe, I/O and other errors give 31, while access
        // and busy both give 5, ERROR_ACCESS_DENIED.
        QTest::addRow("no device") << int(LIBUSB_ERROR_NO_DEVICE) << 1167;
        QTest::addRow("pipe") << int(LIBUSB_ERROR_PIPE) << 31;
        QTest::addRow("io") << int(LIBUSB_ERROR_IO) << 31;
        QTest::addRow("other") << int(LIBUSB_ERROR_OTHER) << 31;
        QTest::addRow("access") << int(LIBUSB_ERROR_ACCESS) << 5;
        QTest::addRow("busy") << int(LIBUSB_ERROR_BUSY) << 5;
        QTest::addRow("not found") << int(LIBUSB_ERROR_NOT_FOUND) << 2;
        QTest::addRow("no memory") << int(LIBUSB_ERROR_NO_MEM) << 8;
        QTest::addRow("invalid parameter") << int(LIBUSB_ERROR_INVALID_PARAM) << 87;
        QTest::addRow("not supported") << int(LIBUSB_ERROR_NOT_SUPPORTED) << 50;
        QTest::addRow("interrupted") << int(LIBUSB_ERROR_INTERRUPTED) << 995;
    }

    void errorCodeMapping()
    {
        QFETCH(int, code);
        QFETCH(int, error);
        QCOMPARE(LibusbBackend::errorCodeToError(code), DWORD(error));
        // A lost adapter must read as "gone" to the receive thread.
        if (code == LIBUSB_ERROR_NO_DEVICE)
            QVERIFY(usbdevice::isUsbDisconnectedError(LibusbBackend::errorCodeToError(code)));
    }

    void pathRoundTrip_data()
    {
        QTest::addColumn<int>("bus");
        QTest::addColumn<QList<int>>("ports");
        QTest::addRow("root port") << 1 << QList<int>{2};
        QTest::addRow("behind two hubs") << 3 << QList<int>{1, 4, 2};
        // Seven ports is the deepest chain USB allows.
        QTest::addRow("deep") << 255 << QList<int>{1, 2, 3, 4, 5, 6, 7};
    }

    void pathRoundTrip()
    {
        QFETCH(int, bus);
        QFETCH(QList<int>, ports);
        const QString path = usbpath::make(0x1A2B, 0x00CD, usbpath::libusbLocation(bus, ports));
        QVERIFY(path.size() < 1023);
        // The open-by-path checks: the prefix and the vendor/product text, ignoring case.
        QVERIFY(path.startsWith(QStringLiteral("\\\\?\\USB#"), Qt::CaseInsensitive));
        // The prefix takes characters 0 to 7, and the vendor and product text the next 17 (8 + 1 +
        // 8). Unlike the check above, this one is case-sensitive: the digits must be lower case
        // and padded to four, so 0x00CD gives 00cd.
        QCOMPARE(path.mid(8, 17), QStringLiteral("vid_1a2b&pid_00cd"));
        QVERIFY(path.toLower().contains(usbpath::idText(0x1A2B, 0x00CD)));
        // The upper-cased copy has to give the same bus and ports as the original.
        for (const QString &p : {path, path.toUpper()}) {
            int b = 0;
            QList<int> ps;
            QVERIFY(usbpath::parseLibusbLocation(usbpath::location(p), &b, &ps));
            QCOMPARE(b, bus);
            QCOMPARE(ps, ports);
        }
    }

    void malformedPathsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addRow("not a device path") << "/dev/bus/usb/001/002";
        QTest::addRow("letters in the token") << usbpath::make(1, 2, QStringLiteral("1-a"));
        QTest::addRow("no port") << usbpath::make(1, 2, QStringLiteral("1-"));
        QTest::addRow("two dashes") << usbpath::make(1, 2, QStringLiteral("1-2-3"));
        QTest::addRow("path characters") << usbpath::make(1, 2, QStringLiteral("../1-2"));
        // The location 1-2 is well formed here, so it must be the class at the end that gets the
        // path refused.
        QTest::addRow("wrong class") << QStringLiteral("\\\\?\\usb#vid_0001&pid_0002#1-2#{00000000-0000-0000-0000-000000000000}");
    }

    void malformedPathsAreRefused()
    {
        QFETCH(QString, path);
        // Both output pointers are null, so a refusal must not write through them.
        QVERIFY(!usbpath::parseLibusbLocation(usbpath::location(path), nullptr, nullptr));
        HANDLE h = INVALID_HANDLE_VALUE;
        QVERIFY(!LibusbBackend::osTable().openDevicePath(path, &h));
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
    }

    void readAheadQueueKeepsOrderAndRest()
    {
        UsbReadAheadQueue q;
        q.pushPacket(QByteArray(89, 'a'));
        q.pushPacket(QByteArray("bc"));
        q.pushError(ERROR_DEVICE_NOT_CONNECTED);
        QByteArray data;
        // Starts at a non-zero value, so that the comparison with 0 below shows that take() wrote
        // it.
        DWORD error = 1;
        // A 64-byte read of an 89-byte reply takes 64, then the other 25.
        QVERIFY(q.take(64, &data, &error));
        QCOMPARE(data.size(), 64);
        QCOMPARE(error, 0u);
        // Asks for 64 bytes but gets only the 25 left over. The two bytes of the next packet are
        // not added, so packet boundaries survive.
        QVERIFY(q.take(64, &data, &error));
        QCOMPARE(data.size(), 25);
        QVERIFY(q.take(64, &data, &error));
        QCOMPARE(data, QByteArray("bc"));
        // The loss comes after the packets that completed before it.
        QVERIFY(q.take(64, &data, &error));
        QCOMPARE(error, ERROR_DEVICE_NOT_CONNECTED);
        QVERIFY(data.isEmpty());
        // False means the queue is empty. An empty packet, pushed next, still counts as an entry:
        // take() returns true with no data and error 0.
        QVERIFY(!q.take(64, &data, &error));
        q.pushPacket(QByteArray());
        QVERIFY(q.take(64, &data, &error));
        QVERIFY(data.isEmpty());
        QCOMPARE(error, 0u);
    }

    void noAdapterReportsNoDevice()
    {
        // An ID no real device carries.
        usbos::setAdapterIds(0xFFFE, 0xFFFD);
        QStringList paths;
        const UsbOsTable os = LibusbBackend::osTable();
        if (!os.searchDevices(0xFFFE, 0xFFFD, &paths))
            QSKIP("libusb cannot enumerate devices here");
        QVERIFY(paths.isEmpty());
        usbdevice *d = usbdevice::instance();
        // Both messages must be announced before InitInterface runs, and QtTest fails the test if
        // either does not appear.
        QTest::ignoreMessage(QtWarningMsg, "[USB OPEN] no usable device; matched= 0 error= 2");
        QTest::ignoreMessage(QtWarningMsg, "[USB OPEN] failed stage= CreateFile/enumerate error= 2");
        QVERIFY(!d->InitInterface());
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
};

int main(int argc, char **argv)
{
    // Comes before the tests, which reach the backend through usbdevice::instance().
    usbos::setBackend(UsbBackendKind::Libusb);
    QCoreApplication app(argc, argv);
    TstUsbLibusb tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_usblibusb.moc"
