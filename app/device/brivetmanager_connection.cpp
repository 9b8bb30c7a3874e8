// The session of BrivetManager: opening and closing it, and the poll that reads the
// adapter's rings and status while it is open.

#include "device/brivetmanager.h"

#include "trace/canmessagemodel.h"
#include "trace/canstatistics.h"

#include <algorithm>
#include <cstring>

namespace {

// The status (statistics, bus state, termination) is read at most this often.
constexpr qint64 kStatusAgeMs = 24;
// Bounds both the stack array of one tick and the reports handled from it, since the count read
// back is clamped to this value.
constexpr uint32_t kBaudReportsPerTick = 32;
// The bus load figure needs a nominal rate; a session opened without one is counted at this.
constexpr quint32 kStatisticsFallbackBitRate = 500000;

// One receive read in ring order, as the trace, the recorder and the statistics take it.
QList<CanFrame> framesFromRecords(const BRIVET_FrameDetail *records, uint32_t count)
{
    QList<CanFrame> frames;
    frames.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        frames.append(BrivetManager::frameFromRecord(records[i]));
    return frames;
}

// Looks at the four USB counters alone, so a new connected or txReady value does not by itself
// count as a change in USB statistics.
bool usbCountersDiffer(const BRIVET_Statistics &a, const BRIVET_Statistics &b)
{
    return a.usbBytesRequested != b.usbBytesRequested || a.usbBytesWritten != b.usbBytesWritten
        || a.usbBytesFailed != b.usbBytesFailed || a.usbWriteFailures != b.usbWriteFailures;
}

} // namespace

// Needs m_sessionHandle to be 0 on entry, because a successful open overwrites it without closing
// what it held; toggleConnection checks that first. When Open fails, a message goes out and no
// member has been changed. On success the session state is filled in before the poll timer starts,
// so the first tick finds it complete.
bool BrivetManager::openSession(bool isCanFdMode, int channelIndex, int nom_baudRate, int nom_brp, int nom_bs1,
                                int nom_bs2, int nom_sjw, int data_baudRate, int data_brp, int data_bs1,
                                int data_bs2, int data_sjw)
{
    // Every value goes through unchanged; the SDK validates.
    BRIVET_Config config;
    // Clears the whole record, so a field that is not assigned below reaches the SDK as zero and
    // not as stack contents.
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
    // makeFrame and the hardware filter calls address the adapter by this number, so it has to
    // follow the channel the session was opened on.
    m_openChannel = quint8(channelIndex & 0xFF);
    nominalBitRate = nom_baudRate;
    dataBitRate = data_baudRate;
    // The sample point lies after the one-quantum sync segment and segment 1, as a percentage of
    // the whole bit. With nom_bs1 = 63 and nom_bs2 = 16 a bit has 80 quanta, and 64 * 100.0 / 80
    // gives 80.0. The test below keeps the division away from zero.
    const int nominalQuanta = nom_bs1 + 1 + nom_bs2;
    nominalSamplePoint = nominalQuanta != 0 ? (nom_bs1 + 1) * 100.0 / nominalQuanta : 0.0;
    const int dataQuanta = data_bs1 + data_bs2 + 1;
    dataSamplePoint = dataQuanta > 0 ? (data_bs1 + 1) * 100.0 / dataQuanta : 0.0;
    m_stats->clearData();
    m_stats->nominalBitRate = nom_baudRate != 0 ? quint32(nom_baudRate) : kStatisticsFallbackBitRate;
    deviceConnected = true;
    // Releases the stop that pollDeviceStatus latches when the transmit side fails; submitFrames
    // refuses every frame while it is set.
    txStopped = false;
    txStopReason.clear();

    BRIVET_DeviceInfo info;
    std::memset(&info, 0, sizeof info);
    // The text may fill its array without a closing zero, so strnlen bounds the read. A failed
    // call does not undo the open; the session just goes on without a new version text.
    if (api.GetDeviceInfo(m_sessionHandle, &info) == BRIVET_OK)
        m_deviceVersion = QString::fromUtf8(info.text, qsizetype(strnlen(info.text, sizeof info.text)));

    // An invalid clock makes the first tick read the status at once, without waiting for
    // kStatusAgeMs to pass.
    statusClock.invalidate();
    pollTimer.start();
    emit deviceVersionChanged();
    return true;
}

