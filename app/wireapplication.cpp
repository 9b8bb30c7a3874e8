/*
 * Connects the separate back-end objects through signals, direct calls and small lambdas, then
 * offers them to QML as context properties. Connection changes, received frames and stopped
 * transmissions fan out from the BrivetManager to the subsystems that need them, while the
 * firmware updater reports its busy state back. Manager, aggregate and config are dereferenced
 * without a check and must exist; the others may be null. The trace settings are applied last,
 * when the connections that keep them up to date are in place.
 */
#include "wireapplication.h"

#include "shell/appconfig.h"
#include "device/brivetmanager.h"
#include "trace/canaggregatemodel.h"
#include "trace/canfilterproxymodel.h"
#include "trace/canmessagemodel.h"
#include "dbc/dbcmanager.h"
#include "shell/dialogpath.h"
#include "shell/exportdialoglanguage.h"
#include "tracefiles/filemanager.h"
#include "update/mcuupdater.h"
#include "update/updatemanager.h"
#include "charts/realtimechartmanager.h"
#include "adapterids.h"
#include "workbench/workbenchmanager.h"

#include <QObject>
#include <QQmlContext>

#include <utility>

namespace {

void applyAdapterIds(const AppConfig &config)
{
    const std::optional<quint16> vid = config.deviceVendorId();
    const std::optional<quint16> pid = config.deviceProductId();
    // Both IDs must be present. With only one configured nothing is set, so half a pair never
    // takes effect.
    if (vid && pid)
        usbos::setAdapterIds(*vid, *pid);
}

// The grouped model starts collecting before the proxy shows it, so its first rows are complete.
void applyDisplayMode(const AppConfig &config, CanAggregateModel &aggregate, BrivetManager &manager)
{
    // Mode 1 selects the grouped view; every other value falls back to the live message list.
    const bool grouped = config.traceDisplayMode() == 1;
    aggregate.setActive(grouped);
    manager.proxyModel()->setSourceModel(grouped ? static_cast<QAbstractItemModel *>(&aggregate)
                                                 : static_cast<QAbstractItemModel *>(manager.model()));
}

} // namespace

QString frameSenderText(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex(' '));
}

