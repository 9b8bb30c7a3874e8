/*
 * Keeps the newest frames of a trace in a fixed ring that the table shows, and optionally archives
 * the whole trace through CanTraceHistory. stageFrame() numbers a frame, adds its record to the
 * archive batch and queues it in m_staging; a 50 ms tick moves the queue into the ring and reports
 * the rows in bulk. Transmit results arrive later and updateTxState() finds their frame by
 * tracking id. While m_historyMode is set the view reads m_page instead, and the ring goes on
 * filling without row signals.
 */
#include "trace/canmessagemodel.h"

#include "trace/cantracehistory.h"
#include "trace/framedisplay.h"
#include "trace/traceroles.h"
#include "trace/tracerecord.h"

#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

constexpr int kColumns = 8;
constexpr int kRefreshIntervalMs = 50;
constexpr qsizetype kFlushBatchBytes = 262143;
constexpr int kPageFrames = 10000;

// Direction 1 is a transmit, and id 0 means that no result can be matched to the frame.
bool isTracked(const CanFrame &frame) { return frame.direction == 1 && frame.txTrackId != 0; }
bool isAwaiting(const CanFrame &frame) { return frame.direction == 1 && frame.status == 0; }

} // namespace

CanMessageModel::CanMessageModel(QObject *parent, int capacity, bool history)
    : QAbstractTableModel(parent)
    , m_capacity(quint64(qBound(1, capacity, 100000)))
{
    qRegisterMetaType<CanFrame>();
    qRegisterMetaType<QList<CanFrame>>();
    // The ring has its full size from the start; m_count tells how many slots hold rows. The
    // capacity is at least 1, so the modulo steps are always defined.
    m_ring.resize(qsizetype(m_capacity));
    if (history) {
        m_history = new CanTraceHistory(nullptr, QString());
        // The stored message makes loadHistory() refuse further pages until clear() empties it.
        connect(m_history, &CanTraceHistory::failed, this, [this](const QString &message) {
            m_historyError = message;
            emit historyChanged();
        });
        connect(m_history, &CanTraceHistory::pageReady, this, &CanMessageModel::onPageReady);
    }
    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, &CanMessageModel::onRefreshTimer);
    m_refreshTimer->start(kRefreshIntervalMs);
}

CanMessageModel::~CanMessageModel()
{
    flushHistory();
    delete m_history; // serves every queued job, then removes the file
    m_history = nullptr;
}

// ---- table interface ----

int CanMessageModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_historyMode ? int(m_page.size()) : int(m_count);
}

int CanMessageModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

// The row must be below rowCount(). Page rows are copies, so a result that arrives later reaches
// the ring and the archive but not a page already shown.
const CanFrame &CanMessageModel::shownFrame(int row) const
{
    if (m_historyMode)
        return m_page.at(row);
    return m_ring.at(qsizetype(slotOfRow(quint64(row))));
}

QVariant CanMessageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    const int row = index.row();
    const quint64 seq = role == TraceRole::Seq ? viewFirstSequence() + quint64(row) : 0;
    std::optional<quint64> previous;
    // A time difference needs the frame before. Row 0 has none in the table, so the timestamp of
    // the frame just ahead of the ring or page is kept separately.
    if ((role == TraceRole::Time || role == TraceRole::TimeFull) && m_timeDisplayMode == DeltaTime) {
        if (row > 0)
            previous = shownFrame(row - 1).timestampUs;
        else
            previous = m_historyMode ? m_pagePredecessorTs : m_ringPredecessorTs;
    }
    return frameData(shownFrame(row), role, seq, TimeDisplayMode(m_timeDisplayMode),
                     m_relativeBase, previous);
}

QHash<int, QByteArray> CanMessageModel::roleNames() const
{
    return frameRoleNames();
}

