#pragma once

// The object behind one open SDK handle: its own thread running a Qt event
// loop that holds the TransportSession, the rings the callers drain without
// touching that thread, and the counters, flags and modes that decide which
// operation may run. Operations on the link run in the session thread,
// marshalled by invoke (blocking call) and invokeCommand (posted command).

#include "brivet_types.h"
#include "canframe.h"
#include "extendedpayload.h"
#include "sdkring.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

class QEventLoop;
class TransportSession;

class SdkSession
{
public:
    SdkSession(BRIVET_Config config, QString path);
    ~SdkSession();
    SdkSession(const SdkSession &) = delete;
    SdkSession &operator=(const SdkSession &) = delete;

    void start();
    // The outcome of the link open: 0, -6 or -7; waits without limit.
    int waitStarted();
    void stop();
    // Joins a thread whose open failed.
    void join();

    // The blocking session call: the call lock is held across post and wait.
    template <typename Op>
    int invoke(Op op)
    {
        std::lock_guard<std::mutex> call(callLock);
        if (!thread.joinable())
            return BRIVET_E_NOT_CONNECTED;
        auto result = post(std::function<int()>(std::move(op)));
        if (!result)
            return BRIVET_E_NOT_CONNECTED;
        return waitFor(*result);
    }

    // The posted session command: the call lock is held only while posting.
    template <typename Op>
    int invokeCommand(Op op)
    {
        std::shared_ptr<CallResult> result;
        {
            std::lock_guard<std::mutex> call(callLock);
            if (thread.joinable())
                result = post(std::function<int()>(std::move(op)));
            if (!result)
                return BRIVET_E_NOT_CONNECTED;
        }
        return waitFor(*result);
    }

    // Operations, run in the session thread.
    int disconnect();
    int lastTxError(quint32 &error);
    int termination(bool on);
    int bus(BRIVET_BusStatus &status);
    int info(BRIVET_DeviceInfo &info);
    int stats(BRIVET_Statistics &stats);
    int cancel(bool resync);
    int startScan();
    int send(const BRIVET_Frame *frames, quint32 count, quint32 *trackIds, quint32 &accepted, BRIVET_TxResult *result,
             qint32 ackTimeoutMs, qint32 maxRetries, bool continueOnTimeout);
    int iap(quint32 op, quint32 a, quint32 b, const quint8 *data, quint32 dataLen, quint32 *version,
            quint32 timeoutMs);
    int applyFdScan(quint32 scanId, quint32 timeoutMs);

    // In the caller's thread.
    int exchangeExtended(quint8 code, QByteArray request, QByteArray &reply, quint32 timeoutMs, quint32 *scanId);
    int applyFdScanResult(quint32 scanId, quint32 timeoutMs);

    // Ring readers: the state lock only.
    int receive(void *records, quint32 capacity, quint32 *count, quint32 timeoutMs, size_t stride, size_t bytes);
    int readTxResults(BRIVET_TxResult *records, quint32 capacity, quint32 *count, quint32 timeoutMs);
    int readBaudScan(BRIVET_BaudReport *records, quint32 capacity, quint32 *count, quint32 timeoutMs);
    int readFdScan(quint32 scanId, BRIVET_FdBaudReport *report, quint32 timeoutMs);
    // Waits until `record` holds the result of `trackId`, or the link is down.
    int waitForResult(BRIVET_TxResult *record, quint32 trackId);

    // Test hooks.
    void presetAbandonedIdForTesting(quint16 id);
    void presetAbandonAllIdsForTesting();
    void presetRequestIdsForTesting(quint16 lastRequestId, quint16 currentScanId);
    void presetLastTrackIdForTesting(quint32 id);
    // Posts a functor into the session thread as it is; false when the loop is gone.
    bool postForTesting(std::function<void()> work);
    // Runs `work` with the transport in the session thread (a blocking call).
    int withTransportForTesting(std::function<int(TransportSession &)> work);
    // Ends the session thread's event loop without stop, as a loop ending by itself would.
    bool quitEventLoopForTesting();
    // Clears `connected` and wakes every waiter, without settling anything.
    void dropConnectedForTesting();
    quint64 outstandingForTesting();

private:
    // The outcome of one posted call: its int, or broken when the call was
    // destroyed undelivered. A standard lock, so thread checkers see the handoff.
    struct CallResult
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool broken = false;
        int value = 0;
        void set(int v, bool isBroken);
    };
    // Null when the session thread's loop is gone.
    std::shared_ptr<CallResult> post(std::function<int()> op);
    static int waitFor(CallResult &result);
    void run();

    // What a waiting step of a reader returns while it has to go on waiting.
    static constexpr int kKeepWaiting = std::numeric_limits<int>::min();
    // The readers' wait under the state lock: `step` gives kKeepWaiting or the
    // result to end with; once a finite timeout has passed the result is 1, and
    // 0xFFFFFFFF waits without limit.
    template <typename Step>
    int waitByReadRule(std::unique_lock<std::mutex> &lock, quint32 timeoutMs, Step step);
    template <typename T>
    int readRing(SdkRing<T> &ring, void *out, quint32 capacity, quint32 *count, quint32 timeoutMs, size_t stride,
                 size_t bytes);

    // Handlers.
    void onFramesReceived(const QList<CanFrame> &frames);
    void onClassicReport(ushort kbps, uchar status);
    void onExtendedReply(uchar code, const QByteArray &payload);
    void onLinkState(bool connected);
    void onTxResult(quint32 trackId, int status, quint32 error, quint64 ackTime, int retries);

    int sendExtended(quint8 code, QByteArray request, quint8 op, quint8 byte3, quint16 targetId, bool isStart,
                     bool &chose, std::chrono::steady_clock::time_point &deadline, quint32 timeoutMs);

    struct PendingRequest
    {
        quint16 requestId = 0;
        quint16 targetId = 0;
        quint8 code = 0;
        quint8 op = 0;
        quint8 byte3 = 0;
        QByteArray reply;
    };

    BRIVET_Config config;
    QString devicePath;
    SdkRing<BRIVET_FrameDetail> rxRing;
    SdkRing<BRIVET_TxResult> txResultRing;
    SdkRing<BRIVET_BaudReport> baudReportRing;
    SdkRing<BRIVET_FdBaudReport> fdProgressRing;
    BRIVET_FdBaudReport fdFinalReport{};
    PendingRequest pendingRequest;
    std::unique_ptr<extended::IdSet> abandonedIds;
    quint16 lastRequestId = 0;
    quint16 currentScanId = 0;
    bool fdScanRunning = false;
    bool fdScanConfirmed = false;
    bool fdFinalRead = false;
    bool applyRunning = false;
    bool busUsable = true;
    bool iapRunning = false; // session thread only
    std::atomic<bool> classicScanRunning{false};
    QHash<quint32, BRIVET_TxResult *> txWaiters;
    BRIVET_Statistics stats_{};
    quint64 usbBaseline[4] = {};
    quint64 outstandingTx = 0;
    quint32 lastTrackId = 0;
    bool connected = false;
    std::mutex stateLock;
    std::mutex callLock;
    std::mutex extendedLock;
    std::condition_variable stateCondition;
    // The open outcome, under the state lock.
    bool startedSet = false;
    int startedOutcome = 0;
    std::thread thread;
    TransportSession *transport = nullptr;
    QEventLoop *eventLoop = nullptr;
    // Guards posting against a loop that has ended: a leaf lock.
    std::mutex postLock;
    bool eventLoopAlive = false;
};
