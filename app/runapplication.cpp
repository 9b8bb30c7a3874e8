/*
 * Builds the application, its back-end objects and the QML engine on the stack, wires them
 * together and runs the event loop. The order matters: the graphics choice comes before the
 * window, wiring and publishing before the QML load. Objects are destroyed in reverse, so the
 * engine and its QML go before the back end they use. A local struct carries the back-end pointers
 * into wireApplication and publishApplication.
 */
#include "runapplication.h"

#include "shell/appconfig.h"
#include "device/brivetmanager.h"
#include "trace/canaggregatemodel.h"
#include "dbc/dbcmanager.h"
#include "charts/chartqmltypes.h"
#include "dbc/dbcqmltypes.h"
#include "shell/dialogpath.h"
#include "shell/exportdialoglanguage.h"
#include "tracefiles/filemanager.h"
#include "update/mcuupdater.h"
#include "charts/realtimechartmanager.h"
#include "update/updatemanager.h"
#include "update/updatemanifest.h"
#include "languageswitch.h"
#include "scenegraphchoice.h"
#include "smokescreenshot.h"
#include "wireapplication.h"
#include "workbench/workbenchmanager.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QTranslator>

#include <memory>

QUrl mainWindowUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/brivet/qml/Main.qml"));
}

namespace {

// A test-only switch: connect on the simulated adapter, wait for traffic, save a picture of the
// window to FILE and close it.
QString smokeScreenshotFile(const QStringList &arguments)
{
    // The file name is the argument after the switch; a missing switch or one in last place gives
    // an empty string, which means no picture.
    const int at = arguments.indexOf(QStringLiteral("--smoke-screenshot"));
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

} // namespace

int runApplication(int argc, char **argv, const QUrl &mainUrl, const std::function<void()> &startupCheck)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/brivet/KVR_CAN_v3.png")));
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0.5"));
    // The style has to be chosen before QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const QByteArray softwareOpenGl = SceneGraphChoice::apply();
    if (!softwareOpenGl.isEmpty())
        qInfo("OpenGL here is drawn by the processor (%s): the window uses Qt Quick's software scene graph",
              softwareOpenGl.constData());

    BrivetManager manager;
    CanAggregateModel aggregate;
    WorkbenchManager workbench;
    FileManager fileManager;
    AppConfig config;
    DbcManager dbc;
    RealtimeChartManager charts;
    // Both updaters read the server address of the settings.
    UpdateManifest::setServer(config.updateServer());
    UpdateManager updates(config);
    McuUpdater firmware;

    ApplicationObjects objects;
    objects.manager = &manager;
    objects.aggregate = &aggregate;
    objects.workbench = &workbench;
    objects.fileManager = &fileManager;
    objects.config = &config;
    objects.dbc = &dbc;
    objects.charts = &charts;
    objects.updates = &updates;
    objects.firmware = &firmware;
    wireApplication(objects);

    QTranslator translator;
    // Both flags outlive the engine, whose context ends the language switch's connection.
    const bool catalogueLoaded = translator.load(QStringLiteral(":/i18n/brivet_en.qm"));
    bool translatorInstalled = false;
    ExportDialogLanguage dialogLanguage;
    DialogPath dialogPath;
    QQmlApplicationEngine engine;
    connectLanguageSwitch(app, translator, config, engine, catalogueLoaded, translatorInstalled,
                          [&engine] { engine.retranslate(); });

    // wireApplication has already run by now, so it must not rely on these two pointers being set.
    objects.dialogLanguage = &dialogLanguage;
    objects.dialogPath = &dialogPath;
    publishApplication(*engine.rootContext(), objects);

    // A failure is reported while load runs, before app.exec, where exit would have no effect; the
    // queued call waits for the loop, which then ends with -1.
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);

    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    registerChartQmlTypes();
    registerDbcQmlTypes();
    engine.load(mainUrl);

    const bool loaded = !engine.rootObjects().isEmpty();
    if (loaded) {
        // The zero timers fire once app.exec is running, so the chosen check does not hold up the
        // load.
        if (startupCheck)
            QTimer::singleShot(0, &app, startupCheck);
        else
            QTimer::singleShot(0, &updates, &UpdateManager::checkPcUpdateOnStartup);
    }

    // Declared after the engine so that it is destroyed first, while the window and the manager it
    // was given still exist.
    std::unique_ptr<SmokeScreenshot> smoke;
    const QString smokeFile = smokeScreenshotFile(QCoreApplication::arguments());
    if (loaded && !smokeFile.isEmpty()) {
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (!window) {
            qCritical("smoke: the main window is no window");
            return 2;
        }
        smoke = std::make_unique<SmokeScreenshot>(manager, *window, smokeFile);
        smoke->start();
    }

    return app.exec();
}
