#pragma once

#include "fakebackend.h"

#include <QVariant>

class CanAggregateModel;
class CanMessageModel;
class QSortFilterProxyModel;

// Stands for FileManager. Each request answers its configured result (true unless set
// with setFakeResult); a refusal configured with setFakeRefusal(name, message) makes the
// request return false and emit operationFailed(message) first, as the real check does.
// A job that the fake accepts sets `busy` only when setFakeBusyOnStart(true) was called.
class FakeFileManager : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(bool busy MEMBER m_busy NOTIFY busyChanged)

public:
    explicit FakeFileManager(QObject *parent = nullptr);

    void setCanModel(CanMessageModel *model);
    void setAggregateModel(CanAggregateModel *aggregate, QSortFilterProxyModel *proxy);

    Q_INVOKABLE void setFakeRefusal(const QString &name, const QString &message);
    Q_INVOKABLE void setFakeBusyOnStart(bool busy) { m_busyOnStart = busy; }

    Q_INVOKABLE bool importData(const QVariant &fileUrl);
    Q_INVOKABLE bool exportData(const QVariant &fileUrl, const QString &formatHint);
    // Logged as exportData(fileUrl, "csv"), the real overload's call.
    Q_INVOKABLE bool exportData(const QVariant &fileUrl);
    Q_INVOKABLE bool exportAggregateData(const QVariant &fileUrl, const QString &formatHint);
    Q_INVOKABLE bool openHelpDocument();

signals:
    void busyChanged();
    void operationFailed(QString message);
    void operationSucceeded(QString message);

protected:
    void resetChildren() override;

private:
    bool answer(const QString &name, bool isJob);

    bool m_busy = false;
    bool m_busyOnStart = false;
    QHash<QString, QString> m_refusals;
};
