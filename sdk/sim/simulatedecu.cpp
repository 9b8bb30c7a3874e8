/*
 * Drives a whole ISO-TP exchange from incoming frames: onFrame filters and records them, then
 * dispatches on the frame type in the upper nibble. Reception ends in requestComplete, which looks
 * up a list of answer steps and lets runSteps hand frames to the scheduler. A payload too long for
 * a single frame suspends that list after its first frame; the tester's flow control resumes it
 * through sendConsecutives, which returns to runSteps once the payload is out. Reception and
 * transmission keep separate state, and breaches of the protocol are logged as violations, often
 * without ending the exchange.
 */
#include "simulatedecu.h"

#include <algorithm>

namespace {

// The cast matters where char is signed: 0xF1 would otherwise read as -15 and break the shifts and
// range checks. There is no bounds check, so callers test the size first.
quint8 at(const QByteArray &b, int i)
{
    return quint8(b.at(i));
}

// The separation time a flow control demands, in microseconds (ISO 15765-2: 0x00..0x7F ms,
// 0xF1..0xF9 hundreds of microseconds; reserved values read as the longest time).
int stMinMicroseconds(quint8 st)
{
    if (st <= 0x7F)
        return st * 1000;
    // For example, 0xF3 gives 300.
    if (st >= 0xF1 && st <= 0xF9)
        return (st - 0xF0) * 100;
    return 127000;
}

} // namespace

SimulatedEcu::SimulatedEcu(const Config &config, Scheduler &scheduler)
    : m_config(config)
    , m_scheduler(scheduler)
{
    m_fcScript = {FlowControlStep{0, QByteArray::fromHex("300000")}};
}

void SimulatedEcu::setFlowControlScript(const QList<FlowControlStep> &steps)
{
    // The script index is not touched here; it returns to the start with the next valid first
    // frame.
    m_fcScript = steps;
}

void SimulatedEcu::setReply(const QByteArray &request, const QList<Step> &steps)
{
    // Replacing in place keeps keys unique, so a later call for the same request overrides the
    // earlier steps.
    for (auto &entry : m_exact) {
        if (entry.first == request) {
            entry.second = steps;
            return;
        }
    }
    m_exact.append({request, steps});
}

void SimulatedEcu::setPrefixReply(const QByteArray &prefix, const QList<Step> &steps)
{
    for (auto &entry : m_prefix) {
        if (entry.first == prefix) {
            entry.second = steps;
            return;
        }
    }
    m_prefix.append({prefix, steps});
}

void SimulatedEcu::clearReplies()
{
    // An answer already under way continues, because m_plan holds its own list; the setting for
    // unknown services also stays.
    m_exact.clear();
    m_prefix.clear();
}

void SimulatedEcu::setAnswerUnknownServices(bool answer, int delayMs)
{
    m_answerUnknown = answer;
    m_unknownDelayMs = delayMs;
}

QByteArray SimulatedEcu::demoIdentification()
{
    return QByteArrayLiteral("BRIVETDEMO0000001");
}

void SimulatedEcu::installDemoAnswers()
{
    setReply(QByteArray::fromHex("1003"), {Step::payload(5, QByteArray::fromHex("5003003201F4"))});
    // These 20 bytes need a first frame with 6 and two consecutive frames with 7 each, so this
    // answer depends on the tester's flow control.
    setReply(QByteArray::fromHex("22F190"), {Step::payload(5, QByteArray::fromHex("62F190") + demoIdentification())});
    setReply(QByteArray::fromHex("1902FF"), {Step::payload(5, QByteArray::fromHex("5902FF0123452F"))});
    setReply(QByteArray::fromHex("14FFFFFF"),
             {Step::payload(5, QByteArray::fromHex("7F1478")), Step::payload(100, QByteArray::fromHex("54"))});
    setReply(QByteArray::fromHex("3E00"), {Step::payload(5, QByteArray::fromHex("7E00"))});
    setAnswerUnknownServices(true, 5);
}

