/*
 * Offers QML an updater whose whole state is plain members bound as properties. Writing a property
 * assigns the member and emits its notify signal if the value differs, which is how bindings learn
 * of it; writing an equal value emits nothing. The commands leave these members alone, so a test
 * acts out an upgrade with writes and signals.
 */
#pragma once

#include "fakebackend.h"

// Stands for McuUpdater ("mcuUpdater"): the commands are logged and change nothing; a
// test sets the properties and emits statusMessage itself.
class FakeMcuUpdater : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(bool isBusy MEMBER m_isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool canCancel MEMBER m_canCancel NOTIFY canCancelChanged)
    Q_PROPERTY(bool checking MEMBER m_checking NOTIFY checkingChanged)
    Q_PROPERTY(bool hasNewMcuVersion MEMBER m_hasNewMcuVersion NOTIFY hasNewMcuVersionChanged)
    Q_PROPERTY(int progress MEMBER m_progress NOTIFY progressChanged)
    Q_PROPERTY(QString currentVersion MEMBER m_currentVersion NOTIFY currentVersionChanged)
    Q_PROPERTY(QString remoteVersion MEMBER m_remoteVersion NOTIFY remoteVersionChanged)

public:
    explicit FakeMcuUpdater(QObject *parent = nullptr);

    // Start-up's wiring, logged; a plain member as in the real class.
    void setDeviceSession(qulonglong handle);

    Q_INVOKABLE void checkMcuUpdate();
    Q_INVOKABLE void checkMcuVersion();
    Q_INVOKABLE void startOnlineUpgrade();
    Q_INVOKABLE void startUpgrade(const QString &filePath);
    Q_INVOKABLE void cancelUpgrade();

signals:
    void isBusyChanged();
    void canCancelChanged();
    void checkingChanged();
    void hasNewMcuVersionChanged();
    void progressChanged();
    void currentVersionChanged();
    void remoteVersionChanged();
    void statusMessage(QString message);
    // Not tied to isBusy or progress: a test that emits this also has to write those if the page
    // should see the upgrade end.
    void upgradeFinished(bool success, QString message);
    void disconnectDeviceRequested();

private:
    bool m_isBusy = false;
    bool m_canCancel = false;
    bool m_checking = false;
    bool m_hasNewMcuVersion = false;
    int m_progress = 0;
    QString m_currentVersion;
    QString m_remoteVersion;
};
