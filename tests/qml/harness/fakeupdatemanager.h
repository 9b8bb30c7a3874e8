#pragma once

#include "fakebackend.h"

// Stands for UpdateManager ("updateManager"): the commands are logged and change nothing;
// a test sets the properties and emits updateMessage / automaticUpdateAvailable itself.
class FakeUpdateManager : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(bool checking MEMBER m_checking NOTIFY checkingChanged)
    Q_PROPERTY(bool downloading MEMBER m_downloading NOTIFY downloadingChanged)
    Q_PROPERTY(bool hasNewVersion MEMBER m_hasNewVersion NOTIFY hasNewVersionChanged)
    Q_PROPERTY(QString remoteVersionName MEMBER m_remoteVersionName NOTIFY remoteVersionNameChanged)
    // The notes come with the version, as in the real object.
    Q_PROPERTY(QString releaseNotesZh MEMBER m_releaseNotesZh NOTIFY remoteVersionNameChanged)
    Q_PROPERTY(QString releaseNotesEn MEMBER m_releaseNotesEn NOTIFY remoteVersionNameChanged)
    Q_PROPERTY(int downloadProgress MEMBER m_downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(QString downloadSpeed MEMBER m_downloadSpeed NOTIFY downloadSpeedChanged)

public:
    explicit FakeUpdateManager(QObject *parent = nullptr);

    // Start-up's call, logged; a plain member as in the real class.
    void checkPcUpdateOnStartup();

    Q_INVOKABLE void checkPcUpdate();
    Q_INVOKABLE void startDownload();
    Q_INVOKABLE void cancelDownload();

signals:
    void checkingChanged();
    void downloadingChanged();
    void hasNewVersionChanged();
    void remoteVersionNameChanged();
    void downloadProgressChanged();
    void downloadSpeedChanged();
    void updateMessage(QString msg);
    void automaticUpdateAvailable();

private:
    bool m_checking = false;
    bool m_downloading = false;
    bool m_hasNewVersion = false;
    QString m_remoteVersionName;
    QString m_releaseNotesZh;
    QString m_releaseNotesEn;
    int m_downloadProgress = 0;
    QString m_downloadSpeed;
};
