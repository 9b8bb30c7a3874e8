/*
 * Runs one device session on its own thread, where an event loop drives the transport and work
 * posted by other threads is carried out while they wait for its result. Handlers take what the
 * device reports and file it, under stateLock, into rings, a waiting caller's record or the single
 * pending-request slot, then wake stateCondition, on which readers sleep. start comes first and
 * waitStarted second; posted work is accepted only from the link coming up until the event loop
 * ends. Extended commands are sent on the session thread, but their replies are awaited on the
 * caller's thread, one exchange at a time. stop, or join for a thread that ends by itself,
 * finishes the session.
 */
#include "sdksession.h"

#include "deviceaccess.h"
#include "protocol.h"
#include "sdkrecords.h"
#include "transportsession.h"
#include "usbdevice.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstring>

namespace {

// As a timeout this value means waiting without a deadline; see waitByReadRule.
constexpr quint32 kNoLimit = 0xFFFFFFFFu;
// This ring overwrites when full, so a slow reader finds the newest 128 reports.
constexpr quint64 kBaudReportCapacity = 128;
// This ring refuses when full: with eight reports unread, the ninth is dropped and the first eight
// stay.
constexpr quint64 kFdProgressCapacity = 8;

UCHAR *bytesOf(QByteArray &b)
{
    return reinterpret_cast<UCHAR *>(b.data());
}

// Clears a flag of the session thread on every way out of an operation.
struct FlagGuard
{
    bool &flag;
    ~FlagGuard() { flag = false; }
};

} // namespace

// A queue size of 0 in the configuration selects the default size. The id set holds one bit for
// each of the 65536 request ids.
SdkSession::SdkSession(BRIVET_Config config_, QString path)
    : config(config_)
    , devicePath(std::move(path))
    , rxRing(config_.rxQueueFrames ? config_.rxQueueFrames : BRIVET_DEFAULT_RX_QUEUE)
    , txResultRing(config_.txResultQueue ? config_.txResultQueue : BRIVET_DEFAULT_TX_RESULT_QUEUE)
    , baudReportRing(kBaudReportCapacity)
    , fdProgressRing(kFdProgressCapacity)
    , abandonedIds(std::make_unique<extended::IdSet>())
{
}

// Destroying a std::thread that is still joinable would end the process through std::terminate.
SdkSession::~SdkSession()
{
    // Both ways of ending a session join the thread first; never leave it running.
    if (thread.joinable())
        stop();
}

// The thread works on this object until it is joined, so the object must outlive it.
void SdkSession::start()
{
    thread = std::thread([this] { run(); });
}

// run() stores an outcome on each of its paths, so this wait ends even when opening fails. The
// predicate also covers an outcome stored before the wait began.
int SdkSession::waitStarted()
{
    std::unique_lock<std::mutex> lock(stateLock);
    stateCondition.wait(lock, [this] { return startedSet; });
    return startedOutcome;
}

// Waits for the thread without asking it to end, so it blocks for as long as the event loop runs.
// callLock keeps join and stop from joining the same thread at once.
void SdkSession::join()
{
    std::lock_guard<std::mutex> call(callLock);
    if (thread.joinable())
        thread.join();
}

// Must not be called on the session thread, which would then wait for itself. A second call finds
// nothing to join and returns.
void SdkSession::stop()
{
    std::lock_guard<std::mutex> call(callLock);
    if (!thread.joinable())
        return;
    // The link is taken down before the loop is told to quit, both on the session thread. A null
    // result means the loop is not accepting work, and joining is all that remains.
    if (auto done = post(std::function<int()>([this] {
            transport->disconnectDevice();
            eventLoop->quit();
            return 0;
        })))
        waitFor(*done);
    thread.join();
}

// The first call decides the result and later ones are ignored. That lets the break from a
// destroyed functor follow a normal completion without replacing its value.
void SdkSession::CallResult::set(int v, bool isBroken)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (finished)
            return;
        finished = true;
        broken = isBroken;
        value = v;
    }
    done.notify_all();
}

namespace {

// Breaks the call's result when the last copy of the posted functor goes
// without having run (destroyed with the transport's undelivered work).
struct BreakUnlessRun
{
    // This also fires after a normal run, where the result is already finished and set() ignores
    // it.
    std::function<void()> breakIt;
    ~BreakUnlessRun() { breakIt(); }
};

} // namespace

// The waiter and the posted functor share the result, while the guard lives on only inside the
// functor once this returns. So if the functor is destroyed unrun, the guard wakes the waiter with
// a broken result. Null means nothing was posted and there is nothing to wait for.
std::shared_ptr<SdkSession::CallResult> SdkSession::post(std::function<int()> op)
{
    auto result = std::make_shared<CallResult>();
    auto guard = std::make_shared<BreakUnlessRun>();
    // The weak pointer lets the guard find no result, and do nothing, when nobody holds it any
    // more.
    guard->breakIt = [weak = std::weak_ptr<CallResult>(result)] {
        if (auto r = weak.lock())
            r->set(BRIVET_E_NOT_CONNECTED, true);
    };
    // run() clears eventLoopAlive under this lock before it destroys the transport, so a transport
    // found alive here stays alive until postWork returns.
    std::lock_guard<std::mutex> p(postLock);
    if (!eventLoopAlive || !transport)
        return nullptr;
    const bool posted = transport->postWork([result, guard, op = std::move(op)]() {
        int r = BRIVET_E_INTERNAL;
        // An exception becomes an error code for the waiter instead of travelling into the event
        // loop.
        try {
            r = op();
        } catch (...) {
            r = BRIVET_E_INTERNAL;
        }
        result->set(r, false);
    });
    return posted ? result : nullptr;
}

