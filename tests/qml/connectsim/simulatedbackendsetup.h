#pragma once

#include <QObject>
#include <QTemporaryDir>

#include <memory>

class BrivetManager;
class QQmlEngine;
class SimulatedRig;

// Setup of an engine whose "UsbBackend" is the real device manager over a fresh simulated
// adapter; the setup itself is published as "SimAdapter" so a test can script the adapter's
// CAN FD scan. The manager and the adapter live as long as the engine.
class SimulatedBackendSetup : public QObject
{
    Q_OBJECT

public:
    SimulatedBackendSetup();
    ~SimulatedBackendSetup() override;

    // The adapter's answer to the next scan starts: the start status and, for an accepted
    // start, the status of its final report after `progressReports` progress reports.
    Q_INVOKABLE void scriptFdScan(int startStatus, int finalStatus, int progressReports);

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);

private:
    void release();

    QTemporaryDir m_cache;
    std::unique_ptr<SimulatedRig> m_rig;
    std::unique_ptr<BrivetManager> m_manager;
};
