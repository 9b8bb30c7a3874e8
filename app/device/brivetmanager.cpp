#include "brivetmanager.h"

#include "appconfig.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "canstatistics.h"
#include "datarecorder.h"
#include "datareplayer.h"
#include "frametext.h"
#include "sdkrecords.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kPollIntervalMs = 5;
constexpr qint64 kStatusAgeMs = 24;
constexpr uint32_t kRecordsPerTick = 512;
constexpr uint32_t kBaudReportsPerTick = 32;
constexpr int kBurstWindow = 64;
constexpr int kMaxBurstFrames = 1000000;
constexpr int kScanWatchdogMs = 15000;
constexpr int kDisplayFallbackMs = 250;
constexpr int kBlockingCallTimeoutMs = 400;
constexpr int kFdScanCallTimeoutMs = 500;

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
    case 0: return QT_TRANSLATE_NOOP("BaudScanDisplay", "未检测到有效报文");
    case 1: return QT_TRANSLATE_NOOP("BaudScanDisplay", "识别成功");
    case 2: return QT_TRANSLATE_NOOP("BaudScanDisplay", "参数配置失败");
    case 16: return QT_TRANSLATE_NOOP("BaudScanDisplay", "识别完成，请应用波特率后连接");
    case 17: return QT_TRANSLATE_NOOP("BaudScanDisplay", "未找到波特率，请确认总线持续有报文");
    case 18: return QT_TRANSLATE_NOOP("BaudScanDisplay", "扫描已取消");
    case 19: return QT_TRANSLATE_NOOP("BaudScanDisplay", "扫描硬件错误");
    case 20: return QT_TRANSLATE_NOOP("BaudScanDisplay", "设备拒绝扫描请求");
    default: return nullptr;
    }
}

QString scanText(const char *source) { return QString::fromUtf8(source); }
QString scanDisplay(const char *source) { return QCoreApplication::translate("BaudScanDisplay", source); }

qint64 steadyMs()
{
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

QVariantMap errorMap(const QString &text)
{
    QVariantMap m;
    m.insert(QStringLiteral("error"), text);
    return m;
}

// A refusal of the rules themselves, before anything reaches the adapter: "rule" names the
// bad rule (1-based), 0 the rule count, so the editor keeps what the user typed.
QVariantMap ruleRefusal(const QString &text, int rule)
{
    QVariantMap map = errorMap(text);
    map.insert(QStringLiteral("rule"), rule);
    return map;
}

// One receive read in ring order, as the trace, the recorder and the statistics take it.
QList<CanFrame> framesFromRecords(const BRIVET_FrameDetail *records, uint32_t count)
{
    QList<CanFrame> frames;
    frames.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        frames.append(BrivetManager::frameFromRecord(records[i]));
    return frames;
}

// The frame fields both task lists take from the parsed input.
template<typename Task>
void takeFrameFields(Task &task, const FrameText::TaskInput &input, bool isExt, bool isRtr, bool isBrs)
{
    task.enabled = true;
    task.canId = input.canId;
    task.isExt = isExt;
    task.isRtr = isRtr;
    task.isBrs = isBrs;
    task.dlc = input.dlc;
    task.data = input.data;
}

// Whether an enabled entry of a task list cannot go out in the open session's mode.
template<typename Tasks>
bool anyIncompatible(const Tasks &tasks, bool isCanFd)
{
    return std::any_of(tasks.cbegin(), tasks.cend(), [isCanFd](const auto &t) {
        return t.enabled && !FrameText::modeCompatible(isCanFd, t.isRtr, t.isBrs, t.dlc);
    });
}

bool usbCountersDiffer(const BRIVET_Statistics &a, const BRIVET_Statistics &b)
{
    return a.usbBytesRequested != b.usbBytesRequested || a.usbBytesWritten != b.usbBytesWritten
        || a.usbBytesFailed != b.usbBytesFailed || a.usbWriteFailures != b.usbWriteFailures;
}

} // namespace

BrivetManager::BrivetManager(QObject *parent)
    : BrivetManager(BrivetApi::sdk(), parent)
{
}

BrivetManager::BrivetManager(BrivetApi table, QObject *parent)
    : QObject(parent)
    , api(std::move(table))
    , clockSource(&steadyMs)
{
    init();
}

void BrivetManager::init()
{
    qRegisterMetaType<CanFrame>("CanFrame");
    qRegisterMetaType<QList<CanFrame>>("QList<CanFrame>");
    qRegisterMetaType<PeriodicTaskUiInfo>("PeriodicTaskUiInfo");

    m_model = new CanMessageModel(this, 100000, true);
    m_proxyModel = new CanFilterProxyModel(this);
    m_stats = new CanStatistics(this);
    m_deviceVersion = QStringLiteral("");
    m_recorder = new DataRecorder(this);
    m_replayer = new DataReplayer(this);
    burstTimer = new QTimer(this);
    periodicTimer = new QTimer(this);
    sequenceTimer = new QTimer(this);

    m_proxyModel->setSourceModel(m_model);

    periodicTimer->setTimerType(Qt::PreciseTimer);
    periodicTimer->setInterval(1);
    connect(periodicTimer, &QTimer::timeout, this, &BrivetManager::onPeriodicTimerTick);

    timerResolution.emplace();

    sequenceTimer->setTimerType(Qt::PreciseTimer);
    sequenceTimer->setInterval(1);
    connect(sequenceTimer, &QTimer::timeout, this, &BrivetManager::onSequenceStepTimeout);

    burstTimer->setTimerType(Qt::PreciseTimer);
    connect(burstTimer, &QTimer::timeout, this, &BrivetManager::onBurstTimerTimeout);

    burstElapsedTimer.setInterval(50);
    connect(&burstElapsedTimer, &QTimer::timeout, this, &BrivetManager::updateBurstElapsed);

    connect(this, &BrivetManager::framesReceivedForSession, m_model, &CanMessageModel::appendFrames);
    connect(this, &BrivetManager::framesReceivedForSession, m_recorder, &DataRecorder::recordFramesBatch);
    connect(this, &BrivetManager::framesReceivedForSession, m_stats, &CanStatistics::onFramesReceivedBatch);

    connect(this, &BrivetManager::framesTransmittedBatch, m_stats, &CanStatistics::onFramesTransmittedBatch);
    connect(this, &BrivetManager::framesTransmittedBatch, m_recorder, &DataRecorder::recordFramesBatch);

    connect(m_recorder, &DataRecorder::operationFailed, this, &BrivetManager::statusMessageUpdated);
    connect(m_recorder, &DataRecorder::operationSucceeded, this, &BrivetManager::statusMessageUpdated);

    pollTimer.setTimerType(Qt::PreciseTimer);
    pollTimer.setInterval(kPollIntervalMs);
    connect(&pollTimer, &QTimer::timeout, this, &BrivetManager::pollSdk);

    scanWatchdog.setSingleShot(true);
    connect(&scanWatchdog, &QTimer::timeout, this, &BrivetManager::onScanWatchdog);

    connect(m_replayer, &DataReplayer::operationFailed, this, &BrivetManager::statusMessageUpdated);
}

