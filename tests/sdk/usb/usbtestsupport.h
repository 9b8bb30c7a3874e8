/*
 * Lets a test drive the real transport against a simulated USB adapter and look at the results
 * from the inside. A test first builds a SimulatedRig, which stops the shared transport, resets
 * the simulator and adds a device, and then usually opens it for synchronous transmission.
 * UsbDeviceTestPeer reads or sets the transport's fields, while LogCapture and Collected gather
 * messages and signal values from other threads under a lock. The main() macro must choose the
 * simulated backend before anything asks for the transport instance.
 */
#pragma once

// Shared by the transport's tests: access to usbdevice's internals, a capture
// of Qt log lines, and a fresh simulated adapter per test.

#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
#include "usbdevice.h"

#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>

// Functions that return a reference let a test set the field as well as read it. Those that return
// a plain value give only a reading of that moment.
struct UsbDeviceTestPeer
{
    static usbdevice *dev() { return usbdevice::instance(); }
    static std::atomic<bool> &cancelRequested() { return dev()->cancelRequested; }
    static std::atomic<bool> &endpointNeedsRecovery() { return dev()->endpointNeedsRecovery; }
    static std::atomic<bool> &resetPending() { return dev()->resetPending; }
    static std::atomic<bool> &synchronousTxMode() { return dev()->synchronousTxMode; }
    static std::atomic<quint64> &hostTimeBaseUs() { return dev()->hostTimeBaseUs; }
    static std::atomic<qint32> &rxChannel() { return dev()->rxChannel; }
    static std::atomic<quint32> &configuredPipeTimeoutMs() { return dev()->configuredPipeTimeoutMs; }
    static std::atomic<qint32> &fragmentBytes() { return dev()->fragmentBytes; }
    static std::atomic<qint32> &fragmentLimit() { return dev()->fragmentLimit; }
    static std::atomic<quint64> &sameSeqACKs() { return dev()->sameSeqACKs; }
    static std::atomic<quint64> &outRecoveryAttempts() { return dev()->OUTRecoveryAttempts; }
    static std::atomic<quint64> &outRecoveryFailures() { return dev()->OUTRecoveryFailures; }
    static std::atomic<quint32> &maxRxLength() { return dev()->maxRxLength; }
    static QByteArray &cmdRxBuffer() { return dev()->cmdRxBuffer; }
    static TimeWidening &frameWidening() { return dev()->frameWidening; }
    static UCHAR deviceSpeed() { return dev()->deviceSpeed; }
    static qint32 lastSuccessfulWriteSeq() { return dev()->lastSuccessfulWriteSeq; }
    static quint32 lastSuccessfulBatchFrames() { return dev()->lastSuccessfulBatchFrames; }
    static bool closeReportDone() { return dev()->closeReportDone; }
    static quint64 discardRecords() { return dev()->discardRecords; }
    static bool commandThreadJoinable() { return dev()->commandThread.joinable(); }
    // Returns a copy made under the trace lock, so a test can walk through it while the transport
    // goes on recording.
    static std::deque<UsbTraceEvent> trace()
    {
        QMutexLocker lock(&dev()->traceMutex);
        return dev()->traceRing.events();
    }
    static quint64 traceDropped()
    {
        QMutexLocker lock(&dev()->traceMutex);
        return dev()->traceRing.dropped();
    }
    static void clearTrace()
    {
        QMutexLocker lock(&dev()->traceMutex);
        dev()->traceRing.clear();
    }
    // Hands out the mutex itself, so that a test can hold it while other threads run.
    static QMutex &connectionMutex() { return dev()->connectionMutex; }
};

// Collects every Qt message while it lives. One standard mutex guards both the
// current capture and its lines, so a thread still logging while the capture ends
// is ordered against it (and the thread sanitizer sees that order).
class LogCapture
{
public:
    LogCapture()
    {
        {
            // The capture is registered before the handler is installed, so the first message
            // already finds it. The inner block releases the mutex before Qt is called.
            std::lock_guard<std::mutex> lock(mutex());
            s_current = this;
        }
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        // The reverse order: first the previous handler returns, then the pointer is cleared under
        // the lock. A thread already inside the handler either finishes its append before that or
        // finds null. The pointer goes to null and not to an earlier capture, so captures must not
        // be nested.
        qInstallMessageHandler(m_previous);
        std::lock_guard<std::mutex> lock(mutex());
        s_current = nullptr;
    }
    // A deep copy: the list the handler appends to is never shared with the reader.
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        QStringList out;
        out.reserve(m_lines.size());
        for (const QString &l : m_lines)
            out << QString(l.constData(), l.size());
        return out;
    }
    QStringList matching(const QString &start) const
    {
        QStringList out;
        // Works on the copy from lines(), so the mutex is not held during the search and other
        // threads can go on logging.
        for (const QString &l : lines())
            if (l.startsWith(start))
                out << l;
        return out;
    }
    QStringList containing(const QString &part) const
    {
        QStringList out;
        for (const QString &l : lines())
            if (l.contains(part))
                out << l;
        return out;
    }
    bool contains(const QString &start) const { return !matching(start).isEmpty(); }
    // Position of the first line with this start among all captured lines, or -1 if there is none.
    // Comparing two positions tells which message came first.
    int indexOf(const QString &start) const
    {
        const QStringList all = lines();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].startsWith(start))
                return i;
        return -1;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        m_lines.clear();
    }