QHash<int, QByteArray> CanMessageModel::frameRoleNames()
{
    static const QHash<int, QByteArray> names = {
        {TraceRole::Time, "time"},
        {TraceRole::Dir, "dir"},
        {TraceRole::Channel, "ch"},
        {TraceRole::CanId, "canId"},
        {TraceRole::Type, "type"},
        {TraceRole::Dlc, "dlc"},
        {TraceRole::Data, "data"},
        {TraceRole::IsError, "isError"},
        {TraceRole::Seq, "seq"},
        {TraceRole::Status, "status"},
        {TraceRole::TimeFull, "timeFull"},
        {TraceRole::IsExtended, "isExtended"},
        {TraceRole::IsFd, "isFd"},
        {TraceRole::IsRtr, "isRtr"},
        {TraceRole::TransferText, "transferText"},
        {TraceRole::StatusHint, "statusHint"},
        {TraceRole::ByteHighlights, "byteHighlights"},
        {TraceRole::FrameCount, "frameCount"},
    };
    return names;
}

QVariant CanMessageModel::frameData(const CanFrame &frame, int role, quint64 seq,
                                    TimeDisplayMode mode, qint64 relativeBase,
                                    std::optional<quint64> previousTs)
{
    switch (role) {
    case TraceRole::Time:
    case TraceRole::TimeFull: {
        const bool full = role == TraceRole::TimeFull;
        // A transmit without a timestamp has no time to show yet, unless its status is 1 or 2,
        // where even 0 is displayed.
        if (frame.direction == 1 && frame.timestampUs == 0 && frame.status != 1 && frame.status != 2)
            return QStringLiteral("--");
        switch (mode) {
        case AbsoluteTime:
            // The divisor is 24 hours in microseconds, so only the time within a day remains:
            // 90000000000 (25 hours) is shown as 1 hour.
            return FrameDisplay::formatMicroseconds(frame.timestampUs % 86400000000ULL, full);
        case RelativeTime:
            // Differences through unsigned arithmetic: defined for every input.
            return FrameDisplay::formatSignedMicroseconds(
                qint64(frame.timestampUs - quint64(relativeBase)), full, false);
        case DeltaTime: {
            // Time may run backwards between rows: 1500 after 2000 gives -500. Without a previous
            // frame the difference is 0.
            const qint64 delta = previousTs ? qint64(frame.timestampUs - *previousTs) : 0;
            return FrameDisplay::formatSignedMicroseconds(delta, full, true);
        }
        }
        return QVariant();
    }
    case TraceRole::Dir:
        return frame.direction == 1 ? QStringLiteral("Tx") : QStringLiteral("Rx");
    case TraceRole::Channel:
        // Channels are stored from 0 and shown from 1, which is also how the channel filter counts
        // them.
        return int(frame.channel + 1);
    case TraceRole::CanId:
        return FrameDisplay::identifierText(frame.canId, frame.isExtended);
    case TraceRole::Type:
        return FrameDisplay::typeText(frame);
    case TraceRole::Dlc:
        return int(frame.dlc);
    case TraceRole::Data:
        return FrameDisplay::dataText(frame.data);
    case TraceRole::IsError:
        return frame.isError;
    case TraceRole::Seq:
        return qulonglong(seq);
    case TraceRole::Status:
        return int(frame.status);
    case TraceRole::IsExtended:
        return frame.isExtended;
    case TraceRole::IsFd:
        return frame.isFd;
    case TraceRole::IsRtr:
        return frame.isRtr;
    case TraceRole::TransferText:
        return FrameDisplay::transferText(frame);
    case TraceRole::StatusHint:
        return FrameDisplay::statusHint(frame);
    // Has no entry in frameRoleNames(), so it is reached by number from C++, as the identifier
    // filter does.
    case TraceRole::RawId:
        return uint(frame.canId);
    default:
        return QVariant();
    }
}

// ---- staging and refresh ----

void CanMessageModel::seedRelativeBase(quint64 timestampUs)
{
    // Only the first timestamp counts as zero for relative times. Frames awaiting a result carry 0
    // and must not get here, or the base would be 0.
    if (!m_hasRelativeBase) {
        m_relativeBase = qint64(timestampUs);
        m_hasRelativeBase = true;
    }
}

