/*
 * Upgrades the firmware of a BRIVET adapter: it compares the device's version with the server's
 * manifest, downloads and verifies an image, and sends it in small IAP packets from a worker
 * thread. startUpgrade is where a verified download and a local file meet; it loads the image and
 * starts run(). run() works in the worker and reports through queued signals, while the other
 * state is handled in the updater's own thread. Both sides settle races through the atomic
 * m_cancelState: 0 can be cancelled, 1 cancelled or disconnected, 2 committing, 3 committed.
 */
#include "update/mcuupdater.h"

#include "brivet_api.h"
#include "update/downloadfile.h"
#include "shell/regularfile.h"
#include "update/updatemanifest.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QThread>

#include <array>

namespace {

// The two number arguments depend on the operation: OpStart takes the version and the image size,
// OpData the offset and 0, OpEnd the image size and its CRC; OpVersion and OpReset take zeros.
enum : quint32 { OpVersion = 0, OpStart = 1, OpData = 2, OpEnd = 3, OpReset = 4 };
constexpr qint32 kVersionTimeoutMs = 1000;
// A cancel waits for the call in progress, so the START and DATA timeouts bound that wait. The
// message in cancelUpgrade quotes about 3 seconds and has to follow a change here.
constexpr qint32 kStartTimeoutMs = 3000;
constexpr qint32 kDataTimeoutMs = 3000;
constexpr qint32 kEndTimeoutMs = 5000;
constexpr quint32 kPacketBytes = 32;

// One entry per value of the top byte, for a CRC that shifts out the highest bit first. Entry 1 is
// the polynomial itself: seven shifts bring the bit to the top and the eighth folds in 0x04C11DB7.
std::array<quint32, 256> crcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        table[i] = c;
    }
    return table;
}

QString hex8(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

} // namespace

McuUpdater::McuUpdater(QObject *parent)
    : QObject(parent),
      m_networkManager(new QNetworkAccessManager(this)),
      m_versionJsonUrl(UpdateManifest::versionJsonUrl()),
      m_iap([](quint64 handle, quint32 op, quint32 a, quint32 b, const quint8 *data, quint32 dataLen,
               quint32 *versionOut, qint32 timeoutMs) {
          // The default call goes to the real adapter; setIapFunction can put another in its
          // place.
          return BRIVET_Iap(handle, op, a, b, data, dataLen, versionOut, timeoutMs);
      }),
      m_maxImageBytes(UpdateManifest::maxFirmwareBytes)
{
    // The worker emits these signals from its own thread. Queued delivery brings the handlers into
    // the updater's thread, where the members they touch belong. Reports still in the queue when a
    // cancel comes are dropped, so they do not overwrite its message.
    connect(this, &McuUpdater::workerProgress, this, [this](int value) {
        if (m_cancelState.load() == 1)
            return;
        setProgress(value);
    }, Qt::QueuedConnection);
    connect(this, &McuUpdater::workerStatus, this, [this](const QString &message) {
        if (m_cancelState.load() == 1)
            return;
        emit statusMessage(message);
    }, Qt::QueuedConnection);
    connect(this, &McuUpdater::workerFinished, this, [this](bool success, const QString &message) {
        // The thread has ended before anyone hears that the attempt is over.
        if (m_workerThread)
            m_workerThread->wait();
        // Busy is cleared before disconnectDeviceRequested goes out, so a setDeviceSession(0) made
        // in answer to it finds no running attempt to abort.
        finishUpgrade(success, message);
        if (success)
            emit disconnectDeviceRequested();
    }, Qt::QueuedConnection);
}

McuUpdater::~McuUpdater()
{
    // Only from 0: a worker that already commits finishes its END.
    int expected = 0;
    m_cancelState.compare_exchange_strong(expected, 1);
    // abort() emits finished at once, so the replies are disconnected first; otherwise their
    // handlers would run on an object that is being destroyed.
    const QList<QNetworkReply *> replies = m_networkManager->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
    if (m_workerThread) {
        if (m_workerThread->isRunning()) {
            // run() has no event loop that quit() could end. It stops at its next cancel check, so
            // wait() lasts as long as the IAP call in progress, or through END and the reset once
            // the commit has begun.
            m_workerThread->quit();
            m_workerThread->wait();
        }
        // Its finished handler would have freed it, but that queued call dies with this object.
        delete m_workerThread;
        m_workerThread = nullptr;
    }
}

