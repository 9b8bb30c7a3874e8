// The firmware updater end to end: the SDK's own BRIVET_Iap over the simulated adapter,
// whose firmware store checks size and CRC-32/MPEG-2 at END and commits only then.

#include "../../sdk/session/sessiontestsupport.h"

#include "mcuupdater.h"
#include "updatemanifest.h"
#include "updatetestenv.h"
#include "usbos.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

namespace {

// Only the host and port come from the test server; this path has to match the one the updater
// itself asks for.
const QString kManifestPath = QStringLiteral("/brivet/version.json");
const QString kImagePath = QStringLiteral("/fw/brivet_fw.bin");

// Low byte first, whatever the host's byte order: 0x01030000 becomes 00 00 03 01.
QByteArray le32(quint32 v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// The fixed seed gives the same bytes on each run, so a failed comparison can be reproduced.
QByteArray testImage(int size)
{
    QByteArray out(size, '\0');
    QRandomGenerator rng(42);
    for (int i = 0; i < size; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

// Keeps the commands 0xF0 to 0xF3 and 0xA0 in arrival order, so other session traffic cannot upset
// an exact comparison. The code is the third byte, after the 5A A5 prefix; a command shorter than
// three bytes would break the index.
QList<QByteArray> iapCommands(const SimulatedFirmware &fw)
{
    QList<QByteArray> out;
    for (const QByteArray &c : fw.receivedCommands()) {
        const quint8 code = quint8(c.at(2));
        if (code == 0xA0 || (code >= 0xF0 && code <= 0xF3))
            out << c;
    }
    return out;
}

// Counts what reached the adapter, including commands whose reply was suppressed.
int countCode(const SimulatedFirmware &fw, quint8 code)
{
    int n = 0;
    for (const QByteArray &c : fw.receivedCommands())
        n += quint8(c.at(2)) == code ? 1 : 0;
    return n;
}

} // namespace

// One adapter, one HTTPS server and one updater per test. The signal handlers capture this rig's
// address, so it must stay where it was built for as long as the updater lives.
struct E2eRig
{
    SimulatedRig sim;
    LocalHttpServer server{LocalHttpServer::Mode::Https};
    std::unique_ptr<McuUpdater> updater;
    // Zero means no open session. Whoever closes the session early must zero this, or the
    // destructor closes it a second time.
    quint64 handle = 0;
    QStringList messages;
    // Holds each emission rather than the last one, so comparing it with a one-element list also
    // catches a repeated signal.
    QList<QPair<bool, QString>> finished;
    // 4096 bytes make 128 full blocks of 32, so there is no short last block.
    QByteArray image = testImage(4096);

    bool start()
    {
        // Reads back as v1.2.3: 01, 02, then 0003. That is older than the v1.3.0 in the manifest,
        // so an update is on offer.
        sim.firmware->setIapVersion(0x01020003);
        handle = openSession();
        if (!handle)
            return false;
        // The host is set before the updater is constructed and replaced straight after, well
        // before checkMcuUpdate() fetches anything.
        UpdateManifest::setServer(server.hostPort());
        updater = std::make_unique<McuUpdater>();
        UpdateManifest::setServer(QString());
        updater->setDeviceSession(handle);
        QObject::connect(updater.get(), &McuUpdater::statusMessage, updater.get(),
                         [this](const QString &m) { messages << m; });
        QObject::connect(updater.get(), &McuUpdater::upgradeFinished, updater.get(),
                         [this](bool ok, const QString &m) { finished << qMakePair(ok, m); });
        server.setRoute(kImagePath, HttpRoute::ok(image));
        // The digest is taken from the image as it is now; changing the image after start() would
        // leave the manifest out of step with it.
        const QJsonObject mcu{{"version_name", "v1.3.0"},
                              {"download_url", server.url(kImagePath)},
                              {"checksum_type", "SHA256"},
                              {"checksum", QString::fromLatin1(hexDigest(image, QCryptographicHash::Sha256))}};
        server.setRoute(kManifestPath, HttpRoute::ok(QJsonDocument(QJsonObject{{"mcu", mcu}}).toJson()));
        updater->checkMcuUpdate();
        // The check is asynchronous, so the event loop has to run here. A timeout and a wrong
        // remote version both give false.
        return QTest::qWaitFor([this] { return !updater->checking(); }, 20000)
               && updater->remoteVersion() == QStringLiteral("v1.3.0");
    }
    bool waitFinished()
    {
        // Waits for the signal and for the busy flag to clear, so that the checks that follow see
        // a settled updater.
        return QTest::qWaitFor([this] { return !finished.isEmpty() && !updater->isBusy(); }, 30000);
    }
    // Programs the image from the cache file, as after a verified download.
    void startFromCacheFile()
    {
        QDir().mkpath(cacheFolder());
        QFile f(McuUpdater::imagePath());
        // A failed QVERIFY leaves only this helper. The calling test carries on and then fails in
        // waitFinished(), since no upgrade was started.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(image);
        // Flushes the buffered bytes to disk before the updater opens the file.
        f.close();
        updater->startUpgrade(McuUpdater::imagePath());
    }
    ~E2eRig()
    {
        // The updater goes first, while its session is still open, so it never outlives the handle
        // it was given.
        updater.reset();
        if (handle)
            BRIVET_Close(handle);
    }
};

class tst_McuUpdaterE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpUpdateTestEnvironment(); }
    void cleanupTestCase() { tearDownUpdateTestEnvironment(); }
    // Runs before each data row too. A failed upgrade keeps its image, which must not leak into
    // the next row.
    void init() { clearCacheFolder(); }

    void programsTheAdapter_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addRow("online from the loopback server") << true;
        QTest::addRow("a local file") << false;
    }
    // Both rows must end in the same byte sequence, whether the image was downloaded or read from
    // disk.
    void programsTheAdapter()
    {
        QFETCH(bool, online);
        E2eRig rig;
        QVERIFY(rig.start());
        rig.sim.firmware->setReplugAfterReset(0);
        rig.updater->checkMcuVersion();
        QCOMPARE(rig.updater->currentVersion(), QStringLiteral("v1.2.3"));
        QVERIFY(rig.updater->hasNewMcuVersion());

        // The device manager's part: close the session when asked, then hand over 0.
        QObject::connect(rig.updater.get(), &McuUpdater::disconnectDeviceRequested, rig.updater.get(), [&rig] {
            BRIVET_Close(rig.handle);
            // Keeps the destructor from closing again, and is the value the test polls for below.
            rig.handle = 0;
            rig.updater->setDeviceSession(0);
        }, Qt::QueuedConnection);
        if (online)
            rig.updater->startOnlineUpgrade();
        else
            rig.startFromCacheFile();
        QVERIFY(rig.waitFinished());
        QCOMPARE(rig.finished,
                 (QList<QPair<bool, QString>>{{true, QStringLiteral("MCU固件升级完成，固件大小及CRC32校验成功。")}}));
        // The queued handler may run after upgradeFinished, hence polling instead of a single
        // comparison.
        QTRY_COMPARE_WITH_TIMEOUT(rig.handle, quint64(0), 10000);
        QVERIFY(!QFile::exists(McuUpdater::imagePath()));

        // Exactly these bytes went to the adapter, in this order.
        const QList<QByteArray> cmds = iapCommands(*rig.sim.firmware);
        // The single version query comes from checkMcuVersion() above; the upgrade adds none.
        QList<QByteArray> expected{QByteArray::fromHex("5aa5f0")};
        // START carries the new version and the size: 00 00 03 01, then 00 10 00 00 for 4096.
        expected << QByteArray::fromHex("5aa5f1") + le32(0x01030000) + le32(quint32(rig.image.size()));
        // Each DATA command holds the offset, a length byte and 32 bytes. The last offset is 4064,
        // and the whole list comes to 132 commands.
        for (int offset = 0; offset < rig.image.size(); offset += 32)
            expected << QByteArray::fromHex("5aa5f2") + le32(quint32(offset)) + QByteArray(1, char(32))
                            + rig.image.mid(offset, 32);
        expected << QByteArray::fromHex("5aa5f3") + le32(quint32(rig.image.size()))
                        + le32(simwire::crc32Mpeg2(rig.image));
        expected << QByteArray::fromHex("5aa5a0");
        QCOMPARE(cmds.size(), expected.size());
        QCOMPARE(cmds, expected);
        QCOMPARE(rig.sim.firmware->iapCommittedImage(), rig.image);
        QCOMPARE(rig.sim.firmware->iapCommits(), 1);

        // After the restart the adapter reports the version START announced.
        QVERIFY(eventually([&rig] { return (rig.handle = openSession()) != 0; }));
        // The restarted adapter has a new session, which the updater must be given before it can
        // query the version again.
        rig.updater->setDeviceSession(rig.handle);
        rig.updater->checkMcuVersion();
        QCOMPARE(rig.updater->currentVersion(), QStringLiteral("v1.3.0"));
        QVERIFY(!rig.updater->hasNewMcuVersion());
    }