// Frames enter the model here, whether received or sent. The order matters: the archive batch gets
// the frame first, then room is made in the queue, then the tracking id changes owner, and only
// then is the frame queued.
void CanMessageModel::stageFrame(const CanFrame &frame)
{
    // Sequences count from 1, while archive records and staging positions count from 0, so the
    // record of sequence 5 has index 4.
    const quint64 sequence = ++m_totalFrames;
    m_countersChanged = true;
    const bool tracked = isTracked(frame);
    const bool awaiting = isAwaiting(frame);

    if (m_history) {
        if (m_historyBatch.isEmpty())
            m_batchFirstIndex = sequence - 1;
        const qsizetype at = m_historyBatch.size();
        m_historyBatch.resize(at + TraceRecord::kSize);
        TraceRecord::encode(frame, m_historyBatch.data() + at);
        // Keeps a copy so that the record can be completed even after the frame has left both the
        // queue and the ring.
        if (awaiting && tracked)
            m_archivedPending.insert(frame.txTrackId, ArchivedPending{sequence, frame});
        if (m_historyBatch.size() > kFlushBatchBytes)
            flushHistory();
    }

    // The queue grows while the view is paused. It never holds more than one ring's worth, because
    // older frames would be pushed out of the ring anyway; m_stagingBase moves on with each frame
    // dropped.
    if (quint64(m_staging.size()) >= m_capacity) {
        const CanFrame &front = m_staging.front();
        m_stagingPredecessorTs = front.timestampUs;
        if (isTracked(front)) {
            // Only while the entry still names this frame: a newer frame may own the id.
            const auto it = m_stagedPosition.find(front.txTrackId);
            if (it != m_stagedPosition.end() && it.value() == m_stagingBase)
                m_stagedPosition.erase(it);
        }
        m_staging.pop_front();
        ++m_stagingBase;
    }

    if (tracked) {
        // Tracking ids restart with every connection: the newest staged frame owns the id,
        // so entries that name an older frame must not catch its results.
        m_ringSlot.remove(frame.txTrackId);
        m_deferredUpdates.remove(frame.txTrackId);
        // Stores the position in the whole trace, not in the queue, so it stays right as the front
        // is removed. With base 100 and five frames queued the new one is 105.
        m_stagedPosition.insert(frame.txTrackId, m_stagingBase + quint64(m_staging.size()));
    }
    m_staging.push_back(frame);
    m_pendingWork = true;

    // A frame awaiting its result is announced by archiveUpdate() when the result comes.
    if (awaiting)
        return;
    seedRelativeBase(frame.timestampUs);
    emit traceFrameChanged(sequence, frame);
}

void CanMessageModel::appendFrames(QList<CanFrame> newFrames)
{
    for (const CanFrame &frame : std::as_const(newFrames))
        stageFrame(frame);
}

void CanMessageModel::addTxMessageWithSeq(uint txTrackId, uint canId, bool isExt, bool isRtr,
                                          QByteArray data, int channel, bool isFd, bool isBrs)
{
    CanFrame frame;
    frame.txTrackId = txTrackId;
    frame.canId = canId;
    frame.isExtended = isExt;
    frame.isRtr = isRtr;
    frame.channel = channel;
    // CAN FD has no remote frames, and bit rate switching exists only in CAN FD, so contradictory
    // flags are dropped.
    frame.isFd = isFd && !isRtr;
    frame.isBrs = frame.isFd && isBrs;
    // A remote frame keeps the length of the data passed in, although the bytes themselves are not
    // stored.
    frame.dlc = quint8(data.size() & 0xFF);
    if (!isRtr)
        frame.data = data;
    frame.direction = 1;
    frame.status = TxStatus::AwaitingAck;
    frame.timestampUs = 0;
    frame.usbSeq = 0;
    stageFrame(frame);
}

// Runs one tick at once. While paused it still only writes the archive and reports counters; the
// queue stays where it is.
void CanMessageModel::flushBufferedFrames()
{
    onRefreshTimer();
}

