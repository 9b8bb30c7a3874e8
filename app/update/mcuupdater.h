#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class DownloadFile;
class QNetworkAccessManager;
class QNetworkReply;
class QThread;

// The adapter-firmware updater: reads the adapter's firmware version, reads the manifest's
// "mcu" entry, downloads and verifies a newer image and programs it on a worker thread by
// IAP START, DATA packets of at most 32 bytes, END with size and CRC-32/MPEG-2, and reset.
// The user may cancel until the last packet has been accepted; from then on (the commit
// phase) only a disconnection stops the run. Once END has been accepted the adapter restarts
// into the new image, so a close of the session from then on is that restart and the attempt
// ends in success alone. Every attempt ends in finishUpgrade.
class McuUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY canCancelChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(bool hasNewMcuVersion READ hasNewMcuVersion NOTIFY hasNewMcuVersionChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY currentVersionChanged)
    Q_PROPERTY(QString remoteVersion READ remoteVersion NOTIFY remoteVersionChanged)

public:
    // The SDK's firmware-update call, replaceable so that the updater can run against a
    // fake adapter: (handle, op, a, b, data, dataLen, versionOut, timeoutMs) -> result.
    using IapFn = std::function<int(quint64, quint32, quint32, quint32, const quint8 *, quint32, quint32 *, qint32)>;

    explicit McuUpdater(QObject *parent = nullptr);
    ~McuUpdater() override;

    bool isBusy() const { return m_isBusy; }
    bool canCancel() const { return m_isBusy && m_cancelState.load() == 0; }
    bool checking() const { return m_checking; }
    bool hasNewMcuVersion() const { return m_hasNewMcuVersion; }
    int progress() const { return m_progress; }
    QString currentVersion() const { return m_currentVersion; }
    QString remoteVersion() const { return m_remoteVersion; }

    Q_INVOKABLE void checkMcuUpdate();
    Q_INVOKABLE void checkMcuVersion();
    Q_INVOKABLE void startOnlineUpgrade();
    Q_INVOKABLE void startUpgrade(const QString &filePath);
    Q_INVOKABLE void cancelUpgrade();

    // The device manager's SDK session handle when a connection opens, 0 when it closes.
    void setDeviceSession(quint64 handle);

    QString versionNumberToString(quint32 version) const;
    quint32 versionStringToNumber(const QString &text, bool *ok) const;
    // CRC-32/MPEG-2: polynomial 0x04C11DB7, initial 0xFFFFFFFF, not reflected, no final XOR.
    quint32 calculateCrc32(const QByteArray &data) const;

    static QString imageFileName();
    static QString imagePath();

    // Only while no worker runs.
    void setIapFunction(IapFn iap);
    // The largest image accepted, downloaded or local; UpdateManifest::maxFirmwareBytes unless
    // a test lowers it.
    void setMaxImageBytes(qint64 bytes) { m_maxImageBytes = bytes; }

signals:
    void isBusyChanged();
    void canCancelChanged();
    void checkingChanged();
    void hasNewMcuVersionChanged();
    void progressChanged();
    void currentVersionChanged();
    void remoteVersionChanged();
    void statusMessage(const QString &message);
    void upgradeFinished(bool success, const QString &message);
    void workerProgress(int progress);
    void workerStatus(const QString &message);
    void workerFinished(bool success, const QString &message);
    void disconnectDeviceRequested();

private slots:
    void onDownloadProgress(qint64 received, qint64 total);

private:
    bool requireDevice();
    // The session is there and was not lost during this upgrade.
    bool deviceUsable() const { return m_deviceConnected.load() && !m_deviceAborted.load(); }
    bool refuseWhileBusy();
    void updateVersionState();
    void onVersionJsonDownloaded(QNetworkReply *reply);
    void onFirmwareDownloaded(QNetworkReply *reply);
    bool verifyChecksum(const QString &filePath, const QString &expected, const QString &type) const;
    void startOtaWorker();
    void run();
    bool checkCancelled();
    void finishUpgrade(bool success, const QString &message);
    void setBusy(bool value);
    void setChecking(bool value);
    void setProgress(int value);
    void setHasNewMcuVersion(bool value);
    int iap(quint32 op, quint32 a, quint32 b, const quint8 *data, quint32 dataLen, qint32 timeoutMs);

    // 0 none, 1 cancel requested, 2 committing, 3 committed and restarting (the link may drop)
    std::atomic<int> m_cancelState{0};
    std::atomic<quint64> m_sessionHandle{0};
    std::atomic<bool> m_deviceConnected{false};
    std::atomic<bool> m_deviceAborted{false};
    QPointer<QNetworkReply> m_downloadReply;
    QNetworkAccessManager *m_networkManager = nullptr;
    bool m_isBusy = false;
    bool m_checking = false;
    bool m_hasNewMcuVersion = false;
    int m_progress = 0;
    QString m_currentVersion;
    QString m_remoteVersion;
    QString m_downloadUrl;
    QString m_checksumType;
    QString m_checksum;
    QString m_imagePath;
    QByteArray m_imageData;
    quint32 m_versionNumber = 0;
    quint32 m_imageSize = 0;
    quint32 m_imageCrc = 0;
    QThread *m_workerThread = nullptr;

    const QString m_versionJsonUrl;
    IapFn m_iap;
    qint64 m_maxImageBytes;
    // The running download's cache file, written as the bytes arrive.
    std::unique_ptr<DownloadFile> m_downloadFile;
};
