#pragma once

#include <QObject>

class QQmlEngine;

// Setup of the update popups' tests: the common harness with its fakes, except that
// "updateManager" and "mcuUpdater" are the real updaters of an UpdatePopupsRig (published as
// "UpdateRig"), over the harness's real AppConfig whose "Update/Server" names the rig's
// loopback HTTPS server.
class UpdatePopupsSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
};
