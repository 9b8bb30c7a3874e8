// The optional IN 0x82: its own reader thread during the open handshake, then the
// polls of the transmit worker, and the splitting of its stream into packets.

#include "usbdevice.h"

#include "protocol.h"
#include "usblogtext.h"

#include <QDebug>

#include <unistd.h>

using namespace usblogtext;

// Reads the legacy IN pipe and cuts its byte stream into packets for dispatchResponse. There are
// two readers: cmdReceiveWorker loops with its own buffer, while readCommandResponses keeps one
// overlapped read in flight from call to call. Both append to cmdRxBuffer through
// processCmdResponse, which takes no lock for it, so they must not run at the same time. A read
// error in the polled path is remembered and stops further reads, and pollCommandResponses
// announces it once.
void usbdevice::processCmdResponse(const UCHAR *data, unsigned long size)
{
    if (!data || size == 0)
        return;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    recordTrace('R', 0, protocol::kPipeLegacyIn, bytes);
    noteRxLength(size, protocol::kPipeLegacyIn);
    cmdRxBuffer.append(bytes);
    // Drops a single byte, not the whole header, so the search resumes at the next byte and a real
    // packet starting inside the bad one is still found.
    auto discardFirst = [&](const char *reason) {
        noteRxDiscard(cmdRxBuffer.left(1), protocol::kPipeLegacyIn, QString::fromLatin1(reason));
        cmdRxBuffer.remove(0, 1);
    };
    while (cmdRxBuffer.size() >= 3) {
        const auto *p = reinterpret_cast<const quint8 *>(cmdRxBuffer.constData());
        if (p[0] == protocol::kSync0 && p[1] == protocol::kSync1) {
            const quint8 code = p[protocol::kCodeOffset];
            int packetSize;
            if (code == protocol::kCodeTxAck) {
                // The length field is read only once the full header is there. Returning leaves
                // the bytes in the buffer for the next call.
                if (cmdRxBuffer.size() < protocol::kDeviceHeaderSize)
                    return;
                packetSize = protocol::txAckPacketSize(protocol::readU16LE(p + protocol::kLengthOffset));
                if (packetSize < 0) {
                    discardFirst("invalid_ack_length");
                    continue;
                }
            } else if (protocol::hasExtendedControlHeader(code)) {
                if (cmdRxBuffer.size() < protocol::kLengthOffset + 2)
                    return;
                packetSize = protocol::extendedControlResponseSize(code, protocol::readU16LE(p + protocol::kLengthOffset));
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
            // With a packet of 20 bytes and 12 in the buffer, nothing is removed; the next 8 bytes
            // complete it.
            if (packetSize > cmdRxBuffer.size())
                return;
            const QByteArray packet = cmdRxBuffer.left(packetSize);
            // Removed before the dispatch, so the buffer is already consistent when handlers run.
            // p is not valid after this and is fetched again on the next pass.
            cmdRxBuffer.remove(0, packetSize);
            dispatchResponse(packet, protocol::kPipeLegacyIn);
            continue;
        }
        // Without a sync pair further on, all but the last two bytes are dropped, since those can
        // be the start of the next header. Of 7 such bytes, 5 go and 2 stay. The size is at least
        // 3 here, so k is at least 1 and the loop always advances.
        int k = int(cmdRxBuffer.size()) - 2;
        for (int i = 1; i + 2 < int(cmdRxBuffer.size()); ++i) {
            if (p[i] == protocol::kSync0 && p[i + 1] == protocol::kSync1) {
                k = i;
                break;
            }
        }
        noteRxDiscard(cmdRxBuffer.left(k), protocol::kPipeLegacyIn, QStringLiteral("sync_mismatch"));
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
    // True while the driver may still write to buffer and ov, which must not be reused until that
    // read is over.
    bool pending = false;
    for (;;) {
        const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
        if (!commandThreadRunning.load()) {
            // buffer and ov live on this stack, so the read is cancelled and waited for before the
            // event is closed and the thread leaves.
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
            // The event is manual-reset and stays signalled after a read, so without this the next
            // wait would return at once.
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
                // The pause keeps a pipe that fails immediately from turning this loop into a busy
                // one.
                QThread::msleep(50);
                continue;
            }
            pending = true;
        }
        const DWORD w = os.WaitForSingleObject(event, 50);
        // The read stays in flight; the timeout only gives the loop a chance to see that
        // commandThreadRunning was cleared.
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
                // Other errors end this read but not the thread, which submits a new one on the
                // next pass.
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

// Returns 1 when bytes were processed, 0 when there is nothing yet or no such pipe, and -1 with
// the last error set. A timeout leaves the read in flight and the next call goes on waiting for
// it, so no second read is submitted over the same buffer.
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
    // Stores the error so that later calls fail at once. Zero is replaced by ERROR_READ_FAULT,
    // because a zero commandReadError means no error.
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
        // Everything but the event handle is cleared, so the new read starts without the result of
        // the last one.
        HANDLE event = commandReadOverlapped.hEvent;
        commandReadOverlapped = OVERLAPPED();
        commandReadOverlapped.hEvent = event;
        os.resetEvent(event);
        ULONG n = 0;
        if (os.WinUsb_ReadPipe(h, pipe, commandReadBuffer, sizeof commandReadBuffer, &n, &commandReadOverlapped))
            immediate = true;
        else if (GetLastError() != ERROR_IO_PENDING)
            return sticky(GetLastError());
        // Set for an immediate completion too, so both cases collect their result through the same
        // code below.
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
        // Checked before parsing, so a count larger than the buffer does not lead to a read past
        // its end.
        if (n > sizeof commandReadBuffer) {
            commandReadError = ERROR_INVALID_DATA;
            SetLastError(commandReadError);
            return -1;
        }
        // Runs with commandReadMutex held, and so does whatever dispatchResponse calls from there.
        if (n > 0)
            processCmdResponse(commandReadBuffer, n);
        return n > 0 ? 1 : 0;
    }
    const DWORD e = GetLastError();
    if (e == ERROR_IO_INCOMPLETE)
        return 0;
    commandReadPending = false;
    // An abort caused by a cancel is not stored, so polling can go on once the cancel flag is
    // cleared.
    if (e == ERROR_OPERATION_ABORTED && cancelRequested.load()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return -1;
    }
    return sticky(e);
}

// Returns true only when bytes were processed; nothing received and a failure both give false.
bool usbdevice::pollCommandResponses(unsigned long timeoutMs)
{
    if (!synchronousTxMode.load() || cancelRequested.load() || !isValidHandle(winusbHandle.load()))
        return false;
    const int r = readCommandResponses(timeoutMs);
    if (r < 0) {
        // Saved now and restored at the end, since locking, logging and the slots of the signal
        // can change it.
        const DWORD e = GetLastError();
        bool report = false;
        {
            QMutexLocker lock(&commandReadMutex);
            // The flag is tested and set under the mutex, so only one caller reports the error.
            // The signal is sent after the mutex is released, so a directly connected slot can
            // cancel the read without blocking on it.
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
