#pragma once

#include "trace/canidrules.h"

#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTimer>

#include <vector>

// What the trace list shows of a trace model: hides transmits that await their result and
// applies the identifier rules, channel, direction, frame type and search filters.
class CanFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using IdRange = CanIdRange;

    explicit CanFilterProxyModel(QObject *parent = nullptr);

    Q_INVOKABLE void setSearchText(QString text);
    Q_INVOKABLE void setChannelFilter(int index);
    Q_INVOKABLE void setDirFilter(int index);
    Q_INVOKABLE void setTypeFilter(int index);
    Q_INVOKABLE QString applyIdFilter(QString rules, bool exclude);
    Q_INVOKABLE void clearIdFilter();

    QList<IdRange> idRanges() const { return m_idRanges; }
    bool excludeMatches() const { return m_excludeMatches; }

    void setSourceModel(QAbstractItemModel *model) override;

    // Rows of a large grouped trace held back after its reset: they come in slices, one per
    // turn of the event loop, so that no single turn walks them all.
    bool isRevealing() const { return m_revealed >= 0; }
    // Takes every held-back row in at once, for a caller that needs all rows now.
    void revealAll();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool acceptsRow(const QAbstractItemModel *source, int sourceRow, const QModelIndex &sourceParent) const;
    // Appends the verdicts of source rows [first, last) to m_verdicts, on several threads
    // when there are many.
    void computeVerdicts(int first, int last) const;
    const QAbstractItemModel *parallelSource() const;
    // The first walk over the rows after a reset: how many rows it takes in now.
    void firstWalk() const;
    void revealMore();
    void stopRevealing();
    void refilter();
    void sourceRowsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

    // Each source row's verdict, from row 0: while rows are revealed, and while a filter
    // change walks every row; empty otherwise.
    mutable std::vector<char> m_verdicts;
    // Source rows from here on are held back; -1 when none are.
    mutable int m_revealed = -1;
    // The source was reset (or replaced) and nobody has walked its rows since.
    mutable bool m_rowsUnseen = true;
    QTimer *m_revealTimer = nullptr;
    QList<QMetaObject::Connection> m_sourceConnections;

    QList<IdRange> m_idRanges;
    bool m_excludeMatches = false;
    QString m_searchText;
    QString m_compactSearch;
    bool m_searchIsHex = false;
    quint32 m_searchHexValue = 0;
    int m_channelFilter = 0;
    int m_dirFilter = 0;
    int m_typeFilter = 0;
};
