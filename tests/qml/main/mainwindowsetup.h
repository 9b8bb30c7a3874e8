#pragma once

#include <QObject>

class QQmlEngine;

// Setup of the main window's QML tests: the common harness with its fakes, and the
// interface language following AppConfig as in the program, so that the settings dialog's
// own language write switches the catalogue while the dialog is still open.
class MainWindowSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine);
};