BrivetManager::~BrivetManager()
{
    {
        QMutexLocker locker(&periodicMutex);
        periodicTimer->stop();
    }
    stopSequenceSend();
    stopBurstSend(true);
    timerResolution.reset();
    disconnectDevice();
    m_model->clear();
}

// ---------------------------------------------------------------- test seams

void BrivetManager::setClockSourceForTesting(ElapsedClock::Source source)
{
    clockSource = std::move(source);
}

void BrivetManager::fireScanWatchdogForTesting()
{
    if (!scanWatchdog.isActive())
        return;
    scanWatchdog.stop();
    onScanWatchdog();
}

void BrivetManager::fireDisplayFallbackForTesting()
{
    const QList<int> tokens = pendingDisplayFallbacks;
    pendingDisplayFallbacks.clear();
    for (int token : tokens)
        finishBaudScanAfterDisplay(token);
}

bool BrivetManager::isBurstTimerActiveForTesting() const
{
    return burstTimer->isActive();
}

bool BrivetManager::isPeriodicTimerActiveForTesting() const
{
    return periodicTimer->isActive();
}

// ---------------------------------------------------------------- properties

bool BrivetManager::isPaused() const
{
    return m_model->isPaused();
}

QString BrivetManager::formatBaudRate(int bps)
{
    if (bps > 999999 && bps % 1000000 == 0)
        return QString::number(bps / 1000000) + QLatin1Char('M');
    if (bps >= 1000)
        return QString::number(std::lround(bps / 1000.0)) + QLatin1Char('K');
    return QString::number(bps);
}

QString BrivetManager::formatBaudRateText(int bps, double samplePoint)
{
    QString sp = QString::number(samplePoint, 'f', 1);
    if (sp.endsWith(QLatin1String(".0")))
        sp.chop(2);
    return QStringLiteral("%1(%2%)").arg(formatBaudRate(bps), sp);
}

QString BrivetManager::canfdStatusStr() const
{
    const QString nominal = formatBaudRateText(nominalBitRate, nominalSamplePoint);
    if (!m_isCanFd)
        return nominal;
    // The status bar replaces the two words itself.
    return QStringLiteral("仲裁 %1 | 数据 %2").arg(nominal, formatBaudRateText(dataBitRate, dataSamplePoint));
}

QString BrivetManager::burstElapsedTextFor(qint64 ms)
{
    const qint64 h = ms / 3600000;
    const qint64 m = (ms / 60000) % 60;
    const qint64 s = (ms / 1000) % 60;
    const qint64 f = ms % 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(f, 3, 10, QLatin1Char('0'));
}

QString BrivetManager::burstElapsedText() const
{
    return burstElapsedTextFor(m_burstElapsedMs);
}

qulonglong BrivetManager::usbRequestedBytes() const
{
    return accumulatedStats.usbBytesRequested + sessionStats.usbBytesRequested;
}

qulonglong BrivetManager::usbSuccessfulBytes() const
{
    return accumulatedStats.usbBytesWritten + sessionStats.usbBytesWritten;
}

qulonglong BrivetManager::usbFailedBytes() const
{
    return accumulatedStats.usbBytesFailed + sessionStats.usbBytesFailed;
}

qulonglong BrivetManager::usbFailureCount() const
{
    return accumulatedStats.usbWriteFailures + sessionStats.usbWriteFailures;
}

CanFrame BrivetManager::frameFromRecord(const BRIVET_FrameDetail &record)
{
    return sdk::fromFrameDetail(record);
}

// ---------------------------------------------------------------- settings and display

void BrivetManager::setAppConfig(AppConfig *config)
{
    if (!config)
        return;
    appConfig = config;
    applyTimestampFormat();
    connect(config, &AppConfig::configChanged, this, &BrivetManager::applyTimestampFormat);
}

void BrivetManager::applyTimestampFormat()
{
    if (m_model && appConfig)
        m_model->setTimeDisplayMode(appConfig->timestampFormat());
}

void BrivetManager::setPaused(bool paused)
{
    if (paused == m_model->isPaused())
        return;
    m_model->setPaused(paused);
    emit statusMessageUpdated(paused ? tr("已暂停显示（后台仍在接收）") : tr("已恢复显示"));
    emit isPausedChanged(paused);
}

void BrivetManager::clearData()
{
    m_model->clear();
    emit statusMessageUpdated(tr("数据已清空"));
}

void BrivetManager::copyToClipboard(QString text)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setText(text);
    emit statusMessageUpdated(tr("已复制选中文本到剪贴板"));
}

QString BrivetManager::firmwareBusyText() const
{
    return tr("固件升级中，设备命令暂不可用");
}

void BrivetManager::clearDeviceVersion()
{
    if (m_deviceVersion.isEmpty())
        return;
    m_deviceVersion = QStringLiteral("");
    emit deviceVersionChanged();
}

// ---------------------------------------------------------------- open and close

bool BrivetManager::openSession(bool isCanFdMode, int channelIndex, int nom_baudRate, int nom_brp, int nom_bs1,
                                int nom_bs2, int nom_sjw, int data_baudRate, int data_brp, int data_bs1,
                                int data_bs2, int data_sjw)
{
    // Every value goes through unchanged; the SDK validates.
    BRIVET_Config config;
    std::memset(&config, 0, sizeof config);
    config.structSize = sizeof(BRIVET_Config);
    config.channel = uint32_t(channelIndex);
    config.mode = isCanFdMode ? BRIVET_MODE_FD : BRIVET_MODE_CLASSIC;
    config.nominalTiming = BRIVET_BitTiming{int32_t(nom_baudRate), uint32_t(nom_brp), uint32_t(nom_bs1),
                                            uint32_t(nom_bs2), uint32_t(nom_sjw)};
    config.dataTiming = BRIVET_BitTiming{int32_t(data_baudRate), uint32_t(data_brp), uint32_t(data_bs1),
                                         uint32_t(data_bs2), uint32_t(data_sjw)};
    config.rxQueueFrames = 0;
    config.txResultQueue = 0;

    uint64_t handle = 0;
    const int r = api.Open(nullptr, &config, &handle);
    if (r != BRIVET_OK) {
        emit statusMessageUpdated(tr("打开 USB 失败，SDK 错误码 %1").arg(r));
        return false;
    }
    m_sessionHandle = handle;

    m_isCanFd = isCanFdMode;
    m_openChannel = quint8(channelIndex & 0xFF);
    nominalBitRate = nom_baudRate;
    dataBitRate = data_baudRate;
    const int nominalQuanta = nom_bs1 + 1 + nom_bs2;
    nominalSamplePoint = nominalQuanta != 0 ? (nom_bs1 + 1) * 100.0 / nominalQuanta : 0.0;
    const int dataQuanta = data_bs1 + data_bs2 + 1;
    dataSamplePoint = dataQuanta > 0 ? (data_bs1 + 1) * 100.0 / dataQuanta : 0.0;
    m_stats->clearData();
    m_stats->nominalBitRate = nom_baudRate != 0 ? quint32(nom_baudRate) : 500000u;
    deviceConnected = true;
    txStopped = false;
    txStopReason.clear();

    BRIVET_DeviceInfo info;
    std::memset(&info, 0, sizeof info);
    if (api.GetDeviceInfo(m_sessionHandle, &info) == BRIVET_OK)
        m_deviceVersion = QString::fromUtf8(info.text, qsizetype(strnlen(info.text, sizeof info.text)));

    statusClock.invalidate();
    pollTimer.start();
    emit deviceVersionChanged();
    return true;
}

