#pragma once

#include <QAbstractListModel>
#include <QMetaObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <deque>

// The DBC page's receive window: the decoded row maps exactly as the manager delivers them,
// oldest first, capped at the cache limit. It takes each batch straight from the source's
// framesDecoded(QVariantList) signal, so rows never pass through JavaScript, and changes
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

    Q_INVOKABLE QVariantMap get(int row) const;
    // Every row, oldest first (what the page saves).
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
    std::deque<QVariantMap> m_rows;
    QPointer<QObject> m_source;
    QPointer<QObject> m_config;
    QMetaObject::Connection m_sourceConnection;
};
