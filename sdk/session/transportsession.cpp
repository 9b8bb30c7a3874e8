/*
 * Moves CAN frames from a queue to the USB adapter and reports how each one ended. A pool worker
 * takes tasks from txQueue, has the pipeline number them, writes them in batches and repeats
 * unacknowledged ones; USB signals bring acknowledgements in the emitting thread; serviceTx hands
 * finished results to the callback. queueMutex guards the queue, pendingMutex the pipeline, and
 * inFlightSlots holds one permit for each frame taken from the queue and not yet settled. The
 * atomics running, closing and resyncRequested tell the worker to stop or to settle everything,
 * and generation marks reports from an earlier link as stale.
 */
#include "transportsession.h"

#include "protocol.h"
#include "usbdevice.h"

#include <QDebug>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <limits>

namespace {

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

UCHAR *bytesOf(QByteArray &b)
{
    return reinterpret_cast<UCHAR *>(b.data());
}

// Function-local statics here and below, so the mutex and the clock exist at first use whatever
// the order of static initialisation elsewhere.
std::mutex &newSessionClockMutex()
{
    static std::mutex m;
    return m;
}

std::function<qint64()> &newSessionClock()
{
    static std::function<qint64()> clock;
    return clock;
}

} // namespace

// Direct connections run the handlers in the thread that emits, so a handler has to lock what it
// shares or pass its work through the mailbox. The test clock is copied once, so a later change of
// the new-session clock does not reach this object.
TransportSession::TransportSession() : m_usb(usbdevice::instance())
{
    {
        std::lock_guard<std::mutex> lock(newSessionClockMutex());
        m_testClock = newSessionClock();
    }
    connect(m_usb, &usbdevice::terminalResistorStatusReceived, this, &TransportSession::onTerminationReport,
            Qt::DirectConnection);
    connect(m_usb, &usbdevice::canDiagnosticStatusReceived, this, &TransportSession::onBusReport, Qt::DirectConnection);
    connect(this, &TransportSession::connectionStateChanged, this, [this](bool connected) {
        if (!connected)
            busStatus.clear();
    }, Qt::DirectConnection);
    connect(m_usb, &usbdevice::mcuAckReceived, this, &TransportSession::onMcuAckReceived, Qt::DirectConnection);
    connect(m_usb, &usbdevice::usbDisconnected, this, [this](uint error) {
        // In the thread whose read failed: stop the path at once, take the link
        // down in the session thread.
        const quint64 seen = generation.load();
        // Both flags change before the writes are cancelled, so the worker sees its aborted write
        // as a lost link and absorbAbort does not take it for a user's abort.
        closing.store(true);
        running.store(false);
        queueCondition.notify_all();
        cancelWrites();
        queueLossReport(seen, error);
    }, Qt::DirectConnection);

    serviceTimer.setTimerType(Qt::PreciseTimer);
    serviceTimer.setInterval(5);
    connect(&serviceTimer, &QTimer::timeout, this, &TransportSession::serviceTx);
    serviceTimer.start();
}

TransportSession::~TransportSession()
{
    if (linkUp)
        disconnectDevice();
    disconnect(m_usb, nullptr, this, nullptr);
    joinWorker();
}

void TransportSession::joinWorker()
{
    // The worker's handoff comes after it finished its future, so once it is
    // seen the pool thread is done with the future and it may be released here.
    {
        std::unique_lock<std::mutex> worker(m_workerMutex);
        m_workerEnded.wait(worker, [this] { return !m_workerRunning; });
    }
    txWorker.waitForFinished();
}

// Returns an unlocked lock when the mutex is switched off, so callers hold the result in a scope
// either way. cancelTx takes this lock while it holds queueMutex, so code under it must not ask
// for queueMutex, or the two threads could wait for each other.
std::unique_lock<std::mutex> TransportSession::lockAbort()
{
    std::unique_lock<std::mutex> lock(abortMutex, std::defer_lock);
    if (m_abortMutexEnabled.load())
        lock.lock();
    return lock;
}

// Milliseconds since the link clock was started, rounded down: 7,900,000 ns after the start reads
// as 7. A negative start gives 0, and a test clock replaces the whole calculation.
qint64 TransportSession::nowMs() const
{
    if (m_testClock)
        return m_testClock();
    const qint64 start = m_linkStartNs.load(std::memory_order_acquire);
    if (start < 0)
        return 0;
    return (steadyNowNs() - start) / 1000000;
}

