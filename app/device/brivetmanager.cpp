// The device manager's construction, its properties and the display settings; the rest of
// the class is split by concern: brivetmanager_connection.cpp (open, close and the poll),
// brivetmanager_sending.cpp (single frames and bursts), brivetmanager_tasks.cpp (periodic
// and sequence lists), brivetmanager_baudscan.cpp (bit-rate detection) and
// brivetmanager_filter.cpp (hardware filter and termination).

#include "device/brivetmanager.h"

#include "shell/appconfig.h"
#include "trace/canfilterproxymodel.h"
#include "trace/canmessagemodel.h"
#include "trace/canstatistics.h"
#include "tracefiles/datarecorder.h"
#include "tracefiles/datareplayer.h"
#include "sdkrecords.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <cmath>

namespace {

// Milliseconds between two pollSdk() calls while pollTimer runs.
constexpr int kPollIntervalMs = 5;
// Rows the live trace keeps on screen; older frames stay in its history.
constexpr int kLiveTraceRows = 100000;
// The periodic and sequence timers tick at this and send what fell due.
constexpr int kTaskTickMs = 1;
// How often the burst's elapsed time is shown anew.
constexpr int kBurstElapsedRefreshMs = 50;

// Milliseconds since the first call, counted from one origin shared by the whole process. Only
// differences between two readings mean something; the first reading is about 0.
qint64 steadyMs()
{
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

} // namespace

// Delegates with the SDK's table, so both constructors run the same init().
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
    // A queued connection can deliver these types only once they are registered, so this precedes
    // the connections below.
    qRegisterMetaType<CanFrame>("CanFrame");
    qRegisterMetaType<QList<CanFrame>>("QList<CanFrame>");
    qRegisterMetaType<PeriodicTaskUiInfo>("PeriodicTaskUiInfo");

    // The objects created here are children of the manager. QObject deletes them after the
    // destructor body has run, so that body can still use them.
    m_model = new CanMessageModel(this, kLiveTraceRows, true);
    m_proxyModel = new CanFilterProxyModel(this);
    m_stats = new CanStatistics(this);
    m_deviceVersion = QStringLiteral("");
    m_recorder = new DataRecorder(this);
    m_replayer = new DataReplayer(this);
    burstTimer = new QTimer(this);
    periodicTimer = new QTimer(this);
    sequenceTimer = new QTimer(this);

    m_proxyModel->setSourceModel(m_model);

    // A coarse timer may drift by some percent to save wake-ups; the precise type aims at the
    // millisecond these ticks need.
    periodicTimer->setTimerType(Qt::PreciseTimer);
    periodicTimer->setInterval(kTaskTickMs);
    connect(periodicTimer, &QTimer::timeout, this, &BrivetManager::onPeriodicTimerTick);

    // Released in the destructor, after the senders have been stopped.
    timerResolution.emplace();

    sequenceTimer->setTimerType(Qt::PreciseTimer);
    sequenceTimer->setInterval(kTaskTickMs);
    connect(sequenceTimer, &QTimer::timeout, this, &BrivetManager::onSequenceStepTimeout);

    // No interval is set here, so the code that starts this timer must supply one; a QTimer left
    // at 0 fires on every pass of the event loop.
    burstTimer->setTimerType(Qt::PreciseTimer);
    connect(burstTimer, &QTimer::timeout, this, &BrivetManager::onBurstTimerTimeout);

    burstElapsedTimer.setInterval(kBurstElapsedRefreshMs);
    connect(&burstElapsedTimer, &QTimer::timeout, this, &BrivetManager::updateBurstElapsed);

    // Received frames fan out to trace, recorder and statistics. Emitted in the manager's own
    // thread, the signal calls them directly, in this order.
    connect(this, &BrivetManager::framesReceivedForSession, m_model, &CanMessageModel::appendFrames);
    connect(this, &BrivetManager::framesReceivedForSession, m_recorder, &DataRecorder::recordFramesBatch);
    connect(this, &BrivetManager::framesReceivedForSession, m_stats, &CanStatistics::onFramesReceivedBatch);