void BrivetManager::toggleConnection(bool isCanFdMode, int channelIndex, int nom_baudRate, int nom_brp, int nom_bs1,
                                     int nom_bs2, int nom_sjw, int data_baudRate, int data_brp, int data_bs1,
                                     int data_bs2, int data_sjw)
{
    if (firmwareUpdateBusy) {
        emit statusMessageUpdated(firmwareBusyText());
        return;
    }
    if ((classicScanning || fdScanToken != 0) && !scanConnecting) {
        emit statusMessageUpdated(tr("波特率识别中，请等待扫描结束再连接"));
        return;
    }
    if (m_sessionHandle != 0) {
        disconnectDevice();
        return;
    }
    if (!openSession(isCanFdMode, channelIndex, nom_baudRate, nom_brp, nom_bs1, nom_bs2, nom_sjw, data_baudRate,
                     data_brp, data_bs1, data_bs2, data_sjw))
        return;
    if (scanConnecting)
        return;
    emit connectionStateChanged(true);
    // A receiver may have closed the session again.
    if (!deviceConnected)
        return;
    emit canfdStatusChanged();
    emit statusMessageUpdated(tr("打开 USB 成功：10 帧滑动窗口收发"));
}

void BrivetManager::disconnectDevice()
{
    if (m_sessionHandle == 0)
        return;
    pollTimer.stop();
    scanWatchdog.stop();
    deviceConnected = false;

    stopBurstSend(false);
    stopAllPeriodicTasks();
    stopSequenceSend();

    // The link goes down; the SDK settles every outstanding frame into its result ring.
    api.Disconnect(m_sessionHandle);

    while (!pendingTx.isEmpty()) {
        const qsizetype before = pendingTx.size();
        bool single = false;
        drainTxResults(single);
        if (pendingTx.size() == before)
            break;
    }
    for (auto it = pendingTx.cbegin(); it != pendingTx.cend(); ++it)
        m_model->updateTxStatus(it.key(), TxStatus::NotSent);
    pendingTx.clear();
    burstPendingSeqs.clear();

    BRIVET_Statistics finalStats;
    std::memset(&finalStats, 0, sizeof finalStats);
    api.GetStatistics(m_sessionHandle, &finalStats);
    sessionStats = finalStats;
    const quint64 oldHandle = m_sessionHandle;
    m_sessionHandle = 0;

    // Frames that reached the SDK after the last poll would otherwise never reach the
    // trace, the recording or the statistics. A scan's ring holds no frames.
    if (!classicScanning && fdScanToken == 0) {
        BRIVET_FrameDetail records[kRecordsPerTick];
        for (;;) {
            uint32_t count = 0;
            const int r = api.ReceiveDetailed(oldHandle, records, kRecordsPerTick, &count, 0);
            if (r != BRIVET_OK || count == 0)
                break;
            emit framesReceivedForSession(framesFromRecords(records, std::min(count, kRecordsPerTick)));
        }
    }
    api.Close(oldHandle);

    accumulatedStats.usbBytesRequested += sessionStats.usbBytesRequested;
    accumulatedStats.usbBytesWritten += sessionStats.usbBytesWritten;
    accumulatedStats.usbBytesFailed += sessionStats.usbBytesFailed;
    accumulatedStats.usbWriteFailures += sessionStats.usbWriteFailures;
    std::memset(&sessionStats, 0, sizeof sessionStats);
    emit usbStatisticsChanged();

    terminalResistorEnabled = false;
    emit terminalResistorChanged(false);

    m_canDiagnosticStatus.clear();
    emit canDiagnosticStatusChanged();

    classicScanning = false;
    fdScanToken = 0;
    waitingDisplay = false;
    emit baudScanningChanged();

    if (!m_deviceVersion.isEmpty()) {
        m_deviceVersion = QStringLiteral("");
        emit deviceVersionChanged();
    }
    emit connectionStateChanged(false);
    emit statusMessageUpdated(tr("成功关闭设备"));
}

// ---------------------------------------------------------------- poll

void BrivetManager::pollSdk()
{
    if (m_sessionHandle == 0)
        return;
    if (fdScanToken != 0) {
        pollFdScan();
        return;
    }

    if (!statusClock.isValid() || statusClock.elapsed() > kStatusAgeMs) {
        statusClock.restart();
        pollDeviceStatus();
        if (m_sessionHandle == 0)
            return;
    }

    if (classicScanning) {
        BRIVET_BaudReport reports[kBaudReportsPerTick];
        uint32_t count = 0;
        api.ReadBaudScan(m_sessionHandle, reports, kBaudReportsPerTick, &count, 0);
        count = std::min(count, kBaudReportsPerTick);
        for (uint32_t i = 0; i < count && classicScanning; ++i)
            handleBaudReport(reports[i]);
        return;
    }

    {
        BRIVET_FrameDetail records[kRecordsPerTick];
        uint32_t count = 0;
        api.ReceiveDetailed(m_sessionHandle, records, kRecordsPerTick, &count, 0);
        count = std::min(count, kRecordsPerTick);
        if (count > 0) {
            emit framesReceivedForSession(framesFromRecords(records, count));
            // A receiver may have closed the session.
            if (m_sessionHandle == 0)
                return;
        }
    }

    bool singleUnconfirmed = false;
    const int unconfirmed = drainTxResults(singleUnconfirmed);
    if (m_sessionHandle == 0)
        return;
    if (!txStopped && unconfirmed > 0 && !singleUnconfirmed)
        emit statusMessageUpdated(tr("%1 帧发送未确认：5 秒内未收到成功回执，发送通道仍可继续使用").arg(unconfirmed));

    if (burstSending)
        burstPollStep(singleUnconfirmed);
}