QString McuUpdater::imageFileName()
{
    return QStringLiteral("brivet_mcu.bin");
}

// Has to name the same file as startOnlineUpgrade builds, as run() removes the cached image
// through this path.
QString McuUpdater::imagePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/') + imageFileName();
}

// Ignored while a worker exists, because the worker calls m_iap without a lock.
void McuUpdater::setIapFunction(IapFn iap)
{
    if (!m_workerThread)
        m_iap = std::move(iap);
}

// Reads the session handle anew for each call, so a changed session counts from the next packet
// on. The callers take 0 as acceptance.
int McuUpdater::iap(quint32 op, quint32 a, quint32 b, const quint8 *data, quint32 dataLen, qint32 timeoutMs)
{
    return m_iap(m_sessionHandle.load(), op, a, b, data, dataLen, nullptr, timeoutMs);
}

// The number packs 8 bits major, 8 bits minor and 16 bits patch: 0x0102000A is "v1.2.10".
QString McuUpdater::versionNumberToString(quint32 version) const
{
    return QStringLiteral("v%1.%2.%3").arg(version >> 24).arg((version >> 16) & 0xFF).arg(version & 0xFFFF);
}

// The reverse of versionNumberToString, with or without the "v": "v1.2.10" gives 0x0102000A.
// Unreadable text gives 0, and so does "0.0.0", which only `ok` tells apart; callers without `ok`
// treat both as invalid.
quint32 McuUpdater::versionStringToNumber(const QString &text, bool *ok) const
{
    if (ok)
        *ok = false;
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('v')) || t.startsWith(QLatin1Char('V')))
        t.remove(0, 1);
    const QStringList parts = t.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return 0;
    quint32 values[3];
    for (int i = 0; i < 3; ++i) {
        bool partOk = false;
        values[i] = parts[i].toUInt(&partOk, 10);
        if (!partOk)
            return 0;
    }
    // A larger field would run into its neighbour's bits: 256 shifted by 16 lands on the major
    // number, and 1.256.0 would come out as 1.0.0.
    if (values[0] > 255 || values[1] > 255 || values[2] > 65535)
        return 0;
    if (ok)
        *ok = true;
    return (values[0] << 24) | (values[1] << 16) | values[2];
}

// CRC-32 with the highest bit first, starting from all ones and without a final inversion, so it
// differs from the zlib CRC. The text "123456789" gives 0x0376E6E7, and empty data gives
// 0xFFFFFFFF. run() sends the result with END.
quint32 McuUpdater::calculateCrc32(const QByteArray &data) const
{
    static const std::array<quint32, 256> table = crcTable();
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data)
        crc = (crc << 8) ^ table[((crc >> 24) ^ quint8(c)) & 0xFF];
    return crc;
}

bool McuUpdater::requireDevice()
{
    if (m_deviceConnected.load())
        return true;
    emit statusMessage(tr("未连接 BRIVET 设备，请先连接设备后再进行固件升级。"));
    return false;
}

bool McuUpdater::refuseWhileBusy()
{
    // A version query or a manifest reply in the middle of an upgrade would put a second IAP
    // command between two packets, or replace the checksum the download is checked against.
    if (!m_isBusy)
        return false;
    emit statusMessage(tr("MCU固件升级正在进行中，请稍候..."));
    return true;
}

void McuUpdater::checkMcuVersion()
{
    if (!requireDevice() || refuseWhileBusy())
        return;
    quint32 version = 0;
    // Calls m_iap directly because iap() passes no place for the version. The call runs in the
    // caller's thread and may hold it for the whole timeout.
    const int result = m_iap(m_sessionHandle.load(), OpVersion, 0, 0, nullptr, 0, &version, kVersionTimeoutMs);
    if (result != 0) {
        emit statusMessage(tr("获取MCU版本失败或等待应答超时。"));
        return;
    }
    m_currentVersion = versionNumberToString(version).trimmed();
    emit currentVersionChanged();
    // The device's and the server's version can arrive in either order, so each arrival works out
    // the comparison again.
    updateVersionState();
}