void TransportSession::startLinkClock()
{
    m_linkStartNs.store(steadyNowNs(), std::memory_order_release);
}

// The flag is set before the device cancels, and allowWrites clears it only after the device
// allows writes again. A write aborted anywhere between the two therefore finds the flag set,
// which absorbAbort relies on.
void TransportSession::cancelWrites()
{
    m_writesCancelled.store(true);
    m_usb->cancelDataWrites();
}

void TransportSession::allowWrites()
{
    m_usb->allowDataWrites();
    m_writesCancelled.store(false);
}

// Takes the link down from the session thread. The generation is compared when the work runs,
// because open and disconnectDevice both raise it: a loss seen in generation 4 does nothing once
// the link is at 5.
void TransportSession::queueLossReport(quint64 generationSeen, uint error)
{
    m_mailbox.post([this, generationSeen, error] {
        if (generation.load() == generationSeen)
            onUsbDisconnected(error);
    });
}

// Brings the link up step by step: read the device, open the channel, switch termination off,
// begin synchronous transmission, then start the worker. linkUp is set only after the last step
// that can fail, so a failure on the way leaves closing set and the device stopped.
bool TransportSession::open(bool isCanFdMode, int channelIndex, int nom_baudRate, int nom_brp, int nom_bs1,
                            int nom_bs2, int nom_sjw, int data_baudRate, int data_brp, int data_bs1, int data_bs2,
                            int data_sjw)
{
    m_usb->stop();
    generation.fetch_add(1);
    closing.store(false);
    auto fail = [this] {
        if (!linkUp) {
            closing.store(true);
            m_usb->stop();
        }
        return false;
    };

    if (!m_usb->InitInterface())
        return fail();
    m_usb->start(QThread::InheritPriority);

    QByteArray reply;
    if (!m_usb->SendCommandSync(protocol::kCodeReadDevice, protocol::GetReadDeviceCmd(), reply, 1000))
        return fail();
    deviceText = protocol::ParseDeviceInfo(reply.constData(), int(reply.size()));
    // closing may have been set by the disconnect signal while the reply was awaited. It is tested
    // here and again before the link is marked up, so a loss during the open makes the open fail.
    if (deviceText.isEmpty() || closing.load())
        return fail();

    CanBaudConfig config;
    config.isCanFdMode = quint8(isCanFdMode);
    config.channelIndex = quint8(channelIndex);
    config.nom_baudRate = quint32(nom_baudRate);
    config.nom_brp = quint16(nom_brp);
    config.nom_bs1 = quint8(nom_bs1);
    config.nom_bs2 = quint8(nom_bs2);
    config.nom_sjw = quint8(nom_sjw);
    config.data_baudRate = quint32(data_baudRate);
    config.data_brp = quint16(data_brp);
    config.data_bs1 = quint8(data_bs1);
    config.data_bs2 = quint8(data_bs2);
    config.data_sjw = quint8(data_sjw);
    reply.clear();
    if (!m_usb->SendCommandSync(protocol::kCodeOpenCan, protocol::GetOpenCanCmd(config), reply, 1000)
        || reply.size() != 2 || quint8(reply.at(1)) != 1)
        return fail();

    QByteArray termination = protocol::GetSetTerminalResistorCmd(quint8(channelIndex), false);
    if (!m_usb->WriteCommand(bytesOf(termination), termination.size()))
        return fail();
    if (!m_usb->beginSynchronousTx())
        return fail();
    if (closing.load())
        return fail();

    fdMode.store(isCanFdMode);
    linkUp = true;
    linkChannel = quint8(channelIndex);
    // These come before the worker starts: its loop would end at once with running still false,
    // and it reads the link clock for every deadline.
    allowWrites();
    running.store(true);
    startLinkClock();
    {
        // Set before the task is handed to the pool. Were it set inside the task, a joiner could
        // find it false and pass its wait before the worker had begun.
        std::lock_guard<std::mutex> worker(m_workerMutex);
        m_workerRunning = true;
    }
    txWorker = QtConcurrent::run(&txPool, [this](QPromise<void> &promise) {
        txThreadWorker();
        // The future is finished (its waiters woken) before the handoff below,
        // not after the task returns, so that its last use in this thread comes
        // before the joiner releases it.
        promise.finish();
        // Notified under the lock: the joiner may destroy this object as soon as it sees the flag.
        std::lock_guard<std::mutex> worker(m_workerMutex);
        m_workerRunning = false;
        m_workerEnded.notify_all();
    });
    emit connectionStateChanged(true);
    return true;
}

