#include "tracefiles/filemanager.h"

#include "shell/dialogpath.h"
#include "shell/regularfile.h"
#include "trace/canfilterproxymodel.h"
#include "trace/cantracehistory.h"
#include "tracefiles/cantraceio.h"
#include "tracefiles/cantracecsv.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

namespace {

bool isCsv(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

} // namespace

FileManager::FileManager(QObject *parent) : QObject(parent)
{
    // Connected before any future is set: an already finished job still reports its end.
    connect(&watcher, &QFutureWatcher<CanTraceResult>::finished, this, &FileManager::jobFinished);
}

FileManager::~FileManager()
{
    // Once destruction has begun nothing may replace the trace or reach a receiver: the
    // job is waited for and its result dropped.
    disconnect(&watcher, nullptr, this, nullptr);
    watcher.waitForFinished();
}

void FileManager::setCanModel(CanMessageModel *model)
{
    canModel = model;
}

void FileManager::setAggregateModel(CanAggregateModel *model, QSortFilterProxyModel *proxy)
{
    aggregateModel = model;
    proxyModel = proxy;
}

QString FileManager::localCsvPath(const QVariant &url, bool appendSuffix, const QString &formatHint)
{
    if (busy) {
        emit operationFailed(tr("正在读写数据，请等待完成"));
        return QString();
    }
    if (!canModel) {
        emit operationFailed(tr("报文列表不可用"));
        return QString();
    }
    const DialogPath::Result local = DialogPath::resolve(url);
    if (!local.ok()) {
        emit operationFailed(tr("请选择本地数据文件"));
        return QString();
    }
    QString path = local.path;
    // The suffix comes from the file name: a folder "dir.d" does not give one.
    if (appendSuffix && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + formatHint.toLower();
    if (!CanTraceIo::supported(QFileInfo(path).suffix())) {
        emit operationFailed(tr("支持 CSV、ASC、BLF、TRC 和 BRVT 文件"));
        return QString();
    }
    jobPath = path;
    return path;
}

bool FileManager::importData(const QVariant &fileUrl)
{
    const QString path = localCsvPath(fileUrl, false, QString());
    if (path.isEmpty())
        return false;
    // Judged here, before a job exists: a FIFO would block the job's open for good, and closing
    // the window would then wait on it. Other open failures are the reader's to report.
    RegularFile probe(path);
    if (!probe.open() && probe.status() == RegularFile::Status::NotRegular) {
        emit operationFailed(tr("导入失败：%1").arg(probe.errorString()));
        return false;
    }
    probe.file().close();
    // The grouped view of the new trace is built on the worker as well, so that the swap at
    // the job's end is all the GUI thread does for it.
    auto grouping = aggregateModel ? std::make_shared<CanAggregateModel::Replacement>() : nullptr;
    preparedGrouping = grouping;
    startJob(true, QtConcurrent::run(QThreadPool::globalInstance(), [path, grouping] {
        // A grouped-result CSV holds one frame per group, not a trace: refused on import.
        CanTraceResult result = isCsv(path)
            ? CanTraceCsv::read(path, CanTraceCsv::RejectAggregateSummaries)
            : CanTraceIo::read(path);
        if (grouping && result.ok())
            *grouping = CanAggregateModel::buildReplacement(result.frames);
        return result;
    }));
    return true;
}

bool FileManager::exportData(const QVariant &fileUrl)
{
    return exportData(fileUrl, QStringLiteral("csv"));
}

bool FileManager::exportData(const QVariant &fileUrl, const QString &formatHint)
{
    const QString path = localCsvPath(fileUrl, true, formatHint);
    if (path.isEmpty())
        return false;
    const quint64 total = canModel->totalFrames();
    if (total == 0) {
        emit operationFailed(tr("没有可导出的报文"));
        return false;
    }
    // The whole trace is held in memory while it is written; a trace longer than the
    // readers accept could not be read back and could exhaust memory, so it is refused.
    if (total > quint64(kTraceFrameLimit)) {
        emit operationFailed(tr("报文超过 10000000 帧，无法导出；请先清空列表或使用录制功能"));
        return false;
    }
    // Requested now: frames arriving later are not part of this export, and a clear made
    // after this call is queued behind the snapshot.
    QFuture<QList<CanFrame>> snapshot = canModel->snapshotFramesAsync();
    const QString historyFailed = tr("无法读取完整历史，请检查历史缓存状态");
    startJob(false, QtConcurrent::run(QThreadPool::globalInstance(), [path, snapshot, historyFailed] {
        const QList<CanFrame> frames = CanTraceHistory::waitForSnapshot(snapshot);
        if (frames.isEmpty())
            return CanTraceResult::failure(historyFailed);
        return CanTraceIo::write(path, frames);
    }));
    return true;
}

bool FileManager::exportAggregateData(const QVariant &fileUrl, const QString &formatHint)
{
    const QString path = localCsvPath(fileUrl, true, formatHint);
    if (path.isEmpty())
        return false;
    const bool csv = isCsv(path);
    // The picture of the grouped view at this moment; the job writes it unchanged.
    QList<CanTraceAggregateRow> rows;
    QList<CanFrame> frames;
    if (aggregateModel && proxyModel) {
        // Every row of the view, also those of a large trace that it still takes in by slices.
        if (auto *filter = qobject_cast<CanFilterProxyModel *>(proxyModel.data()))
            filter->revealAll();
        if (csv)
            rows = aggregateModel->filteredSummary(*proxyModel);
        else
            frames = aggregateModel->filteredFrames(*proxyModel);
    }
    if (rows.isEmpty() && frames.isEmpty()) {
        emit operationFailed(tr("没有符合当前筛选条件的聚合报文"));
        return false;
    }
    startJob(false, QtConcurrent::run(QThreadPool::globalInstance(), [path, csv, rows, frames] {
        if (csv)
            return CanTraceCsv::writeAggregate(path, rows);
        return CanTraceIo::write(path, frames);
    }));
    return true;
}

void FileManager::startJob(bool import, QFuture<CanTraceResult> job)
{
    busy = true;
    importing = import;
    emit busyChanged();
    watcher.setFuture(job);
}

void FileManager::jobFinished()
{
    const QFuture<CanTraceResult> future = watcher.future();
    CanTraceResult result = future.resultCount() > 0
        ? future.result()
        : CanTraceResult::failure(tr("无法读取完整历史，请检查历史缓存状态"));
    // Replacement first, then the end of busy, then the message: a receiver of the message
    // sees the new trace and an idle manager.
    std::shared_ptr<CanAggregateModel::Replacement> grouping = std::exchange(preparedGrouping, nullptr);
    if (result.ok() && importing && canModel) {
        if (grouping && aggregateModel)
            aggregateModel->prepareReplacement(result.frames, std::move(*grouping));
        canModel->replaceFrames(result.frames); // the grouped view swaps in its part here
        if (grouping && aggregateModel)
            aggregateModel->dropPreparedReplacement();
    }
    const bool modelGone = !canModel;
    const bool wasImport = importing;
    // Dropped here rather than by clear(), which would allocate a fresh buffer of the same
    // capacity while the list is still shared with the trace. Whoever holds it last frees
    // millions of frames, as a grouping not taken frees millions of groups: a worker's job.
    if (result.frames.size() > 4096 || grouping) {
        auto frames = std::make_shared<QList<CanFrame>>(std::exchange(result.frames, QList<CanFrame>()));
        QThreadPool::globalInstance()->start(
            [frames = std::move(frames), grouping = std::move(grouping)]() mutable {
                frames.reset();
                grouping.reset();
            });
    }
    result.frames = QList<CanFrame>();
    busy = false;
    emit busyChanged();
    if (!result.ok()) {
        // A failed save says where it tried to write: the user may not have meant that place.
        emit operationFailed(wasImport ? result.error
                                       : tr("无法保存 %1：%2").arg(QDir::toNativeSeparators(jobPath), result.error));
    } else if (wasImport) {
        if (modelGone)
            emit operationFailed(tr("报文列表已关闭，无法显示导入数据"));
        else if (!result.notice.isEmpty())
            emit operationSucceeded(result.notice);  // names the frames recovered
        else
            emit operationSucceeded(tr("已导入 %1 帧报文").arg(result.count));
    } else {
        emit operationSucceeded(tr("已导出 %1 帧报文").arg(result.count));
    }
}

QUrl FileManager::prepareHelpDocument()
{
    QFile resource(QStringLiteral(":/help/") + tr("Brivet-Desk-Help.html"));
    if (!resource.open(QIODevice::ReadOnly)) {
        emit operationFailed(tr("帮助文档读取失败，请重新安装完整的软件包。"));
        return QUrl();
    }
    const QByteArray page = resource.readAll();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + QStringLiteral("/help");
    if (!QDir().mkpath(folder)) {
        emit operationFailed(tr("无法创建帮助文档缓存目录：%1").arg(QDir::toNativeSeparators(folder)));
        return QUrl();
    }
    // Rewritten on every call, so a damaged or outdated copy never stays.
    const QString target = folder + QLatin1Char('/') + tr("Ostrilo-Help.html");
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.commit()) {
        emit operationFailed(tr("帮助文档保存失败：%1").arg(file.errorString()));
        return QUrl();
    }
    return QUrl::fromLocalFile(target);
}

bool FileManager::openHelpDocument()
{
    const QUrl url = prepareHelpDocument();
    if (url.isEmpty())
        return false;
    if (!QDesktopServices::openUrl(url)) {
        emit operationFailed(tr("无法启动默认浏览器，请手动打开帮助文档：%1")
                                 .arg(QDir::toNativeSeparators(url.toLocalFile())));
        return false;
    }
    return true;
}
