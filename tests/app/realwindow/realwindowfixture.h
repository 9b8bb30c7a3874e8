#pragma once

// The real main window in the test's own process: the back-end objects built in the order the
// program builds them, over a settings file and a trace cache in a temporary folder, wired by
// the start-up wiring, published under the program's names and shown, on a simulated adapter
// of the test's own with the demo bus profile (its periodic traffic and its ECU at 0x7E0 ->
// 0x7E8). Items are found by objectName among the visible ones; clicks land at their centres.

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTranslator>

#include <functional>
#include <memory>

class AppConfig;
class BrivetManager;
class CanAggregateModel;
class DbcManager;
class DialogPath;
class ExportDialogLanguage;
class FileManager;
class McuUpdater;
class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;
class RealtimeChartManager;
class SimulatedFirmware;
class UpdateManager;
class WorkbenchManager;

class RealWindowFixture
{
public:
    // The looks every picture is taken in, in this order: Chinese light and dark, English
    // light and dark.
    struct Look
    {
        const char *tag; // "zh_light"
        const char *languageName;
        const char *themeName;
        int language;
        int theme;
    };
    static const Look looks[4];
    // The columns "language" and "theme" with one row for each look, tagged as the look.
    static void addLookRows();

    // A window test's whole program: the application with the program's style, the test's own
    // simulated adapter in place of the one the environment names, a trace cache of its own,
    // then the test object, made by makeTest once all of that exists.
    template <typename Test>
    static int exec(int argc, char **argv)
    {
        return runTests(argc, argv, [] { return std::unique_ptr<QObject>(new Test); });
    }
    static int runTests(int argc, char **argv, const std::function<std::unique_ptr<QObject>()> &makeTest);

    RealWindowFixture();
    ~RealWindowFixture();
    RealWindowFixture(const RealWindowFixture &) = delete;
    RealWindowFixture &operator=(const RealWindowFixture &) = delete;

    // Builds, wires and loads; false (with the reason in error()) when the window is missing.
    // The window is set to 1440 x 860 unless keepOpeningSize asks for the size it chose itself.
    bool start(bool keepOpeningSize = false);
    QString error() const { return m_error; }

    QQuickWindow *window() const { return m_window; }
    BrivetManager &manager() const { return *m_manager; }
    WorkbenchManager &workbench() const { return *m_workbench; }
    DbcManager &dbc() const { return *m_dbc; }
    RealtimeChartManager &charts() const { return *m_charts; }
    AppConfig &config() const { return *m_config; }
    SimulatedFirmware &firmware() const { return *m_firmware; }
    QString tempPath(const QString &name) const { return m_dir.filePath(name); }

    // The first visible item of that objectName, depth first from the window's content.
    QQuickItem *item(const QString &name) const;
    // Any object of that objectName below the window (popups, dialogs, models).
    QObject *object(const QString &name) const;
    // A left click at the item's centre; false when there is no such item.
    bool click(QQuickItem *target, bool right = false) const;
    bool doubleClick(QQuickItem *target) const;

    // Opens a classic 500 kbit/s channel through the title bar's connect button and the
    // connection dialog; true once the device manager reports it connected.
    bool connectThroughTheDialog();
    // The side menu's entry for that page of the stack; true once the stack shows it.
    bool showPage(int navEntry, int stackIndex);

    // Sets the language and the theme and waits until the side menu reads in that language.
    bool setLook(int language, int theme);
    // The shared buttons fade to a new theme's face; true once the named button's face has
    // the theme's lightness and keeps its colour across a drawn frame.
    bool faceSettled(const char *button, int theme) const;
    // Saves a picture of the window to the output folder; returns its path, empty on failure.
    QString screenshot(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QString m_error;
    std::unique_ptr<BrivetManager> m_manager;
    std::unique_ptr<CanAggregateModel> m_aggregate;
    std::unique_ptr<WorkbenchManager> m_workbench;
    std::unique_ptr<FileManager> m_fileManager;
    std::unique_ptr<AppConfig> m_config;
    std::unique_ptr<DbcManager> m_dbc;
    std::unique_ptr<RealtimeChartManager> m_charts;
    std::unique_ptr<UpdateManager> m_updates;
    std::unique_ptr<McuUpdater> m_mcu;
    QTranslator m_translator;
    bool m_catalogueLoaded = false;
    bool m_translatorInstalled = false;
    std::unique_ptr<ExportDialogLanguage> m_dialogLanguage;
    std::unique_ptr<DialogPath> m_dialogPath;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<SimulatedFirmware> m_firmware;
    QQuickWindow *m_window = nullptr;
};
