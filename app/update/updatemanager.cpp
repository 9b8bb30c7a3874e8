/*
 * Runs the application's self-update in two asynchronous steps on one network manager: a version
 * check, then a download that only a check with a newer version unlocks. requestPcUpdate fetches
 * the manifest and onVersionJsonDownloaded keeps its address, checksum and checksum type in
 * members. startDownload then streams the installer into the cache folder, and
 * onFirmwareDownloaded compares that file with the kept checksum before launching it. The steps
 * exclude each other, because a check replaces members that a running download still needs at its
 * end. Outcomes are told through updateMessage.
 */
#include "update/updatemanager.h"

#include "shell/appconfig.h"
#include "update/downloadfile.h"
#include "update/updatemanifest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>

// The default quitter queues the quit, so the download handler that calls it can finish before the
// event loop ends. The manifest address is read once here and stays fixed for the object's life.
UpdateManager::UpdateManager(AppConfig &config, QObject *parent)
    : QObject(parent),
      m_config(config),
      m_networkManager(new QNetworkAccessManager(this)),
      m_versionJsonUrl(UpdateManifest::versionJsonUrl()),
      m_launcher([](const QString &path) { return QProcess::startDetached(path, {}, QDir::currentPath()); }),
      m_quitter([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); }),
      m_maxInstallerBytes(UpdateManifest::maxInstallerBytes)
{
}

UpdateManager::~UpdateManager()
{
    // Replies die with the network manager after this object's members; none may reach a
    // handler of a half-destroyed updater, and nothing is emitted.
    const QList<QNetworkReply *> replies = m_networkManager->findChildren<QNetworkReply *>();
    // abort() can emit finished at once, so each reply is disconnected from this object before it
    // is aborted.
    for (QNetworkReply *reply : replies) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

QString UpdateManager::installerFileName()
{
    // One name on every platform; Linux starts the file by its permission bits.
    return QStringLiteral("BRIVET_Update.exe");
}

QString UpdateManager::installerPath()
{
    // startDownload joins the same folder and name itself, so a change to the location has to be
    // made in both places.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/') + installerFileName();
}

QString UpdateManager::formatSpeed(double bytesPerSecond)
{
    // The unit switches at 1024 * 1024 bytes: 1572864 gives "1.50 MB/s" and 51200 gives "50.0
    // KB/s". A rate just below the limit still shows in KB, as "1024.0 KB/s".
    if (bytesPerSecond >= 1048576.0)
        return QStringLiteral("%1 MB/s").arg(bytesPerSecond / 1048576.0, 0, 'f', 2);
    return QStringLiteral("%1 KB/s").arg(bytesPerSecond / 1024.0, 0, 'f', 1);
}

bool UpdateManager::speedSampleDue(qint64 nowMs, qint64 lastSampleMs)
{
    return nowMs - lastSampleMs >= 500;
}

void UpdateManager::checkPcUpdate()
{
    requestPcUpdate(false);
}

void UpdateManager::checkPcUpdateOnStartup()
{
    const QDate stored = m_config.lastPcUpdateCheckDate();
    const QDate today = QDate::currentDate();
    // With a stored date of 1 March the check is skipped up to 7 March and runs on 8 March. A
    // stored date in the future, as after the clock was set back, does not hold the check off, and
    // neither does a missing one.
    if (stored.isValid() && stored <= today && today < stored.addDays(7))
        return;
    requestPcUpdate(true);
}

void UpdateManager::requestPcUpdate(bool automatic)
{
    // A check during a download would clear the new-version flag and the progress, and its answer
    // would replace the checksum that the finished file is compared with.
    if (m_downloadReply)
        return;
    if (m_checking) {
        emit updateMessage(tr("正在检测中，请稍候..."));
        return;
    }
    if (m_versionJsonUrl.isEmpty()) {
        emit updateMessage(tr("未配置更新服务器，无法检查更新。"));
        return;
    }
    setChecking(true);
    // Clearing the flag before the answer arrives means a failed check leaves nothing to download,
    // although the address of an earlier check is still stored.
    setHasNewVersion(false);
    setDownloadProgress(0);
    emit updateMessage(tr("正在连接服务器获取上位机版本信息..."));
    QNetworkReply *reply = UpdateManifest::getManifest(*m_networkManager, m_versionJsonUrl);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, automatic] { onVersionJsonDownloaded(reply, automatic); });
}

