/*
 * Answers file requests without touching a file: each one is logged first, then answer() picks the
 * outcome from a refusal, a configured result or the default true. Tests set that outcome
 * beforehand with setFakeRefusal or setFakeResult.
 */
#include "fakefilemanager.h"

FakeFileManager::FakeFileManager(QObject *parent) : FakeBackend(QStringLiteral("FileManager"), parent)
{
}

void FakeFileManager::setCanModel(CanMessageModel *model)
{
    // Only whether a model was given is logged; the pointer is not kept.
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

// The URLs are logged as QUrls, whether QML passed a string or a url.
bool FakeFileManager::importData(const QVariant &fileUrl)
{
    record(QStringLiteral("importData"), {fileUrl.toUrl()});
    return answer(QStringLiteral("importData"), true);
}

bool FakeFileManager::exportData(const QVariant &fileUrl, const QString &formatHint)
{
    record(QStringLiteral("exportData"), {fileUrl.toUrl(), formatHint});
    return answer(QStringLiteral("exportData"), true);
}

bool FakeFileManager::exportData(const QVariant &fileUrl)
{
    return exportData(fileUrl, QStringLiteral("csv"));
}

bool FakeFileManager::exportAggregateData(const QVariant &fileUrl, const QString &formatHint)
{
    record(QStringLiteral("exportAggregateData"), {fileUrl.toUrl(), formatHint});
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
    // A refusal wins over a configured result, and its signal runs before the caller sees false.
    if (refusal != m_refusals.constEnd()) {
        emit operationFailed(*refusal);
        return false;
    }
    const bool ok = fakeResult(name, true).toBool();
    // Help passes isJob false and so never turns busy on. Nothing here ends a job; the test writes
    // busy back to false.
    if (ok && isJob && m_busyOnStart && !m_busy) {
        m_busy = true;
        emit busyChanged();
    }
    return ok;
}

void FakeFileManager::resetChildren()
{
    // Both are plain members, not properties; left alone, a refusal would outlive the reset.
    m_refusals.clear();
    m_busyOnStart = false;
}