// There is no timeout: the wait relies on posted work being either run or destroyed, since both
// finish the result.
int SdkSession::waitFor(CallResult &result)
{
    std::unique_lock<std::mutex> lock(result.mutex);
    result.done.wait(lock, [&] { return result.finished; });
    return result.broken ? BRIVET_E_NOT_CONNECTED : result.value;
}

void SdkSession::run()
{
    // Only the first outcome counts. An exception thrown later, while the loop runs, reaches the
    // same call but cannot change a start already reported as good.
    auto setStarted = [&](int outcome) {
        {
            std::lock_guard<std::mutex> lock(stateLock);
            if (startedSet)
                return;
            startedSet = true;
            startedOutcome = outcome;
        }
        stateCondition.notify_all();
    };
    // Created only when the host process has no application object. It is declared outside the
    // inner scope so that the loop and the transport are gone before it is.
    std::unique_ptr<QCoreApplication> app;
    int argc = 1;
    char name[] = "brivet-sdk";
    char *argv[] = {name, nullptr};
    {
        std::unique_ptr<QEventLoop> loop;
        std::unique_ptr<TransportSession> ts;
        try {
            if (!QCoreApplication::instance())
                app = std::make_unique<QCoreApplication>(argc, argv);
            loop = std::make_unique<QEventLoop>();
            ts = std::make_unique<TransportSession>();
            {
                // The pointers are set here, yet post() still refuses work until eventLoopAlive is
                // raised after a successful open.
                std::lock_guard<std::mutex> p(postLock);
                eventLoop = loop.get();
                transport = ts.get();
            }
            usbdevice *usb = usbdevice::instance();
            // Direct connections run these handlers on whichever thread emits the signal, without
            // passing through the event loop, which is why they take stateLock. Using the
            // transport as context object ends the connections when it is destroyed.
            QObject::connect(usb, &usbdevice::framesReceivedBatch, ts.get(),
                             [this](const QList<CanFrame> &frames) { onFramesReceived(frames); },
                             Qt::DirectConnection);
            QObject::connect(usb, &usbdevice::extendedControlResponse, ts.get(),
                             [this](uchar code, const QByteArray &payload) { onExtendedReply(code, payload); },
                             Qt::DirectConnection);
            QObject::connect(usb, &usbdevice::autoBaudResultReceived, ts.get(),
                             [this](ushort kbps, uchar status) { onClassicReport(kbps, status); },
                             Qt::DirectConnection);
            QObject::connect(ts.get(), &TransportSession::connectionStateChanged, ts.get(),
                             [this](bool up) { onLinkState(up); });
            ts->resultCallback = [this](quint32 trackId, int status, quint32 error, quint64 ackTime, int retries) {
                onTxResult(trackId, status, error, ackTime, retries);
            };
            // The device counters may already hold traffic from before this session, so their
            // values are kept and subtracted in stats(). A counter at 5000 here and 5200 later is
            // reported as 200.
            const usbdevice::WriteStatistics w = usb->writeStatistics();
            usbBaseline[0] = w.requestedBytes;
            usbBaseline[1] = w.successfulBytes;
            usbBaseline[2] = w.failedBytes;
            usbBaseline[3] = w.failureCount;

            // The path and the hook apply to this one open and are cleared on success and on
            // exception alike, so that a later open does not pick up this session's device. An
            // empty path installs no hook.
            if (!devicePath.isEmpty()) {
                deviceaccess::setOpenPath(devicePath);
                usb->setDeviceOpenHook(&deviceaccess::openSelected);
            }
            // Any mode other than 0 opens as CAN FD. In mode 0 the data-phase arguments are passed
            // as 0, whatever the configuration holds for them.
            const bool fd = config.mode != 0;
            const BRIVET_BitTiming &n = config.nominalTiming;
            const BRIVET_BitTiming &d = config.dataTiming;
            try {
                ts->open(fd, int(config.channel), n.bitrate, int(n.brp), int(n.bs1), int(n.bs2), int(n.sjw),
                         fd ? d.bitrate : 0, fd ? int(d.brp) : 0, fd ? int(d.bs1) : 0, fd ? int(d.bs2) : 0,
                         fd ? int(d.sjw) : 0);
            } catch (...) {
                usb->setDeviceOpenHook(nullptr);
                deviceaccess::clearOpenPath();
                throw;
            }
            usb->setDeviceOpenHook(nullptr);
            deviceaccess::clearOpenPath();

            const int outcome = ts->linkUp ? BRIVET_OK : BRIVET_E_IO;
            if (outcome == BRIVET_OK) {
                // Alive before BRIVET_Open returns, so a call made right after is queued, not refused.
                std::lock_guard<std::mutex> p(postLock);
                eventLoopAlive = true;
            }
            setStarted(outcome);
            if (outcome == BRIVET_OK)
                loop->exec();
        } catch (...) {
            setStarted(BRIVET_E_INTERNAL);
        }
        {
            // New posts are refused from here on, before the transport that would receive them is
            // destroyed.
            std::lock_guard<std::mutex> p(postLock);
            eventLoopAlive = false;
        }
        try {
            ts.reset(); // takes a link still up down; undelivered posted calls break their results
        } catch (...) {
        }
        loop.reset();
        std::lock_guard<std::mutex> p(postLock);
        transport = nullptr;
        eventLoop = nullptr;
    }
    // QCoreApplication keeps references to argc and argv, so it is destroyed here while those
    // locals still exist.
    app.reset();
    {
        // Threads asleep in a reader or in waitForResult have no other sign that the session
        // ended. Clearing the flag and waking them makes them return.
        std::lock_guard<std::mutex> lock(stateLock);
        connected = false;
    }
    stateCondition.notify_all();
}