void UpdateManager::onVersionJsonDownloaded(QNetworkReply *reply, bool automatic)
{
    // Done before any return below, so every outcome of the request allows the next check.
    setChecking(false);
    const UpdateManifest::Result result = UpdateManifest::evaluate(reply, QStringLiteral("pc"));
    switch (result.kind) {
    case UpdateManifest::Kind::NetworkError:
        emit updateMessage(tr("获取版本信息失败: %1").arg(result.errorText));
        return;
    case UpdateManifest::Kind::InvalidDocument:
        emit updateMessage(tr("解析 JSON 配置失败，格式无效。"));
        return;
    case UpdateManifest::Kind::MissingEntry:
        emit updateMessage(tr("JSON 配置中未找到 pc 节点。"));
        return;
    case UpdateManifest::Kind::Ok:
        break;
    }

    const ManifestPcEntry pc = UpdateManifest::readPcEntry(result.entry);
    const QVersionNumber remote = UpdateManifest::parseVersion(pc.versionName);
    if (remote.isNull()) {
        emit updateMessage(tr("服务器未提供有效的上位机版本号。"));
        return;
    }
    const QString ownVersion = QCoreApplication::applicationVersion();
    const QVersionNumber current = UpdateManifest::parseVersion(ownVersion);
    if (current.isNull()) {
        emit updateMessage(tr("无法获取当前PC软件版本号。"));
        return;
    }
    const int order = UpdateManifest::compareVersions(remote, current);
    // The address, and below it the checksum type, are judged only when the server's version is
    // newer; a bad entry does not trouble a user who is already up to date.
    if (order > 0 && !UpdateManifest::isAcceptableInstallerUrl(pc.downloadUrl)) {
        emit updateMessage(tr("上位机安装包下载地址无效。"));
        return;
    }
    QCryptographicHash::Algorithm algorithm;
    if (order > 0 && !UpdateManifest::checksumAlgorithm(pc.checksumType, algorithm)) {
        emit updateMessage(tr("不支持的安装包校验类型：%1").arg(pc.checksumType));
        return;
    }

    // Reached only after the entry has passed the checks above. The early returns leave these
    // members and the saved date as they were, so a failed check does not postpone the next one at
    // start-up.
    m_remoteVersionName = pc.versionName;
    m_releaseNotesZh = pc.releaseNotesZh;
    m_releaseNotesEn = pc.releaseNotesEn;
    m_downloadUrl = pc.downloadUrl;
    m_checksumType = pc.checksumType;
    m_checksum = pc.checksum;
    m_config.setLastPcUpdateCheckDate(QDate::currentDate());
    emit remoteVersionNameChanged();

    if (order > 0) {
        setHasNewVersion(true);
        emit updateMessage(tr("发现新版本 %1").arg(m_remoteVersionName));
        if (automatic)
            emit automaticUpdateAvailable();
    } else if (order == 0) {
        setHasNewVersion(false);
        emit updateMessage(tr("当前已是最新版本 %1").arg(ownVersion));
    } else {
        setHasNewVersion(false);
        emit updateMessage(tr("当前版本 %1 已高于服务器版本 %2").arg(ownVersion, m_remoteVersionName));
    }
}

