/*
 * Presents one CAN adapter session to QML: state is read through properties, work is started by
 * invokable calls, and results come back as signals. Calls into the adapter go through the
 * BrivetApi table with m_sessionHandle, which is 0 while no session is open. A baud scan takes
 * that session over: it closes the current one, opens its own and clears deviceConnected, so no
 * frames are queued meanwhile. Bursts, periodic tasks and sequences keep their settings and
 * progress in members between timer ticks.
 */
#pragma once

#include "brivet_types.h"
#include "device/brivetapi.h"
#include "canframe.h"
#include "device/elapsedclock.h"
#include "device/periodictaskuiinfo.h"
#include "timerresolutionguard.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>


class AppConfig;
class CanFilterProxyModel;
class CanMessageModel;
class CanStatistics;
class DataRecorder;
class DataReplayer;

// The property types are only forward declared above, but moc's generated code needs them complete
// to register pointers to them. These includes go into the moc output alone, so files that include
// this header do not pull the trace headers in.
Q_MOC_INCLUDE("trace/canmessagemodel.h")
Q_MOC_INCLUDE("trace/canfilterproxymodel.h")
Q_MOC_INCLUDE("trace/canstatistics.h")
Q_MOC_INCLUDE("tracefiles/datarecorder.h")
Q_MOC_INCLUDE("tracefiles/datareplayer.h")

// The one owner of the adapter session: opening and closing, the 5 ms poll, the device
// status, every way of sending, bit-rate detection, the hardware filter and termination,
// and the device side's status line. Lives in the GUI thread; the SDK never calls back.
// The definitions are split by concern over brivetmanager*.cpp.
class BrivetManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY connectionStateChanged)
    Q_PROPERTY(bool baudScanning READ baudScanning NOTIFY baudScanningChanged)
    Q_PROPERTY(bool isPaused READ isPaused WRITE setPaused NOTIFY isPausedChanged)
    Q_PROPERTY(CanFilterProxyModel *proxyModel READ proxyModel CONSTANT)
    Q_PROPERTY(QString deviceVersion READ deviceVersion NOTIFY deviceVersionChanged)
    Q_PROPERTY(CanMessageModel *model READ model CONSTANT)
    Q_PROPERTY(DataRecorder *recorder READ recorder CONSTANT)
    Q_PROPERTY(DataReplayer *replayer READ replayer CONSTANT)
    Q_PROPERTY(CanStatistics *stats READ statistics CONSTANT)
    Q_PROPERTY(bool isCanFd READ isCanFd NOTIFY canfdStatusChanged)
    Q_PROPERTY(QString canfdStatusStr READ canfdStatusStr NOTIFY canfdStatusChanged)
    Q_PROPERTY(bool isBurstSending READ isBurstSending NOTIFY burstSendingStateChanged)
    Q_PROPERTY(qlonglong burstElapsedMs READ burstElapsedMs NOTIFY burstElapsedChanged)
    Q_PROPERTY(QString burstElapsedText READ burstElapsedText NOTIFY burstElapsedChanged)
    Q_PROPERTY(bool terminalResistorEnabled READ isTerminalResistorEnabled NOTIFY terminalResistorChanged)
    Q_PROPERTY(QVariantMap canDiagnosticStatus READ canDiagnosticStatus NOTIFY canDiagnosticStatusChanged)
    Q_PROPERTY(qulonglong usbRequestedBytes READ usbRequestedBytes NOTIFY usbStatisticsChanged)
    Q_PROPERTY(qulonglong usbSuccessfulBytes READ usbSuccessfulBytes NOTIFY usbStatisticsChanged)
    Q_PROPERTY(qulonglong usbFailedBytes READ usbFailedBytes NOTIFY usbStatisticsChanged)
    Q_PROPERTY(qulonglong usbFailureCount READ usbFailureCount NOTIFY usbStatisticsChanged)