// ---- handlers -----------------------------------------------------------------

void SdkSession::onFramesReceived(const QList<CanFrame> &frames)
{
    {
        // Frames that arrive during a scan or an apply, or while the bus is unusable, are
        // discarded without being counted.
        std::lock_guard<std::mutex> lock(stateLock);
        if (!connected || classicScanRunning.load() || fdScanRunning || applyRunning || !busUsable)
            return;
        // All frames of the batch count as received, including those the ring refuses. Ten frames
        // with room for six add 10 to rxFrames and 4 to rxDropped, and the older records stay.
        stats_.rxFrames += quint64(frames.size());
        for (const CanFrame &f : frames) {
            if (!rxRing.push(sdk::toFrameDetail(f)))
                ++stats_.rxDropped;
        }
    }
    stateCondition.notify_all();
}

void SdkSession::onClassicReport(ushort kbps, uchar status)
{
    {
        // Reports outside a running scan are ignored. When the ring is full the oldest report
        // gives way.
        std::lock_guard<std::mutex> lock(stateLock);
        if (!classicScanRunning.load())
            return;
        baudReportRing.pushOverwrite(BRIVET_BaudReport{kbps, status});
    }
    stateCondition.notify_all();
}

void SdkSession::onLinkState(bool up)
{
    {
        std::lock_guard<std::mutex> lock(stateLock);
        connected = up;
    }
    stateCondition.notify_all();
}

// Hands the result to the record registered for this frame by send(), or to the result ring when
// there is none.
void SdkSession::onTxResult(quint32 trackId, int status, quint32 error, quint64 ackTime, int retries)
{
    BRIVET_TxResult r;
    r.timestampUs = ackTime;
    r.trackId = trackId;
    r.status = status;
    r.error = error;
    r.retries = retries;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        auto it = txWaiters.find(trackId);
        // The record belongs to the caller. Erasing the entry under the same lock is what ends
        // this session's use of the pointer.
        if (it != txWaiters.end()) {
            *it.value() = r;
            txWaiters.erase(it);
        } else {
            // send() admits a frame only if a slot remains for its result, counting frames still
            // outstanding, so the return value needs no check here.
            txResultRing.push(r);
        }
        // The test keeps a result that was not counted as outstanding from taking the counter
        // below zero.
        if (outstandingTx > 0)
            --outstandingTx;
        // Any status other than the three named ones is counted as a timeout.
        switch (status) {
        case TxStatus::Sent: ++stats_.txAcked; break;
        case TxStatus::SendFailed: ++stats_.txWriteFailed; break;
        case TxStatus::NotSent: ++stats_.txCancelled; break;
        default: ++stats_.txTimedOut; break;
        }
    }
    stateCondition.notify_all();
}

// Scan reports are matched against the current scan, and replies against the pending request.
// Whatever matches neither is dropped without a trace.
void SdkSession::onExtendedReply(uchar code, const QByteArray &payload)
{
    extended::ReplyHeader h;
    if (!extended::readHeader(code, payload, h))
        return;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        // Id 0 is not given to requests, and it also marks an empty pending slot, so a payload
        // carrying it must not get as far as the comparison.
        if (!connected || h.requestId == 0)
            return;
        if (code == extended::kScanCode && h.kind != extended::kKindReply) {
            if (!fdScanRunning || h.op != 0 || h.byte3 != 0 || h.targetId != currentScanId
                || h.requestId != currentScanId)
                return;
            const BRIVET_FdBaudReport report = extended::scanReport(payload);
            // A report claiming more tested combinations than exist in total, such as 5 of 3, is
            // rejected.
            if (report.total < report.tested)
                return;
            if (h.kind == extended::kKindProgress && h.status == 0) {
                if (!sdk::validTiming(report.nominalTiming) || !sdk::validTiming(report.dataTiming))
                    return;
                // A full ring drops this report, but its arrival still proves that the adapter
                // took the scan, even if the start reply was lost.
                fdProgressRing.push(report);
                fdScanConfirmed = true;
            } else if (h.kind == extended::kKindFinal) {
                if (!extended::finalStatusAccepted(report))
                    return;
                // The final report is kept outside the ring, so unread progress reports cannot
                // crowd it out.
                fdFinalReport = report;
                fdScanRunning = false;
                // With busUsable false, sends and new scans are refused with BRIVET_E_IO and
                // received frames are discarded.
                if (report.status == 0x14)
                    busUsable = false;
            } else {
                return;
            }
        } else {
            if (code == extended::kScanCode && h.op == extended::kOpStart) {
                // An accepted start names its own id as the target and a refused one names 0. For
                // request 7, status 0 needs target 7, and any other status needs target 0.
                const bool targetRight = h.status == 0 ? h.targetId == h.requestId : h.targetId == 0;
                if (!targetRight)
                    return;
                // This is done apart from the pending-request match below, so a start reply that
                // comes after the caller gave up still settles whether the scan runs.
                if (h.byte3 == 0 && h.requestId == currentScanId && fdScanRunning) {
                    if (h.status != 0)
                        fdScanRunning = false;
                    else
                        fdScanConfirmed = true;
                }
            }
            // The reply must agree with the request in id, family, operation and byte 3. A pending
            // target of 0 accepts any target, and a slot already holding a reply keeps it, so
            // duplicates are ignored.
            PendingRequest &p = pendingRequest;
            if (p.requestId == h.requestId && p.code == code && p.op == h.op && p.byte3 == h.byte3
                && (p.targetId == 0 || p.targetId == h.targetId) && p.reply.isEmpty()) {
                p.reply = payload;
                // The adapter does not know a scan it never confirmed.
                if (p.targetId != 0 && h.status == 4 && !fdScanConfirmed)
                    fdScanRunning = false;
            }
        }
    }
    stateCondition.notify_all();
}

