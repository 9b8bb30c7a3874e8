/*
 * Keeps the transmit frames that wait for an acknowledgement, keyed by a 16-bit sequence number,
 * and decides when each is numbered, resent or ended. A batch enters through numbering, its write
 * outcome is recorded, and acknowledgements, deadlines or a forced settlement then take its frames
 * out. Each ending appends a result to a list that the caller fetches separately, and returns or
 * records how many frames ended. Time comes in as an argument and no lock is taken here, so
 * callers serialise access. One shared retry flag holds back new numbers while earlier frames
 * still need attention.
 */
#include "txpipelinecore.h"

namespace {

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

} // namespace

// Size of the packet these frames form: one batch header, then a record header for each frame plus
// its data. A remote frame adds only its record header, whatever its data array holds.
int TxPipelineCore::batchBytes(const QList<CanFrame> &frames)
{
    int bytes = txrule::kBatchHeaderBytes;
    for (const CanFrame &f : frames)
        bytes += txrule::kRecordHeaderBytes + (f.isRtr ? 0 : int(f.data.size()));
    return bytes;
}

// The retry flag drops only once the table is empty, not when the frame that raised it ends. Until
// then numberBatch answers RetryWait, so one rejected frame holds back new batches until every
// pending frame has ended.
void TxPipelineCore::clearRetryWhenEmpty()
{
    if (m_pendingBySeq.isEmpty())
        m_retryPending = false;
}

void TxPipelineCore::appendTxResults(const PendingTxInfo &info, int status, quint32 error,
                                     std::optional<quint64> ackTime)
{
    m_txResults.append(TxResult{info, status, error, ackTime});
}

// Only frames with their own timeout, or allowed to continue on timeout, have their number
// retired. Acknowledgements are matched by number alone, so a late one could otherwise be credited
// to a newer frame that reuses the number.
void TxPipelineCore::retireIfTracked(const PendingTxInfo &info, quint16 seq, qint64 now)
{
    if (info.ackTimeoutMs != 0 || info.continueOnTimeout)
        m_retiredSeqs.retire(seq, now);
}

// Gives the frames consecutive numbers and enters them in the table. The batch may come out
// shorter than asked: only the first out.count frames are numbered, and the caller has to deal
// with the rest. Needs at least one frame, because the search ends on a run reaching n, and a task
// for each frame at the same index.
TxPipelineCore::NumberOutcome TxPipelineCore::numberBatch(QList<CanFrame> &frames, const QList<TxTask> &tasks,
                                                          qint64 now)
{
    NumberOutcome out;
    m_retiredSeqs.release(now);
    if (m_retryPending) {
        out.kind = NumberOutcome::RetryWait;
        return out;
    }
    const int n = int(frames.size());

    // Runs of consecutive free numbers from lastSeq + 1; a taken number adds its
    // position in the run plus 1 to the probe count and starts a new run after it.
    quint32 probes = 0;
    quint16 runStart = quint16(m_lastSeq + 1);
    int runLength = 0;
    quint16 bestStart = 0;
    int bestLength = 0;
    bool found = false;
    // Each turn either lengthens the run or adds to the probe count, so the search ends. With
    // lastSeq 10, three frames and 12 taken, 11 gives a run of one, 12 adds 2 probes, and 13 to 15
    // are chosen.
    while (true) {
        const quint16 candidate = quint16(runStart + runLength);
        if (isFree(candidate)) {
            if (++runLength == n) {
                found = true;
                break;
            }
            continue;
        }
        if (runLength > bestLength) {
            bestLength = runLength;
            bestStart = runStart;
        }
        probes += quint32(runLength) + 1;
        runStart = quint16(candidate + 1);
        runLength = 0;
        if (probes > 65535)
            break;
    }

    int count = n;
    quint16 start = runStart;
    if (!found) {
        // Not a single free number was seen. The outcome separates a shortage with frames still
        // pending, whose end may free numbers, from one with an empty table.
        if (bestLength == 0) {
            out.kind = m_pendingBySeq.isEmpty() ? NumberOutcome::Exhausted : NumberOutcome::NoNumber;
            return out;
        }
        // No run long enough: a shorter batch on the longest run seen (the first on ties).
        count = bestLength;
        start = bestStart;
    }

    // The casts wrap in 16 bits: a start of 65534 with four frames uses 65534, 65535, 0 and 1, and
    // leaves lastSeq at 1.
    m_lastSeq = quint16(start + count - 1);
    for (int k = 0; k < count; ++k) {
        const quint16 seq = quint16(start + k);
        const TxTask &task = tasks.at(k);
        frames[k].usbSeq = seq;
        PendingTxInfo info;
        info.trackId = task.trackId;
        info.frame = frames.at(k);
        info.submittedMs = info.lastSentMs = now;
        info.ackTimeoutMs = task.ackTimeoutMs;
        // A task's own retry limit counts only together with its own acknowledgement timeout;
        // otherwise the default limit applies.
        info.maxRetries = task.ackTimeoutMs != 0 ? task.maxRetries : txrule::kDefaultMaxRetries;
        info.continueOnTimeout = task.continueOnTimeout;
        info.baseSeq = start;
        info.frameIndex = quint8(k);
        m_pendingBySeq.insert(seq, info);
    }
    out.kind = NumberOutcome::Numbered;
    out.start = start;
    out.count = count;
    return out;
}