// The order matters. Clearing linkUp makes a repeated call return at once; the wake-up and the
// cancelled write free a blocked worker so that the join can end. The worker settles its pending
// frames on the way out, cancelTx ends those still queued, and serviceTx delivers the last results
// before listeners hear that the link is down.
void TransportSession::disconnectDevice()
{
    if (!linkUp)
        return;
    generation.fetch_add(1);
    linkUp = false;
    closing.store(true);
    running.store(false);
    queueCondition.notify_all();
    cancelWrites();
    joinWorker();
    cancelTx(false);
    m_usb->stop();
    serviceTx();
    m_usb->reportReceiveDiagnostics();
    emit connectionStateChanged(false);
}

void TransportSession::onUsbDisconnected(uint error)
{
    if (!linkUp)
        return;
    qWarning().noquote() << "[USB] Disconnected, Windows error:" << error;
    disconnectDevice();
}

void TransportSession::onBusReport(uchar busState, uchar lastError, uchar txErrors, uchar rxErrors, uint baseTimeUs)
{
    // Captured on arrival, so a report still queued when the link closes or reopens is dropped and
    // cannot fill the status of the next link.
    const quint64 seen = generation.load();
    m_mailbox.post([=] {
        if (generation.load() != seen || closing.load())
            return;
        QVariantMap map;
        map.insert(QStringLiteral("received"), true);
        map.insert(QStringLiteral("bus_state"), int(busState));
        map.insert(QStringLiteral("last_error_code"), int(lastError));
        map.insert(QStringLiteral("tx_error_count"), int(txErrors));
        map.insert(QStringLiteral("rx_error_count"), int(rxErrors));
        map.insert(QStringLiteral("base_time_us"), uint(baseTimeUs));
        busStatus = map;
    });
}

// In the reading thread: the state is taken into the session thread through the mailbox, as
// the bus report is, a handoff of our own rather than one inside Qt's event queue.
void TransportSession::onTerminationReport(bool on)
{
    m_mailbox.post([this, on] {
        if (closing.load()) {
            qInfo().noquote() << "[Z120 UI] Report ignored: no active connection";
            return;
        }
        terminationOn = on;
        qInfo().noquote() << "[Z120 UI]" << (on ? QStringLiteral("已接入") : QStringLiteral("已断开"));
    });
}

// ---- transmit pipeline --------------------------------------------------------

CanFrame TransportSession::frameFor(const TxTask &task) const
{
    // A remote frame keeps its length in dlc but carries no data, and is not marked FD even on an
    // FD link: a remote task with 8 bytes gives dlc 8 and empty data.
    CanFrame f;
    f.timestampUs = 0;
    f.canId = task.canId;
    f.txTrackId = task.trackId;
    f.channel = linkChannel;
    f.status = 1;
    f.direction = 1;
    f.dlc = quint8(task.data.size());
    f.rawDlc = 0xFF;
    f.isExtended = task.extended;
    f.isFd = fdMode.load() && !task.remote;
    f.isBrs = task.brs;
    f.isRtr = task.remote;
    f.hasControllerState = true;
    if (!task.remote)
        f.data = task.data;
    return f;
}

// Frames are settled while writes are still barred. Callers hold the lock from lockAbort, so with
// the mutex enabled a second cancelTx cannot cancel writes in the middle and have that undone by
// allowWrites.
void TransportSession::resyncAndAllow()
{
    settleOutstandingTx();
    std::function<void()> park;
    {
        std::lock_guard<std::mutex> hook(m_hookMutex);
        park = m_resyncParkHook;
    }
    if (park)
        park();
    allowWrites();
}

