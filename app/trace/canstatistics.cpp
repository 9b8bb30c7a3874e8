/*
 * Turns batches of CAN frames into counts, rates, bus load, controller state and a list of the
 * five most frequent identifiers. The two batch slots add to totals and interval sums at once and
 * queue the frames; timers do the rest. The one-second tick uses up the interval sums, and the 300
 * ms tick drains the queue into counts per identifier. A single-shot timer merges the change
 * signals of many batches into one update. Nothing is locked, so batches must be delivered on the
 * thread that runs the timers.
 */
#include "trace/canstatistics.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QString idText(quint32 canId)
{
    return QStringLiteral("0X") + QString::number(canId, 16).toUpper();
}

// The value must fit an int, because converting a larger double is undefined.
int roundHalfAway(double value)
{
    return int(std::round(value)); // std::round rounds halves away from zero
}

} // namespace

CanStatistics::CanStatistics(QObject *parent)
    : QObject(parent)
{
    m_top5Timer = new QTimer(this);
    m_top5Timer->setInterval(300);
    connect(m_top5Timer, &QTimer::timeout, this, &CanStatistics::updateTop5Statistics);

    m_activityTimer = new QTimer(this);
    m_activityTimer->setSingleShot(true);
    m_activityTimer->setInterval(50);
    connect(m_activityTimer, &QTimer::timeout, this, &CanStatistics::resetActivityLights);

    m_rateTimer = new QTimer(this);
    m_rateTimer->setInterval(1000);
    connect(m_rateTimer, &QTimer::timeout, this, &CanStatistics::calculateRates);

    // Precise, because startTimers computes a delay that has to end on a given millisecond; a
    // coarse timer may be off by some percent.
    m_notifyTimer.setSingleShot(true);
    m_notifyTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_notifyTimer, &QTimer::timeout, this, &CanStatistics::onNotifyTimer);

    m_rateClock.start();
    m_rateTimer->start();
    m_top5Timer->start();
}

CanStatistics::~CanStatistics() = default;

QString CanStatistics::nodeStateStr() const
{
    switch (m_nodeState) {
    case 0: return QStringLiteral("Active");
    case 1: return QStringLiteral("Warning");
    case 2: return QStringLiteral("Passive");
    case 3: return QStringLiteral("Bus-Off");
    default: return QStringLiteral("Unknown");
    }
}

QString CanStatistics::lastErrorCodeStr() const
{
    // Bits above the lowest five have no word here. Without the mask, a code of 0x20 would give
    // the bare suffix; with it, the code reads as no error. A code of 0x05 names the first and
    // third words, joined by a bar.
    if ((m_lastErrorCode & 0x1F) == 0)
        return QStringLiteral("无错误");
    static const char *const words[] = {"填充", "格式", "应答", "位", "CRC"};
    QStringList parts;
    for (int bit = 0; bit < 5; ++bit) {
        if (m_lastErrorCode & (1 << bit))
            parts << QString::fromUtf8(words[bit]);
    }
    return parts.join(QLatin1Char('|')) + QStringLiteral("错");
}

// Estimates the bits a frame takes on the bus, for the load figure. A standard frame with 8 data
// bytes gives 47 + 64 = 111, an extended one 131. FD is tested before the classic cases so that
// its payload escapes the 8-byte cap.
int CanStatistics::estimateFrameBits(const CanFrame &frame)
{
    if (frame.isError)
        return 20;
    const int header = frame.isExtended ? 67 : 47;
    if (frame.isFd)
        return header + 8 * int(frame.dlc);
    // A remote frame carries no data, whatever length it states.
    if (frame.isRtr)
        return header;
    return header + 8 * qMin(int(frame.dlc), 8);
}

void CanStatistics::startTimers()
{
    // The notification falls on the steady clock's 50 ms boundaries, where Qt's coarse
    // timers of 50 ms and its multiples settle (the live trace's refresh, the rate and the
    // top-five ticks): the figures then change in the frame that the new rows need anyway,
    // instead of in a frame of their own between two of them.
    if (!m_notifyTimer.isActive()) {
        // The delay is never 0: with a 50 ms interval, a clock at 1230 gives 20 ms, and one
        // exactly at 1250 gives the full 50.
        const qint64 now = QDeadlineTimer::current().deadline();
        m_notifyTimer.start(int(kNotifyIntervalMs - now % kNotifyIntervalMs));
    }
    // Restarted by each batch, so the lights go out 50 ms after the last one. The notify timer
    // above is left running instead, or steady traffic would postpone it for ever.
    m_activityTimer->start();
}

void CanStatistics::onFramesReceivedBatch(QList<CanFrame> frames)
{
    if (frames.isEmpty())
        return;
    // The batch reports its worst state and the union of its error bits, so a short fault is not
    // hidden by a later good frame: codes 0x01 and 0x04 give 0x05. The error counters come from
    // the last frame with controller state.
    int batchState = 0;
    int batchErrors = 0;
    const CanFrame *lastWithState = nullptr;
    for (const CanFrame &frame : std::as_const(frames)) {
        ++m_rxInInterval;
        ++m_rxCount;
        m_bitsInInterval += quint64(estimateFrameBits(frame));
        if (frame.hasControllerState) {
            batchState = qMax(batchState, int(frame.nodeState));
            batchErrors |= frame.errorCode;
            lastWithState = &frame;
        }
    }
    // A batch without controller state leaves the previous values standing.
    if (lastWithState) {
        m_tec = lastWithState->tec;
        m_rec = lastWithState->rec;
        m_nodeState = batchState;
        m_lastErrorCode = batchErrors;
    }
    m_isReceiving = true;
    m_pendingFrames.append(frames);
    startTimers();
}