// Every frame of the batch keeps the whole packet, which only the deadline dump reads. QByteArray
// shares its data, so this costs a reference for each frame, not a copy. Frames that have already
// ended are skipped.
void TxPipelineCore::storeOriginalBatch(quint16 baseSeq, int count, const QByteArray &packet)
{
    for (int i = 0; i < count; ++i) {
        auto it = m_pendingBySeq.find(quint16(baseSeq + i));
        if (it != m_pendingBySeq.end())
            it->originalBatch = packet;
    }
}

// Ends the frame as sent if its latest acknowledgement is a success, and returns 1 then, otherwise
// 0.
int TxPipelineCore::settleAvailableAcks(quint16 seq, qint64 now)
{
    auto it = m_pendingBySeq.find(seq);
    if (it == m_pendingBySeq.end() || !it->ackReceived || it->lastAckStatus != 0)
        return 0;
    appendTxResults(*it, TxStatus::Sent, 0, it->ackTimestamp);
    // A frame sent more than once may be acknowledged more than once, so its number is retired;
    // after a single send it is not.
    if ((it->ackTimeoutMs != 0 || it->continueOnTimeout) && it->retries != 0)
        m_retiredSeqs.retire(seq, now);
    m_pendingBySeq.erase(it);
    clearRetryWhenEmpty();
    return 1;
}

// Checks run in a fixed order, and only Matched changes the frame. While closing, or at or after
// the deadline, the frame stays pending for another path to end it.
TxPipelineCore::AckOutcome TxPipelineCore::onAck(quint16 seq, int status, quint64 timestampUs, qint64 now,
                                                 bool closing)
{
    AckOutcome out;
    auto it = m_pendingBySeq.find(seq);
    if (it == m_pendingBySeq.end()) {
        out.decision = UnknownSequence;
        return out;
    }
    if (closing) {
        out.decision = Disconnecting;
        return out;
    }
    // The first answer to a send stands, except that a success may replace a failure. A failure
    // followed by a failure is a duplicate; a failure followed by 0 is matched and settles the
    // frame. prepareRetransmission clears ackReceived, so each resend accepts a fresh answer.
    if (it->ackReceived && !(it->lastAckStatus != 0 && status == 0)) {
        out.decision = Duplicate;
        return out;
    }
    if (now >= it->ackDeadline()) {
        out.decision = AfterDeadline;
        return out;
    }
    out.decision = Matched;
    it->ackReceived = true;
    it->lastAckStatus = status;
    it->ackTimestamp = timestampUs;
    // A rejected frame stays in the table and only asks for a retry; the settle call below then
    // returns 0 for it.
    if (status != 0) {
        it->retryRequested = true;
        m_retryPending = true;
    }
    out.settled = settleAvailableAcks(seq, now);
    return out;
}

