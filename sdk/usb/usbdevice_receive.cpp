// The receive path of IN 0x81: the thread that reads it, the splitting of its
// stream into packets and the dispatch of every packet that is not a frame batch.

#include "usbdevice.h"

#include "protocol.h"
#include "usblogtext.h"

#include <QDebug>

#include <unistd.h>

using namespace usblogtext;

namespace {

// The largest read the receive thread asks for at once.
constexpr ULONG kRxReadMax = 4096;

} // namespace

// run() takes these four codes to mean that the device is gone: it leaves its loop and emits
// usbDisconnected. After any other error the loop carries on, so adding a code here turns a retry
// into the end of the thread.
bool usbdevice::isUsbDisconnectedError(unsigned long error)
{
    return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_NO_SUCH_DEVICE || error == ERROR_INVALID_HANDLE
        || error == ERROR_BAD_COMMAND;
}

// Raises the recorded maximum without a lock and returns true only for the call that raised it, so
// a new record is logged once.
bool usbdevice::noteRxLength(unsigned long size, UCHAR endpoint)
{
    quint32 current = maxRxLength.load();
    // A failed exchange reloads current with the stored value, so the loop ends as soon as another
    // thread has stored a length at least as large.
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

// Updates the acknowledgement counters and the time of the last one, which writeTxPacket prints
// when a write fails.
void usbdevice::noteTxAck(quint16 seq, int status, UCHAR endpoint)
{
    lastAckMs = clockMs();
    // Sequence, status and endpoint share one atomic word, so a reader gets three values of the
    // same acknowledgement. Sequence 0x0102 with status 1 on endpoint 0x81 gives 0x81010102.
    const quint32 word = quint32(seq) | (quint32(status & 0xFF) << 16) | (quint32(endpoint) << 24);
    const quint32 previous = lastAckWord.exchange(word);
    // A zero top byte means that no acknowledgement came before, so a first one with sequence 0 is
    // not counted as a repeat. Only directly consecutive acknowledgements are compared, whichever
    // endpoint they came from.
    if ((previous >> 24) != 0 && (previous & 0xFFFF) == seq)
        ++sameSeqACKs;
    if (endpoint == protocol::kPipeDataIn)
        ++ACK81;
    else
        ++ACK82;
}

quint64 usbdevice::expandAckTimeUs(quint32 deviceTime)
{
    // The widening state is carried from one call to the next, so calls must not overlap. Frame
    // times use frameWidening instead and do not take this lock.
    QMutexLocker lock(&ackUnwrapMutex);
    return widenDeviceTime(ackWidening, hostTimeBaseUs.load(), deviceTime);
}

// Checks a packet from the outside in: minimum size, sync bytes, then the size and values its code
// demands. A packet that fails a check goes to noteRxDiscard with a reason and emits no signal.
// Acknowledgements and extended responses are handled before the controlResponseSize check, which
// knows a size by code alone.
void usbdevice::dispatchResponse(const QByteArray &packet, UCHAR endpoint)
{
    auto discard = [&](const char *reason) { noteRxDiscard(packet, endpoint, QString::fromLatin1(reason)); };
    if (packet.size() < 3)
        return discard("short_response");
    if (quint8(packet[0]) != protocol::kSync0 || quint8(packet[1]) != protocol::kSync1)
        return discard("invalid_response_sync");
    const quint8 code = quint8(packet[protocol::kCodeOffset]);
    const auto *p = reinterpret_cast<const quint8 *>(packet.constData());
    if (code == protocol::kCodeTxAck) {
        BrivetTxAckBatch batch;
        if (!protocol::decodeTxAckBatch(packet, batch))
            return discard("invalid_ack_packet");
        // The batch carries one device time and each entry an offset from it, so the time is
        // widened once. A widened time of 5,000,000 and an offset of 250 give 5,000,250.
        const quint64 w = expandAckTimeUs(batch.deviceTimeUs);
        for (const BrivetTxAckPayload &e : batch.entries) {
            noteTxAck(e.seq, e.status, endpoint);
            emit mcuAckReceived(e.seq, e.status, w + e.offsetUs);
        }
        return;
    }
    if (protocol::hasExtendedControlHeader(code)) {
        // The header size is tested first so that the length field is not read from a packet too
        // short to hold it. The total must then match that field exactly.
        if (packet.size() >= protocol::kDeviceHeaderSize
            && packet.size() == protocol::extendedControlResponseSize(code, protocol::readU16LE(p + protocol::kLengthOffset)))
            emit extendedControlResponse(code, packet.mid(protocol::kDeviceHeaderSize));
        else
            discard("invalid_control_length");
        return;
    }
    if (packet.size() != protocol::controlResponseSize(code))
        return discard("invalid_control_response");
    // -1 stands for a packet too short to have a length field, so the cases that compare the
    // length reject it.
    const int length = packet.size() >= protocol::kLengthOffset + 2 ? protocol::readU16LE(p + protocol::kLengthOffset) : -1;
    // Byte i of the payload of a packet with the device header.
    auto payload = [p](int i) { return p[protocol::kDeviceHeaderSize + i]; };
    switch (code) {
    case protocol::kCodeReadDevice: {
        if (length != protocol::kDeviceInfoLength)
            return discard("invalid_device_info_length");
        // Receivers of cmdResponseReceived get the code byte first and the payload right behind
        // it, with the rest of the header cut out.
        const QByteArray data = packet.mid(protocol::kCodeOffset, 1)
            + packet.mid(protocol::kDeviceHeaderSize, protocol::kDeviceInfoLength);
        qDebug().noquote() << "cmd:" << quoted(upperHexPairs(data));
        emit cmdResponseReceived(protocol::kCodeReadDevice, data);
        return;
    }
    case protocol::kCodeAutoBaud: {
        // Logged before the length check, so a rejected response can still be seen in full.
        qInfo().noquote() << "[AutoBaud RAW] endpoint=" << (QStringLiteral("0x") + hex2(endpoint)) << "bytes="
                          << packet.size() << "hex=" << upperHexPairs(packet);
        if (length != protocol::kAutoBaudLength) {
            qInfo().noquote() << "[AutoBaud REJECT] expected=12 bytes, sync=5A A5, cmd=13, payloadLen=3"
                              << "payloadLen=" << length;
            return discard("invalid_auto_baud_response");
        }
        emit autoBaudResultReceived(protocol::readU16LE(p + protocol::kDeviceHeaderSize), payload(2));
        return;
    }
    case protocol::kCodeOpenCan: {
        if (length != protocol::kOpenCanLength && length != protocol::kOpenCanLongLength)
            return discard("invalid_open_can_length");
        // Both accepted lengths are reduced to the same two bytes, the code and the first payload
        // byte.
        const QByteArray data = packet.mid(protocol::kCodeOffset, 1) + packet.mid(protocol::kDeviceHeaderSize, 1);
        qDebug().noquote() << "cmd:" << quoted(upperHexPairs(data));
        emit cmdResponseReceived(protocol::kCodeOpenCan, data);
        return;
    }
    case protocol::kCodeResistorState:
        if (length != protocol::kResistorStateLength)
            return discard("invalid_resistor_length");
        // Without this check a value such as 2 would pass the comparison with 1 below as a plain
        // false.
        if (payload(0) > 1) {
            discard("invalid_resistor_status");
            qWarning().noquote() << "[USB] Invalid terminal resistor state:" << payload(0);
            return;
        }
        qInfo().noquote() << "[Z120 RX]" << upperHexPairs(packet);
        emit terminalResistorStatusReceived(payload(0) == 1);
        return;
    case protocol::kCodeCanDiagnostic:
        if (length != protocol::kCanDiagnosticLength)
            return discard("invalid_can_diagnostic_length");
        // Only the first two payload bytes have a limit; the other two and the device time are
        // passed on as received.
        if (payload(0) > protocol::kMaxBusState || payload(1) > protocol::kMaxLastErrorCode)
            return discard("invalid_can_diagnostic_value");
        emit canDiagnosticStatusReceived(payload(0), payload(1), payload(2), payload(3),
                                         protocol::readU32LE(p + protocol::kDeviceTimeOffset));
        return;
    case protocol::kCodeIapVersion:
    case protocol::kCodeIapStart:
    case protocol::kCodeIapData:
    case protocol::kCodeIapEnd: {
        // Unlike the device info and open responses, these keep everything from the code byte on,
        // header fields included. The size check above the switch is the only length check they
        // get.
        const QByteArray data = packet.mid(protocol::kCodeOffset);
        qDebug().noquote() << "cmd:" << quoted(upperHexPairs(data));
        emit cmdResponseReceived(code, data);
        return;
    }
    default:
        // Reached by a code that has a size in controlResponseSize but no case of its own.
        return discard("invalid_control_response");
    }
}

// Appends one read to the bytes left over from earlier reads, handles every packet that is now
// complete and returns the number of frames added. A packet split over two reads therefore comes
// out on the second call. The caller must pass the same buffer each time.
int usbdevice::processDataResponse(const UCHAR *data, unsigned long size, QByteArray &buffer, QList<CanFrame> &frames)
{
    if (!data || size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    // Traced before parsing, so the trace holds the bytes as they were read, even those discarded
    // later.
    recordTrace('R', 0, protocol::kPipeDataIn, bytes);
    lastRx81Ms = clockMs();
    RX81Bytes += size;
    buffer.append(bytes);
    int consumed = 0;
    QList<protocol::DiscardedSpan> spans;
    // The span offsets and consumed count from the start of buffer, so nothing may be removed from
    // it until the spans have been copied out.
    const QList<protocol::ParsedPacket> packets = protocol::parseRawUsbStream(
        reinterpret_cast<const quint8 *>(buffer.constData()), int(buffer.size()), consumed, &spans);
    for (const protocol::DiscardedSpan &span : spans)
        noteRxDiscard(buffer.mid(span.offset, span.length), protocol::kPipeDataIn,
                      QString::fromLatin1(protocol::discardReasonName(span.reason)));
    int appended = 0;
    // Control packets are dispatched at once, while frames only collect in the caller's list. An
    // acknowledgement can thus be signalled before frames that preceded it in the stream.
    for (const protocol::ParsedPacket &packet : packets) {
        if (packet.code != protocol::kCodeCanBatch) {
            dispatchResponse(packet.bytes, protocol::kPipeDataIn);
            continue;
        }
        QList<CanFrame> decoded;
        // Frames are decoded into a list of their own, so a batch that fails to decode adds none
        // of its records.
        if (!protocol::buildCanFramesFromBatch(packet.bytes, decoded)) {
            noteRxDiscard(packet.bytes, protocol::kPipeDataIn, QStringLiteral("invalid_can_record"));
            continue;
        }
        const quint32 t = protocol::readU32LE(reinterpret_cast<const quint8 *>(packet.bytes.constData())
                                              + protocol::kDeviceTimeOffset);
        const quint64 w = widenDeviceTime(frameWidening, hostTimeBaseUs.load(), t);
        const qint32 channel = rxChannel.load();
        for (CanFrame &f : decoded) {
            // Shifts frame times from the 32-bit device clock to the widened one and keeps their
            // spacing: a timestamp equal to t becomes w, and t + 250 becomes w + 250.
            f.timestampUs += w - t;
            f.channel = channel;
        }
        frames.append(decoded);
        appended += int(decoded.size());
    }
    // What remains is the unfinished tail, which the next read continues.
    buffer.remove(0, consumed);
    // Bounds the memory held when a tail never completes. The whole tail is dropped, and parsing
    // starts afresh with the next read.
    if (buffer.size() > fragmentLimit.load()) {
        qWarning().noquote() << "[USB 0x81] receive fragment buffer exceeded limit; clearing";
        noteRxDiscard(buffer, protocol::kPipeDataIn, QStringLiteral("fragment_buffer_overflow"));
        buffer.clear();
    }
    // An atomic copy of the size for the failure report of writeTxPacket, which has no access to
    // this buffer.
    fragmentBytes = qint32(buffer.size());
    return appended;
}

// Thread body with at most one overlapped read outstanding, tracked by pending. Each pass starts a
// read if there is none, waits briefly for it, and hands the bytes to processDataResponse. Frames
// gather in batch and leave through flush. The loop ends when RX81Running is cleared or the device
// is gone, and only the second case emits usbDisconnected.
void usbdevice::run()
{
    qDebug().noquote() << "USB 接收线程启动, ID:" << qint64(::gettid());
    HANDLE event = os.createEvent(TRUE, FALSE);
    if (!event) {
        qWarning().noquote() << "[USB-ERR] 创建事件对象失败, Error:" << GetLastError();
        return;
    }
    // The driver writes into this memory while a read is outstanding, so it must outlive the read;
    // the same holds for ov.
    QByteArray readBuffer(int(kRxReadMax), '\0');
    auto *buffer = reinterpret_cast<UCHAR *>(readBuffer.data());
    // Kept between 1 and kRxReadMax: a packet size of 0 asks for 1 byte, 512 stays 512, and 8192
    // is cut to 4096.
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

    // An empty batch returns without restarting the clock. After a quiet spell the 29 ms have
    // already passed, so the first new frames go out at the next test.
    auto flush = [&] {
        if (batch.isEmpty())
            return;
        emit framesReceivedBatch(batch);
        batch = QList<CanFrame>();
        batch.reserve(2000);
        flushStartNs = clockNs();
    };
    // Limits both the size and the delay of a batch: 400 frames after 10 ms keep waiting, but go
    // out once more than 29 ms have passed, and 1000 go out at once.
    auto flushTests = [&] {
        if (batch.size() >= 1000)
            flush();
        else if (clockNs() - flushStartNs > 29000000 && !batch.isEmpty())
            flush();
    };
    auto deliver = [&](ULONG n) {
        if (n == 0)
            return;
        noteRxLength(n, protocol::kPipeDataIn);
        totalBytes += n;
        totalFrames += quint64(processDataResponse(buffer, n, rxDataBuffer, batch));
    };
    enum { Processed, StillPending, Gone };
    // Fetches the result of the outstanding read without blocking. StillPending keeps pending set,
    // so the loop waits for the same read again. Processed also covers errors other than a
    // disconnect, after which the next pass starts a new read.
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
            // The event may already be signalled, in which case the next wait returns at once; the
            // pause keeps the loop from spinning.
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
        // With no open handle the thread stays alive and looks again every 50 ms.
        if (!isValidHandle(h)) {
            QThread::msleep(50);
            continue;
        }
        if (!pending) {
            // The event and the status fields still hold the outcome of the previous read. Left as
            // they are, they could make the new read look finished.
            os.resetEvent(event);
            ov.Internal = 0;
            ov.InternalHigh = 0;
            ULONG n = 0;
            // A read can complete at once, and its result is then taken without a wait.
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
            // The normal answer for a read that was started and will finish later.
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
                // No read was started, so the next pass tries again; the pause slows down a
                // failure that repeats.
                QThread::msleep(20);
                continue;
            }
        }
        // The 20 ms limit lets the loop notice a cleared RX81Running and idle frames even when no
        // data arrives.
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
            // Nothing arrived during the wait, so holding frames back for a larger batch gains
            // nothing.
            flush();
        } else {
            qWarning().noquote() << "[USB-ERR] WaitForSingleObject 异常等待状态:" << w;
            // The next read reuses ov and the buffer, so this one is cancelled and waited for
            // (TRUE) before pending is cleared.
            os.CancelIoEx(deviceHandle.load(), &ov);
            ULONG n = 0;
            os.WinUsb_GetOverlappedResult(h, &ov, &n, TRUE);
            pending = false;
        }
        flushTests();
    }

    // Both ways of detecting a disconnect leave no read outstanding, so there is nothing to cancel
    // here.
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
            // Waits until the cancelled read has really ended, because buffer and ov cease to
            // exist when this function returns.
            done = os.WinUsb_GetOverlappedResult(h, &ov, &n, TRUE) != FALSE;
        }
        if (done)
            deliver(n);
        pending = false;
    }
    // Comes after the last deliver, so frames from the final read are still sent.
    flush();
    if (!rxDataBuffer.isEmpty())
        noteRxDiscard(rxDataBuffer, protocol::kPipeDataIn, QStringLiteral("close_remaining_bytes"), true);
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
        // Emitted last, when the remaining frames have gone out and the event is closed.
        emit usbDisconnected(lastError);
    }
}
