/*
 * Builds the fakes, a real AppConfig and a real CanAggregateModel for one engine and publishes
 * them as root context properties. Calls on the fakes pass through the callback set in adopt()
 * into one shared journal, and URLs opened through Qt end in openUrl(). resetAll() restores the
 * fakes and the trace view between test functions, while the language, settings and hide or
 * restore methods change what QML sees. publish() must run before the engine loads QML that uses
 * these names. URL handlers and translators are application-wide, so the destructor gives them
 * back.
 */
#include "qmltestharness.h"

#include "appconfig.h"
#include "canaggregatemodel.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "chartqmltypes.h"
#include "dbcqmltypes.h"
#include "fakechartbackend.h"
#include "fakedbcbackend.h"
#include "fakeexportdialoglanguage.h"
#include "fakefilemanager.h"
#include "fakemcuupdater.h"
#include "fakeupdatemanager.h"
#include "fakeusbbackend.h"
#include "fakeworkbench.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>

#ifndef BRIVET_SCREENSHOT_DIR
// Used when the build defines no folder; being relative, it resolves against the working
// directory.
#define BRIVET_SCREENSHOT_DIR "screenshots"
#endif

namespace {

// The program's catalogue, from the module's resources.
const char *const kCataloguePath = ":/i18n/brivet_en.qm";
const char *const kTestCataloguePath = ":/qmltest/qmltest_en.qm";

} // namespace

