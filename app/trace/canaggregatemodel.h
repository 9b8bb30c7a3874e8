#pragma once

#include "canframe.h"

#include <QAbstractTableModel>
#include <QBitArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <map>
#include <vector>

class QSortFilterProxyModel;
class QTimer;

// The grouped trace: one row per kind of frame (identifier, channel, direction, format)
// with its newest frame, a frame count, the time since the group's previous frame and the
// payload bytes that changed. Frames update a working list at once; the rows the view sees
// are a copy brought up to date by a 33 ms sync that touches only what changed.
class CanAggregateModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct GroupKey
    {
        quint32 canId = 0;
        quint32 channel = 0;
        quint8 kindBits = 0; // 1 transmitted, 2 extended, 4 CAN FD, 8 remote, 16 error

        friend bool operator==(const GroupKey &a, const GroupKey &b)
        {
            return a.canId == b.canId && a.channel == b.channel && a.kindBits == b.kindBits;
        }
        friend size_t qHash(const GroupKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.canId, key.channel, key.kindBits);
        }
    };

    struct Group
    {
        CanFrame frame;
        quint64 lastSequence = 0;
        quint64 previousTimestampUs = 0;
        bool hasPrevious = false;
        QByteArray baseline;
        QBitArray changedBytes;
        quint64 count = 0;
    };

    // The groups of a trace in order of first appearance, with what counting needs.
    struct Grouping
    {
        QHash<GroupKey, int> index;
        std::map<quint64, quint64> seenSequences;
        std::vector<Group> groups;
        quint64 firstTimestampUs = 0;
        bool hasFirstTimestamp = false;
    };

    // What replaceFrames() swaps in: the working groups and the rows the view sees.
    struct Replacement
    {
        Grouping live;
        std::vector<Group> visible;
    };

    explicit CanAggregateModel(QObject *parent = nullptr);
    ~CanAggregateModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static GroupKey groupKey(const CanFrame &frame);
    // The grouped view of a whole trace, as replaceFrames() shows it. Touches nothing but
    // its result, so a large trace is grouped on a worker thread.
    static Replacement buildReplacement(const QList<CanFrame> &frames);

    // Hands over the grouping of exactly `frames`, built beforehand: the next
    // replaceFrames() of this same list swaps it in instead of grouping on this thread.
    void prepareReplacement(const QList<CanFrame> &frames, Replacement replacement);
    void dropPreparedReplacement();

    QList<CanFrame> filteredFrames(const QSortFilterProxyModel &proxy) const;
    QList<CanTraceAggregateRow> filteredSummary(const QSortFilterProxyModel &proxy) const;

    Q_INVOKABLE void resetRowHighlights(int row);
    Q_INVOKABLE void resetAllHighlights();

    bool isActive() const { return m_active; }
    bool isPaused() const { return m_paused; }
    int liveGroupCount() const { return int(m_live.groups.size()); }
    bool isSyncPending() const;

public slots:
    void updateFrame(qulonglong sequence, const CanFrame &frame);
    void replaceFrames(const QList<CanFrame> &frames);
    void clear();
    void setPaused(bool paused);
    void setActive(bool active);
    void setTimeDisplayMode(int mode);
    // The 33 ms sync tick.
    void syncNow() { refresh(false); }

signals:
    void groupsAppended(int firstSourceRow);

private:
    static int updateGroup(Grouping &state, quint64 sequence, const CanFrame &frame,
                           bool trackHighlights);
    static bool rememberFrameSequence(Grouping &state, quint64 sequence);
    void refresh(bool force);
    void updateSyncTimer();
    void resetGroupHighlights(int index);
    std::vector<int> filteredSourceRows(const QSortFilterProxyModel &proxy) const;
    void dropAll();

    Grouping m_live;
    std::vector<Group> m_visibleGroups;
    QSet<int> m_dirtyRows;
    QList<CanFrame> m_preparedFrames;
    Replacement m_prepared;
    bool m_hasPrepared = false;
    int m_timeDisplayMode = 0;
    QTimer *m_syncTimer = nullptr;
    bool m_paused = false;
    bool m_active = false;
};
