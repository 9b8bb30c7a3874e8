/*
 * Runs one UDS request at a time over ISO-TP and reports its outcome through hooks. start sends a
 * single or first frame; flow control from the peer then releases the rest, one consecutive frame
 * per timer tick. Only when the last request byte has been handed out does receiveFrame accept an
 * answer, reassemble it and pass it to response. Every ending goes through finish. The transmit
 * hook may deliver frames before it returns, so m_busy is tested again after sending.
 */
#include "workbench/udsisotpclient.h"

#include "workbench/workbenchparsing.h"

#include <algorithm>

namespace {

enum FrameType { SingleFrame = 0, FirstFrame = 1, ConsecutiveFrame = 2, FlowControl = 3 };

quint8 byteAt(const QByteArray &b, int i)
{
    return quint8(b.at(i));
}

// Bytes of the request that a positive response must echo: the data identifier or the
// sub-function.
int echoedBytes(quint8 service)
{
    // A request 22 F1 90 must be answered by 62 F1 90 and data. With 0 the service byte alone
    // decides.
    switch (service) {
    case 0x22: case 0x2E: case 0x2F:
        return 2;
    case 0x10: case 0x11: case 0x19: case 0x27: case 0x3E: case 0x85:
        return 1;
    default:
        return 0;
    }
}

bool validStMin(quint8 st)
{
    // Up to 0x7F the value counts milliseconds, and 0xF1 to 0xF9 stand for 100 to 900
    // microseconds; ISO-TP reserves the rest.
    return st <= 0x7F || (st >= 0xF1 && st <= 0xF9);
}

} // namespace

bool UdsIsoTpClient::validate(const QString &tx, const QString &rx, bool extended, const QString &payload,
                              int timeoutMs, Request &out)
{
    return check(tx, rx, extended, payload, timeoutMs, out) == Invalid::None;
}

UdsIsoTpClient::Invalid UdsIsoTpClient::check(const QString &tx, const QString &rx, bool extended,
                                              const QString &payload, int timeoutMs, Request &out)
{
    // The checks fill a local request, so the caller's one stays unchanged on failure.
    Request r;
    r.extended = extended;
    if (!workbench::parseId(tx, extended, r.txId))
        return Invalid::RequestId;
    if (!workbench::parseId(rx, extended, r.rxId))
        return Invalid::ResponseId;
    if (r.txId == r.rxId)
        return Invalid::SameIds;
    if (!workbench::parseHex(payload, r.payload))
        return Invalid::Payload;
    if (r.payload.isEmpty() || r.payload.size() > kMaxPayload)
        return Invalid::PayloadLength;
    if (byteAt(r.payload, 0) == 0x00)
        return Invalid::ServiceId;
    if (timeoutMs < 100 || timeoutMs > 10000)
        return Invalid::Timeout;
    r.timeoutMs = timeoutMs;
    out = r;
    return Invalid::None;
}

UdsIsoTpClient::UdsIsoTpClient(WorkbenchTimer &responseTimer, WorkbenchTimer &consecutiveFrameTimer,
                               WorkbenchTimer &transactionTimer, Hooks hooks)
    : m_responseTimer(responseTimer)
    , m_consecutiveFrameTimer(consecutiveFrameTimer)
    , m_transactionTimer(transactionTimer)
    , m_hooks(std::move(hooks))
{
    // Each handler checks that a transaction is still open: a peer answering inside the
    // frame sender could otherwise leave a timer restarted after the end.
    m_responseTimer.onTimeout = [this] {
        if (m_busy)
            finish(Sentence::Timeout);
    };
    m_transactionTimer.onTimeout = [this] {
        if (m_busy)
            finish(Sentence::TransactionLimit);
    };
    m_consecutiveFrameTimer.onTimeout = [this] { sendConsecutive(); };
}

// An open transaction would be overwritten without its finish, so callers start only when none is
// running. The result says whether the first frame was sent, not whether the request succeeded.
bool UdsIsoTpClient::start(const Request &request)
{
    m_extended = request.extended;
    m_txId = request.txId;
    m_rxId = request.rxId;
    m_requestData = request.payload;
    m_rxBuffer.clear();
    m_lastResponse.clear();
    m_busy = true;
    m_fcWaitCount = 0;
    m_timeoutMs = request.timeoutMs;
    m_waitingFlowControl = m_requestData.size() > 7;
    m_txOffset = 0;
    m_rxExpected = 0;
    // Consecutive frames count from 1, as the first frame takes number 0.
    m_txSequence = 1;
    m_rxSequence = 1;
    if (m_hooks.busyChanged)
        m_hooks.busyChanged();
    log(Sentence::Request, m_requestData);

    // Both timers run before the frame goes out: the answer may arrive inside transmit and finish
    // the transaction, and timers started afterwards would outlive it.
    m_responseTimer.start(m_timeoutMs);
    m_transactionTimer.start(kTransactionLimitMs);

    const int length = int(m_requestData.size());
    QByteArray frame;
    if (length <= 7) {
        m_txOffset = length;
        frame.append(char(length));
        frame.append(m_requestData);
    } else {
        m_txOffset = 6;
        // The length takes 12 bits: 300 is 0x12C and gives the bytes 0x11 0x2C.
        frame.append(char(0x10 | (length >> 8)));
        frame.append(char(length & 0xFF));
        frame.append(m_requestData.left(6));
    }
    return transmit(frame);
}