void BrivetManager::pollDeviceStatus()
{
    BRIVET_Statistics stats;
    std::memset(&stats, 0, sizeof stats);
    if (api.GetStatistics(m_sessionHandle, &stats) != BRIVET_OK)
        return;

    if (stats.connected == 0) {
        disconnectDevice();
        emit statusMessageUpdated(tr("设备已断开，连续发送已停止"));
        return;
    }

    const bool usbChanged = usbCountersDiffer(stats, sessionStats);
    sessionStats = stats;
    if (usbChanged)
        emit usbStatisticsChanged();

    if (classicScanning)
        return;

    if (stats.txReady == 0 && !txStopped) {
        txStopped = true;
        uint32_t error = 0;
        api.GetLastTxError(m_sessionHandle, &error);
        if (error == 121)
            txStopReason = tr("发送停止：USB 数据端点写入超时（%1）。请断开后重新连接，软件将复位恢复设备。").arg(error);
        else if (error != 0)
            txStopReason = tr("发送停止：USB 写入失败，错误码 %1。请检查设备连接。").arg(error);
        else
            txStopReason = tr("USB 发送已停止，请断开后重新连接设备");
        stopBurstSend(false);
        stopAllPeriodicTasks();
        stopSequenceSend();
        emit statusMessageUpdated(txStopReason);
        emit transmitStopped();
        if (m_sessionHandle == 0)
            return;
    }

    BRIVET_BusStatus bus;
    std::memset(&bus, 0, sizeof bus);
    if (api.GetBusStatus(m_sessionHandle, &bus) == BRIVET_OK) {
        QVariantMap map;
        map.insert(QStringLiteral("received"), true);
        map.insert(QStringLiteral("bus_state"), uint(bus.bus_state));
        map.insert(QStringLiteral("last_error_code"), uint(bus.last_error_code));
        map.insert(QStringLiteral("tx_error_count"), uint(bus.tx_error_count));
        map.insert(QStringLiteral("rx_error_count"), uint(bus.rx_error_count));
        map.insert(QStringLiteral("base_time_us"), uint(bus.base_time_us));
        if (map != m_canDiagnosticStatus) {
            m_canDiagnosticStatus = map;
            emit canDiagnosticStatusChanged();
            if (m_sessionHandle == 0)
                return;
        }
    }

    BRIVET_DeviceInfo info;
    std::memset(&info, 0, sizeof info);
    if (api.GetDeviceInfo(m_sessionHandle, &info) == BRIVET_OK) {
        const bool state = info.termination != 0;
        if (state != terminalResistorEnabled) {
            terminalResistorEnabled = state;
            emit terminalResistorChanged(state);
        }
    }
}

// ---------------------------------------------------------------- transmit path

BRIVET_Frame BrivetManager::makeFrame(quint32 id, bool isExt, bool isRtr, const QByteArray &data, bool isBrs,
                                      int dlc) const
{
    return FrameText::makeFrame(id, isExt, isRtr, data, isBrs, dlc, m_isCanFd, m_openChannel);
}

bool BrivetManager::prepareFrame(const QString &idHex, bool isExt, bool isRtr, int dlc, const QString &dataHex,
                                 bool incId, bool incData, int stepIndex, bool isBrs, BRIVET_Frame &out) const
{
    return FrameText::prepareFrame(idHex, isExt, isRtr, dlc, dataHex, incId, incData, stepIndex, isBrs, m_isCanFd,
                                   m_openChannel, out);
}

QVariantMap BrivetManager::formatCanFrameInput(QString rawId, bool isExt, bool isRtr, int dlc, QString rawData)
{
    return FrameText::formatCanFrameInput(rawId, isExt, isRtr, dlc, rawData);
}

int BrivetManager::submitFrames(const QList<BRIVET_Frame> &frames, bool trackBurst)
{
    if (!deviceConnected || txStopped)
        return -1;
    if (frames.isEmpty())
        return 0;

    const uint32_t n = uint32_t(frames.size());
    QVarLengthArray<uint32_t, kBurstWindow> ids(frames.size());
    std::fill(ids.begin(), ids.end(), 0u);
    uint32_t accepted = 0;
    const int r = api.SendBatchContinuingOnTimeout(m_sessionHandle, frames.constData(), n, ids.data(), &accepted);
    accepted = std::min(accepted, n);

    for (uint32_t i = 0; i < accepted; ++i) {
        const BRIVET_Frame &rec = frames.at(qsizetype(i));
        const quint32 id = ids[qsizetype(i)];
        CanFrame f;
        f.timestampUs = 0;
        f.usbSeq = 0;
        f.txTrackId = id;
        f.canId = rec.canId;
        f.channel = rec.channel;
        f.status = TxStatus::Sent;
        f.direction = 1;
        f.dlc = rec.dataLen;
        f.rawDlc = 0xFF;
        f.isExtended = rec.flags & BRIVET_FLAG_EXTENDED;
        f.isRtr = rec.flags & BRIVET_FLAG_REMOTE;
        f.isFd = rec.flags & BRIVET_FLAG_FD;
        f.isBrs = rec.flags & BRIVET_FLAG_BRS;
        f.hasControllerState = true;
        const int length = std::min<int>(rec.dataLen, int(sizeof rec.data));
        if (!f.isRtr)
            f.data = QByteArray(reinterpret_cast<const char *>(rec.data), length);
        pendingTx.insert(id, f);
        if (trackBurst)
            burstPendingSeqs.insert(id);
        // The trace keeps a remote frame's length as zero bytes.
        m_model->addTxMessageWithSeq(id, f.canId, f.isExtended, f.isRtr,
                                     f.isRtr ? QByteArray(rec.dataLen, '\0') : f.data, f.channel, f.isFd, f.isBrs);
    }
    if (r != BRIVET_OK && r != BRIVET_PARTIAL && accepted == 0)
        return -1;
    return int(accepted);
}

int BrivetManager::drainTxResults(bool &singleUnconfirmed)
{
    BRIVET_TxResult results[kRecordsPerTick];
    uint32_t count = 0;
    if (api.ReadTxResults(m_sessionHandle, results, kRecordsPerTick, &count, 0) != BRIVET_OK)
        return 0;
    count = std::min(count, kRecordsPerTick);

    QList<CanFrame> confirmed;
    int unconfirmed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const BRIVET_TxResult &res = results[i];
        const quint32 id = res.trackId;
        CanFrame frame = pendingTx.take(id);
        if (frame.txTrackId == 0)
            continue; // unknown or already settled
        const int status = res.status;
        const bool timedOut = status == TxStatus::Unconfirmed && res.error == 121;
        if (status == TxStatus::Sent) {
            frame.timestampUs = res.timestampUs;
            m_model->updateTxResult(id, TxStatus::Sent, res.timestampUs);
            confirmed.append(frame);
        } else {
            m_model->updateTxStatus(id, status);
            if (timedOut)
                ++unconfirmed;
        }
        if (burstPendingSeqs.remove(id)) {
            if (status == TxStatus::Sent) {
                ++burstConfirmed;
            } else if (status == TxStatus::SendFailed) {
                ++burstFailed;
            } else if (timedOut) {
                ++burstFailed;
                if (burstTotal == 1)
                    singleUnconfirmed = true;
            }
        }
    }
    if (!confirmed.isEmpty())
        emit framesTransmittedBatch(confirmed);
    return unconfirmed;
}

