#pragma once

#include "fakebackend.h"

#include "canframe.h"

#include <QByteArray>
#include <QVariant>

#include <functional>

// Stands for WorkbenchManager ("Workbench"). `frameSender` is the callable member the
// main function assigns (unused by the fake itself). `scriptRunning` and `udsBusy` are
// writable here and notify `stateChanged`, as the real flags do; the pages' calls are
// logged with their arguments, and tests emit the log signals by calling them.
class FakeWorkbench : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(bool scriptRunning MEMBER m_scriptRunning NOTIFY stateChanged)
    Q_PROPERTY(bool udsBusy MEMBER m_udsBusy NOTIFY stateChanged)

public:
    explicit FakeWorkbench(QObject *parent = nullptr);

    std::function<bool(quint32 canId, bool extended, const QByteArray &data)> frameSender;

    // Start-up wiring, logged; plain members as in the real class, so QML cannot call them.
    void setConnection(bool connected, bool canFd, int channel);
    void handleTransmitStopped();
    void receiveFrames(const QList<CanFrame> &frames);

    // The pages' surface: each answers its configured result (false unless set).
    Q_INVOKABLE bool runScript(QString source, int repeats);
    Q_INVOKABLE void stopScript();
    Q_INVOKABLE void loadScript(const QVariant &url);
    Q_INVOKABLE void saveScript(const QVariant &url, const QString &source);
    Q_INVOKABLE bool request(QString tx, QString rx, bool extended, QString payload, int timeoutMs);
    Q_INVOKABLE void cancelRequest();

signals:
    void stateChanged();
    void scriptLog(QString message);
    void scriptLoaded(QString source);
    void udsLog(QString message);

private:
    bool m_scriptRunning = false;
    bool m_udsBusy = false;
};
