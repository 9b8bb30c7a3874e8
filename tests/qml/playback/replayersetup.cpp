/*
 * Gives each test engine the module import path and its own PlaybackHost, a child of that engine,
 * as "UsbBackend".
 */
#include "replayersetup.h"

#include "playbackhost.h"

#include <QQmlContext>
#include <QQmlEngine>

void ReplayerSetup::applicationAvailable()
{
}

void ReplayerSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->rootContext()->setContextProperty(QStringLiteral("UsbBackend"), new PlaybackHost(engine));
}