bool BrivetManager::enqueueFrame(quint32 canId, bool isExt, bool isRtr, const QByteArray &data)
{
    if (txStopped) {
        emit statusMessageUpdated(txStopReason);
        return false;
    }
    const BRIVET_Frame rec = makeFrame(canId, isExt, isRtr, data, false, -1);
    return submitFrames(QList<BRIVET_Frame>{rec}, false) == 1;
}

bool BrivetManager::asyncSendCanFrame(uint canId, bool isExt, bool isRtr, QString dataHex)
{
    dataHex.remove(QChar(0x20));
    return enqueueFrame(canId, isExt, isRtr, QByteArray::fromHex(dataHex.toUtf8()));
}

bool BrivetManager::executeSingleSend(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, bool incId,
                                      bool incData, int stepIndex, bool isBrs)
{
    if (!deviceConnected || txStopped)
        return false;
    BRIVET_Frame rec;
    if (!prepareFrame(idHex, isExt, isRtr, dlc, dataHex, incId, incData, stepIndex, isBrs, rec))
        return false;
    return submitFrames(QList<BRIVET_Frame>{rec}, false) == 1;
}

void BrivetManager::abortSending()
{
    if (m_sessionHandle != 0)
        api.AbortTx(m_sessionHandle);
}

void BrivetManager::startBurstSend(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, bool incId,
                                   bool incData, int totalCount, int intervalMs, bool isBrs)
{
    if (txStopped) {
        emit statusMessageUpdated(txStopReason.isEmpty() ? tr("USB 发送已停止，请断开后重新连接设备") : txStopReason);
        return;
    }
    if (!deviceConnected) {
        emit statusMessageUpdated(tr("发送失败：设备未连接！"));
        return;
    }
    if (burstSending)
        stopBurstSend(true);

    burstIdHex = idHex;
    burstIsExt = isExt;
    burstIsRtr = isRtr;
    burstIsBrs = isBrs;
    burstDlc = dlc;
    burstDataHex = dataHex;
    burstIncId = incId;
    burstIncData = incData;
    burstIntervalMs = intervalMs;
    burstSent = 0;
    m_burstElapsedMs = 0;
    burstTotal = std::min(totalCount > 0 ? totalCount : 1, kMaxBurstFrames);

    burstClock.start();
    burstElapsedTimer.start();
    emit burstElapsedChanged();
    burstSending = true;
    emit burstSendingStateChanged();

    burstPendingSeqs.clear();
    burstConfirmed = 0;
    burstFailed = 0;

    onBurstTimerTimeout();

    if (intervalMs > 0 && burstSending && burstSent < burstTotal)
        burstTimer->start(intervalMs);
}

void BrivetManager::onBurstTimerTimeout()
{
    if (!deviceConnected || !burstSending) {
        stopBurstSend(false);
        return;
    }
    const int room = kBurstWindow - int(burstPendingSeqs.size());
    int chunk = 0;
    if (room > 0 && burstIntervalMs > 0) {
        // One frame a tick, and on top the frames whose slot passed a whole interval ago (ticks
        // that came late on a busy GUI thread), so the burst keeps to its clock instead of
        // running slower than asked; ticks on time send one frame each.
        const qint64 late = std::min<qint64>(burstTotal, burstClock.elapsed() / burstIntervalMs) - burstSent;
        chunk = int(std::clamp<qint64>(late, 1, room));
    } else if (room > 0) {
        chunk = room;
    }

    QList<BRIVET_Frame> frames;
    frames.reserve(chunk);
    for (int i = 0; i < chunk && burstSent + i < burstTotal; ++i) {
        BRIVET_Frame rec;
        if (!prepareFrame(burstIdHex, burstIsExt, burstIsRtr, burstDlc, burstDataHex, burstIncId, burstIncData,
                          burstSent + i, burstIsBrs, rec)) {
            stopBurstSend(true);
            emit statusMessageUpdated(tr("连发停止：报文参数无效或设备未连接"));
            return;
        }
        frames.append(rec);
    }
    const int accepted = submitFrames(frames, true);
    if (accepted < 0) {
        stopBurstSend(true);
        emit statusMessageUpdated(tr("连发停止：报文参数无效或设备未连接"));
        return;
    }
    // Frames the SDK did not take are built again next time with the same step indices.
    burstSent += accepted;
    if (burstSent >= burstTotal)
        burstTimer->stop();
}

void BrivetManager::burstPollStep(bool singleUnconfirmed)
{
    if (burstIntervalMs <= 0) {
        onBurstTimerTimeout();
        if (!burstSending)
            return;
    }
    emit burstProgressUpdated(burstConfirmed + burstFailed, burstTotal);
    if (burstSent == burstTotal && burstPendingSeqs.isEmpty()) {
        stopBurstSend(false);
        if (singleUnconfirmed)
            emit statusMessageUpdated(tr("单帧发送未确认：5 秒内未收到成功回执，可以继续发送"));
        else
            emit statusMessageUpdated(
                tr("连发结束：目标 %1，确认成功 %2，失败/未确认 %3").arg(burstTotal).arg(burstConfirmed).arg(burstFailed));
    }
}

void BrivetManager::stopBurstSend(bool isAbortByUser)
{
    if (!burstSending)
        return;
    if (burstClock.isValid()) {
        const qint64 ms = burstClock.elapsed();
        if (ms != m_burstElapsedMs) {
            m_burstElapsedMs = ms;
            emit burstElapsedChanged();
        }
    }
    burstElapsedTimer.stop();
    burstClock.invalidate();
    burstSending = false;
    burstTimer->stop();
    emit burstSendingStateChanged();
    if (isAbortByUser) {
        // Settles every outstanding frame of the session, not only the burst's.
        if (m_sessionHandle != 0)
            api.AbortTx(m_sessionHandle);
        emit statusMessageUpdated(tr("已手动终止连续发送"));
    }
    emit burstFinished();
}

void BrivetManager::updateBurstElapsed()
{
    if (!burstClock.isValid())
        return;
    const qint64 ms = burstClock.elapsed();
    if (ms != m_burstElapsedMs) {
        m_burstElapsedMs = ms;
        emit burstElapsedChanged();
    }
}

