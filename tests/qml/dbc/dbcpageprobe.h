#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>

class DbcManager;

// What the page tests need around the real manager: the rows its schedule hands over
// (through the manager's row-sender seam, answering `senderResult`), one step of the
// schedule at a time, and DBC and CSV files in a temporary folder.
class DbcPageProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList sentRows READ sentRows NOTIFY sentRowsChanged)
    Q_PROPERTY(bool senderResult MEMBER m_senderResult NOTIFY senderResultChanged)

public:
    explicit DbcPageProbe(DbcManager *manager, QObject *parent = nullptr);

    QVariantList sentRows() const { return m_sentRows; }

    // Schedule stopped, database cleared, rows forgotten, sender accepting.
    Q_INVOKABLE void reset();
    // One timeout of the send timer; false while nothing is scheduled.
    Q_INVOKABLE bool step();
    // Writes `text` as UTF-8 under `name` in the temporary folder; answers the path.
    Q_INVOKABLE QString writeDbc(const QString &name, const QString &text);
    Q_INVOKABLE QUrl fileUrl(const QString &name) const;
    // The file's lines (UTF-8, BOM removed); empty when it cannot be read.
    Q_INVOKABLE QStringList readLines(const QUrl &url) const;
    // A file of the shared corpus, or "" when the corpus is absent.
    Q_INVOKABLE QString corpusFile(const QString &relativePath) const;

signals:
    void sentRowsChanged();
    void senderResultChanged();

private:
    DbcManager *m_manager = nullptr;
    QTemporaryDir m_dir;
    QVariantList m_sentRows;
    bool m_senderResult = true;
};