// Every pass serves an abort, then deadlines, then retries, and only then new frames, at most one
// batch. Waits are limited to 5 ms so that deadlines and command responses are attended to while
// the queue is idle.
void TransportSession::txThreadWorker()
{
    while (running.load()) {
        // 2: an abort asked for everything outstanding to be settled.
        if (resyncRequested.load()) {
            // The plain load spares an idle pass the lock; the exchange under it clears the
            // request and settles as one step towards cancelTx.
            auto abort = lockAbort();
            if (resyncRequested.exchange(false))
                resyncAndAllow();
        }
        // 3
        if (!checkTxAckDeadline(nowMs()))
            break;
        // 4: while retransmissions are pending no new frame leaves the queue.
        if (retryPendingTx(nowMs())) {
            m_usb->pollCommandResponses(0);
            std::unique_lock<std::mutex> queue(queueMutex);
            // cancelTx raises the request under queueMutex, so testing it here cannot miss that
            // wake-up. running changes without the mutex; a wake-up lost that way costs no more
            // than the 5 ms.
            if (running.load() && !resyncRequested.load())
                queueCondition.wait_for(queue, std::chrono::milliseconds(5));
            continue;
        }
        // 5
        bool empty;
        {
            std::unique_lock<std::mutex> queue(queueMutex);
            if (txQueue.isEmpty() && running.load())
                queueCondition.wait_for(queue, std::chrono::milliseconds(5));
            empty = txQueue.isEmpty();
        }
        if (!running.load())
            break;
        if (empty) {
            m_usb->pollCommandResponses(0);
            continue;
        }
        // 6
        if (!inFlightSlots.tryAcquire(1, 5)) {
            m_usb->pollCommandResponses(0);
            continue;
        }
        // 7: a batch of at most 10 frames and 384 bytes, one permit each.
        QList<TxTask> tasks;
        {
            std::lock_guard<std::mutex> queue(queueMutex);
            if (running.load() && !txQueue.isEmpty() && !resyncRequested.load()) {
                auto sizeOf = [](const TxTask &t) {
                    return txrule::kRecordHeaderBytes + (t.remote ? 0 : int(t.data.size()));
                };
                int bytes = txrule::kBatchHeaderBytes + sizeOf(txQueue.first());
                tasks.append(txQueue.takeFirst());
                // The size is tested before the permit is taken, so a break for size holds no
                // spare permit. With 380 bytes gathered, a 10-byte record would make 390, above
                // 384, and waits for the next batch. The first frame is taken without a size test.
                while (tasks.size() < txrule::kMaxBatchFrames && !txQueue.isEmpty()) {
                    const int next = sizeOf(txQueue.first());
                    if (bytes + next > txrule::kMaxBatchBytes)
                        break;
                    if (!inFlightSlots.tryAcquire(1))
                        break;
                    bytes += next;
                    tasks.append(txQueue.takeFirst());
                }
            }
        }
        if (tasks.isEmpty()) {
            // An abort or a stop emptied the batch after the permit was taken; without this the
            // slot would be lost for good.
            inFlightSlots.release(1);
            continue;
        }
        QList<CanFrame> frames;
        frames.reserve(tasks.size());
        for (const TxTask &t : tasks)
            frames.append(frameFor(t));

        // 8
        TxPipelineCore::NumberOutcome numbered;
        {
            std::lock_guard<std::mutex> pending(pendingMutex);
            numbered = pipeline.numberBatch(frames, tasks, nowMs());
            if (numbered.kind == TxPipelineCore::NumberOutcome::Exhausted) {
                txFailed.store(true);
                lastTxError.store(ERROR_NO_SYSTEM_RESOURCES);
                running.store(false);
            }
        }
        if (numbered.kind != TxPipelineCore::NumberOutcome::Numbered) {
            putBackOrEnd(tasks, frames);
            if (numbered.kind == TxPipelineCore::NumberOutcome::NoNumber) {
                // Nothing free until a pending frame settles, which wakes us.
                std::unique_lock<std::mutex> queue(queueMutex);
                if (running.load())
                    queueCondition.wait_for(queue, std::chrono::milliseconds(5));
            }
            continue;
        }
        if (numbered.count < tasks.size()) {
            // Only part of the batch got numbers. With 10 tasks and a count of 6, the first six go
            // out now and the other four return to the queue with their permits released.
            putBackOrEnd(tasks.mid(numbered.count), frames.mid(numbered.count));
            tasks = tasks.mid(0, numbered.count);
            frames = frames.mid(0, numbered.count);
        }
        // 9
        const QByteArray packet = protocol::packTxBatch(frames, numbered.start);
        {
            std::lock_guard<std::mutex> pending(pendingMutex);
            pipeline.storeOriginalBatch(numbered.start, numbered.count, packet);
        }
        // 10
        if (!submitTxPacket(packet, numbered.start, numbered.count, false) && !running.load())
            break;
        // 11
        m_usb->pollCommandResponses(0);
    }
    // Reached by every exit from the loop, so frames still pending are settled before
    // disconnectDevice gets past its join and collects the results.
    settleOutstandingTx();
    m_usb->finishCommandRead();
}