public:
    explicit BrivetManager(QObject *parent = nullptr);
    // The same manager over another function table (a scripted adapter in tests).
    BrivetManager(BrivetApi api, QObject *parent = nullptr);
    ~BrivetManager() override;

    // Not the same as having a session: a running scan holds an open handle while this returns
    // false. Code that needs the handle itself has to test sessionHandle() against 0.
    bool isConnected() const { return deviceConnected; }
    // Covers a scan from start to end: scanConnecting while its session is being opened, then
    // classicScanning or a non-zero fdScanToken once the scan command was accepted. Dropping the
    // third term would make the property read false during the opening.
    bool baudScanning() const { return classicScanning || fdScanToken != 0 || scanConnecting; }
    CanFilterProxyModel *proxyModel() const { return m_proxyModel; }
    QString deviceVersion() const { return m_deviceVersion; }
    CanMessageModel *model() const { return m_model; }
    DataRecorder *recorder() const { return m_recorder; }
    DataReplayer *replayer() const { return m_replayer; }
    CanStatistics *statistics() const { return m_stats; }
    bool isCanFd() const { return m_isCanFd; }
    QString canfdStatusStr() const;
    bool isBurstSending() const { return burstSending; }
    qlonglong burstElapsedMs() const { return m_burstElapsedMs; }
    QString burstElapsedText() const;
    bool isTerminalResistorEnabled() const { return terminalResistorEnabled; }
    QVariantMap canDiagnosticStatus() const { return m_canDiagnosticStatus; }
    qulonglong usbRequestedBytes() const;
    qulonglong usbSuccessfulBytes() const;
    qulonglong usbFailedBytes() const;
    qulonglong usbFailureCount() const;

    quint64 sessionHandle() const { return m_sessionHandle; }
    // 0 is a real channel number, and the scan's default, so this value cannot tell whether a
    // session is open; sessionHandle() can.
    quint8 openChannel() const { return m_openChannel; }
    void setAppConfig(AppConfig *config);
    // While the adapter's firmware is being programmed, every call that would put another
    // command exchange between two programming packets, or reopen the session, is refused.
    void setFirmwareUpdateBusy(bool busy) { firmwareUpdateBusy = busy; }
    bool isFirmwareUpdateBusy() const { return firmwareUpdateBusy; }

    // "1M", "500K", "83K", "500".
    static QString formatBaudRate(int bps);
    static QString formatBaudRateText(int bps, double samplePoint);
    static QString burstElapsedTextFor(qint64 ms);
    static CanFrame frameFromRecord(const BRIVET_FrameDetail &record);

    // Frame building of the open session (Part of the transmit path).
    bool prepareFrame(const QString &idHex, bool isExt, bool isRtr, int dlc, const QString &dataHex, bool incId,
                      bool incData, int stepIndex, bool isBrs, BRIVET_Frame &out) const;
    BRIVET_Frame makeFrame(quint32 id, bool isExt, bool isRtr, const QByteArray &data, bool isBrs, int dlc) const;
    int submitFrames(const QList<BRIVET_Frame> &frames, bool trackBurst);
    int drainTxResults(bool &singleUnconfirmed);
    bool enqueueFrame(quint32 canId, bool isExt, bool isRtr, const QByteArray &data);
    // Both conditions are needed: a running scan keeps its session open with deviceConnected
    // false, and a stopped transmit path can occur while the device still counts as connected.
    bool canQueueTx() const { return deviceConnected && !txStopped; }
    bool filterAvailable() const;

    // Test seams; they change no behaviour.
    void setClockSourceForTesting(ElapsedClock::Source source);
    void fireScanWatchdogForTesting();
    bool isScanWatchdogActiveForTesting() const { return scanWatchdog.isActive(); }
    void fireDisplayFallbackForTesting();
    bool isPollTimerActiveForTesting() const { return pollTimer.isActive(); }
    bool isBurstTimerActiveForTesting() const;
    bool isPeriodicTimerActiveForTesting() const;
    // The cast narrows the container's size to the int that the tests compare with.
    int pendingTxCountForTesting() const { return int(pendingTx.size()); }
    int burstPendingCountForTesting() const { return int(burstPendingSeqs.size()); }

    Q_INVOKABLE bool asyncSendCanFrame(uint canId, bool isExt, bool isRtr, QString dataHex);
    Q_INVOKABLE void abortSending();
    Q_INVOKABLE QVariantMap readHardwareFilter();
    Q_INVOKABLE QVariantMap applyHardwareFilter(bool whitelist, QVariantList rules);
    // The data-phase values default to 0, so a caller opening classic CAN can leave all five out.
    Q_INVOKABLE void toggleConnection(bool isCanFdMode, int channelIndex, int nom_baudRate, int nom_brp, int nom_bs1,
                                      int nom_bs2, int nom_sjw, int data_baudRate = 0, int data_brp = 0,
                                      int data_bs1 = 0, int data_bs2 = 0, int data_sjw = 0);
    Q_INVOKABLE void disconnectDevice();
    Q_INVOKABLE void clearDeviceVersion();
    // Only silent mode is accepted; with isSilentMode false the answer is a baudScanResultReady
    // saying that nothing was started. A call during another scan returns without a signal.
    Q_INVOKABLE void startBaudScan(bool isSilentMode, int channel = 0, int baud = 0, int brp = 0, int bs1 = 0,
                                   int bs2 = 0, int sjw = 0);
    Q_INVOKABLE void startFdBaudScan(int channel, int baud, int brp, int bs1, int bs2, int sjw);
    Q_INVOKABLE bool cancelFdBaudScan();
    // Takes the token that came with baudScanResultDisplayRequested and closes the scan's session;
    // a token that is no longer the expected one has no effect.
    Q_INVOKABLE void finishBaudScanAfterDisplay(int resultToken);
    Q_INVOKABLE void setPaused(bool paused);
    // Also the property's reader; QML resolves the name `isPaused` to the property.
    Q_INVOKABLE bool isPaused() const;
    Q_INVOKABLE void clearData();
    Q_INVOKABLE bool executeSingleSend(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, bool incId,
                                       bool incData, int stepIndex, bool isBrs = false);
    Q_INVOKABLE void startBurstSend(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, bool incId,
                                    bool incData, int totalCount, int intervalMs, bool isBrs = false);
    Q_INVOKABLE void stopBurstSend(bool isAbortByUser = false);
    Q_INVOKABLE uint addPeriodicTask(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, int intervalMs,
                                     bool isBrs = false);
    Q_INVOKABLE bool removePeriodicTask(uint taskId);
    Q_INVOKABLE void setPeriodicTaskEnabled(uint taskId, bool enabled);
    Q_INVOKABLE bool startAllPeriodicTasks();
    Q_INVOKABLE void stopAllPeriodicTasks();
    Q_INVOKABLE void clearPeriodicTasks();
    Q_INVOKABLE QVariantMap formatCanFrameInput(QString rawId, bool isExt, bool isRtr, int dlc, QString rawData);
    Q_INVOKABLE uint addSequenceTask(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, int delayMs,
                                     bool isBrs = false);
    Q_INVOKABLE bool removeSequenceTask(uint taskId);
    Q_INVOKABLE void setSequenceTaskEnabled(uint taskId, bool enabled);
    Q_INVOKABLE void clearSequenceTasks();
    Q_INVOKABLE void startSequenceSend(bool loop);
    Q_INVOKABLE void stopSequenceSend();
    // A plain call, not a property: a QML binding on it is not evaluated again when the state
    // changes, so follow sequenceSendingStateChanged instead.
    Q_INVOKABLE bool isSequenceSending() const;
    Q_INVOKABLE void setTerminalResistor(bool enable);
    Q_INVOKABLE void copyToClipboard(QString text);