void McuUpdater::checkMcuUpdate()
{
    if (!requireDevice() || refuseWhileBusy())
        return;
    if (m_checking) {
        emit statusMessage(tr("正在检测MCU固件版本，请稍候..."));
        return;
    }
    if (m_versionJsonUrl.isEmpty()) {
        emit statusMessage(tr("未配置更新服务器，无法检查更新。"));
        return;
    }
    setChecking(true);
    // Cleared before the request, so a check that fails does not leave an earlier offer standing.
    setHasNewMcuVersion(false);
    emit statusMessage(tr("正在连接服务器获取MCU固件版本..."));
    QNetworkReply *reply = UpdateManifest::getManifest(*m_networkManager, m_versionJsonUrl);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onVersionJsonDownloaded(reply); });
}

void McuUpdater::onVersionJsonDownloaded(QNetworkReply *reply)
{
    // Cleared first, so that each of the error returns below allows a new check.
    setChecking(false);
    const UpdateManifest::Result result = UpdateManifest::evaluate(reply, QStringLiteral("mcu"));
    switch (result.kind) {
    case UpdateManifest::Kind::NetworkError:
        emit statusMessage(tr("获取MCU固件版本失败：%1").arg(result.errorText));
        return;
    case UpdateManifest::Kind::InvalidDocument:
        emit statusMessage(tr("MCU固件版本JSON解析失败。"));
        return;
    case UpdateManifest::Kind::MissingEntry:
        emit statusMessage(tr("版本配置中未找到mcu节点。"));
        return;
    case UpdateManifest::Kind::Ok:
        break;
    }
    const ManifestMcuEntry mcu = UpdateManifest::readMcuEntry(result.entry);
    // Kept for startOnlineUpgrade, which needs the address and digest type, and for the check
    // after the download. They are taken over even when the version is unchanged.
    m_downloadUrl = mcu.downloadUrl;
    m_checksumType = mcu.checksumType;
    m_checksum = mcu.checksum;
    if (mcu.versionName != m_remoteVersion) {
        m_remoteVersion = mcu.versionName;
        emit remoteVersionChanged();
    }
    updateVersionState();
    if (!m_remoteVersion.isEmpty())
        emit statusMessage(tr("服务器MCU最新版本：%1").arg(m_remoteVersion));
    else
        emit statusMessage(tr("服务器未提供MCU固件版本号。"));
}

void McuUpdater::updateVersionState()
{
    const QString remote = m_remoteVersion.trimmed();
    const QString current = m_currentVersion.trimmed();
    bool remoteOk = false;
    bool currentOk = false;
    const quint32 remoteNumber = versionStringToNumber(remote, &remoteOk);
    const quint32 currentNumber = versionStringToNumber(current, &currentOk);
    // Compared as numbers, since as text "v1.2.9" would sort after "v1.2.10". If either side is
    // missing or unreadable, or both are equal, nothing new is offered.
    setHasNewMcuVersion(!remote.isEmpty() && !current.isEmpty() && remoteOk && currentOk
                        && currentNumber < remoteNumber);
}