// ---- operations -----------------------------------------------------------------

int SdkSession::disconnect()
{
    // This and the operations below use the transport directly, so they belong on the session
    // thread, which creates and destroys it.
    transport->disconnectDevice();
    return BRIVET_OK;
}

int SdkSession::lastTxError(quint32 &error)
{
    // The link is not checked, so the last error can still be read after the link has gone down.
    error = transport->lastTxError.load();
    return BRIVET_OK;
}

int SdkSession::termination(bool on)
{
    if (!transport->linkUp)
        return BRIVET_E_NOT_CONNECTED;
    QByteArray cmd = protocol::GetSetTerminalResistorCmd(quint8(config.channel & 0xFF), on);
    if (!usbdevice::instance()->WriteCommand(bytesOf(cmd), cmd.size()))
        return BRIVET_E_IO;
    // Updated only after a successful write, so info() reports the last setting that was actually
    // sent.
    transport->terminationOn = on;
    return BRIVET_OK;
}

int SdkSession::bus(BRIVET_BusStatus &status)
{
    if (!transport->linkUp)
        return BRIVET_E_NOT_CONNECTED;
    const QVariantMap map = transport->busStatus;
    // Until a first status has been received there is nothing to report, and the caller's record
    // is left untouched.
    if (!map.value(QStringLiteral("received")).toBool())
        return BRIVET_NO_RESULT;
    status.bus_state = map.value(QStringLiteral("bus_state")).toUInt();
    status.last_error_code = map.value(QStringLiteral("last_error_code")).toUInt();
    status.tx_error_count = map.value(QStringLiteral("tx_error_count")).toUInt();
    status.rx_error_count = map.value(QStringLiteral("rx_error_count")).toUInt();
    status.base_time_us = map.value(QStringLiteral("base_time_us")).toUInt();
    return BRIVET_OK;
}

int SdkSession::info(BRIVET_DeviceInfo &out)
{
    if (!transport->linkUp)
        return BRIVET_E_NOT_CONNECTED;
    // Zeroing first and copying at most one byte less than the array holds leaves the text
    // terminated, however long it is.
    std::memset(&out, 0, sizeof out);
    const QByteArray text = transport->deviceText.toUtf8().left(int(sizeof out.text) - 1);
    std::memcpy(out.text, text.constData(), size_t(text.size()));
    out.channel = config.channel;
    out.mode = config.mode;
    out.termination = transport->terminationOn ? 1 : 0;
    return BRIVET_OK;
}

int SdkSession::stats(BRIVET_Statistics &out)
{
    const usbdevice::WriteStatistics w = usbdevice::instance()->writeStatistics();
    std::lock_guard<std::mutex> lock(stateLock);
    out = stats_;
    out.usbBytesRequested = w.requestedBytes - usbBaseline[0];
    out.usbBytesWritten = w.successfulBytes - usbBaseline[1];
    out.usbBytesFailed = w.failedBytes - usbBaseline[2];
    out.usbWriteFailures = w.failureCount - usbBaseline[3];
    out.rxQueued = quint32(rxRing.count());
    out.txResultsQueued = quint32(txResultRing.count());
    out.connected = connected ? 1 : 0;
    // Ready only while the sender runs without failure and neither an FD scan, an apply nor an
    // unusable bus stands in the way.
    out.txReady = (transport->running.load() && !transport->txFailed.load() && !fdScanRunning && !applyRunning
                   && busUsable)
        ? 1
        : 0;
    return BRIVET_OK;
}

int SdkSession::cancel(bool resync)
{
    if (!transport->linkUp)
        return BRIVET_E_NOT_CONNECTED;
    transport->cancelTx(resync);
    return BRIVET_OK;
}

int SdkSession::startScan()
{
    if (!transport->linkUp || transport->closing.load())
        return BRIVET_E_NOT_CONNECTED;
    {
        // The checks and the raising of the flag share one lock, so no frame or scan can slip in
        // between. A classic scan also needs mode 0 and no frame awaiting its result.
        std::lock_guard<std::mutex> lock(stateLock);
        if (classicScanRunning.load() || fdScanRunning || applyRunning || iapRunning || outstandingTx > 0
            || config.mode != 0)
            return BRIVET_E_BUSY;
        if (!busUsable)
            return BRIVET_E_IO;
        // Raised before the command is written, because onClassicReport drops reports while it is
        // down and the first one may come at once. A failed write lowers it again.
        classicScanRunning.store(true);
    }
    QByteArray cmd = protocol::GetAutoCanBaud(0);
    if (!usbdevice::instance()->WriteCommand(bytesOf(cmd), cmd.size())) {
        classicScanRunning.store(false);
        return BRIVET_E_IO;
    }
    return BRIVET_OK;
}

