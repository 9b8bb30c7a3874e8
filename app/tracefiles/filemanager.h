#pragma once

#include "trace/canaggregatemodel.h"
#include "trace/canmessagemodel.h"
#include "tracefiles/cantraceresult.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

// Imports a trace file into the live trace, exports the whole live trace or the grouped rows
// the trace list shows, one job at a time on the global thread pool, and opens the built-in
// user guide. Members and models are touched by the GUI thread only: a job gets its inputs
// by value and hands back one CanTraceResult through the watcher.
class FileManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    explicit FileManager(QObject *parent = nullptr);
    ~FileManager() override;

    void setCanModel(CanMessageModel *model);
    void setAggregateModel(CanAggregateModel *model, QSortFilterProxyModel *proxy);

    bool isBusy() const { return busy; }

    // fileUrl: what the dialog answered, a "file:" URL or a local path (DialogPath).
    Q_INVOKABLE bool importData(const QVariant &fileUrl);
    Q_INVOKABLE bool exportData(const QVariant &fileUrl, const QString &formatHint);
    Q_INVOKABLE bool exportData(const QVariant &fileUrl);
    Q_INVOKABLE bool exportAggregateData(const QVariant &fileUrl, const QString &formatHint);
    Q_INVOKABLE bool openHelpDocument();

    // The common check of every file request; an empty result means refused, the reason
    // already signalled.
    QString localCsvPath(const QVariant &url, bool appendSuffix, const QString &formatHint);
    // The local-file URL of the user guide's fresh copy in the cache folder; empty on failure.
    QUrl prepareHelpDocument();

signals:
    void operationFailed(QString message);
    void operationSucceeded(QString message);
    void busyChanged();

private:
    void startJob(bool import, QFuture<CanTraceResult> job);
    void jobFinished();

    QPointer<CanMessageModel> canModel;
    QPointer<CanAggregateModel> aggregateModel;
    QPointer<QSortFilterProxyModel> proxyModel;
    QFutureWatcher<CanTraceResult> watcher;
    std::shared_ptr<CanAggregateModel::Replacement> preparedGrouping;
    bool busy = false;
    bool importing = false;
    QString jobPath; // the file of the last request that passed the checks
};