// One tick works in a fixed order: write the archive batch, remove the oldest rows, insert the
// queued ones, then report changed rows. Row signals must bracket each step, and changed slots can
// be turned into row numbers only once the rows have settled.
void CanMessageModel::onRefreshTimer()
{
    flushHistory();
    if (!m_pendingWork || m_paused) {
        if (m_countersChanged) {
            m_countersChanged = false;
            emit historyChanged();
        }
        return;
    }

    const quint64 staged = quint64(m_staging.size());
    // The view is reading m_page, so row signals about the ring would describe rows it does not
    // show.
    const bool silent = m_historyMode;
    if (staged > 0) {
        if (m_count + staged > m_capacity) {
            // With capacity 1000, 990 rows and 30 queued frames, 20 rows go and the ring ends up
            // full. The queue never exceeds the capacity, so k never exceeds m_count.
            const quint64 k = m_count + staged - m_capacity;
            if (!silent)
                beginRemoveRows(QModelIndex(), 0, int(k - 1));
            for (quint64 i = 0; i < k; ++i) {
                const quint64 slot = firstSlot();
                const CanFrame &row = m_ring.at(qsizetype(slot));
                if (isTracked(row)) {
                    const auto it = m_ringSlot.find(row.txTrackId);
                    // A newer frame may have taken over the id, so the entry goes only if it names
                    // this slot.
                    if (it != m_ringSlot.end() && it.value() == slot)
                        m_ringSlot.erase(it);
                }
                m_dirtySlots.remove(slot);
                // After the loop this is the timestamp of the last row removed, which the new
                // first row measures its time difference from.
                m_ringPredecessorTs = row.timestampUs;
                --m_count;
            }
            if (!silent)
                endRemoveRows();
        }
        // A gap means frames were dropped from a full queue. That queue has just displaced the
        // whole ring, so the last dropped frame is the one before the new first row.
        if (m_movedUpTo < m_stagingBase)
            m_ringPredecessorTs = m_stagingPredecessorTs;

        if (!silent)
            beginInsertRows(QModelIndex(), int(m_count), int(m_count + staged - 1));
        while (!m_staging.empty()) {
            const quint64 index = m_stagingBase;
            CanFrame &slotFrame = m_ring[qsizetype(m_head)];
            slotFrame = std::move(m_staging.front());
            if (isTracked(slotFrame)) {
                const auto it = m_stagedPosition.find(slotFrame.txTrackId);
                // Ownership of the tracking id passes from the queue position to the ring slot, so
                // a later result finds the frame in its new place.
                if (it != m_stagedPosition.end() && it.value() == index) {
                    m_ringSlot.insert(slotFrame.txTrackId, m_head);
                    m_stagedPosition.erase(it);
                }
            }
            m_head = (m_head + 1) % m_capacity;
            if (m_count < m_capacity)
                ++m_count;
            m_staging.pop_front();
            ++m_stagingBase;
            m_movedUpTo = m_stagingBase;
        }
        if (!silent)
            endInsertRows();
    }

    if (!m_dirtySlots.isEmpty()) {
        std::vector<quint64> rows;
        rows.reserve(size_t(m_dirtySlots.size()));
        const quint64 first = firstSlot();
        for (const quint64 slot : std::as_const(m_dirtySlots)) {
            // Counts from the oldest slot around the end of the ring: with capacity 1000 and first
            // slot 990, slot 5 is row 15.
            const quint64 row = (slot + m_capacity - first) % m_capacity;
            if (row < m_count)
                rows.push_back(row);
        }
        // Cleared in history mode too, because showLatest() resets the model and the view then
        // reads all rows again.
        m_dirtySlots.clear();
        if (!silent && !rows.empty()) {
            std::sort(rows.begin(), rows.end());
            static const QList<int> roles = {TraceRole::Status, TraceRole::Time,
                                             TraceRole::TimeFull, TraceRole::TransferText,
                                             TraceRole::StatusHint};
            size_t runStart = 0;
            for (size_t i = 1; i <= rows.size(); ++i) {
                // Neighbouring rows share one signal: 3, 4, 5, 9 gives 3 to 5 and 9 to 9. The size
                // test comes first, so the last run is closed without reading past the end.
                if (i == rows.size() || rows[i] != rows[i - 1] + 1) {
                    emit dataChanged(index(int(rows[runStart]), 0),
                                     index(int(rows[i - 1]), kColumns - 1), roles);
                    runStart = i;
                }
            }
        }
    }

    m_pendingWork = !m_staging.empty();
    m_countersChanged = false;
    emit historyChanged();
    if (!m_historyMode)
        emit displayBatchUpdated();
}