void UdsIsoTpClient::end(Sentence sentence)
{
    if (m_busy)
        finish(sentence);
}

bool UdsIsoTpClient::transmit(QByteArray frame)
{
    if (frame.size() < kFrameBytes)
        frame.append(QByteArray(kFrameBytes - frame.size(), '\0'));
    if (m_hooks.transmit && m_hooks.transmit(m_txId, m_extended, frame))
        return true;
    // The hook may already have ended the transaction, so a failure is reported only while it is
    // open; that keeps it to one outcome.
    if (m_busy)
        finish(Sentence::SendFailed);
    return false;
}

void UdsIsoTpClient::sendConsecutive()
{
    // A late tick must send nothing once the transaction has ended or a block awaits clearance.
    if (!m_busy || m_waitingFlowControl)
        return;
    const QByteArray chunk = m_requestData.mid(m_txOffset, 7);
    QByteArray frame;
    frame.append(char(0x20 + m_txSequence));
    frame.append(chunk);
    // The offset moves before sending, so an answer delivered inside the last transmit finds the
    // request complete and is not dropped. The sequence number wraps from 15 to 0.
    m_txOffset += int(chunk.size());
    m_txSequence = (m_txSequence + 1) % 16;
    if (!transmit(frame) || !m_busy)
        return;
    if (m_txOffset < m_requestData.size()) {
        // Block size 0 asks for no further flow control. With 4, the fourth frame pauses sending
        // and the response timer watches for the next clearance.
        if (m_blockSize != 0 && ++m_blockCounter == m_blockSize) {
            m_waitingFlowControl = true;
            m_responseTimer.start(m_timeoutMs);
        } else {
            m_consecutiveFrameTimer.start(m_stMinMs);
        }
    } else {
        m_responseTimer.start(m_timeoutMs);
    }
}

void UdsIsoTpClient::receiveFrames(const QList<CanFrame> &frames, int channel)
{
    for (const CanFrame &f : frames) {
        // Tested per frame, since any frame may end the transaction and the rest of the batch is
        // then ignored.
        if (!m_busy)
            return;
        if (f.direction != 0 || f.isRtr || f.isFd || f.canId != m_rxId || f.isExtended != m_extended
            || f.channel != channel)
            continue;
        QByteArray data = f.data;
        if (data.size() > f.dlc)
            data.truncate(f.dlc);
        if (data.isEmpty() || data.size() > kFrameBytes)
            continue;
        receiveFrame(data);
    }
}

void UdsIsoTpClient::receiveFrame(const QByteArray &data)
{
    const int type = byteAt(data, 0) >> 4;
    // The low nibble is a length, a sequence number or a flow status, depending on the type.
    const int n = byteAt(data, 0) & 0x0F;
    if (type == FlowControl) {
        if (m_waitingFlowControl)
            flowControl(data);
        return;
    }
    if (type > ConsecutiveFrame)
        return;
    // An early answer while the request is still going out is dropped.
    if (m_waitingFlowControl || m_txOffset != m_requestData.size())
        return;

    if (type == SingleFrame) {
        // A single frame during reassembly is an error, as is a length of 0 or one that runs past
        // the received bytes.
        if (m_rxExpected != 0 || n == 0 || n > 7 || data.size() < n + 1) {
            finish(Sentence::SingleFrameError);
            return;
        }
        response(data.mid(1, n));
        return;
    }
    if (type == FirstFrame) {
        if (m_rxExpected != 0 || data.size() != kFrameBytes) {
            finish(Sentence::FirstFrameError);
            return;
        }
        // The bytes 10 14 announce 20 bytes: 6 arrive here and 14 in two consecutive frames.
        m_rxExpected = n * 256 + byteAt(data, 1);
        if (m_rxExpected <= 7) {
            finish(Sentence::InvalidLength);
            return;
        }
        m_rxBuffer = data.mid(2, 6);
        m_rxSequence = 1;
        // Status 0 with block size 0 and STmin 0 lets the peer send everything without a pause.
        const QByteArray clearToSend = QByteArray::fromHex("300000");
        if (transmit(clearToSend) && m_busy)
            m_responseTimer.start(m_timeoutMs);
        return;
    }
    // Consecutive frame.
    if (m_rxExpected == 0)
        return;
    const int missing = m_rxExpected - int(m_rxBuffer.size());
    // The last frame yields only the missing bytes, so its padding never enters the buffer.
    const int r = std::min(7, missing);
    if (n != m_rxSequence || data.size() < r + 1) {
        finish(Sentence::ConsecutiveFrameError);
        return;
    }
    m_rxSequence = (n + 1) % 16;
    m_rxBuffer.append(data.mid(1, r));
    if (m_rxBuffer.size() == m_rxExpected) {
        // Cleared before response, which may keep the transaction open after a pending reply; the
        // next frame must then count as a new message.
        m_rxExpected = 0;
        response(m_rxBuffer);
    } else {
        m_responseTimer.start(m_timeoutMs);
    }
}

