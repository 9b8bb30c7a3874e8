#pragma once

#include <QObject>
#include <QStringList>

class QQmlEngine;

// Setup of an engine that publishes no back end at all, only itself as "EngineWarnings":
// it records every warning the engine reports, so a test can show that a file renders
// without "UsbBackend" and without a single QML warning.
class BareBackendSetup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QStringList messages READ messages NOTIFY changed)

public:
    int count() const { return int(m_messages.size()); }
    QStringList messages() const { return m_messages; }

    Q_INVOKABLE void clear();

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);

signals:
    void changed();

private:
    QStringList m_messages;
};