void CanMessageModel::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    if (paused) {
        // Shows what has arrived so far; once the flag is set a tick no longer moves rows.
        onRefreshTimer();
        m_paused = true;
    } else {
        // Must be cleared before the waiting results are replayed, or updateTxState() would put
        // them off again.
        m_paused = false;
        const QHash<quint32, TxUpdate> deferred = std::exchange(m_deferredUpdates, {});
        for (auto it = deferred.cbegin(); it != deferred.cend(); ++it)
            updateTxState(it.key(), it.value());
        onRefreshTimer();
    }
    emit tracePaused(m_paused);
}

// Empties the ring, the queue and their lookups. Old frames stay in their slots but are out of
// reach with m_count at 0. The caller must set m_movedUpTo and m_totalFrames to match
// m_stagingBase.
void CanMessageModel::resetTraceState()
{
    m_head = 0;
    m_count = 0;
    m_staging.clear();
    m_stagingBase = 0;
    m_stagedPosition.clear();
    m_deferredUpdates.clear();
    m_ringSlot.clear();
    m_dirtySlots.clear();
}

void CanMessageModel::clear()
{
    beginResetModel();
    resetTraceState();
    m_relativeBase = 0;
    m_hasRelativeBase = false;
    m_pendingWork = false;
    m_totalFrames = 0;
    m_movedUpTo = 0;
    m_ringPredecessorTs.reset();
    m_stagingPredecessorTs.reset();
    m_historyBatch.clear();
    m_archivedPending.clear();
    if (m_history)
        m_history->clear();
    // A page still on its way carries the old token and is ignored by onPageReady().
    ++m_pageToken;
    m_historyMode = false;
    m_historyBusy = false;
    m_page.clear();
    m_pagePredecessorTs.reset();
    m_historyError.clear();
    m_countersChanged = false;
    endResetModel();
    emit historyChanged();
    emit displayBatchUpdated();
    emit traceCleared();
}

void CanMessageModel::replaceFrames(const QList<CanFrame> &frames)
{
    clear();
    beginResetModel();
    resetTraceState();
    const quint64 n = quint64(frames.size());
    const quint64 kept = qMin(n, m_capacity);
    // Keeps the newest frames. With 120000 frames and capacity 100000, row 0 is index 20000,
    // sequence 20001, and index 19999 supplies the timestamp before it.
    for (quint64 i = 0; i < kept; ++i) {
        CanFrame &slot = m_ring[qsizetype(i)];
        slot = frames.at(qsizetype(n - kept + i));
        // Loaded frames await nothing, and an old id could otherwise catch the result of a new
        // transmit.
        slot.txTrackId = 0;
    }
    m_count = kept;
    m_head = kept % m_capacity;
    // The three counters agree because nothing is queued, so the next frame gets sequence n + 1.
    m_stagingBase = m_totalFrames = m_movedUpTo = n;
    if (n > m_capacity)
        m_ringPredecessorTs = frames.at(qsizetype(n - m_capacity - 1)).timestampUs;
    // The worker encodes and writes the whole list; it is never refused for its size.
    if (m_history)
        m_history->writeFrames(frames);
    if (n > 0) {
        m_relativeBase = qint64(frames.first().timestampUs);
        m_hasRelativeBase = true;
    } else {
        m_relativeBase = 0;
        m_hasRelativeBase = false;
    }
    m_pendingWork = false;
    endResetModel();
    emit historyChanged();
    emit displayBatchUpdated();
    emit traceReplaced(frames);
}

