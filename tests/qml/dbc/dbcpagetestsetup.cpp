/*
 * Wires a real DbcManager, its probe and its frame feeder into the QML context. All three are
 * children of the engine and end with it.
 */
#include "dbcpagetestsetup.h"

#include "dbcframefeeder.h"
#include "dbcmanager.h"
#include "dbcpageprobe.h"
#include "fakeusbbackend.h"
#include "qmltestharness.h"

#include <QQmlContext>
#include <QQmlEngine>

void DbcPageTestSetup::applicationAvailable()
{
}

void DbcPageTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto *harness = new QmlTestHarness(engine);
    harness->publish();

    auto *manager = new DbcManager(engine);
    auto *probe = new DbcPageProbe(manager, engine);
    auto *feeder = new DbcFrameFeeder(manager, engine);
    // Slots run in the order they were connected, and no page is loaded yet, so sending has
    // stopped before a page's own handler runs.
    QObject::connect(harness->usbBackend(), &FakeUsbBackend::connectionStateChanged, manager, [manager](bool connected) {
        if (!connected)
            manager->stopSending();
    });
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("DbcBackend"), manager);
    context->setContextProperty(QStringLiteral("DbcProbe"), probe);
    context->setContextProperty(QStringLiteral("Feeder"), feeder);
}