// Queues as many leading frames as there is result space for, each under a new track id.
// `accepted` is only ever incremented, so it must be 0 on entry, and only the first `accepted`
// entries of `trackIds` are filled.
int SdkSession::send(const BRIVET_Frame *frames, quint32 count, quint32 *trackIds, quint32 &accepted,
                     BRIVET_TxResult *result, qint32 ackTimeoutMs, qint32 maxRetries, bool continueOnTimeout)
{
    TransportSession &ts = *transport;
    if (!ts.linkUp || ts.closing.load())
        return BRIVET_E_NOT_CONNECTED;
    // All frames are checked before the first is queued, so one bad frame refuses the whole call
    // with nothing sent.
    for (quint32 i = 0; i < count; ++i) {
        if (!sdk::checkSendRules(frames[i], config.channel, config.mode))
            return BRIVET_E_INVALID_ARG;
    }
    if (classicScanRunning.load())
        return BRIVET_E_BUSY;
    if (!ts.running.load() || ts.txFailed.load())
        return BRIVET_E_IO;
    {
        // The queue lock is taken before stateLock; code that needs both must keep this order or
        // risk a deadlock.
        std::lock_guard<std::mutex> queue(ts.queueMutex);
        std::lock_guard<std::mutex> lock(stateLock);
        if (fdScanRunning || applyRunning)
            return BRIVET_E_BUSY;
        if (!busUsable)
            return BRIVET_E_IO;
        const quint64 capacity = txResultRing.capacity();
        // Each outstanding frame reserves a slot for its result. With capacity 100, 90 unread
        // results and 6 frames outstanding, the room is 4, so a call with 10 frames queues 4 and
        // returns BRIVET_PARTIAL.
        const quint64 used = txResultRing.count() + outstandingTx;
        const quint64 room = capacity > used ? capacity - used : 0;
        const quint32 n = quint32(std::min<quint64>(room, count));
        for (quint32 i = 0; i < n; ++i) {
            const BRIVET_Frame &f = frames[i];
            const bool remote = f.flags & BRIVET_FLAG_REMOTE;
            quint32 id;
            do {
                // The counter wraps from 0xFFFFFFFF to 0, which becomes 1, so 0 is never a track
                // id. Ids that a waiter still holds are skipped, since reusing one would mix up
                // two results.
                id = lastTrackId + 1;
                if (id == 0)
                    id = 1;
                lastTrackId = id;
            } while (txWaiters.contains(id));
            // Registered while both locks are held, so the result cannot arrive before its record
            // is known. Each id of the call maps to the same record, which suits a call with a
            // single frame.
            if (result)
                txWaiters.insert(id, result);
            TxTask task;
            task.trackId = id;
            task.canId = f.canId;
            task.extended = f.flags & BRIVET_FLAG_EXTENDED;
            task.remote = remote;
            task.brs = f.flags & BRIVET_FLAG_BRS;
            // A remote frame carries no payload, so zero bytes stand in to convey its length and
            // the caller's data is not read.
            task.data = remote ? QByteArray(f.dataLen, '\0')
                               : QByteArray(reinterpret_cast<const char *>(f.data), f.dataLen);
            task.ackTimeoutMs = ackTimeoutMs;
            task.maxRetries = maxRetries;
            task.continueOnTimeout = continueOnTimeout;
            ts.txQueue.append(task);
            trackIds[i] = id;
            ++outstandingTx;
            ++stats_.txSubmitted;
            ++accepted;
        }
    }
    // Both locks are released by now, so the woken sender does not run straight into a held queue
    // lock.
    ts.queueCondition.notify_one();
    return accepted == count ? BRIVET_OK : BRIVET_PARTIAL;
}

int SdkSession::iap(quint32 op, quint32 a, quint32 b, const quint8 *data, quint32 dataLen, quint32 *version,
                    quint32 timeoutMs)
{
    TransportSession &ts = *transport;
    if (!ts.linkUp || ts.closing.load())
        return BRIVET_E_NOT_CONNECTED;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        if (classicScanRunning.load() || fdScanRunning || applyRunning || iapRunning)
            return BRIVET_E_BUSY;
    }
    // Operations that test this flag answer busy until the guard clears it, which happens on every
    // return below and on an exception.
    iapRunning = true;
    FlagGuard clear{iapRunning};
    usbdevice *usb = usbdevice::instance();
    QByteArray command;
    quint8 code = 0;
    switch (op) {
    case 0: command = protocol::getIapVersionCmd(); code = protocol::kCodeIapVersion; break;
    case 1: command = protocol::getIapStartCmd(a, b); code = protocol::kCodeIapStart; break;
    case 2:
        command = protocol::getIapDataCmd(a, QByteArray(reinterpret_cast<const char *>(data), int(dataLen)));
        code = protocol::kCodeIapData;
        break;
    case 3: command = protocol::getIapEndCmd(a, b); code = protocol::kCodeIapEnd; break;
    // A reset waits for no reply, so success means only that the command was written.
    case 4: {
        command = protocol::GetResetCmd();
        return usb->WriteCommand(bytesOf(command), command.size()) ? BRIVET_OK : BRIVET_E_IO;
    }
    default:
        return BRIVET_E_INVALID_ARG;
    }
    QByteArray reply;
    if (!usb->SendCommandSync(code, command, reply, int(timeoutMs)))
        return transport && transport->closing.load() ? BRIVET_E_NOT_CONNECTED : BRIVET_E_IO;
    if (op == 0) {
        // The version reply is the code byte followed by four bytes, lowest first: 01 02 00 00
        // gives 0x201, which is 513.
        if (reply.size() != 5 || quint8(reply.at(0)) != protocol::kCodeIapVersion)
            return BRIVET_E_IO;
        const auto *p = reinterpret_cast<const quint8 *>(reply.constData()) + 1;
        *version = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
        return BRIVET_OK;
    }
    // The other operations are confirmed by exactly two bytes, the command's own code and a zero.
    if (reply.size() != 2 || quint8(reply.at(0)) != code || reply.at(1) != 0)
        return BRIVET_E_IO;
    return BRIVET_OK;
}