public slots:
    void pollSdk();
    void updateBurstElapsed();

signals:
    void connectionStateChanged(bool connected);
    void usbStatisticsChanged();
    void isPausedChanged(bool paused);
    void statusMessageUpdated(QString message);
    void deviceVersionChanged();
    // Both strings are untranslated source texts, with the rate or status number already filled
    // in. The status line gets its own translated wording through statusMessageUpdated.
    void baudScanResultReady(QString baud, QString status);
    // The map has status, tested, total, nominal and data; the last two are maps themselves, each
    // with bitrate, brp, bs1, bs2 and sjw.
    void fdBaudProgress(QVariantMap report);
    // Carries either the final report, with the same keys as fdBaudProgress, or an errorMap. A
    // start refused during a firmware update or failing at the open also ends here, so a receiver
    // must not expect progress first.
    void fdBaudFinished(QVariantMap report);
    void baudScanningChanged();
    // Asks the window to draw the result and hand the token back. The session stays open until
    // that happens or the 250 ms fallback fires.
    void baudScanResultDisplayRequested(int resultToken);
    void requestPausePlayback();
    void requestResumePlayback();
    void canfdStatusChanged();
    void framesTransmittedBatch(QList<CanFrame> batch);
    void transmitStopped();
    void framesReceivedForSession(QList<CanFrame> frames);
    void burstSendingStateChanged();
    void burstElapsedChanged();
    void burstProgressUpdated(int sentCount, int totalCount);
    void burstFinished();
    void periodicTaskAdded(PeriodicTaskUiInfo info);
    void periodicTaskRemoved(uint taskId);
    void periodicTaskUpdated(PeriodicTaskUiInfo info);
    void sequenceSendingStateChanged(bool isRunning);
    void sequenceProgressUpdated(int currentIndex, int totalCount);
    void sequenceFinished();
    void terminalResistorChanged(bool enabled);
    void canDiagnosticStatusChanged();