// ---------------------------------------------------------------- periodic tasks

void BrivetManager::emitQueued(const QList<QueuedSignal> &queued)
{
    for (const QueuedSignal &s : queued) {
        switch (s.kind) {
        case ListSignal::PeriodicRemoved: emit periodicTaskRemoved(s.taskId); break;
        case ListSignal::SequenceStarted: emit sequenceSendingStateChanged(true); break;
        case ListSignal::SequenceStopped: emit sequenceSendingStateChanged(false); break;
        case ListSignal::SequenceFinished: emit sequenceFinished(); break;
        }
    }
}

uint BrivetManager::addPeriodicTask(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, int intervalMs,
                                    bool isBrs)
{
    FrameText::TaskInput input;
    if (!FrameText::parseTaskInput(idHex, isExt, isRtr, dlc, dataHex, input))
        return 0;
    PeriodicTaskUiInfo info;
    {
        QMutexLocker locker(&periodicMutex);
        PeriodicTaskCompiled task;
        task.taskId = nextPeriodicTaskId++;
        takeFrameFields(task, input, isExt, isRtr, isBrs);
        task.intervalMs = std::max(intervalMs, 1);
        periodicTasks.append(task);

        info.taskId = task.taskId;
        info.enabled = task.enabled;
        info.canId = task.canId;
        info.isExt = task.isExt;
        info.isRtr = task.isRtr;
        info.dlc = task.dlc;
        info.dataHex = FrameText::hexPairs(task.data);
        info.intervalMs = task.intervalMs;
        info.sendCount = 0;
    }
    emit periodicTaskAdded(info);
    return info.taskId;
}

bool BrivetManager::removePeriodicTask(uint taskId)
{
    QList<QueuedSignal> queued;
    {
        QMutexLocker locker(&periodicMutex);
        const auto it = std::find_if(periodicTasks.begin(), periodicTasks.end(),
                                     [taskId](const PeriodicTaskCompiled &t) { return t.taskId == taskId; });
        if (it == periodicTasks.end())
            return false;
        periodicTasks.erase(it);
        if (periodicTasks.isEmpty())
            periodicTimer->stop();
        queued.append({ListSignal::PeriodicRemoved, taskId});
    }
    emitQueued(queued);
    return true;
}

void BrivetManager::setPeriodicTaskEnabled(uint taskId, bool enabled)
{
    QMutexLocker locker(&periodicMutex);
    for (PeriodicTaskCompiled &t : periodicTasks) {
        if (t.taskId != taskId)
            continue;
        t.enabled = enabled;
        if (enabled && periodicTimer->isActive())
            t.nextDueMs = periodicClock.elapsed() + t.intervalMs;
        return;
    }
}

bool BrivetManager::startAllPeriodicTasks()
{
    if (txStopped) {
        emit statusMessageUpdated(txStopReason);
        return false;
    }
    if (!deviceConnected)
        return false;
    bool incompatible = false;
    bool active = false;
    {
        QMutexLocker locker(&periodicMutex);
        incompatible = anyIncompatible(periodicTasks, m_isCanFd);
        if (!incompatible) {
            if (periodicTasks.isEmpty())
                return false;
            if (!periodicClock.isValid())
                periodicClock.start();
            const qint64 now = periodicClock.elapsed();
            bool anyEnabled = false;
            for (PeriodicTaskCompiled &t : periodicTasks) {
                if (!t.enabled)
                    continue;
                t.nextDueMs = now + t.intervalMs;
                anyEnabled = true;
            }
            if (anyEnabled && !periodicTimer->isActive())
                periodicTimer->start();
            active = periodicTimer->isActive();
        }
    }
    if (incompatible) {
        emit statusMessageUpdated(tr("周期任务包含与当前 CAN 模式不兼容的报文"));
        return false;
    }
    return active;
}

void BrivetManager::stopAllPeriodicTasks()
{
    QMutexLocker locker(&periodicMutex);
    periodicTimer->stop();
}

void BrivetManager::clearPeriodicTasks()
{
    QMutexLocker locker(&periodicMutex);
    periodicTimer->stop();
    periodicTasks.clear();
}

void BrivetManager::onPeriodicTimerTick()
{
    if (!deviceConnected || txStopped) {
        stopAllPeriodicTasks();
        return;
    }
    const qint64 now = periodicClock.elapsed();
    QList<BRIVET_Frame> batch;
    {
        QMutexLocker locker(&periodicMutex);
        for (PeriodicTaskCompiled &t : periodicTasks) {
            if (!t.enabled || now < t.nextDueMs)
                continue;
            ++t.sendCount;
            // Missed periods are dropped, not caught up.
            t.nextDueMs = (t.nextDueMs + t.intervalMs < now ? now : t.nextDueMs) + t.intervalMs;
            batch.append(makeFrame(t.canId, t.isExt, t.isRtr, t.data, t.isBrs, t.dlc));
        }
    }
    submitFrames(batch, false);
}

// ---------------------------------------------------------------- sequence list

uint BrivetManager::addSequenceTask(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, int delayMs,
                                    bool isBrs)
{
    FrameText::TaskInput input;
    if (!FrameText::parseTaskInput(idHex, isExt, isRtr, dlc, dataHex, input))
        return 0;
    QMutexLocker locker(&sequenceMutex);
    SequenceTaskCompiled step;
    step.taskId = nextSequenceTaskId++;
    takeFrameFields(step, input, isExt, isRtr, isBrs);
    step.delayMs = std::max(delayMs, 1);
    sequenceTasks.append(step);
    return step.taskId;
}

void BrivetManager::scheduleAfter(int from, qint64 now, QList<QueuedSignal> &queued, bool fromDue)
{
    const int size = int(sequenceTasks.size());
    int next = -1;
    for (int i = from + 1; i < size; ++i) {
        if (sequenceTasks.at(i).enabled) {
            next = i;
            break;
        }
    }
    if (next < 0) {
        if (!sequenceLoop) {
            sequenceSending = false;
            sequenceTimer->stop();
            queued.append({ListSignal::SequenceStopped, 0});
            queued.append({ListSignal::SequenceFinished, 0});
            return;
        }
        for (int i = 0; i < size; ++i) {
            if (sequenceTasks.at(i).enabled) {
                next = i;
                break;
            }
        }
        if (next < 0) {
            // Nothing enabled: the sequence stays sending with nothing scheduled.
            sequenceIndex = size;
            return;
        }
    }
    sequenceIndex = next;
    if (fromDue) {
        const qint64 delay = sequenceTasks.at(next).delayMs;
        const qint64 due = sequenceNextDueMs;
        sequenceNextDueMs = (due + delay < now ? now : due) + delay;
    }
}