void CanStatistics::onFramesTransmittedBatch(QList<CanFrame> batch)
{
    if (batch.isEmpty())
        return;
    for (const CanFrame &frame : std::as_const(batch)) {
        ++m_txInInterval;
        ++m_txCount;
        m_bitsInInterval += quint64(estimateFrameBits(frame));
    }
    // Sent frames join the same queue and bit sum as received ones, so the top five and the bus
    // load cover both directions.
    m_pendingFrames.append(batch);
    m_isTransmitting = true;
    startTimers();
}

void CanStatistics::onNotifyTimer()
{
    emit statsChanged();
    emit countChanged();
}

void CanStatistics::resetActivityLights()
{
    const bool wasLit = m_isTransmitting || m_isReceiving;
    m_isTransmitting = false;
    m_isReceiving = false;
    if (wasLit)
        emit statsChanged();
}

void CanStatistics::calculateRates()
{
    // The measured time is used, not the nominal second, because a timer can fire late.
    const qint64 elapsed = m_rateClock.nsecsElapsed();
    m_rateClock.restart();
    calculateRatesForElapsed(elapsed);
}

void CanStatistics::calculateRatesForElapsed(qint64 elapsedNs)
{
    if (elapsedNs <= 0)
        return; // the interval counts carry over
    // For example, 500 frames in 1.25 s make 400 per second; 156250 bits in that time at 500000
    // bit/s make a load of 25 %.
    const double s = double(elapsedNs) / 1e9;
    m_rxRate = roundHalfAway(double(m_rxInInterval) / s);
    m_txRate = roundHalfAway(double(m_txInInterval) / s);
    if (nominalBitRate != 0) {
        const double load = double(m_bitsInInterval) / (s * double(nominalBitRate)) * 100.0;
        // Batches can bring more estimated bits than the interval could carry, hence the upper
        // bound. Truncating shows 99.9 as 99.
        m_busLoad = int(qBound(0.0, std::trunc(load), 100.0));
    } else {
        m_busLoad = 0;
    }
    emit rateChanged();
    m_rxInInterval = 0;
    m_txInInterval = 0;
    m_bitsInInterval = 0;
}

void CanStatistics::updateTop5Statistics()
{
    if (m_pendingFrames.isEmpty())
        return;
    const QList<CanFrame> frames = std::exchange(m_pendingFrames, {});
    std::vector<quint32> candidates;
    candidates.reserve(size_t(frames.size()) + m_top5Ids.size());
    for (const CanFrame &frame : frames) {
        quint64 &count = m_idCounts[frame.canId];
        // Skips runs of one identifier to keep the list short: 5, 5, 7, 5 adds 5, 7, 5. The
        // repeats that remain are removed below.
        if (count++ == 0 || candidates.empty() || candidates.back() != frame.canId)
            candidates.push_back(frame.canId);
    }
    m_countedTotal += quint64(frames.size());
    if (m_countedTotal == 0)
        return;

    // Counts only grow between clears, so an identifier neither counted in this period nor
    // among the previous five cannot beat all of the previous five: the five largest lie
    // among those candidates. This keeps the tick proportional to the period's frames,
    // however many identifiers were seen. Ties come out in any order.
    candidates.insert(candidates.end(), m_top5Ids.begin(), m_top5Ids.end());
    // std::unique drops only neighbouring duplicates, so the sort must come first; otherwise one
    // identifier could fill two places.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    struct Entry { quint32 id; quint64 count; };
    std::vector<Entry> entries;
    entries.reserve(candidates.size());
    for (const quint32 id : candidates)
        entries.push_back({id, m_idCounts.value(id)});
    // With fewer than five identifiers, the sort's middle must not pass the end.
    const size_t kept = std::min<size_t>(5, entries.size());
    std::partial_sort(entries.begin(), entries.begin() + qsizetype(kept), entries.end(),
                      [](const Entry &a, const Entry &b) { return a.count > b.count; });
    m_top5Ids.clear();
    QStringList texts;
    for (size_t i = 0; i < kept; ++i) {
        m_top5Ids.push_back(entries[i].id);
        // The share is of all frames counted since the last clear, not of this period: 1 of 8 is
        // 12.5, shown as 13 %.
        const double share = double(entries[i].count) / double(m_countedTotal) * 100.0;
        texts << QStringLiteral("%1  -  %2%").arg(idText(entries[i].id)).arg(roundHalfAway(share));
    }
    while (texts.size() < 5)
        texts << QStringLiteral("---  -  0%");
    m_top5List = texts;
    emit top5ListChanged();
}

void CanStatistics::clearData()
{
    // The rate timer keeps its phase, so the next tick may come early. With the clock restarted,
    // 40 frames in the remaining 0.4 s still give 100 per second.
    m_rateClock.restart();
    m_countedTotal = 0;
    m_txCount = 0;
    m_rxCount = 0;
    m_isTransmitting = false;
    m_isReceiving = false;
    m_tec = m_rec = m_nodeState = m_lastErrorCode = 0;
    m_rxRate = m_txRate = m_busLoad = 0;
    m_rxInInterval = m_txInInterval = 0;
    m_bitsInInterval = 0;
    m_idCounts.clear();
    // Must go together with the counts, or the old identifiers would return as candidates with a
    // count of 0.
    m_top5Ids.clear();
    m_top5List.clear();
    // Frames still queued from before the clear would otherwise be counted at the next tick.
    m_pendingFrames.clear();
    emit statsChanged();
    emit countChanged();
    emit rateChanged();
    emit top5ListChanged();
}