void UpdateManager::startDownload()
{
    // m_checking is tested because a pending answer could still change the address and checksum
    // during the download.
    if (m_downloadReply || m_checking || !m_hasNewVersion)
        return;
    // A newer version is only ever set with an accepted address; checked again all the same,
    // since this is the address that gets fetched.
    if (m_downloadUrl.isEmpty() || !UpdateManifest::isAcceptableInstallerUrl(m_downloadUrl)) {
        emit updateMessage(tr("固件下载地址为空。"));
        return;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!QDir().mkpath(folder)) {
        emit updateMessage(tr("创建升级缓存目录失败！"));
        return;
    }
    // The cache file is opened before the request is sent, so a folder or file that cannot be
    // written ends the attempt without network traffic.
    auto file = std::make_unique<DownloadFile>(folder + QLatin1Char('/') + installerFileName(), m_maxInstallerBytes);
    if (!file->open()) {
        emit updateMessage(tr("保存软件文件失败！"));
        return;
    }
    m_downloadFile = std::move(file);
    emit updateMessage(tr("正在下载PC软件..."));
    setDownloadProgress(0);
    // The speed baseline returns to zero together with the timer; values left from an earlier
    // download would distort the first sample.
    m_lastSampleBytes = 0;
    m_lastSampleMs = 0;
    m_downloadSpeed = QStringLiteral("0 KB/s");
    emit downloadSpeedChanged();
    m_downloadTimer.restart();
    m_cancelRequested = false;

    QNetworkReply *reply =
        m_networkManager->get(UpdateManifest::downloadRequest(QUrl(m_downloadUrl, QUrl::TolerantMode)));
    // Set before the signal, since downloading() is derived from this pointer and listeners read
    // it when notified.
    m_downloadReply = reply;
    emit downloadingChanged();
    // The body goes to the file as it arrives; one past the bound ends the download.
    DownloadFile::stream(this, reply, m_downloadReply, m_downloadFile);
    connect(reply, &QNetworkReply::downloadProgress, this, &UpdateManager::onDownloadProgress);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFirmwareDownloaded(reply); });
}

void UpdateManager::cancelDownload()
{
    if (!m_downloadReply)
        return;
    // The flag must be set before abort(), which can run onFirmwareDownloaded before it returns;
    // otherwise the cancellation would be reported as a failed download.
    m_cancelRequested = true;
    m_downloadReply->abort();
}

void UpdateManager::onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    // Without a known total size the percentage stays where it is. With one, 30 of 120 bytes give
    // 25.
    if (bytesTotal > 0)
        setDownloadProgress(int(qBound(qint64(0), qint64(bytesReceived) * 100 / bytesTotal, qint64(100))));
    const qint64 nowMs = m_downloadTimer.isValid() ? m_downloadTimer.elapsed() : 0;
    if (!speedSampleDue(nowMs, m_lastSampleMs))
        return;
    // The rate covers only the time since the last sample, not the whole download: 1048576 bytes
    // in 500 ms give 2097152 bytes per second, shown as "2.00 MB/s". The test above keeps the
    // divisor at 500 or more.
    const double speed = double(bytesReceived - m_lastSampleBytes) * 1000.0 / double(nowMs - m_lastSampleMs);
    const QString text = formatSpeed(speed);
    if (text != m_downloadSpeed) {
        m_downloadSpeed = text;
        emit downloadSpeedChanged();
    }
    m_lastSampleBytes = bytesReceived;
    m_lastSampleMs = nowMs;
}

