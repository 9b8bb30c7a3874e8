/*
 * Collects frames into groups, one table row per group, in order of first arrival. updateFrame()
 * changes m_live at once, while refresh(), driven by a timer, copies the changes to
 * m_visibleGroups, which is what views read. A row number means the same group in both vectors,
 * and between resets groups are only appended, so the visible rows always match the front of the
 * live ones. Pausing or deactivating stops the copying but not the counting. A whole trace can be
 * grouped ahead with buildReplacement(), parked with prepareReplacement() and swapped in by
 * replaceFrames().
 */
#include "trace/canaggregatemodel.h"

#include "trace/canmessagemodel.h"
#include "trace/traceroles.h"

#include <QSortFilterProxyModel>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

constexpr int kColumns = 8;
constexpr int kSyncIntervalMs = 33;

// Freeing a few million groups takes longer than a frame of the window: large sets are
// freed on a worker thread (their byte arrays' counts are atomic).
void releaseLater(CanAggregateModel::Grouping grouping, std::vector<CanAggregateModel::Group> visible)
{
    // Up to this many groups, live and visible together, are freed right here when the parameters
    // go out of scope.
    constexpr size_t kFreeInPlace = 4096;
    if (grouping.groups.size() + visible.size() <= kFreeInPlace)
        return;
    auto garbage = std::make_shared<std::pair<CanAggregateModel::Grouping, std::vector<CanAggregateModel::Group>>>(
        std::move(grouping), std::move(visible));
    // The pointer is moved into the task, so the calling thread keeps no reference and the last
    // one is dropped on the worker.
    QThreadPool::globalInstance()->start([garbage = std::move(garbage)]() mutable { garbage.reset(); });
}

} // namespace

CanAggregateModel::CanAggregateModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_syncTimer = new QTimer(this);
    m_syncTimer->setInterval(kSyncIntervalMs);
    connect(m_syncTimer, &QTimer::timeout, this, [this] { refresh(false); });
}

CanAggregateModel::~CanAggregateModel() = default;

int CanAggregateModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_visibleGroups.size());
}

int CanAggregateModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant CanAggregateModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    const Group &group = m_visibleGroups[size_t(index.row())];
    if (role == TraceRole::FrameCount)
        return qulonglong(group.count);
    if (role == TraceRole::ByteHighlights) {
        // The two lengths can differ: the marks are empty after a reset and stay longer when the
        // payload shrinks. With 8 marks and a 4-byte frame, 4 strengths are returned.
        const qsizetype n = qMin<qsizetype>(group.frame.data.size(), group.changedBytes.size());
        QVariantList strengths;
        strengths.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            strengths.append(group.changedBytes.testBit(i) ? 1.0 : 0.0);
        return strengths;
    }
    // The previous time is that of the same group's preceding frame, not of the preceding frame in
    // the trace.
    const std::optional<quint64> previous =
        group.hasPrevious ? std::optional<quint64>(group.previousTimestampUs) : std::nullopt;
    return CanMessageModel::frameData(group.frame, role, group.lastSequence,
                                      CanMessageModel::TimeDisplayMode(m_timeDisplayMode),
                                      m_live.hasFirstTimestamp ? qint64(m_live.firstTimestampUs) : 0,
                                      previous);
}

QHash<int, QByteArray> CanAggregateModel::roleNames() const
{
    return CanMessageModel::frameRoleNames();
}

CanAggregateModel::GroupKey CanAggregateModel::groupKey(const CanFrame &frame)
{
    GroupKey key;
    key.canId = frame.canId;
    key.channel = quint32(frame.channel);
    // Frames with the same identifier still get separate rows when their kind differs. An extended
    // FD transmit gives 1 + 2 + 4 = 7, and the same frame received gives 6.
    key.kindBits = quint8((frame.direction == 1 ? 1 : 0) | (frame.isExtended ? 2 : 0)
                          | (frame.isFd ? 4 : 0) | (frame.isRtr ? 8 : 0) | (frame.isError ? 16 : 0));
    return key;
}