int SimulatedEcu::orderingViolations() const
{
    return int(std::count_if(m_violations.cbegin(), m_violations.cend(),
                             [](const Violation &v) { return !v.timingOnly; }));
}

void SimulatedEcu::onFrame(const CanFrame &f)
{
    // Frames for other nodes are dropped without a violation. The empty check also protects the
    // read of byte 0 below.
    if (f.isFd || f.isRtr || f.canId != m_config.requestId || f.isExtended != m_config.extended
        || f.channel != m_config.channel || f.data.isEmpty())
        return;
    const Record record{m_scheduler.nowMs(), f.canId, f.isExtended, f.channel, f.data};
    m_records.append(record);
    switch (at(f.data, 0) >> 4) {
    case 0:
        receiveSingle(f.data);
        break;
    case 1:
        receiveFirst(f.data);
        break;
    case 2:
        receiveConsecutive(f.data);
        break;
    case 3:
        receiveFlowControl(f.data, record);
        break;
    default:
        violation(QStringLiteral("unknown frame type"));
        break;
    }
}

void SimulatedEcu::receiveSingle(const QByteArray &data)
{
    // The open reception is abandoned, but the single frame is still evaluated as a new request.
    if (m_rx == RxState::Receiving) {
        violation(QStringLiteral("single frame during a reception"));
        m_rx = RxState::Idle;
    }
    const int n = at(data, 0) & 0x0F;
    if (n == 0 || n > 7 || data.size() < n + 1) {
        violation(QStringLiteral("bad single frame length"));
        return;
    }
    requestComplete(data.mid(1, n));
}

void SimulatedEcu::receiveFirst(const QByteArray &data)
{
    if (m_rx == RxState::Receiving)
        violation(QStringLiteral("first frame during a reception"));
    // The old reception is gone even if the new first frame is rejected below.
    m_rx = RxState::Idle;
    if (data.size() < 8) {
        violation(QStringLiteral("first frame shorter than 8 bytes"));
        return;
    }
    // The length has 12 bits: 10 14 at the start means 20 bytes.
    const int length = ((at(data, 0) & 0x0F) << 8) | at(data, 1);
    if (length < 8) {
        violation(QStringLiteral("first frame length below 8"));
        return;
    }
    m_rx = RxState::Receiving;
    m_rxBuffer = data.mid(2, 6);
    m_rxExpected = length;
    m_rxSn = 1;
    // Every segmented request plays the flow-control script from its beginning.
    m_fcIndex = 0;
    m_ctsAtMs = -1;
    m_blockSize = 0;
    m_blockCount = 0;
    m_lastCfMs = -1;
    m_cfTimes.clear();
    sendFlowControls();
}

// Walks the script until a step decides the matter: a clear to send opens a block, a wait moves on
// to the next step, and anything else ends the reception. Delays add up, so a wait after 10 ms
// followed by a clear to send after 20 ms leave at 10 and 30 ms.
void SimulatedEcu::sendFlowControls()
{
    int t = 0;
    for (;;) {
        FlowControlStep step;
        if (m_fcIndex < m_fcScript.size()) {
            step = m_fcScript.at(m_fcIndex++);
        } else {
            // Used up: the last clear to send grants every further block.
            auto last = std::find_if(m_fcScript.crbegin(), m_fcScript.crend(), [](const FlowControlStep &s) {
                return !s.frame.isEmpty() && at(s.frame, 0) == 0x30;
            });
            // Without any clear to send in the script the reception stays open with none granted,
            // so later consecutive frames are logged as premature.
            if (last == m_fcScript.crend())
                return;
            step = *last;
        }
        t += step.delayMs;
        CanFrame fc = frame(step.frame);
        m_scheduler.schedule(t, fc);
        const int status = step.frame.isEmpty() ? -1 : at(step.frame, 0);
        if (status == 0x30) {
            // This is the planned sending time, not the present, so a consecutive frame arriving
            // before the flow control has left is caught.
            m_ctsAtMs = m_scheduler.nowMs() + t;
            m_blockSize = step.frame.size() > 1 ? at(step.frame, 1) : 0;
            m_stMinUs = stMinMicroseconds(step.frame.size() > 2 ? at(step.frame, 2) : 0);
            m_blockCount = 0;
            return;
        }
        if (status == 0x31) {
            m_ctsAtMs = -1;
            continue;
        }
        // Overflow, a reserved status or a malformed frame: the ECU gives the request up.
        m_rx = RxState::Idle;
        m_ctsAtMs = -1;
        return;
    }
}

