// Command writes and exchanges: every write to a bulk OUT pipe goes through
// WriteToBulkEndpoint; a command exchange waits for its reply in a nested event loop.

#include "usbdevice.h"

#include "protocol.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

// Sends bytes to the adapter as overlapped WinUSB writes and pairs a command with its reply. The
// data pipe and the command pipe have separate mutexes, so a command can go out while a data write
// is still waiting. SendCommandSync publishes a wait record from its own stack in m_exchange
// before it writes, exchangeEvent fills that record under m_exchangeMutex, and the sender detaches
// it before returning. Write failures reach the caller through the last error, which is set as the
// final step. The functions at the end stop transfers that are still in flight.
bool usbdevice::WriteToBulkEndpoint(UCHAR pipe, UCHAR *data, unsigned long length)
{
    const bool dataPipe = pipe == m_pipes.load().dataOut;
    QMutexLocker lock(dataPipe ? &dataOutMutex : &commandOutMutex);
    const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
    if (!isValidHandle(h) || pipe == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Tested after the lock is taken, so a data write that queued behind another one is refused if
    // a cancel came meanwhile. Commands still go through while a cancel is requested.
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
    // Waits (TRUE) until the driver has finished with ov and data, because both must stay valid
    // until then and the event is closed right after. On failure completed is 0, while raw keeps
    // the count the driver gave, for the log only.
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
            wait = os.WaitForSingleObjectWrite(ov.hEvent, kCommandWriteWaitMs);
            // A timeout does not end the transfer. The abort makes it finish, and collect then
            // waits for that. If all bytes went out just before the abort, the count matches and
            // the write still succeeds.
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
    // Keeps length - completed from wrapping around in the unsigned failure counter below.
    if (completed > length)
        completed = ULONG(length);

    DWORD error;
    // The order decides the reported cause. A cancel comes first and a timeout second, since the
    // abort that follows either leaves its own completion code. A short write without an error
    // code becomes ERROR_WRITE_FAULT: with 512 bytes requested and 64 completed, 64 count as
    // successful and 448 as failed.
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
    // Set after the report, because logging and file access can change the last error.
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
    // Reached only after a complete write, so a failed command leaves both values as they were.
    // The length test in each branch keeps the payload read inside the buffer.
    if (data && length > 2 && data[0] == protocol::kSync0 && data[1] == protocol::kSync1) {
        // The host time the adapter counts from, and the channel the frames that follow belong to.
        constexpr unsigned long kTimeEnd = protocol::kCommandPayloadOffset + sizeof(quint64);
        constexpr unsigned long kChannelAt = protocol::kCommandPayloadOffset + offsetof(CanBaudConfig, channelIndex);
        if (data[protocol::kCodeOffset] == protocol::kCodeReadDevice && length >= kTimeEnd)
            hostTimeBaseUs = protocol::readU64LE(data + protocol::kCommandPayloadOffset);
        else if (data[protocol::kCodeOffset] == protocol::kCodeOpenCan && length > kChannelAt)
            rxChannel = data[kChannelAt];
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

// Records a reply, or an abort when reply is false, for the exchange in progress; without one the
// event is dropped. The record lives on the stack of SendCommandSync, which clears m_exchange
// under this mutex, so w is valid only while the lock is held.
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
        // Copies the bytes, so the response does not depend on the caller's buffer.
        w->response = QByteArray(bytes.constData(), bytes.size());
        w->replied = true;
    } else {
        // An abort wins even over a reply already stored, since the sender requires replied and
        // not aborted.
        w->aborted = true;
    }
    // Only the wake-up goes through Qt; the waiter reads the outcome under this mutex.
    w->wakeup->post();
}

bool usbdevice::SendCommandSync(UCHAR cmdType, const QByteArray &request, QByteArray &response, int timeoutMs)
{
    // Does not block: the nested event loop below can run code on this same thread that asks for
    // another exchange, and waiting here would then never end. The second caller gets ERROR_BUSY.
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
        // Published before the write, because the reply can arrive before WriteCommand returns.
        m_exchange = &wait;
    }
    // Detaches the record and reads its outcome in one locked step, so a late reply cannot change
    // the result or touch a dead stack frame. After a timeout both flags are false and the result
    // is false.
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
    // The timeout counts from the end of the write, so time spent sending is not part of it.
    timer.start(timeoutMs);
    bool done;
    {
        std::lock_guard<std::mutex> guard(m_exchangeMutex);
        // If the outcome arrived during the write, the event loop is not entered at all.
        done = wait.aborted || wait.replied;
    }
    if (!done)
        loop.exec();
    const bool ok = finish();
    if (ok)
        response = wait.response;
    return ok;
}

// Ends a read so that the driver no longer uses ov or its buffer. With wait false, a finished read
// is just collected and one still running is cancelled and then waited for. The byte count is
// dropped, so data that arrived this way is not parsed.
void usbdevice::completeOverlappedRead(OVERLAPPED &ov, bool wait)
{
    ULONG n = 0;
    const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
    if (!os.WinUsb_GetOverlappedResult(h, &ov, &n, wait ? TRUE : FALSE) && GetLastError() == ERROR_IO_INCOMPLETE) {
        os.CancelIoEx(deviceHandle.load(), &ov);
        os.WinUsb_GetOverlappedResult(h, &ov, &n, TRUE);
    }
}

// The read is ended before its event is closed, since the driver may still signal that event. With
// releaseEvent the structure is cleared too, and the next readCommandResponses creates a new
// event.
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

// Keeps the event, so a later read can use it again.
void usbdevice::finishCommandRead() { cancelCommandRead(false); }

// The abort releases a WriteToBulkEndpoint call that is waiting on the command pipe.
// commandOutMutex is not taken here, because that waiting call holds it.
void usbdevice::cancelCommands()
{
    emit commandsCancelled();
    const UCHAR commandOut = m_pipes.load().commandOut;
    if (isValidHandle(winusbHandle.load()) && commandOut)
        os.WinUsb_AbortPipe(winusbHandle.load(), commandOut);
}