private:
    // Stores the text of every message whatever its type. Nothing is passed on to the previous
    // handler, so messages do not reach the usual output while a capture lives.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (s_current)
            s_current->m_lines << msg;
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    inline static LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

// Values collected in the thread that emits them, read from the test thread.
// Signals of the receive threads are connected directly to such a collector,
// so that no Qt event queue stands between the two threads.
template<typename T>
class Collected
{
public:
    void append(const T &v)
    {
        QMutexLocker lock(&m_mutex);
        m_items.append(v);
    }
    // Copies item by item into a list with its own storage, so the reader shares nothing with the
    // thread that keeps appending.
    QList<T> items() const
    {
        QMutexLocker lock(&m_mutex);
        QList<T> out;
        out.reserve(m_items.size());
        for (const T &v : m_items)
            out.append(v);
        return out;
    }
    int size() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_items.size());
    }

private:
    mutable QMutex m_mutex;
    QList<T> m_items;
};

// Polls done() until it holds or ms pass; with serveEvents this thread's
// queued work runs between the polls.
inline bool waitUntil(const std::function<bool()> &done, int ms = 10000, bool serveEvents = false)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // The condition is tested before the time, so it is checked at least once even with ms =
        // 0, and once more after the last sleep.
        if (t.elapsed() > ms)
            return false;
        if (serveEvents) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        } else {
            QThread::msleep(2);
        }
    }
    return true;
}

// Builds 11 bytes: the three-byte header and the time in 8 bytes, lowest byte first. A time of
// 0x0102 gives 02 01 followed by six zeros.
inline QByteArray command12(quint64 timeOfDayUs)
{
    QByteArray c = QByteArray::fromHex("5aa512");
    for (int i = 0; i < 8; ++i)
        c.append(char((timeOfDayUs >> (8 * i)) & 0xFF));
    return c;
}

// Builds 23 bytes, the header and 20 more. Byte 3 holds the CAN FD flag, byte 4 the channel, and
// the rest stay zero.
inline QByteArray command14(quint8 channel, bool canFd = false)
{
    QByteArray c = QByteArray::fromHex("5aa514") + QByteArray(20, '\0');
    c[3] = canFd ? 1 : 0;
    c[4] = char(channel);
    return c;
}

// A fresh simulated adapter and clean transport for each test. The log folders
// point into a temporary folder.
class SimulatedRig
{
public:
    explicit SimulatedRig(const SimulatedUsbBackend::DeviceSetup &setup = SimulatedUsbBackend::standardDevice(),
                          bool withFirmware = true)
    {
        // The transport stops before the simulator is reset, so it is not running on a device that
        // is being removed. allowDataWrites() then lifts a cancel that an earlier test may have
        // left.
        usbdevice::instance()->stop();
        sim().reset();
        usbdevice::instance()->allowDataWrites();
        device = sim().addDevice(setup);
        if (withFirmware)
            firmware = std::make_unique<SimulatedFirmware>(device);
        logs.reset(new QTemporaryDir);
        usbdevice::instance()->setLogFoldersForTesting(logs->path() + QStringLiteral("/exe"),
                                                       logs->path() + QStringLiteral("/data"));
        QDir().mkpath(logs->path() + QStringLiteral("/exe"));
    }
    ~SimulatedRig()
    {
        usbdevice::instance()->stop();
        // The temporary folder is deleted with the members, after this body has run, so pending
        // dumps are waited for first. The firmware was built on the simulated device and therefore
        // goes before the simulator is reset.
        usbdevice::instance()->waitForPendingDumps();
        firmware.reset();
        sim().reset();
        usbdevice::instance()->setClockForTesting(nullptr);
    }
    static SimulatedUsbBackend &sim() { return SimulatedUsbBackend::instance(); }
    QString exeFolder() const { return logs->path() + QStringLiteral("/exe"); }
    QString dataFolder() const { return logs->path() + QStringLiteral("/data"); }

    // Open, start and enter synchronous transmit mode, as the link open does.
    bool openSynchronous()
    {
        usbdevice *d = usbdevice::instance();
        if (!d->InitInterface())
            return false;
        d->start();
        return d->beginSynchronousTx();
    }

    // The number returned by addDevice(), which tests pass on when they queue a fault for this
    // adapter.
    int device = 0;
    // Null when the rig was built without firmware, so tests that use it need the default setup.
    std::unique_ptr<SimulatedFirmware> firmware;
    std::unique_ptr<QTemporaryDir> logs;
};

// Decodes the file as UTF-8. A file that cannot be opened gives an empty string, the same as an
// empty file.
inline QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Selects the simulated backend before the transport object exists.
#define BRIVET_USB_TEST_MAIN(TestClass)                                                                                \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        usbos::setBackend(UsbBackendKind::Simulated);                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        TestClass tc;                                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