// Checks everything that can be checked before setBusy(true), so that the early returns leave no
// attempt to be ended. From there on the result comes through finishUpgrade.
void McuUpdater::startOnlineUpgrade()
{
    if (!requireDevice())
        return;
    // The worker pointer can outlive the busy flag for a moment: it is cleared by the thread's
    // queued finished handler, which runs after the one for workerFinished.
    if (m_isBusy || m_workerThread) {
        emit statusMessage(tr("MCU固件升级正在进行中，请稍候..."));
        return;
    }
    if (m_remoteVersion.isEmpty()) {
        emit statusMessage(tr("服务器MCU版本为空，请先检测最新版本。"));
        return;
    }
    if (m_downloadUrl.isEmpty() || !UpdateManifest::isAcceptableInstallerUrl(m_downloadUrl)) {
        emit statusMessage(tr("MCU固件下载地址为空，请先检测最新版本。"));
        return;
    }
    m_versionNumber = versionStringToNumber(m_remoteVersion, nullptr);
    if (m_versionNumber == 0) {
        emit statusMessage(tr("MCU固件版本号格式无效：%1").arg(m_remoteVersion));
        return;
    }
    // Refused before anything is fetched: an image of an unknown digest could never be verified.
    if (m_checksumType != QLatin1String("MD5") && m_checksumType != QLatin1String("SHA256")) {
        emit statusMessage(tr("不支持的MCU固件校验类型：%1").arg(m_checksumType));
        return;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    auto file = std::make_unique<DownloadFile>(folder + QLatin1Char('/') + imageFileName(), m_maxImageBytes);
    if (!QDir().mkpath(folder)) {
        emit statusMessage(tr("创建MCU固件缓存目录失败。"));
        return;
    }
    if (!file->open()) {
        emit statusMessage(tr("保存MCU固件失败：%1").arg(file->errorString()));
        return;
    }
    m_downloadFile = std::move(file);
    // Reset before the attempt becomes busy. cancelUpgrade and setDeviceSession act on a busy
    // attempt only, so a cancel made from a slot of isBusyChanged is not wiped out here.
    m_cancelState.exchange(0);
    m_deviceAborted.exchange(false);
    setBusy(true);
    setProgress(0);
    emit statusMessage(tr("正在下载MCU固件 %1...").arg(m_remoteVersion));

    QNetworkReply *reply =
        m_networkManager->get(UpdateManifest::downloadRequest(QUrl(m_downloadUrl, QUrl::TolerantMode)));
    // stream() holds references to m_downloadReply and m_downloadFile, not copies. It needs the
    // pointer set now, and its handlers go quiet once onFirmwareDownloaded clears it.
    m_downloadReply = reply;
    // The image goes to the file as it arrives; one past the bound ends the download.
    DownloadFile::stream(this, reply, m_downloadReply, m_downloadFile);
    connect(reply, &QNetworkReply::downloadProgress, this, &McuUpdater::onDownloadProgress);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFirmwareDownloaded(reply); });
}

void McuUpdater::onDownloadProgress(qint64 received, qint64 total)
{
    if (total <= 0 || m_cancelState.load() == 1)
        return;
    // A server may deliver more than it announced; the percentage stays a percentage.
    const qint64 percent = qBound(qint64(0), received * 100 / total, qint64(100));
    // The download fills the first 20 points of the bar, so 50 percent shows as 10. START moves it
    // to 25, the packets to 95 and the commit to 100.
    setProgress(int(percent / 5));
    emit statusMessage(tr("正在下载MCU固件：%1%").arg(percent));
}

void McuUpdater::onFirmwareDownloaded(QNetworkReply *reply)
{
    reply->deleteLater();
    // Only the current download may end the attempt.
    if (reply != m_downloadReply)
        return;
    // Cleared before startUpgrade is called below, which returns without a word while a download
    // reply is set.
    m_downloadReply = nullptr;
    // Ends with this handler on every path; a file that is not verified is removed.
    const std::unique_ptr<DownloadFile> file = std::move(m_downloadFile);

    // Asked before the cancel state, because setDeviceSession also sets that to 1 on a
    // disconnection, which would then be reported as a cancelled download.
    if (!m_deviceConnected.load()) {
        file->discard();
        finishUpgrade(false, tr("设备已断开，固件升级已中止。"));
        return;
    }
    if (m_cancelState.load() == 1) {
        file->discard();
        finishUpgrade(false, tr("已取消固件下载，可重新开始升级。"));
        return;
    }
    const QString tooLarge = tr("MCU固件超过 %1 MiB 上限，已停止下载。").arg(file->maxBytes() >> 20);
    // Going past the bound aborts the reply, which then carries an error of its own. The file's
    // fault is the cause, so it is asked first.
    if (file->failure() == DownloadFile::Failure::TooLarge) {
        file->discard();
        finishUpgrade(false, tooLarge);
        return;
    }
    // After a write fault this test is passed over, and the take() below refuses, which leads to
    // the message about an incomplete file.
    if (file->failure() == DownloadFile::Failure::None && reply->error() != QNetworkReply::NoError) {
        file->discard();
        finishUpgrade(false, tr("MCU固件下载失败：%1").arg(reply->errorString()));
        return;
    }
    // Takes the bytes that came after the last readyRead, then closes the file so that the
    // checksum is computed over what is complete on disk.
    const bool complete = file->take(*reply) && file->finish();
    if (!complete) {
        file->discard();
        finishUpgrade(false, file->failure() == DownloadFile::Failure::TooLarge ? tooLarge
                                                                                : tr("MCU固件文件写入不完整。"));
        return;
    }
    if (file->size() == 0) {
        file->discard();
        finishUpgrade(false, tr("服务器返回的MCU固件为空。"));
        return;
    }
    const QString path = file->path();
    // A manifest without a checksum refuses the image instead of skipping the check.
    if (m_checksum.isEmpty() || !verifyChecksum(path, m_checksum, m_checksumType)) {
        file->discard();
        finishUpgrade(false, tr("MCU固件%1校验失败，文件可能损坏。").arg(m_checksumType));
        return;
    }
    emit statusMessage(tr("MCU固件下载完成，%1校验正确，准备升级...").arg(m_checksumType));
    // The attempt is still busy here, so startUpgrade keeps its version number and flags. The file
    // is closed, so the DownloadFile going out of scope does not remove it.
    startUpgrade(path);
}