void SimulatedEcu::receiveConsecutive(const QByteArray &data)
{
    const qint64 now = m_scheduler.nowMs();
    if (m_rx != RxState::Receiving) {
        violation(QStringLiteral("consecutive frame while no reception is open"));
        return;
    }
    // A block that is used up withdraws the clear to send, so a frame beyond the block size or
    // during a wait is one sent before its clear to send.
    if (m_ctsAtMs < 0 || now < m_ctsAtMs)
        violation(QStringLiteral("consecutive frame before clear to send"));
    // Gaps are measured only within a block; the first frame after a clear to send is exempt. The
    // clock counts milliseconds, so with 300 µs demanded, two frames in the same millisecond are
    // reported and a gap of 1 ms passes.
    if (m_blockCount > 0 && m_lastCfMs >= 0 && (now - m_lastCfMs) * 1000 < m_stMinUs)
        violation(QStringLiteral("consecutive frames closer than STmin"), true);

    const int n = at(data, 0) & 0x0F;
    if (n != m_rxSn)
        violation(QStringLiteral("sequence number %1, expected %2").arg(n).arg(m_rxSn));
    // Counting resumes from the number received, so one lost frame causes one violation rather
    // than one for every later frame. After 15 comes 0.
    m_rxSn = (n + 1) % 16;
    m_cfTimes.append(now);
    m_lastCfMs = now;
    ++m_blockCount;

    // Limits the copy to what is still owed, which drops padding: with 10 bytes expected and 6
    // held, only 4 of the 7 are taken.
    const int missing = m_rxExpected - int(m_rxBuffer.size());
    m_rxBuffer.append(data.mid(1, std::min(7, missing)));
    if (m_rxBuffer.size() >= m_rxExpected) {
        m_rx = RxState::Idle;
        requestComplete(m_rxBuffer.left(m_rxExpected));
        return;
    }
    // Reached only while data is missing, so the final block gets no further flow control. Block
    // size 0 never ends a block.
    if (m_blockSize != 0 && m_blockCount == m_blockSize) {
        m_ctsAtMs = -1;
        sendFlowControls();
    }
}

void SimulatedEcu::receiveFlowControl(const QByteArray &data, const Record &record)
{
    m_flowControls.append(record);
    if (!m_awaitingTesterFc) {
        violation(QStringLiteral("flow control while none is awaited"));
        return;
    }
    if (data.size() < 3) {
        violation(QStringLiteral("flow control shorter than 3 bytes"));
        return;
    }
    const int status = at(data, 0) & 0x0F;
    // A wait leaves the answer suspended until another flow control arrives.
    if (status == 1)
        return;
    // Must be cleared before sendConsecutives, which sets it again when a block ends with data
    // left.
    m_awaitingTesterFc = false;
    if (status != 0) {
        // Any other status drops the rest of the answer, including the steps after this payload.
        m_plan.clear();
        return;
    }
    sendConsecutives(at(data, 1), at(data, 2));
}

void SimulatedEcu::sendConsecutives(quint8 blockSize, quint8 stMin)
{
    // Rounds up to the scheduler's milliseconds so the demanded gap is never undercut: 300 µs
    // becomes 1 ms.
    const int stMinMs = (stMinMicroseconds(stMin) + 999) / 1000;
    int t = 0;
    int count = 0;
    while (m_txOffset < m_txPayload.size()) {
        // The larger of the two gaps applies, and STmin does not delay a block's first frame. With
        // 5 ms spacing and STmin 10 ms, frames leave at 5, 15 and 25 ms.
        t += std::max(m_txSpacingMs, count == 0 ? 0 : stMinMs);
        QByteArray cf;
        cf.append(char(0x20 | m_txSn));
        cf.append(m_txPayload.mid(m_txOffset, 7));
        m_txOffset += 7;
        m_txSn = (m_txSn + 1) % 16;
        m_scheduler.schedule(t, frame(padded(cf)));
        ++count;
        if (blockSize != 0 && count == blockSize && m_txOffset < m_txPayload.size()) {
            m_awaitingTesterFc = true;
            return;
        }
    }
    // The payload is finished; the next step's delay counts from its last frame.
    runSteps(t);
}

