#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class AppConfig;
class LocalHttpServer;
class McuUpdater;
class SimulatedRig;
class UpdateManager;

// The real updaters behind the shell's popups: an UpdateManager over the given AppConfig and
// a McuUpdater, both reading their manifest from a loopback HTTPS server whose address the
// rig writes as "Update/Server" first, and the SDK over the simulated adapter. QML sets what
// the server answers, opens the adapter's session and may hold the programming worker
// before a chosen DATA packet until it lets it go.
class UpdatePopupsRig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList updateMessages READ updateMessages NOTIFY updateMessagesChanged)
    Q_PROPERTY(QStringList mcuMessages READ mcuMessages NOTIFY mcuMessagesChanged)
    Q_PROPERTY(QString serverHost READ serverHost CONSTANT)
    Q_PROPERTY(int imageSize READ imageSize CONSTANT)

public:
    UpdatePopupsRig(AppConfig &config, QObject *parent = nullptr);
    ~UpdatePopupsRig() override;

    UpdateManager *updateManager() const { return m_updateManager.get(); }
    McuUpdater *mcuUpdater() const { return m_mcuUpdater.get(); }
    QStringList updateMessages() const { return m_updateMessages; }
    QStringList mcuMessages() const { return m_mcuMessages; }
    QString serverHost() const;
    int imageSize() const { return int(m_image.size()); }

    // The manifest's answer trickles on and never ends.
    Q_INVOKABLE void serveStalledManifest();
    // Cuts the server's open connections.
    Q_INVOKABLE void dropConnections();
    // A manifest with application 1.0.6 (release notes in both languages, a SHA256 value
    // that the installer does not match) and firmware v1.3.0 with the image's own SHA256.
    Q_INVOKABLE void serveNewVersions();
    // The installer's first half goes out in chunks and the rest never does, or the whole of it.
    Q_INVOKABLE void holdInstallerAtHalf();
    Q_INVOKABLE void serveWholeInstaller();
    // Requests for a path so far.
    Q_INVOKABLE int requestCount(const QString &path) const;
    // Whether the installer or the image is in the cache folder.
    Q_INVOKABLE bool installerSaved() const;

    // Opens the simulated adapter's session (firmware v1.2.3) and hands it to the updater.
    Q_INVOKABLE bool openAdapter();
    // Closes it again and tells the updater.
    Q_INVOKABLE void closeAdapter();
    // The worker stops before sending the DATA packet at `offset` until releaseProgramming().
    Q_INVOKABLE void holdProgrammingAt(int offset);
    Q_INVOKABLE bool programmingHeld() const { return m_held.load(); }
    Q_INVOKABLE void releaseProgramming();
    // Firmware committed by the simulated adapter so far.
    Q_INVOKABLE int adapterCommits() const;

signals:
    void updateMessagesChanged();
    void mcuMessagesChanged();

private:
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<SimulatedRig> m_sim;
    std::unique_ptr<UpdateManager> m_updateManager;
    std::unique_ptr<McuUpdater> m_mcuUpdater;
    quint64 m_handle = 0;
    QByteArray m_installer;
    QByteArray m_image;
    QStringList m_updateMessages;
    QStringList m_mcuMessages;

    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    bool m_gateOpen = true;
    quint32 m_holdOffset = 0xFFFFFFFFu;
    std::atomic<bool> m_held{false};
};