// Picks what to resend without touching the frames themselves: the most overdue frame first, then
// its direct successors that are due as well. Retry counters and send times change only in
// prepareRetransmission.
TxPipelineCore::RetryPlan TxPipelineCore::retryPendingTx(qint64 now)
{
    RetryPlan plan;
    // Only frames without their own timeout are held to the common deadline here; for the others
    // prepareRetransmission checks ackDeadline.
    auto beforeDeadline = [now](const PendingTxInfo &p) {
        return p.ackTimeoutMs != 0 || now < p.submittedMs + txrule::kDeadlineMs;
    };
    bool haveWinner = false;
    quint16 winner = 0;
    qint64 winnerAt = 0;
    for (auto it = m_pendingBySeq.cbegin(); it != m_pendingBySeq.cend(); ++it) {
        const PendingTxInfo &p = it.value();
        const bool due = now >= p.retryAt();
        // Raised even for a frame that has no retries left, so new batches wait while such a frame
        // is pending.
        if (p.retryRequested || p.retries > 0 || due)
            m_retryPending = true;
        if (!due || p.retries >= p.maxRetries || !beforeDeadline(p))
            continue;
        const qint64 at = p.retryAt();
        const quint16 seq = it.key();
        // On equal times the number furthest behind lastSeq wins, which stays right across the
        // wrap. With lastSeq 2, number 65535 is 3 behind and 1 is 1 behind, so 65535 goes first.
        if (!haveWinner || at < winnerAt
            || (at == winnerAt && quint16(m_lastSeq - seq) > quint16(m_lastSeq - winner))) {
            haveWinner = true;
            winner = seq;
            winnerAt = at;
        }
    }
    clearRetryWhenEmpty();
    plan.retryPending = m_retryPending;
    if (!haveWinner)
        return plan;

    int bytes = txrule::kBatchHeaderBytes;
    // The batch must be consecutive from the winner, so the first gap, ineligible frame or frame
    // over the byte limit ends it.
    for (int i = 0; i < txrule::kMaxBatchFrames; ++i) {
        auto it = m_pendingBySeq.constFind(quint16(winner + i));
        if (it == m_pendingBySeq.cend())
            break;
        const PendingTxInfo &p = it.value();
        if (now < p.retryAt() || p.retries >= p.maxRetries || !beforeDeadline(p))
            break;
        if (bytes + p.batchBytes() > txrule::kMaxBatchBytes)
            break;
        bytes += p.batchBytes();
        plan.frames.append(p.frame);
    }
    plan.firstSeq = winner;
    return plan;
}

// Ends expired frames in one of two ways. A frame with its own timeout, or one that may continue
// and was written cleanly, ends alone and the scan goes on. Any other expiry fails the path, and
// the scan stops at once with the remaining frames still pending.
TxPipelineCore::DeadlineOutcome TxPipelineCore::checkTxAckDeadline(qint64 now)
{
    DeadlineOutcome out;
    auto frameTimeoutLine = [now](quint16 seq, const PendingTxInfo &p) {
        return QStringLiteral("frameTimeout seq=%1 baseSeq=%2 frameIndex=%3 trackId=%4 elapsedMs=%5 "
                              "canId=0x%6 retries=%7 lastWriteError=%8\n")
            .arg(seq)
            .arg(p.baseSeq)
            .arg(p.frameIndex)
            .arg(p.trackId)
            .arg(now - p.submittedMs)
            .arg(p.frame.canId, 0, 16)
            .arg(p.retries)
            .arg(p.lastWriteError);
    };
    for (auto it = m_pendingBySeq.begin(); it != m_pendingBySeq.end();) {
        const quint16 seq = it.key();
        const PendingTxInfo &p = it.value();
        bool endAlone = false;
        if (p.ackTimeoutMs != 0) {
            if (now >= p.ackDeadline()) {
                if (p.continueOnTimeout)
                    out.diagnostic += frameTimeoutLine(seq, p);
                endAlone = true;
            }
        } else if (now >= p.submittedMs + txrule::kDeadlineMs) {
            // A missing acknowledgement is confined to the frame only if its write completed
            // without error; otherwise the same expiry fails the path.
            if (p.continueOnTimeout && p.usbCompleted && p.lastWriteError == 0) {
                out.diagnostic += frameTimeoutLine(seq, p);
                endAlone = true;
            } else {
                // The path fails on this frame: dump every pending frame.
                QString text = QStringLiteral("timeoutSeq=%1 baseSeq=%2 frameIndex=%3 trackId=%4 elapsedMs=%5 "
                                              "outstanding=%6\n")
                                   .arg(seq)
                                   .arg(p.baseSeq)
                                   .arg(p.frameIndex)
                                   .arg(p.trackId)
                                   .arg(now - p.submittedMs)
                                   .arg(m_pendingBySeq.size());
                // The expired frame has not been erased yet, so it appears in this list and in the
                // outstanding count.
                for (auto w = m_pendingBySeq.cbegin(); w != m_pendingBySeq.cend(); ++w) {
                    const PendingTxInfo &q = w.value();
                    text += QStringLiteral("WAIT seq=%1 baseSeq=%2 index=%3 trackId=%4 ageMs=%5 usbCompleted=%6 "
                                           "ackReceived=%7 canId=0x%8 data=%9\n")
                                .arg(w.key())
                                .arg(q.baseSeq)
                                .arg(q.frameIndex)
                                .arg(q.trackId)
                                .arg(now - q.submittedMs)
                                .arg(q.usbCompleted ? 1 : 0)
                                .arg(q.ackReceived ? 1 : 0)
                                .arg(q.frame.canId, 0, 16)
                                .arg(hexBytes(q.frame.data));
                    // A lastAckStatus of -1 marks a frame without an answer since its last send,
                    // because 0 means success.
                    text += QStringLiteral("originalBatchHex=%1\nretries=%2 lastWriteError=%3 lastAckStatus=%4\n")
                                .arg(hexBytes(q.originalBatch))
                                .arg(q.retries)
                                .arg(q.lastWriteError)
                                .arg(q.ackReceived ? q.lastAckStatus : -1);
                }
                out.diagnostic = text;
                out.warning = QStringLiteral("[USB TX] ACK timeout: seq=%1 elapsedMs=%2").arg(seq).arg(now - p.submittedMs);
                // p refers into the table, so the result has to be built before the erase.
                appendTxResults(p, TxStatus::Unconfirmed, txrule::kTimeoutError, std::nullopt);
                m_pendingBySeq.erase(it);
                clearRetryWhenEmpty();
                ++out.settled;
                out.pathFailed = true;
                return out;
            }
        }
        if (endAlone) {
            appendTxResults(p, TxStatus::Unconfirmed, txrule::kTimeoutError, std::nullopt);
            m_retiredSeqs.retire(seq, now);
            it = m_pendingBySeq.erase(it);
            clearRetryWhenEmpty();
            ++out.settled;
        } else {
            ++it;
        }
    }
    return out;
}