void SimulatedEcu::requestComplete(const QByteArray &request)
{
    m_requests.append(request);
    // A new request replaces whatever remained of the previous answer, though frames already
    // scheduled still leave.
    m_plan = stepsFor(request);
    m_planIndex = 0;
    m_awaitingTesterFc = false;
    runSteps(0);
}

QList<SimulatedEcu::Step> SimulatedEcu::stepsFor(const QByteArray &request) const
{
    for (const auto &entry : m_exact) {
        if (entry.first == request)
            return entry.second;
    }
    // Starting at -1 lets an empty prefix, of length 0, serve as a catch-all.
    int best = -1;
    QList<Step> steps;
    for (const auto &entry : m_prefix) {
        if (request.startsWith(entry.first) && entry.first.size() > best) {
            best = int(entry.first.size());
            steps = entry.second;
        }
    }
    // Tests for a match, not for steps, so a prefix registered with no steps means silence instead
    // of the negative response.
    if (best >= 0)
        return steps;
    if (m_answerUnknown && !request.isEmpty()) {
        QByteArray nrc = QByteArray::fromHex("7F0011");
        // Puts the requested service in the middle byte: a request starting with 22 gets 7F 22 11.
        nrc[1] = request.at(0);
        return {Step::payload(m_unknownDelayMs, nrc)};
    }
    return {};
}

void SimulatedEcu::runSteps(int startDelay)
{
    int t = startDelay;
    while (m_planIndex < m_plan.size()) {
        const Step step = m_plan.at(m_planIndex++);
        t += step.delayMs;
        if (step.kind == Step::NoAnswer) {
            m_plan.clear();
            return;
        }
        if (step.kind == Step::Raw) {
            m_scheduler.schedule(t, frame(step.bytes));
            continue;
        }
        // 4095 is the largest value the 12-bit length field can carry; a longer payload is cut.
        const int length = int(std::min<qsizetype>(step.bytes.size(), 4095));
        if (length <= 7) {
            QByteArray sf;
            sf.append(char(length));
            sf.append(step.bytes.left(length));
            m_scheduler.schedule(t, frame(padded(sf)));
            continue;
        }
        QByteArray ff;
        ff.append(char(0x10 | (length >> 8)));
        ff.append(char(length & 0xFF));
        ff.append(step.bytes.left(6));
        m_scheduler.schedule(t, frame(ff));
        m_txPayload = step.bytes.left(length);
        // The first frame has carried six bytes, and numbering of consecutive frames starts at 1.
        m_txOffset = 6;
        m_txSn = 1;
        m_txSpacingMs = step.cfSpacingMs;
        m_awaitingTesterFc = true;
        return; // the rest follows the tester's flow control
    }
}

void SimulatedEcu::violation(const QString &what, bool timingOnly)
{
    m_violations.append(Violation{m_scheduler.nowMs(), what, timingOnly});
}

CanFrame SimulatedEcu::frame(const QByteArray &data) const
{
    CanFrame f;
    f.canId = m_config.responseId;
    f.isExtended = m_config.extended;
    f.channel = m_config.channel;
    f.direction = 0;
    f.dlc = quint8(data.size());
    f.data = data;
    return f;
}

// Applied before frame(), so the DLC becomes 8. Raw steps, scripted flow controls and first frames
// bypass it and keep their own length.
QByteArray SimulatedEcu::padded(QByteArray data)
{
    if (data.size() < 8)
        data.append(QByteArray(8 - data.size(), '\0'));
    return data;
}
