/*
 * Gives each QML engine a new simulated adapter and a device manager on top of it. The simulated
 * transport is chosen when the application becomes available, before either object exists;
 * release() takes both down again.
 */
#include "simulatedbackendsetup.h"

#include "../../sdk/usb/usbtestsupport.h"

#include "brivetmanager.h"
#include "cantracehistory.h"
#include "usbos.h"

#include <QQmlContext>
#include <QQmlEngine>

SimulatedBackendSetup::SimulatedBackendSetup() = default;

// Defined here, where SimulatedRig and BrivetManager are complete types, as the unique_ptr members
// need.
SimulatedBackendSetup::~SimulatedBackendSetup()
{
    release();
}

void SimulatedBackendSetup::applicationAvailable()
{
    // Before the transport object exists.
    usbos::setBackend(UsbBackendKind::Simulated);
    CanTraceHistory::setDefaultFoldersForTesting(m_cache.path(), QString());
}

void SimulatedBackendSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    release();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_rig = std::make_unique<SimulatedRig>();
    m_manager = std::make_unique<BrivetManager>();
    engine->rootContext()->setContextProperty(QStringLiteral("UsbBackend"), m_manager.get());
    engine->rootContext()->setContextProperty(QStringLiteral("SimAdapter"), this);
    // The engine's own objects go first; then the manager closes its session on the adapter.
    connect(engine, &QObject::destroyed, this, [this] { release(); });
}

void SimulatedBackendSetup::scriptFdScan(int startStatus, int finalStatus, int progressReports)
{
    if (!m_rig)
        return;
    SimulatedFirmware::FdScanScript script;
    // Only the low 8 bits are kept, so 256 would become 0.
    script.startStatus = quint8(startStatus);
    script.finalStatus = quint8(finalStatus);
    script.progressReports = progressReports;
    script.intervalMs = 5;
    m_rig->firmware->setFdScanScript(script);
}

// Runs before a new engine's objects are built, when an engine ends and in the destructor;
// resetting an empty pointer does nothing, so repeated calls are harmless.
void SimulatedBackendSetup::release()
{
    m_manager.reset();
    m_rig.reset();
}
