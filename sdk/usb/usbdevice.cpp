// The transport object as a whole: construction, the object clock and the log
// folders, finding and opening the adapter, the pipe set-up, and starting and
// stopping the readers. The other concerns are in the usbdevice_*.cpp beside it.

#include "usbdevice.h"

#include "protocol.h"
#include "usblogtext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QStandardPaths>

using namespace usblogtext;

usbdevice *usbdevice::instance()
{
    // Built once, by whichever thread calls first; that is why the constructor may have to move
    // the object to the main thread.
    static usbdevice device(nullptr);
    return &device;
}

usbdevice::usbdevice(QObject *parent)
    : QThread(parent)
{
    objectClock.start();
    os = usbos::tableFor(usbos::backend());
    m_discardLogPath = primaryFolder() + QStringLiteral("/usb-rx-discard.log");
    m_writeLogPath = primaryFolder() + QStringLiteral("/usb-write-errors.log");
    // Queued connections can carry a frame list between threads only once its type is registered
    // under this name.
    qRegisterMetaType<QList<CanFrame>>("QList<CanFrame>");
    // A command exchange listens to these for its whole life through connections
    // made once here, in the emitting thread; it is woken through its event loop.
    connect(this, &usbdevice::cmdResponseReceived, this,
            [this](uchar code, const QByteArray &bytes) { exchangeEvent(true, code, bytes); }, Qt::DirectConnection);
    connect(this, &usbdevice::commandsCancelled, this, [this] { exchangeEvent(false, 0, QByteArray()); },
            Qt::DirectConnection);
    // A lost adapter ends the exchange in the same way as a cancel: no reply and no bytes.
    connect(this, &usbdevice::usbDisconnected, this, [this](uint) { exchangeEvent(false, 0, QByteArray()); },
            Qt::DirectConnection);
    // The first use may come from a thread that ends later; the object's signals
    // and queued calls must belong to the application's main thread.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        if (thread() != app->thread())
            moveToThread(app->thread());
    }
}

usbdevice::~usbdevice()
{
    // The reader threads use this object's members, so they must have ended before the members are
    // destroyed.
    stop();
    reportReceiveDiagnostics();
}

// ---------------------------------------------------------------------------
// Clock, folders, test hooks

qint64 usbdevice::clockNs() const
{
    if (m_testClock)
        return m_testClock();
    return objectClock.nsecsElapsed();
}

qint64 usbdevice::ageMs(qint64 thenMs) const
{
    // A negative time means the event has not happened yet, and -1 passes that on instead of a
    // huge age.
    if (thenMs < 0)
        return -1;
    return qMax<qint64>(0, clockMs() - thenMs);
}

QString usbdevice::primaryFolder() const
{
    if (m_foldersOverridden)
        return m_primaryOverride;
    return QFileInfo(exePath()).absolutePath();
}

