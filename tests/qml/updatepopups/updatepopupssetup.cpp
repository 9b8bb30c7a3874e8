/*
 * Prepares the update environment and the simulated USB backend first, then builds the harness and
 * the rig on the engine; the rig needs the harness's AppConfig, so the harness comes first.
 */
#include "updatepopupssetup.h"

#include "appconfig.h"
#include "mcuupdater.h"
#include "qmltestharness.h"
#include "updatemanager.h"
#include "updatepopupsrig.h"
#include "updatetestenv.h"
#include "usbos.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>

void UpdatePopupsSetup::applicationAvailable()
{
    // Cache folder of this process, version 1.0.5, the test authority trusted, no proxy.
    setUpUpdateTestEnvironment();
    usbos::setBackend(UsbBackendKind::Simulated);
}

void UpdatePopupsSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto *harness = new QmlTestHarness(engine);
    harness->publish();
    auto *rig = new UpdatePopupsRig(*harness->appConfig(), engine);
    QQmlContext *context = engine->rootContext();
    // Set after harness->publish(), so these take the place of anything published under the same
    // names.
    context->setContextProperty(QStringLiteral("updateManager"), rig->updateManager());
    context->setContextProperty(QStringLiteral("mcuUpdater"), rig->mcuUpdater());
    context->setContextProperty(QStringLiteral("UpdateRig"), rig);
}