// For tasks that hold permits but got no number. After an abort or a stop they must not return to
// the queue, which cancelTx may already have cleared, so they get a not-sent result. The test and
// the insertion share one hold of queueMutex, so an abort cannot fall between them.
void TransportSession::putBackOrEnd(const QList<TxTask> &tasks, const QList<CanFrame> &frames)
{
    bool putBack = false;
    {
        std::lock_guard<std::mutex> queue(queueMutex);
        if (running.load() && !resyncRequested.load() && !closing.load()) {
            // Prepending from the back keeps the order: tasks 5, 6, 7 go in as 7, 6, 5 and the
            // queue begins with 5 again, ahead of newer frames.
            for (int i = int(tasks.size()) - 1; i >= 0; --i)
                txQueue.prepend(tasks.at(i));
            putBack = true;
        }
    }
    if (!putBack) {
        std::lock_guard<std::mutex> pending(pendingMutex);
        pipeline.appendNotSent(tasks, frames);
    }
    inFlightSlots.release(int(tasks.size()));
}

// Writes one batch and sorts out how the write ended. True lets the worker carry on, which
// includes a timed-out write left for a retry and an abort already settled; false means a stop, a
// failed path or a resync still to be served. pendingMutex is released around the write and the
// pipe recovery, so acknowledgements can be taken in meanwhile.
bool TransportSession::submitTxPacket(QByteArray packet, ushort baseSeq, int count, bool isRetry)
{
    auto stopping = [this] { return !running.load() || resyncRequested.load() || closing.load(); };
    // 1
    if (stopping())
        return false;
    // 2
    qint64 left = 0;
    qint64 now = nowMs();
    {
        std::lock_guard<std::mutex> pending(pendingMutex);
        if (!pipeline.timeLeft(baseSeq, count, now, left))
            return true;
    }
    if (left <= 0)
        return checkTxAckDeadline(now);
    // 3: an earlier write timed out; recover the OUT pipe first (nothing happens
    // when no recovery is pending).
    if (!m_usb->recoverDataOutPipe(baseSeq)) {
        const quint32 e = GetLastError();
        if (e == ERROR_OPERATION_ABORTED && absorbAbort())
            return true;
        return recoveryFailed(e);
    }
    // The recovery may have used up the time, or an acknowledgement may have arrived during it, so
    // the remaining time is worked out afresh.
    now = nowMs();
    {
        std::lock_guard<std::mutex> pending(pendingMutex);
        if (!pipeline.timeLeft(baseSeq, count, now, left))
            return true;
    }
    if (left <= 0)
        return checkTxAckDeadline(now);
    // 4
    if (stopping())
        return false;
    // 5
    qint64 writeTimeout = m_firstWriteTimeoutMs.load();
    {
        std::lock_guard<std::mutex> pending(pendingMutex);
        now = nowMs();
        if (!isRetry) {
            pipeline.prepareFirstWrite(baseSeq, count, now);
        } else {
            // Acknowledgements can arrive after the caller built its packet, so the plan made now
            // replaces it. Packet, base and count must change together, because the write outcome
            // and any failure are recorded under them.
            const auto plan = pipeline.prepareRetransmission(baseSeq, count, now);
            if (plan.kind != TxPipelineCore::RetransmitPlan::Write)
                return true;
            packet = protocol::packTxBatch(plan.frames, plan.firstSeq);
            baseSeq = plan.firstSeq;
            count = int(plan.frames.size());
            for (const QString &line : plan.warnings)
                qWarning().noquote() << line;
            writeTimeout = m_retryWriteTimeoutMs.load();
        }
        m_writingBase = baseSeq;
        m_writingCount = count;
    }
    // 6
    bool written = false;
    quint32 error = 0;
    if (packet.isEmpty()) {
        error = ERROR_INVALID_DATA;
    } else {
        // The write may not outlast the frames' own deadline: with a timeout of 1000 ms and 300 ms
        // left, it gets 300.
        written = m_usb->writeTxPacket(bytesOf(packet), quint32(packet.size()), baseSeq,
                                       quint32(qMin(writeTimeout, left)));
        // Read at once, since any later system call in this thread may overwrite the last error.
        if (!written)
            error = GetLastError();
    }
    // 7
    {
        std::lock_guard<std::mutex> pending(pendingMutex);
        pipeline.recordWriteOutcome(baseSeq, count, written, error);
        m_writingCount = 0;
    }
    // 8
    if (qEnvironmentVariableIsSet("BRIVET_TRACE_TX")) {
        qInfo().noquote() << "TX USB batch baseSeq=" << baseSeq << "frames=" << count
                          << "written=" << (written ? "true" : "false")
                          << "packet=" << QString::fromLatin1(packet.toHex(' '));
    }
    // 9
    if (written)
        return true;
    // 10: an abort cancelled the write.
    if (!closing.load()) {
        // An abort that arrived during the write takes precedence over the error. Settling covers
        // this batch too, so the error is dropped and the link stays up.
        auto abort = lockAbort();
        if (resyncRequested.exchange(false)) {
            resyncAndAllow();
            return true;
        }
    }
    if (error == ERROR_OPERATION_ABORTED && absorbAbort())
        return true;
    // 11
    if (!running.load() || usbdevice::isUsbDisconnectedError(error)) {
        // The loss goes through the mailbox because disconnectDevice joins this very worker;
        // calling it from here would wait for itself.
        completeTxBatch(baseSeq, count, TxStatus::NotSent, 0);
        if (usbdevice::isUsbDisconnectedError(error))
            queueLossReport(generation.load(), error);
        running.store(false);
        return false;
    }
    // 12
    if (error == ERROR_SEM_TIMEOUT) {
        qWarning().noquote() << "[USB TX] write timeout; recover OUT 0x01 before retrying original seq=" << baseSeq;
        now = nowMs();
        {
            std::lock_guard<std::mutex> pending(pendingMutex);
            if (!pipeline.timeLeft(baseSeq, count, now, left))
                return true;
        }
        if (left <= 0)
            return true;
        // The batch is not completed after a timeout: its frames stay pending for retryPendingTx
        // once the pipe is recovered. With no time left, the deadline check at the top of the loop
        // decides instead.
        if (m_usb->recoverDataOutPipe(baseSeq))
            return true;
        const quint32 e = GetLastError();
        if (e == ERROR_OPERATION_ABORTED && absorbAbort())
            return true;
        return recoveryFailed(e);
    }
    // 13
    txFailed.store(true);
    // A failed write that left no system error would otherwise be reported with error 0, so it is
    // given a cause.
    if (error == 0)
        error = ERROR_WRITE_FAULT;
    completeTxBatch(baseSeq, count, TxStatus::SendFailed, error);
    running.store(false);
    return false;
}

