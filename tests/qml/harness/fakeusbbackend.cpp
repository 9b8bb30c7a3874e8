/*
 * Plays the device backend for QML tests without hardware. Commands go into the call log and,
 * where they return something, answer through fakeResult with a neutral default. Received frames
 * take a real path instead: maps become CanFrames, the signal carries them to the live model, and
 * the filter proxy sits on top of it. Each swappable child has two pointers, the original that
 * this object owns and the one its property shows, so a swap changes what QML sees and not how
 * frames flow.
 */
#include "fakeusbbackend.h"

#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "fakecanstatistics.h"
#include "fakedatarecorder.h"
#include "fakedatareplayer.h"
#include "fakefilterproxy.h"
#include "fakelivemodel.h"
#include "frametext.h"

// All children get this object as parent. The shown pointers copy the original ones, so they must
// stay declared after them in the class: members are initialised in declaration order.
FakeUsbBackend::FakeUsbBackend(QObject *parent)
    : FakeBackend(QStringLiteral("UsbBackend"), parent),
      m_model(new CanMessageModel(this, 100000, false)),
      m_proxyModel(new CanFilterProxyModel(this)),
      m_stats(new FakeCanStatistics(this)),
      m_recorder(new FakeDataRecorder(this)),
      m_replayer(new FakeDataReplayer(this)),
      m_fakeProxy(new FakeFilterProxy(this)),
      m_fakeLiveModel(new FakeLiveModel(this)),
      m_proxyShown(m_proxyModel),
      m_modelShown(m_model),
      m_statsShown(m_stats),
      m_recorderShown(m_recorder)
{
    // Signals here carry these types; registration lets them travel through queued connections and
    // be captured as variants by a signal spy.
    qRegisterMetaType<CanFrame>();
    qRegisterMetaType<QList<CanFrame>>();
    qRegisterMetaType<PeriodicTaskUiInfo>();
    m_proxyModel->setSourceModel(m_model);
    // Sender and model live in the same thread, so this runs inside the emit; fakeReceiveFrames
    // relies on that when it flushes right after.
    connect(this, &FakeUsbBackend::framesReceivedForSession, m_model, &CanMessageModel::appendFrames);
    // Done once the children exist and before a test can change them. The live model gets no such
    // call; resetChildren empties it instead.
    m_stats->takeDefaults();
    m_recorder->takeDefaults();
    m_replayer->takeDefaults();
    m_fakeProxy->takeDefaults();
    m_fakeLiveModel->takeDefaults();
}

// Swaps only what the property shows. The object is not owned, so the caller keeps it alive while
// it is shown; proxyModel() still returns the original.
void FakeUsbBackend::setProxyModelObject(QObject *object)
{
    if (m_proxyShown == object)
        return;
    m_proxyShown = object;
    emit proxyModelChanged();
}

// Frames keep going to the original live model after a swap, because the connection made in the
// constructor is not moved.
void FakeUsbBackend::setModelObject(QObject *object)
{
    if (m_modelShown == object)
        return;
    m_modelShown = object;
    emit modelChanged();
}

void FakeUsbBackend::setStatsObject(QObject *object)
{
    // Writing the object already shown emits nothing, so bindings are not evaluated again.
    if (m_statsShown == object)
        return;
    m_statsShown = object;
    emit statsChanged();
}

void FakeUsbBackend::setRecorderObject(QObject *object)
{
    if (m_recorderShown == object)
        return;
    m_recorderShown = object;
    emit recorderChanged();
}

// Nothing to delete by hand: the children go with their QObject parent.
FakeUsbBackend::~FakeUsbBackend() = default;

// Missing keys fall back to 0, false or empty, except status and dlc. For example {canId: 291,
// data: "11 22"} gives ID 0x123, two data bytes, dlc 2 and status Received.
CanFrame FakeUsbBackend::frameFromMap(const QVariantMap &map)
{
    CanFrame frame;
    frame.canId = map.value(QStringLiteral("canId")).toUInt();
    frame.channel = map.value(QStringLiteral("channel")).toInt();
    frame.direction = quint8(map.value(QStringLiteral("direction")).toInt());
    frame.isExtended = map.value(QStringLiteral("isExtended")).toBool();
    frame.isFd = map.value(QStringLiteral("isFd")).toBool();
    frame.isBrs = map.value(QStringLiteral("isBrs")).toBool();
    frame.isRtr = map.value(QStringLiteral("isRtr")).toBool();
    frame.isError = map.value(QStringLiteral("isError")).toBool();
    frame.timestampUs = map.value(QStringLiteral("timestampUs")).toULongLong();
    // Without this default a map with no status would read as 0 instead of as a received frame.
    frame.status = map.value(QStringLiteral("status"), int(TxStatus::Received)).toInt();
    // A remote frame carries no payload, so data in its map is ignored. fromHex skips the spaces
    // between bytes.
    if (!frame.isRtr)
        frame.data = QByteArray::fromHex(map.value(QStringLiteral("data")).toString().toLatin1());
    // Defaults to the byte count, so this must follow the data. A remote frame gets 0 unless the
    // map names a dlc.
    frame.dlc = quint8(map.value(QStringLiteral("dlc"), frame.data.size()).toInt());
    return frame;
}