QmlTestHarness::QmlTestHarness(QQmlEngine *engine) : QObject(engine), m_engine(engine)
{
    m_appConfig = new AppConfig(this, m_dir.filePath(QStringLiteral("Ostrilo.ini")));
    m_usb = new FakeUsbBackend(this);
    m_workbench = new FakeWorkbench(this);
    m_dbc = new FakeDbcBackend(this);
    m_chart = new FakeChartBackend(this);
    m_fileManager = new FakeFileManager(this);
    m_aggregate = new CanAggregateModel(this);
    m_exportLanguage = new FakeExportDialogLanguage(this);
    m_updateManager = new FakeUpdateManager(this);
    m_mcuUpdater = new FakeMcuUpdater(this);
    // The casts give the braced list one element type, which the range-for needs to deduce it.
    for (FakeBackend *fake : {static_cast<FakeBackend *>(m_usb), static_cast<FakeBackend *>(m_workbench),
                              static_cast<FakeBackend *>(m_dbc), static_cast<FakeBackend *>(m_chart),
                              static_cast<FakeBackend *>(m_fileManager), static_cast<FakeBackend *>(m_exportLanguage),
                              static_cast<FakeBackend *>(m_updateManager), static_cast<FakeBackend *>(m_mcuUpdater)})
        adopt(fake);
    // Fakes nested in the USB fake write to the same journal but do not join m_fakes, so
    // resetAll() does not call their resetFake() itself.
    for (QObject *child : m_usb->children()) {
        if (auto *fake = qobject_cast<FakeBackend *>(child))
            fake->setJournal([this](const QString &entry) {
                m_journal.append(entry);
                emit journalChanged();
            });
    }

    // The live trace feeds the grouped model as in the program.
    CanMessageModel *live = m_usb->model();
    connect(live, &CanMessageModel::traceFrameChanged, m_aggregate, &CanAggregateModel::updateFrame);
    connect(live, &CanMessageModel::traceReplaced, m_aggregate, &CanAggregateModel::replaceFrames);
    connect(live, &CanMessageModel::traceCleared, m_aggregate, &CanAggregateModel::clear);
    connect(live, &CanMessageModel::tracePaused, m_aggregate, &CanAggregateModel::setPaused);

    // Loading does not install: the interface keeps its source texts until setLanguage(1), and a
    // failed load keeps that call from installing anything.
    m_catalogueLoaded = m_catalogue.load(QString::fromLatin1(kCataloguePath));

    // QDesktopServices finds the slot by its name at run time, so renaming openUrl() without this
    // string would break the spy with no compile error.
    for (const char *scheme : {"file", "http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
}

QmlTestHarness::~QmlTestHarness()
{
    for (const char *scheme : {"file", "http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    if (m_translatorInstalled)
        QCoreApplication::removeTranslator(&m_catalogue);
    if (m_testCatalogueInstalled)
        QCoreApplication::removeTranslator(&m_testCatalogue);
}

void QmlTestHarness::adopt(FakeBackend *fake)
{
    fake->takeDefaults();
    fake->setJournal([this](const QString &entry) {
        m_journal.append(entry);
        emit journalChanged();
    });
    m_fakes.append(fake);
}

void QmlTestHarness::publish()
{
    registerChartQmlTypes();
    registerDbcQmlTypes();
    QQmlContext *context = m_engine->rootContext();
    // The order of the program's start-up.
    context->setContextProperty(QStringLiteral("UsbBackend"), m_usb);
    context->setContextProperty(QStringLiteral("Workbench"), m_workbench);
    context->setContextProperty(QStringLiteral("DbcBackend"), m_dbc);
    context->setContextProperty(QStringLiteral("ChartBackend"), m_chart);
    context->setContextProperty(QStringLiteral("FileManager"), m_fileManager);
    context->setContextProperty(QStringLiteral("AggregateTrace"), m_aggregate);
    context->setContextProperty(QStringLiteral("ExportDialogLanguage"), m_exportLanguage);
    context->setContextProperty(QStringLiteral("AppConfig"), m_appConfig);
    context->setContextProperty(QStringLiteral("updateManager"), m_updateManager);
    context->setContextProperty(QStringLiteral("mcuUpdater"), m_mcuUpdater);
    context->setContextProperty(QStringLiteral("Harness"), this);
}

QString QmlTestHarness::settingsFile() const
{
    return m_appConfig->fileName();
}

void QmlTestHarness::resetAll()
{
    for (FakeBackend *fake : std::as_const(m_fakes))
        fake->resetFake();
    // The proxy is switched back only if it shows another model, because setTraceDisplayMode(0)
    // also writes the mode to the settings.
    if (m_usb->proxyModel()->sourceModel() != m_usb->model())
        setTraceDisplayMode(0);
    // The grouped model is not a FakeBackend, so the loop above does not reach it.
    m_aggregate->clear();
    // Emptied after the fakes are reset, so that entries logged during the reset do not survive
    // it.
    m_journal.clear();
    emit journalChanged();
    m_openedUrls.clear();
    emit openedUrlsChanged();
}

void QmlTestHarness::setTraceDisplayMode(int mode)
{
    // Any mode other than 1 means the live trace: 2 is stored as 0 and shows the live model.
    const bool grouped = mode == 1;
    m_appConfig->setTraceDisplayMode(grouped ? 1 : 0);
    m_aggregate->setActive(grouped);
    m_usb->proxyModel()->setSourceModel(grouped ? static_cast<QAbstractItemModel *>(m_aggregate)
                                                : static_cast<QAbstractItemModel *>(m_usb->model()));
}

void QmlTestHarness::clearJournal()
{
    // The fakes' own call logs stay; only the shared list is emptied.
    m_journal.clear();
    emit journalChanged();
}

void QmlTestHarness::resetSettings()
{
    AppConfig *old = m_appConfig;
    ++m_settingsGeneration;
    // The first reset gives Ostrilo-1.ini, the second Ostrilo-2.ini. A new name keeps the fresh
    // object off the file of the old one, which lives on until its deferred deletion.
    const QString path = m_dir.filePath(QStringLiteral("Ostrilo-%1.ini").arg(m_settingsGeneration));
    m_appConfig = new AppConfig(this, path);
    // QML moves to the new object while the old one still exists, and appConfigChanged comes last
    // so that listeners calling appConfig() get the replacement.
    m_engine->rootContext()->setContextProperty(QStringLiteral("AppConfig"), m_appConfig);
    old->deleteLater();
    emit appConfigChanged();
}

void QmlTestHarness::setLanguage(int language)
{
    m_appConfig->setLanguage(language);
    const bool install = language == 1 && m_catalogueLoaded;
    // A second setLanguage(1) still writes the setting but stops here, without another
    // retranslation or signal.
    if (install == m_translatorInstalled)
        return;
    if (install)
        QCoreApplication::installTranslator(&m_catalogue);
    else
        QCoreApplication::removeTranslator(&m_catalogue);
    m_translatorInstalled = install;
    // Has to follow the install or removal, since the bindings look up their texts again during
    // this call.
    m_engine->retranslate();
    emit translatorInstalledChanged();
}

bool QmlTestHarness::installTestCatalogue()
{
    if (m_testCatalogueInstalled)
        return true;
    if (!m_testCatalogue.load(QString::fromLatin1(kTestCataloguePath)))
        return false;
    // Qt searches the newest translator first, so this one wins over a catalogue installed
    // earlier. Texts already shown change only after retranslate(), which the caller runs; the
    // same holds after removeTestCatalogue().
    QCoreApplication::installTranslator(&m_testCatalogue);
    m_testCatalogueInstalled = true;
    return true;
}

void QmlTestHarness::removeTestCatalogue()
{
    if (!m_testCatalogueInstalled)
        return;
    QCoreApplication::removeTranslator(&m_testCatalogue);
    m_testCatalogueInstalled = false;
}

void QmlTestHarness::retranslate()
{
    m_engine->retranslate();
}

QObject *QmlTestHarness::contextObject(const QString &name) const
{
    static const QStringList names = {QStringLiteral("UsbBackend"),     QStringLiteral("Workbench"),
                                      QStringLiteral("DbcBackend"),     QStringLiteral("ChartBackend"),
                                      QStringLiteral("FileManager"),    QStringLiteral("AggregateTrace"),
                                      QStringLiteral("ExportDialogLanguage"), QStringLiteral("AppConfig"),
                                      QStringLiteral("updateManager"),  QStringLiteral("mcuUpdater")};
    // Paired with names by index, so both lists must keep the same order: "DbcBackend" is index 2
    // and gives m_dbc. This array is rebuilt on each call because resetSettings() replaces
    // m_appConfig. "Harness" is not listed, so it cannot be hidden.
    QObject *const objects[] = {m_usb,         m_workbench,      m_dbc,        m_chart,         m_fileManager,
                                m_aggregate,   m_exportLanguage, m_appConfig,  m_updateManager, m_mcuUpdater};
    const int index = int(names.indexOf(name));
    return index < 0 ? nullptr : objects[index];
}

void QmlTestHarness::hideContextProperty(const QString &name)
{
    // Only the published value is emptied; the harness keeps the object, and
    // restoreContextProperty() looks it up again. Unknown names are ignored.
    if (contextObject(name))
        m_engine->rootContext()->setContextProperty(name, QVariant());
}

void QmlTestHarness::restoreContextProperty(const QString &name)
{
    if (QObject *object = contextObject(name))
        m_engine->rootContext()->setContextProperty(name, object);
}

QString QmlTestHarness::screenshotPath(const QString &fileName) const
{
    const QString dir = QStringLiteral(BRIVET_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return QDir(dir).absoluteFilePath(fileName);
}

void QmlTestHarness::openUrl(const QUrl &url)
{
    m_openedUrls.append(url.toString());
    emit openedUrlsChanged();
}
