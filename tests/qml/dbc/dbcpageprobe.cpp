/*
 * Lets a page test watch and drive a DbcManager's sending: rows from its schedule reach the lambda
 * installed by the constructor, and step() fires the send timer without waiting. The file helpers
 * work in a temporary folder that is removed with the probe.
 */
#include "dbcpageprobe.h"

#include "dbcmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

DbcPageProbe::DbcPageProbe(DbcManager *manager, QObject *parent) : QObject(parent), m_manager(manager)
{
    m_manager->setRowSenderForTest([this](const QVariantMap &row) {
        // Recorded before the answer is given, so refused rows appear in sentRows too.
        m_sentRows.append(row);
        emit sentRowsChanged();
        return m_senderResult;
    });
}

void DbcPageProbe::reset()
{
    m_manager->stopSending();
    m_manager->clearDbc();
    m_sentRows.clear();
    emit sentRowsChanged();
    m_senderResult = true;
    emit senderResultChanged();
}

bool DbcPageProbe::step()
{
    return m_manager->fireSendTimerForTest();
}

QString DbcPageProbe::writeDbc(const QString &name, const QString &text)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(text.toUtf8());
    return path;
}

QUrl DbcPageProbe::fileUrl(const QString &name) const
{
    return QUrl::fromLocalFile(m_dir.filePath(name));
}

QStringList DbcPageProbe::readLines(const QUrl &url) const
{
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // Splitting "a\nb\n" yields a third, empty piece after the last line break; only that one is
    // dropped, and blank lines before it stay.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QString DbcPageProbe::corpusFile(const QString &relativePath) const
{
    const QString path = QDir(QStringLiteral(BRIVET_SOURCE_DIR "/../shared/corpus")).filePath(relativePath);
    return QFileInfo::exists(path) ? QFileInfo(path).canonicalFilePath() : QString();
}
