#pragma once

// The connection layer of the SDK: one object per SDK session, living in the
// session thread. It brings the link up over the process-wide USB transport,
// keeps what the link reports, takes the link down on request or loss, and
// runs the CAN transmit pipeline (queue, pending table, worker, results).

#include "sessionmailbox.h"
#include "timerresolutionguard.h"
#include "txpermits.h"
#include "txpipelinecore.h"
#include "txtypes.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class usbdevice;

class TransportSession : public QObject
{
    Q_OBJECT

public:
    using TxResult = ::TxResult;
    using ResultCallback = std::function<void(quint32 trackId, int status, quint32 error, quint64 ackTime, int retries)>;

    TransportSession();
    ~TransportSession() override;

    bool open(bool isCanFdMode, int channelIndex, int nom_baudRate, int nom_brp, int nom_bs1, int nom_bs2,
              int nom_sjw, int data_baudRate, int data_brp, int data_bs1, int data_bs2, int data_sjw);
    void disconnectDevice();
    void onUsbDisconnected(uint error);

    void cancelTx(bool resync);
    void serviceTx();
    void onMcuAckReceived(ushort seq, int status, qulonglong timestampUs);

    // Test hooks. The clock must be set before open.
    void setLinkClockForTesting(std::function<qint64()> nowMs);
    // The link clock of every object created from now on (null: the real clock),
    // for sessions whose transport a test cannot reach before the open.
    static void setLinkClockForNewSessionsForTesting(std::function<qint64()> nowMs);
    void presetLastSeqForTesting(quint16 seq);
    void presetQuarantinedForTesting(quint16 seq, qint64 retiredAtMs);
    void setQuarantineLengthForTesting(qint64 ms);
    int freePermitsForTesting() const { return inFlightSlots.available(); }
    // Runs in the worker between its resync exchange and allowing writes again.
    void setResyncParkHookForTesting(std::function<void()> hook);
    // Cancels data writes without an abort, as a stray cancellation would.
    void cancelDataWritesForTesting();
    // Uses the abort mutex unless told not to, to show what it guards against.
    void setAbortMutexEnabledForTesting(bool enabled) { m_abortMutexEnabled.store(enabled); }
    // Runs in cancelTx(true) right before it takes the abort mutex.
    void setAbortLockHookForTesting(std::function<void()> hook);
    // Write timeouts of a first write and of a retransmission (1000 and 50 ms),
    // so that a stalled OUT pipe costs a test little real time.
    void setWriteTimeoutsForTesting(qint64 firstMs, qint64 retryMs);
    // The latest link-clock time a test may move to without passing the default
    // deadline of a frame that could still be written or would fail the path
    // there: one not written cleanly yet, or with retransmissions left. The
    // largest value when no pending frame holds the clock.
    qint64 clockLimitForTesting() const;
    int pendingCount() const;
    int quarantineSize() const;
    int longestFreeRun() const;
    int resultCountForTesting() const;

    // Runs `work` in the session thread, in order with other posted work; work
    // still queued when this object is destroyed is destroyed undelivered.
    bool postWork(std::function<void()> work) { return m_mailbox.post(std::move(work)); }

signals:
    void connectionStateChanged(bool connected);

private:
    // Pipeline.
    void txThreadWorker();
    bool submitTxPacket(QByteArray packet, ushort baseSeq, int count, bool isRetry);
    bool retryPendingTx(qint64 now);
    bool checkTxAckDeadline(qint64 now);
    void settleOutstandingTx();
    void completeTxBatch(ushort baseSeq, int count, int status, uint error);
    void putBackOrEnd(const QList<TxTask> &tasks, const QList<CanFrame> &frames);
    bool recoveryFailed(quint32 error);
    bool absorbAbort();
    void resyncAndAllow();
    CanFrame frameFor(const TxTask &task) const;
    std::unique_lock<std::mutex> lockAbort();
    void joinWorker();
    qint64 nowMs() const;
    void startLinkClock();
    void cancelWrites();
    void allowWrites();
    void queueLossReport(quint64 generationSeen, uint error);
    void onBusReport(uchar busState, uchar lastError, uchar txErrors, uchar rxErrors, uint baseTimeUs);
    void onTerminationReport(bool on);

    // Pending table, numbering and results; guarded by pendingMutex.
    TxPipelineCore pipeline;
    // Standard locks throughout the pipeline, so that thread checkers see every handoff.
    mutable std::mutex pendingMutex;
    TxPermits inFlightSlots{txrule::kMaxInFlight};
    // The batch whose write is under way (count 0: none); guarded by pendingMutex.
    quint16 m_writingBase = 0;
    int m_writingCount = 0;

public:
    // Used directly by the SDK session to queue frames and read the link state.
    QList<TxTask> txQueue;
    std::mutex queueMutex;
    std::condition_variable queueCondition;
    std::atomic<bool> running{false};
    std::atomic<bool> txFailed{false};
    std::atomic<bool> closing{false};
    std::atomic<quint32> lastTxError{0};
    std::atomic<bool> resyncRequested{false};

private:
    // Makes an abort atomic with respect to the worker's resynchronisation.
    // Order: queueMutex -> abortMutex -> pendingMutex.
    std::mutex abortMutex;
    QThreadPool txPool;
    QFuture<void> txWorker;
    // The worker's own end, seen through a standard lock after the worker has
    // finished `txWorker`: the future alone does not show thread checkers that
    // the worker's last access to it (or to this object) came first.
    std::mutex m_workerMutex;
    std::condition_variable m_workerEnded;
    bool m_workerRunning = false;
    std::atomic<qint64> m_linkStartNs{-1};
    std::function<qint64()> m_testClock;
    QTimer serviceTimer;

public:
    ResultCallback resultCallback;
    std::atomic<quint64> generation{0};
    bool linkUp = false;
    std::atomic<bool> fdMode{false};
    bool terminationOn = false;
    quint8 linkChannel = 0;
    QString deviceText;
    QVariantMap busStatus;

private:
    TimerResolutionGuard m_timerResolution;
    usbdevice *m_usb;
    // Mirrors the transport's write cancellation: only this object cancels and allows data writes.
    std::atomic<bool> m_writesCancelled{false};
    std::mutex m_hookMutex;
    std::function<void()> m_resyncParkHook;
    std::function<void()> m_abortLockHook;
    std::atomic<qint64> m_firstWriteTimeoutMs{1000};
    std::atomic<qint64> m_retryWriteTimeoutMs{50};
    std::atomic<bool> m_abortMutexEnabled{true};
    // Last member: destroyed first, with any work still queued for this object.
    SessionMailbox m_mailbox;
};
