/*
 * Keeps a capped window of decoded rows and offers it to views as a Qt list model. setSource()
 * attaches one producer: a DbcManager gets a callback for its compact rows, while another object
 * is reached through its signal and takeBatch(). Both paths end in appendBatch(), which inserts at
 * the end and then trims the front to limit(). Readers choose between an entry's two forms by
 * asking whether its compact row is null.
 */
#include "dbc/dbcreceivemodel.h"

#include "dbc/dbcmanager.h"

#include <QMetaMethod>

#include <algorithm>

namespace {

constexpr int defaultLimit = 100000;

// The row map's key of a role: the roles follow the row's fields in order.
const QString &roleKey(int role)
{
    // NameRole is TimeRole + 1 and so asks for key 1; a role inserted in the middle of the enum
    // would shift each later key.
    return DbcDecodedRow::key(role - DbcReceiveModel::TimeRole);
}

} // namespace

DbcReceiveModel::DbcReceiveModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

DbcReceiveModel::~DbcReceiveModel()
{
    // The callback given to the manager captures this, so it has to be withdrawn before the object
    // is gone.
    detachSource();
}

void DbcReceiveModel::detachSource()
{
    QObject::disconnect(m_sourceConnection);
    m_sourceConnection = {};
    // The QPointer reads as null once the source has been destroyed, and the cast then gives null
    // too.
    if (auto *manager = qobject_cast<DbcManager *>(m_source.data()))
        manager->removeRowReceiver(this);
}

void DbcReceiveModel::setSource(QObject *source)
{
    if (m_source == source)
        return;
    // Must come before m_source is overwritten, because it finds the old manager through that
    // pointer.
    detachSource();
    m_source = source;
    if (auto *manager = qobject_cast<DbcManager *>(source)) {
        manager->addRowReceiver(this, [this](const QList<DbcDecodedRow> &rows) { appendRows(rows); });
    } else if (source) {
        // By signature, so the real manager and a stand-in with the same signal both serve.
        const QMetaObject *meta = source->metaObject();
        // The lookup compares the normalized signature text and gives -1 when the source has no
        // such signal.
        const int signalIndex = meta->indexOfSignal("framesDecoded(QVariantList)");
        const int slotIndex = metaObject()->indexOfSlot("takeBatch(QVariantList)");
        if (signalIndex >= 0)
            m_sourceConnection = QObject::connect(source, meta->method(signalIndex), this,
                                                  metaObject()->method(slotIndex));
        else
            qWarning("DbcReceiveModel: %s has no framesDecoded(QVariantList) signal", meta->className());
    }
    emit sourceChanged();
}

void DbcReceiveModel::setConfig(QObject *config)
{
    if (m_config == config)
        return;
    m_config = config;
    emit configChanged();
}

int DbcReceiveModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant DbcReceiveModel::data(const QModelIndex &index, int role) const
{
    // Turns away an index of another model or a row out of range, since the m_rows access below is
    // unchecked.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role < TimeRole || role > DecodedRole)
        return {};
    const Entry &entry = m_rows[size_t(index.row())];
    return entry.row.isNull() ? entry.map.value(roleKey(role)) : entry.row.field(role - TimeRole);
}

QHash<int, QByteArray> DbcReceiveModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int role = TimeRole; role <= DecodedRole; ++role)
        names.insert(role, roleKey(role).toLatin1());
    return names;
}

int DbcReceiveModel::limit() const
{
    if (!m_config)
        return defaultLimit;
    // A missing or non-numeric property converts to 0 and so gives a cap of 1.
    return std::max(1, m_config->property("maxCacheFrames").toInt());
}

void DbcReceiveModel::takeBatch(const QVariantList &rows)
{
    appendRows(rows);
}

void DbcReceiveModel::appendRows(const QVariantList &rows)
{
    appendBatch(rows);
}

void DbcReceiveModel::appendRows(const QList<DbcDecodedRow> &rows)
{
    appendBatch(rows);
}

template <typename Rows>
void DbcReceiveModel::appendBatch(const Rows &rows)
{
    // An empty batch would hand beginInsertRows() a last row below the first one.
    if (rows.isEmpty())
        return;
    const int cap = limit();
    // With a cap of 100 and a batch of 250, first is 150 and only the newest 100 rows go in.
    const qsizetype first = std::max<qsizetype>(0, rows.size() - cap);
    const int added = int(rows.size() - first);
    const int before = count();

    beginInsertRows({}, before, before + added - 1);
    for (qsizetype i = first; i < rows.size(); ++i) {
        if constexpr (std::is_same_v<Rows, QVariantList>)
            m_rows.push_back({DbcDecodedRow(), rows.at(i).toMap()});
        else
            m_rows.push_back({rows.at(i), QVariantMap()});
    }
    endInsertRows();

    // With a cap of 100, 80 rows held and 30 added, the 10 oldest go. The insertion must be closed
    // before this second change is announced.
    const int excess = count() - cap;
    if (excess > 0) {
        beginRemoveRows({}, 0, excess - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + excess);
        endRemoveRows();
    }
    // A full window that gains and loses equally many rows keeps its count; rowsAppended still
    // tells of the new ones.
    if (count() != before)
        emit countChanged();
    emit rowsAppended();
}

QVariantMap DbcReceiveModel::get(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const Entry &entry = m_rows[size_t(row)];
    return entry.row.isNull() ? entry.map : entry.row.toMap();
}

QVariantList DbcReceiveModel::rows() const
{
    QVariantList all;
    all.reserve(qsizetype(m_rows.size()));
    for (const Entry &entry : m_rows)
        all.append(entry.row.isNull() ? QVariant(entry.map) : QVariant::fromValue(entry.row));
    return all;
}

void DbcReceiveModel::clear()
{
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
    emit countChanged();
}
