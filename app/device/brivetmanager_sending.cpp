// Sending of BrivetManager: frames built from the page's text, handed to the SDK with a
// track id each, their results read back into the trace; single frames and bursts.

#include "device/brivetmanager.h"

#include "trace/canmessagemodel.h"
#include "device/frametext.h"

#include <QVarLengthArray>

#include <algorithm>

namespace {

// Frames of a burst that may wait for their result at once.
constexpr int kBurstWindow = 64;
// Upper limit for the total of one burst; startBurstSend cuts larger requests down to it.
constexpr int kMaxBurstFrames = 1000000;

} // namespace

// Adds the open session's mode and channel to the caller's fields, so a frame has to be built
// after the session it is meant for was opened.
BRIVET_Frame BrivetManager::makeFrame(quint32 id, bool isExt, bool isRtr, const QByteArray &data, bool isBrs,
                                      int dlc) const
{
    return FrameText::makeFrame(id, isExt, isRtr, data, isBrs, dlc, m_isCanFd, m_openChannel);
}

bool BrivetManager::prepareFrame(const QString &idHex, bool isExt, bool isRtr, int dlc, const QString &dataHex,
                                 bool incId, bool incData, int stepIndex, bool isBrs, BRIVET_Frame &out) const
{
    return FrameText::prepareFrame(idHex, isExt, isRtr, dlc, dataHex, incId, incData, stepIndex, isBrs, m_isCanFd,
                                   m_openChannel, out);
}

QVariantMap BrivetManager::formatCanFrameInput(QString rawId, bool isExt, bool isRtr, int dlc, QString rawData)
{
    return FrameText::formatCanFrameInput(rawId, isExt, isRtr, dlc, rawData);
}

// Returns -1 when nothing can be sent, otherwise how many frames from the front of the list the
// SDK accepted. That can be fewer than were given; the rest leave no trace here, and the caller
// decides whether to offer them again. With trackBurst the ids also take places in the burst
// window.
int BrivetManager::submitFrames(const QList<BRIVET_Frame> &frames, bool trackBurst)
{
    if (!deviceConnected || txStopped)
        return -1;
    if (frames.isEmpty())
        return 0;

    const uint32_t n = uint32_t(frames.size());
    // Up to kBurstWindow ids fit without a heap allocation; a longer list, such as a large
    // periodic batch, still works.
    QVarLengthArray<uint32_t, kBurstWindow> ids(frames.size());
    std::fill(ids.begin(), ids.end(), 0u);
    uint32_t accepted = 0;
    const int r = api.SendBatchContinuingOnTimeout(m_sessionHandle, frames.constData(), n, ids.data(), &accepted);
    accepted = std::min(accepted, n);

    for (uint32_t i = 0; i < accepted; ++i) {
        const BRIVET_Frame &rec = frames.at(qsizetype(i));
        const quint32 id = ids[qsizetype(i)];
        CanFrame f;
        f.timestampUs = 0;
        f.usbSeq = 0;
        f.txTrackId = id;
        f.canId = rec.canId;
        f.channel = rec.channel;
        f.status = TxStatus::Sent;
        f.direction = 1;
        // This is the length in bytes, not the DLC code, which is why rawDlc is marked as having
        // no code.
        f.dlc = rec.dataLen;
        f.rawDlc = Dlc::kNoCode;
        f.isExtended = rec.flags & BRIVET_FLAG_EXTENDED;
        f.isRtr = rec.flags & BRIVET_FLAG_REMOTE;
        f.isFd = rec.flags & BRIVET_FLAG_FD;
        f.isBrs = rec.flags & BRIVET_FLAG_BRS;
        f.hasControllerState = true;
        const int length = std::min<int>(rec.dataLen, int(sizeof rec.data));
        // A remote frame carries no payload, so its data stays empty in pendingTx and only dlc
        // keeps the requested length.
        if (!f.isRtr)
            f.data = QByteArray(reinterpret_cast<const char *>(rec.data), length);
        // Keeps the frame under its track id until drainTxResults takes it out, so the confirmed
        // frame can be reported without asking the SDK for its contents.
        pendingTx.insert(id, f);
        if (trackBurst)
            burstPendingSeqs.insert(id);
        // The trace keeps a remote frame's length as zero bytes.
        m_model->addTxMessageWithSeq(id, f.canId, f.isExtended, f.isRtr,
                                     f.isRtr ? QByteArray(rec.dataLen, '\0') : f.data, f.channel, f.isFd, f.isBrs);
    }
    // An error counts as failure only if no frame was taken: with 10 of 64 accepted the result is
    // 10, whatever the code. BRIVET_PARTIAL with none accepted gives 0, which lets a burst try
    // again instead of ending.
    if (r != BRIVET_OK && r != BRIVET_PARTIAL && accepted == 0)
        return -1;
    return int(accepted);
}