bool CanAggregateModel::rememberFrameSequence(Grouping &state, quint64 s)
{
    auto next = state.seenSequences.upper_bound(s);
    if (next != state.seenSequences.begin()) {
        auto previous = std::prev(next);
        if (previous->second >= s)
            return false;
        if (previous->second == s - 1) {
            if (next != state.seenSequences.end() && next->first == s + 1) {
                previous->second = next->second;
                state.seenSequences.erase(next);
            } else {
                previous->second = s;
            }
            return true;
        }
    }
    // The map is keyed by the start of a range, so growing one downwards means taking it out and
    // inserting it again: 5..6 plus 4 becomes 4..6.
    if (next != state.seenSequences.end() && next->first == s + 1) {
        const quint64 last = next->second;
        state.seenSequences.erase(next);
        state.seenSequences.emplace(s, last);
    } else {
        state.seenSequences.emplace(s, s);
    }
    return true;
}

// Returns the row whose content changed, or -1 when there is nothing to show.
int CanAggregateModel::updateGroup(Grouping &state, quint64 sequence, const CanFrame &frame,
                                   bool trackHighlights)
{
    // A transmit awaiting its result is counted only when its result arrives.
    if (frame.direction == 1 && frame.status == 0)
        return -1;
    if (!state.hasFirstTimestamp) {
        state.firstTimestampUs = frame.timestampUs;
        state.hasFirstTimestamp = true;
    }
    // This must come after the check for a waiting transmit: had its sequence been remembered
    // there, the result arriving under the same number would not count as new.
    const bool isNew = rememberFrameSequence(state, sequence);
    const GroupKey key = groupKey(frame);
    const auto found = state.index.constFind(key);
    if (found == state.index.cend()) {
        const int position = int(state.groups.size());
        state.index.insert(key, position);
        Group group;
        group.frame = frame;
        group.lastSequence = sequence;
        group.baseline = frame.data;
        group.count = 1;
        state.groups.push_back(std::move(group));
        return position;
    }

    const int position = found.value();
    Group &group = state.groups[size_t(position)];
    if (isNew) {
        group.count += 1;
        if (sequence < group.lastSequence)
            return position; // a late frame: counted, but the shown frame stays
    } else if (sequence < group.lastSequence) {
        return -1;
    }
    // A repeated sequence updates the shown frame if its status or time changed, but leaves the
    // count, the previous time and the marks alone.
    if (sequence == group.lastSequence) {
        if (frame.status == group.frame.status && frame.timestampUs == group.frame.timestampUs)
            return -1;
    } else if (sequence > group.lastSequence) {
        // Read before group.frame is overwritten below.
        group.previousTimestampUs = group.frame.timestampUs;
        group.hasPrevious = true;
        if (trackHighlights) {
            const QByteArray &payload = frame.data;
            // The baseline stays put until a reset, so marks add up: with baseline 01 02, a
            // payload 01 05 marks byte 1, and a return to 01 02 keeps the mark. Bytes past the
            // baseline's end count as changed.
            if (payload != group.baseline) {
                if (group.changedBytes.size() < payload.size())
                    group.changedBytes.resize(payload.size());
                const qsizetype baseLength = group.baseline.size();
                for (qsizetype m = 0; m < payload.size(); ++m) {
                    if (m >= baseLength || payload.at(m) != group.baseline.at(m))
                        group.changedBytes.setBit(m);
                }
            }
        } else {
            // Without tracking, the baseline follows the newest frame. A loaded trace thus starts
            // unmarked, and later live frames are compared with its last payload.
            group.baseline = frame.data;
        }
    }
    group.frame = frame;
    group.lastSequence = sequence;
    return position;
}

void CanAggregateModel::updateFrame(qulonglong sequence, const CanFrame &frame)
{
    const int position = updateGroup(m_live, sequence, frame, true);
    if (position < 0)
        return;
    // A group not yet visible needs no dirty mark, because refresh() appends it whole.
    if (position < int(m_visibleGroups.size()))
        m_dirtyRows.insert(position);
    // A running timer is not restarted, otherwise a steady stream of frames would keep postponing
    // the refresh.
    if (m_active && !m_paused && !m_syncTimer->isActive())
        m_syncTimer->start();
}