// ---- extended exchanges ---------------------------------------------------------

int SdkSession::sendExtended(quint8 code, QByteArray request, quint8 op, quint8 byte3, quint16 targetId,
                             bool isStart, bool &chose, std::chrono::steady_clock::time_point &deadline,
                             quint32 timeoutMs)
{
    // Runs on the session thread as the sending half of exchangeExtended. `chose` becomes true
    // once an id is taken and the pending slot filled; before that point a return leaves no state
    // to tidy up.
    TransportSession &ts = *transport;
    if (!ts.linkUp || ts.closing.load())
        return BRIVET_E_NOT_CONNECTED;
    if (iapRunning)
        return BRIVET_E_BUSY;
    const bool isCancel = code == extended::kScanCode && op == extended::kOpCancel;
    QByteArray packet;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        // Starting wipes the previous final report, so a start is refused as busy while that
        // report is still unread.
        if (isStart) {
            if (classicScanRunning.load() || fdScanRunning || outstandingTx > 0
                || (fdFinalReport.kind != 0 && !fdFinalRead))
                return BRIVET_E_BUSY;
            if (!busUsable)
                return BRIVET_E_IO;
        } else if (isCancel) {
            // Only the scan now running can be cancelled; otherwise nothing is sent and no id is
            // used up.
            if (!fdScanRunning || targetId != currentScanId)
                return BRIVET_NO_RESULT;
        }
        // Abandoned ids are skipped so that a late reply to an old request cannot be taken for the
        // answer to a new one.
        const int id = extended::nextRequestId(lastRequestId, currentScanId, *abandonedIds);
        if (id < 0)
            return BRIVET_E_BUSY;
        extended::putRequestId(request, quint16(id));
        packet = protocol::makeExtendedControlRequest(code, request);
        // The slot, and for a start the scan state too, must be ready before the write, because
        // the reply may arrive on another thread before WriteCommand returns.
        pendingRequest = PendingRequest{quint16(id), targetId, code, op, byte3, QByteArray()};
        if (isStart) {
            currentScanId = quint16(id);
            fdScanRunning = true;
            fdScanConfirmed = false;
            fdProgressRing.clear();
            std::memset(&fdFinalReport, 0, sizeof fdFinalReport);
            fdFinalRead = false;
        }
        chose = true;
    }
    const bool written = usbdevice::instance()->WriteCommand(bytesOf(packet), packet.size());
    // Counted again from the end of the write, so time spent queued behind other work does not
    // shorten the wait for the reply.
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!written)
        return ts.closing.load() ? BRIVET_E_NOT_CONNECTED : BRIVET_E_IO;
    return BRIVET_OK;
}

int SdkSession::exchangeExtended(quint8 code, QByteArray request, QByteArray &reply, quint32 timeoutMs,
                                 quint32 *scanId)
{
    // There is one pending slot, so a second exchange has to wait until this one has emptied it.
    std::lock_guard<std::mutex> ext(extendedLock);
    // The request must hold at least four bytes, or six for a scan command, whose target id is
    // stored low byte first: 34 12 reads as 0x1234.
    const quint8 op = quint8(request.at(2));
    const quint8 byte3 = quint8(request.at(3));
    const quint16 targetId = code == extended::kScanCode
        ? quint16(quint8(request.at(4)) | (quint8(request.at(5)) << 8))
        : quint16(0);
    bool chose = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int r = invoke([&] {
        return sendExtended(code, request, op, byte3, targetId, scanId != nullptr, chose, deadline, timeoutMs);
    });
    // No id was taken, so the pending slot is not this call's to clear and the result is already
    // final.
    if (!chose)
        return r;

    std::unique_lock<std::mutex> lock(stateLock);
    if (r == BRIVET_OK && connected) {
        // The predicate is tested before sleeping, so a reply that came in during the write is not
        // missed.
        stateCondition.wait_until(lock, deadline, [this] { return !pendingRequest.reply.isEmpty() || !connected; });
    }
    // Emptying the slot sets its id to 0, which turns away any reply that comes later.
    const quint16 id = pendingRequest.requestId;
    QByteArray got = std::move(pendingRequest.reply);
    pendingRequest = PendingRequest{};
    if (!connected || r == BRIVET_E_NOT_CONNECTED)
        return BRIVET_E_NOT_CONNECTED;
    if (got.isEmpty()) {
        // The adapter may still answer this id, so it stays out of use from now on.
        abandonedIds->set(id);
        // A start without a reply may have begun all the same. Handing out its id lets the caller
        // read or cancel that scan despite the error.
        if (scanId && (fdScanRunning || fdFinalReport.kind != 0))
            *scanId = id;
        return r == BRIVET_OK ? BRIVET_TIMEOUT : r;
    }
    // readHeader accepted this payload before it was stored, so the status byte is present.
    const quint8 status = quint8(got.at(code == extended::kScanCode ? 5 : 4));
    const int result = code == extended::kScanCode ? extended::scanStatusResult(status)
                                                    : extended::filterStatusResult(status);
    if (status == 0 && scanId)
        *scanId = id;
    reply = got;
    return result;
}

