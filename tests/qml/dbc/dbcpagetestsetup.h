#pragma once

#include <QObject>

class QQmlEngine;

// The harness of every QML test, with the real DbcManager published as "DbcBackend" in
// place of its fake (its rows go to a recording sender), the frame feeder as "Feeder" and
// the probe as "DbcProbe". As at start-up, a lost connection stops the schedule before
// any page sees it.
class DbcPageTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
};
