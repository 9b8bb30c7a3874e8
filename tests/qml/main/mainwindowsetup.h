#pragma once

#include <QObject>
#include <QTemporaryDir>

class QQmlEngine;

// Setup of the main window's QML tests: the common harness with its fakes, the interface
// language following AppConfig as in the program (so that the settings dialog's own
// language write switches the catalogue while the dialog is still open), and a folder
// "a b" for the folder dialogs, published as "folderFixture" (the parent folder's URL).
class MainWindowSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine);

private:
    QTemporaryDir m_folders;
};