void BrivetManager::startSequenceSend(bool loop)
{
    if (txStopped) {
        emit statusMessageUpdated(txStopReason);
        return;
    }
    if (!deviceConnected) {
        emit statusMessageUpdated(tr("发送失败：设备未连接！"));
        return;
    }
    QList<QueuedSignal> queued;
    bool incompatible = false;
    {
        QMutexLocker locker(&sequenceMutex);
        if (sequenceTasks.isEmpty())
            return;
        incompatible = anyIncompatible(sequenceTasks, m_isCanFd);
        if (!incompatible) {
            sequenceLoop = loop;
            sequenceSending = true;
            int first = -1;
            for (int i = 0; i < sequenceTasks.size(); ++i) {
                if (sequenceTasks.at(i).enabled) {
                    first = i;
                    break;
                }
            }
            if (first < 0) {
                sequenceSending = false;
                return;
            }
            sequenceIndex = first;
            sequenceClock.restart();
            sequenceNextDueMs = sequenceClock.elapsed() + sequenceTasks.at(first).delayMs;
            if (!sequenceTimer->isActive())
                sequenceTimer->start();
            queued.append({ListSignal::SequenceStarted, 0});
        }
    }
    if (incompatible) {
        emit statusMessageUpdated(tr("列表任务包含与当前 CAN 模式不兼容的报文"));
        return;
    }
    emitQueued(queued);
}

void BrivetManager::stopSequenceSend()
{
    QList<QueuedSignal> queued;
    {
        QMutexLocker locker(&sequenceMutex);
        if (!sequenceSending)
            return;
        sequenceSending = false;
        sequenceTimer->stop();
        queued.append({ListSignal::SequenceStopped, 0});
        queued.append({ListSignal::SequenceFinished, 0});
    }
    emitQueued(queued);
}

bool BrivetManager::isSequenceSending() const
{
    QMutexLocker locker(&sequenceMutex);
    return sequenceSending;
}

void BrivetManager::setSequenceTaskEnabled(uint taskId, bool enabled)
{
    QMutexLocker locker(&sequenceMutex);
    for (SequenceTaskCompiled &s : sequenceTasks) {
        if (s.taskId == taskId) {
            s.enabled = enabled;
            return;
        }
    }
}

bool BrivetManager::removeSequenceTask(uint taskId)
{
    QList<QueuedSignal> queued;
    bool stopNow = false;
    {
        QMutexLocker locker(&sequenceMutex);
        const auto it = std::find_if(sequenceTasks.begin(), sequenceTasks.end(),
                                     [taskId](const SequenceTaskCompiled &s) { return s.taskId == taskId; });
        if (it == sequenceTasks.end())
            return false;
        const int removed = int(it - sequenceTasks.begin());
        sequenceTasks.erase(it);
        // Only a removal below the scheduled step moves it; removing the scheduled step
        // itself leaves the step that followed in its place, so nothing is sent twice.
        if (removed < sequenceIndex)
            --sequenceIndex;
        if (sequenceSending && !sequenceTasks.isEmpty() && sequenceIndex == sequenceTasks.size())
            scheduleAfter(int(sequenceTasks.size()) - 1, 0, queued, false);
        stopNow = sequenceSending && sequenceTasks.isEmpty();
    }
    emitQueued(queued);
    if (stopNow)
        stopSequenceSend();
    return true;
}

void BrivetManager::clearSequenceTasks()
{
    stopSequenceSend();
    QMutexLocker locker(&sequenceMutex);
    sequenceTasks.clear();
    sequenceIndex = 0;
}

void BrivetManager::onSequenceStepTimeout()
{
    if (!deviceConnected || txStopped || !isSequenceSending()) {
        stopSequenceSend();
        return;
    }
    const qint64 now = sequenceClock.elapsed();
    if (now < sequenceNextDueMs)
        return;

    QList<QueuedSignal> queued;
    bool send = false;
    BRIVET_Frame frame;
    int position = 0;
    int length = 0;
    {
        QMutexLocker locker(&sequenceMutex);
        if (sequenceSending && !sequenceTasks.isEmpty() && sequenceIndex >= 0
            && sequenceIndex < sequenceTasks.size()) {
            const SequenceTaskCompiled &s = sequenceTasks.at(sequenceIndex);
            if (s.enabled) {
                frame = makeFrame(s.canId, s.isExt, s.isRtr, s.data, s.isBrs, s.dlc);
                send = true;
                position = sequenceIndex + 1;
            }
            length = int(sequenceTasks.size());
            scheduleAfter(sequenceIndex, now, queued, true);
        }
    }
    emitQueued(queued);
    if (send && submitFrames(QList<BRIVET_Frame>{frame}, false) == 1)
        emit sequenceProgressUpdated(position, length);
}

// ---------------------------------------------------------------- bit-rate detection

void BrivetManager::startBaudScan(bool isSilentMode, int channel, int baud, int brp, int bs1, int bs2, int sjw)
{
    if (classicScanning || fdScanToken != 0 || scanConnecting)
        return;
    if (firmwareUpdateBusy) {
        emit statusMessageUpdated(firmwareBusyText());
        return;
    }
    if (!isSilentMode) {
        emit baudScanResultReady(scanText(kScanNotStarted), scanText(kOnlySilent));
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
        emit baudScanResultReady(scanText(kScanNotStarted), scanText(kOpenFailedNoScan));
        return;
    }
    if (api.StartBaudScan(m_sessionHandle) != BRIVET_OK) {
        disconnectDevice();
        emit baudScanResultReady(scanText(kScanNotStarted), scanText(kScanCommandFailed));
        return;
    }
    classicScanning = true;
    deviceConnected = false;
    emit baudScanningChanged();
    scanWatchdog.start(kScanWatchdogMs);
    emit statusMessageUpdated(tr("已下发波特率扫描命令，正在探测..."));
}

void BrivetManager::handleBaudReport(const BRIVET_BaudReport &report)
{
    if (!classicScanning || waitingDisplay)
        return;
    scanWatchdog.start(kScanWatchdogMs);

    const quint32 rate = report.bitrateKbps;
    const quint32 status = report.status;
    if (status == 1 && (rate < 1 || rate > 1000))
        return;

    QString baud;
    QString baudShown;
    if (status == 1 || rate != 0) {
        baud = scanText(kBaudKbps).arg(rate);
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
        const QString hex = QString::number(status, 16).rightJustified(2, QLatin1Char('0'));
        statusText = scanText(kUnknownStatus).arg(hex);
        statusShown = tr("未知状态 0x%1").arg(hex);
    }

    if (status == 1) {
        scanWatchdog.stop();
        ++expectedToken;
        waitingDisplay = true;
    }
    emit baudScanResultReady(baud, statusText);
    emit statusMessageUpdated(tr("波特率识别: %1 %2").arg(baudShown, statusShown));

    if (status == 1) {
        const int token = expectedToken;
        emit baudScanResultDisplayRequested(token);
        // Ends the scan when the window cannot acknowledge the drawn result.
        pendingDisplayFallbacks.append(token);
        QTimer::singleShot(kDisplayFallbackMs, this, [this, token] {
            if (pendingDisplayFallbacks.removeOne(token))
                finishBaudScanAfterDisplay(token);
        });
    } else if (rate == 0) {
        disconnectDevice();
    }
}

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