bool McuUpdater::verifyChecksum(const QString &filePath, const QString &expected, const QString &type) const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash::Algorithm algorithm;
    if (type == QLatin1String("MD5")) {
        algorithm = QCryptographicHash::Md5;
    } else if (type == QLatin1String("SHA256")) {
        algorithm = QCryptographicHash::Sha256;
    } else {
        qWarning() << "[IAP] 不支持的校验算法:" << type;
        return false;
    }
    QCryptographicHash hash(algorithm);
    // Hashes the file piece by piece instead of loading it whole.
    if (!hash.addData(&file))
        return false;
    // toHex writes lower case, so the manifest's spelling is lowered to match.
    return QString::fromLatin1(hash.result().toHex()) == expected.toLower();
}

void McuUpdater::startUpgrade(const QString &filePath)
{
    if (!requireDevice())
        return;
    if (m_workerThread || m_downloadReply)
        return;
    // Not busy means the call did not come from a download: the attempt starts here with a local
    // file, and no checksum is compared.
    if (!m_isBusy) {
        m_cancelState.exchange(0);
        m_deviceAborted.exchange(false);
        // A local file takes its version from the server's current text, never from an
        // earlier online attempt.
        m_versionNumber = 0;
        setBusy(true);
    }
    const QFileInfo info(filePath);
    if (!info.exists()) {
        finishUpgrade(false, tr("MCU固件文件不存在。"));
        return;
    }
    // A FIFO or a device named here would block or never end; the bound (far below IAP
    // START's 32-bit size) is checked before the image is read.
    RegularFile file(filePath);
    if (!file.readAll(m_maxImageBytes, m_imageData)) {
        finishUpgrade(false, tr("MCU固件打开失败：%1").arg(file.errorString()));
        return;
    }
    file.file().close();
    if (m_imageData.isEmpty()) {
        finishUpgrade(false, tr("MCU固件文件为空。"));
        return;
    }
    m_imagePath = filePath;
    m_imageSize = quint32(m_imageData.size());
    // The CRC covers the bytes in memory, the same ones the worker sends, so a later change to the
    // file on disk has no effect.
    m_imageCrc = calculateCrc32(m_imageData);
    if (m_versionNumber == 0)
        m_versionNumber = versionStringToNumber(m_remoteVersion, nullptr);
    if (m_versionNumber == 0) {
        finishUpgrade(false, tr("MCU固件版本号无效，无法开始升级。"));
        return;
    }
    const QString rule(54, QLatin1Char('='));
    qDebug().noquote() << rule;
    qDebug().noquote() << "[IAP] MCU固件准备完成";
    qDebug().noquote() << "[IAP] File:" << m_imagePath;
    qDebug().noquote() << "[IAP] Version:" << QStringLiteral("0x") + hex8(m_versionNumber);
    qDebug().noquote() << "[IAP] Size:" << m_imageSize;
    qDebug().noquote() << "[IAP] CRC32:" << QStringLiteral("0x") + hex8(m_imageCrc);
    qDebug().noquote() << rule;
    setProgress(20);
    emit statusMessage(tr("固件准备完成，大小：%1 Bytes，准备开始升级...").arg(m_imageSize));
    startOtaWorker();
}

