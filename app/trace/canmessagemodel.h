/*
 * Declares a Qt table model that shows CAN frames as rows, either live or from pages of stored
 * history. Frames and transmit results come in through slots, and the view reads rows back through
 * the model functions. A row's place in the ring is not stored but computed from the head and the
 * count, so those two must stay in step with the ring's contents. Page state is held apart from
 * the ring. The six properties share one notify signal, so bindings miss a change that is made
 * without emitting it.
 */
#pragma once

#include "canframe.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

#include <deque>
#include <optional>

class CanTraceHistory;
class QTimer;

// The live trace: numbers every frame, keeps the newest `capacity` frames in a fixed ring
// of shown rows, stores every frame in the on-disk history, follows transmit results to
// their rows, and reports changes to the view in one batch per 50 ms refresh.
class CanMessageModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(qulonglong totalFrames READ totalFrames NOTIFY historyChanged)
    Q_PROPERTY(qulonglong viewFirstSequence READ viewFirstSequence NOTIFY historyChanged)
    Q_PROPERTY(qulonglong viewLastSequence READ viewLastSequence NOTIFY historyChanged)
    Q_PROPERTY(bool historyMode READ historyMode NOTIFY historyChanged)
    Q_PROPERTY(bool historyBusy READ historyBusy NOTIFY historyChanged)
    Q_PROPERTY(QString historyError READ historyError NOTIFY historyChanged)

public:
    // The numbers are fixed because setTimeDisplayMode takes the mode, and m_timeDisplayMode keeps
    // it, as a plain int: 2 must go on meaning DeltaTime.
    enum TimeDisplayMode { AbsoluteTime = 0, RelativeTime = 1, DeltaTime = 2 };
    Q_ENUM(TimeDisplayMode)

    struct TxUpdate
    {
        int status = 0;
        // Tells a result without a time from one whose time is 0.
        bool hasTimestamp = false;
        quint64 timestampUs = 0; // the acknowledgement time
    };

    struct ArchivedPending
    {
        quint64 sequence = 0;
        CanFrame frame;
    };

    explicit CanMessageModel(QObject *parent = nullptr, int capacity = 100000, bool history = true);
    ~CanMessageModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QHash<int, QByteArray> frameRoleNames();
    // Static, so everything that depends on a frame's place in the trace has to be passed in. An
    // empty previousTs means there is no earlier frame, which a timestamp of 0 could not express.
    static QVariant frameData(const CanFrame &frame, int role, quint64 seq, TimeDisplayMode mode,
                              qint64 relativeBase, std::optional<quint64> previousTs);

    void replaceFrames(const QList<CanFrame> &frames);
    QList<CanFrame> snapshotFrames() const;
    QFuture<QList<CanFrame>> snapshotFramesAsync();

    quint64 capacity() const { return m_capacity; }
    qulonglong totalFrames() const { return m_totalFrames; }
    qulonglong viewFirstSequence() const;
    qulonglong viewLastSequence() const;
    bool historyMode() const { return m_historyMode; }
    bool historyBusy() const { return m_historyBusy; }
    QString historyError() const { return m_historyError; }
    bool isPaused() const { return m_paused; }
    int timeDisplayMode() const { return m_timeDisplayMode; }

    Q_INVOKABLE void showPreviousHistoryPage();
    Q_INVOKABLE void showNextHistoryPage();
    Q_INVOKABLE void showHistoryAt(qulonglong sequence);
    Q_INVOKABLE void showLatest();
    Q_INVOKABLE void freezeView();

public slots:
    void setTimeDisplayMode(int modeIndex);
    void setPaused(bool paused);
    void appendFrames(QList<CanFrame> newFrames);
    void clear();
    void flushBufferedFrames();
    void addTxMessageWithSeq(uint txTrackId, uint canId, bool isExt, bool isRtr, QByteArray data,
                             int channel = 0, bool isFd = false, bool isBrs = false);
    void updateTxStatus(qulonglong seqNumber, int status);
    void updateTxResult(qulonglong seqNumber, int status, qulonglong timestampUs);
    void onRefreshTimer();

signals:
    void historyChanged();
    void displayBatchUpdated();
    void traceFrameChanged(qulonglong sequence, CanFrame frame);
    void traceReplaced(QList<CanFrame> frames);
    void traceCleared();
    void tracePaused(bool paused);

private:
    void stageFrame(const CanFrame &frame);
    void flushHistory();
    void loadHistory(quint64 start, int count);
    void archiveUpdate(const CanFrame &frame, quint64 sequence);
    void updateTxState(quint64 id, const TxUpdate &update);
    void onPageReady(qulonglong token, qulonglong first, QList<CanFrame> frames, QString error);
    void resetTraceState();

    // Slot of the oldest row; m_head is the slot after the newest. The capacity is added before
    // subtracting because the values are unsigned: with capacity 10, head 2 and count 4 this gives
    // 8, where 2 - 4 would wrap. Needs m_count <= m_capacity.
    quint64 firstSlot() const { return (m_head + m_capacity - m_count) % m_capacity; }
    // Row 0 is the oldest. Continuing that example, row 3 lands in slot (8 + 3) % 10 = 1, just
    // before the head.
    quint64 slotOfRow(quint64 row) const { return (firstSlot() + row) % m_capacity; }
    const CanFrame &shownFrame(int row) const;
    void seedRelativeBase(quint64 timestampUs);

    // Must be above zero, since the slot arithmetic divides by it. Members initialise in
    // declaration order, so it has its value before m_ring is built.
    const quint64 m_capacity;
    QVector<CanFrame> m_ring;
    quint64 m_head = 0;
    quint64 m_count = 0;
    quint64 m_totalFrames = 0;
    quint64 m_movedUpTo = 0;
    std::optional<quint64> m_ringPredecessorTs;
    std::optional<quint64> m_stagingPredecessorTs;
    CanTraceHistory *m_history = nullptr;
    QByteArray m_historyBatch;
    quint64 m_batchFirstIndex = 0;
    QHash<quint32, ArchivedPending> m_archivedPending;
    bool m_historyMode = false;
    bool m_historyBusy = false;
    bool m_countersChanged = false;
    quint64 m_pageFirstIndex = 0;
    quint64 m_pageToken = 0;
    quint64 m_pageRequestStart = 0;
    QList<CanFrame> m_page;
    std::optional<quint64> m_pagePredecessorTs;
    QString m_historyError;
    bool m_paused = false;
    std::deque<CanFrame> m_staging;
    quint64 m_stagingBase = 0;
    QHash<quint32, quint64> m_stagedPosition;
    QHash<quint32, TxUpdate> m_deferredUpdates;
    QHash<quint32, quint64> m_ringSlot;
    // Slots rather than rows, because each frame added to a full ring shifts every row number by
    // one while a kept frame stays in its slot. As a set, it holds a slot once however often it
    // changes.
    QSet<quint64> m_dirtySlots;
    int m_timeDisplayMode = AbsoluteTime;
    qint64 m_relativeBase = 0;
    bool m_hasRelativeBase = false;
    QTimer *m_refreshTimer = nullptr;
    bool m_pendingWork = false;
};