void CanMessageModel::setTimeDisplayMode(int modeIndex)
{
    if (modeIndex < AbsoluteTime || modeIndex > DeltaTime || modeIndex == m_timeDisplayMode)
        return;
    m_timeDisplayMode = modeIndex;
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0), {TraceRole::Time, TraceRole::TimeFull});
}

// ---- history ----

void CanMessageModel::flushHistory()
{
    if (!m_history || m_historyBatch.isEmpty())
        return;
    // Leaves the batch empty, which makes the next staged frame set a new first index.
    m_history->write(m_batchFirstIndex, std::exchange(m_historyBatch, QByteArray()));
}

// Replaces the frame's record with one that carries the result. The signal goes out even without
// an archive, since listeners rely on it to learn of completed transmits.
void CanMessageModel::archiveUpdate(const CanFrame &frame, quint64 sequence)
{
    if (m_history) {
        // The rewrite must queue after the write that holds the frame's first record.
        flushHistory();
        m_history->write(sequence - 1, CanTraceHistory::encode(frame));
    }
    emit traceFrameChanged(sequence, frame);
}

// Asks for a page that starts at a position counted from 0, clamped to the trace. The rows change
// only when onPageReady() gets the answer.
void CanMessageModel::loadHistory(quint64 start, int count)
{
    if (!m_history || m_totalFrames == 0 || !m_historyError.isEmpty())
        return;
    flushHistory();
    m_historyBusy = true;
    const quint64 begin = qMin(start, m_totalFrames - 1);
    m_pageRequestStart = begin;
    const quint64 n = qMin(quint64(qMax(count, 0)), m_totalFrames - begin);
    ++m_pageToken;
    // One extra frame in front supplies the first row's time difference: start 20000 with 10000
    // frames requests 10001 from 19999.
    if (begin > 0)
        m_history->requestPage(begin - 1, int(n + 1), m_pageToken);
    else
        m_history->requestPage(0, int(n), m_pageToken);
    emit historyChanged();
}

void CanMessageModel::onPageReady(qulonglong token, qulonglong first, QList<CanFrame> frames,
                                  QString error)
{
    // Each request, and a return to the live rows, raises the token, so only the latest request
    // may change the view.
    if (token != m_pageToken)
        return;
    m_historyBusy = false;
    if (!error.isEmpty()) {
        m_historyError = error;
        emit historyChanged();
        return;
    }
    // The answer starts before the requested position, so its first frame is the extra one and
    // does not become a row.
    if (first < m_pageRequestStart && !frames.isEmpty()) {
        m_pagePredecessorTs = frames.takeFirst().timestampUs;
        first += 1;
    } else {
        m_pagePredecessorTs.reset();
    }
    beginResetModel();
    m_historyMode = true;
    m_page = std::move(frames);
    m_pageFirstIndex = first;
    endResetModel();
    emit historyChanged();
    emit displayBatchUpdated();
}

void CanMessageModel::showHistoryAt(qulonglong sequence)
{
    // Sequence 0 is treated as 1, which keeps the subtraction from wrapping around.
    loadHistory(qMax<qulonglong>(sequence, 1) - 1, kPageFrames);
}

void CanMessageModel::showPreviousHistoryPage()
{
    const quint64 firstShown = viewFirstSequence();
    if (rowCount() == 0 || firstShown <= 1)
        return;
    const quint64 a = firstShown - 1;
    // The page ends just before the first shown row. From sequence 4001 that is start 0 with 4000
    // frames; taking the larger value first keeps the unsigned difference from wrapping.
    loadHistory(qMax<quint64>(a, kPageFrames) - kPageFrames, int(qMin<quint64>(a, kPageFrames)));
}

void CanMessageModel::showNextHistoryPage()
{
    // The last sequence shown, read as a position from 0, is the next frame: after 20000 comes
    // position 20000, sequence 20001.
    if (rowCount() > 0 && viewLastSequence() < m_totalFrames)
        loadHistory(viewLastSequence(), kPageFrames);
    else if (rowCount() == 0 && m_totalFrames != 0)
        loadHistory(0, kPageFrames);
    else
        showLatest();
}