// One entry point for both directions: an open session is closed and the timing arguments are
// ignored, otherwise they are used to open one. A running firmware update or bit-rate scan refuses
// the call with a message before the handle is looked at.
void BrivetManager::toggleConnection(bool isCanFdMode, int channelIndex, int nom_baudRate, int nom_brp, int nom_bs1,
                                     int nom_bs2, int nom_sjw, int data_baudRate, int data_brp, int data_bs1,
                                     int data_bs2, int data_sjw)
{
    if (firmwareUpdateBusy) {
        emit statusMessageUpdated(firmwareBusyText());
        return;
    }
    // A scan also keeps its session in m_sessionHandle, so without this test the branch below
    // would close it in mid-scan. A call made with scanConnecting set is let through.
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
    // A connect made with scanConnecting set stays quiet here: the state signals and the success
    // message below are left out.
    if (scanConnecting)
        return;
    // Direct receivers run inside this emit and may close the session again, so the state is
    // tested once more before anything further is announced.
    emit connectionStateChanged(true);
    // Or started a bit-rate scan, which holds the adapter in a session of its own.
    if (sessionClosedByReceiver() || !deviceConnected)
        return;
    emit canfdStatusChanged();
    emit statusMessageUpdated(tr("打开 USB 成功：10 帧滑动窗口收发"));
}

// The order matters. Senders stop first, the link goes down next, and the transmit results are
// drained while m_sessionHandle still names the session. Then the handle is zeroed, the remaining
// received frames are read through the saved copy, and Close comes last because every read before
// it needs the handle.
void BrivetManager::disconnectDevice()
{
    if (m_sessionHandle == 0)
        return;
    pollTimer.stop();
    scanWatchdog.stop();
    // Cleared before the senders are stopped: submitFrames then returns -1, so a receiver of their
    // signals cannot add frames to pendingTx while it is being emptied.
    deviceConnected = false;

    stopBurstSend(false);
    stopAllPeriodicTasks();
    stopSequenceSend();

    // The link goes down; the SDK settles every outstanding frame into its result ring.
    api.Disconnect(m_sessionHandle);

    // One drain reads at most kRecordsPerTick results, so a long queue takes several passes. A
    // pass that leaves the size unchanged ends the loop; without that test a failing or empty read
    // would keep it spinning.
    while (!pendingTx.isEmpty()) {
        const qsizetype before = pendingTx.size();
        bool single = false;
        drainTxResults(single);
        if (pendingTx.size() == before)
            break;
    }
    // No result came for these frames, so their trace rows get a final status here, before the map
    // that knows their ids is cleared.
    for (auto it = pendingTx.cbegin(); it != pendingTx.cend(); ++it)
        m_model->updateTxStatus(it.key(), TxStatus::NotSent);
    pendingTx.clear();
    burstPendingSeqs.clear();

    BRIVET_Statistics finalStats;
    std::memset(&finalStats, 0, sizeof finalStats);
    api.GetStatistics(m_sessionHandle, &finalStats);
    sessionStats = finalStats;
    const quint64 oldHandle = m_sessionHandle;
    // Zeroed before the signals that follow, so a receiver that calls disconnectDevice or pollSdk
    // again returns at the first check and the session is closed once.
    m_sessionHandle = 0;

    // Frames that reached the SDK after the last poll would otherwise never reach the
    // trace, the recording or the statistics. A scan's ring holds no frames.
    if (!classicScanning && fdScanToken == 0) {
        BRIVET_FrameDetail records[kRecordsPerTick];
        // Reads on until the ring is empty or a read fails, handing out each portion as its own
        // batch.
        for (;;) {
            uint32_t count = 0;
            const int r = api.ReceiveDetailed(oldHandle, records, kRecordsPerTick, &count, 0);
            if (r != BRIVET_OK || count == 0)
                break;
            emit framesReceivedForSession(framesFromRecords(records, std::min(count, kRecordsPerTick)));
        }
    }
    api.Close(oldHandle);

    // Moves the session's counters into the running totals and zeroes them before the signal, so
    // their sum counts each byte once. With 1000 bytes accumulated and 200 in the session, the
    // result is 1200 and 0; without the reset the sum would read 1400.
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

    // The scan marks may only be dropped now, since the ring read above tests them.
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
    // An FD scan has a poll of its own, and neither the status nor the frame rings below are read
    // while it runs.
    if (fdScanToken != 0) {
        pollFdScan();
        return;
    }

    // Strictly greater, so 24 ms is still too early and 25 ms is due. The status comes before the
    // rings because it may find the device gone, and disconnectDevice then empties the rings
    // itself.
    if (!statusClock.isValid() || statusClock.elapsed() > kStatusAgeMs) {
        statusClock.restart();
        pollDeviceStatus();
        if (sessionClosedByReceiver())
            return;
    }

    if (classicScanning) {
        BRIVET_BaudReport reports[kBaudReportsPerTick];
        uint32_t count = 0;
        api.ReadBaudScan(m_sessionHandle, reports, kBaudReportsPerTick, &count, 0);
        count = std::min(count, kBaudReportsPerTick);
        // handleBaudReport can end the scan, so the flag is tested before each report and the rest
        // of the batch is dropped once it falls.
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
            // A receiver may close the session during this emit, and the transmit results below
            // must not be read with a handle that is gone.
            emit framesReceivedForSession(framesFromRecords(records, count));
            if (sessionClosedByReceiver())
                return;
        }
    }

    bool singleUnconfirmed = false;
    const int unconfirmed = drainTxResults(singleUnconfirmed);
    if (sessionClosedByReceiver())
        return;
    // A timed-out burst of one frame is left to burstPollStep, which has its own message for it,
    // so the user is not told twice.
    if (!txStopped && unconfirmed > 0 && !singleUnconfirmed)
        emit statusMessageUpdated(tr("%1 帧发送未确认：5 秒内未收到成功回执，发送通道仍可继续使用").arg(unconfirmed));

    // Comes after the results were drained, so window places they freed are refilled in the same
    // tick.
    if (burstSending)
        burstPollStep(singleUnconfirmed);
}