    void versionQueryFailures_data()
    {
        QTest::addColumn<bool>("suppress");
        QTest::addRow("no reply") << true;
        QTest::addRow("a reply of another code") << false;
    }
    void versionQueryFailures()
    {
        QFETCH(bool, suppress);
        E2eRig rig;
        QVERIFY(rig.start());
        SimulatedFirmware::ReplyKnobs knobs;
        if (suppress)
            knobs.suppress = true;
        else
            knobs.codeOverride = 0xF1;
        rig.sim.firmware->setReplyKnobs(0xF0, knobs);
        // Drops what the update check in start() reported, so only the query's own message is
        // compared.
        rig.messages.clear();
        rig.updater->checkMcuVersion();
        QCOMPARE(rig.messages, QStringList{"获取MCU版本失败或等待应答超时。"});
        QCOMPARE(rig.updater->currentVersion(), QString());
    }

    void stepFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("endSent");
        QTest::addRow("START status 1") << "start-status" << "IAP START命令发送失败或等待应答超时。" << false;
        QTest::addRow("START no reply") << "start-silent" << "IAP START命令发送失败或等待应答超时。" << false;
        // 0x40 is the third block, after 0x00 and 0x20.
        QTest::addRow("DATA status at 0x40") << "data-status" << "IAP DATA发送失败或等待应答超时，Offset：0x00000040"
                                             << false;
        QTest::addRow("DATA no reply") << "data-silent" << "IAP DATA发送失败或等待应答超时，Offset：0x00000000"
                                       << false;
        QTest::addRow("END mismatch") << "end-status" << "IAP END失败或等待MCU校验应答超时。" << true;
        QTest::addRow("END no reply") << "end-silent" << "IAP END失败或等待MCU校验应答超时。" << true;
    }
    void stepFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(bool, endSent);
        E2eRig rig;
        QVERIFY(rig.start());
        SimulatedFirmware &fw = *rig.sim.firmware;
        SimulatedFirmware::ReplyKnobs silent;
        silent.suppress = true;
        if (fault == "start-status")
            fw.setIapStatus(0xF1, 1);
        else if (fault == "start-silent")
            fw.setReplyKnobs(0xF1, silent);
        else if (fault == "data-status")
            fw.setIapDataStatusAt(0x40, 1);
        else if (fault == "data-silent")
            fw.setReplyKnobs(0xF2, silent);
        else if (fault == "end-status")
            fw.setIapStatus(0xF3, 1);
        else
            fw.setReplyKnobs(0xF3, silent);
        rig.startFromCacheFile();
        QVERIFY(rig.waitFinished());
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{false, message}}));
        // END is counted as sent even when its reply is withheld, which separates the END rows
        // from the earlier failures.
        QCOMPARE(countCode(fw, 0xF3), endSent ? 1 : 0);
        QCOMPARE(countCode(fw, 0xA0), 0);
        // A lost END reply does not undo the adapter's commit; the updater still reports the
        // failure and sends no reset.
        QCOMPARE(fw.iapCommits(), fault == "end-silent" ? 1 : 0);
        QVERIFY(QFile::exists(McuUpdater::imagePath())); // kept for another attempt
        // Blocks 0x00, 0x20 and 0x40 went out once each: the refused block is not retried and
        // nothing follows it.
        if (fault == "data-status")
            QCOMPARE(countCode(fw, 0xF2), 3);
    }

    void cancelBeforeTheCommit()
    {
        E2eRig rig;
        QVERIFY(rig.start());
        SimulatedFirmware &fw = *rig.sim.firmware;
        SimulatedFirmware::ReplyKnobs slow;
        slow.delayMs = 5; // stands for the adapter's flash write
        // At 5 ms a reply, 128 blocks take over half a second, which leaves room to cancel
        // partway.
        fw.setReplyKnobs(0xF2, slow);
        rig.startFromCacheFile();
        QTRY_VERIFY_WITH_TIMEOUT(countCode(fw, 0xF2) >= 3, 20000);
        rig.updater->cancelUpgrade();
        QVERIFY(rig.waitFinished());
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{
                                   {false, QStringLiteral("固件升级已取消，未提交新固件，可重新开始升级。")}}));
        // Fewer than 128 blocks shows that the cancel interrupted the transfer and did not merely
        // skip END.
        QVERIFY(countCode(fw, 0xF2) < rig.image.size() / 32);
        QCOMPARE(countCode(fw, 0xF3), 0);
        QCOMPARE(countCode(fw, 0xA0), 0);
        QCOMPARE(fw.iapCommits(), 0);
    }

    void linkDropDuringData()
    {
        E2eRig rig;
        QVERIFY(rig.start());
        SimulatedFirmware &fw = *rig.sim.firmware;
        SimulatedFirmware::ReplyKnobs slow;
        slow.delayMs = 5;
        fw.setReplyKnobs(0xF2, slow);
        rig.startFromCacheFile();
        QTRY_VERIFY_WITH_TIMEOUT(countCode(fw, 0xF2) >= 3, 20000);
        SimulatedRig::sim().unplug(rig.sim.device);
        QVERIFY(rig.waitFinished());
        QCOMPARE(rig.finished.size(), 1);
        QVERIFY(!rig.finished[0].first);
        const QString m = rig.finished[0].second;
        // Either the failing DATA step or the disconnect notice may be noticed first, and the
        // block in flight varies, so both messages are accepted and the offset is left open.
        QVERIFY2(m.startsWith(QStringLiteral("IAP DATA发送失败或等待应答超时，Offset：0x"))
                     || m == QStringLiteral("设备已断开，固件升级已中止。"),
                 qPrintable(m));
        QCOMPARE(countCode(fw, 0xF3), 0);
        QCOMPARE(countCode(fw, 0xA0), 0);
        QVERIFY(!rig.updater->isBusy());
    }
};

int main(int argc, char **argv)
{
    // Must come before any session is opened, so that the tests talk to the simulated adapter and
    // not to real USB hardware.
    usbos::setBackend(UsbBackendKind::Simulated);
    // Queued slots, timers and the waits in the tests need an application object for their event
    // loop.
    QCoreApplication app(argc, argv);
    tst_McuUpdaterE2e tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_mcuupdater_e2e.moc"
