#include "fakefilemanager.h"

FakeFileManager::FakeFileManager(QObject *parent) : FakeBackend(QStringLiteral("FileManager"), parent)
{
}

void FakeFileManager::setCanModel(CanMessageModel *model)
{
    record(QStringLiteral("setCanModel"), {model != nullptr});
}

void FakeFileManager::setAggregateModel(CanAggregateModel *aggregate, QSortFilterProxyModel *proxy)
{
    record(QStringLiteral("setAggregateModel"), {aggregate != nullptr, proxy != nullptr});
}

void FakeFileManager::setFakeRefusal(const QString &name, const QString &message)
{
    m_refusals.insert(name, message);
}

bool FakeFileManager::importData(const QUrl &fileUrl)
{
    record(QStringLiteral("importData"), {fileUrl});
    return answer(QStringLiteral("importData"), true);
}

bool FakeFileManager::exportData(const QUrl &fileUrl, const QString &formatHint)
{
    record(QStringLiteral("exportData"), {fileUrl, formatHint});
    return answer(QStringLiteral("exportData"), true);
}

bool FakeFileManager::exportAggregateData(const QUrl &fileUrl, const QString &formatHint)
{
    record(QStringLiteral("exportAggregateData"), {fileUrl, formatHint});
    return answer(QStringLiteral("exportAggregateData"), true);
}

bool FakeFileManager::openHelpDocument()
{
    record(QStringLiteral("openHelpDocument"));
    return answer(QStringLiteral("openHelpDocument"), false);
}

bool FakeFileManager::answer(const QString &name, bool isJob)
{
    const auto refusal = m_refusals.constFind(name);
    if (refusal != m_refusals.constEnd()) {
        emit operationFailed(*refusal);
        return false;
    }
    const bool ok = fakeResult(name, true).toBool();
    if (ok && isJob && m_busyOnStart && !m_busy) {
        m_busy = true;
        emit busyChanged();
    }
    return ok;
}

void FakeFileManager::resetChildren()
{
    m_refusals.clear();
    m_busyOnStart = false;
}
