#include "mainwindowsetup.h"

#include "languagefollower.h"
#include "qmltestharness.h"

#include <QQmlEngine>

void MainWindowSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto *harness = new QmlTestHarness(engine);
    harness->publish();
    // Connected before any QML exists, so it runs ahead of every QML handler of configChanged.
    new LanguageFollower(harness, engine);
}
