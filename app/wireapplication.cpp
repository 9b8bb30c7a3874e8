#include "wireapplication.h"

#include "appconfig.h"
#include "brivetmanager.h"
#include "canaggregatemodel.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "usbos.h"

#include <QObject>

namespace {

void applyAdapterIds(const AppConfig &config)
{
    const std::optional<quint16> vid = config.deviceVendorId();
    const std::optional<quint16> pid = config.deviceProductId();
    if (vid && pid)
        usbos::setAdapterIds(*vid, *pid);
}

// The grouped model starts collecting before the proxy shows it, so its first rows are complete.
void applyDisplayMode(const AppConfig &config, CanAggregateModel &aggregate, BrivetManager &manager)
{
    const bool grouped = config.traceDisplayMode() == 1;
    aggregate.setActive(grouped);
    manager.proxyModel()->setSourceModel(grouped ? static_cast<QAbstractItemModel *>(&aggregate)
                                                 : static_cast<QAbstractItemModel *>(manager.model()));
}

} // namespace

void wireApplication(const ApplicationObjects &objects)
{
    BrivetManager &manager = *objects.manager;
    CanAggregateModel &aggregate = *objects.aggregate;
    AppConfig &config = *objects.config;

    // The workbench's frame sender and connections, the file manager's models, and the DBC,
    // chart and firmware receivers of the device manager's signals join here, in that order,
    // when their subsystems are built.

    // Before anything opens the transport.
    applyAdapterIds(config);

    manager.setAppConfig(&config);

    CanMessageModel *live = manager.model();
    QObject::connect(live, &CanMessageModel::traceFrameChanged, &aggregate, &CanAggregateModel::updateFrame);
    QObject::connect(live, &CanMessageModel::traceReplaced, &aggregate, &CanAggregateModel::replaceFrames);
    QObject::connect(live, &CanMessageModel::traceCleared, &aggregate, &CanAggregateModel::clear);
    QObject::connect(live, &CanMessageModel::tracePaused, &aggregate, &CanAggregateModel::setPaused);

    QObject::connect(&config, &AppConfig::traceDisplayModeChanged, &aggregate,
                     [&config, &aggregate, &manager] { applyDisplayMode(config, aggregate, manager); });
    QObject::connect(&config, &AppConfig::configChanged, &aggregate,
                     [&config, &aggregate] { aggregate.setTimeDisplayMode(config.timestampFormat()); });

    aggregate.setTimeDisplayMode(config.timestampFormat());
    applyDisplayMode(config, aggregate, manager);
}