void UdsIsoTpClient::flowControl(const QByteArray &data)
{
    if (data.size() < 3) {
        finish(Sentence::FlowControlLength);
        return;
    }
    const int status = byteAt(data, 0) & 0x0F;
    if (status == 1) {
        // Waits are counted until a clearance resets the counter, so a peer cannot stall by
        // repeating them.
        if (++m_fcWaitCount <= kMaxFlowControlWaits)
            m_responseTimer.start(m_timeoutMs);
        else
            finish(Sentence::FlowControlWaitLimit);
        return;
    }
    if (status != 0) {
        finish(Sentence::FlowControlRefused);
        return;
    }
    const quint8 st = byteAt(data, 2);
    if (!validStMin(st)) {
        finish(Sentence::InvalidStMin);
        return;
    }
    // The values 0, 1 and 0xF1 to 0xF9 all become 1 ms; 2 to 127 are used as they are.
    m_stMinMs = (st >= 2 && st <= 127) ? st : 1;
    m_blockSize = byteAt(data, 1);
    m_blockCounter = 0;
    m_waitingFlowControl = false;
    m_fcWaitCount = 0;
    // No answer is due while frames are going out, so only the transaction timer keeps limiting
    // this phase.
    m_responseTimer.stop();
    m_consecutiveFrameTimer.start(m_stMinMs);
}

void UdsIsoTpClient::response(const QByteArray &bytes)
{
    const quint8 service = byteAt(m_requestData, 0);
    const quint8 first = byteAt(bytes, 0);
    if (first == 0x7F) {
        // A negative response has exactly three bytes: 7F, the service and a code. Another shape
        // or service is logged, and the timers run on.
        if (bytes.size() == 3 && byteAt(bytes, 1) == service) {
            const quint8 nrc = byteAt(bytes, 2);
            if (nrc == 0x78) {
                log(Sentence::ResponsePending);
                // Code 0x78 asks for more time. The wait becomes at least kPendingMinMs, while the
                // transaction timer is not restarted and so caps endless repeats.
                m_responseTimer.start(std::max(m_timeoutMs, kPendingMinMs));
                return;
            }
            m_lastResponse = bytes;
            finish(Sentence::NegativeResponse, bytes, nrc);
            return;
        }
        log(Sentence::IgnoredNegative);
        return;
    }
    // A positive response carries the service plus 0x40, so 0x22 is answered by 0x62.
    if (first == quint8(service + 0x40)) {
        const int e = echoedBytes(service);
        // The sizes are compared first: a request or answer too short to hold the echo does not
        // match.
        if (e == 0
            || (m_requestData.size() >= e + 1 && bytes.size() >= e + 1
                && m_requestData.mid(1, e) == bytes.mid(1, e))) {
            m_lastResponse = bytes;
            finish(Sentence::PositiveResponse, bytes);
            return;
        }
        log(Sentence::IgnoredEcho);
        return;
    }
    log(Sentence::IgnoredService);
}

void UdsIsoTpClient::finish(Sentence sentence, const QByteArray &bytes, int nrc)
{
    // Timers and state are closed before the hooks run, so a hook sees the client idle.
    m_responseTimer.stop();
    m_consecutiveFrameTimer.stop();
    m_transactionTimer.stop();
    m_busy = false;
    m_waitingFlowControl = false;
    m_rxExpected = 0;
    if (m_hooks.busyChanged)
        m_hooks.busyChanged();
    if (m_hooks.log)
        m_hooks.log(sentence, bytes, nrc);
}

void UdsIsoTpClient::log(Sentence sentence, const QByteArray &bytes) const
{
    if (m_hooks.log)
        m_hooks.log(sentence, bytes, 0);
}