// A cancellation that reached a write or a recovery while writes were cancelled
// and the link is not closing belongs to an abort, never to a path failure.
bool TransportSession::absorbAbort()
{
    // False leaves the error to the caller as a real failure. True means everything outstanding
    // has been settled and writes are allowed again, so the caller gives up its batch without
    // reporting an error.
    if (!m_writesCancelled.load() || closing.load() || !running.load())
        return false;
    {
        auto abort = lockAbort();
        // The request is cleared along with the cancellation it belongs to; left set, it would
        // make the loop settle a second time.
        resyncRequested.store(false);
        resyncAndAllow();
    }
    return true;
}

// Always false, so callers can return it directly. During an abort or a shutdown it records
// nothing. Otherwise it stops the worker without completing the batch, which the settling at the
// end of the worker then covers.
bool TransportSession::recoveryFailed(quint32 error)
{
    if (!resyncRequested.load() && !closing.load() && running.load()) {
        txFailed.store(true);
        lastTxError.store(error != 0 ? error : ERROR_GEN_FAILURE);
        running.store(false);
        if (usbdevice::isUsbDisconnectedError(error))
            queueLossReport(generation.load(), error);
    }
    return false;
}

// The plan is made under pendingMutex and sent after its release, since submitTxPacket takes the
// same non-recursive mutex. The result can be true with no frames to send now; the worker still
// holds new frames back in that case.
bool TransportSession::retryPendingTx(qint64 now)
{
    TxPipelineCore::RetryPlan plan;
    {
        std::lock_guard<std::mutex> pending(pendingMutex);
        plan = pipeline.retryPendingTx(now);
    }
    if (!plan.frames.isEmpty() && running.load() && !resyncRequested.load() && !closing.load())
        submitTxPacket(protocol::packTxBatch(plan.frames, plan.firstSeq), plan.firstSeq, int(plan.frames.size()), true);
    return plan.retryPending;
}