void McuUpdater::startOtaWorker()
{
    if (m_workerThread)
        return;
    // run() reads the image, its size, CRC and version without a lock. That works because
    // startUpgrade fills them before the thread starts and returns early while m_workerThread is
    // set.
    QThread *thread = QThread::create([this] { run(); });
    m_workerThread = thread;
    // Queued into the updater's thread, as the signal comes from the worker.
    connect(thread, &QThread::finished, this, [this, thread] {
        thread->deleteLater();
        if (m_workerThread == thread)
            m_workerThread = nullptr;
    });
    thread->start(QThread::InheritPriority);
}

// Asked by the worker between its steps. When it returns true it has already sent the final
// workerFinished, so the caller just returns and the attempt is not ended twice. The device is
// asked first, as a disconnection also sets the cancel state.
bool McuUpdater::checkCancelled()
{
    if (m_deviceAborted.load() || !m_deviceConnected.load()) {
        emit workerFinished(false, tr("设备已断开，固件升级已中止。"));
        return true;
    }
    if (m_cancelState.load() == 1) {
        emit workerFinished(false, tr("固件升级已取消，未提交新固件，可重新开始升级。"));
        return true;
    }
    return false;
}

// Runs START, the DATA packets, END and RESET in that order in the worker thread. Each return
// before the end has one workerFinished behind it, either its own or that of checkCancelled.
void McuUpdater::run()
{
    if (checkCancelled())
        return;
    emit workerStatus(tr("正在通知MCU开始固件升级..."));

    // The session is checked before each call and again after it: a disconnection while the
    // adapter answers ends the run even when the answer was an acceptance.
    const bool started = deviceUsable()
                         && iap(OpStart, m_versionNumber, m_imageSize, nullptr, 0, kStartTimeoutMs) == 0
                         && deviceUsable();
    // A call may have failed because of a disconnection or during a cancel. checkCancelled reports
    // that reason, and the general failure message is used only when there is none.
    if (!started) {
        if (!checkCancelled())
            emit workerFinished(false, tr("IAP START命令发送失败或等待应答超时。"));
        return;
    }
    emit workerProgress(25);
    emit workerStatus(tr("MCU已进入升级状态，开始发送固件数据..."));

    const auto *bytes = reinterpret_cast<const quint8 *>(m_imageData.constData());
    quint32 sent = 0;
    while (sent < m_imageSize) {
        if (checkCancelled())
            return;
        // Only the last packet may be shorter: 70 bytes go out as 32, 32 and 6, at offsets 0, 32
        // and 64.
        const quint32 n = qMin(m_imageSize - sent, kPacketBytes);
        const bool accepted =
            deviceUsable() && iap(OpData, sent, 0, bytes + sent, n, kDataTimeoutMs) == 0 && deviceUsable();
        if (!accepted) {
            if (!checkCancelled())
                emit workerFinished(false, tr("IAP DATA发送失败或等待应答超时，Offset：0x%1").arg(hex8(sent)));
            return;
        }
        sent += n;
        // Spreads the packets over 25 to 95, so half the image shows as 60. The product is taken
        // in 64 bits because sent * 70 would overflow 32 bits above about 61 million bytes.
        emit workerProgress(int(25 + quint64(sent) * 70 / m_imageSize));
        emit workerStatus(tr("正在写入MCU固件：%1 / %2 Bytes").arg(sent).arg(m_imageSize));
    }

    // The point of no return. Either a cancel has changed 0 to 1 and END is not sent, or this
    // exchange wins and cancelUpgrade, which also needs a 0, can no longer succeed.
    int expected = 0;
    if (!m_cancelState.compare_exchange_strong(expected, 2)) {
        checkCancelled();
        return;
    }
    // Posted to the updater's thread ahead of the two signals below, so the order holds.
    QMetaObject::invokeMethod(this, [this] { emit canCancelChanged(); }, Qt::QueuedConnection);
    emit workerProgress(95);
    emit workerStatus(tr("正在最终校验与提交固件，此阶段不能取消，请保持连接..."));

    // END carries the size and CRC of the whole image for the device's final check.
    const bool committed =
        deviceUsable() && iap(OpEnd, m_imageSize, m_imageCrc, nullptr, 0, kEndTimeoutMs) == 0 && deviceUsable();
    if (!committed) {
        if (!checkCancelled())
            emit workerFinished(false, tr("IAP END失败或等待MCU校验应答超时。"));
        return;
    }
    // The adapter holds the new image and is about to restart, so from here its link drops
    // by design. Decided against a disconnection by one exchange, as the commit is.
    expected = 2;
    if (!m_cancelState.compare_exchange_strong(expected, 3)) {
        checkCancelled();
        return;
    }
    emit workerProgress(100);
    // Removes the cached download if there is one. An image given from another path stays where it
    // is.
    const QString cached = imagePath();
    if (QFile::exists(cached)) {
        if (QFile::remove(cached))
            qDebug() << "MCU固件缓存已删除：" << cached;
        else
            qWarning() << "MCU固件缓存删除失败：" << cached;
    }
    // The image is committed by now, so a failed reset is only logged and the upgrade still counts
    // as a success.
    const int reset = iap(OpReset, 0, 0, nullptr, 0, 0);
    if (reset != 0)
        qWarning() << "[IAP] reset command failed:" << reset;
    emit workerFinished(true, tr("MCU固件升级完成，固件大小及CRC32校验成功。"));
}

