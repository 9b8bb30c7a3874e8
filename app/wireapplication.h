#pragma once

#include <QByteArray>
#include <QString>

class AppConfig;
class BrivetManager;
class CanAggregateModel;
class DbcManager;
class DialogPath;
class ExportDialogLanguage;
class FileManager;
class McuUpdater;
class QQmlContext;
class RealtimeChartManager;
class UpdateManager;
class WorkbenchManager;

// The long-lived back-end objects of one run, in their order of construction. The
// application owns them; wiring only connects them. An object whose subsystem is not part
// of this build stays null and is left out of the wiring.
struct ApplicationObjects
{
    BrivetManager *manager = nullptr;
    CanAggregateModel *aggregate = nullptr;
    WorkbenchManager *workbench = nullptr;
    FileManager *fileManager = nullptr;
    AppConfig *config = nullptr;
    DbcManager *dbc = nullptr;
    RealtimeChartManager *charts = nullptr;
    UpdateManager *updates = nullptr;
    McuUpdater *firmware = nullptr;
    // The file dialogs' helpers: published to QML, never wired.
    ExportDialogLanguage *dialogLanguage = nullptr;
    DialogPath *dialogPath = nullptr;
};

// Connects the back-end objects to each other, hands the adapter IDs of the settings to the
// SDK and applies the trace display settings once, before any QML exists. The order of the
// connections is the order in which their slots run for one emission.
void wireApplication(const ApplicationObjects &objects);

// Publishes the objects to QML under the names the pages bind to ("UsbBackend", "Workbench",
// ...), before the main window is loaded; a null object is left out.
void publishApplication(QQmlContext &context, const ApplicationObjects &objects);

// The data bytes of a workbench frame as the device manager's send call reads them: lower-case
// two-digit hex pairs separated by one blank ("0a ff"); no bytes give the empty text.
QString frameSenderText(const QByteArray &data);