int SdkSession::applyFdScan(quint32 scanId, quint32 timeoutMs)
{
    TransportSession &ts = *transport;
    if (!ts.linkUp || ts.closing.load())
        return BRIVET_E_NOT_CONNECTED;
    BRIVET_BitTiming nominal;
    BRIVET_BitTiming data;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        if (classicScanRunning.load() || fdScanRunning || iapRunning || outstandingTx > 0)
            return BRIVET_E_BUSY;
        // Only a final report with status 0x10 from the current scan can be applied. A newer start
        // clears the report, which rules out older results.
        if (scanId != currentScanId || fdFinalReport.status != 0x10)
            return BRIVET_NO_RESULT;
        if (!busUsable)
            return BRIVET_E_IO;
        // stateLock is not held during the exchange below, so this flag is what keeps sends, scans
        // and received frames out. The timings are copied while the lock still protects them.
        applyRunning = true;
        nominal = fdFinalReport.nominalTiming;
        data = fdFinalReport.dataTiming;
    }
    CanBaudConfig c;
    c.isCanFdMode = 1;
    c.channelIndex = 0;
    c.nom_baudRate = quint32(nominal.bitrate);
    c.nom_brp = quint16(nominal.brp);
    c.nom_bs1 = quint8(nominal.bs1);
    c.nom_bs2 = quint8(nominal.bs2);
    // The width goes out one lower, so 16 is sent as 15 and 0 stays 0. The configuration below
    // keeps the unlowered value.
    c.nom_sjw = extended::loweredSjw(nominal.sjw);
    c.data_baudRate = quint32(data.bitrate);
    c.data_brp = quint16(data.brp);
    c.data_bs1 = quint8(data.bs1);
    c.data_bs2 = quint8(data.bs2);
    c.data_sjw = extended::loweredSjw(data.sjw);
    QByteArray reply;
    bool ok = false;
    try {
        ok = usbdevice::instance()->SendCommandSync(protocol::kCodeOpenCan, protocol::GetOpenCanCmd(c), reply,
                                                    int(timeoutMs))
            && reply.size() == 2 && quint8(reply.at(1)) == 1;
    } catch (...) {
        // Without this the session would stay busy for good. Whether the adapter took the new
        // timings is unknown at this point, so the bus counts as unusable.
        std::lock_guard<std::mutex> lock(stateLock);
        applyRunning = false;
        busUsable = false;
        throw;
    }
    if (ok) {
        // The session changes to FD only after the adapter has confirmed; later sends are then
        // checked against the new mode.
        config.mode = BRIVET_MODE_FD;
        config.nominalTiming = nominal;
        config.dataTiming = data;
        ts.fdMode.store(true);
    }
    const int result = (ts.closing.load() || !ts.linkUp) ? BRIVET_E_NOT_CONNECTED : (ok ? BRIVET_OK : BRIVET_E_IO);
    {
        std::lock_guard<std::mutex> lock(stateLock);
        applyRunning = false;
        // A failed apply leaves the bus unusable, since the channel can no longer be assumed to
        // run on its former timings.
        busUsable = ok;
    }
    return result;
}

int SdkSession::applyFdScanResult(quint32 scanId, quint32 timeoutMs)
{
    // Keeps the apply from overlapping an extended exchange, such as the start of a new scan.
    std::lock_guard<std::mutex> ext(extendedLock);
    return invokeCommand([this, scanId, timeoutMs] { return applyFdScan(scanId, timeoutMs); });
}

// ---- ring readers -----------------------------------------------------------------

template <typename T>
int SdkSession::readRing(SdkRing<T> &ring, void *out, quint32 capacity, quint32 *count, quint32 timeoutMs,
                         size_t stride, size_t bytes)
{
    // The lock is held from the successful check through the copy, so another reader cannot empty
    // the ring in between. On an error or timeout `count` is not written.
    std::unique_lock<std::mutex> lock(stateLock);
    // Records received before the link went down are still handed out.
    const int r = waitByReadRule(lock, timeoutMs, [&] {
        if (!ring.isEmpty())
            return BRIVET_OK;
        return connected ? kKeepWaiting : BRIVET_E_NOT_CONNECTED;
    });
    if (r != BRIVET_OK)
        return r;
    *count = quint32(ring.take(out, capacity, stride, bytes));
    return BRIVET_OK;
}

// Repeats `step` under the lock until it gives a result, waking whenever the session state
// changes.
template <typename Step>
int SdkSession::waitByReadRule(std::unique_lock<std::mutex> &lock, quint32 timeoutMs, Step step)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    while (true) {
        const int r = step();
        if (r != kKeepWaiting)
            return r;
        // The step has run once more after the deadline passed, so a record arriving at the last
        // moment is still returned. A timeout of 0 therefore checks without any real wait.
        if (timedOut)
            return BRIVET_TIMEOUT;
        if (timeoutMs == kNoLimit)
            stateCondition.wait(lock);
        else
            timedOut = stateCondition.wait_until(lock, deadline) == std::cv_status::timeout;
    }
}