QString usbdevice::fallbackFolder() const
{
    if (m_foldersOverridden)
        return m_fallbackOverride;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

void usbdevice::setLogFoldersForTesting(const QString &primary, const QString &fallback)
{
    // The log paths, counters and held text change together under the discard lock. Text still
    // pending for the old folder is dropped, and the write allowance starts again at a full burst.
    QMutexLocker lock(&discardMutex);
    m_foldersOverridden = true;
    m_primaryOverride = primary;
    m_fallbackOverride = fallback;
    m_discardLogPath = primary + QStringLiteral("/usb-rx-discard.log");
    m_writeLogPath = primary + QStringLiteral("/usb-write-errors.log");
    discardLogWritten = false;
    m_discardLogBytes = 0;
    m_discardPending.clear();
    m_discardRun = DiscardRun();
    m_discardWriteTokens = kDiscardWriteBurst;
}

void usbdevice::setClockForTesting(std::function<qint64()> nowNs) { m_testClock = std::move(nowNs); }

void usbdevice::setDiscardLogLimitForTesting(qint64 bytes)
{
    QMutexLocker lock(&discardMutex);
    m_discardLogLimit = bytes;
}

void usbdevice::waitForPendingDumps() { m_dumpWriter.waitIdle(); }

// A null hook brings back the search by path in GetDeviceHandle().
void usbdevice::setDeviceOpenHook(BOOL (*hook)(GUID, HANDLE *)) { os.deviceOpenHook = hook; }

_PIPE_ID usbdevice::pipeIds() const { return m_pipes.load(); }

// Nothing calls these two; kept as part of the transport's published interface.

bool usbdevice::GetWinUSBHandle(HANDLE device, WINUSB_INTERFACE_HANDLE *handle)
{
    if (!isValidHandle(device))
        return false;
    return os.WinUsb_Initialize(device, handle) != FALSE;
}

bool usbdevice::GetUSBDeviceSpeed(WINUSB_INTERFACE_HANDLE handle, UCHAR *speed)
{
    if (!speed || !isValidHandle(handle))
        return false;
    ULONG length = 1;
    return os.WinUsb_QueryDeviceInformation(handle, DEVICE_SPEED, &length, speed) != FALSE;
}

// ---------------------------------------------------------------------------
// Finding and opening the adapter

bool usbdevice::GetDeviceHandle(GUID guid, HANDLE *device)
{
    // The search goes by vendor and product id, so the GUID matters only to an open hook.
    Q_UNUSED(guid);
    if (!device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    QStringList paths;
    if (!os.searchDevices(usbos::adapterVendorId(), usbos::adapterProductId(), &paths))
        return false;
    // Reported when no path matches; each failed open replaces it, so with two adapters that both
    // fail the caller sees the second one's error.
    DWORD lastError = ERROR_FILE_NOT_FOUND;
    int matched = 0;
    const QString id = usbos::adapterIdText();
    for (const QString &path : paths) {
        // Only the path is lower-cased here, so the match relies on the id text being lower case
        // already.
        const QString lower = path.toLower();
        if (!lower.contains(id))
            continue;
        ++matched;
        HANDLE h = INVALID_HANDLE_VALUE;
        if (os.openDevicePath(path, &h)) {
            *device = h;
            qInfo().noquote() << "[USB] BRIVET 打开成功:" << quoted(lower);
            SetLastError(0);
            return true;
        }
        // Read before the log line below, because logging may itself change the thread's last
        // error.
        lastError = GetLastError();
        qInfo().noquote() << "[USB] 当前BRIVET无法打开，尝试下一台:" << quoted(lower) << "Error:" << lastError;
    }
    qWarning().noquote() << "[USB OPEN] no usable device; matched=" << matched << "error=" << lastError;
    SetLastError(lastError);
    return false;
}

// Common exit for every failed stage of InitInterface(). It reads the error before anything can
// overwrite it, releases only what that stage had acquired, the interface before its device, and
// then puts the error back for the caller.
bool usbdevice::openFailed(const char *stage, WINUSB_INTERFACE_HANDLE winusb, bool winusbInitialised, HANDLE device)
{
    DWORD code = GetLastError();
    // A failure must not reach the caller with error 0, which would read as success.
    if (code == 0)
        code = ERROR_GEN_FAILURE;
    qWarning().noquote() << "[USB OPEN] failed stage=" << stage << "error=" << code;
    if (winusbInitialised)
        os.WinUsb_Free(winusb);
    if (isValidHandle(device))
        os.CloseHandle(device);
    SetLastError(code);
    return false;
}

bool usbdevice::InitInterface()
{
    // A call made while another open or a stop() holds the lock returns ERROR_BUSY at once instead
    // of waiting.
    std::unique_lock<QMutex> lock(connectionMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        SetLastError(ERROR_BUSY);
        return false;
    }
    // Any leftover of the last session blocks a new one, even a command thread that has finished
    // but was not joined. stop() clears all of these.
    if (isRunning() || RX81Running.load() || commandThread.joinable() || isValidHandle(deviceHandle.load())
        || isValidHandle(winusbHandle.load())) {
        qWarning().noquote() << "[USB OPEN] rejected: previous session has not been stopped";
        SetLastError(ERROR_BUSY);
        return false;
    }

    HANDLE device = INVALID_HANDLE_VALUE;
    // Cleared before each stage so that openFailed() cannot report an error left over from an
    // earlier call.
    SetLastError(0);
    const bool opened = os.deviceOpenHook ? os.deviceOpenHook(interfaceGuid, &device) != FALSE
                                          : GetDeviceHandle(interfaceGuid, &device);
    if (!opened)
        return openFailed("CreateFile/enumerate", INVALID_HANDLE_VALUE, false, device);

    WINUSB_INTERFACE_HANDLE winusb = INVALID_HANDLE_VALUE;
    SetLastError(0);
    // The interface is not initialised at this point, so only the device handle is closed on
    // failure.
    if (!isValidHandle(device) || !os.WinUsb_Initialize(device, &winusb))
        return openFailed("WinUsb_Initialize", winusb, false, device);

    _PIPE_ID pipes;
    SetLastError(0);
    if (!QueryDeviceEndpoints(winusb, &pipes))
        return openFailed("query_endpoints", winusb, true, device);

    // The speed is informative only: if the query fails, the open goes on and assumes full speed.
    UCHAR speed = FullSpeed;
    ULONG speedLength = 1;
    if (!os.WinUsb_QueryDeviceInformation(winusb, DEVICE_SPEED, &speedLength, &speed)) {
        qWarning().noquote() << "[USB OPEN] device speed unavailable, error=" << GetLastError();
        speed = FullSpeed;
    }

    struct Policy
    {
        ULONG type;
        ULONG length;
        ULONG value;
    };
    // Partial reads without auto flush keep surplus bytes for the next read, and a short packet
    // ends a read. Timeout 0 means an IN read waits without limit, until data, an error or an
    // abort.
    static const Policy inPolicies[] = {
        {ALLOW_PARTIAL_READS, 1, 1}, {IGNORE_SHORT_PACKETS, 1, 0}, {AUTO_FLUSH, 1, 0},
        {AUTO_CLEAR_STALL, 1, 1},    {PIPE_TRANSFER_TIMEOUT, 4, 0},
    };
    // The value's storage must match the policy's length: one byte for the switches, four for the
    // timeout. The local copies only need to outlive the call.
    auto apply = [&](UCHAR pipe, const Policy &p) {
        UCHAR byte = UCHAR(p.value);
        ULONG word = p.value;
        SetLastError(0);
        if (os.WinUsb_SetPipePolicy(winusb, pipe, p.type, p.length, p.length == 1 ? static_cast<void *>(&byte)
                                                                                 : static_cast<void *>(&word)))
            return true;
        qWarning().noquote() << "[USB OPEN] pipe policy failed, pipe=" << pipe << "policy=" << p.type
                             << "error=" << GetLastError();
        return false;
    };
    // The legacy IN pipe is optional and has id 0 when absent. The OUT loop below needs no such
    // test, since QueryDeviceEndpoints() insists on both OUT pipes.
    for (UCHAR pipe : {pipes.dataIn, pipes.legacyIn}) {
        if (!pipe)
            continue;
        for (const Policy &p : inPolicies)
            if (!apply(pipe, p))
                return openFailed("IN_policy", winusb, true, device);
    }
    for (UCHAR pipe : {pipes.dataOut, pipes.commandOut}) {
        if (!apply(pipe, Policy{PIPE_TRANSFER_TIMEOUT, 4, kOpenOutTimeoutMs}))
            return openFailed("OUT_policy", winusb, true, device);
    }

    // Pipes are reset while the handles are still local, before other threads can use them. One
    // failed reset gives up the whole open.
    if (endpointNeedsRecovery.load()) {
        for (UCHAR pipe : {pipes.dataOut, pipes.commandOut, pipes.dataIn, pipes.legacyIn}) {
            if (!pipe)
                continue;
            SetLastError(0);
            if (!os.WinUsb_ResetPipe(winusb, pipe))
                return openFailed("reconnect_ResetPipe", winusb, true, device);
            qInfo().noquote() << "[USB OPEN] reconnect ResetPipe completed, pipe=" << pipe;
        }
    }

    // Commit: exactly the per-connection state.
    m_pipes.store(pipes);
    // The handles are published only after every step that can fail, so a failed open leaves the
    // members invalid and needs no undoing here.
    deviceHandle.store(device);
    winusbHandle.store(winusb);
    deviceSpeed = speed;
    resetPending = false;
    {
        QMutexLocker trace(&traceMutex);
        traceRing.clear();
    }
    configuredPipeTimeoutMs = kOpenOutTimeoutMs;
    rxChannel = 0;
    // All ones means no host base. With the widening state also fresh, the first device time of
    // the session is taken as it is: 5 gives 5, whatever the last session reached.
    hostTimeBaseUs = ~quint64(0);
    frameWidening = TimeWidening();
    {
        QMutexLocker ack(&ackUnwrapMutex);
        ackWidening.baseSeen = ~quint64(0);
        // This alone makes the old lastUs ignored, so that field need not be cleared.
        ackWidening.hasLast = false;
    }
    maxRxLength = 0;
    cancelCommandRead(false);
    cancelRequested = false;

    qInfo().noquote() << "[USB OPEN] interface ready; fresh session, no MCU reset";
    SetLastError(0);
    return true;
}

// Fills in the bulk pipes found on the interface's default setting. Ids of absent pipes stay 0,
// which the callers use as the test for presence.
bool usbdevice::QueryDeviceEndpoints(WINUSB_INTERFACE_HANDLE handle, _PIPE_ID *pipes)
{
    if (!isValidHandle(handle) || !pipes)
        return false;
    *pipes = _PIPE_ID();
    dataInPacketSize = 64;
    USB_INTERFACE_DESCRIPTOR descriptor;
    if (!os.WinUsb_QueryInterfaceSettings(handle, 0, &descriptor))
        return false;
    for (UCHAR index = 0; index < descriptor.bNumEndpoints; ++index) {
        WINUSB_PIPE_INFORMATION info;
        // A pipe that cannot be queried or is not bulk is passed over; if it was a required one,
        // the check after the loop fails the open.
        if (!os.WinUsb_QueryPipe(handle, 0, index, &info) || info.PipeType != UsbdPipeTypeBulk)
            continue;
        switch (info.PipeId) {
        case protocol::kPipeDataOut: pipes->dataOut = info.PipeId; break;
        case protocol::kPipeCommandOut: pipes->commandOut = info.PipeId; break;
        case protocol::kPipeDataIn:
            pipes->dataIn = info.PipeId;
            // Taken from the descriptor, for example 512 on a high-speed bulk pipe; the 64 set
            // above stays only if this pipe is missing.
            dataInPacketSize = info.MaximumPacketSize;
            break;
        case protocol::kPipeLegacyIn: pipes->legacyIn = info.PipeId; break;
        default: break;
        }
    }
    // Only the legacy IN pipe may be missing.
    const bool ready = pipes->dataIn && pipes->dataOut && pipes->commandOut;
    qInfo().noquote() << QStringLiteral("[USB endpoints] data IN=0x%1 data OUT=0x%2 command OUT=0x%3 legacy IN=0x%4 ready=%5")
                             .arg(hex2(pipes->dataIn), hex2(pipes->dataOut), hex2(pipes->commandOut),
                                  hex2(pipes->legacyIn))
                             .arg(ready ? 1 : 0);
    if (!ready) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// Starts the IN 0x81 thread and, if the legacy pipe exists, the IN 0x82 thread. It hides the base
// class's start(), which is not virtual, so a call through a QThread pointer would skip the flag
// and the second thread.
void usbdevice::start(QThread::Priority priority)
{
    RX81Running = true;
    QThread::start(priority);
    if (m_pipes.load().legacyIn && !commandThreadRunning.load()) {
        // A worker that has returned is still joinable, and assigning a new std::thread over it
        // would terminate the program.
        if (commandThread.joinable())
            commandThread.join();
        commandThreadRunning = true;
        commandThread = std::thread([this] { cmdReceiveWorker(); });
    }
}

bool usbdevice::setPolicy(UCHAR pipe, ULONG type, ULONG length, ULONG value)
{
    UCHAR byte = UCHAR(value);
    ULONG word = value;
    return os.WinUsb_SetPipePolicy(winusbHandle.load(), pipe, type, length,
                                   length == 1 ? static_cast<void *>(&byte) : static_cast<void *>(&word))
        != FALSE;
}

// Switches an open session to transmit mode. The IN 0x82 worker is ended first, then the OUT
// timeout is raised from 500 to 1000 ms; InitInterface() must have succeeded before.
bool usbdevice::beginSynchronousTx()
{
    commandThreadRunning = false;
    if (commandThread.joinable())
        commandThread.join();
    const _PIPE_ID pipes = m_pipes.load();
    // Fails before an open and after stop(), which zeroes the pipe ids.
    if (!isValidHandle(winusbHandle.load()) || pipes.dataIn != protocol::kPipeDataIn || pipes.dataOut != protocol::kPipeDataOut
        || pipes.commandOut != protocol::kPipeCommandOut) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!setPolicy(protocol::kPipeDataOut, PIPE_TRANSFER_TIMEOUT, 4, kMaxDataOutTimeoutMs))
        return false;
    // Recorded only once the pipe has accepted it, so the field matches the timeout in force.
    configuredPipeTimeoutMs = kMaxDataOutTimeoutMs;
    if (pipes.legacyIn && !setPolicy(pipes.legacyIn, PIPE_TRANSFER_TIMEOUT, 4, 0))
        return false;
    cancelCommandRead(true);
    {
        // Cleared after the cancel, so that an error from an earlier read is not carried into this
        // mode.
        QMutexLocker lock(&commandReadMutex);
        commandReadErrorReported = false;
        commandReadError = 0;
    }
    // Set last, so a failure in any step above leaves the mode flag as it was.
    synchronousTxMode = true;
    qInfo().noquote() << "[USB TX] OUT 0x01; command OUT 0x02; CAN/ACK/control on shared IN 0x81; legacy 0x82 present="
                      << (pipes.legacyIn ? "true" : "false") << "; OUT timeoutMs=" << kMaxDataOutTimeoutMs << "; ACK timeout=5000 ms";
    qInfo().noquote() << "[USB WRITE LOG] failure diagnostics:" << m_writeLogPath;
    return true;
}

// Ends the session in a fixed order: writers and exchanges are cancelled, the readers are waited
// for, and only then are the handles closed. Calling it again, or without a session, does no harm
// because each step tests what is left.
void usbdevice::stop()
{
    // Unlike InitInterface(), this waits for the lock, so an open in progress finishes first and
    // is then torn down.
    QMutexLocker lock(&connectionMutex);
    // Sampled now, since after the teardown below every one of these would be false.
    const bool active = isRunning() || commandThread.joinable() || isValidHandle(deviceHandle.load())
        || isValidHandle(winusbHandle.load());
    cancelDataWrites();
    // The constructor's direct connection runs within this emit, so a waiting exchange has been
    // told before the teardown goes on.
    emit commandsCancelled();
    const _PIPE_ID pipes = m_pipes.load();
    if (isValidHandle(winusbHandle.load()) && pipes.commandOut)
        os.WinUsb_AbortPipe(winusbHandle.load(), pipes.commandOut);
    RX81Running = false;
    commandThreadRunning = false;
    // Neither reader thread may call stop(), because a thread cannot wait for its own end.
    wait();
    if (commandThread.joinable())
        commandThread.join();
    synchronousTxMode = false;
    UsrCloseHandle();
    // The command thread has been joined, so the buffer has no other user here. Bytes of an
    // unfinished reply are recorded as left over at close before they are dropped.
    if (!cmdRxBuffer.isEmpty())
        noteRxDiscard(cmdRxBuffer, protocol::kPipeLegacyIn, QStringLiteral("close_remaining_bytes"), true);
    cmdRxBuffer.clear();
    // With the ids zeroed, a start() without a new open creates no command thread.
    m_pipes.store(_PIPE_ID());
    if (active)
        qInfo().noquote() << "[USB CLOSE] RX owners stopped; interface and device handles released";
}

// Takes both OUT locks, data before command; code that needs both must keep this order or risk a
// deadlock.
void usbdevice::UsrCloseHandle()
{
    QMutexLocker data(&dataOutMutex);
    QMutexLocker command(&commandOutMutex);
    // The pending read depends on the interface handle, so it is cancelled before that handle is
    // freed.
    cancelCommandRead(true);
    if (isValidHandle(winusbHandle.load())) {
        os.WinUsb_Free(winusbHandle.load());
        // Marked invalid at once, so a second call cannot free it twice. The interface goes before
        // the device handle it was made from.
        winusbHandle = INVALID_HANDLE_VALUE;
    }
    if (isValidHandle(deviceHandle.load())) {
        os.CloseHandle(deviceHandle.load());
        deviceHandle = INVALID_HANDLE_VALUE;
    }
}
