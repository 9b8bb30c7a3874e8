#pragma once

#include <QObject>

class QQmlEngine;

// Publishes a PlaybackHost as "UsbBackend" and nothing else of the back end.
class ReplayerSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
};
