/*
 * Creates the chart manager and its driver as children of the engine, so each engine gets its own
 * pair.
 */
#include "charttestsetup.h"

#include "charttestdriver.h"
#include "qmltestharness.h"
#include "realtimechartmanager.h"

#include <QQmlContext>
#include <QQmlEngine>

void ChartTestSetup::applicationAvailable()
{
}

void ChartTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto *harness = new QmlTestHarness(engine);
    // Published first, because a later setContextProperty() of the same name replaces the earlier
    // value.
    harness->publish();

    auto *manager = new RealtimeChartManager(engine);
    auto *driver = new ChartTestDriver(manager, engine);
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("ChartBackend"), manager);
    context->setContextProperty(QStringLiteral("ChartDriver"), driver);
}
