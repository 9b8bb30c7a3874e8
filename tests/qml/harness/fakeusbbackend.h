#pragma once

#include "fakebackend.h"

#include "canframe.h"
#include "periodictaskuiinfo.h"

#include <QVariantList>
#include <QVariantMap>

class CanAggregateModel;
class CanFilterProxyModel;
class CanMessageModel;
class FakeCanStatistics;
class FakeDataRecorder;
class FakeDataReplayer;
class FakeFilterProxy;
class FakeLiveModel;

Q_MOC_INCLUDE("canmessagemodel.h")
Q_MOC_INCLUDE("canfilterproxymodel.h")
Q_MOC_INCLUDE("fakecanstatistics.h")
Q_MOC_INCLUDE("fakedatarecorder.h")
Q_MOC_INCLUDE("fakedatareplayer.h")
Q_MOC_INCLUDE("fakefilterproxy.h")
Q_MOC_INCLUDE("fakelivemodel.h")

// Stands for BrivetManager ("UsbBackend") with its whole QML surface. The live trace and
// the filter proxy are the real models (the proxy over the live model, as after start-up);
// statistics, recorder and replayer are fakes. Every state property is writable for the
// tests and emits the real notify signal; every invokable is logged and answers its
// configured result (false, 0 or empty unless set).
//
// The children `model`, `proxyModel`, `stats` and `recorder` can be swapped from a test
// (`UsbBackend.proxyModel = UsbBackend.fakeProxy`), so a page can be run over the real
// models or over the recording fakes; a reset puts the originals back. `isPaused` has the
// real shape: a property written through setPaused (a logged call) and an invokable reader.
class FakeUsbBackend : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected MEMBER m_isConnected NOTIFY connectionStateChanged)
    Q_PROPERTY(bool baudScanning MEMBER m_baudScanning NOTIFY baudScanningChanged)
    Q_PROPERTY(bool isPaused READ isPaused WRITE setPaused NOTIFY isPausedChanged)
    Q_PROPERTY(QObject *proxyModel READ proxyModelObject WRITE setProxyModelObject NOTIFY proxyModelChanged)
    Q_PROPERTY(QString deviceVersion MEMBER m_deviceVersion NOTIFY deviceVersionChanged)
    Q_PROPERTY(QObject *model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(QObject *recorder READ recorderObject WRITE setRecorderObject NOTIFY recorderChanged)
    Q_PROPERTY(FakeDataReplayer *replayer READ replayer CONSTANT)
    Q_PROPERTY(QObject *stats READ statsObject WRITE setStatsObject NOTIFY statsChanged)
    // Recording stand-ins for the swappable children (test helpers).
    Q_PROPERTY(FakeFilterProxy *fakeProxy READ fakeProxy CONSTANT)
    Q_PROPERTY(FakeLiveModel *fakeLiveModel READ fakeLiveModel CONSTANT)
    Q_PROPERTY(bool isCanFd MEMBER m_isCanFd NOTIFY canfdStatusChanged)
    Q_PROPERTY(QString canfdStatusStr MEMBER m_canfdStatusStr NOTIFY canfdStatusChanged)
    Q_PROPERTY(bool isBurstSending MEMBER m_isBurstSending NOTIFY burstSendingStateChanged)
    Q_PROPERTY(qlonglong burstElapsedMs MEMBER m_burstElapsedMs NOTIFY burstElapsedChanged)
    Q_PROPERTY(QString burstElapsedText MEMBER m_burstElapsedText NOTIFY burstElapsedChanged)
    Q_PROPERTY(bool terminalResistorEnabled MEMBER m_terminalResistorEnabled NOTIFY terminalResistorChanged)
    Q_PROPERTY(QVariantMap canDiagnosticStatus MEMBER m_canDiagnosticStatus NOTIFY canDiagnosticStatusChanged)
    Q_PROPERTY(qulonglong usbRequestedBytes MEMBER m_usbRequestedBytes NOTIFY usbStatisticsChanged)
    Q_PROPERTY(qulonglong usbSuccessfulBytes MEMBER m_usbSuccessfulBytes NOTIFY usbStatisticsChanged)
    Q_PROPERTY(qulonglong usbFailedBytes MEMBER m_usbFailedBytes NOTIFY usbStatisticsChanged)
    Q_PROPERTY(qulonglong usbFailureCount MEMBER m_usbFailureCount NOTIFY usbStatisticsChanged)
    // Read by the main function in the real program; writable here.
    Q_PROPERTY(qulonglong sessionHandle READ sessionHandle WRITE setSessionHandle)
    Q_PROPERTY(int openChannel READ openChannel WRITE setOpenChannel)

public:
    explicit FakeUsbBackend(QObject *parent = nullptr);
    ~FakeUsbBackend() override;

    // The original children, whatever a test has swapped in.
    CanFilterProxyModel *proxyModel() const { return m_proxyModel; }
    CanMessageModel *model() const { return m_model; }
    FakeDataRecorder *recorder() const { return m_recorder; }
    FakeDataReplayer *replayer() const { return m_replayer; }
    FakeCanStatistics *statistics() const { return m_stats; }
    FakeFilterProxy *fakeProxy() const { return m_fakeProxy; }
    FakeLiveModel *fakeLiveModel() const { return m_fakeLiveModel; }

    // What the properties show now.
    QObject *proxyModelObject() const { return m_proxyShown; }
    void setProxyModelObject(QObject *object);
    QObject *modelObject() const { return m_modelShown; }
    void setModelObject(QObject *object);
    QObject *statsObject() const { return m_statsShown; }
    void setStatsObject(QObject *object);
    QObject *recorderObject() const { return m_recorderShown; }
    void setRecorderObject(QObject *object);

    quint64 sessionHandle() const { return m_sessionHandle; }
    void setSessionHandle(qulonglong handle) { m_sessionHandle = handle; }
    quint8 openChannel() const { return m_openChannel; }
    void setOpenChannel(int channel) { m_openChannel = quint8(channel); }

    // Test helpers, not part of the real surface.
    // Builds frames from maps ({canId, data: "11 22", channel, direction, isExtended,
    // isFd, isRtr, isError, timestampUs, status}), emits framesReceivedForSession with
    // them (which feeds the live model as in the real object) and flushes the model, so
    // the rows are there when the call returns.
    Q_INVOKABLE void fakeReceiveFrames(const QVariantList &frames);
    static CanFrame frameFromMap(const QVariantMap &map);

    Q_INVOKABLE bool asyncSendCanFrame(uint canId, bool isExt, bool isRtr, QString dataHex);
    Q_INVOKABLE void abortSending();
    Q_INVOKABLE QVariantMap readHardwareFilter();
    Q_INVOKABLE QVariantMap applyHardwareFilter(bool whitelist, QVariantList rules);
    Q_INVOKABLE void toggleConnection(bool isCanFdMode, int channelIndex, int nom_baudRate, int nom_brp, int nom_bs1,
                                      int nom_bs2, int nom_sjw, int data_baudRate = 0, int data_brp = 0,
                                      int data_bs1 = 0, int data_bs2 = 0, int data_sjw = 0);
    Q_INVOKABLE void disconnectDevice();
    Q_INVOKABLE void clearDeviceVersion();
    Q_INVOKABLE void startBaudScan(bool isSilentMode, int channel = 0, int baud = 0, int brp = 0, int bs1 = 0,
                                   int bs2 = 0, int sjw = 0);
    Q_INVOKABLE void startFdBaudScan(int channel, int baud, int brp, int bs1, int bs2, int sjw);
    Q_INVOKABLE bool cancelFdBaudScan();
    Q_INVOKABLE void finishBaudScanAfterDisplay(int resultToken);
    Q_INVOKABLE void setPaused(bool paused);
    // Also the property's reader, as in the real object.
    Q_INVOKABLE bool isPaused() const { return m_isPaused; }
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
    Q_INVOKABLE bool isSequenceSending() const;
    Q_INVOKABLE void setTerminalResistor(bool enable);
    Q_INVOKABLE void copyToClipboard(QString text);

signals:
    void connectionStateChanged(bool connected);
    void usbStatisticsChanged();
    void isPausedChanged(bool paused);
    void statusMessageUpdated(QString message);
    void deviceVersionChanged();
    void baudScanResultReady(QString baud, QString status);
    void fdBaudProgress(QVariantMap report);
    void fdBaudFinished(QVariantMap report);
    void baudScanningChanged();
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
    void proxyModelChanged();
    void modelChanged();
    void statsChanged();
    void recorderChanged();

protected:
    void resetChildren() override;

private:
    CanMessageModel *m_model = nullptr;
    CanFilterProxyModel *m_proxyModel = nullptr;
    FakeCanStatistics *m_stats = nullptr;
    FakeDataRecorder *m_recorder = nullptr;
    FakeDataReplayer *m_replayer = nullptr;
    FakeFilterProxy *m_fakeProxy = nullptr;
    FakeLiveModel *m_fakeLiveModel = nullptr;
    QObject *m_proxyShown = nullptr;
    QObject *m_modelShown = nullptr;
    QObject *m_statsShown = nullptr;
    QObject *m_recorderShown = nullptr;

    bool m_isConnected = false;
    bool m_baudScanning = false;
    bool m_isPaused = false;
    QString m_deviceVersion;
    bool m_isCanFd = false;
    QString m_canfdStatusStr;
    bool m_isBurstSending = false;
    qlonglong m_burstElapsedMs = 0;
    QString m_burstElapsedText;
    bool m_terminalResistorEnabled = false;
    QVariantMap m_canDiagnosticStatus;
    qulonglong m_usbRequestedBytes = 0;
    qulonglong m_usbSuccessfulBytes = 0;
    qulonglong m_usbFailedBytes = 0;
    qulonglong m_usbFailureCount = 0;
    quint64 m_sessionHandle = 0;
    quint8 m_openChannel = 0;
};