// Settles one read of results against pendingTx and returns how many timed out. singleUnconfirmed
// is only ever raised, so the caller must pass it in as false.
int BrivetManager::drainTxResults(bool &singleUnconfirmed)
{
    BRIVET_TxResult results[kRecordsPerTick];
    uint32_t count = 0;
    if (api.ReadTxResults(m_sessionHandle, results, kRecordsPerTick, &count, 0) != BRIVET_OK)
        return 0;
    count = std::min(count, kRecordsPerTick);

    QList<CanFrame> confirmed;
    int unconfirmed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const BRIVET_TxResult &res = results[i];
        const quint32 id = res.trackId;
        // Removes the entry as it reads it, so a second result for the same id finds nothing. For
        // an unknown id take() returns a default CanFrame, which the next test recognises by its
        // zero track id.
        CanFrame frame = pendingTx.take(id);
        if (frame.txTrackId == 0)
            continue; // unknown or already settled
        const int status = res.status;
        const bool timedOut = status == TxStatus::Unconfirmed && res.error == kUsbWriteTimeoutError;
        if (status == TxStatus::Sent) {
            // Replaces the 0 that submitFrames stored; the time of a sent frame is known only from
            // its result.
            frame.timestampUs = res.timestampUs;
            m_model->updateTxResult(id, TxStatus::Sent, res.timestampUs);
            confirmed.append(frame);
        } else {
            m_model->updateTxStatus(id, status);
            if (timedOut)
                ++unconfirmed;
        }
        // remove() is true only for an id of the current burst, so frames of other senders leave
        // the burst counters alone and each burst frame is counted once.
        if (burstPendingSeqs.remove(id)) {
            if (status == TxStatus::Sent) {
                ++burstConfirmed;
            } else if (status == TxStatus::SendFailed) {
                ++burstFailed;
            } else if (timedOut) {
                ++burstFailed;
                if (burstTotal == 1)
                    singleUnconfirmed = true;
            }
        }
    }
    // Sent after the loop as one batch, when the maps and counters are already up to date, because
    // a receiver may call back into this class.
    if (!confirmed.isEmpty())
        emit framesTransmittedBatch(confirmed);
    return unconfirmed;
}

bool BrivetManager::enqueueFrame(quint32 canId, bool isExt, bool isRtr, const QByteArray &data)
{
    if (txStopped) {
        emit statusMessageUpdated(txStopReason);
        return false;
    }
    const BRIVET_Frame rec = makeFrame(canId, isExt, isRtr, data, false, -1);
    // Both a refusal (-1) and a frame the SDK did not take (0) become false.
    return submitFrames(QList<BRIVET_Frame>{rec}, false) == 1;
}

bool BrivetManager::asyncSendCanFrame(uint canId, bool isExt, bool isRtr, QString dataHex)
{
    dataHex.remove(QChar(0x20));
    // fromHex reads two digits per byte, so "01 0A" without its space gives the bytes 01 and 0A.
    return enqueueFrame(canId, isExt, isRtr, QByteArray::fromHex(dataHex.toUtf8()));
}

bool BrivetManager::executeSingleSend(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, bool incId,
                                      bool incData, int stepIndex, bool isBrs)
{
    if (!deviceConnected || txStopped)
        return false;
    BRIVET_Frame rec;
    if (!prepareFrame(idHex, isExt, isRtr, dlc, dataHex, incId, incData, stepIndex, isBrs, rec))
        return false;
    return submitFrames(QList<BRIVET_Frame>{rec}, false) == 1;
}

void BrivetManager::abortSending()
{
    // Nothing is taken out of pendingTx here; the entries stay until drainTxResults or
    // disconnectDevice settles them.
    if (m_sessionHandle != 0)
        api.AbortTx(m_sessionHandle);
}

// The first frames go out at once through onBurstTimerTimeout. After that burstTimer drives a
// burst with an interval, while one without an interval is refilled by burstPollStep on each poll.
// A burst still running is aborted first, as if the user had stopped it.
void BrivetManager::startBurstSend(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, bool incId,
                                   bool incData, int totalCount, int intervalMs, bool isBrs)
{
    if (txStopped) {
        emit statusMessageUpdated(txStopReason.isEmpty() ? tr("USB 发送已停止，请断开后重新连接设备") : txStopReason);
        return;
    }
    if (!deviceConnected) {
        emit statusMessageUpdated(tr("发送失败：设备未连接！"));
        return;
    }
    if (burstSending)
        stopBurstSend(true);

    burstIdHex = idHex;
    burstIsExt = isExt;
    burstIsRtr = isRtr;
    burstIsBrs = isBrs;
    burstDlc = dlc;
    burstDataHex = dataHex;
    burstIncId = incId;
    burstIncData = incData;
    burstIntervalMs = intervalMs;
    burstSent = 0;
    m_burstElapsedMs = 0;
    // A count of 0 or less means one frame, and 5000000 is cut to 1000000.
    burstTotal = std::min(totalCount > 0 ? totalCount : 1, kMaxBurstFrames);

    burstClock.start();
    burstElapsedTimer.start();
    emit burstElapsedChanged();
    burstSending = true;
    emit burstSendingStateChanged();

    // Results still due from an earlier burst must not count towards this one; their frames stay
    // in pendingTx and are settled there.
    burstPendingSeqs.clear();
    burstConfirmed = 0;
    burstFailed = 0;

    onBurstTimerTimeout();

    // The first call may already have sent everything or stopped the burst, and then the timer
    // must not start.
    if (intervalMs > 0 && burstSending && burstSent < burstTotal)
        burstTimer->start(intervalMs);
}

