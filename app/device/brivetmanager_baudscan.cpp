// Bit-rate detection of BrivetManager: the classic scan, whose reports come through the poll,
// and the CAN FD scan, read by its id; both hold a session of their own while they run.

#include "device/brivetmanager.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstring>

namespace {

// A scan that sends no report for this long is ended.
constexpr int kScanWatchdogMs = 15000;
// How long the window has to acknowledge a drawn result before the scan ends without it.
constexpr int kDisplayFallbackMs = 250;
// Start and cancel of a CAN FD scan are command exchanges with a reply.
constexpr int kFdScanCallTimeoutMs = 500;

// The status of a classic scan's report, as the firmware numbers it.
enum BaudStatus : quint32 {
    BaudNoFrames = 0,
    BaudDetected = 1,
    BaudConfigFailed = 2,
    BaudScanComplete = 16,
    BaudNotFound = 17,
    BaudScanCancelled = 18,
    BaudHardwareError = 19,
    BaudScanRefused = 20,
};
// The firmware reports a detected rate from 1 kbit/s to 1 Mbit/s; anything else is noise.
constexpr quint32 kMinDetectedKbps = 1;
constexpr quint32 kMaxDetectedKbps = 1000;

// The kind of a CAN FD scan's report.
enum FdReportKind : uint32_t {
    FdReportProgress = 1,
    FdReportFinal = 2,
};

// Texts handed to the connection dialog untranslated; it translates them for display.
const char *const kScanNotStarted = QT_TRANSLATE_NOOP("BaudScanDisplay", "扫描未开始");
const char *const kScanEnded = QT_TRANSLATE_NOOP("BaudScanDisplay", "扫描结束");
const char *const kBaudKbps = QT_TRANSLATE_NOOP("BaudScanDisplay", "%1 kbps");
const char *const kOnlySilent = QT_TRANSLATE_NOOP("BaudScanDisplay", "当前固件仅支持经典 CAN 静默识别");
const char *const kOpenFailedNoScan = QT_TRANSLATE_NOOP("BaudScanDisplay", "打开设备失败，未发送自动识别指令");
const char *const kScanCommandFailed = QT_TRANSLATE_NOOP("BaudScanDisplay", "波特率扫描命令下发失败");
const char *const kScanTimeout =
    QT_TRANSLATE_NOOP("BaudScanDisplay", "等待下位机识别结果超时，未收到成功或结束回报");
const char *const kUnknownStatus = QT_TRANSLATE_NOOP("BaudScanDisplay", "未知状态 0x%1");

const char *baudStatusText(quint32 status)
{
    switch (status) {
    case BaudNoFrames: return QT_TRANSLATE_NOOP("BaudScanDisplay", "未检测到有效报文");
    case BaudDetected: return QT_TRANSLATE_NOOP("BaudScanDisplay", "识别成功");
    case BaudConfigFailed: return QT_TRANSLATE_NOOP("BaudScanDisplay", "参数配置失败");
    case BaudScanComplete: return QT_TRANSLATE_NOOP("BaudScanDisplay", "识别完成，请应用波特率后连接");
    case BaudNotFound: return QT_TRANSLATE_NOOP("BaudScanDisplay", "未找到波特率，请确认总线持续有报文");
    case BaudScanCancelled: return QT_TRANSLATE_NOOP("BaudScanDisplay", "扫描已取消");
    case BaudHardwareError: return QT_TRANSLATE_NOOP("BaudScanDisplay", "扫描硬件错误");
    case BaudScanRefused: return QT_TRANSLATE_NOOP("BaudScanDisplay", "设备拒绝扫描请求");
    // Null makes handleBaudReport show the number itself in hex.
    default: return nullptr;
    }
}

// Leaves the source text unchanged for baudScanResultReady; a text translated here would no longer
// match the receiver's lookup key.
QString scanText(const char *source) { return QString::fromUtf8(source); }
// Uses the same context as the QT_TRANSLATE_NOOP marks above. Under another context the lookup
// would find nothing and return the Chinese source.
QString scanDisplay(const char *source) { return QCoreApplication::translate("BaudScanDisplay", source); }

} // namespace