void CanMessageModel::showLatest()
{
    ++m_pageToken;
    m_historyBusy = false;
    if (m_historyMode) {
        beginResetModel();
        m_historyMode = false;
        m_page.clear();
        endResetModel();
    }
    emit historyChanged();
    emit displayBatchUpdated();
}

// Switches to a page that equals the current ring rows, so the view needs no reset and stays still
// while the ring fills on.
void CanMessageModel::freezeView()
{
    if (m_historyMode)
        return;
    QList<CanFrame> rows;
    rows.reserve(qsizetype(m_count));
    for (quint64 r = 0; r < m_count; ++r)
        rows.append(m_ring.at(qsizetype(slotOfRow(r))));
    m_page = std::move(rows);
    m_historyMode = true;
    m_pageFirstIndex = m_movedUpTo - m_count;
    m_pagePredecessorTs = m_ringPredecessorTs;
    emit historyChanged();
}

qulonglong CanMessageModel::viewFirstSequence() const
{
    if (m_historyMode)
        return m_page.isEmpty() ? 0 : m_pageFirstIndex + 1;
    // Queued frames are not counted. With 120000 frames moved and 100000 rows the first is 20001;
    // 0 means there are no rows.
    return m_count == 0 ? 0 : m_movedUpTo - m_count + 1;
}

qulonglong CanMessageModel::viewLastSequence() const
{
    const int rows = rowCount();
    return rows == 0 ? 0 : viewFirstSequence() + quint64(rows) - 1;
}

QList<CanFrame> CanMessageModel::snapshotFrames() const
{
    if (m_history) {
        auto *self = const_cast<CanMessageModel *>(this);
        // The batch must be handed over first, or the newest frames would be missing from the
        // archive's answer.
        self->flushHistory();
        return m_history->snapshot(m_totalFrames);
    }
    QList<CanFrame> frames;
    frames.reserve(qsizetype(m_count + quint64(m_staging.size())));
    for (quint64 r = 0; r < m_count; ++r) {
        const quint64 slot = slotOfRow(r);
        CanFrame frame = m_ring.at(qsizetype(slot));
        if (frame.direction == 1 && frame.txTrackId != 0) {
            // Only the row that owns the id takes its deferred result.
            const auto owner = m_ringSlot.constFind(frame.txTrackId);
            const auto update = m_deferredUpdates.constFind(frame.txTrackId);
            if (owner != m_ringSlot.cend() && owner.value() == slot
                && update != m_deferredUpdates.cend()) {
                frame.status = update->status;
                if (update->hasTimestamp)
                    frame.timestampUs = update->timestampUs;
            }
        }
        frames.append(frame);
    }
    for (const CanFrame &frame : m_staging)
        frames.append(frame);
    // Ring and queue together can hold twice the capacity, so the oldest frames are cut off.
    if (quint64(frames.size()) > m_capacity)
        frames.remove(0, frames.size() - qsizetype(m_capacity));
    return frames;
}

QFuture<QList<CanFrame>> CanMessageModel::snapshotFramesAsync()
{
    flushHistory();
    if (m_history)
        return m_history->snapshotAsync(m_totalFrames);
    // Without an archive the list is built on this thread and the future returned is already
    // finished.
    QPromise<QList<CanFrame>> promise;
    promise.start();
    promise.addResult(snapshotFrames());
    promise.finish();
    return promise.future();
}

// ---- transmit results ----

void CanMessageModel::updateTxStatus(qulonglong seqNumber, int status)
{
    updateTxState(seqNumber, TxUpdate{status, false, 0});
}

void CanMessageModel::updateTxResult(qulonglong seqNumber, int status, qulonglong timestampUs)
{
    updateTxState(seqNumber, TxUpdate{status, true, timestampUs});
}