// Sends the next portion of the burst. It serves the timer, the first send and the poll, so it
// must cope with a burst that has ended in the meantime.
void BrivetManager::onBurstTimerTimeout()
{
    if (!deviceConnected || !burstSending) {
        stopBurstSend(false);
        return;
    }
    // With 60 results outstanding there is room for 4 more frames. At 64 there is none: an empty
    // list is submitted, 0 is accepted, and the next call tries again.
    const int room = kBurstWindow - int(burstPendingSeqs.size());
    int chunk = 0;
    if (room > 0 && burstIntervalMs > 0) {
        // One frame a tick, and on top the frames whose slot passed a whole interval ago (ticks
        // that came late on a busy GUI thread), so the burst keeps to its clock instead of
        // running slower than asked; ticks on time send one frame each.
        const qint64 late = std::min<qint64>(burstTotal, burstClock.elapsed() / burstIntervalMs) - burstSent;
        // With a 10 ms interval, 57 ms elapsed and 3 frames sent, 5 - 3 gives 2 frames. On time,
        // at 30 ms with 3 sent, the difference is 0 and the clamp raises it to 1.
        chunk = int(std::clamp<qint64>(late, 1, room));
    } else if (room > 0) {
        chunk = room;
    }

    QList<BRIVET_Frame> frames;
    frames.reserve(chunk);
    for (int i = 0; i < chunk && burstSent + i < burstTotal; ++i) {
        BRIVET_Frame rec;
        // The step index runs on from burstSent, so incremented ids and data continue across
        // portions. If a frame cannot be built, none of this portion is submitted.
        if (!prepareFrame(burstIdHex, burstIsExt, burstIsRtr, burstDlc, burstDataHex, burstIncId, burstIncData,
                          burstSent + i, burstIsBrs, rec)) {
            stopBurstSend(true);
            emit statusMessageUpdated(tr("连发停止：报文参数无效或设备未连接"));
            return;
        }
        frames.append(rec);
    }
    const int accepted = submitFrames(frames, true);
    if (accepted < 0) {
        stopBurstSend(true);
        emit statusMessageUpdated(tr("连发停止：报文参数无效或设备未连接"));
        return;
    }
    // Frames the SDK did not take are built again next time with the same step indices.
    burstSent += accepted;
    // Only the timer ends here. The burst stays active until burstPollStep has seen the
    // outstanding results.
    if (burstSent >= burstTotal)
        burstTimer->stop();
}

void BrivetManager::burstPollStep(bool singleUnconfirmed)
{
    if (burstIntervalMs <= 0) {
        onBurstTimerTimeout();
        if (!burstSending)
            return;
    }
    emit burstProgressUpdated(burstConfirmed + burstFailed, burstTotal);
    // Both conditions are needed: all frames handed over, and no result still awaited. Ending on
    // the first alone would report totals that leave out the last window.
    if (burstSent == burstTotal && burstPendingSeqs.isEmpty()) {
        stopBurstSend(false);
        if (singleUnconfirmed)
            emit statusMessageUpdated(tr("单帧发送未确认：5 秒内未收到成功回执，可以继续发送"));
        else
            emit statusMessageUpdated(
                tr("连发结束：目标 %1，确认成功 %2，失败/未确认 %3").arg(burstTotal).arg(burstConfirmed).arg(burstFailed));
    }
}

// Does nothing when no burst runs, so callers need not check. burstSending falls before the first
// state signal, so a receiver that calls this again returns at once and burstFinished is not
// doubled.
void BrivetManager::stopBurstSend(bool isAbortByUser)
{
    if (!burstSending)
        return;
    if (burstClock.isValid()) {
        const qint64 ms = burstClock.elapsed();
        if (ms != m_burstElapsedMs) {
            m_burstElapsedMs = ms;
            emit burstElapsedChanged();
        }
    }
    burstElapsedTimer.stop();
    burstClock.invalidate();
    burstSending = false;
    burstTimer->stop();
    emit burstSendingStateChanged();
    if (isAbortByUser) {
        // Settles every outstanding frame of the session, not only the burst's.
        if (m_sessionHandle != 0)
            api.AbortTx(m_sessionHandle);
        emit statusMessageUpdated(tr("已手动终止连续发送"));
    }
    emit burstFinished();
}

void BrivetManager::updateBurstElapsed()
{
    // stopBurstSend invalidates the clock after taking its last reading, so a late call cannot
    // change the final time.
    if (!burstClock.isValid())
        return;
    const qint64 ms = burstClock.elapsed();
    if (ms != m_burstElapsedMs) {
        m_burstElapsedMs = ms;
        emit burstElapsedChanged();
    }
}