// Opens a classic session with the given timing, sends the scan command and returns; the results
// arrive later through handleBaudReport. A session open before the scan is closed and not restored
// here.
void BrivetManager::startBaudScan(bool isSilentMode, int channel, int baud, int brp, int bs1, int bs2, int sjw)
{
    if (classicScanning || fdScanToken != 0 || scanConnecting)
        return;
    if (firmwareUpdateBusy) {
        emit statusMessageUpdated(firmwareBusyText());
        return;
    }
    // This refusal, like the firmware one, comes before the disconnect, so a refused scan leaves
    // the current connection alone.
    if (!isSilentMode) {
        emit baudScanResultReady(scanText(kScanNotStarted), scanText(kOnlySilent));
        return;
    }
    if (m_sessionHandle != 0)
        disconnectDevice();

    // Set before the signal, so a receiver that reads baudScanning gets true and one that tries to
    // start another scan is turned away.
    scanConnecting = true;
    emit baudScanningChanged();
    const bool opened = openSession(false, channel, baud, brp, bs1, bs2, sjw, 0, 0, 0, 0, 0);
    scanConnecting = false;
    if (!opened) {
        emit baudScanningChanged();
        emit baudScanResultReady(scanText(kScanNotStarted), scanText(kOpenFailedNoScan));
        return;
    }
    if (api.StartBaudScan(m_sessionHandle) != BRIVET_OK) {
        disconnectDevice();
        emit baudScanResultReady(scanText(kScanNotStarted), scanText(kScanCommandFailed));
        return;
    }
    classicScanning = true;
    // The session stays open for the scan only; with this flag false canQueueTx() refuses frames.
    deviceConnected = false;
    emit baudScanningChanged();
    scanWatchdog.start(kScanWatchdogMs);
    emit statusMessageUpdated(tr("已下发波特率扫描命令，正在探测..."));
}

// A detected rate starts the display handshake, any other report with a rate is only shown, and
// one without a rate closes the scan.
void BrivetManager::handleBaudReport(const BRIVET_BaudReport &report)
{
    if (!classicScanning || waitingDisplay)
        return;
    // Restarting the timer makes the limit one of silence, not of total length: a classic scan
    // reporting every 10 s can run for minutes. A report rejected as noise just below counts as a
    // sign of life too.
    scanWatchdog.start(kScanWatchdogMs);

    const quint32 rate = report.bitrateKbps;
    const quint32 status = report.status;
    // Applies to detections only, since 0 is meaningful with other statuses. A detection at 0 or
    // 1200 kbps is dropped and the scan goes on.
    if (status == BaudDetected && (rate < kMinDetectedKbps || rate > kMaxDetectedKbps))
        return;

    QString baud;
    QString baudShown;
    if (status == BaudDetected || rate != 0) {
        baud = scanText(kBaudKbps).arg(rate);
        // The lookup has to come before arg(): the catalogue's key is the pattern with %1, not a
        // finished text such as "500 kbps".
        baudShown = scanDisplay(kBaudKbps).arg(rate);
    } else {
        baud = scanText(kScanEnded);
        baudShown = scanDisplay(kScanEnded);
    }
    QString statusText;
    QString statusShown;
    if (const char *source = baudStatusText(status)) {
        statusText = scanText(source);
        statusShown = scanDisplay(source);
    } else {
        // At least two hex digits: status 5 gives 05, status 21 gives 15.
        const QString hex = QString::number(status, 16).rightJustified(2, QLatin1Char('0'));
        statusText = scanText(kUnknownStatus).arg(hex);
        statusShown = tr("未知状态 0x%1").arg(hex);
    }

    if (status == BaudDetected) {
        // The detection state is complete before the signals below, because a receiver may act on
        // it from inside one of them. The watchdog can stop here since the display fallback limits
        // the wait from now on.
        scanWatchdog.stop();
        ++expectedToken;
        waitingDisplay = true;
    }
    emit baudScanResultReady(baud, statusText);
    emit statusMessageUpdated(tr("波特率识别: %1 %2").arg(baudShown, statusShown));

    if (status == BaudDetected) {
        // Copied for the timer, because expectedToken may have moved on by the time it fires: a
        // late timer holding 1 then cannot end a scan that expects 2.
        const int token = expectedToken;
        emit baudScanResultDisplayRequested(token);
        // Ends the scan when the window cannot acknowledge the drawn result.
        pendingDisplayFallbacks.append(token);
        // Passing this as the context drops the call if the manager is destroyed first. removeOne
        // succeeds once per token, so a fallback already taken off the list does nothing.
        QTimer::singleShot(kDisplayFallbackMs, this, [this, token] {
            if (pendingDisplayFallbacks.removeOne(token))
                finishBaudScanAfterDisplay(token);
        });
    } else if (rate == 0) {
        // With no rate the report concerns the scan as a whole, whatever its status. BaudNoFrames
        // with rate 250 leaves the scan running, while BaudNotFound with rate 0 ends it.
        disconnectDevice();
    }
}