// Puts the shortest time to the common deadline in left, which can be zero or negative when a
// frame is overdue. Frames with their own timeout do not shorten it. Returns false when none of
// the batch is pending any more.
bool TxPipelineCore::timeLeft(quint16 baseSeq, int count, qint64 now, qint64 &left) const
{
    bool any = false;
    left = txrule::kDeadlineMs;
    for (int i = 0; i < count; ++i) {
        auto it = m_pendingBySeq.constFind(quint16(baseSeq + i));
        if (it == m_pendingBySeq.cend())
            continue;
        any = true;
        if (it->ackTimeoutMs == 0)
            left = qMin(left, it->submittedMs + txrule::kDeadlineMs - now);
    }
    return any;
}

// Restarts the send time at the actual write for frames with their own timeout, so time between
// numbering and writing is not counted as sending. submittedMs stays as numbered.
void TxPipelineCore::prepareFirstWrite(quint16 baseSeq, int count, qint64 now)
{
    for (int i = 0; i < count; ++i) {
        auto it = m_pendingBySeq.find(quint16(baseSeq + i));
        if (it != m_pendingBySeq.end() && it->ackTimeoutMs != 0)
            it->lastSentMs = now;
    }
}

// Rechecks a planned resend against the table, since frames may have ended meanwhile. Leading
// unusable numbers are skipped and the first later gap ends the run: for base 20 and count 5 with
// 20 and 23 gone, 21 and 22 are resent and 24 is left out.
TxPipelineCore::RetransmitPlan TxPipelineCore::prepareRetransmission(quint16 baseSeq, int count, qint64 now)
{
    RetransmitPlan plan;
    QList<quint16> seqs;
    for (int i = 0; i < count; ++i) {
        const quint16 seq = quint16(baseSeq + i);
        auto it = m_pendingBySeq.constFind(seq);
        const bool usable = it != m_pendingBySeq.cend() && it->retries < it->maxRetries;
        if (!usable) {
            if (!seqs.isEmpty())
                break;
            continue;
        }
        seqs.append(seq);
    }
    if (seqs.isEmpty())
        return plan;
    plan.firstSeq = seqs.first();
    for (quint16 seq : seqs) {
        const PendingTxInfo &p = m_pendingBySeq[seq];
        plan.frames.append(p.frame);
        // This pass comes before any change, so an expired frame cancels the resend with no retry
        // counted for its neighbours.
        if (now >= p.ackDeadline()) {
            plan.kind = RetransmitPlan::DeadlineReached;
            return plan;
        }
    }
    plan.kind = RetransmitPlan::Write;
    const int bytes = batchBytes(plan.frames);
    for (quint16 seq : seqs) {
        PendingTxInfo &p = m_pendingBySeq[seq];
        p.retries += 1;
        p.lastSentMs = now;
        p.retryRequested = false;
        // Without this reset onAck would take a second rejection for a duplicate and never ask for
        // another retry.
        p.ackReceived = false;
        p.lastAckStatus = 0;
        // Used only for the nominal age in the warning: with an own timeout of 200 ms, the second
        // retry reports 400.
        const qint64 step = p.ackTimeoutMs != 0 ? p.ackTimeoutMs : txrule::kRetryStepMs;
        plan.warnings.append(QStringLiteral("[USB TX RETRY] seq=%1 (0x%2) retry=%3/%4 scheduledAgeMs=%5 ageMs=%6 "
                                            "batchFrames=%7 bytes=%8")
                                 .arg(seq)
                                 .arg(seq, 4, 16, QLatin1Char('0'))
                                 .arg(p.retries)
                                 .arg(p.maxRetries)
                                 .arg(qint64(p.retries) * step)
                                 .arg(now - p.submittedMs)
                                 .arg(seqs.size())
                                 .arg(bytes));
    }
    return plan;
}