bool CanAggregateModel::isSyncPending() const
{
    return !m_dirtyRows.isEmpty() || m_visibleGroups.size() < m_live.groups.size();
}

void CanAggregateModel::updateSyncTimer()
{
    if (!m_active || m_paused || !isSyncPending())
        m_syncTimer->stop();
    else if (!m_syncTimer->isActive())
        m_syncTimer->start();
}

// force overrides the inactive state but not a pause.
void CanAggregateModel::refresh(bool force)
{
    if (m_paused || (!m_active && !force)) {
        m_syncTimer->stop();
        return;
    }
    if (!m_dirtyRows.isEmpty()) {
        std::vector<int> rows(m_dirtyRows.cbegin(), m_dirtyRows.cend());
        m_dirtyRows.clear();
        for (const int row : rows)
            m_visibleGroups[size_t(row)] = m_live.groups[size_t(row)];
        // Sorted rows let neighbours share one signal: 2, 3, 4 and 7 give 2..4 and 7..7. The extra
        // pass at i == rows.size() closes the last run, and the empty role list means that all
        // roles changed.
        std::sort(rows.begin(), rows.end());
        size_t runStart = 0;
        for (size_t i = 1; i <= rows.size(); ++i) {
            if (i == rows.size() || rows[i] != rows[i - 1] + 1) {
                emit dataChanged(index(rows[runStart], 0), index(rows[i - 1], 0), {});
                runStart = i;
            }
        }
    }
    const int visible = int(m_visibleGroups.size());
    const int live = int(m_live.groups.size());
    if (visible < live) {
        beginInsertRows(QModelIndex(), visible, live - 1);
        m_visibleGroups.insert(m_visibleGroups.end(), m_live.groups.begin() + visible,
                               m_live.groups.end());
        endInsertRows();
        // Sent after endInsertRows(), so receivers can already use the new rows, starting at the
        // given one.
        emit groupsAppended(visible);
    }
    // The copies now match, so this normally stops the timer until updateFrame() starts it again.
    updateSyncTimer();
}

// Callers wrap this in a model reset, since the rows vanish without a signal. Dirty rows must go
// too, or refresh() would index into the emptied vectors.
void CanAggregateModel::dropAll()
{
    releaseLater(std::exchange(m_live, Grouping()), std::exchange(m_visibleGroups, {}));
    m_dirtyRows.clear();
}

void CanAggregateModel::clear()
{
    beginResetModel();
    dropAll();
    endResetModel();
    m_syncTimer->stop();
}

CanAggregateModel::Replacement CanAggregateModel::buildReplacement(const QList<CanFrame> &frames)
{
    Replacement next;
    // Sequences are positions counted from 1, and a skipped transmit still uses up its number.
    // After the swap these numbers count as seen, so a live frame that continues the trace needs a
    // higher one.
    for (qsizetype i = 0; i < frames.size(); ++i)
        updateGroup(next.live, quint64(i) + 1, frames.at(i), false);
    next.visible = next.live.groups;
    return next;
}

void CanAggregateModel::prepareReplacement(const QList<CanFrame> &frames, Replacement replacement)
{
    dropPreparedReplacement();
    // Holding the list keeps its buffer alive, so no other list can get the same address, and a
    // change to the caller's copy detaches it. replaceFrames() relies on both when it compares
    // pointers.
    m_preparedFrames = frames;
    m_prepared = std::move(replacement);
    m_hasPrepared = true;
}

void CanAggregateModel::dropPreparedReplacement()
{
    if (!m_hasPrepared)
        return;
    m_hasPrepared = false;
    Replacement dropped = std::exchange(m_prepared, Replacement());
    releaseLater(std::move(dropped.live), std::move(dropped.visible));
    m_preparedFrames = QList<CanFrame>();
}

