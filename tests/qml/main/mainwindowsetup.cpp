#include "mainwindowsetup.h"

#include "languagefollower.h"
#include "qmltestharness.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

void MainWindowSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto *harness = new QmlTestHarness(engine);
    harness->publish();
    // Connected before any QML exists; QML handlers of the same signal still run first.
    new LanguageFollower(harness, engine);

    QDir(m_folders.path()).mkpath(QStringLiteral("a b"));
    engine->rootContext()->setContextProperty(QStringLiteral("folderFixture"),
                                              QUrl::fromLocalFile(m_folders.path()));
}