void BrivetManager::onScanWatchdog()
{
    if (fdScanToken != 0) {
        api.CancelFdBaudScan(m_sessionHandle, fdScanToken, kBlockingCallTimeoutMs);
        disconnectDevice();
        emit fdBaudFinished(errorMap(tr("等待 CAN FD 扫描结果超时")));
        return;
    }
    qInfo().noquote() << QStringLiteral("[AutoBaud TIMEOUT] 15000 ms scan timer expired; ending scan scanning=%1 waitingDisplay=%2")
                             .arg(classicScanning ? QStringLiteral("true") : QStringLiteral("false"))
                             .arg(waitingDisplay ? QStringLiteral("true") : QStringLiteral("false"));
    disconnectDevice();
    emit baudScanResultReady(scanText(kScanEnded), scanText(kScanTimeout));
}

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

void BrivetManager::pollFdScan()
{
    BRIVET_FdBaudReport report;
    std::memset(&report, 0, sizeof report);
    const int r = api.ReadFdBaudScan(m_sessionHandle, fdScanToken, &report, 0);
    if (r == BRIVET_TIMEOUT)
        return;
    if (r != BRIVET_OK) {
        disconnectDevice();
        emit fdBaudFinished(errorMap(tr("读取 CAN FD 扫描结果失败（%1）").arg(r)));
        return;
    }
    if (report.kind == 2) {
        const QVariantMap map = fdReportMap(report);
        // Receivers see the scan ended and the adapter released.
        disconnectDevice();
        emit fdBaudFinished(map);
    } else if (report.kind == 1) {
        emit fdBaudProgress(fdReportMap(report));
    }
}

// ---------------------------------------------------------------- filter and termination

bool BrivetManager::filterAvailable() const
{
    return deviceConnected && !classicScanning && fdScanToken == 0 && !scanConnecting;
}

QVariantMap BrivetManager::readHardwareFilter()
{
    if (firmwareUpdateBusy)
        return errorMap(firmwareBusyText());
    BRIVET_HardwareFilter filter;
    std::memset(&filter, 0, sizeof filter);
    const int code = filterAvailable()
        ? api.GetHardwareFilter(m_sessionHandle, m_openChannel, &filter, kBlockingCallTimeoutMs)
        : BRIVET_E_BUSY;
    if (code != BRIVET_OK)
        return errorMap(tr("无法读取硬件滤波（%1）").arg(code));

    QVariantList rules;
    const quint32 n = std::min<quint32>(filter.ruleCount, BRIVET_MAX_FILTER_RULES);
    for (quint32 i = 0; i < n; ++i) {
        const BRIVET_FilterRule &rule = filter.rules[i];
        QVariantMap m;
        m.insert(QStringLiteral("extended"), (rule.extended & 1u) != 0);
        m.insert(QStringLiteral("canId"), QString::number(rule.canId, 16).toUpper());
        m.insert(QStringLiteral("mask"), QString::number(rule.mask, 16).toUpper());
        rules.append(m);
    }
    QVariantMap result;
    result.insert(QStringLiteral("whitelist"), filter.enabled == 1);
    result.insert(QStringLiteral("limit"), uint(filter.maxRules));
    result.insert(QStringLiteral("rules"), rules);
    return result;
}

QVariantMap BrivetManager::applyHardwareFilter(bool whitelist, QVariantList rules)
{
    if (firmwareUpdateBusy)
        return errorMap(firmwareBusyText());
    if (!filterAvailable())
        return errorMap(tr("当前无法设置硬件滤波"));
    BRIVET_HardwareFilter record;
    std::memset(&record, 0, sizeof record);
    if (whitelist) {
        if (rules.isEmpty() || rules.size() > BRIVET_MAX_FILTER_RULES)
            return ruleRefusal(tr("白名单规则数量无效"), 0);
        record.enabled = 1;
        record.ruleCount = uint32_t(rules.size());
        for (qsizetype i = 0; i < rules.size(); ++i) {
            const QVariantMap m = rules.at(i).toMap();
            const bool extended = m.value(QStringLiteral("extended"), false).toBool();
            const quint32 limit = extended ? 0x1FFFFFFFu : 0x7FFu;
            bool idOk = false;
            bool maskOk = false;
            const uint id = m.value(QStringLiteral("canId")).toString().trimmed().toUInt(&idOk, 16);
            const uint mask = m.value(QStringLiteral("mask")).toString().trimmed().toUInt(&maskOk, 16);
            if (!idOk || !maskOk || std::max(id, mask) > limit)
                return ruleRefusal(tr("第 %1 条规则的 CAN ID 或掩码无效").arg(i + 1), int(i + 1));
            record.rules[i] = BRIVET_FilterRule{extended ? 1u : 0u, id, mask};
        }
    }
    const int code = api.SetHardwareFilter(m_sessionHandle, m_openChannel, &record, kBlockingCallTimeoutMs);
    if (code != BRIVET_OK)
        return errorMap(tr("无法设置硬件滤波（%1）").arg(code));
    QVariantMap result;
    result.insert(QStringLiteral("whitelist"), whitelist);
    return result;
}

void BrivetManager::setTerminalResistor(bool enable)
{
    if (!deviceConnected) {
        emit statusMessageUpdated(tr("设置终端电阻失败：设备未连接！"));
        return;
    }
    if (firmwareUpdateBusy) {
        // Puts a flipped switch back.
        emit terminalResistorChanged(terminalResistorEnabled);
        emit statusMessageUpdated(firmwareBusyText());
        return;
    }
    const int code = api.SetTermination(m_sessionHandle, enable ? 1u : 0u);
    if (code != BRIVET_OK) {
        // Puts a flipped switch back.
        emit terminalResistorChanged(terminalResistorEnabled);
        const QString text = tr("设置终端电阻失败：USB 命令写入失败");
        emit statusMessageUpdated(text);
        qWarning().noquote() << "[Hardware] 120Ω 终端电阻控制失败:" << text;
        return;
    }
    terminalResistorEnabled = enable;
    emit terminalResistorChanged(enable);
    emit statusMessageUpdated(tr("120Ω 终端电阻: %1").arg(enable ? tr("已接入") : tr("已断开")));
    qDebug() << "[Hardware] 120Ω 终端电阻控制成功, 状态:" << enable;
}
