#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUrl>

#include <memory>

class AppConfig;
class CanAggregateModel;
class FakeBackend;
class FakeChartBackend;
class FakeDbcBackend;
class FakeExportDialogLanguage;
class FakeFileManager;
class FakeMcuUpdater;
class FakeUpdateManager;
class FakeUsbBackend;
class FakeWorkbench;
class QQmlEngine;

// Everything one QML test file sees besides its own items: the fakes, the real settings
// object over a temporary INI file, the interface language, a spy on opened URLs and the
// screenshot folder. Published as the context property "Harness"; one per engine.
class QmlTestHarness : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList journal READ journal NOTIFY journalChanged)
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)
    Q_PROPERTY(QString settingsFile READ settingsFile NOTIFY appConfigChanged)
    Q_PROPERTY(bool catalogueLoaded READ catalogueLoaded CONSTANT)
    Q_PROPERTY(bool translatorInstalled READ translatorInstalled NOTIFY translatorInstalledChanged)

public:
    explicit QmlTestHarness(QQmlEngine *engine);
    ~QmlTestHarness() override;

    // Sets the ten context properties of the real start-up (UsbBackend ... mcuUpdater)
    // and "Harness".
    void publish();

    QStringList journal() const { return m_journal; }
    QStringList openedUrls() const { return m_openedUrls; }
    QString settingsFile() const;
    bool catalogueLoaded() const { return m_catalogueLoaded; }
    bool translatorInstalled() const { return m_translatorInstalled; }

    FakeUsbBackend *usbBackend() const { return m_usb; }
    AppConfig *appConfig() const { return m_appConfig; }

    // Every fake back to its initial state with an empty log; the journal and the URL spy
    // emptied. The settings and the language stay.
    Q_INVOKABLE void resetAll();
    Q_INVOKABLE void clearJournal();
    // A fresh AppConfig over a new, empty INI file, published in place of the old one.
    Q_INVOKABLE void resetSettings();

    // The language switch as the program runs it: AppConfig "System/Language" is written,
    // the English catalogue is installed exactly while it is 1 and the engine retranslates
    // when that changes.
    Q_INVOKABLE void setLanguage(int language);
    // A small catalogue that only the tests use (context "TestCatalogue" and friends).
    Q_INVOKABLE bool installTestCatalogue();
    Q_INVOKABLE void removeTestCatalogue();
    Q_INVOKABLE void retranslate();

    // Hides a context property (the object is kept) or puts it back, so that a file can be
    // tested without "UsbBackend" and the like. Objects created afterwards see the change.
    Q_INVOKABLE void hideContextProperty(const QString &name);
    Q_INVOKABLE void restoreContextProperty(const QString &name);

    // The trace display setting as the start-up wiring applies it: AppConfig's mode is
    // written, the grouped model is active exactly in mode 1 and the filter proxy shows it,
    // else the live model. resetAll() returns to mode 0.
    Q_INVOKABLE void setTraceDisplayMode(int mode);

    // Absolute path for a screenshot in the build tree; the folder is created.
    Q_INVOKABLE QString screenshotPath(const QString &fileName) const;

signals:
    void journalChanged();
    void openedUrlsChanged();
    void appConfigChanged();
    void translatorInstalledChanged();

private slots:
    void openUrl(const QUrl &url);

private:
    QObject *contextObject(const QString &name) const;
    void adopt(FakeBackend *fake);

    QQmlEngine *m_engine = nullptr;
    QTemporaryDir m_dir;
    int m_settingsGeneration = 0;
    AppConfig *m_appConfig = nullptr;
    FakeUsbBackend *m_usb = nullptr;
    FakeWorkbench *m_workbench = nullptr;
    FakeDbcBackend *m_dbc = nullptr;
    FakeChartBackend *m_chart = nullptr;
    FakeFileManager *m_fileManager = nullptr;
    CanAggregateModel *m_aggregate = nullptr;
    FakeExportDialogLanguage *m_exportLanguage = nullptr;
    FakeUpdateManager *m_updateManager = nullptr;
    FakeMcuUpdater *m_mcuUpdater = nullptr;
    QList<FakeBackend *> m_fakes;
    QStringList m_journal;
    QStringList m_openedUrls;
    QTranslator m_catalogue;
    bool m_catalogueLoaded = false;
    bool m_translatorInstalled = false;
    QTranslator m_testCatalogue;
    bool m_testCatalogueInstalled = false;
};