// Reached from the window's acknowledgement and from the fallback timer, in either order; the
// checks let only the current detection close the session.
void BrivetManager::finishBaudScanAfterDisplay(int resultToken)
{
    qInfo().noquote() << QStringLiteral("[AutoBaud DISPLAY_DONE] token=%1 expectedToken=%2 scanning=%3 waitingDisplay=%4")
                             .arg(resultToken)
                             .arg(expectedToken)
                             .arg(classicScanning ? QStringLiteral("true") : QStringLiteral("false"))
                             .arg(waitingDisplay ? QStringLiteral("true") : QStringLiteral("false"));
    if (classicScanning && waitingDisplay && resultToken == expectedToken)
        disconnectDevice();
}

// Serves both kinds of scan; a non-zero fdScanToken tells which one is running.
void BrivetManager::onScanWatchdog()
{
    if (fdScanToken != 0) {
        // Must precede the disconnect, which gives up the handle and the id this call needs. The
        // result is not checked because the session is closed either way.
        api.CancelFdBaudScan(m_sessionHandle, fdScanToken, kBlockingCallTimeoutMs);
        disconnectDevice();
        emit fdBaudFinished(errorMap(tr("等待 CAN FD 扫描结果超时")));
        return;
    }
    qInfo().noquote() << QStringLiteral("[AutoBaud TIMEOUT] %1 ms scan timer expired; ending scan scanning=%2 waitingDisplay=%3")
                             .arg(kScanWatchdogMs)
                             .arg(classicScanning ? QStringLiteral("true") : QStringLiteral("false"))
                             .arg(waitingDisplay ? QStringLiteral("true") : QStringLiteral("false"));
    // Closed before the signal, so receivers of the timeout find the adapter released.
    disconnectDevice();
    emit baudScanResultReady(scanText(kScanEnded), scanText(kScanTimeout));
}