private slots:
    void onPeriodicTimerTick();
    void onSequenceStepTimeout();
    void onBurstTimerTimeout();

private:
    // A table row holds the id as a number and the payload as bytes, whereas addPeriodicTask
    // receives both as hex text, so the text must be parsed before a row is stored.
    struct PeriodicTaskCompiled
    {
        quint32 taskId = 0;
        bool enabled = true;
        quint32 canId = 0;
        bool isExt = false;
        bool isRtr = false;
        bool isBrs = false;
        quint8 dlc = 0;
        QByteArray data;
        int intervalMs = 1;
        // 64 bits wide because a signed 32-bit count of milliseconds would overflow after about
        // 24.8 days.
        qint64 nextDueMs = 0;
        quint64 sendCount = 0;
    };
    // Has a delay but no due time of its own, unlike a periodic row: one step is pending at a
    // time, and sequenceNextDueMs serves the whole list.
    struct SequenceTaskCompiled
    {
        quint32 taskId = 0;
        bool enabled = true;
        quint32 canId = 0;
        bool isExt = false;
        bool isRtr = false;
        bool isBrs = false;
        quint8 dlc = 0;
        QByteArray data;
        int delayMs = 1;
    };
    // A signal of the periodic table or the sequence list, emitted once its lock is released.
    enum class ListSignal { PeriodicRemoved, SequenceStarted, SequenceStopped, SequenceFinished };
    // Collected while the lock is held and passed to emitQueued afterwards. QMutex is not
    // recursive by default, so a slot that called back into the same table during a locked emit
    // would deadlock. Only periodicTaskRemoved has a task id to pass on; the sequence signals have
    // no use for taskId.
    struct QueuedSignal
    {
        ListSignal kind;
        quint32 taskId = 0;
    };

    // Records read from one of the SDK's rings in one go (received frames, send results).
    static constexpr uint32_t kRecordsPerTick = 512;
    // Limit of a command exchange that the GUI thread waits for (filter, scan cancel).
    static constexpr int kBlockingCallTimeoutMs = 400;
    // The error the SDK gives a send whose USB write timed out (the OS's semaphore timeout):
    // the frame is unconfirmed, and a transmit path stopped with it needs a reconnect.
    static constexpr uint32_t kUsbWriteTimeoutError = 121;

    // Signals reach their receivers directly, and a receiver may end the session there (a
    // slot that disconnects on a state change or on received frames). Code that goes on
    // using the session after it emitted asks this first and stops when it is true.
    bool sessionClosedByReceiver() const { return m_sessionHandle == 0; }

    void init();
    QString firmwareBusyText() const;
    static QVariantMap errorMap(const QString &text);
    void emitQueued(const QList<QueuedSignal> &queued);
    // Both scans also open through here, with isCanFdMode false and zeros for the five data-phase
    // values. Rejecting zero data timing regardless of the mode would keep either scan from
    // starting.
    bool openSession(bool isCanFdMode, int channelIndex, int nom_baudRate, int nom_brp, int nom_bs1, int nom_bs2,
                     int nom_sjw, int data_baudRate, int data_brp, int data_bs1, int data_bs2, int data_sjw);
    void pollDeviceStatus();
    void pollFdScan();
    void burstPollStep(bool singleUnconfirmed);
    void handleBaudReport(const BRIVET_BaudReport &report);
    void onScanWatchdog();
    void applyTimestampFormat();
    // Moves to the next enabled step after `from`, wrapping with loop; under the lock.
    void scheduleAfter(int from, qint64 now, QList<QueuedSignal> &queued, bool fromDue);
    static QVariantMap timingMap(const BRIVET_BitTiming &t);
    static QVariantMap fdReportMap(const BRIVET_FdBaudReport &r);

    // The scan code reaches the SDK through these entries, not through linked functions; a direct
    // call would bypass the scripted adapter of the tests.
    BrivetApi api;
    // Shared by address with statusClock, burstClock, periodicClock and sequenceClock. It has to
    // stay declared ahead of them, so that it is constructed before and destroyed after the clocks
    // that point to it.
    ElapsedClock::Source clockSource;

    // Fields in the documented order.
    QTimer pollTimer;
    // 0 means no session. It is non-zero during a scan as well, when deviceConnected is false.
    quint64 m_sessionHandle = 0;
    BRIVET_Statistics sessionStats{};
    BRIVET_Statistics accumulatedStats{};
    ElapsedClock statusClock{&clockSource};
    QHash<quint32, CanFrame> pendingTx;
    QSet<quint32> burstPendingSeqs;
    int burstConfirmed = 0;
    int burstFailed = 0;
    ElapsedClock burstClock{&clockSource};
    QTimer burstElapsedTimer;
    qint64 m_burstElapsedMs = 0;
    bool txStopped = false;
    QString txStopReason;
    bool deviceConnected = false;
    // This object, the proxy, the statistics, the recorder and the replayer are exposed as
    // CONSTANT properties without a change signal. QML would not notice a replacement, so each
    // pointer must be set before QML first reads it and then stay the same.
    CanMessageModel *m_model = nullptr;
    CanFilterProxyModel *m_proxyModel = nullptr;
    CanStatistics *m_stats = nullptr;
    QString m_deviceVersion;
    QVariantMap m_canDiagnosticStatus;
    // Set only after the adapter accepted the scan command; until then scanConnecting marks the
    // scan.
    bool classicScanning = false;
    // The id the SDK gave the CAN FD scan, doubling as its running flag: 0 means none. A failed
    // start can leave an id here too, which then still has to be cancelled.
    quint32 fdScanToken = 0;
    // True from a detected rate until the scan is closed. Further classic reports are dropped
    // meanwhile, so they cannot replace the result being shown.
    bool waitingDisplay = false;
    // Goes up by one with each detected rate, the first being 1, so that an acknowledgement left
    // over from an earlier detection can be told from the current one.
    int expectedToken = 0;
    // Set around openSession only. It blocks a second scan that a receiver might start from a
    // signal emitted during the opening.
    bool scanConnecting = false;
    QTimer scanWatchdog;
    DataRecorder *m_recorder = nullptr;
    DataReplayer *m_replayer = nullptr;
    // Null until setAppConfig passes one in.
    AppConfig *appConfig = nullptr;
    bool m_isCanFd = false;
    // In bits per second, so the default is 1 Mbit/s.
    int nominalBitRate = 1000000;
    // Percent of the bit time that lies before the sample. By the usual CAN reckoning of one sync
    // quantum plus bs1, a bs1 of 7 and a bs2 of 2 give 8 of 10 quanta, or 80.0.
    double nominalSamplePoint = 80.0;
    int dataBitRate = 2000000;
    double dataSamplePoint = 83.3;
    QTimer *burstTimer = nullptr;
    // The burst goes on after startBurstSend has returned, so its arguments are kept here for the
    // later steps.
    QString burstIdHex;
    bool burstIsExt = false;
    bool burstIsRtr = false;
    bool burstIsBrs = false;
    int burstDlc = 8;
    QString burstDataHex;
    bool burstIncId = false;
    bool burstIncData = false;
    int burstTotal = 1;
    int burstSent = 0;
    int burstIntervalMs = 10;
    bool burstSending = false;

    QTimer *periodicTimer = nullptr;
    ElapsedClock periodicClock{&clockSource};
    QList<PeriodicTaskCompiled> periodicTasks;
    // Mutable so that const methods can lock it as well. Signals about the table must wait in a
    // QueuedSignal list until it is released.
    mutable QMutex periodicMutex;
    // Counting begins at 1, which keeps the first ids apart from the 0 that a default row or
    // QueuedSignal carries.
    quint32 nextPeriodicTaskId = 1;

    QTimer *sequenceTimer = nullptr;
    QList<SequenceTaskCompiled> sequenceTasks;
    mutable QMutex sequenceMutex;
    quint32 nextSequenceTaskId = 1;
    // A position in the list, not a task id: if it is 2 and row 0 is removed, the same step is
    // then found at 1.
    int sequenceIndex = 0;
    bool sequenceSending = false;
    bool sequenceLoop = false;
    ElapsedClock sequenceClock{&clockSource};
    qint64 sequenceNextDueMs = 0;

    bool terminalResistorEnabled = false;
    quint8 m_openChannel = 0;
    bool firmwareUpdateBusy = false;

    // Optional, so that the guard can be taken and dropped during the manager's life instead of
    // being held for all of it.
    std::optional<TimerResolutionGuard> timerResolution;
    // Tokens whose 250 ms display fallback has not fired yet.
    QList<int> pendingDisplayFallbacks;
};