    // Sent frames reach the statistics and the recorder; init() makes no such connection to the
    // trace model.
    connect(this, &BrivetManager::framesTransmittedBatch, m_stats, &CanStatistics::onFramesTransmittedBatch);
    connect(this, &BrivetManager::framesTransmittedBatch, m_recorder, &DataRecorder::recordFramesBatch);

    // Signal connected to signal: failures and successes of the recorder both come out as status
    // messages.
    connect(m_recorder, &DataRecorder::operationFailed, this, &BrivetManager::statusMessageUpdated);
    connect(m_recorder, &DataRecorder::operationSucceeded, this, &BrivetManager::statusMessageUpdated);

    pollTimer.setTimerType(Qt::PreciseTimer);
    pollTimer.setInterval(kPollIntervalMs);
    connect(&pollTimer, &QTimer::timeout, this, &BrivetManager::pollSdk);

    // One start gives at most one onScanWatchdog() call; a further scan has to start the timer
    // again.
    scanWatchdog.setSingleShot(true);
    connect(&scanWatchdog, &QTimer::timeout, this, &BrivetManager::onScanWatchdog);

    connect(m_replayer, &DataReplayer::operationFailed, this, &BrivetManager::statusMessageUpdated);
}

BrivetManager::~BrivetManager()
{
    {
        // The inner block gives the mutex back before the calls below, so they may take it
        // themselves.
        QMutexLocker locker(&periodicMutex);
        periodicTimer->stop();
    }
    // The sequence and the burst stop before the device is disconnected, so neither is still set
    // to send when the connection goes.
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
    // Mirrors a real single-shot timeout: nothing happens unless the timer was running, and it is
    // already inactive when the handler runs.
    if (!scanWatchdog.isActive())
        return;
    scanWatchdog.stop();
    onScanWatchdog();
}

void BrivetManager::fireDisplayFallbackForTesting()
{
    // Works on a copy and empties the list first, so changes that finishBaudScanAfterDisplay()
    // makes to the list cannot disturb the loop.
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
    // 2000000 gives "2M", but 1500000 is no whole number of millions and gives "1500K". 83333
    // rounds to "83K", and 500 stays "500".
    if (bps > 999999 && bps % 1000000 == 0)
        return QString::number(bps / 1000000) + QLatin1Char('M');
    if (bps >= 1000)
        return QString::number(std::lround(bps / 1000.0)) + QLatin1Char('K');
    return QString::number(bps);
}

QString BrivetManager::formatBaudRateText(int bps, double samplePoint)
{
    QString sp = QString::number(samplePoint, 'f', 1);
    // A sample point of 80.0 is shown as 80 and 87.5 stays as it is, so 500000 with 87.5 reads
    // "500K(87.5%)".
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
    // 3723004 ms gives 01:02:03.004. Hours are not wrapped at 24, and from 100 on they take more
    // than two digits.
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
    // This getter and the three below add two counters, so the figures of one session must stand
    // in only one of them at a time or they would count twice.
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
    // Null is ignored, so a config set earlier stays in use.
    if (!config)
        return;
    appConfig = config;
    // configChanged tells only of later changes, so the present format is applied right away.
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
    // Setting the present state again emits neither a message nor isPausedChanged.
    if (paused == m_model->isPaused())
        return;
    // The model changes first, so a slot that calls isPaused() already gets the new value.
    m_model->setPaused(paused);
    emit statusMessageUpdated(paused ? tr("已暂停显示（后台仍在接收）") : tr("已恢复显示"));
    emit isPausedChanged(paused);
}

void BrivetManager::clearData()
{
    // Only the trace model is emptied here; the statistics and the recorder are not called.
    m_model->clear();
    emit statusMessageUpdated(tr("数据已清空"));
}

void BrivetManager::copyToClipboard(QString text)
{
    // The clipboard belongs to QGuiApplication. Under a plain QCoreApplication, such as a console
    // program, the call returns without a message.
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
    // Emits only on a real change, so repeated calls cause no extra updates.
    if (m_deviceVersion.isEmpty())
        return;
    m_deviceVersion = QStringLiteral("");
    emit deviceVersionChanged();
}


// The text travels under the single key "error", so a call that returns a map can report failure
// in its result.
QVariantMap BrivetManager::errorMap(const QString &text)
{
    QVariantMap m;
    m.insert(QStringLiteral("error"), text);
    return m;
}
