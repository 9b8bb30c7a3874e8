#pragma once

#include <QObject>

class QQmlEngine;

// The setup object of every QML test executable (QUICK_TEST_MAIN_WITH_SETUP): gives each
// test file's new engine the module import path and a fresh QmlTestHarness with its fakes.
class QmlTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
};