// False once the path has failed, which ends the worker; txFailed then makes serviceTx end the
// queued frames. Single frames may settle without failing the path, and their permits return here.
// The diagnostic is saved after the unlock, so acknowledgements need not wait for it.
bool TransportSession::checkTxAckDeadline(qint64 now)
{
    TxPipelineCore::DeadlineOutcome out;
    {
        std::lock_guard<std::mutex> pending(pendingMutex);
        out = pipeline.checkTxAckDeadline(now);
        if (out.settled)
            inFlightSlots.release(out.settled);
        if (out.pathFailed) {
            qWarning().noquote() << out.warning;
            txFailed.store(true);
            // A missing acknowledgement reads as a pipe timeout.
            lastTxError.store(ERROR_SEM_TIMEOUT);
            running.store(false);
        }
    }
    if (!out.diagnostic.isEmpty())
        m_usb->saveAckTimeoutDiagnostic(out.diagnostic);
    return !out.pathFailed;
}

void TransportSession::settleOutstandingTx()
{
    std::lock_guard<std::mutex> pending(pendingMutex);
    const int settled = pipeline.settleOutstandingTx(nowMs());
    if (settled) {
        inFlightSlots.release(settled);
        queueCondition.notify_all();
    }
}

// Permits follow the pipeline's count, not the batch size, because an acknowledgement may have
// settled some frames and returned their permits already. If the pipeline settles 7 of a batch of
// 10, 7 permits return; releasing 10 would let more frames out than the limit allows.
void TransportSession::completeTxBatch(ushort baseSeq, int count, int status, uint error)
{
    std::lock_guard<std::mutex> pending(pendingMutex);
    quint32 lastError = 0;
    const int settled = pipeline.completeTxBatch(baseSeq, count, status, error, nowMs(), &lastError);
    if (lastError)
        lastTxError.store(lastError);
    if (settled) {
        inFlightSlots.release(settled);
        queueCondition.notify_all();
    }
}

// Runs in the emitting thread and changes the pipeline under its lock only. Results are not
// delivered from here but wait for serviceTx, so the callback does not run in the USB thread.
void TransportSession::onMcuAckReceived(ushort seq, int status, qulonglong timestampUs)
{
    std::lock_guard<std::mutex> pending(pendingMutex);
    const auto out = pipeline.onAck(seq, status, timestampUs, nowMs(), closing.load());
    m_usb->recordAckDecision(seq, status, usbdevice::AckDecision(out.decision));
    if (out.settled) {
        inFlightSlots.release(out.settled);
        queueCondition.notify_all();
    }
}

// Ends the queued frames as not sent and, with resync, has the worker settle those already taken.
// Clearing the queue and raising the request share one hold of queueMutex, under which the worker
// also takes and returns tasks, so a cancelled frame cannot slip back into the queue. Without a
// running worker no request is raised, as nobody would serve it.
void TransportSession::cancelTx(bool resync)
{
    QList<quint32> cancelled;
    {
        std::lock_guard<std::mutex> queue(queueMutex);
        cancelled.reserve(txQueue.size());
        for (const TxTask &t : std::as_const(txQueue))
            cancelled.append(t.trackId);
        txQueue.clear();
        if (resync && running.load() && !closing.load()) {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(m_hookMutex);
                hook = m_abortLockHook;
            }
            if (hook)
                hook();
            auto abort = lockAbort();
            // Raised before the writes are cancelled, so the worker finds the request when its
            // write comes back aborted.
            resyncRequested.store(true);
            cancelWrites();
        }
    }
    queueCondition.notify_all();
    // Called after the locks are released, so a callback may use the queue again.
    for (quint32 id : std::as_const(cancelled)) {
        if (resultCallback)
            resultCallback(id, TxStatus::NotSent, 0, 0, 0);
    }
}

