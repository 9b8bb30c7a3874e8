#pragma once

#include <QObject>

class QQmlEngine;

// The harness of every QML test, with the real RealtimeChartManager published as
// "ChartBackend" in place of its fake and its driver as "ChartDriver".
class ChartTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
};