void McuUpdater::cancelUpgrade()
{
    if (!m_isBusy)
        return;
    // Fails when the attempt is already cancelled or has begun to commit; then nothing is
    // announced.
    int expected = 0;
    if (!m_cancelState.compare_exchange_strong(expected, 1))
        return;
    emit canCancelChanged();
    emit statusMessage(tr("正在取消：等待当前数据包结束后停止，不再提交固件（最长约 3 秒）..."));
    // abort() leads into onFirmwareDownloaded, which finds the state already at 1 and ends the
    // attempt as cancelled. Without a download, the worker notices at its next check.
    if (m_downloadReply)
        m_downloadReply->abort();
}

// Takes the session of a newly opened device, or 0 when it is closed. Closing in the middle of an
// upgrade aborts it from state 0 and also from 2, where the user can no longer cancel.
void McuUpdater::setDeviceSession(quint64 handle)
{
    m_sessionHandle.exchange(handle);
    m_deviceConnected.exchange(handle != 0);
    if (handle != 0 || !m_isBusy)
        return;
    // Once the image is committed and the reset goes out, the close is the adapter's restart:
    // the worker's own success ends the attempt.
    int state = m_cancelState.load();
    // A failed exchange loads the current value into state, so if the worker moves from 2 to 3 in
    // between, the next round sees it and leaves the success alone.
    do {
        if (state == 3)
            return;
    } while (!m_cancelState.compare_exchange_weak(state, 1));
    // Stays set for the rest of the attempt, so a device connected again before the worker looks
    // does not receive the remaining packets.
    m_deviceAborted.exchange(true);
    emit canCancelChanged();
    emit statusMessage(tr("设备已断开，固件升级已中止。"));
    if (m_downloadReply)
        m_downloadReply->abort();
}

// The common end of an attempt. Busy is cleared before the signals go out, so listeners of
// upgradeFinished see an idle updater. After a failure the progress stays where it stopped.
void McuUpdater::finishUpgrade(bool success, const QString &message)
{
    if (success && m_progress != 100)
        setProgress(100);
    setBusy(false);
    emit statusMessage(message);
    emit upgradeFinished(success, message);
    qDebug().noquote() << "[IAP]" << (success ? "SUCCESS:" : "FAILED:") << message;
}

void McuUpdater::setBusy(bool value)
{
    if (m_isBusy == value)
        return;
    m_isBusy = value;
    emit isBusyChanged();
    // Sent along because the end or start of an attempt also changes whether there is something to
    // cancel.
    emit canCancelChanged();
}

void McuUpdater::setChecking(bool value)
{
    if (m_checking == value)
        return;
    m_checking = value;
    emit checkingChanged();
}

void McuUpdater::setProgress(int value)
{
    // Limited before the comparison, so an out-of-range value equal to the current one after
    // limiting emits nothing.
    value = qBound(0, value, 100);
    if (m_progress == value)
        return;
    m_progress = value;
    emit progressChanged();
}

void McuUpdater::setHasNewMcuVersion(bool value)
{
    if (m_hasNewMcuVersion == value)
        return;
    m_hasNewMcuVersion = value;
    emit hasNewMcuVersionChanged();
}
