// The firmware update over the start-up wiring: the real device manager and firmware updater
// on the SDK's own functions and the simulated adapter, whose firmware store checks size and
// CRC at END. A successful run ends with the device manager closing the session on the
// updater's request; while the updater programs, the device manager starts no other adapter
// command and keeps the session open.
#include "../../sdk/usb/usbtestsupport.h"
#include "../update/updatetestenv.h"

#include "appconfig.h"
#include "brivet_api.h"
#include "brivetmanager.h"
#include "canaggregatemodel.h"
#include "cantracehistory.h"
#include "mcuupdater.h"
#include "updatemanifest.h"
#include "usbos.h"
#include "wireapplication.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const QString kBusyText = QStringLiteral("固件升级中，设备命令暂不可用");
const QString kSuccessText = QStringLiteral("MCU固件升级完成，固件大小及CRC32校验成功。");
const QString kAbortText = QStringLiteral("设备已断开，固件升级已中止。");

QByteArray testImage(int size)
{
    QByteArray out(size, '\0');
    QRandomGenerator rng(7);
    for (int i = 0; i < size; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

// Commands other than firmware programming that the adapter received.
int otherCommands(const SimulatedFirmware &fw)
{
    int n = 0;
    for (const QByteArray &c : fw.receivedCommands()) {
        const quint8 code = quint8(c.at(2));
        n += code == 0x12 || code == 0x13 || code == 0x14 || code == 0x15 || code == 0x16 || code == 0x18 ? 1 : 0;
    }
    return n;
}

int countCode(const SimulatedFirmware &fw, quint8 code)
{
    int n = 0;
    for (const QByteArray &c : fw.receivedCommands())
        n += quint8(c.at(2)) == code ? 1 : 0;
    return n;
}

// The updater takes the server address at construction.
std::unique_ptr<McuUpdater> updaterOn(const LocalHttpServer &server)
{
    UpdateManifest::setServer(server.hostPort());
    auto updater = std::make_unique<McuUpdater>();
    UpdateManifest::setServer(QString());
    return updater;
}

// The objects the application builds, in its order, wired as at start-up.
struct Rig
{
    explicit Rig(const QString &ini)
        : config(nullptr, ini)
    {
        objects.manager = &manager;
        objects.aggregate = &aggregate;
        objects.config = &config;
        objects.firmware = &firmware;
        wireApplication(objects);
        QObject::connect(&manager, &BrivetManager::statusMessageUpdated, &manager,
                         [this](const QString &m) { managerMessages << m; });
        QObject::connect(&manager, &BrivetManager::connectionStateChanged, &manager,
                         [this](bool on) { events << (on ? QStringLiteral("connected") : QStringLiteral("closed")); });
        QObject::connect(&firmware, &McuUpdater::statusMessage, &firmware,
                         [this](const QString &m) { firmwareMessages << m; });
        QObject::connect(&firmware, &McuUpdater::upgradeFinished, &firmware, [this](bool ok, const QString &m) {
            finished << qMakePair(ok, m);
            events << QStringLiteral("finished");
        });
        QObject::connect(&firmware, &McuUpdater::disconnectDeviceRequested, &firmware,
                         [this] { events << QStringLiteral("disconnect requested"); });
        QObject::connect(&firmware, &McuUpdater::canCancelChanged, &firmware, [this] { ++canCancelSignals; });
    }
    ~Rig()
    {
        firmwarePtr.reset();
        manager.disconnectDevice();
    }

    bool connectAdapter()
    {
        manager.toggleConnection(false, 0, 500000, 6, 15, 4, 4);
        return manager.isConnected() && manager.sessionHandle() != 0;
    }
    // Connects and reads the manifest's firmware entry, whose version the programming announces.
    bool prepare()
    {
        if (!connectAdapter())
            return false;
        const QString imagePath = QStringLiteral("/fw/brivet_fw.bin");
        server.setRoute(imagePath, HttpRoute::ok(image));
        const QJsonObject mcu{{"version_name", "v1.3.0"},
                              {"download_url", server.url(imagePath)},
                              {"checksum_type", "SHA256"},
                              {"checksum", QString::fromLatin1(hexDigest(image, QCryptographicHash::Sha256))}};
        server.setRoute(QStringLiteral("/brivet/version.json"),
                        HttpRoute::ok(QJsonDocument(QJsonObject{{"mcu", mcu}}).toJson()));
        firmware.checkMcuUpdate();
        return QTest::qWaitFor([this] { return !firmware.checking(); }, 20000)
               && firmware.remoteVersion() == QStringLiteral("v1.3.0");
    }
    bool startFromCacheFile()
    {
        QDir().mkpath(QFileInfo(McuUpdater::imagePath()).absolutePath());
        QFile f(McuUpdater::imagePath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(image);
        f.close();
        firmware.startUpgrade(McuUpdater::imagePath());
        return firmware.isBusy();
    }
    bool waitClosed()
    {
        return QTest::qWaitFor([this] { return !finished.isEmpty() && !firmware.isBusy() && !manager.isConnected(); },
                               30000);
    }

    SimulatedRig sim;
    LocalHttpServer server{LocalHttpServer::Mode::Https};
    BrivetManager manager;
    CanAggregateModel aggregate;
    AppConfig config;
    std::unique_ptr<McuUpdater> firmwarePtr = updaterOn(server);
    McuUpdater &firmware = *firmwarePtr;
    ApplicationObjects objects;
    QByteArray image = testImage(4096);
    QStringList managerMessages;
    QStringList firmwareMessages;
    QStringList events;
    QList<QPair<bool, QString>> finished;
    int canCancelSignals = 0;
};

} // namespace

class tst_FirmwareUpdateWiring : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;
    QString ini() { return m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++m_files)); }

    // After a successful run: the device manager closed the session once the updater had asked,
    // and the updater, no longer busy, only let go of the handle.
    void verifyClosedOnRequest(Rig &rig)
    {
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{true, kSuccessText}}));
        // The session closes once: on the request, or just before it when the poll saw the
        // adapter restart before the updater's own finish was handled.
        const QStringList after = rig.events.mid(rig.events.indexOf(QStringLiteral("finished")));
        const bool onRequest = after == QStringList{"finished", "disconnect requested", "closed"};
        const bool byThePoll = after == QStringList{"finished", "disconnect requested"}
            && rig.events.count(QStringLiteral("closed")) == 1;
        QVERIFY2(onRequest || byThePoll, qPrintable(rig.events.join(QStringLiteral(", "))));
        QCOMPARE(rig.manager.sessionHandle(), quint64(0));
        // The request, or the poll that sees the adapter restart first; either way after the
        // updater has finished.
        QVERIFY(rig.managerMessages.contains(QStringLiteral("成功关闭设备")));
        QVERIFY(!rig.firmwareMessages.contains(kAbortText));
        QCOMPARE(rig.firmwareMessages.last(), kSuccessText);
        QVERIFY(!rig.firmware.isBusy());
        QVERIFY(!rig.manager.isFirmwareUpdateBusy());
        QCOMPARE(rig.sim.firmware->iapCommittedImage(), rig.image);
        QCOMPARE(rig.sim.firmware->iapCommits(), 1);
        QCOMPARE(countCode(*rig.sim.firmware, 0xA0), 1);

        // The handle is gone: the updater now asks for a connection and sends nothing.
        const int before = int(rig.sim.firmware->receivedCommands().size());
        rig.firmwareMessages.clear();
        rig.firmware.checkMcuVersion();
        QCOMPARE(rig.firmwareMessages,
                 QStringList{QStringLiteral("未连接 BRIVET 设备，请先连接设备后再进行固件升级。")});
        QCOMPARE(int(rig.sim.firmware->receivedCommands().size()), before);
    }

