#pragma once

#include "dbc/dbcdecodedrow.h"

#include <QAbstractListModel>
#include <QMetaObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <deque>

// The DBC page's receive window: the decoded rows exactly as the manager delivers them,
// oldest first, capped at the cache limit. From the real manager it takes each batch in the
// rows' compact form and makes a row's texts only when they are asked for (shown, read or
// saved); from any other source, straight from its framesDecoded(QVariantList) signal as
// row maps. Rows never pass through JavaScript, and the model changes
// by one insertion at the end and at most one removal from the top per batch. The limit is
// read anew from the config object's "maxCacheFrames" for every batch, so a lower cap
// takes effect with the next batch. GUI thread only.
class DbcReceiveModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QObject *config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TimeRole = Qt::UserRole + 1,
        NameRole,
        DirRole,
        ChRole,
        CanIdRole,
        TypeRole,
        FormatRole,
        DlcRole,
        DataRole,
        DecodedRole,
    };

    explicit DbcReceiveModel(QObject *parent = nullptr);
    ~DbcReceiveModel() override;

    QObject *source() const { return m_source; }
    void setSource(QObject *source);
    QObject *config() const { return m_config; }
    void setConfig(QObject *config);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The cap for the next batch: max(1, config's maxCacheFrames), 100000 without a config.
    int limit() const;
    // One batch: rows beyond the cap are cut from its front before anything is added, the
    // rest appended, then the oldest rows removed until the cap holds.
    void appendRows(const QVariantList &rows);
    void appendRows(const QList<DbcDecodedRow> &rows);

    Q_INVOKABLE QVariantMap get(int row) const;
    // Every row, oldest first (what the page saves): a row map, or for a row of the real
    // manager its compact form, which the manager's CSV export takes as well.
    Q_INVOKABLE QVariantList rows() const;
    Q_INVOKABLE void clear();

signals:
    void sourceChanged();
    void configChanged();
    void countChanged();
    // After every batch that reached the window, once its rows are in place.
    void rowsAppended();

private slots:
    void takeBatch(const QVariantList &rows);

private:
    // A row from the manager in its compact form, or a row map from another source.
    struct Entry
    {
        DbcDecodedRow row;
        QVariantMap map;
    };
    template <typename Rows>
    void appendBatch(const Rows &rows);
    void detachSource();

    std::deque<Entry> m_rows;
    QPointer<QObject> m_source;
    QPointer<QObject> m_config;
    QMetaObject::Connection m_sourceConnection;
};