// Looks for the frame in three places, because it may be in the archive and also in the queue or
// the ring. The queue is asked before the ring, as the newest frame owns the id. An unknown id
// changes nothing.
void CanMessageModel::updateTxState(quint64 id, const TxUpdate &update)
{
    const quint32 key = quint32(id & 0xFFFFFFFFu);
    bool archived = false;

    // 1. The history record.
    const auto pending = m_archivedPending.find(key);
    if (pending != m_archivedPending.end()) {
        pending->frame.status = update.status;
        if (update.hasTimestamp) {
            pending->frame.timestampUs = update.timestampUs;
            // True when the frame has just left the ring and stands right before row 0, as
            // sequence 20000 does when row 0 is 20001. That row's time difference changes, so it
            // is marked for redrawing.
            if (m_count > 0 && pending->sequence == m_movedUpTo - m_count) {
                m_ringPredecessorTs = update.timestampUs;
                m_dirtySlots.insert(firstSlot());
                m_pendingWork = true;
            }
            if (!m_staging.empty() && pending->sequence == m_stagingBase)
                m_stagingPredecessorTs = update.timestampUs;
        }
        // Copied out because the entry may be erased next. Status 0 keeps the entry, so a later
        // result can still complete the record.
        const ArchivedPending entry = pending.value();
        if (update.status != 0)
            m_archivedPending.erase(pending);
        archiveUpdate(entry.frame, entry.sequence);
        archived = true;
    }

    // 2. The staged copy.
    const auto staged = m_stagedPosition.constFind(key);
    if (staged != m_stagedPosition.cend()) {
        const quint64 index = staged.value();
        if (index >= m_stagingBase && index - m_stagingBase < quint64(m_staging.size())) {
            CanFrame &frame = m_staging[size_t(index - m_stagingBase)];
            frame.status = update.status;
            if (update.hasTimestamp)
                frame.timestampUs = update.timestampUs;
            // Step 1 has already written and announced the frame if archived is set. The copy
            // stays valid even if a connected slot changes the queue.
            if (!archived)
                archiveUpdate(CanFrame(frame), index + 1);
            if (update.hasTimestamp)
                seedRelativeBase(update.timestampUs);
            m_pendingWork = true;
        }
        // The id belongs to the queued frame, so the ring is not searched.
        return;
    }

    // 3. The shown row.
    const auto ringSlot = m_ringSlot.constFind(key);
    if (ringSlot == m_ringSlot.cend())
        return;
    const quint64 slot = ringSlot.value();
    const quint64 row = (slot + m_capacity - firstSlot()) % m_capacity;
    if (row >= m_count)
        return;
    const quint64 sequence = m_movedUpTo - m_count + row + 1;

    // Shown rows must not change while paused. The archive gets the result now and the ring gets
    // it from setPaused(false); a later result for the same id replaces the one waiting.
    if (m_paused) {
        if (!archived) {
            CanFrame copy = m_ring.at(qsizetype(slot));
            copy.status = update.status;
            if (update.hasTimestamp)
                copy.timestampUs = update.timestampUs;
            archiveUpdate(copy, sequence);
        }
        m_deferredUpdates.insert(key, update);
        return;
    }

    CanFrame &frame = m_ring[qsizetype(slot)];
    // A repeated result that changes nothing causes no redraw.
    if (frame.status == update.status) {
        if (!update.hasTimestamp || update.timestampUs == frame.timestampUs)
            return;
        frame.timestampUs = update.timestampUs;
    } else {
        frame.status = update.status;
        if (update.hasTimestamp)
            frame.timestampUs = update.timestampUs;
    }
    if (!archived)
        archiveUpdate(CanFrame(frame), sequence);
    m_dirtySlots.insert(slot);
    if (update.hasTimestamp) {
        const quint64 next = (slot + 1) % m_capacity;
        // The following row's time difference depends on this timestamp. If the next slot is
        // m_head, this is the newest row and nothing follows it.
        if (next != m_head)
            m_dirtySlots.insert(next);
        seedRelativeBase(update.timestampUs);
    }
    m_pendingWork = true;
}