void FakeUsbBackend::fakeReceiveFrames(const QVariantList &frames)
{
    QList<CanFrame> batch;
    for (const QVariant &value : frames)
        batch.append(frameFromMap(value.toMap()));
    // An empty list emits no signal, so listeners never get an empty batch from here.
    if (batch.isEmpty())
        return;
    // The whole list goes out as one batch. The emit has to come first: it fills the model's
    // buffer, and the flush then turns that into rows.
    emit framesReceivedForSession(batch);
    m_model->flushBufferedFrames();
}

bool FakeUsbBackend::asyncSendCanFrame(uint canId, bool isExt, bool isRtr, QString dataHex)
{
    record(QStringLiteral("asyncSendCanFrame"), {canId, isExt, isRtr, dataHex});
    return fakeResult(QStringLiteral("asyncSendCanFrame"), false).toBool();
}

void FakeUsbBackend::abortSending()
{
    record(QStringLiteral("abortSending"));
}

QVariantMap FakeUsbBackend::readHardwareFilter()
{
    record(QStringLiteral("readHardwareFilter"));
    return fakeResult(QStringLiteral("readHardwareFilter"), QVariantMap()).toMap();
}

QVariantMap FakeUsbBackend::applyHardwareFilter(bool whitelist, QVariantList rules)
{
    // The rules are wrapped so that they stay one nested argument: the log entry has two arguments
    // however many rules there are.
    record(QStringLiteral("applyHardwareFilter"), {whitelist, QVariant(rules)});
    return fakeResult(QStringLiteral("applyHardwareFilter"), QVariantMap()).toMap();
}

void FakeUsbBackend::toggleConnection(bool isCanFdMode, int channelIndex, int nom_baudRate, int nom_brp, int nom_bs1,
                                      int nom_bs2, int nom_sjw, int data_baudRate, int data_brp, int data_bs1,
                                      int data_bs2, int data_sjw)
{
    // All twelve arguments are logged, so a call that leaves out the data-phase values ends in
    // five zeros. isConnected does not change; the test writes it.
    record(QStringLiteral("toggleConnection"), {isCanFdMode, channelIndex, nom_baudRate, nom_brp, nom_bs1, nom_bs2,
                                                nom_sjw, data_baudRate, data_brp, data_bs1, data_bs2, data_sjw});
}

void FakeUsbBackend::disconnectDevice()
{
    record(QStringLiteral("disconnectDevice"));
}

void FakeUsbBackend::clearDeviceVersion()
{
    record(QStringLiteral("clearDeviceVersion"));
}

void FakeUsbBackend::startBaudScan(bool isSilentMode, int channel, int baud, int brp, int bs1, int bs2, int sjw)
{
    record(QStringLiteral("startBaudScan"), {isSilentMode, channel, baud, brp, bs1, bs2, sjw});
}

void FakeUsbBackend::startFdBaudScan(int channel, int baud, int brp, int bs1, int bs2, int sjw)
{
    record(QStringLiteral("startFdBaudScan"), {channel, baud, brp, bs1, bs2, sjw});
}

bool FakeUsbBackend::cancelFdBaudScan()
{
    record(QStringLiteral("cancelFdBaudScan"));
    return fakeResult(QStringLiteral("cancelFdBaudScan"), false).toBool();
}

void FakeUsbBackend::finishBaudScanAfterDisplay(int resultToken)
{
    record(QStringLiteral("finishBaudScanAfterDisplay"), {resultToken});
}

// Unlike the other logged commands this one also changes state. The property's writes land here
// too, so they are logged as calls. Setting true twice gives two log entries but one signal.
void FakeUsbBackend::setPaused(bool paused)
{
    record(QStringLiteral("setPaused"), {paused});
    if (m_isPaused != paused) {
        m_isPaused = paused;
        emit isPausedChanged(paused);
    }
}

void FakeUsbBackend::clearData()
{
    // The live model keeps its rows; a test that expects them gone has to clear it.
    record(QStringLiteral("clearData"));
}

bool FakeUsbBackend::executeSingleSend(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, bool incId,
                                       bool incData, int stepIndex, bool isBrs)
{
    record(QStringLiteral("executeSingleSend"), {idHex, isExt, isRtr, dlc, dataHex, incId, incData, stepIndex, isBrs});
    return fakeResult(QStringLiteral("executeSingleSend"), false).toBool();
}

