/*
 * Runs the program's real main window inside a test, against a simulated USB adapter. runTests()
 * prepares the application, style and USB backend; start() then builds the adapter, the managers
 * and the QML engine in that order and leaves the window in m_window. The other methods find items
 * by objectName, send mouse events and wait for the window's properties to follow. They rely on a
 * start() that returned true, since several use the manager, configuration or window unchecked. A
 * failed start() leaves its reason in m_error.
 */
#include "realwindowfixture.h"

#include "appconfig.h"
#include "brivetmanager.h"
#include "canaggregatemodel.h"
#include "cantracehistory.h"
#include "dbcmanager.h"
#include "chartqmltypes.h"
#include "dbcqmltypes.h"
#include "dialogpath.h"
#include "exportdialoglanguage.h"
#include "filemanager.h"
#include "languageswitch.h"
#include "mcuupdater.h"
#include "realtimechartmanager.h"
#include "runapplication.h"
#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
#include "updatemanager.h"
#include "updatemanifest.h"
#include "windowdriver.h"
#include "usbdevice.h"
#include "usbos.h"
#include "wireapplication.h"
#include "workbenchmanager.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Searches depth first and returns the first match. A hidden item ends the search of its whole
// branch, so a name used on several pages resolves to the one being shown.
QQuickItem *findVisible(QQuickItem *from, const QString &name)
{
    if (!from->isVisible())
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findVisible(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// The two numbers are what setLook() takes: language 0 is Chinese and 1 English, theme 0 is dark
// and 1 light.
const RealWindowFixture::Look RealWindowFixture::looks[4] = {
    {"zh_light", "zh", "light", 0, 1},
    {"zh_dark", "zh", "dark", 0, 0},
    {"en_light", "en", "light", 1, 1},
    {"en_dark", "en", "dark", 1, 0},
};

// To be called from a test's _data function; the test then fetches both columns as int, and the
// tag names the row.
void RealWindowFixture::addLookRows()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("theme");
    for (const Look &look : looks)
        QTest::newRow(look.tag) << look.language << look.theme;
}

// Takes a factory instead of a finished object, so that the test is created only once the
// application, style and backend are in place. On return the test is destroyed before the
// temporary folder and the application. The result is that of QTest::qExec, 0 when no test failed.
int RealWindowFixture::runTests(int argc, char **argv, const std::function<std::unique_ptr<QObject>()> &makeTest)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The test's adapter, not the demo one the program would build from the environment.
    usbos::setBackend(UsbBackendKind::Simulated);
    QTemporaryDir cache;
    // Trace files go to a folder that disappears with this run, so none are left in the user's
    // own.
    CanTraceHistory::setDefaultFoldersForTesting(cache.filePath(QStringLiteral("trace-cache")), QString());
    const std::unique_ptr<QObject> test = makeTest();
    return QTest::qExec(test.get(), argc, argv);
}

RealWindowFixture::RealWindowFixture() = default;

RealWindowFixture::~RealWindowFixture()
{
    // Disconnecting needs the adapter, so it comes before the teardown below. The manager is null
    // if start() gave up early. The managers themselves are members and are destroyed only after
    // this body, so they outlive the window that uses them.
    if (m_manager && m_manager->isConnected())
        m_manager->disconnectDevice();
    // The window goes first, as at the end of a run; the adapter after it.
    m_engine.reset();
    m_firmware.reset();
    usbdevice::instance()->stop();
    SimulatedUsbBackend::instance().reset();
}

bool RealWindowFixture::start(bool keepOpeningSize)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The adapter first, so the device manager finds it when the dialog opens the channel.
    usbdevice::instance()->stop();
    // The backend and usbdevice are shared by the whole process, so anything a previous fixture
    // left there is cleared before a new device is added.
    SimulatedUsbBackend::instance().reset();
    usbdevice::instance()->allowDataWrites();
    const int device = SimulatedUsbBackend::instance().addDevice(SimulatedUsbBackend::standardDevice(false, 64));
    m_firmware = std::make_unique<SimulatedFirmware>(device);
    m_firmware->startDemoProfile();

    // In the program's order of construction.
    m_manager = std::make_unique<BrivetManager>();
    m_aggregate = std::make_unique<CanAggregateModel>();
    m_workbench = std::make_unique<WorkbenchManager>();
    m_fileManager = std::make_unique<FileManager>();
    // The settings live in the fixture's temporary folder, so a test neither reads nor changes the
    // user's settings.
    m_config = std::make_unique<AppConfig>(nullptr, m_dir.filePath(QStringLiteral("settings.ini")));
    m_dbc = std::make_unique<DbcManager>();
    m_charts = std::make_unique<RealtimeChartManager>();
    // Needs the configuration, and is done before the UpdateManager is created.
    UpdateManifest::setServer(m_config->updateServer());
    m_updates = std::make_unique<UpdateManager>(*m_config);
    m_mcu = std::make_unique<McuUpdater>();

    ApplicationObjects objects;
    objects.manager = m_manager.get();
    objects.aggregate = m_aggregate.get();
    objects.workbench = m_workbench.get();
    objects.fileManager = m_fileManager.get();
    objects.config = m_config.get();
    objects.dbc = m_dbc.get();
    objects.charts = m_charts.get();
    objects.updates = m_updates.get();
    objects.firmware = m_mcu.get();
    wireApplication(objects);

    // A missing catalogue does not fail start(); the result is only passed on to the language
    // switch.
    m_catalogueLoaded = m_translator.load(QStringLiteral(":/i18n/brivet_en.qm"));
    m_dialogLanguage = std::make_unique<ExportDialogLanguage>();
    m_dialogPath = std::make_unique<DialogPath>();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    QQmlApplicationEngine *engine = m_engine.get();
    // The callback makes the engine evaluate its translated texts again, so items already found
    // stay valid when the language changes.
    connectLanguageSwitch(*QGuiApplication::instance(), m_translator, *m_config, *engine, m_catalogueLoaded,
                          m_translatorInstalled, [engine] { engine->retranslate(); });

    // These two are filled in only now, after wireApplication() has run; they are there for
    // publishApplication().
    objects.dialogLanguage = m_dialogLanguage.get();
    objects.dialogPath = m_dialogPath.get();
    // Context objects, import path and QML types must all be in place before load(), which already
    // evaluates the bindings that use them.
    publishApplication(*engine->rootContext(), objects);

    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    registerChartQmlTypes();
    registerDbcQmlTypes();
    engine->load(mainWindowUrl());
    // load() returns nothing; a failure shows only in the missing root object.
    if (engine->rootObjects().isEmpty()) {
        m_error = QStringLiteral("the main window was not created");
        return false;
    }
    // The engine owns the window, so this pointer is valid only as long as m_engine.
    m_window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    if (!m_window) {
        m_error = QStringLiteral("the main window is no window");
        return false;
    }
    if (!keepOpeningSize)
        m_window->resize(1440, 860);
    // Mouse clicks and screenshots need a window that is really on the screen.
    if (!QTest::qWaitForWindowExposed(m_window)) {
        m_error = QStringLiteral("the main window was not exposed");
        return false;
    }
    return true;
}