// Each emit may close the session, so it is followed by a check before the handle is used again.
// The caller has to check too, since this can return with the session closed.
void BrivetManager::pollDeviceStatus()
{
    BRIVET_Statistics stats;
    std::memset(&stats, 0, sizeof stats);
    if (api.GetStatistics(m_sessionHandle, &stats) != BRIVET_OK)
        return;

    // disconnectDevice reports a normal close, so the message about the lost device follows it and
    // is the one that stays last.
    if (stats.connected == 0) {
        disconnectDevice();
        emit statusMessageUpdated(tr("设备已断开，连续发送已停止"));
        return;
    }

    // Compared before sessionStats is overwritten, which would make both sides equal.
    const bool usbChanged = usbCountersDiffer(stats, sessionStats);
    sessionStats = stats;
    if (usbChanged) {
        emit usbStatisticsChanged();
        if (sessionClosedByReceiver())
            return;
    }

    // A classic scan needs only the connection check and the USB counters; transmit state, bus
    // state and termination are not read during it.
    if (classicScanning)
        return;

    // Runs once per stop: txStopped stays set until a session is opened anew, so later polls do
    // not repeat the message. It is also set before the senders are stopped, so a receiver of
    // their signals cannot submit more frames.
    if (stats.txReady == 0 && !txStopped) {
        txStopped = true;
        uint32_t error = 0;
        api.GetLastTxError(m_sessionHandle, &error);
        if (error == kUsbWriteTimeoutError)
            txStopReason = tr("发送停止：USB 数据端点写入超时（%1）。请断开后重新连接，软件将复位恢复设备。").arg(error);
        else if (error != 0)
            txStopReason = tr("发送停止：USB 写入失败，错误码 %1。请检查设备连接。").arg(error);
        else
            txStopReason = tr("USB 发送已停止，请断开后重新连接设备");
        // The false leaves out AbortTx and the message about a manual stop; the reason stored
        // above is reported instead.
        stopBurstSend(false);
        stopAllPeriodicTasks();
        stopSequenceSend();
        emit statusMessageUpdated(txStopReason);
        emit transmitStopped();
        if (sessionClosedByReceiver())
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
        // The whole map is compared, base_time_us included, so a change in that value alone also
        // raises the signal.
        if (map != m_canDiagnosticStatus) {
            m_canDiagnosticStatus = map;
            emit canDiagnosticStatusChanged();
            if (sessionClosedByReceiver())
                return;
        }
    }

    BRIVET_DeviceInfo info;
    std::memset(&info, 0, sizeof info);
    if (api.GetDeviceInfo(m_sessionHandle, &info) == BRIVET_OK) {
        const bool state = info.termination != 0;
        // Only a difference is signalled. setTerminalResistor stores the state it has set, so its
        // change is not announced again once the adapter reports the same.
        if (state != terminalResistorEnabled) {
            terminalResistorEnabled = state;
            emit terminalResistorChanged(state);
        }
    }
}

