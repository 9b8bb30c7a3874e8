#pragma once

// The pending table of the transmit pipeline and its rules: numbering of
// batches, acknowledgement judgement, retransmission choice, deadlines and
// settlement. Pure state on the link clock's milliseconds: no thread, lock or
// USB call. The transport session holds its pending-table lock around every
// call and gives back one permit per frame each call reports as settled.

#include "seqquarantine.h"
#include "txtypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TxPipelineCore
{
public:
    // The decisions recorded for an acknowledgement entry, in trace order.
    enum AckDecision { Matched = 0, UnknownSequence = 1, Duplicate = 2, AfterDeadline = 3, Disconnecting = 4 };

    struct NumberOutcome
    {
        enum Kind {
            Numbered,   // the first `count` frames got numbers from `start`
            RetryWait,  // retransmissions are pending: no new batch
            NoNumber,   // no free number while frames are pending: wait for a settlement
            Exhausted,  // every number is quarantined and nothing is pending
        };
        Kind kind = Numbered;
        quint16 start = 0;
        int count = 0;
    };

    struct AckOutcome
    {
        AckDecision decision = UnknownSequence;
        int settled = 0; // permits to give back
    };

    struct RetryPlan
    {
        bool retryPending = false;
        QList<CanFrame> frames; // the due run from `firstSeq`, empty when none
        quint16 firstSeq = 0;
    };

    struct DeadlineOutcome
    {
        bool pathFailed = false;
        int settled = 0;
        QString diagnostic; // frameTimeout lines, or the path failure's dump
        QString warning;    // the path failure's log line
    };

    struct RetransmitPlan
    {
        enum Kind { Nothing, DeadlineReached, Write };
        Kind kind = Nothing;
        QList<CanFrame> frames;
        quint16 firstSeq = 0;
        QStringList warnings; // one "[USB TX RETRY]" line per frame
    };

    // Numbering of a built batch; on Numbered the first `count` frames carry their usbSeq.
    NumberOutcome numberBatch(QList<CanFrame> &frames, const QList<TxTask> &tasks, qint64 now);
    // Stores the packed batch on the entries of a numbered batch.
    void storeOriginalBatch(quint16 baseSeq, int count, const QByteArray &packet);

    AckOutcome onAck(quint16 seq, int status, quint64 timestampUs, qint64 now, bool closing);
    RetryPlan retryPendingTx(qint64 now);
    DeadlineOutcome checkTxAckDeadline(qint64 now);

    // The time left to the earliest default-rule deadline of the batch's pending
    // frames, at most 5000; false when none of them is pending.
    bool timeLeft(quint16 baseSeq, int count, qint64 now, qint64 &left) const;
    void prepareFirstWrite(quint16 baseSeq, int count, qint64 now);
    RetransmitPlan prepareRetransmission(quint16 baseSeq, int count, qint64 now);
    void recordWriteOutcome(quint16 baseSeq, int count, bool written, quint32 error);

    // Returns the frames settled; `lastTxError` receives a non-zero error.
    int completeTx(quint16 seq, int status, quint32 error, std::optional<quint64> ackTime, qint64 now,
                   quint32 *lastTxError);
    int completeTxBatch(quint16 baseSeq, int count, int status, quint32 error, qint64 now, quint32 *lastTxError);
    int settleOutstandingTx(qint64 now);
    // A batch taken from the queue that ends without being numbered: 3/0 each.
    void appendNotSent(const QList<TxTask> &tasks, const QList<CanFrame> &frames);

    QList<TxResult> takeResults();

    // Bytes of a batch holding these frames.
    static int batchBytes(const QList<CanFrame> &frames);

    const QHash<quint16, PendingTxInfo> &pending() const { return m_pendingBySeq; }
    SeqQuarantine &retiredSeqs() { return m_retiredSeqs; }
    const SeqQuarantine &retiredSeqs() const { return m_retiredSeqs; }
    bool retryPending() const { return m_retryPending; }
    quint16 lastSeq() const { return m_lastSeq; }
    void setLastSeq(quint16 seq) { m_lastSeq = seq; }
    int resultCount() const { return int(m_txResults.size()); }
    // The longest run of free numbers found by the last numbering that fell back to it.
    int longestFreeRun() const;

private:
    bool isFree(quint16 seq) const { return !m_retiredSeqs.contains(seq) && !m_pendingBySeq.contains(seq); }
    void appendTxResults(const PendingTxInfo &info, int status, quint32 error, std::optional<quint64> ackTime);
    int settleAvailableAcks(quint16 seq, qint64 now);
    void retireIfTracked(const PendingTxInfo &info, quint16 seq, qint64 now);
    void clearRetryWhenEmpty();

    QHash<quint16, PendingTxInfo> m_pendingBySeq;
    SeqQuarantine m_retiredSeqs;
    bool m_retryPending = false;
    quint16 m_lastSeq = 0;
    QList<TxResult> m_txResults;
};
