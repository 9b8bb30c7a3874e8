#include "usbdevice.h"

#include "protocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace {

QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

QString hex2(unsigned v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')); }

QString upperHexPairs(const QByteArray &b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

QString nowText() { return QDateTime::currentDateTime().toString(Qt::ISODateWithMs); }

QString exePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString exeModifiedText() { return QFileInfo(exePath()).lastModified().toString(Qt::ISODateWithMs); }

qint64 processId() { return qint64(::getpid()); }

bool isCanBatch(const UCHAR *data, quint32 length)
{
    return data && length >= 8 && data[0] == 0x5A && data[1] == 0xA5 && data[2] == 0x32;
}

constexpr ULONG kRxReadMax = 4096;

} // namespace

usbdevice *usbdevice::instance()
{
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
    qRegisterMetaType<QList<CanFrame>>("QList<CanFrame>");
    // A command exchange listens to these for its whole life through connections
    // made once here, in the emitting thread; it is woken through its event loop.
    connect(this, &usbdevice::cmdResponseReceived, this,
            [this](uchar code, const QByteArray &bytes) { exchangeEvent(true, code, bytes); }, Qt::DirectConnection);
    connect(this, &usbdevice::commandsCancelled, this, [this] { exchangeEvent(false, 0, QByteArray()); },
            Qt::DirectConnection);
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

void usbdevice::setDeviceOpenHook(BOOL (*hook)(GUID, HANDLE *)) { os.deviceOpenHook = hook; }

_PIPE_ID usbdevice::pipeIds() const { return m_pipes.load(); }

// ---------------------------------------------------------------------------
// Finding and opening the adapter

bool usbdevice::GetDeviceHandle(GUID guid, HANDLE *device)
{
    Q_UNUSED(guid);
    if (!device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    QStringList paths;
    if (!os.searchDevices(usbos::adapterVendorId(), usbos::adapterProductId(), &paths))
        return false;
    DWORD lastError = ERROR_FILE_NOT_FOUND;
    int matched = 0;
    const QString id = usbos::adapterIdText();
    for (const QString &path : paths) {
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
        lastError = GetLastError();
        qInfo().noquote() << "[USB] 当前BRIVET无法打开，尝试下一台:" << quoted(lower) << "Error:" << lastError;
    }
    qWarning().noquote() << "[USB OPEN] no usable device; matched=" << matched << "error=" << lastError;
    SetLastError(lastError);
    return false;
}

bool usbdevice::openFailed(const char *stage, WINUSB_INTERFACE_HANDLE winusb, bool winusbInitialised, HANDLE device)
{
    DWORD code = GetLastError();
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
    std::unique_lock<QMutex> lock(connectionMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        SetLastError(ERROR_BUSY);
        return false;
    }
    if (isRunning() || RX81Running.load() || commandThread.joinable() || isValidHandle(deviceHandle.load())
        || isValidHandle(winusbHandle.load())) {
        qWarning().noquote() << "[USB OPEN] rejected: previous session has not been stopped";
        SetLastError(ERROR_BUSY);
        return false;
    }

    HANDLE device = INVALID_HANDLE_VALUE;
    SetLastError(0);
    const bool opened = os.deviceOpenHook ? os.deviceOpenHook(interfaceGuid, &device) != FALSE
                                          : GetDeviceHandle(interfaceGuid, &device);
    if (!opened)
        return openFailed("CreateFile/enumerate", INVALID_HANDLE_VALUE, false, device);

    WINUSB_INTERFACE_HANDLE winusb = INVALID_HANDLE_VALUE;
    SetLastError(0);
    if (!isValidHandle(device) || !os.WinUsb_Initialize(device, &winusb))
        return openFailed("WinUsb_Initialize", winusb, false, device);

    _PIPE_ID pipes;
    SetLastError(0);
    if (!QueryDeviceEndpoints(winusb, &pipes))
        return openFailed("query_endpoints", winusb, true, device);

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
    static const Policy inPolicies[] = {
        {ALLOW_PARTIAL_READS, 1, 1}, {IGNORE_SHORT_PACKETS, 1, 0}, {AUTO_FLUSH, 1, 0},
        {AUTO_CLEAR_STALL, 1, 1},    {PIPE_TRANSFER_TIMEOUT, 4, 0},
    };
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
    for (UCHAR pipe : {pipes.dataIn, pipes.legacyIn}) {
        if (!pipe)
            continue;
        for (const Policy &p : inPolicies)
            if (!apply(pipe, p))
                return openFailed("IN_policy", winusb, true, device);
    }
    for (UCHAR pipe : {pipes.dataOut, pipes.commandOut}) {
        if (!apply(pipe, Policy{PIPE_TRANSFER_TIMEOUT, 4, 500}))
            return openFailed("OUT_policy", winusb, true, device);
    }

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
    deviceHandle.store(device);
    winusbHandle.store(winusb);
    deviceSpeed = speed;
    resetPending = false;
    {
        QMutexLocker trace(&traceMutex);
        traceRing.clear();
    }
    configuredPipeTimeoutMs = 500;
    rxChannel = 0;
    hostTimeBaseUs = ~quint64(0);
    frameWidening = TimeWidening();
    {
        QMutexLocker ack(&ackUnwrapMutex);
        ackWidening.baseSeen = ~quint64(0);
        ackWidening.hasLast = false;
    }
    maxRxLength = 0;
    cancelCommandRead(false);
    cancelRequested = false;

    qInfo().noquote() << "[USB OPEN] interface ready; fresh session, no MCU reset";
    SetLastError(0);
    return true;
}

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
        if (!os.WinUsb_QueryPipe(handle, 0, index, &info) || info.PipeType != UsbdPipeTypeBulk)
            continue;
        switch (info.PipeId) {
        case 0x01: pipes->dataOut = info.PipeId; break;
        case 0x02: pipes->commandOut = info.PipeId; break;
        case 0x81:
            pipes->dataIn = info.PipeId;
            dataInPacketSize = info.MaximumPacketSize;
            break;
        case 0x82: pipes->legacyIn = info.PipeId; break;
        default: break;
        }
    }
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

void usbdevice::start(QThread::Priority priority)
{
    RX81Running = true;
    QThread::start(priority);
    if (m_pipes.load().legacyIn && !commandThreadRunning.load()) {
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

bool usbdevice::beginSynchronousTx()
{
    commandThreadRunning = false;
    if (commandThread.joinable())
        commandThread.join();
    const _PIPE_ID pipes = m_pipes.load();
    if (!isValidHandle(winusbHandle.load()) || pipes.dataIn != 0x81 || pipes.dataOut != 0x01 || pipes.commandOut != 0x02) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!setPolicy(0x01, PIPE_TRANSFER_TIMEOUT, 4, 1000))
        return false;
    configuredPipeTimeoutMs = 1000;
    if (pipes.legacyIn && !setPolicy(pipes.legacyIn, PIPE_TRANSFER_TIMEOUT, 4, 0))
        return false;
    cancelCommandRead(true);
    {
        QMutexLocker lock(&commandReadMutex);
        commandReadErrorReported = false;
        commandReadError = 0;
    }
    synchronousTxMode = true;
    qInfo().noquote() << "[USB TX] OUT 0x01; command OUT 0x02; CAN/ACK/control on shared IN 0x81; legacy 0x82 present="
                      << (pipes.legacyIn ? "true" : "false") << "; OUT timeoutMs=" << 1000 << "; ACK timeout=5000 ms";
    qInfo().noquote() << "[USB WRITE LOG] failure diagnostics:" << m_writeLogPath;
    return true;
}

void usbdevice::stop()
{
    QMutexLocker lock(&connectionMutex);
    const bool active = isRunning() || commandThread.joinable() || isValidHandle(deviceHandle.load())
        || isValidHandle(winusbHandle.load());
    cancelDataWrites();
    emit commandsCancelled();
    const _PIPE_ID pipes = m_pipes.load();
    if (isValidHandle(winusbHandle.load()) && pipes.commandOut)
        os.WinUsb_AbortPipe(winusbHandle.load(), pipes.commandOut);
    RX81Running = false;
    commandThreadRunning = false;
    wait();
    if (commandThread.joinable())
        commandThread.join();
    synchronousTxMode = false;
    UsrCloseHandle();
    if (!cmdRxBuffer.isEmpty())
        noteRxDiscard(cmdRxBuffer, 0x82, QStringLiteral("close_remaining_bytes"), true);
    cmdRxBuffer.clear();
    m_pipes.store(_PIPE_ID());
    if (active)
        qInfo().noquote() << "[USB CLOSE] RX owners stopped; interface and device handles released";
}

void usbdevice::UsrCloseHandle()
{
    QMutexLocker data(&dataOutMutex);
    QMutexLocker command(&commandOutMutex);
    cancelCommandRead(true);
    if (isValidHandle(winusbHandle.load())) {
        os.WinUsb_Free(winusbHandle.load());
        winusbHandle = INVALID_HANDLE_VALUE;
    }
    if (isValidHandle(deviceHandle.load())) {
        os.CloseHandle(deviceHandle.load());
        deviceHandle = INVALID_HANDLE_VALUE;
    }
}

// ---------------------------------------------------------------------------
// Command writes and exchanges

bool usbdevice::WriteToBulkEndpoint(UCHAR pipe, UCHAR *data, unsigned long length)
{
    const bool dataPipe = pipe == m_pipes.load().dataOut;
    QMutexLocker lock(dataPipe ? &dataOutMutex : &commandOutMutex);
    const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
    if (!isValidHandle(h) || pipe == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (dataPipe && cancelRequested.load()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    OVERLAPPED ov;
    ov.hEvent = os.createEvent(TRUE, FALSE);
    if (!ov.hEvent)
        return false;
    QElapsedTimer timer;
    timer.start();
    if (dataPipe)
        USBRequestedBytes += length;

    DWORD submit = 0;
    DWORD wait = 0;
    DWORD completion = 0;
    ULONG completed = 0;
    ULONG raw = 0;
    auto collect = [&] {
        ULONG n = 0;
        if (os.WinUsb_GetOverlappedResultWrite(h, &ov, &n, TRUE)) {
            completed = n;
        } else {
            completion = GetLastError();
            completed = 0;
        }
        raw = n;
    };
    ULONG n = 0;
    if (os.WinUsb_WritePipe(h, pipe, data, ULONG(length), &n, &ov)) {
        collect();
    } else {
        submit = GetLastError();
        if (submit == ERROR_IO_PENDING) {
            wait = os.WaitForSingleObjectWrite(ov.hEvent, 750);
            if (wait != WAIT_OBJECT_0)
                os.WinUsb_AbortPipe(h, pipe);
            collect();
        } else {
            completion = submit;
            completed = 0;
        }
    }
    os.closeEvent(ov.hEvent);

    auto reportLine = [&](DWORD error) {
        return QStringLiteral("USB OUT pipe=%1 requested=%2 completed=%3 submit=%4 wait=%5 completion=%6 error=%7 elapsedMs=%8 header=%9")
            .arg(pipe)
            .arg(quint64(length))
            .arg(completed)
            .arg(submit)
            .arg(wait)
            .arg(completion)
            .arg(error)
            .arg(timer.elapsed())
            .arg(QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(data), int(qMin<unsigned long>(length, 11))).toHex()));
    };

    if (completed == length) {
        if (dataPipe)
            USBSuccessfulBytes += length;
        if (qEnvironmentVariableIsSet("BRIVET_TRACE_TX"))
            qInfo().noquote() << reportLine(0);
        SetLastError(0);
        return true;
    }
    if (completed > length)
        completed = ULONG(length);

    DWORD error;
    if (dataPipe) {
        if (cancelRequested.load()) {
            error = ERROR_OPERATION_ABORTED;
        } else if (wait == WAIT_TIMEOUT) {
            error = ERROR_SEM_TIMEOUT;
            endpointNeedsRecovery = true;
            resetPending = true;
        } else if (completion == 0) {
            error = ERROR_WRITE_FAULT;
        } else if (completion == ERROR_SEM_TIMEOUT) {
            error = ERROR_SEM_TIMEOUT;
            endpointNeedsRecovery = true;
            resetPending = true;
        } else {
            error = completion;
        }
        USBSuccessfulBytes += completed;
        USBFailedBytes += length - completed;
        USBFailureCount += 1;
    } else {
        error = wait == WAIT_TIMEOUT ? ERROR_SEM_TIMEOUT : (completion == 0 ? ERROR_WRITE_FAULT : completion);
    }
    appendUsbWriteDiagnostic(QStringLiteral("[USB WRITE FAILURE] mode=overlapped\n") + reportLine(error)
                             + QStringLiteral("\ndriverReportedTransferred=") + QString::number(raw)
                             + QStringLiteral(" (failure does not confirm CAN delivery)"));
    SetLastError(error);
    return false;
}

bool usbdevice::WriteCommand(UCHAR *data, unsigned long length)
{
    const UCHAR commandOut = m_pipes.load().commandOut;
    if (!commandOut) {
        // No command pipe: say so, like every other refusal does.
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!WriteToBulkEndpoint(commandOut, data, length))
        return false;
    if (data && length > 2 && data[0] == 0x5A && data[1] == 0xA5) {
        if (data[2] == 0x12 && length > 10)
            hostTimeBaseUs = protocol::readU64LE(data + 3);
        else if (data[2] == 0x14 && length > 4)
            rxChannel = data[4];
    }
    return true;
}

bool usbdevice::WriteData(UCHAR *data, unsigned long length)
{
    const UCHAR dataOut = m_pipes.load().dataOut;
    if (!dataOut) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return WriteToBulkEndpoint(dataOut, data, length);
}

void usbdevice::exchangeEvent(bool reply, uchar code, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_exchangeMutex);
    ExchangeWait *w = m_exchange;
    if (!w)
        return;
    if (reply) {
        // Replies of other codes and empty ones are ignored; the wait goes on.
        if (code != w->code || bytes.isEmpty() || w->replied)
            return;
        w->response = QByteArray(bytes.constData(), bytes.size());
        w->replied = true;
    } else {
        w->aborted = true;
    }
    // Only the wake-up goes through Qt; the waiter reads the outcome under this mutex.
    w->wakeup->post();
}

bool usbdevice::SendCommandSync(UCHAR cmdType, const QByteArray &request, QByteArray &response, int timeoutMs)
{
    std::unique_lock<QMutex> lock(commandExchangeMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        SetLastError(ERROR_BUSY);
        return false;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    ExchangeWakeup wakeup(m_exchangeMutex, loop);
    ExchangeWait wait;
    wait.code = cmdType;
    wait.wakeup = &wakeup;
    {
        std::lock_guard<std::mutex> guard(m_exchangeMutex);
        m_exchange = &wait;
    }
    auto finish = [&] {
        std::lock_guard<std::mutex> guard(m_exchangeMutex);
        m_exchange = nullptr;
        return wait.replied && !wait.aborted;
    };
    QByteArray bytes = request;
    if (!WriteCommand(reinterpret_cast<UCHAR *>(bytes.data()), static_cast<unsigned long>(bytes.size()))) {
        const DWORD error = GetLastError();
        finish();
        SetLastError(error);
        return false;
    }
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    bool done;
    {
        std::lock_guard<std::mutex> guard(m_exchangeMutex);
        done = wait.aborted || wait.replied;
    }
    if (!done)
        loop.exec();
    const bool ok = finish();
    if (ok)
        response = wait.response;
    return ok;
}

void usbdevice::completeOverlappedRead(OVERLAPPED &ov, bool wait)
{
    ULONG n = 0;
    const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
    if (!os.WinUsb_GetOverlappedResult(h, &ov, &n, wait ? TRUE : FALSE) && GetLastError() == ERROR_IO_INCOMPLETE) {
        os.CancelIoEx(deviceHandle.load(), &ov);
        os.WinUsb_GetOverlappedResult(h, &ov, &n, TRUE);
    }
}

void usbdevice::cancelCommandRead(bool releaseEvent)
{
    QMutexLocker lock(&commandReadMutex);
    if (commandReadPending) {
        completeOverlappedRead(commandReadOverlapped, false);
        commandReadPending = false;
    }
    if (releaseEvent) {
        if (commandReadOverlapped.hEvent)
            os.closeEvent(commandReadOverlapped.hEvent);
        commandReadOverlapped = OVERLAPPED();
    }
}

void usbdevice::finishCommandRead() { cancelCommandRead(false); }

void usbdevice::cancelCommands()
{
    emit commandsCancelled();
    const UCHAR commandOut = m_pipes.load().commandOut;
    if (isValidHandle(winusbHandle.load()) && commandOut)
        os.WinUsb_AbortPipe(winusbHandle.load(), commandOut);
}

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
// Receive path

bool usbdevice::isUsbDisconnectedError(unsigned long error)
{
    return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_NO_SUCH_DEVICE || error == ERROR_INVALID_HANDLE
        || error == ERROR_BAD_COMMAND;
}

bool usbdevice::noteRxLength(unsigned long size, UCHAR endpoint)
{
    quint32 current = maxRxLength.load();
    while (size > current) {
        if (maxRxLength.compare_exchange_weak(current, quint32(size))) {
            qInfo().noquote() << QStringLiteral("[USB RX] 最大接收长度=%1 字节，端点=0x%2（单次 USB 读取）")
                                     .arg(quint64(size))
                                     .arg(hex2(endpoint));
            return true;
        }
    }
    return false;
}

void usbdevice::noteTxAck(quint16 seq, int status, UCHAR endpoint)
{
    lastAckMs = clockMs();
    const quint32 word = quint32(seq) | (quint32(status & 0xFF) << 16) | (quint32(endpoint) << 24);
    const quint32 previous = lastAckWord.exchange(word);
    if ((previous >> 24) != 0 && (previous & 0xFFFF) == seq)
        ++sameSeqACKs;
    if (endpoint == 0x81)
        ++ACK81;
    else
        ++ACK82;
}

quint64 usbdevice::expandAckTimeUs(quint32 deviceTime)
{
    QMutexLocker lock(&ackUnwrapMutex);
    return widenDeviceTime(ackWidening, hostTimeBaseUs.load(), deviceTime);
}

void usbdevice::dispatchResponse(const QByteArray &packet, UCHAR endpoint)
{
    auto discard = [&](const char *reason) { noteRxDiscard(packet, endpoint, QString::fromLatin1(reason)); };
    if (packet.size() < 3)
        return discard("short_response");
    if (quint8(packet[0]) != 0x5A || quint8(packet[1]) != 0xA5)
        return discard("invalid_response_sync");
    const quint8 code = quint8(packet[2]);
    const auto *p = reinterpret_cast<const quint8 *>(packet.constData());
    if (code == 0x31) {
        BrivetTxAckBatch batch;
        if (!protocol::decodeTxAckBatch(packet, batch))
            return discard("invalid_ack_packet");
        const quint64 w = expandAckTimeUs(batch.deviceTimeUs);
        for (const BrivetTxAckPayload &e : batch.entries) {
            noteTxAck(e.seq, e.status, endpoint);
            emit mcuAckReceived(e.seq, e.status, w + e.offsetUs);
        }
        return;
    }
    if (protocol::hasExtendedControlHeader(code)) {
        if (packet.size() > 8 && packet.size() == protocol::extendedControlResponseSize(code, quint16(p[3] | (p[4] << 8))))
            emit extendedControlResponse(code, packet.mid(9));
        else
            discard("invalid_control_length");
        return;
    }
    if (packet.size() != protocol::controlResponseSize(code))
        return discard("invalid_control_response");
    const int length = packet.size() >= 5 ? (p[3] | (p[4] << 8)) : -1;
    switch (code) {
    case 0x12: {
        if (length != 9)
            return discard("invalid_device_info_length");
        const QByteArray data = packet.mid(2, 1) + packet.mid(9, 9);
        qDebug().noquote() << "cmd:" << quoted(upperHexPairs(data));
        emit cmdResponseReceived(0x12, data);
        return;
    }
    case 0x13: {
        qInfo().noquote() << "[AutoBaud RAW] endpoint=" << (QStringLiteral("0x") + hex2(endpoint)) << "bytes="
                          << packet.size() << "hex=" << upperHexPairs(packet);
        if (length != 3) {
            qInfo().noquote() << "[AutoBaud REJECT] expected=12 bytes, sync=5A A5, cmd=13, payloadLen=3"
                              << "payloadLen=" << length;
            return discard("invalid_auto_baud_response");
        }
        emit autoBaudResultReceived(ushort(p[9] | (p[10] << 8)), p[11]);
        return;
    }
    case 0x14: {
        if (length != 1 && length != 3)
            return discard("invalid_open_can_length");
        const QByteArray data = packet.mid(2, 1) + packet.mid(9, 1);
        qDebug().noquote() << "cmd:" << quoted(upperHexPairs(data));
        emit cmdResponseReceived(0x14, data);
        return;
    }
    case 0x20:
        if (length != 1)
            return discard("invalid_resistor_length");
        if (p[9] > 1) {
            discard("invalid_resistor_status");
            qWarning().noquote() << "[USB] Invalid terminal resistor state:" << p[9];
            return;
        }
        qInfo().noquote() << "[Z120 RX]" << upperHexPairs(packet);
        emit terminalResistorStatusReceived(p[9] == 1);
        return;
    case 0x21:
        if (length != 4)
            return discard("invalid_can_diagnostic_length");
        if (p[9] > 3 || p[10] > 7)
            return discard("invalid_can_diagnostic_value");
        emit canDiagnosticStatusReceived(p[9], p[10], p[11], p[12], protocol::readU32LE(p + 5));
        return;
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF3: {
        const QByteArray data = packet.mid(2);
        qDebug().noquote() << "cmd:" << quoted(upperHexPairs(data));
        emit cmdResponseReceived(code, data);
        return;
    }
    default:
        return discard("invalid_control_response");
    }
}

int usbdevice::processDataResponse(const UCHAR *data, unsigned long size, QByteArray &buffer, QList<CanFrame> &frames)
{
    if (!data || size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    recordTrace('R', 0, 0x81, bytes);
    lastRx81Ms = clockMs();
    RX81Bytes += size;
    buffer.append(bytes);
    int consumed = 0;
    QList<protocol::DiscardedSpan> spans;
    const QList<protocol::ParsedPacket> packets = protocol::parseRawUsbStream(
        reinterpret_cast<const quint8 *>(buffer.constData()), int(buffer.size()), consumed, &spans);
    for (const protocol::DiscardedSpan &span : spans)
        noteRxDiscard(buffer.mid(span.offset, span.length), 0x81,
                      QString::fromLatin1(protocol::discardReasonName(span.reason)));
    int appended = 0;
    for (const protocol::ParsedPacket &packet : packets) {
        if (packet.code != 0x28) {
            dispatchResponse(packet.bytes, 0x81);
            continue;
        }
        QList<CanFrame> decoded;
        if (!protocol::buildCanFramesFromBatch(packet.bytes, decoded)) {
            noteRxDiscard(packet.bytes, 0x81, QStringLiteral("invalid_can_record"));
            continue;
        }
        const quint32 t = protocol::readU32LE(reinterpret_cast<const quint8 *>(packet.bytes.constData()) + 5);
        const quint64 w = widenDeviceTime(frameWidening, hostTimeBaseUs.load(), t);
        const qint32 channel = rxChannel.load();
        for (CanFrame &f : decoded) {
            f.timestampUs += w - t;
            f.channel = channel;
        }
        frames.append(decoded);
        appended += int(decoded.size());
    }
    buffer.remove(0, consumed);
    if (buffer.size() > fragmentLimit.load()) {
        qWarning().noquote() << "[USB 0x81] receive fragment buffer exceeded limit; clearing";
        noteRxDiscard(buffer, 0x81, QStringLiteral("fragment_buffer_overflow"));
        buffer.clear();
    }
    fragmentBytes = qint32(buffer.size());
    return appended;
}

void usbdevice::run()
{
    qDebug().noquote() << "USB 接收线程启动, ID:" << qint64(::gettid());
    HANDLE event = os.createEvent(TRUE, FALSE);
    if (!event) {
        qWarning().noquote() << "[USB-ERR] 创建事件对象失败, Error:" << GetLastError();
        return;
    }
    QByteArray readBuffer(int(kRxReadMax), '\0');
    auto *buffer = reinterpret_cast<UCHAR *>(readBuffer.data());
    ULONG readLength = dataInPacketSize;
    if (readLength == 0)
        readLength = 1;
    if (readLength > kRxReadMax)
        readLength = kRxReadMax;
    qInfo().noquote() << "[USB 0x81] read request length=" << readLength << "bytes (one endpoint packet)";

    QList<CanFrame> batch;
    batch.reserve(2000);
    QByteArray rxDataBuffer;
    rxDataBuffer.reserve(16384);
    qint64 flushStartNs = clockNs();
    quint64 totalBytes = 0;
    quint64 totalFrames = 0;
    bool pending = false;
    bool disconnected = false;
    DWORD lastError = 0;
    OVERLAPPED ov;
    ov.hEvent = event;
    const UCHAR pipe = m_pipes.load().dataIn;

    auto flush = [&] {
        if (batch.isEmpty())
            return;
        emit framesReceivedBatch(batch);
        batch = QList<CanFrame>();
        batch.reserve(2000);
        flushStartNs = clockNs();
    };
    auto flushTests = [&] {
        if (batch.size() >= 1000)
            flush();
        else if (clockNs() - flushStartNs > 29000000 && !batch.isEmpty())
            flush();
    };
    auto deliver = [&](ULONG n) {
        if (n == 0)
            return;
        noteRxLength(n, 0x81);
        totalBytes += n;
        totalFrames += quint64(processDataResponse(buffer, n, rxDataBuffer, batch));
    };
    enum { Processed, StillPending, Gone };
    auto completion = [&](WINUSB_INTERFACE_HANDLE h) {
        ULONG n = 0;
        if (os.WinUsb_GetOverlappedResult(h, &ov, &n, FALSE)) {
            pending = false;
            deliver(n);
            return Processed;
        }
        const DWORD e = GetLastError();
        recordTrace('E', 0, int(e), QByteArray());
        if (e == ERROR_IO_INCOMPLETE) {
            QThread::msleep(1);
            pending = true;
            return StillPending;
        }
        pending = false;
        if (isUsbDisconnectedError(e)) {
            qWarning().noquote() << "[USB] WinUsb_GetOverlappedResult 检测到USB设备已断开, Error:" << e;
            lastError = e;
            return Gone;
        }
        if (e != 0 && e != ERROR_SEM_TIMEOUT)
            qWarning().noquote() << "[USB-ERR] WinUsb_GetOverlappedResult 真实失败, Error:" << e;
        return Processed;
    };

    while (RX81Running.load()) {
        const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
        if (!isValidHandle(h)) {
            QThread::msleep(50);
            continue;
        }
        if (!pending) {
            os.resetEvent(event);
            ov.Internal = 0;
            ov.InternalHigh = 0;
            ULONG n = 0;
            if (os.WinUsb_ReadPipe(h, pipe, buffer, readLength, &n, &ov)) {
                const int r = completion(h);
                if (r == Gone) {
                    disconnected = true;
                    break;
                }
                if (r == StillPending)
                    continue;
                flushTests();
                continue;
            }
            const DWORD e = GetLastError();
            if (e == ERROR_IO_PENDING) {
                pending = true;
            } else {
                recordTrace('E', 0, int(e), QByteArray());
                qWarning().noquote() << "[USB-ERR] WinUsb_ReadPipe 硬件报错! Error:" << e;
                if (isUsbDisconnectedError(e)) {
                    qWarning().noquote() << "[USB] 检测到USB设备已断开, Error:" << e;
                    lastError = e;
                    disconnected = true;
                    break;
                }
                QThread::msleep(20);
                continue;
            }
        }
        const DWORD w = os.WaitForSingleObject(event, 20);
        if (w == WAIT_OBJECT_0) {
            const int r = completion(h);
            if (r == Gone) {
                disconnected = true;
                break;
            }
            if (r == StillPending)
                continue;
        } else if (w == WAIT_TIMEOUT) {
            flush();
        } else {
            qWarning().noquote() << "[USB-ERR] WaitForSingleObject 异常等待状态:" << w;
            os.CancelIoEx(deviceHandle.load(), &ov);
            ULONG n = 0;
            os.WinUsb_GetOverlappedResult(h, &ov, &n, TRUE);
            pending = false;
        }
        flushTests();
    }

    if (disconnected) {
        RX81Running = false;
    } else if (pending) {
        // Stopped with a read outstanding: give it a moment, then cancel it,
        // and keep what it delivered.
        const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
        os.WaitForSingleObject(event, 100);
        ULONG n = 0;
        bool done = os.WinUsb_GetOverlappedResult(h, &ov, &n, FALSE) != FALSE;
        if (!done && GetLastError() == ERROR_IO_INCOMPLETE) {
            os.CancelIoEx(deviceHandle.load(), &ov);
            done = os.WinUsb_GetOverlappedResult(h, &ov, &n, TRUE) != FALSE;
        }
        if (done)
            deliver(n);
        pending = false;
    }
    flush();
    if (!rxDataBuffer.isEmpty())
        noteRxDiscard(rxDataBuffer, 0x81, QStringLiteral("close_remaining_bytes"), true);
    const QString rule(58, QLatin1Char('='));
    qDebug().noquote() << rule;
    qDebug().noquote() << "【USB 接收链路终极核算报告】";
    qDebug().noquote() << "1. 驱动管道物理交付总字节:" << totalBytes;
    qDebug().noquote() << "2. 最终成功解析有效 CAN 帧:" << totalFrames;
    qDebug().noquote() << "3. rxDataBuffer 滞留碎片长度:" << rxDataBuffer.size();
    qDebug().noquote() << rule;
    os.closeEvent(event);
    if (disconnected) {
        qWarning().noquote() << "[USB] 接收线程退出，通知上层设备已断开, Error:" << lastError;
        emit usbDisconnected(lastError);
    }
}

void usbdevice::processCmdResponse(const UCHAR *data, unsigned long size)
{
    if (!data || size == 0)
        return;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    recordTrace('R', 0, 0x82, bytes);
    noteRxLength(size, 0x82);
    cmdRxBuffer.append(bytes);
    auto discardFirst = [&](const char *reason) {
        noteRxDiscard(cmdRxBuffer.left(1), 0x82, QString::fromLatin1(reason));
        cmdRxBuffer.remove(0, 1);
    };
    while (cmdRxBuffer.size() >= 3) {
        const auto *p = reinterpret_cast<const quint8 *>(cmdRxBuffer.constData());
        if (p[0] == 0x5A && p[1] == 0xA5) {
            const quint8 code = p[2];
            int packetSize;
            if (code == 0x31) {
                if (cmdRxBuffer.size() < 9)
                    return;
                packetSize = protocol::txAckPacketSize(quint16(p[3] | (p[4] << 8)));
                if (packetSize < 0) {
                    discardFirst("invalid_ack_length");
                    continue;
                }
            } else if (code == 0x16 || code == 0x18) {
                if (cmdRxBuffer.size() < 5)
                    return;
                packetSize = protocol::extendedControlResponseSize(code, quint16(p[3] | (p[4] << 8)));
                if (packetSize < 0) {
                    discardFirst("unknown_command");
                    continue;
                }
            } else {
                packetSize = protocol::controlResponseSize(code);
                if (packetSize < 0) {
                    discardFirst("unknown_command");
                    continue;
                }
            }
            if (packetSize > cmdRxBuffer.size())
                return;
            const QByteArray packet = cmdRxBuffer.left(packetSize);
            cmdRxBuffer.remove(0, packetSize);
            dispatchResponse(packet, 0x82);
            continue;
        }
        int k = int(cmdRxBuffer.size()) - 2;
        for (int i = 1; i + 2 < int(cmdRxBuffer.size()); ++i) {
            if (p[i] == 0x5A && p[i + 1] == 0xA5) {
                k = i;
                break;
            }
        }
        noteRxDiscard(cmdRxBuffer.left(k), 0x82, QStringLiteral("sync_mismatch"));
        cmdRxBuffer.remove(0, k);
    }
}

void usbdevice::cmdReceiveWorker()
{
    qInfo().noquote() << "[0x82-THREAD] 命令与 ACK 专属接收线程已启动, TID:" << qint64(::gettid());
    HANDLE event = os.createEvent(TRUE, FALSE);
    if (!event) {
        qCritical().noquote() << "[0x82-ERR] 创建 osReader 事件对象失败, Error:" << GetLastError();
        return;
    }
    UCHAR buffer[64] = {};
    OVERLAPPED ov;
    ov.hEvent = event;
    bool pending = false;
    for (;;) {
        const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
        if (!commandThreadRunning.load()) {
            if (pending) {
                os.CancelIoEx(deviceHandle.load(), &ov);
                ULONG n = 0;
                os.WinUsb_GetOverlappedResult(h, &ov, &n, TRUE);
            }
            os.closeEvent(event);
            qInfo().noquote() << "[0x82-THREAD] 命令与 ACK 专属接收线程已退出.";
            return;
        }
        const UCHAR pipe = m_pipes.load().legacyIn;
        if (!isValidHandle(h) || !pipe) {
            QThread::msleep(50);
            pending = false;
            continue;
        }
        if (!pending) {
            os.resetEvent(event);
            ov.Internal = 0;
            ov.InternalHigh = 0;
            ULONG n = 0;
            SetLastError(0);
            if (os.WinUsb_ReadPipe(h, pipe, buffer, sizeof buffer, &n, &ov)) {
                if (os.WinUsb_GetOverlappedResult(h, &ov, &n, FALSE) && n > 0)
                    processCmdResponse(buffer, n);
                continue;
            }
            const DWORD e = GetLastError();
            if (e != ERROR_IO_PENDING) {
                qWarning().noquote() << QStringLiteral("[0x82-ERR] WinUsb_ReadPipe 失败! PipeId: 0x%1, Error: %2")
                                            .arg(hex2(pipe))
                                            .arg(e);
                QThread::msleep(50);
                continue;
            }
            pending = true;
        }
        const DWORD w = os.WaitForSingleObject(event, 50);
        if (w == WAIT_TIMEOUT)
            continue;
        if (w == WAIT_OBJECT_0) {
            ULONG n = 0;
            if (os.WinUsb_GetOverlappedResult(h, &ov, &n, FALSE)) {
                if (n > 0)
                    processCmdResponse(buffer, n);
            } else {
                const DWORD e = GetLastError();
                if (e == ERROR_IO_INCOMPLETE)
                    continue;
                if (e != 0 && e != ERROR_SEM_TIMEOUT)
                    qWarning().noquote() << "[0x82-ERR] WinUsb_GetOverlappedResult 失败, Error:" << e;
            }
        } else {
            qWarning().noquote() << "[0x82-WARN] 等待异常:" << w;
            os.CancelIoEx(deviceHandle.load(), &ov);
            ULONG n = 0;
            os.WinUsb_GetOverlappedResult(h, &ov, &n, TRUE);
        }
        pending = false;
    }
}

int usbdevice::readCommandResponses(unsigned long timeoutMs)
{
    QMutexLocker lock(&commandReadMutex);
    const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
    if (!synchronousTxMode.load() || cancelRequested.load() || !isValidHandle(h)) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return -1;
    }
    const UCHAR pipe = m_pipes.load().legacyIn;
    if (!pipe)
        return 0;
    if (commandReadError) {
        SetLastError(commandReadError);
        return -1;
    }
    auto sticky = [&](DWORD e) {
        commandReadError = e ? e : ERROR_READ_FAULT;
        SetLastError(commandReadError);
        return -1;
    };
    if (!commandReadOverlapped.hEvent) {
        commandReadOverlapped.hEvent = os.createEvent(TRUE, FALSE);
        if (!commandReadOverlapped.hEvent)
            return sticky(GetLastError());
    }
    bool immediate = false;
    if (!commandReadPending) {
        HANDLE event = commandReadOverlapped.hEvent;
        commandReadOverlapped = OVERLAPPED();
        commandReadOverlapped.hEvent = event;
        os.resetEvent(event);
        ULONG n = 0;
        if (os.WinUsb_ReadPipe(h, pipe, commandReadBuffer, sizeof commandReadBuffer, &n, &commandReadOverlapped))
            immediate = true;
        else if (GetLastError() != ERROR_IO_PENDING)
            return sticky(GetLastError());
        commandReadPending = true;
    }
    if (!immediate) {
        const DWORD w = os.WaitForSingleObject(commandReadOverlapped.hEvent, DWORD(timeoutMs));
        if (w == WAIT_TIMEOUT)
            return 0;
        if (w == WAIT_FAILED)
            return sticky(GetLastError());
        if (w != WAIT_OBJECT_0)
            return sticky(ERROR_READ_FAULT);
    }
    ULONG n = 0;
    if (os.WinUsb_GetOverlappedResult(h, &commandReadOverlapped, &n, FALSE)) {
        commandReadPending = false;
        if (n > sizeof commandReadBuffer) {
            commandReadError = ERROR_INVALID_DATA;
            SetLastError(commandReadError);
            return -1;
        }
        if (n > 0)
            processCmdResponse(commandReadBuffer, n);
        return n > 0 ? 1 : 0;
    }
    const DWORD e = GetLastError();
    if (e == ERROR_IO_INCOMPLETE)
        return 0;
    commandReadPending = false;
    if (e == ERROR_OPERATION_ABORTED && cancelRequested.load()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return -1;
    }
    return sticky(e);
}

bool usbdevice::pollCommandResponses(unsigned long timeoutMs)
{
    if (!synchronousTxMode.load() || cancelRequested.load() || !isValidHandle(winusbHandle.load()))
        return false;
    const int r = readCommandResponses(timeoutMs);
    if (r < 0) {
        const DWORD e = GetLastError();
        bool report = false;
        {
            QMutexLocker lock(&commandReadMutex);
            if (!commandReadErrorReported && !cancelRequested.load()) {
                commandReadErrorReported = true;
                report = true;
            }
        }
        if (report) {
            qWarning().noquote() << "[USB 0x82] read stopped after I/O error:" << e << "; reconnect required";
            emit usbDisconnected(e);
        }
        SetLastError(e);
    }
    return r > 0;
}

// ---------------------------------------------------------------------------
// Data OUT writes and pipe recovery

bool usbdevice::writeTxPacket(UCHAR *data, quint32 length, quint16 seq, quint32 timeoutMs)
{
    QMutexLocker lock(&dataOutMutex);
    const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
    if (!synchronousTxMode.load() || !isValidHandle(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (cancelRequested.load()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    const quint32 timeout = timeoutMs == 0 ? 1 : qMin<quint32>(timeoutMs, 1000);
    if (timeout != configuredPipeTimeoutMs.load()) {
        if (!setPolicy(0x01, PIPE_TRANSFER_TIMEOUT, 4, timeout))
            return false;
        configuredPipeTimeoutMs = timeout;
    }
    QElapsedTimer timer;
    timer.start();
    const quint64 rxBefore = RX81Bytes.load();
    const quint64 acksBefore = ACK81.load() + ACK82.load();
    USBRequestedBytes += length;
    const QByteArray packet(reinterpret_cast<const char *>(data), int(length));
    recordTrace('T', seq, 0, packet);

    ULONG transferred = 0;
    const BOOL ok = os.WinUsb_WritePipe(h, 0x01, data, length, &transferred, nullptr);
    DWORD error = 0;
    DWORD driverError = 0;
    quint64 confirmed = 0;
    if (ok) {
        const quint64 good = qMin<quint64>(transferred, length);
        USBSuccessfulBytes += good;
        if (transferred == length) {
            recordTrace('W', seq, 0, packet);
            lastSuccessfulWriteSeq = seq;
            endpointNeedsRecovery = false;
            resetPending = false;
            lastSuccessfulBatchFrames = isCanBatch(data, length) ? data[3] : 0;
            lastSuccessfulWriteBytes = length;
            lastSuccessfulWriteMs = clockMs();
            return true;
        }
        // Short write (or a count above the length, which confirms nothing more).
        recordTrace('W', seq, int(ERROR_WRITE_FAULT), packet);
        USBFailedBytes += length - good;
        USBFailureCount += 1;
        error = ERROR_WRITE_FAULT;
        confirmed = good;
    } else {
        const DWORD e = GetLastError();
        USBFailedBytes += length;
        USBFailureCount += 1;
        if (e == 0) {
            recordTrace('W', seq, int(ERROR_WRITE_FAULT), packet);
            error = ERROR_WRITE_FAULT;
        } else {
            recordTrace('W', seq, int(e), packet);
            error = e;
            driverError = e;
            if (e == ERROR_SEM_TIMEOUT) {
                endpointNeedsRecovery = true;
                resetPending = true;
            }
        }
    }

    const bool batch = isCanBatch(data, length);
    const quint32 dumped = qMin<quint32>(length, 4096);
    const QString errorName = error == ERROR_SEM_TIMEOUT ? QStringLiteral("ERROR_SEM_TIMEOUT")
        : error == ERROR_WRITE_FAULT                     ? QStringLiteral("ERROR_WRITE_FAULT")
                                                         : QStringLiteral("WIN32_ERROR");
    const quint64 rxAfter = RX81Bytes.load();
    const quint64 acksAfter = ACK81.load() + ACK82.load();
    const quint32 word = lastAckWord.load();
    QString report;
    report += QStringLiteral("[USB WRITE FAILURE] stage=USB_OUT_WRITE mode=synchronous\n");
    report += QStringLiteral("error=%1 errorName=%2 seq=%3 pipe=0x01 configuredPipeTimeoutMs=%4 elapsedMs=%5\n")
                  .arg(error).arg(errorName).arg(seq).arg(configuredPipeTimeoutMs.load()).arg(timer.elapsed());
    report += QStringLiteral("WritePipeReturned=%1 driverError=%2 requestedBytes=%3 driverReportedTransferred=%4 confirmedSuccessfulBytes=%5\n")
                  .arg(ok ? 1 : 0).arg(driverError).arg(length).arg(transferred).arg(confirmed);
    report += QStringLiteral("batchFrameCount=%1 batchPayloadBytes=%2 dataDumpBytes=%3 dataDumpTruncated=%4\n")
                  .arg(batch ? int(data[3]) : -1)
                  .arg(batch ? int(data[6] | (data[7] << 8)) : -1)
                  .arg(dumped)
                  .arg(dumped < length ? 1 : 0);
    report += QStringLiteral("RX81Running=%1 RX81BytesBefore=%2 RX81BytesAfter=%3 RX81BytesDuringWrite=%4 fragmentBytes=%5 lastRX81AgeMs=%6\n")
                  .arg(RX81Running.load() ? 1 : 0).arg(rxBefore).arg(rxAfter).arg(rxAfter - rxBefore)
                  .arg(fragmentBytes.load()).arg(ageMs(lastRx81Ms.load()));
    report += QStringLiteral("ACKsBefore=%1 ACKsAfter=%2 ACKsDuringWrite=%3 ACK81=%4 ACK82=%5 lastACKAgeMs=%6\n")
                  .arg(acksBefore).arg(acksAfter).arg(acksAfter - acksBefore).arg(ACK81.load()).arg(ACK82.load())
                  .arg(ageMs(lastAckMs.load()));
    report += QStringLiteral("lastAckPresent=%1 lastAckEndpoint=0x%2 lastAckSeq=%3 lastAckStatus=%4\n")
                  .arg((word >> 24) ? 1 : 0).arg(hex2(word >> 24)).arg(word & 0xFFFF).arg((word >> 16) & 0xFF);
    report += QStringLiteral("lastSuccessfulWriteSeq=%1 lastSuccessfulWriteBytes=%2 lastSuccessfulWriteAgeMs=%3\n")
                  .arg(lastSuccessfulWriteSeq).arg(lastSuccessfulWriteBytes).arg(ageMs(lastSuccessfulWriteMs));
    report += QStringLiteral("USBRequestedBytes=%1 USBSuccessfulBytes=%2 USBFailedBytes=%3 USBFailureCount=%4\n")
                  .arg(USBRequestedBytes.load()).arg(USBSuccessfulBytes.load()).arg(USBFailedBytes.load())
                  .arg(USBFailureCount.load());
    report += QStringLiteral("cancelRequested=%1 endpointNeedsRecovery=%2\n")
                  .arg(cancelRequested.load() ? 1 : 0).arg(endpointNeedsRecovery.load() ? 1 : 0);
    report += QStringLiteral("driverReportedTransferred on failure is diagnostic only; it does not confirm MCU/CAN delivery.\n");
    report += QStringLiteral("packetHex=") + QString::fromLatin1(packet.left(int(dumped)).toHex(' '));
    appendUsbWriteDiagnostic(report);
    SetLastError(error);
    return false;
}

bool usbdevice::recoverDataOutPipe(quint16 seq)
{
    QMutexLocker lock(&dataOutMutex);
    if (cancelRequested.load()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
    if (!synchronousTxMode.load() || !isValidHandle(h) || m_pipes.load().dataOut != 0x01) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!resetPending.load())
        return true;
    QElapsedTimer timer;
    timer.start();
    const quint64 attempt = ++OUTRecoveryAttempts;
    const quint64 rxBefore = RX81Bytes.load();
    const quint64 acksBefore = ACK81.load() + ACK82.load();
    QString stage = QStringLiteral("ABORT_OUT_01");
    recordTrace('P', seq, 0, QByteArrayLiteral("abort_out_01_begin"));
    bool success = false;
    DWORD error = 0;
    auto callFailed = [&] {
        const DWORD e = GetLastError();
        if (resetPending.load()) {
            error = e ? e : ERROR_GEN_FAILURE;
        } else {
            error = e;
            success = e == 0;
        }
    };
    SetLastError(0);
    if (os.WinUsb_AbortPipe(h, 0x01)) {
        if (cancelRequested.load()) {
            error = ERROR_OPERATION_ABORTED;
        } else {
            stage = QStringLiteral("RESET_OUT_01");
            recordTrace('P', seq, 0, QByteArrayLiteral("reset_out_01_begin"));
            SetLastError(0);
            if (os.WinUsb_ResetPipe(h, 0x01)) {
                if (cancelRequested.load()) {
                    error = ERROR_OPERATION_ABORTED;
                } else {
                    resetPending = false;
                    stage = QStringLiteral("PIPE_RESET_DONE_AWAITING_WRITE_AND_ACK");
                    if (resetPending.load())
                        error = ERROR_GEN_FAILURE;
                    else
                        success = true;
                }
            } else {
                callFailed();
            }
        }
    } else {
        callFailed();
    }
    if (!success)
        ++OUTRecoveryFailures;
    recordTrace('P', seq, int(error), stage.toLatin1());
    const quint64 rxGrowth = RX81Bytes.load() - rxBefore;
    const quint64 ackGrowth = ACK81.load() + ACK82.load() - acksBefore;
    QString report;
    report += QStringLiteral("[USB OUT RECOVERY] seq=%1 attempt=%2 stage=%3 success=%4 error=%5 elapsedMs=%6\n")
                  .arg(seq).arg(attempt).arg(stage).arg(success ? 1 : 0).arg(error).arg(timer.elapsed());
    report += QStringLiteral("pipe=0x01 RX81BytesDuringRecovery=%1 ACKsDuringRecovery=%2 resetPending=%3 deviceRecoveryNeeded=%4\n")
                  .arg(rxGrowth).arg(ackGrowth).arg(resetPending.load() ? 1 : 0).arg(endpointNeedsRecovery.load() ? 1 : 0);
    report += QStringLiteral("Only OUT 0x01 was aborted/reset. IN 0x81 and command OUT 0x02 were not reset.\n");
    report += QStringLiteral("ResetPipe success is not CAN success; subsequent USB write and MCU ACK must confirm recovery.");
    appendUsbWriteDiagnostic(report);
    SetLastError(error);
    return success;
}

void usbdevice::cancelDataWrites()
{
    if (cancelRequested.exchange(true))
        return;
    const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
    const _PIPE_ID pipes = m_pipes.load();
    if (isValidHandle(h) && pipes.dataOut)
        os.WinUsb_AbortPipe(h, pipes.dataOut);
    if (synchronousTxMode.load() && isValidHandle(h) && pipes.legacyIn)
        os.WinUsb_AbortPipe(h, pipes.legacyIn);
}

void usbdevice::allowDataWrites()
{
    {
        QMutexLocker lock(&commandReadMutex);
        if (commandReadPending) {
            completeOverlappedRead(commandReadOverlapped, false);
            commandReadPending = false;
        }
    }
    cancelRequested = false;
}

usbdevice::WriteStatistics usbdevice::writeStatistics() const
{
    WriteStatistics s;
    s.requestedBytes = USBRequestedBytes.load();
    s.successfulBytes = USBSuccessfulBytes.load();
    s.failedBytes = USBFailedBytes.load();
    s.failureCount = USBFailureCount.load();
    return s;
}

// ---------------------------------------------------------------------------
// Diagnostics and log files

void usbdevice::recordTrace(char kind, quint16 seq, int value, const QByteArray &data)
{
    QMutexLocker lock(&traceMutex);
    UsbTraceEvent e;
    e.t_us = clockNs() / 1000;
    e.kind = kind;
    e.seq = seq;
    e.value = value;
    e.data = data;
    traceRing.append(std::move(e));
}

void usbdevice::recordAckDecision(quint16 seq, int status, AckDecision decision)
{
    recordTrace('A', seq, int(decision) * 256 + (status & 0xFF), QByteArray());
}

void usbdevice::noteRxDiscard(const QByteArray &bytes, UCHAR endpoint, const QString &reason, bool closeResidual)
{
    if (bytes.isEmpty())
        return;
    QMutexLocker lock(&discardMutex);
    closeReportDone = false;
    if (closeResidual)
        residualBytes += quint64(bytes.size());
    else
        discardedBytes += quint64(bytes.size());
    const quint64 event = ++discardRecords;
    const QString kind = closeResidual ? QStringLiteral("close_residual") : QStringLiteral("parser_discard");
    if (m_discardPending.size() >= kMaxDiscardPendingBytes) {
        // A burst beyond what the log takes in: records are counted by run of equal kind.
        const QString key = hex2(endpoint) + QLatin1Char(' ') + reason + QLatin1Char(' ') + kind;
        if (m_discardRun.records > 0 && m_discardRun.key != key)
            closeDiscardRun();
        if (m_discardRun.records == 0) {
            m_discardRun.key = key;
            m_discardRun.endpoint = endpoint;
            m_discardRun.reason = reason;
            m_discardRun.closeResidual = closeResidual;
            m_discardRun.firstEvent = event;
        }
        m_discardRun.lastEvent = event;
        ++m_discardRun.records;
        m_discardRun.bytes += quint64(bytes.size());
    } else {
        closeDiscardRun();
        QString text;
        for (int offset = 0; offset < bytes.size(); offset += 256) {
            text += QStringLiteral("[USB RX DISCARD] event=%1 endpoint=0x%2 reason=%3 kind=%4 totalBytes=%5 offset=%6 data=%7\n")
                        .arg(event)
                        .arg(hex2(endpoint))
                        .arg(reason)
                        .arg(kind)
                        .arg(bytes.size())
                        .arg(offset)
                        .arg(QString::fromLatin1(bytes.mid(offset, 256).toHex(' ')));
        }
        m_discardPending += text.toUtf8();
    }
    // A noisy link must not cost a file operation per fragment: writes come in a short burst
    // and then at a few per second, each taking everything held since the last.
    if (takeDiscardWriteToken())
        flushDiscardLog();
}

void usbdevice::closeDiscardRun()
{
    if (m_discardRun.records == 0)
        return;
    m_discardPending += QStringLiteral("[USB RX DISCARD] events=%1-%2 endpoint=0x%3 reason=%4 kind=%5 records=%6 "
                                       "totalBytes=%7 data=not_kept\n")
                            .arg(m_discardRun.firstEvent)
                            .arg(m_discardRun.lastEvent)
                            .arg(hex2(m_discardRun.endpoint))
                            .arg(m_discardRun.reason)
                            .arg(m_discardRun.closeResidual ? QStringLiteral("close_residual")
                                                            : QStringLiteral("parser_discard"))
                            .arg(m_discardRun.records)
                            .arg(m_discardRun.bytes)
                            .toUtf8();
    m_discardRun = DiscardRun();
}

bool usbdevice::takeDiscardWriteToken()
{
    // The real monotonic clock, not the test clock: this paces file work, not trace times.
    const qint64 now = objectClock.nsecsElapsed();
    m_discardWriteTokens = std::min<double>(kDiscardWriteBurst, m_discardWriteTokens
                                                                    + double(now - m_discardTokensNs) * kDiscardWritesPerSecond / 1e9);
    m_discardTokensNs = now;
    if (m_discardWriteTokens < 1.0)
        return false;
    m_discardWriteTokens -= 1.0;
    return true;
}

void usbdevice::flushDiscardLog()
{
    closeDiscardRun();
    if (m_discardPending.isEmpty())
        return;
    bool fresh = !discardLogWritten;
    if (!fresh && m_discardLogBytes + m_discardPending.size() > m_discardLogLimit) {
        // Rolled over: the previous file is kept as ".1", the one before it is dropped.
        const QString older = m_discardLogPath + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(m_discardLogPath, older);
        fresh = true;
    }
    QByteArray utf8;
    if (fresh)
        utf8 = QStringLiteral("%1 pid=%2 exe=%3\n").arg(nowText()).arg(processId()).arg(exePath()).toUtf8();
    utf8 += m_discardPending;
    m_discardPending.clear();
    QStringList candidates{m_discardLogPath};
    const QString fallback = fallbackFolder();
    if (!discardLogWritten && !fallback.isEmpty())
        candidates << QDir(fallback).filePath(QStringLiteral("usb-rx-discard.log"));
    for (int i = 0; i < candidates.size(); ++i) {
        if (i > 0)
            QDir().mkpath(QFileInfo(candidates[i]).absolutePath());
        QFile file(candidates[i]);
        const QIODevice::OpenMode mode = fresh ? (QIODevice::WriteOnly | QIODevice::Truncate)
                                               : (QIODevice::WriteOnly | QIODevice::Append);
        if (!file.open(mode))
            continue;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (file.write(utf8) == utf8.size() && file.flush()) {
            discardLogWritten = true;
            m_discardLogPath = candidates[i];
            m_discardLogBytes = (fresh ? 0 : m_discardLogBytes) + utf8.size();
            return;
        }
    }
    qWarning().noquote() << QStringLiteral("[USB RX DISCARD] unable to save; data follows:\n") + QString::fromUtf8(utf8);
}

void usbdevice::appendUsbWriteDiagnostic(const QString &report)
{
    static QMutex fileMutex;
    const QString end = report.startsWith(QStringLiteral("[USB OUT RECOVERY]")) ? QStringLiteral("[USB OUT RECOVERY END]")
                                                                              : QStringLiteral("[USB WRITE FAILURE END]");
    const QString entry = QStringLiteral("%1 [USB WRITE LOG] pid=%2 exe=%3 exeModified=%4\n%5\n%6\n")
                              .arg(nowText())
                              .arg(processId())
                              .arg(exePath(), exeModifiedText(), report, end);
    qWarning().noquote() << entry;
    QStringList candidates{m_writeLogPath};
    const QString fallback = fallbackFolder();
    if (!fallback.isEmpty()) {
        const QString second = QDir(fallback).filePath(QStringLiteral("usb-write-errors.log"));
        if (second != m_writeLogPath)
            candidates << second;
    }
    QStringList errors;
    QString saved;
    {
        QMutexLocker lock(&fileMutex);
        const QByteArray utf8 = entry.toUtf8();
        for (int i = 0; i < candidates.size(); ++i) {
            if (i > 0)
                QDir().mkpath(QFileInfo(candidates[i]).absolutePath());
            QFile file(candidates[i]);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                if (file.write(utf8) == utf8.size() && file.flush()) {
                    saved = candidates[i];
                    break;
                }
            }
            errors << candidates[i] + QStringLiteral(": ") + file.errorString();
        }
    }
    if (!errors.isEmpty())
        qWarning().noquote() << "[USB WRITE LOG] save errors:" << errors.join(QStringLiteral("; "));
    if (!saved.isEmpty())
        qWarning().noquote() << "[USB WRITE LOG] saved:" << saved;
    else
        qWarning().noquote() << "[USB WRITE LOG] could not save file; diagnostics remain in Qt output";
}

void usbdevice::saveAckTimeoutDiagnostic(const QString &text)
{
    AckTimeoutSnapshot s;
    {
        QMutexLocker lock(&traceMutex);
        s.events.assign(traceRing.events().begin(), traceRing.events().end());
        s.dropped = traceRing.dropped();
    }
    s.dateTime = nowText();
    s.pid = processId();
    s.exe = exePath();
    s.exeModified = exeModifiedText();
    s.text = text;
    s.rx81Running = RX81Running.load();
    s.rx81Bytes = RX81Bytes.load();
    s.fragmentBytes = fragmentBytes.load();
    s.ack81 = ACK81.load();
    s.ack82 = ACK82.load();
    s.lastAckWord = lastAckWord.load();
    s.recoveryAttempts = OUTRecoveryAttempts.load();
    s.recoveryFailures = OUTRecoveryFailures.load();
    s.resetPending = resetPending.load();
    s.endpointNeedsRecovery = endpointNeedsRecovery.load();
    s.primaryPath = primaryFolder() + QStringLiteral("/usb-ack-timeout.log");
    const QString fallback = fallbackFolder();
    if (!fallback.isEmpty())
        s.fallbackPath = QDir(fallback).filePath(QStringLiteral("usb-ack-timeout.log"));
    m_dumpWriter.post(std::move(s));
}

void usbdevice::reportReceiveDiagnostics()
{
    qint32 writeSeq;
    quint32 frames;
    {
        QMutexLocker lock(&dataOutMutex);
        writeSeq = lastSuccessfulWriteSeq;
        frames = lastSuccessfulBatchFrames;
    }
    QMutexLocker lock(&discardMutex);
    // What a burst left unwritten reaches the file before it is replayed.
    flushDiscardLog();
    if (closeReportDone)
        return;
    closeReportDone = true;
    const quint32 word = lastAckWord.load();
    if ((word >> 24) == 0) {
        qInfo().noquote() << "[USB关闭统计] 本次软件运行未解析到ACK，无最后ACK seq";
    } else {
        qInfo().noquote() << QStringLiteral("[USB关闭统计] 最后解析ACK seq=%1 (0x%2) status=%3 endpoint=0x%4")
                                 .arg(word & 0xFFFF)
                                 .arg(word & 0xFFFF, 4, 16, QLatin1Char('0'))
                                 .arg((word >> 16) & 0xFF)
                                 .arg(hex2(word >> 24));
    }
    if (writeSeq < 0 || frames == 0) {
        qInfo().noquote() << "[USB关闭统计] 本次软件运行无完整写入的CAN批次";
    } else {
        const quint16 last = quint16(quint32(writeSeq) + frames - 1);
        qInfo().noquote() << QStringLiteral("[USB关闭统计] 最后USB写入批次首seq=%1 (0x%2) 末帧seq=%3 (0x%4) 帧数=%5")
                                 .arg(writeSeq)
                                 .arg(writeSeq, 4, 16, QLatin1Char('0'))
                                 .arg(last)
                                 .arg(last, 4, 16, QLatin1Char('0'))
                                 .arg(frames);
    }
    qInfo().noquote() << QStringLiteral("[USB关闭统计] 解析丢弃字节=%1 关闭时残留字节=%2 记录数=%3")
                             .arg(discardedBytes)
                             .arg(residualBytes)
                             .arg(discardRecords);
    if (discardLogWritten) {
        qInfo().noquote() << "[USB RX DISCARD] file:" << m_discardLogPath;
        QFile file(m_discardLogPath);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "[USB RX DISCARD] cannot read saved data:" << file.errorString();
            return;
        }
        while (!file.atEnd())
            qInfo().noquote() << QString::fromUtf8(file.readLine()).trimmed();
    }
}

void usbdevice::logTxDiagnostic(quint16 seq, qint64 elapsedMs, quint64 rx81BytesAtWrite)
{
    const quint32 word = lastAckWord.load();
    qWarning().noquote()
        << QStringLiteral("[USB TX diagnostic] expectedSeq=%1 elapsedMs=%2 RX81Running=%3 RX81Bytes=%4 RX81BytesSinceWrite=%5 "
                          "fragmentBytes=%6 ACK81=%7 ACK82=%8 sameSeqACKs=%9 lastAckEndpoint=0x%10 lastAckSeq=%11 lastAckStatus=%12")
               .arg(seq)
               .arg(elapsedMs)
               .arg(RX81Running.load() ? 1 : 0)
               .arg(RX81Bytes.load())
               .arg(RX81Bytes.load() - rx81BytesAtWrite)
               .arg(fragmentBytes.load())
               .arg(ACK81.load())
               .arg(ACK82.load())
               .arg(sameSeqACKs.load())
               .arg(hex2(word >> 24))
               .arg(word & 0xFFFF)
               .arg((word >> 16) & 0xFF);
}