void CanAggregateModel::replaceFrames(const QList<CanFrame> &frames)
{
    // A shared list is the very trace that was grouped beforehand.
    const bool prepared = m_hasPrepared && m_preparedFrames.size() == frames.size()
        && m_preparedFrames.constData() == frames.constData();
    Replacement next;
    if (prepared) {
        next = std::exchange(m_prepared, Replacement());
        m_hasPrepared = false;
        m_preparedFrames = QList<CanFrame>();
    } else {
        // Grouping happens before the reset begins, so the old rows remain valid until the
        // finished result is moved in.
        next = buildReplacement(frames);
    }
    beginResetModel();
    dropAll();
    m_live = std::move(next.live);
    m_visibleGroups = std::move(next.visible);
    endResetModel();
    updateSyncTimer();
}

void CanAggregateModel::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    if (paused) {
        // One last forced sync, made before the flag is set because refresh() does nothing while
        // paused. The frozen view thus holds everything counted so far, even if the model is
        // inactive.
        refresh(true);
        m_paused = true;
        // With the flag set this just stops the timer.
        refresh(false);
    } else {
        m_paused = false;
        refresh(false);
    }
}

void CanAggregateModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    // Activation shows at once what gathered meanwhile, unless paused. Deactivation stops the
    // timer.
    refresh(false);
}

void CanAggregateModel::setTimeDisplayMode(int mode)
{
    if (mode < 0 || mode > 2 || mode == m_timeDisplayMode)
        return;
    m_timeDisplayMode = mode;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0),
                         {TraceRole::Time, TraceRole::TimeFull});
}

void CanAggregateModel::resetGroupHighlights(int i)
{
    Group &live = m_live.groups[size_t(i)];
    if (i < int(m_visibleGroups.size())) {
        Group &visible = m_visibleGroups[size_t(i)];
        // The baseline is the payload on screen, not the newest one. If 01 is shown while 02 waits
        // behind a pause, the next frame with 02 marks the byte as changed.
        live.baseline = visible.frame.data;
        visible.changedBytes.clear();
    } else {
        live.baseline = live.frame.data;
    }
    live.changedBytes.clear();
}

void CanAggregateModel::resetRowHighlights(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    resetGroupHighlights(row);
    emit dataChanged(index(row, 0), index(row, 0), {TraceRole::ByteHighlights});
}

void CanAggregateModel::resetAllHighlights()
{
    // Groups that are not visible yet are reset too, or they would appear with old marks. The
    // signal covers visible rows only.
    for (int i = 0; i < int(m_live.groups.size()); ++i)
        resetGroupHighlights(i);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {TraceRole::ByteHighlights});
}

// The proxy must sit directly on this model, otherwise the result is empty.
std::vector<int> CanAggregateModel::filteredSourceRows(const QSortFilterProxyModel &proxy) const
{
    std::vector<int> rows;
    if (proxy.sourceModel() != this)
        return rows;
    const int n = proxy.rowCount();
    rows.reserve(size_t(n));
    for (int r = 0; r < n; ++r) {
        const QModelIndex source = proxy.mapToSource(proxy.index(r, 0));
        if (source.isValid() && source.row() < int(m_visibleGroups.size()))
            rows.push_back(source.row());
    }
    // The order is that of the newest shown frame in each group, whatever sorting the proxy uses:
    // last sequences 9 and 4 come out as 4, 9.
    std::sort(rows.begin(), rows.end(), [this](int a, int b) {
        return m_visibleGroups[size_t(a)].lastSequence < m_visibleGroups[size_t(b)].lastSequence;
    });
    return rows;
}

QList<CanFrame> CanAggregateModel::filteredFrames(const QSortFilterProxyModel &proxy) const
{
    QList<CanFrame> frames;
    // Frames come from the visible copy, so while paused the result matches the frozen view.
    for (const int row : filteredSourceRows(proxy))
        frames.append(m_visibleGroups[size_t(row)].frame);
    return frames;
}

QList<CanTraceAggregateRow> CanAggregateModel::filteredSummary(const QSortFilterProxyModel &proxy) const
{
    QList<CanTraceAggregateRow> rows;
    for (const int row : filteredSourceRows(proxy)) {
        const Group &group = m_visibleGroups[size_t(row)];
        rows.append(CanTraceAggregateRow{group.frame, group.count});
    }
    return rows;
}