void UpdateManager::onFirmwareDownloaded(QNetworkReply *reply)
{
    if (!reply)
        return;
    // A reply that is no longer the current one is only deleted; the state belongs to another
    // download or to none.
    if (reply != m_downloadReply) {
        reply->deleteLater();
        return;
    }
    m_downloadReply = nullptr;
    emit downloadingChanged();
    reply->deleteLater();
    // Ends with this handler on every path; a file that is not verified is removed.
    const std::unique_ptr<DownloadFile> file = std::move(m_downloadFile);

    // Tested before any error, because a cancelled reply also carries a network error.
    if (m_cancelRequested) {
        m_cancelRequested = false;
        file->discard();
        setDownloadProgress(0);
        emit updateMessage(tr("已取消软件下载，可重新开始升级。"));
        return;
    }

    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    writeDownloadDiagnostics(reply, httpStatus);
    // Tested before the network error, because stopping at the size limit ends the reply early
    // too. The shift turns bytes into MiB: 209715200 >> 20 is 200.
    if (file->failure() == DownloadFile::Failure::TooLarge) {
        file->discard();
        emit updateMessage(tr("安装包超过 %1 MiB 上限，已停止下载。").arg(file->maxBytes() >> 20));
        return;
    }
    // A failure of the file itself is left to the completeness test below, so it is not reported
    // as a network error.
    if (file->failure() == DownloadFile::Failure::None && reply->error() != QNetworkReply::NoError) {
        file->discard();
        emit updateMessage(tr("PC软件下载失败：%1 (HTTP %2 / Error %3)")
                               .arg(reply->errorString())
                               .arg(httpStatus)
                               .arg(int(reply->error())));
        return;
    }
    const QString path = file->path();
    qDebug() << "PC升级包：" << path;
    // Both steps must succeed before the checksum is worked out; finish() is not called when
    // take() fails. The size limit can still be hit here, hence the second TooLarge message.
    const bool complete = file->take(*reply) && file->finish();
    qDebug() << "PC升级包实际下载:" << file->size() << "bytes";
    if (!complete) {
        file->discard();
        emit updateMessage(file->failure() == DownloadFile::Failure::TooLarge
                               ? tr("安装包超过 %1 MiB 上限，已停止下载。").arg(file->maxBytes() >> 20)
                               : tr("PC升级包写入不完整！"));
        return;
    }

    emit updateMessage(tr("下载完成，正在进行 %1 校验...").arg(m_checksumType));
    // An empty checksum counts as a mismatch, so an entry without one never leads to a launch.
    if (m_checksum.isEmpty() || !verifyChecksum(path, m_checksum, m_checksumType)) {
        file->discard();
        emit updateMessage(tr("%1 校验未通过，文件可能损坏！").arg(m_checksumType));
        return;
    }

    setDownloadProgress(100);
    emit updateMessage(tr("软件下载完成，%1 校验正确，正在启动升级...").arg(m_checksumType));
    // Only a verified file is ever made executable.
    const bool executable = QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The quitter runs only after the installer has started. If setting the permissions or the
    // launch fails, the application keeps running and reports it.
    if (executable && m_launcher && m_launcher(path)) {
        qDebug() << "PC升级程序启动成功：" << path;
        if (m_quitter)
            m_quitter();
        return;
    }
    emit updateMessage(tr("启动PC升级程序失败！"));
}

void UpdateManager::writeDownloadDiagnostics(QNetworkReply *reply, int httpStatus) const
{
    qDebug() << "========== PC UPDATE DOWNLOAD ==========";
    qDebug() << "最终URL       :" << reply->url().toString();
    qDebug() << "HTTP状态      :" << httpStatus;
    qDebug() << "NetworkError  :" << int(reply->error());
    qDebug() << "ErrorString   :" << reply->errorString();
    qDebug() << "Content-Type  :" << reply->header(QNetworkRequest::ContentTypeHeader).toString();
    qDebug() << "Content-Length:" << reply->header(QNetworkRequest::ContentLengthHeader).toString();
    qDebug() << "Redirect      :" << reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().toString();
    qDebug() << "========================================";
}

// Hashes the file as read back from disk, through the device, without loading it whole into
// memory. An unreadable file or an unknown type counts as a mismatch.
bool UpdateManager::verifyChecksum(const QString &filePath, const QString &expected, const QString &type) const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash::Algorithm algorithm;
    if (!UpdateManifest::checksumAlgorithm(type, algorithm))
        return false;
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&file))
        return false;
    // toHex() yields lower case, so the expected text is lowered as well: "A3F0" matches "a3f0".
    // Blanks around it are not trimmed here and would fail the comparison.
    return QString::fromLatin1(hash.result().toHex()) == expected.toLower();
}

void UpdateManager::setChecking(bool value)
{
    if (m_checking == value)
        return;
    m_checking = value;
    emit checkingChanged();
}

void UpdateManager::setHasNewVersion(bool value)
{
    if (m_hasNewVersion == value)
        return;
    m_hasNewVersion = value;
    emit hasNewVersionChanged();
}

void UpdateManager::setDownloadProgress(int value)
{
    // Limited before the comparison, so 130 arriving while the value is already 100 emits nothing.
    value = qBound(0, value, 100);
    if (m_downloadProgress == value)
        return;
    m_downloadProgress = value;
    emit downloadProgressChanged();
}