// Follows the same order as startBaudScan, but reports a refusal or failure through
// fdBaudFinished.
void BrivetManager::startFdBaudScan(int channel, int baud, int brp, int bs1, int bs2, int sjw)
{
    if (classicScanning || fdScanToken != 0 || scanConnecting)
        return;
    if (firmwareUpdateBusy) {
        emit fdBaudFinished(errorMap(firmwareBusyText()));
        return;
    }
    if (m_sessionHandle != 0)
        disconnectDevice();

    scanConnecting = true;
    emit baudScanningChanged();
    const bool opened = openSession(false, channel, baud, brp, bs1, bs2, sjw, 0, 0, 0, 0, 0);
    scanConnecting = false;
    if (!opened) {
        emit baudScanningChanged();
        emit fdBaudFinished(errorMap(tr("打开设备失败，无法扫描 CAN FD 波特率")));
        return;
    }
    // The id is written straight into the member, so baudScanning() turns true through it;
    // scanConnecting is already false here. The call can hold the GUI thread for up to 500 ms.
    const int r = api.StartFdBaudScan(m_sessionHandle, uint32_t(channel), &fdScanToken, kFdScanCallTimeoutMs);
    if (r == BRIVET_OK) {
        deviceConnected = false;
        scanWatchdog.start(kScanWatchdogMs);
        emit baudScanningChanged();
        return;
    }
    // The SDK may have handed out an id before failing; cancel it before the close zeroes it.
    if (fdScanToken != 0)
        api.CancelFdBaudScan(m_sessionHandle, fdScanToken, kBlockingCallTimeoutMs);
    disconnectDevice();
    emit fdBaudFinished(errorMap(tr("启动 CAN FD 波特率扫描失败（%1）").arg(r)));
}

// True means only that the adapter accepted the cancel. The id and the session stay until
// pollFdScan reads the final report, which closes them and emits fdBaudFinished. After a failed
// cancel the scan simply goes on.
bool BrivetManager::cancelFdBaudScan()
{
    if (fdScanToken == 0)
        return false;
    const int r = api.CancelFdBaudScan(m_sessionHandle, fdScanToken, kFdScanCallTimeoutMs);
    if (r != BRIVET_OK) {
        emit statusMessageUpdated(tr("取消 CAN FD 扫描失败（%1）").arg(r));
        return false;
    }
    return true;
}

// Converting to uint gives QML plain numbers whatever the width of the SDK's fields.
QVariantMap BrivetManager::timingMap(const BRIVET_BitTiming &t)
{
    QVariantMap m;
    m.insert(QStringLiteral("bitrate"), uint(t.bitrate));
    m.insert(QStringLiteral("brp"), uint(t.brp));
    m.insert(QStringLiteral("bs1"), uint(t.bs1));
    m.insert(QStringLiteral("bs2"), uint(t.bs2));
    m.insert(QStringLiteral("sjw"), uint(t.sjw));
    return m;
}

QVariantMap BrivetManager::fdReportMap(const BRIVET_FdBaudReport &r)
{
    QVariantMap m;
    m.insert(QStringLiteral("status"), uint(r.status));
    m.insert(QStringLiteral("tested"), uint(r.tested));
    m.insert(QStringLiteral("total"), uint(r.total));
    m.insert(QStringLiteral("nominal"), timingMap(r.nominalTiming));
    m.insert(QStringLiteral("data"), timingMap(r.dataTiming));
    return m;
}

// Takes at most one report per call, and the zero timeout keeps the GUI thread from waiting.
// BRIVET_TIMEOUT therefore means nothing has arrived yet; any other error ends the scan.
void BrivetManager::pollFdScan()
{
    BRIVET_FdBaudReport report;
    // Zeroed so that a field the SDK leaves unset reads as 0; a kind of 0 matches neither branch
    // below and is ignored.
    std::memset(&report, 0, sizeof report);
    const int r = api.ReadFdBaudScan(m_sessionHandle, fdScanToken, &report, 0);
    if (r == BRIVET_TIMEOUT)
        return;
    if (r != BRIVET_OK) {
        disconnectDevice();
        emit fdBaudFinished(errorMap(tr("读取 CAN FD 扫描结果失败（%1）").arg(r)));
        return;
    }
    if (report.kind == FdReportFinal) {
        const QVariantMap map = fdReportMap(report);
        // Receivers see the scan ended and the adapter released.
        disconnectDevice();
        emit fdBaudFinished(map);
    } else if (report.kind == FdReportProgress) {
        emit fdBaudProgress(fdReportMap(report));
    }
}