// A write timeout asks for a resend and raises the retry flag; other errors are only noted. A
// failed resend leaves usbCompleted from an earlier good write in place.
void TxPipelineCore::recordWriteOutcome(quint16 baseSeq, int count, bool written, quint32 error)
{
    for (int i = 0; i < count; ++i) {
        auto it = m_pendingBySeq.find(quint16(baseSeq + i));
        if (it == m_pendingBySeq.end())
            continue;
        if (written) {
            it->usbCompleted = true;
            it->lastWriteError = 0;
        } else if (error == txrule::kTimeoutError) {
            it->lastWriteError = qint32(txrule::kTimeoutError);
            it->retryRequested = true;
            m_retryPending = true;
        } else {
            it->lastWriteError = qint32(error);
        }
    }
}

// Returns 0 for a number no longer pending, so a frame is not counted or reported twice.
// lastTxError may be null and keeps its value when error is 0.
int TxPipelineCore::completeTx(quint16 seq, int status, quint32 error, std::optional<quint64> ackTime, qint64 now,
                               quint32 *lastTxError)
{
    auto it = m_pendingBySeq.find(seq);
    if (it == m_pendingBySeq.end())
        return 0;
    appendTxResults(*it, status, error, ackTime);
    retireIfTracked(*it, seq, now);
    if (error != 0 && lastTxError)
        *lastTxError = error;
    m_pendingBySeq.erase(it);
    clearRetryWhenEmpty();
    return 1;
}

int TxPipelineCore::completeTxBatch(quint16 baseSeq, int count, int status, quint32 error, qint64 now,
                                    quint32 *lastTxError)
{
    // Frames that were acknowledged earlier add nothing, so the total can be below count.
    int settled = 0;
    for (int i = 0; i < count; ++i)
        settled += completeTx(quint16(baseSeq + i), status, error, std::nullopt, now, lastTxError);
    return settled;
}

// Ends everything pending, with error 0 in each result, and returns how many frames that was.
int TxPipelineCore::settleOutstandingTx(qint64 now)
{
    const int settled = int(m_pendingBySeq.size());
    for (auto it = m_pendingBySeq.cbegin(); it != m_pendingBySeq.cend(); ++it) {
        const PendingTxInfo &p = it.value();
        // A write that failed may still have reached the device, so only a frame with neither a
        // completed write nor a recorded error counts as not sent.
        const int status = (p.usbCompleted || p.lastWriteError != 0) ? TxStatus::Unconfirmed : TxStatus::NotSent;
        appendTxResults(p, status, 0, std::nullopt);
        retireIfTracked(p, it.key(), now);
    }
    m_pendingBySeq.clear();
    m_retryPending = false;
    return settled;
}

// Reports tasks that never got a number: the pending table and the retired numbers stay untouched.
// If there are fewer frames than tasks, the remaining results carry a default frame.
void TxPipelineCore::appendNotSent(const QList<TxTask> &tasks, const QList<CanFrame> &frames)
{
    for (int i = 0; i < tasks.size(); ++i) {
        PendingTxInfo info;
        info.trackId = tasks.at(i).trackId;
        if (i < frames.size())
            info.frame = frames.at(i);
        appendTxResults(info, TxStatus::NotSent, 0, std::nullopt);
    }
}

QList<TxResult> TxPipelineCore::takeResults()
{
    QList<TxResult> out;
    // The swap empties the stored list, so each result is handed out once.
    out.swap(m_txResults);
    return out;
}

// With only 65530 to 65535 and 0 to 9 free, the first round starts with a run of 10, and the run
// across the wrap then gives 16.
int TxPipelineCore::longestFreeRun() const
{
    int best = 0;
    int run = 0;
    // Twice round the space so that a run across 65535 -> 0 counts whole.
    for (int i = 0; i < 2 * 65536 && best < 65536; ++i) {
        if (isFree(quint16(i))) {
            best = qMax(best, ++run);
        } else {
            run = 0;
        }
    }
    return qMin(best, 65536);
}