QQuickItem *RealWindowFixture::item(const QString &name) const
{
    return m_window ? findVisible(m_window->contentItem(), name) : nullptr;
}

// Searches the object tree, not the visual one, so it also finds hidden objects and those that are
// no items, such as popups.
QObject *RealWindowFixture::object(const QString &name) const
{
    return m_window ? m_window->findChild<QObject *>(name) : nullptr;
}

// Accepts null, so the result of item() can be passed straight in. The event goes to the window at
// the target's centre, for a 100 by 40 item at its point (50, 20), and whatever lies on top there
// receives it. True means that the click was sent, not that it had an effect.
bool RealWindowFixture::click(QQuickItem *target, bool right) const
{
    if (!target)
        return false;
    const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(m_window, right ? Qt::RightButton : Qt::LeftButton, {}, at);
    return true;
}

bool RealWindowFixture::doubleClick(QQuickItem *target) const
{
    if (!target)
        return false;
    const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseDClick(m_window, Qt::LeftButton, {}, at);
    return true;
}

bool RealWindowFixture::connectThroughTheDialog()
{
    if (m_manager->isConnected())
        return true;
    if (!click(item(QStringLiteral("connectBtn"))))
        return false;
    QObject *popup = object(QStringLiteral("connectPopup"));
    // Waits for "opened", not just "visible", so that the dialog has finished appearing before
    // anything in it is clicked.
    if (!popup || !QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, 5000))
        return false;
    // Evaluated from left to right: the action button is looked up only after the tab was clicked,
    // because item() finds visible items only.
    if (!click(item(QStringLiteral("connectTabGeneral"))) || !click(item(QStringLiteral("connectionAction"))))
        return false;
    // Being connected is not enough: a dialog still closing could catch the next click meant for
    // the window.
    return QTest::qWaitFor([this] { return m_manager->isConnected(); }, 10000)
        && QTest::qWaitFor([popup] { return !popup->property("visible").toBool(); }, 5000);
}

// The entry's number and the page's index are given separately: showPage(2, 3) clicks navEntry2
// and waits up to 5 seconds for index 3.
bool RealWindowFixture::showPage(int navEntry, int stackIndex)
{
    if (!click(item(QStringLiteral("navEntry%1").arg(navEntry))))
        return false;
    QQuickItem *stack = item(QStringLiteral("mainStack"));
    return stack && QTest::qWaitFor([stack, stackIndex] { return stack->property("currentIndex").toInt() == stackIndex; },
                                    5000);
}

bool RealWindowFixture::setLook(int language, int theme)
{
    m_config->setLanguage(language);
    m_window->setProperty("currentTheme", theme);
    // The dashboard's entry reads "仪表盘视图" in Chinese and something else once English.
    QQuickItem *entry = item(QStringLiteral("navEntry0"));
    if (!entry)
        return false;
    const QString chinese = QStringLiteral("仪表盘视图");
    // Both comparisons must agree: language 0 waits until the text is the Chinese one, any other
    // number until it is not.
    return QTest::qWaitFor([&] { return (entry->property("text").toString() == chinese) == (language == 0); }, 5000)
        && m_window->property("currentTheme").toInt() == theme;
}

bool RealWindowFixture::faceSettled(const char *button, int theme) const
{
    return WindowDriver::faceSettled(m_window, item(QLatin1String(button)), theme);
}

QString RealWindowFixture::screenshot(const QString &name) const
{
    // Two frames, so that everything changed before the call is drawn.
    for (int i = 0; i < 2; ++i) {
        m_window->requestUpdate();
        QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
        // A frame that does not arrive within 5 seconds is no failure; the window is grabbed as it
        // is.
        if (!swapped.wait(5000))
            break;
    }
    const QImage image = m_window->grabWindow();
    if (image.isNull())
        return QString();
    // QImage::save() does not create folders. The suffix selects the format, so "zh_dark" is
    // written as zh_dark.png, replacing an earlier file of that name. An empty result means that
    // grabbing or saving failed.
    QDir().mkpath(QStringLiteral(BRIVET_REALWINDOW_OUTPUT_DIR));
    const QString path = QDir(QStringLiteral(BRIVET_REALWINDOW_OUTPUT_DIR)).filePath(name + QStringLiteral(".png"));
    return image.save(path) ? path : QString();
}