void wireApplication(const ApplicationObjects &objects)
{
    BrivetManager &manager = *objects.manager;
    CanAggregateModel &aggregate = *objects.aggregate;
    AppConfig &config = *objects.config;

    if (WorkbenchManager *workbench = objects.workbench) {
        BrivetManager *device = &manager;
        // The lambda holds a bare pointer, so the manager must outlive every call made through
        // frameSender.
        workbench->frameSender = [device](quint32 id, bool extended, QByteArray data) {
            return device->asyncSendCanFrame(id, extended, false, frameSenderText(data));
        };
        QObject::connect(&manager, &BrivetManager::transmitStopped, workbench,
                         &WorkbenchManager::handleTransmitStopped);
        // The signal carries only the connected flag, so the CAN FD mode and the channel are read
        // from the manager when the slot runs.
        QObject::connect(&manager, &BrivetManager::connectionStateChanged, workbench,
                         [device, workbench](bool connected) {
                             workbench->setConnection(connected, device->isCanFd(), int(device->openChannel()));
                         });
        QObject::connect(&manager, &BrivetManager::framesReceivedForSession, workbench,
                         &WorkbenchManager::receiveFrames);
    }

    if (FileManager *files = objects.fileManager) {
        files->setCanModel(manager.model());
        files->setAggregateModel(&aggregate, manager.proxyModel());
    }

    // Before anything opens the transport.
    applyAdapterIds(config);

    if (RealtimeChartManager *charts = objects.charts) {
        // The signal reports only later changes, so the present state is handed over once by hand;
        // a link that is already open would otherwise go unnoticed.
        charts->setConnected(manager.isConnected());
        QObject::connect(&manager, &BrivetManager::connectionStateChanged, charts,
                         &RealtimeChartManager::setConnected);
        QObject::connect(&manager, &BrivetManager::framesReceivedForSession, charts,
                         &RealtimeChartManager::receiveFrames);
    }

    if (McuUpdater *firmware = objects.firmware) {
        BrivetManager *device = &manager;
        // On a disconnect the updater receives 0 in place of a handle, so it does not hold on to
        // the one of the session that ended.
        QObject::connect(&manager, &BrivetManager::connectionStateChanged, firmware,
                         [device, firmware](bool connected) {
                             firmware->setDeviceSession(connected ? device->sessionHandle() : 0);
                         });
        // Direct: the device manager refuses its own adapter commands from the moment the
        // programming starts, before the worker sends its first packet.
        device->setFirmwareUpdateBusy(firmware->isBusy());
        // The signal serves as a prompt only: the lambda asks isBusy() again and passes on the
        // value in force at that moment.
        QObject::connect(firmware, &McuUpdater::isBusyChanged, &manager,
                         [device, firmware] { device->setFirmwareUpdateBusy(firmware->isBusy()); });
    }

    if (DbcManager *dbc = objects.dbc) {
        dbc->setCanBackend(&manager);
        QObject::connect(&manager, &BrivetManager::transmitStopped, dbc, &DbcManager::stopSending);
        QObject::connect(&manager, &BrivetManager::framesReceivedForSession, dbc, &DbcManager::receiveFrames);
        // A disconnect ends DBC sending even if no transmitStopped comes with it. Connecting
        // starts nothing.
        QObject::connect(&manager, &BrivetManager::connectionStateChanged, dbc, [dbc](bool connected) {
            if (!connected)
                dbc->stopSending();
        });
    }

    // Queued: the disconnect runs after the updater's own handler has returned.
    if (McuUpdater *firmware = objects.firmware)
        QObject::connect(firmware, &McuUpdater::disconnectDeviceRequested, &manager,
                         &BrivetManager::disconnectDevice, Qt::QueuedConnection);

    // This follows the subsystem connections, so anything the manager may emit during the call
    // already reaches their slots.
    manager.setAppConfig(&config);

    CanMessageModel *live = manager.model();
    // These connections stay up in both display modes; switching goes through setActive in
    // applyDisplayMode, not through connecting and disconnecting.
    QObject::connect(live, &CanMessageModel::traceFrameChanged, &aggregate, &CanAggregateModel::updateFrame);
    QObject::connect(live, &CanMessageModel::traceReplaced, &aggregate, &CanAggregateModel::replaceFrames);
    QObject::connect(live, &CanMessageModel::traceCleared, &aggregate, &CanAggregateModel::clear);
    QObject::connect(live, &CanMessageModel::tracePaused, &aggregate, &CanAggregateModel::setPaused);

    // The connection ends with the config or the aggregate, but the captured manager is not
    // covered by that and must live at least as long as both.
    QObject::connect(&config, &AppConfig::traceDisplayModeChanged, &aggregate,
                     [&config, &aggregate, &manager] { applyDisplayMode(config, aggregate, manager); });
    QObject::connect(&config, &AppConfig::configChanged, &aggregate,
                     [&config, &aggregate] { aggregate.setTimeDisplayMode(config.timestampFormat()); });

    // Signals cover later changes only, so the stored settings are applied once here. The time
    // format goes first, so the aggregate has it before the proxy can show its rows.
    aggregate.setTimeDisplayMode(config.timestampFormat());
    applyDisplayMode(config, aggregate, manager);
}

void publishApplication(QQmlContext &context, const ApplicationObjects &objects)
{
    const std::pair<const char *, QObject *> published[] = {
        {"UsbBackend", objects.manager},
        {"Workbench", objects.workbench},
        {"DbcBackend", objects.dbc},
        {"ChartBackend", objects.charts},
        {"FileManager", objects.fileManager},
        {"AggregateTrace", objects.aggregate},
        {"ExportDialogLanguage", objects.dialogLanguage},
        {"DialogPath", objects.dialogPath},
        {"AppConfig", objects.config},
        {"updateManager", objects.updates},
        {"mcuUpdater", objects.firmware},
    };
    for (const auto &[name, object] : published) {
        // A skipped name stays undefined in QML, which differs from a property that exists and
        // holds null.
        if (object)
            context.setContextProperty(QLatin1String(name), object);
    }
}