private slots:
    void initTestCase()
    {
        setUpUpdateTestEnvironment();
        CanTraceHistory::setDefaultFoldersForTesting(m_dir.filePath(QStringLiteral("trace-cache")), QString());
    }
    void cleanupTestCase()
    {
        CanTraceHistory::resetDefaultFoldersForTesting();
        tearDownUpdateTestEnvironment();
    }

    void successClosesTheSessionOnRequest()
    {
        Rig rig(ini());
        QVERIFY(rig.prepare());
        QVERIFY2(rig.startFromCacheFile(), qPrintable(rig.firmwareMessages.join('|')));
        QVERIFY(rig.manager.isFirmwareUpdateBusy());
        QVERIFY(rig.waitClosed());
        verifyClosedOnRequest(rig);
        QVERIFY(!QFile::exists(McuUpdater::imagePath()));
    }

    // The reset restarts the adapter, whose link drops; the device manager's poll may close the
    // session before the updater has handled its worker's finish, or the finish comes first and
    // the session closes on the updater's request. Each order is forced here; both end in
    // success alone.
    void successAloneWhicheverClosesFirst_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::addRow("the restart closes the session before the finish") << true;
        QTest::addRow("the finish comes before the session closes") << false;
    }
    void successAloneWhicheverClosesFirst()
    {
        QFETCH(bool, closeFirst);
        Rig rig(ini());
        QVERIFY(rig.prepare());
        std::atomic<bool> closed{false};
        connect(&rig.manager, &BrivetManager::connectionStateChanged, this, [&closed](bool on) {
            if (!on)
                closed = true;
        });
        if (closeFirst) {
            // The worker returns from the reset only once the session is gone, so its finish
            // reaches the updater after the close.
            rig.firmware.setIapFunction([&closed](quint64 handle, quint32 op, quint32 a, quint32 b,
                                                  const quint8 *data, quint32 length, quint32 *version,
                                                  qint32 timeoutMs) {
                const int result = BRIVET_Iap(handle, op, a, b, data, length, version, timeoutMs);
                if (op == 4) {
                    for (int i = 0; i < 20000 && !closed.load(); ++i)
                        QThread::msleep(1);
                }
                return result;
            });
        } else {
            rig.sim.firmware->holdResetUnplug(true);
        }
        QVERIFY(rig.startFromCacheFile());
        QVERIFY(rig.waitClosed());
        if (!closeFirst)
            rig.sim.firmware->releaseResetUnplug();
        const qsizetype finishedAt = rig.events.indexOf(QStringLiteral("finished"));
        const qsizetype closedAt = rig.events.indexOf(QStringLiteral("closed"), 1);
        QVERIFY2(closeFirst == (closedAt < finishedAt), qPrintable(rig.events.join(QStringLiteral(", "))));
        verifyClosedOnRequest(rig);
    }

    // Each call that would exchange a command with the adapter, or reopen the session, between
    // two programming packets.
    void adapterCommandsRefusedWhileProgramming_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addRow("hardware filter read") << "filter-read";
        QTest::addRow("hardware filter apply") << "filter-apply";
        QTest::addRow("termination switch") << "termination";
        QTest::addRow("classic detection") << "classic-scan";
        QTest::addRow("CAN FD detection") << "fd-scan";
        QTest::addRow("connect button") << "toggle";
    }
    void adapterCommandsRefusedWhileProgramming()
    {
        QFETCH(QString, call);
        Rig rig(ini());
        QVERIFY(rig.prepare());
        const quint64 handle = rig.manager.sessionHandle();
        QList<bool> termination;
        connect(&rig.manager, &BrivetManager::terminalResistorChanged, this, [&](bool on) { termination << on; });
        QList<QVariantMap> fdReports;
        connect(&rig.manager, &BrivetManager::fdBaudFinished, this, [&](const QVariantMap &r) { fdReports << r; });
        const int commandsBefore = otherCommands(*rig.sim.firmware);

        QVERIFY(rig.startFromCacheFile());
        // Nothing has run the event loop since the start, so the updater is still busy here.
        rig.managerMessages.clear();
        QVariantMap result;
        if (call == "filter-read") {
            result = rig.manager.readHardwareFilter();
        } else if (call == "filter-apply") {
            const QVariantMap rule{{"extended", false}, {"canId", "100"}, {"mask", "7FF"}};
            result = rig.manager.applyHardwareFilter(true, QVariantList{rule});
        } else if (call == "termination") {
            rig.manager.setTerminalResistor(true);
        } else if (call == "classic-scan") {
            rig.manager.startBaudScan(true, 0, 500000, 6, 15, 4, 4);
        } else if (call == "fd-scan") {
            rig.manager.startFdBaudScan(0, 500000, 6, 15, 4, 4);
        } else {
            rig.manager.toggleConnection(false, 0, 500000, 6, 15, 4, 4);
        }
        QVERIFY(rig.firmware.isBusy());

        // The refusal, where the caller looks for it.
        if (call.startsWith("filter")) {
            QCOMPARE(result, (QVariantMap{{"error", kBusyText}}));
            QCOMPARE(rig.managerMessages, QStringList());
        } else if (call == "fd-scan") {
            QCOMPARE(fdReports.size(), 1);
            QCOMPARE(fdReports.first(), (QVariantMap{{"error", kBusyText}}));
        } else {
            QCOMPARE(rig.managerMessages, QStringList{kBusyText});
        }
        QCOMPARE(termination, call == "termination" ? QList<bool>{false} : QList<bool>{});
        // The session the updater programs through stays open and unchanged.
        QVERIFY(rig.manager.isConnected());
        QVERIFY(!rig.manager.baudScanning());
        QCOMPARE(rig.manager.sessionHandle(), handle);

        // The programming runs undisturbed to the end, and no other command went out.
        QVERIFY(rig.waitClosed());
        verifyClosedOnRequest(rig);
        QCOMPARE(otherCommands(*rig.sim.firmware), commandsBefore);
    }

    // Once the updater is idle again the same manager talks to the adapter as before.
    void commandsReturnAfterTheUpdate()
    {
        Rig rig(ini());
        rig.sim.firmware->setReplugAfterReset(0);
        QVERIFY(rig.prepare());
        QVERIFY(rig.startFromCacheFile());
        QVERIFY(rig.waitClosed());
        QVERIFY(QTest::qWaitFor([&rig] { return rig.connectAdapter(); }, 20000));
        const QVariantMap filter = rig.manager.readHardwareFilter();
        QVERIFY2(!filter.contains(QStringLiteral("error")), qPrintable(filter.value("error").toString()));
        QVERIFY(countCode(*rig.sim.firmware, 0x16) >= 1);
    }
};

int main(int argc, char **argv)
{
    usbos::setBackend(UsbBackendKind::Simulated);
    QCoreApplication app(argc, argv);
    tst_FirmwareUpdateWiring tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_firmwareupdatewiring.moc"
