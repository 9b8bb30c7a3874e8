/*
 * Drives the real application and firmware updaters against a loopback HTTPS server and a
 * simulated adapter, so that QML tests can stage the phases of an update. The constructor passes
 * the server's address through the settings file, builds both updaters while that address is set,
 * and sends the programming calls through a gate. The gate's flag and offset are shared under one
 * mutex by the side that holds and releases and the thread that waits. Destruction opens the gate
 * first and then goes from the updaters down to the session and the simulator.
 */
#include "updatepopupsrig.h"

#include "sessiontestsupport.h"

#include "appconfig.h"
#include "mcuupdater.h"
#include "updatemanager.h"
#include "updatemanifest.h"
#include "updatetestenv.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSettings>

namespace {

const QString kManifestPath = QStringLiteral("/brivet/version.json");
const QString kInstallerPath = QStringLiteral("/files/brivet-1.0.6.bin");
const QString kImagePath = QStringLiteral("/fw/brivet_fw.bin");

QByteArray randomBytes(int size, quint32 seed)
{
    // Size and seed alone decide the bytes, so the served files and their checksums are the same
    // on every run.
    QByteArray out(size, '\0');
    QRandomGenerator rng(seed);
    for (int i = 0; i < size; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

} // namespace

UpdatePopupsRig::UpdatePopupsRig(AppConfig &config, QObject *parent)
    : QObject(parent),
      m_server(std::make_unique<LocalHttpServer>(LocalHttpServer::Mode::Https)),
      m_sim(std::make_unique<SimulatedRig>()),
      m_installer(randomBytes(256 * 1024, 7)),
      m_image(randomBytes(4096, 42))
{
    if (!m_server->listening())
        qFatal("the loopback update server does not listen");
    // The address goes through the settings file and its reader, as at the program's start.
    {
        QSettings settings(config.fileName(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Update/Server"), m_server->hostPort());
        settings.sync();
    }
    if (config.updateServer() != m_server->hostPort())
        qFatal("AppConfig does not read the update server written to its file");
    // The static address is replaced again as soon as both updaters exist, so they have to take it
    // up in their constructors.
    UpdateManifest::setServer(config.updateServer());
    m_updateManager = std::make_unique<UpdateManager>(config);
    m_mcuUpdater = std::make_unique<McuUpdater>();
    UpdateManifest::setServer(QString());

    // Nothing is ever started or quit from here; the installer never verifies anyway.
    m_updateManager->setLauncher([](const QString &) { return false; });
    m_updateManager->setQuitter([] {});
    connect(m_updateManager.get(), &UpdateManager::updateMessage, this, [this](const QString &m) {
        m_updateMessages << m;
        emit updateMessagesChanged();
    });
    connect(m_mcuUpdater.get(), &McuUpdater::statusMessage, this, [this](const QString &m) {
        m_mcuMessages << m;
        emit mcuMessagesChanged();
    });
    // The device manager's part after a programmed image: the session closes.
    connect(m_mcuUpdater.get(), &McuUpdater::disconnectDeviceRequested, this, [this] {
        // The queued connection runs this from the rig's event loop and not inside the updater's
        // emit, so the session is not closed underneath the code that asked for it.
        if (m_handle)
            BRIVET_Close(m_handle);
        m_handle = 0;
        m_mcuUpdater->setDeviceSession(0);
    }, Qt::QueuedConnection);

    m_mcuUpdater->setIapFunction([this](quint64 handle, quint32 op, quint32 a, quint32 b, const quint8 *data,
                                        quint32 dataLen, quint32 *versionOut, qint32 timeoutMs) {
        if (op == 2) { // DATA, `a` its offset
            std::unique_lock<std::mutex> lock(m_gateMutex);
            // Only an exact match holds: with m_holdOffset 64 the packet at 32 passes and the one
            // at 64 waits. An offset at which no packet starts holds nothing.
            if (!m_gateOpen && a == m_holdOffset) {
                m_held.store(true);
                // Waiting gives up the mutex, which lets releaseProgramming() take it, and the
                // predicate sends a spurious wakeup back to waiting.
                m_gateChanged.wait(lock, [this] { return m_gateOpen; });
                m_held.store(false);
            }
        }
        return BRIVET_Iap(handle, op, a, b, data, dataLen, versionOut, timeoutMs);
    });
    m_server->setRoute(kImagePath, HttpRoute::ok(m_image));
    holdInstallerAtHalf();
}

UpdatePopupsRig::~UpdatePopupsRig()
{
    // A programming call still waiting at the gate would never return, so it is let go before its
    // updater is destroyed.
    releaseProgramming();
    m_updateManager.reset();
    // The function given to this updater uses the gate and the session, so the updater goes before
    // the handle is closed and the simulated adapter is destroyed.
    m_mcuUpdater.reset();
    if (m_handle)
        BRIVET_Close(m_handle);
    m_sim.reset();
    tearDownUpdateTestEnvironment();
}

QString UpdatePopupsRig::serverHost() const
{
    return m_server->hostPort();
}

void UpdatePopupsRig::serveStalledManifest()
{
    // Blanks, which JSON allows before a document, one at a time: the reply's transfer limit
    // never runs out while they come, and the check ends only when the connection is cut.
    HttpRoute route = HttpRoute::ok(QByteArray(100000, ' '));
    // One byte every 250 ms stretches the 100000 blanks over 25000 seconds, almost seven hours.
    route.dripBytes = 1;
    route.dripIntervalMs = 250;
    m_server->setRoute(kManifestPath, route);
}

void UpdatePopupsRig::dropConnections()
{
    m_server->dropConnections();
}

void UpdatePopupsRig::serveNewVersions()
{
    const QJsonObject pc{{"version_name", "1.0.6"},
                         {"download_url", m_server->url(kInstallerPath)},
                         {"checksum_type", "SHA256"},
                         // Not the installer's: the download fails its verification.
                         {"checksum", QString::fromLatin1(hexDigest("other bytes", QCryptographicHash::Sha256))},
                         {"release_notes", QJsonObject{{"zh", "1、新增报文统计导出。\n2、修复总线负载显示。"},
                                                       {"en", "1. Frame statistics export.\n2. Bus load display fixed."}}}};
    const QJsonObject mcu{{"version_name", "v1.3.0"},
                          {"download_url", m_server->url(kImagePath)},
                          {"checksum_type", "SHA256"},
                          {"checksum", QString::fromLatin1(hexDigest(m_image, QCryptographicHash::Sha256))}};
    // The path is the one serveStalledManifest() uses, so the manifest has one route that these
    // two functions set in turn.
    m_server->setRoute(kManifestPath, HttpRoute::ok(QJsonDocument(QJsonObject{{"pc", pc}, {"mcu", mcu}}).toJson()));
}

void UpdatePopupsRig::holdInstallerAtHalf()
{
    // In chunks: the network reply reports progress at most every so often, and the last
    // chunk before the hold must be reported.
    HttpRoute route = HttpRoute::ok(m_installer);
    // Half of 262144 bytes is 131072, which goes out as eight chunks of 16384 before the hold.
    route.holdAfterBytes = int(m_installer.size() / 2);
    route.dripBytes = 16 * 1024;
    route.dripIntervalMs = 150;
    m_server->setRoute(kInstallerPath, route);
}

void UpdatePopupsRig::serveWholeInstaller()
{
    m_server->setRoute(kInstallerPath, HttpRoute::ok(m_installer));
}

int UpdatePopupsRig::requestCount(const QString &path) const
{
    return m_server->requestCount(path);
}

bool UpdatePopupsRig::installerSaved() const
{
    return QFile::exists(UpdateManager::installerPath());
}

bool UpdatePopupsRig::openAdapter()
{
    if (m_handle)
        return true;
    m_sim->firmware->setIapVersion(0x01020003);
    m_sim->firmware->setReplugAfterReset(0);
    m_handle = openSession();
    // A failed open leaves 0 in m_handle, and the updater is then told the same as after
    // closeAdapter().
    m_mcuUpdater->setDeviceSession(m_handle);
    return m_handle != 0;
}

void UpdatePopupsRig::closeAdapter()
{
    if (m_handle)
        BRIVET_Close(m_handle);
    m_handle = 0;
    m_mcuUpdater->setDeviceSession(0);
}

void UpdatePopupsRig::holdProgrammingAt(int offset)
{
    std::lock_guard<std::mutex> lock(m_gateMutex);
    // Offset and flag change under one lock, so the worker never sees a closed gate with the
    // previous offset. A packet that has already passed is not called back, so the hold must be
    // set before the worker gets there.
    m_holdOffset = quint32(offset);
    m_gateOpen = false;
}

void UpdatePopupsRig::releaseProgramming()
{
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_gateOpen = true;
        m_holdOffset = 0xFFFFFFFFu;
    }
    // Notifying after the lock is released lets the woken worker take the mutex at once. The gate
    // then stays open until the next holdProgrammingAt().
    m_gateChanged.notify_all();
}

int UpdatePopupsRig::adapterCommits() const
{
    return m_sim->firmware->iapCommits();
}
