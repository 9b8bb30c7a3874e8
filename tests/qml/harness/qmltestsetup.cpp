// QML test harness.
//
// A test executable is one line of C++:
//     #include "qmltestsetup.h"
//     QUICK_TEST_MAIN_WITH_SETUP(tst_name, QmlTestSetup)
// and its tst_*.qml files (see tests/qml/CMakeLists.txt). For every test file the hook
// below runs on that file's new engine and publishes, as the program's start-up does:
//   UsbBackend, Workbench, DbcBackend, ChartBackend, FileManager, AggregateTrace,
//   ExportDialogLanguage, AppConfig, updateManager, mcuUpdater
// plus "Harness" (QmlTestHarness). They are fresh per file; call Harness.resetAll() in
// a TestCase's init() to start every test function from the initial state.
//
// Driving the fakes from QML:
//   - state:   UsbBackend.isConnected = true            (emits connectionStateChanged)
//              UsbBackend.stats.rxCount = 1234567       (emits countChanged)
//   - signals: UsbBackend.statusMessageUpdated("text")   (a signal called as a function)
//              FileManager.operationFailed("refused")
//   - results: FileManager.setFakeResult("importData", false)
//              FileManager.setFakeRefusal("exportData", "message")
//   - calls:   UsbBackend.callCount("toggleConnection"), UsbBackend.lastArgs("setPaused"),
//              UsbBackend.callNames(), UsbBackend.callLog ([{name, args}, ...]),
//              Harness.journal (["UsbBackend.setPaused", "FileManager.importData", ...])
//   - frames:  UsbBackend.fakeReceiveFrames([{canId: 0x123, data: "11 22"}]) fills the
//              live model (UsbBackend.model, UsbBackend.proxyModel) at once
//   - children: UsbBackend.proxyModel = UsbBackend.fakeProxy (logs setSearchText, ...,
//              applyIdFilter answers its result), UsbBackend.model = UsbBackend.fakeLiveModel
//              (writable history figures, logged paging calls); stats and recorder can be
//              swapped too; Harness.resetAll() puts the real children back
//   - language: Harness.setLanguage(1) writes AppConfig.language, installs the English
//              catalogue and retranslates; Harness.setLanguage(0) goes back
//   - absence: Harness.hideContextProperty("UsbBackend") / restoreContextProperty(...)
//   - URLs:    Qt.openUrlExternally is caught; Harness.openedUrls lists what was opened
//   - settings: AppConfig is the real one over a temporary INI (Harness.settingsFile);
//              Harness.resetSettings() publishes a fresh one
//   - pictures: grabImage(item).save(Harness.screenshotPath("name.png"))
// Component tests put their items under a root with `id: window` that carries the
// palette: PaletteRoot (an Item) or, where the window itself must move, PaletteWindow.

#include "qmltestsetup.h"

#include "qmltestharness.h"

#include <QQmlEngine>

void QmlTestSetup::applicationAvailable()
{
}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    // The module lives in the resources under this prefix, as in the program.
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto *harness = new QmlTestHarness(engine);
    harness->publish();
}