// Runs on the 5 ms timer and once more while disconnecting. While txFailed is set, each run also
// ends frames queued since the last one. Results are taken out under the lock and delivered
// without it; a frame without an acknowledgement time reports 0.
void TransportSession::serviceTx()
{
    if (txFailed.load())
        cancelTx(false);
    QList<TxResult> results;
    {
        std::lock_guard<std::mutex> pending(pendingMutex);
        results = pipeline.takeResults();
    }
    for (const TxResult &r : std::as_const(results)) {
        if (resultCallback)
            resultCallback(r.info.trackId, r.status, r.error, r.ackTime.value_or(0), r.info.retries);
    }
}

// ---- test hooks ---------------------------------------------------------------

void TransportSession::setLinkClockForTesting(std::function<qint64()> nowMs)
{
    m_testClock = std::move(nowMs);
}

void TransportSession::setLinkClockForNewSessionsForTesting(std::function<qint64()> nowMs)
{
    std::lock_guard<std::mutex> lock(newSessionClockMutex());
    newSessionClock() = std::move(nowMs);
}

void TransportSession::presetLastSeqForTesting(quint16 seq)
{
    std::lock_guard<std::mutex> pending(pendingMutex);
    pipeline.setLastSeq(seq);
}

// Retirement times should not decrease from call to call: release stops at the first entry still
// too young, so a late time here holds back every number retired after it.
void TransportSession::presetQuarantinedForTesting(quint16 seq, qint64 retiredAtMs)
{
    std::lock_guard<std::mutex> pending(pendingMutex);
    pipeline.retiredSeqs().retire(seq, retiredAtMs);
}

// Applies to numbers already held as well. One retired at 1000 with the length cut from 30000 to
// 500 is freed by a release at 1500.
void TransportSession::setQuarantineLengthForTesting(qint64 ms)
{
    std::lock_guard<std::mutex> pending(pendingMutex);
    pipeline.retiredSeqs().setLengthMs(ms);
}

// The hook runs in the worker under the abort lock, after settling and before writes are allowed.
void TransportSession::setResyncParkHookForTesting(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_hookMutex);
    m_resyncParkHook = std::move(hook);
}

// The hook runs inside cancelTx with queueMutex held, so it must not wait for anything that needs
// that mutex.
void TransportSession::setAbortLockHookForTesting(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_hookMutex);
    m_abortLockHook = std::move(hook);
}

void TransportSession::setWriteTimeoutsForTesting(qint64 firstMs, qint64 retryMs)
{
    m_firstWriteTimeoutMs.store(firstMs);
    m_retryWriteTimeoutMs.store(retryMs);
}

// The latest time a test clock may show before a pending frame reaches the built-in deadline. A
// frame submitted at 1000 with a deadline of 5000 gives 5999. Frames with their own timeout are
// skipped, and with nothing to limit it the result is the largest qint64.
qint64 TransportSession::clockLimitForTesting() const
{
    std::lock_guard<std::mutex> pending(pendingMutex);
    qint64 limit = std::numeric_limits<qint64>::max();
    const auto &table = pipeline.pending();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const PendingTxInfo &p = it.value();
        if (p.ackTimeoutMs != 0)
            continue;
        // The subtraction wraps in 16 bits: with base 65534 and a count of 4, number 1 lies 3
        // after the base and is being written, number 2 lies 4 after it and is not. A count of 0
        // matches nothing.
        const bool writing = quint16(it.key() - m_writingBase) < quint16(m_writingCount);
        const bool clean = p.continueOnTimeout && p.usbCompleted && p.lastWriteError == 0 && !writing;
        if (!clean || p.retries < p.maxRetries)
            limit = qMin(limit, p.submittedMs + txrule::kDeadlineMs - 1);
    }
    return limit;
}

void TransportSession::cancelDataWritesForTesting()
{
    cancelWrites();
}

// Counts numbered frames not yet settled; tasks still in the queue are not included.
int TransportSession::pendingCount() const
{
    std::lock_guard<std::mutex> pending(pendingMutex);
    return int(pipeline.pending().size());
}

// A number whose time is up still counts until a release removes it.
int TransportSession::quarantineSize() const
{
    std::lock_guard<std::mutex> pending(pendingMutex);
    return pipeline.retiredSeqs().size();
}

int TransportSession::resultCountForTesting() const
{
    std::lock_guard<std::mutex> pending(pendingMutex);
    return pipeline.resultCount();
}

int TransportSession::longestFreeRun() const
{
    std::lock_guard<std::mutex> pending(pendingMutex);
    return pipeline.longestFreeRun();
}