int SdkSession::receive(void *records, quint32 capacity, quint32 *count, quint32 timeoutMs, size_t stride,
                        size_t bytes)
{
    // `stride` is the distance between the caller's records and `bytes` the part of each that is
    // written, so a caller can take just the leading part of a record.
    return readRing(rxRing, records, capacity, count, timeoutMs, stride, bytes);
}

int SdkSession::readTxResults(BRIVET_TxResult *records, quint32 capacity, quint32 *count, quint32 timeoutMs)
{
    return readRing(txResultRing, records, capacity, count, timeoutMs, sizeof *records, sizeof *records);
}

int SdkSession::readBaudScan(BRIVET_BaudReport *records, quint32 capacity, quint32 *count, quint32 timeoutMs)
{
    return readRing(baudReportRing, records, capacity, count, timeoutMs, sizeof *records, sizeof *records);
}

int SdkSession::readFdScan(quint32 scanId, BRIVET_FdBaudReport *report, quint32 timeoutMs)
{
    std::unique_lock<std::mutex> lock(stateLock);
    const int r = waitByReadRule(lock, timeoutMs, [&] {
        // Unlike the ring readers, this checks the connection first, so reports left unread when
        // the link drops are not handed out.
        if (!connected)
            return BRIVET_E_NOT_CONNECTED;
        if (scanId != currentScanId)
            return BRIVET_NO_RESULT;
        // A scan that has ended also stops the wait, even with no progress left to read.
        return (!fdProgressRing.isEmpty() || !fdScanRunning) ? BRIVET_OK : kKeepWaiting;
    });
    if (r != BRIVET_OK)
        return r;
    // Progress reports come out first, oldest first, then the final report exactly once. Further
    // reads return BRIVET_NO_RESULT.
    if (fdProgressRing.takeOne(*report))
        return BRIVET_OK;
    if (fdFinalReport.kind != 0 && !fdFinalRead) {
        *report = fdFinalReport;
        // Marking the report as read is also what permits the next scan to start.
        fdFinalRead = true;
        return BRIVET_OK;
    }
    return BRIVET_NO_RESULT;
}

// The record's status must be 0 before the frame is sent, because any other value is taken as the
// arrived result. The record has to stay valid until this returns.
int SdkSession::waitForResult(BRIVET_TxResult *record, quint32 trackId)
{
    std::unique_lock<std::mutex> lock(stateLock);
    while (true) {
        // Checked before the connection, so a result delivered just before the link went down
        // still counts as success.
        if (record->status != 0)
            return BRIVET_OK;
        if (!connected) {
            // The caller may release the record once this returns, so a late result must no longer
            // find it. Comparing the pointer leaves another caller's entry under the same id
            // alone.
            auto it = txWaiters.find(trackId);
            if (it != txWaiters.end() && it.value() == record)
                txWaiters.erase(it);
            return BRIVET_E_NOT_CONNECTED;
        }
        stateCondition.wait(lock);
    }
}

// ---- test hooks -------------------------------------------------------------------

void SdkSession::presetAbandonedIdForTesting(quint16 id)
{
    std::lock_guard<std::mutex> lock(stateLock);
    abandonedIds->set(id);
}

void SdkSession::presetAbandonAllIdsForTesting()
{
    std::lock_guard<std::mutex> lock(stateLock);
    // Sets every bit, so the next extended request finds no free id and is refused as busy.
    abandonedIds->set();
}

void SdkSession::presetRequestIdsForTesting(quint16 last, quint16 current)
{
    std::lock_guard<std::mutex> lock(stateLock);
    lastRequestId = last;
    currentScanId = current;
}

void SdkSession::presetLastTrackIdForTesting(quint32 id)
{
    std::lock_guard<std::mutex> lock(stateLock);
    // Presetting 0xFFFFFFFF gives the next frame the id 1, unless a waiter holds it.
    lastTrackId = id;
}

bool SdkSession::postForTesting(std::function<void()> work)
{
    // Unlike post(), this returns without waiting and offers no result to wait on.
    std::lock_guard<std::mutex> p(postLock);
    if (!eventLoopAlive || !transport)
        return false;
    return transport->postWork(std::move(work));
}

bool SdkSession::quitEventLoopForTesting()
{
    // The pointer is copied in its own scope because postForTesting takes postLock again, and a
    // std::mutex locked twice by one thread would deadlock.
    QEventLoop *loop = nullptr;
    {
        std::lock_guard<std::mutex> p(postLock);
        loop = eventLoop;
    }
    return loop && postForTesting([loop] { loop->quit(); });
}

int SdkSession::withTransportForTesting(std::function<int(TransportSession &)> work)
{
    return invoke([this, work] { return work(*transport); });
}

void SdkSession::dropConnectedForTesting()
{
    {
        // Only the flag changes and the transport is left alone, so waiting calls can be seen to
        // give up while the link itself is still there.
        std::lock_guard<std::mutex> lock(stateLock);
        connected = false;
    }
    stateCondition.notify_all();
}

quint64 SdkSession::outstandingForTesting()
{
    std::lock_guard<std::mutex> lock(stateLock);
    return outstandingTx;
}
