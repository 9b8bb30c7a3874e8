#include "trace/canfilterproxymodel.h"

#include "trace/traceroles.h"

#include <QRegularExpression>

CanFilterProxyModel::CanFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setFilterRole(TraceRole::Status);
    setDynamicSortFilter(true);
}

void CanFilterProxyModel::setSearchText(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_searchText)
        return;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    m_searchText = trimmed;
    m_compactSearch = trimmed;
    m_compactSearch.remove(whitespace);
    bool ok = false;
    const qulonglong value = m_compactSearch.toULongLong(&ok, 16);
    m_searchIsHex = ok && value <= 0xFFFFFFFFull;
    m_searchHexValue = m_searchIsHex ? quint32(value) : 0;
    invalidateFilter();
}

void CanFilterProxyModel::setChannelFilter(int index)
{
    if (index == m_channelFilter)
        return;
    m_channelFilter = index;
    invalidateFilter();
}

void CanFilterProxyModel::setDirFilter(int index)
{
    index = qBound(0, index, 2);
    if (index == m_dirFilter)
        return;
    m_dirFilter = index;
    invalidateFilter();
}

void CanFilterProxyModel::setTypeFilter(int index)
{
    index = qBound(0, index, 7);
    if (index == m_typeFilter)
        return;
    m_typeFilter = index;
    invalidateFilter();
}

QString CanFilterProxyModel::applyIdFilter(QString rules, bool exclude)
{
    QList<IdRange> ranges;
    const QString error = CanIdRules::parse(rules, &ranges);
    if (!error.isEmpty())
        return error;
    m_idRanges = ranges;
    m_excludeMatches = exclude;
    invalidateFilter();
    return QString();
}

void CanFilterProxyModel::clearIdFilter()
{
    if (m_idRanges.isEmpty())
        return;
    m_idRanges.clear();
    invalidateFilter();
}

bool CanFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return false;
    const QModelIndex index = source->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    if (index.data(TraceRole::Status).toInt() == 0)
        return false;

    if (!m_idRanges.isEmpty()) {
        const bool matched = CanIdRules::contains(m_idRanges, index.data(TraceRole::RawId).toUInt());
        if (matched == m_excludeMatches)
            return false;
    }

    if (m_channelFilter == 1 || m_channelFilter == 2) {
        const QString channel = index.data(TraceRole::Channel).toString();
        if (channel != (m_channelFilter == 1 ? QLatin1String("1") : QLatin1String("2")))
            return false;
    }

    if (m_dirFilter != 0) {
        const QString dir = index.data(TraceRole::Dir).toString();
        if (dir != (m_dirFilter == 1 ? QLatin1String("Rx") : QLatin1String("Tx")))
            return false;
    }

    if (m_typeFilter != 0) {
        const bool isError = index.data(TraceRole::IsError).toBool();
        if (m_typeFilter == 7) {
            if (!isError)
                return false;
        } else {
            if (isError)
                return false;
            bool keep = true;
            switch (m_typeFilter) {
            case 1: keep = !index.data(TraceRole::IsExtended).toBool(); break;
            case 2: keep = index.data(TraceRole::IsExtended).toBool(); break;
            case 3: keep = !index.data(TraceRole::IsRtr).toBool(); break;
            case 4: keep = index.data(TraceRole::IsRtr).toBool(); break;
            case 5: keep = index.data(TraceRole::IsFd).toBool(); break;
            case 6: keep = !index.data(TraceRole::IsFd).toBool(); break;
            default: break;
            }
            if (!keep)
                return false;
        }
    }

    if (!m_searchText.isEmpty()) {
        const QString idText = index.data(TraceRole::CanId).toString();
        if (m_searchIsHex) {
            bool ok = false;
            const qulonglong value = idText.toULongLong(&ok, 16);
            const quint32 id = (ok && value <= 0xFFFFFFFFull) ? quint32(value) : 0;
            if (id == m_searchHexValue)
                return true;
        }
        if (idText.contains(m_compactSearch, Qt::CaseInsensitive))
            return true;
        QStringView needle(m_compactSearch);
        if (needle.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            needle = needle.mid(2);
        if (!needle.isEmpty()) {
            QString dataText = index.data(TraceRole::Data).toString();
            dataText.remove(QLatin1Char(' '));
            if (dataText.contains(needle, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }
    return true;
}
