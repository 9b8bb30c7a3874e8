#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AppConfig;
class DownloadFile;
class QNetworkAccessManager;
class QNetworkReply;

// The application updater: reads the manifest's "pc" entry, says whether the server offers
// a newer version, downloads the installer with a percentage and a speed text, verifies it
// against the entry's checksum, starts it detached and tells the event loop to quit. Checks
// run by hand and at start-up when the last successful one lies 7 or more days back.
class UpdateManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(bool hasNewVersion READ hasNewVersion NOTIFY hasNewVersionChanged)
    Q_PROPERTY(QString remoteVersionName READ remoteVersionName NOTIFY remoteVersionNameChanged)
    Q_PROPERTY(QString releaseNotesZh READ releaseNotesZh NOTIFY remoteVersionNameChanged)
    Q_PROPERTY(QString releaseNotesEn READ releaseNotesEn NOTIFY remoteVersionNameChanged)
    Q_PROPERTY(int downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(QString downloadSpeed READ downloadSpeed NOTIFY downloadSpeedChanged)

public:
    using Launcher = std::function<bool(const QString &path)>;
    using Quitter = std::function<void()>;

    explicit UpdateManager(AppConfig &config, QObject *parent = nullptr);
    ~UpdateManager() override;

    bool checking() const { return m_checking; }
    bool downloading() const { return !m_downloadReply.isNull(); }
    bool hasNewVersion() const { return m_hasNewVersion; }
    QString remoteVersionName() const { return m_remoteVersionName; }
    QString releaseNotesZh() const { return m_releaseNotesZh; }
    QString releaseNotesEn() const { return m_releaseNotesEn; }
    int downloadProgress() const { return m_downloadProgress; }
    QString downloadSpeed() const { return m_downloadSpeed; }

    Q_INVOKABLE void checkPcUpdate();
    Q_INVOKABLE void startDownload();
    Q_INVOKABLE void cancelDownload();

    // Called once by the start-up after the main window exists.
    void checkPcUpdateOnStartup();

    // The saved installer's name and where it goes.
    static QString installerFileName();
    static QString installerPath();

    // The speed text of a rate in bytes per second.
    static QString formatSpeed(double bytesPerSecond);
    // Whether a new speed sample is due: 500 ms or more since the last one.
    static bool speedSampleDue(qint64 nowMs, qint64 lastSampleMs);

    // Defaults: a detached start in the current working directory; a queued quit of the
    // application's event loop.
    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    // The largest installer accepted; UpdateManifest::maxInstallerBytes unless a test lowers it.
    void setMaxInstallerBytes(qint64 bytes) { m_maxInstallerBytes = bytes; }
    void setQuitter(Quitter quitter) { m_quitter = std::move(quitter); }

signals:
    void checkingChanged();
    void downloadingChanged();
    void hasNewVersionChanged();
    void remoteVersionNameChanged();
    void downloadProgressChanged();
    void updateMessage(const QString &msg);
    void automaticUpdateAvailable();
    void downloadSpeedChanged();

private slots:
    void onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void onFirmwareDownloaded(QNetworkReply *reply);

private:
    void requestPcUpdate(bool automatic);
    void onVersionJsonDownloaded(QNetworkReply *reply, bool automatic);
    bool verifyChecksum(const QString &filePath, const QString &expected, const QString &type) const;
    void setChecking(bool value);
    void setHasNewVersion(bool value);
    void setDownloadProgress(int value);
    void writeDownloadDiagnostics(QNetworkReply *reply, int httpStatus) const;

    AppConfig &m_config;
    QNetworkAccessManager *m_networkManager = nullptr;
    QPointer<QNetworkReply> m_downloadReply;
    bool m_checking = false;
    bool m_hasNewVersion = false;
    QString m_remoteVersionName;
    QString m_releaseNotesZh;
    QString m_releaseNotesEn;
    QString m_downloadUrl;
    QString m_checksumType;
    QString m_checksum;
    int m_downloadProgress = 0;
    QString m_downloadSpeed = QStringLiteral("0 KB/s");
    qint64 m_lastSampleBytes = 0;
    qint64 m_lastSampleMs = 0;
    QElapsedTimer m_downloadTimer;

    const QString m_versionJsonUrl;
    // Set by cancelDownload: an abort and a transfer timeout end a reply with the same error.
    bool m_cancelRequested = false;
    Launcher m_launcher;
    Quitter m_quitter;
    qint64 m_maxInstallerBytes;
    // The running download's cache file, written as the bytes arrive.
    std::unique_ptr<DownloadFile> m_downloadFile;
};
