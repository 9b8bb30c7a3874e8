#pragma once

#include "trace/canidrules.h"

#include <QList>
#include <QSortFilterProxyModel>
#include <QString>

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

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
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
