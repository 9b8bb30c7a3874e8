// Data OUT writes of CAN batches on OUT 0x01 and the recovery of that pipe.

#include "usbdevice.h"

#include "protocol.h"
#include "usblogtext.h"

#include <QDebug>

using namespace usblogtext;

namespace {

// The length is tested before the header bytes are read, so a short packet is simply not a batch.
bool isCanBatch(const UCHAR *data, quint32 length)
{
    return data && length >= quint32(protocol::kTxBatchHeaderSize) && data[0] == protocol::kSync0
        && data[1] == protocol::kSync1 && data[protocol::kCodeOffset] == protocol::kCodeTxBatch;
}

} // namespace

// Sends one packet with a blocking write while holding dataOutMutex, so writes and pipe recovery
// never overlap. Only a transfer of the full length returns true. Otherwise the reason is left in
// the last error, and a write that reached the driver also leaves a report.
bool usbdevice::writeTxPacket(UCHAR *data, quint32 length, quint16 seq, quint32 timeoutMs)
{
    QMutexLocker lock(&dataOutMutex);
    const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
    // A write refused here or by the cancel check below touches no counter and leaves no trace.
    if (!synchronousTxMode.load() || !isValidHandle(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (cancelRequested.load()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    // WinUSB takes a transfer timeout of 0 as no timeout, which could block this thread for good,
    // so 0 becomes 1 ms. Longer values are capped.
    const quint32 timeout = timeoutMs == 0 ? 1 : qMin<quint32>(timeoutMs, kMaxDataOutTimeoutMs);
    // The policy is set only when the value changes. The cached value follows only after success,
    // so a failed call is tried again on the next write.
    if (timeout != configuredPipeTimeoutMs.load()) {
        if (!setPolicy(protocol::kPipeDataOut, PIPE_TRANSFER_TIMEOUT, 4, timeout))
            return false;
        configuredPipeTimeoutMs = timeout;
    }
    QElapsedTimer timer;
    timer.start();
    // Taken before the write so that the failure report can show whether data and acknowledgements
    // still came in while it blocked.
    const quint64 rxBefore = RX81Bytes.load();
    const quint64 acksBefore = ACK81.load() + ACK82.load();
    USBRequestedBytes += length;
    const QByteArray packet(reinterpret_cast<const char *>(data), int(length));
    recordTrace('T', seq, 0, packet);

    ULONG transferred = 0;
    const BOOL ok = os.WinUsb_WritePipe(h, protocol::kPipeDataOut, data, length, &transferred, nullptr);
    DWORD error = 0;
    DWORD driverError = 0;
    quint64 confirmed = 0;
    if (ok) {
        // Capped so that successful and failed bytes add up to the request. With 60 of 100 bytes
        // sent, 60 count as successful and 40 as failed; a reported 120 counts as 100 and 0, but
        // is still a failure.
        const quint64 good = qMin<quint64>(transferred, length);
        USBSuccessfulBytes += good;
        if (transferred == length) {
            recordTrace('W', seq, 0, packet);
            lastSuccessfulWriteSeq = seq;
            // A full write clears both flags. recoverDataOutPipe clears only resetPending, so
            // endpointNeedsRecovery stays set until data has really gone through.
            endpointNeedsRecovery = false;
            resetPending = false;
            lastSuccessfulBatchFrames = isCanBatch(data, length) ? data[protocol::kTxBatchCountOffset] : 0;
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
        // The driver failed without giving a code. The caller gets ERROR_WRITE_FAULT, while
        // driverError stays 0 so that the report shows the difference.
        if (e == 0) {
            recordTrace('W', seq, int(ERROR_WRITE_FAULT), packet);
            error = ERROR_WRITE_FAULT;
        } else {
            recordTrace('W', seq, int(e), packet);
            error = e;
            driverError = e;
            // Only a timeout asks for a pipe reset. After other errors resetPending keeps its
            // value, and recoverDataOutPipe may have nothing to do.
            if (e == ERROR_SEM_TIMEOUT) {
                endpointNeedsRecovery = true;
                resetPending = true;
            }
        }
    }

    const bool batch = isCanBatch(data, length);
    // At most 4096 bytes are dumped: a packet of 5000 is cut there and reported with
    // dataDumpTruncated=1.
    const quint32 dumped = qMin<quint32>(length, 4096);
    const QString errorName = error == ERROR_SEM_TIMEOUT ? QStringLiteral("ERROR_SEM_TIMEOUT")
        : error == ERROR_WRITE_FAULT                     ? QStringLiteral("ERROR_WRITE_FAULT")
                                                         : QStringLiteral("WIN32_ERROR");
    const quint64 rxAfter = RX81Bytes.load();
    const quint64 acksAfter = ACK81.load() + ACK82.load();
    // Loaded once so that the endpoint, sequence and status printed below belong to the same
    // acknowledgement; noteTxAck defines the layout.
    const quint32 word = lastAckWord.load();
    QString report;
    report += QStringLiteral("[USB WRITE FAILURE] stage=USB_OUT_WRITE mode=synchronous\n");
    report += QStringLiteral("error=%1 errorName=%2 seq=%3 pipe=0x01 configuredPipeTimeoutMs=%4 elapsedMs=%5\n")
                  .arg(error).arg(errorName).arg(seq).arg(configuredPipeTimeoutMs.load()).arg(timer.elapsed());
    report += QStringLiteral("WritePipeReturned=%1 driverError=%2 requestedBytes=%3 driverReportedTransferred=%4 confirmedSuccessfulBytes=%5\n")
                  .arg(ok ? 1 : 0).arg(driverError).arg(length).arg(transferred).arg(confirmed);
    report += QStringLiteral("batchFrameCount=%1 batchPayloadBytes=%2 dataDumpBytes=%3 dataDumpTruncated=%4\n")
                  .arg(batch ? int(data[protocol::kTxBatchCountOffset]) : -1)
                  .arg(batch ? int(protocol::readU16LE(data + protocol::kTxBatchRecordBytesOffset)) : -1)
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
    // Set last, because building and storing the report may change the last error that the caller
    // reads.
    SetLastError(error);
    return false;
}

// Aborts and then resets the OUT pipe after a write timeout. It takes the same mutex as
// writeTxPacket, so no write runs in between. Success means only that the pipe was reset; the next
// full write clears endpointNeedsRecovery.
bool usbdevice::recoverDataOutPipe(quint16 seq)
{
    QMutexLocker lock(&dataOutMutex);
    if (cancelRequested.load()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return false;
    }
    const WINUSB_INTERFACE_HANDLE h = winusbHandle.load();
    // The calls below use the constant pipe number, so a device whose data pipe differs is
    // refused.
    if (!synchronousTxMode.load() || !isValidHandle(h) || m_pipes.load().dataOut != protocol::kPipeDataOut) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // With no reset pending this is a success that does not touch the pipe, the attempt counter or
    // the last error.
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
    // While a reset is pending, a failed call is an error even without a code and becomes
    // ERROR_GEN_FAILURE. If the flag was cleared meanwhile, code 0 counts as success.
    auto callFailed = [&] {
        const DWORD e = GetLastError();
        if (resetPending.load()) {
            error = e ? e : ERROR_GEN_FAILURE;
        } else {
            error = e;
            success = e == 0;
        }
    };
    // Cleared so that callFailed does not pick up a code left by an earlier call.
    SetLastError(0);
    if (os.WinUsb_AbortPipe(h, protocol::kPipeDataOut)) {
        // cancelDataWrites does not take the mutex, so the flag is checked again after each driver
        // call. A cancel here leaves resetPending set, and a later recovery starts over.
        if (cancelRequested.load()) {
            error = ERROR_OPERATION_ABORTED;
        } else {
            stage = QStringLiteral("RESET_OUT_01");
            recordTrace('P', seq, 0, QByteArrayLiteral("reset_out_01_begin"));
            SetLastError(0);
            if (os.WinUsb_ResetPipe(h, protocol::kPipeDataOut)) {
                if (cancelRequested.load()) {
                    error = ERROR_OPERATION_ABORTED;
                } else {
                    resetPending = false;
                    stage = QStringLiteral("PIPE_RESET_DONE_AWAITING_WRITE_AND_ACK");
                    // Read back so that a reset requested again in the meantime is not reported as
                    // success.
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
    // stage holds the last step reached, which shows whether the abort or the reset failed.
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

// Works without dataOutMutex, because a blocked write holds it and could not be interrupted by a
// caller waiting for it. The flag is set before the abort, so a write that has not passed its
// check yet is refused. Repeated calls do nothing until allowDataWrites clears the flag.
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

// Finishes a command read that is still pending before it clears the cancel flag, so writes resume
// with no old read outstanding.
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
    // Each counter is loaded on its own. During a write, requestedBytes can already include a
    // packet that is in neither of the other byte counts.
    WriteStatistics s;
    s.requestedBytes = USBRequestedBytes.load();
    s.successfulBytes = USBSuccessfulBytes.load();
    s.failedBytes = USBFailedBytes.load();
    s.failureCount = USBFailureCount.load();
    return s;
}
