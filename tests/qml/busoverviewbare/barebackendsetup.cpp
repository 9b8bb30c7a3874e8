/*
 * Gathers an engine's QML warnings as text in one list, which is emptied for each new engine and
 * by clear().
 */
#include "barebackendsetup.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>

void BareBackendSetup::clear()
{
    m_messages.clear();
    emit changed();
}

void BareBackendSetup::applicationAvailable()
{
}

void BareBackendSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->rootContext()->setContextProperty(QStringLiteral("EngineWarnings"), this);
    m_messages.clear();
    // Passing this as context ends the connection should the setup be destroyed before the engine.
    connect(engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &w : warnings)
            m_messages.append(w.toString());
        emit changed();
    });
}