void FakeUsbBackend::startBurstSend(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, bool incId,
                                    bool incData, int totalCount, int intervalMs, bool isBrs)
{
    record(QStringLiteral("startBurstSend"),
           {idHex, isExt, isRtr, dlc, dataHex, incId, incData, totalCount, intervalMs, isBrs});
}

void FakeUsbBackend::stopBurstSend(bool isAbortByUser)
{
    record(QStringLiteral("stopBurstSend"), {isAbortByUser});
}

uint FakeUsbBackend::addPeriodicTask(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, int intervalMs,
                                     bool isBrs)
{
    record(QStringLiteral("addPeriodicTask"), {idHex, isExt, isRtr, dlc, dataHex, intervalMs, isBrs});
    // 0 unless a test configures an ID. No periodicTaskAdded follows, so the test emits it when
    // the page should list the task.
    return fakeResult(QStringLiteral("addPeriodicTask"), 0u).toUInt();
}

bool FakeUsbBackend::removePeriodicTask(uint taskId)
{
    record(QStringLiteral("removePeriodicTask"), {taskId});
    return fakeResult(QStringLiteral("removePeriodicTask"), false).toBool();
}

void FakeUsbBackend::setPeriodicTaskEnabled(uint taskId, bool enabled)
{
    record(QStringLiteral("setPeriodicTaskEnabled"), {taskId, enabled});
}

bool FakeUsbBackend::startAllPeriodicTasks()
{
    record(QStringLiteral("startAllPeriodicTasks"));
    return fakeResult(QStringLiteral("startAllPeriodicTasks"), false).toBool();
}

void FakeUsbBackend::stopAllPeriodicTasks()
{
    record(QStringLiteral("stopAllPeriodicTasks"));
}

void FakeUsbBackend::clearPeriodicTasks()
{
    record(QStringLiteral("clearPeriodicTasks"));
}

QVariantMap FakeUsbBackend::formatCanFrameInput(QString rawId, bool isExt, bool isRtr, int dlc, QString rawData)
{
    // The raw input is logged, before any normalisation. The default answer below is computed on
    // each call, even when a scripted one replaces it.
    record(QStringLiteral("formatCanFrameInput"), {rawId, isExt, isRtr, dlc, rawData});
    // The real normalisation unless a test scripts another answer.
    return fakeResult(QStringLiteral("formatCanFrameInput"),
                      FrameText::formatCanFrameInput(rawId, isExt, isRtr, dlc, rawData))
        .toMap();
}

uint FakeUsbBackend::addSequenceTask(QString idHex, bool isExt, bool isRtr, int dlc, QString dataHex, int delayMs,
                                     bool isBrs)
{
    record(QStringLiteral("addSequenceTask"), {idHex, isExt, isRtr, dlc, dataHex, delayMs, isBrs});
    return fakeResult(QStringLiteral("addSequenceTask"), 0u).toUInt();
}

bool FakeUsbBackend::removeSequenceTask(uint taskId)
{
    record(QStringLiteral("removeSequenceTask"), {taskId});
    return fakeResult(QStringLiteral("removeSequenceTask"), false).toBool();
}

void FakeUsbBackend::setSequenceTaskEnabled(uint taskId, bool enabled)
{
    record(QStringLiteral("setSequenceTaskEnabled"), {taskId, enabled});
}

void FakeUsbBackend::clearSequenceTasks()
{
    record(QStringLiteral("clearSequenceTasks"));
}

void FakeUsbBackend::startSequenceSend(bool loop)
{
    record(QStringLiteral("startSequenceSend"), {loop});
}

void FakeUsbBackend::stopSequenceSend()
{
    record(QStringLiteral("stopSequenceSend"));
}

// Not logged, so reading it leaves no trace among the calls. startSequenceSend does not alter the
// answer; a test configures it.
bool FakeUsbBackend::isSequenceSending() const
{
    return fakeResult(QStringLiteral("isSequenceSending"), false).toBool();
}

void FakeUsbBackend::setTerminalResistor(bool enable)
{
    // terminalResistorEnabled stays as it was, as if the device had not confirmed yet.
    record(QStringLiteral("setTerminalResistor"), {enable});
}

void FakeUsbBackend::copyToClipboard(QString text)
{
    // The system clipboard is left alone; a test reads the text from the log.
    record(QStringLiteral("copyToClipboard"), {text});
}

// Works on the original children through their own pointers, so they are reset even while a test
// shows other objects in their place. Clearing the live model also empties the real proxy above
// it.
void FakeUsbBackend::resetChildren()
{
    m_stats->resetFake();
    m_recorder->resetFake();
    m_replayer->resetFake();
    m_fakeProxy->resetFake();
    m_fakeLiveModel->resetFake();
    m_model->clear();
}
