/*
 * Runs the firmware updater end to end without hardware: an HTTPS server on the loopback address
 * hands out the manifest and the image, and an in-process adapter takes the IAP calls. McuRig ties
 * these to one updater and collects its signals; a typical test sets a route or a fault, checks
 * the manifest, starts an upgrade and compares the messages, the results and the recorded calls.
 * The manifest check has to come first, because it supplies the version number, address and
 * checksum. The server answers from the test's own thread, so waits during a request must run the
 * event loop. In expected call lists, 0 is the version query, 1 START, 2 DATA, 3 END and 4 the
 * reset.
 */
#include "fakeiapadapter.h"
#include "mcuupdater.h"
#include "updatemanifest.h"
#include "updatetestenv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace {

// The path the updater itself asks for on the configured server, so a manifest route set anywhere
// else would be answered with 404. The image path below is free to choose, since the manifest
// carries it.
const QString kManifestPath = QStringLiteral("/brivet/version.json");
const QString kImagePath = QStringLiteral("/fw/brivet_fw.bin");
// These texts are compared in full with what the updater emits, so a change of wording there has
// to be repeated here.
const QString kNotConnected = QStringLiteral("未连接 BRIVET 设备，请先连接设备后再进行固件升级。");
const QString kBusy = QStringLiteral("MCU固件升级正在进行中，请稍候...");
const QString kDisconnected = QStringLiteral("设备已断开，固件升级已中止。");
const QString kCancelNotice = QStringLiteral("正在取消：等待当前数据包结束后停止，不再提交固件（最长约 3 秒）...");
const QString kCancelled = QStringLiteral("固件升级已取消，未提交新固件，可重新开始升级。");
const QString kSuccess = QStringLiteral("MCU固件升级完成，固件大小及CRC32校验成功。");

// Puts the four values in as given, with no check, so a test can pass an empty version, a bad
// address or an unknown checksum type. The empty pc node sits beside mcu and must not disturb the
// firmware check.
QByteArray mcuManifest(const QString &version, const QString &url, const QString &type, const QString &checksum)
{
    const QJsonObject mcu{{"version_name", version}, {"download_url", url}, {"checksum_type", type}, {"checksum", checksum}};
    return QJsonDocument(QJsonObject{{"pc", QJsonObject()}, {"mcu", mcu}}).toJson();
}

// The same size and seed give the same bytes on each call. Tests rely on this when they build the
// image again instead of keeping it, as checksumGate does with image(80), whose digests were
// computed in its data function.
QByteArray image(int size, quint32 seed = 1)
{
    QByteArray out(size, '\0');
    QRandomGenerator rng(seed);
    for (int i = 0; i < size; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

QString sha256(const QByteArray &data)
{
    return QString::fromLatin1(hexDigest(data, QCryptographicHash::Sha256));
}

// A failed QVERIFY or QCOMPARE returns from this helper only: the test is marked as failed, but
// its body carries on. The parent folder is created first because opening a file does not create
// directories.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), qint64(data.size()));
}

} // namespace

// One firmware updater on a fake adapter and a loopback server, with what it said.
struct McuRig
{
    // Declared before the updater, as is the fake, so both are destroyed after it. The function
    // given to the updater holds a pointer to the fake, which must stay valid until the worker has
    // ended.
    LocalHttpServer server{LocalHttpServer::Mode::Https};
    FakeIapAdapter fake;
    std::unique_ptr<McuUpdater> updater;
    QStringList messages;
    // One entry for each upgradeFinished. Tests compare the whole list, so a second result for the
    // same attempt fails them as surely as a wrong one.
    QList<QPair<bool, QString>> finished;
    QList<int> progress;
    QList<QThread *> finishedThreadsDone; // set when upgradeFinished saw the worker ended

    // Without an argument the updater is pointed at this rig's own server. An argument replaces
    // that even when it is an empty string, which is how a test gets an updater with no server
    // configured.
    explicit McuRig(const std::optional<QString> &setting = std::nullopt)
    {
        // The server setting is global, so it is set just for the construction of the updater and
        // cleared straight after. This works because the updater takes the setting when it is
        // built; one that read it later would find it empty.
        UpdateManifest::setServer(setting ? *setting : server.hostPort());
        updater = std::make_unique<McuUpdater>();
        UpdateManifest::setServer(QString());
        updater->setIapFunction(fake.fn());
        // The fake answers -2 to a handle other than openHandle, so the session has to be opened
        // with that same value before a call can succeed.
        updater->setDeviceSession(fake.openHandle);
        // With the updater as context, the lambda runs in the updater's thread and the connection
        // ends with the updater. The lists are therefore filled and read in one thread and need no
        // lock.
        QObject::connect(updater.get(), &McuUpdater::statusMessage, updater.get(),
                         [this](const QString &m) { messages << m; });
        QObject::connect(updater.get(), &McuUpdater::upgradeFinished, updater.get(),
                         [this](bool ok, const QString &m) { finished << qMakePair(ok, m); });
        QObject::connect(updater.get(), &McuUpdater::progressChanged, updater.get(),
                         [this] { progress << updater->progress(); });
    }

    // Publishes an image and the manifest that names it. The checksum is taken as given and not
    // computed from the body, so the two can be made to disagree. The manifest stays on the rig's
    // own server even when the image is placed on another.
    void serve(const QString &version, const QByteArray &body, const QString &type, const QString &checksum,
               HttpRoute route = HttpRoute(), LocalHttpServer *imageServer = nullptr)
    {
        // A route that brings its own body keeps it, and an error status is not given the image as
        // its text. Only a plain 200 route with nothing in it is filled with the body argument.
        if (route.body.isEmpty() && route.status == 200)
            route.body = body;
        LocalHttpServer &host = imageServer ? *imageServer : server;
        host.setRoute(kImagePath, route);
        server.setRoute(kManifestPath, HttpRoute::ok(mcuManifest(version, host.url(kImagePath), type, checksum)));
    }
    // True means only that the check has ended, not that it succeeded: a manifest that cannot be
    // parsed gives true as well. False means that 20 seconds went by with the check still running.
    bool checkManifest()
    {
        updater->checkMcuUpdate();
        return QTest::qWaitFor([this] { return !updater->checking(); }, 20000);
    }
    // The count covers the life of the rig, so a second attempt has to wait for 2; with 1 it could
    // return on the first attempt's result. Waiting for the busy state to clear as well means the
    // caller sees the updater idle again.
    bool waitFinished(int count = 1)
    {
        return QTest::qWaitFor([this, count] { return finished.size() >= count && !updater->isBusy(); }, 30000);
    }
    // True also for an upgrade that failed, so callers still have to look at finished. It does not
    // suit a start that is refused with a status message alone: no result would arrive and the
    // wait would run its full 30 seconds. Those tests call startOnlineUpgrade directly.
    bool runOnline()
    {
        if (!checkManifest())
            return false;
        updater->startOnlineUpgrade();
        return waitFinished();
    }
    // Offsets in the order the calls were made, including a DATA call that the fake refused, since
    // it records a call before judging it.
    QList<quint32> dataOffsets() const
    {
        QList<quint32> out;
        for (const FakeIapAdapter::Call &c : fake.calls())
            if (c.op == 2)
                out << c.a;
        return out;
    }
};

class tst_McuUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpUpdateTestEnvironment(); }
    void cleanupTestCase() { tearDownUpdateTestEnvironment(); }
    // Qt Test calls this before each data row, not once per test, so a check that the image file
    // is absent does not depend on what the row before it left behind.
    void init() { clearCacheFolder(); }

    // The number holds major in the top 8 bits, minor in the next 8 and patch in the low 16, so
    // 1.2.3 gives 0x01020003. That is why 255 and 65535 are the limits: 256 as major or minor, or
    // 65536 as patch, would spill into the field above.
    void versionText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint32>("number");
        QTest::addRow("plain") << "1.2.3" << true << 0x01020003u;
        QTest::addRow("v") << "v1.2.3" << true << 0x01020003u;
        QTest::addRow("V") << "V1.2.3" << true << 0x01020003u;
        QTest::addRow("blanks") << " 1.2.3 " << true << 0x01020003u;
        QTest::addRow("largest patch") << "1.2.65535" << true << 0x0102FFFFu;
        // Zero is a valid parse as well as the value returned on failure, so a caller has to look
        // at the flag and not at the number.
        QTest::addRow("zero") << "0.0.0" << true << 0u;
        QTest::addRow("two parts") << "1.2" << false << 0u;
        QTest::addRow("four parts") << "1.2.3.4" << false << 0u;
        QTest::addRow("empty part") << "1..3" << false << 0u;
        QTest::addRow("doubled v") << "vv1.2.3" << false << 0u;
        QTest::addRow("major 256") << "256.0.0" << false << 0u;
        QTest::addRow("minor 256") << "1.256.0" << false << 0u;
        QTest::addRow("patch 65536") << "1.2.65536" << false << 0u;
        QTest::addRow("empty") << "" << false << 0u;
        QTest::addRow("letters") << "1.2.x" << false << 0u;
    }
    void versionText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(quint32, number);
        McuUpdater u;
        // Starts as the opposite of the expected flag, so a parser that returns without writing it
        // fails the row.
        bool parsed = !ok;
        QCOMPARE(u.versionStringToNumber(text, &parsed), number);
        QCOMPARE(parsed, ok);
    }

    // The way back from number to text adds a leading v. In the last case the bytes 0xFF and 0xFF
    // become 255 each and the low half 0x0001 becomes 1.
    void versionNumberText()
    {
        McuUpdater u;
        QCOMPARE(u.versionNumberToString(0x0102FFFFu), QStringLiteral("v1.2.65535"));
        QCOMPARE(u.versionNumberToString(0), QStringLiteral("v0.0.0"));
        QCOMPARE(u.versionNumberToString(0xFFFF0001u), QStringLiteral("v255.255.1"));
    }

    void crc_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint32>("crc"); // 0: compare with the reference
        // With no data the CRC is still at its starting value, since this variant applies no final
        // XOR.
        QTest::addRow("empty") << QByteArray() << 0xFFFFFFFFu;
        QTest::addRow("check value") << QByteArray("123456789") << 0x0376E6E7u;
        // Lengths 1 to 9 and 1000 to 1003 leave every remainder modulo 4, for short and long input
        // alike. The length is also the seed, so a failing row can be repeated with the same
        // bytes.
        for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 1000, 1001, 1002, 1003})
            QTest::addRow("random %d bytes", n) << image(n, quint32(n)) << 0u;
    }
    void crc()
    {
        QFETCH(QByteArray, data);
        QFETCH(quint32, crc);
        McuUpdater u;
        // A zero in the row selects the bitwise reference. The two fixed rows have nonzero results
        // and so do not depend on the reference being right.
        QCOMPARE(u.calculateCrc32(data), crc ? crc : referenceCrc32Mpeg2(data));
    }

    // The packed numbers are compared, not the texts: 1.2.4 is 0x01020004, which is above
    // 0x01020003 but below 0x01030000. Without a number on both sides no update is offered, so
    // 9.9.9 does not count as newer while the adapter's version is unread, nor does 1.2.4-beta.
    void newVersionState_data()
    {
        QTest::addColumn<bool>("readAdapter");
        QTest::addColumn<quint32>("adapter");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("newer");
        QTest::addRow("server newer") << true << 0x01020003u << "1.2.4" << true;
        QTest::addRow("equal") << true << 0x01020004u << "v1.2.4" << false;
        QTest::addRow("server older") << true << 0x01030000u << "1.2.4" << false;
        QTest::addRow("server text unparsable") << true << 0x01020003u << "1.2.4-beta" << false;
        QTest::addRow("adapter not read") << false << 0u << "9.9.9" << false;
    }
    void newVersionState()
    {
        QFETCH(bool, readAdapter);
        QFETCH(quint32, adapter);
        QFETCH(QString, server);
        QFETCH(bool, newer);
        McuRig rig;
        rig.fake.version = adapter;
        // The one-byte image is only there to complete the manifest; this test starts no upgrade,
        // so it is not downloaded.
        rig.serve(server, "x", "SHA256", sha256("x"));
        QSignalSpy current(rig.updater.get(), &McuUpdater::currentVersionChanged);
        if (readAdapter) {
            rig.updater->checkMcuVersion();
            rig.updater->checkMcuVersion();
            QCOMPARE(current.count(), 2); // also when the text stays the same
            QCOMPARE(rig.updater->currentVersion(), rig.updater->versionNumberToString(adapter));
        }
        QVERIFY(rig.checkManifest());
        QCOMPARE(rig.updater->remoteVersion(), server);
        QCOMPARE(rig.updater->hasNewMcuVersion(), newer);
        QCOMPARE(rig.messages.last(), QStringLiteral("服务器MCU最新版本：%1").arg(server));
        if (newer) {
            // The flag is read before the event loop runs again, so it must have been cleared
            // inside the call and not when the reply arrives. Once the same manifest has been read
            // again, the flag comes back.
            rig.updater->checkMcuUpdate(); // a new check starts by clearing it
            QVERIFY(!rig.updater->hasNewMcuVersion());
            QTRY_VERIFY_WITH_TIMEOUT(!rig.updater->checking(), 20000);
            QVERIFY(rig.updater->hasNewMcuVersion());
        }
    }

    // The list of messages holds the failure alone, so the successful query before it must have
    // been silent. The text from that first query has to survive the second.
    void versionQueryFailureKeepsTheVersion()
    {
        McuRig rig;
        rig.updater->checkMcuVersion();
        QCOMPARE(rig.updater->currentVersion(), QStringLiteral("v1.2.3"));
        rig.fake.versionResult = -6;
        rig.updater->checkMcuVersion();
        QCOMPARE(rig.messages, QStringList{"获取MCU版本失败或等待应答超时。"});
        QCOMPARE(rig.updater->currentVersion(), QStringLiteral("v1.2.3"));
        // The query runs inside checkMcuVersion, so its call is on record as soon as that returns.
        // Its timeout is also the longest the calling thread is held up, which is why the short
        // value of 1000 ms is checked.
        const FakeIapAdapter::Call c = rig.fake.calls().last();
        QCOMPARE(c.op, 0u);
        QCOMPARE(c.timeoutMs, 1000);
        QCOMPARE(c.thread, QThread::currentThread()); // the GUI thread waits for it
    }

    // Five calls must give exactly four notices and no result, and the fake must see no command. A
    // file that exists is passed to startUpgrade, so a bad path cannot be what stops it.
    void everyInvokableNeedsADevice()
    {
        McuRig rig;
        rig.serve("1.3.0", "x", "SHA256", sha256("x"));
        rig.updater->setDeviceSession(0);
        QTemporaryDir dir;
        writeFile(dir.filePath("fw.bin"), "abc");
        rig.updater->checkMcuUpdate();
        rig.updater->checkMcuVersion();
        rig.updater->startOnlineUpgrade();
        rig.updater->startUpgrade(dir.filePath("fw.bin"));
        rig.updater->cancelUpgrade();
        QCOMPARE(rig.messages, QStringList(4, kNotConnected));
        QVERIFY(rig.fake.calls().isEmpty());
        QCOMPARE(rig.server.requests(), QStringList());
        QVERIFY(!rig.updater->isBusy());
        QVERIFY(rig.finished.isEmpty());
    }

    // An array is valid JSON but not an object, and is reported like text that does not parse. An
    // mcu entry of the wrong type is treated like one that is absent.
    void manifestFailures_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<QString>("message");
        QTest::addRow("not JSON") << HttpRoute::ok("nonsense") << "MCU固件版本JSON解析失败。";
        QTest::addRow("array root") << HttpRoute::ok("[]") << "MCU固件版本JSON解析失败。";
        QTest::addRow("mcu is a string") << HttpRoute::ok(R"({"mcu":"x"})") << "版本配置中未找到mcu节点。";
        QTest::addRow("no mcu") << HttpRoute::ok("{}") << "版本配置中未找到mcu节点。";
        QTest::addRow("empty version") << HttpRoute::ok(mcuManifest("", "https://h/fw.bin", "MD5", "ab"))
                                       << "服务器未提供MCU固件版本号。";
        // Only the beginning of this message is fixed; the text of the network error follows it,
        // so the test compares with startsWith.
        QTest::addRow("HTTP 500") << HttpRoute::error(500, "Internal Server Error") << "获取MCU固件版本失败：";
    }
    void manifestFailures()
    {
        QFETCH(HttpRoute, route);
        QFETCH(QString, message);
        McuRig rig;
        rig.server.setRoute(kManifestPath, route);
        QSignalSpy checking(rig.updater.get(), &McuUpdater::checkingChanged);
        QVERIFY(rig.checkManifest());
        // One change when the check starts and one when it ends. A failure path that left the
        // checking state set would show 1 here and block later checks.
        QCOMPARE(checking.count(), 2);
        QCOMPARE(rig.messages.size(), 2);
        QCOMPARE(rig.messages[0], QStringLiteral("正在连接服务器获取MCU固件版本..."));
        QVERIFY2(rig.messages[1].startsWith(message), qPrintable(rig.messages[1]));
        QVERIFY(!rig.updater->hasNewMcuVersion());
    }

    void checkWhileCheckingAndWithoutServer()
    {
        McuRig rig;
        // A stalled route keeps the first check open, so the second one is sure to meet it. The
        // second must add its notice and leave the running check alone.
        HttpRoute stall;
        stall.stall = true;
        rig.server.setRoute(kManifestPath, stall);
        rig.updater->checkMcuUpdate();
        rig.updater->checkMcuUpdate();
        QCOMPARE(rig.messages, QStringList({"正在连接服务器获取MCU固件版本...", "正在检测MCU固件版本，请稍候..."}));

        // An engaged but empty setting. The check is refused before the checking state changes,
        // hence no signal, and an upgrade started afterwards finds no server version to work with.
        McuRig none{QString()};
        QSignalSpy checking(none.updater.get(), &McuUpdater::checkingChanged);
        none.updater->checkMcuUpdate();
        QCOMPARE(none.messages, QStringList{"未配置更新服务器，无法检查更新。"});
        QCOMPARE(checking.count(), 0);
        none.updater->startOnlineUpgrade();
        QCOMPARE(none.messages.last(), QStringLiteral("服务器MCU版本为空，请先检测最新版本。"));
        QCOMPARE(none.server.requests(), QStringList());
    }

    // The manifest check accepts these addresses without complaint; they are turned down when the
    // upgrade starts, with the same message as an empty address.
    void firmwareAddressIsValidated_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addRow("local file") << "file:///etc/hostname";
        QTest::addRow("ftp") << "ftp://h/x";
        QTest::addRow("no host") << "https:///x";
        QTest::addRow("data") << "data:,abc";
        QTest::addRow("empty") << "";
    }
    void firmwareAddressIsValidated()
    {
        QFETCH(QString, url);
        McuRig rig;
        rig.server.setRoute(kManifestPath, HttpRoute::ok(mcuManifest("1.3.0", url, "SHA256", sha256("abc"))));
        QVERIFY(rig.checkManifest());
        rig.messages.clear();
        rig.updater->startOnlineUpgrade();
        // Compared straight after the call with no wait in between: the refusal is immediate and
        // comes as a status message, without upgradeFinished.
        QCOMPARE(rig.messages, QStringList{"MCU固件下载地址为空，请先检测最新版本。"});
        QVERIFY(!rig.updater->isBusy());
        QCOMPARE(rig.server.requests(), QStringList{kManifestPath});
        QVERIFY(!QFile::exists(McuUpdater::imagePath()));
    }

    // A plain http address is refused as the installer's is: the image could be swapped on
    // the way, checksum and all. Nothing is fetched.
    void plainHttpImageAddressIsRefused()
    {
        McuRig rig;
        LocalHttpServer plain(LocalHttpServer::Mode::Http);
        const QByteArray fw = image(100);
        plain.setRoute(kImagePath, HttpRoute::ok(fw));
        // The scheme is in capitals so that a comparison with lower-case text alone would not be
        // enough. Version, checksum type and digest are all acceptable, which leaves the scheme as
        // the one reason to refuse.
        const QString url = QStringLiteral("HTTP://%1%2").arg(plain.hostPort(), kImagePath);
        rig.server.setRoute(kManifestPath, HttpRoute::ok(mcuManifest("v1.3.0", url, "sha256", sha256(fw).toUpper())));
        QVERIFY(rig.checkManifest());
        rig.messages.clear();
        rig.updater->startOnlineUpgrade();
        QCOMPARE(rig.messages, QStringList{"MCU固件下载地址为空，请先检测最新版本。"});
        QVERIFY(!rig.updater->isBusy());
        QCOMPARE(plain.requests(), QStringList());
    }

    // Hostile image bodies against a lowered bound of 1 MiB: cut off while they arrive.
    void oversizedImages_data()
    {
        // With a length, the response headers already give away the excess. Without one the size
        // is unknown until the bytes have been counted on arrival, so the bound has to hold in
        // both places.
        QTest::addColumn<bool>("withLength");
        QTest::addRow("announced length over the bound") << true;
        QTest::addRow("flood without a length") << false;
    }
    void oversizedImages()
    {
        QFETCH(bool, withLength);
        McuRig rig;
        rig.updater->setMaxImageBytes(1048576);
        // One byte more than the bound of 1048576. The digest in the manifest matches these bytes,
        // so the size alone can stop the image, and no adapter call or file may remain.
        const QByteArray fw = image(1048577);
        HttpRoute route = HttpRoute::ok(fw);
        route.contentLength = withLength;
        rig.serve("1.3.0", fw, "SHA256", sha256(fw), route);
        QVERIFY(rig.runOnline());
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{false, "MCU固件超过 1 MiB 上限，已停止下载。"}}));
        QVERIFY(rig.fake.calls().isEmpty());
        QVERIFY(!QFile::exists(McuUpdater::imagePath()));
    }

    // 0.0.0 parses correctly to the number 0, as versionText shows, but an upgrade does not accept
    // 0 as a version. It gets the message for a malformed version when the upgrade starts, not
    // during the check.
    void versionZeroIsRefused()
    {
        McuRig rig;
        rig.serve("0.0.0", "x", "SHA256", sha256("x"));
        QVERIFY(rig.checkManifest());
        rig.messages.clear();
        rig.updater->startOnlineUpgrade();
        QCOMPARE(rig.messages, QStringList{"MCU固件版本号格式无效：0.0.0"});
        QVERIFY(!rig.updater->isBusy());
    }

    void downloadProgressMapping()
    {
        McuRig rig;
        // The slot is called by name, and QVERIFY fails if no slot with these argument types
        // exists. The download fills the first 20 points of the bar: 50 of 100 bytes is 50 percent
        // in the message and 10 in progress.
        QVERIFY(QMetaObject::invokeMethod(rig.updater.get(), "onDownloadProgress", Q_ARG(qint64, 50), Q_ARG(qint64, 100)));
        QCOMPARE(rig.updater->progress(), 10);
        QCOMPARE(rig.messages, QStringList{"正在下载MCU固件：50%"});
        // A total of 0 or -1 means the length is not known. Neither progress nor messages may
        // change then, as there is nothing to divide by.
        QVERIFY(QMetaObject::invokeMethod(rig.updater.get(), "onDownloadProgress", Q_ARG(qint64, 70), Q_ARG(qint64, 0)));
        QVERIFY(QMetaObject::invokeMethod(rig.updater.get(), "onDownloadProgress", Q_ARG(qint64, 70), Q_ARG(qint64, -1)));
        QCOMPARE(rig.updater->progress(), 10);
        QCOMPARE(rig.messages.size(), 1);
        // More than announced stays within the download's share of the bar.
        QVERIFY(QMetaObject::invokeMethod(rig.updater.get(), "onDownloadProgress", Q_ARG(qint64, 500), Q_ARG(qint64, 100)));
        QCOMPARE(rig.updater->progress(), 20);
    }

    void checksumGate_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("checksum");
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<bool>("passes");
        const QByteArray fw = image(80);
        const QString sha = sha256(fw);
        const QString md5 = QString::fromLatin1(hexDigest(fw, QCryptographicHash::Md5));
        QTest::addRow("SHA256") << "SHA256" << sha << false << true;
        QTest::addRow("MD5") << "md5" << md5 << false << true;
        QTest::addRow("upper-case digest") << "SHA256" << sha.toUpper() << false << true;
        // An empty digest must fail the check and not switch it off.
        QTest::addRow("no digest") << "SHA256" << "" << false << false;
        // Unknown types are refused before anything is fetched (see unknownChecksumTypes).
        QTest::addRow("mismatch") << "SHA256" << QString(64, QLatin1Char('1')) << false << false;
        // The digest belongs to the intact image; the test changes one bit of byte 40 after
        // building it.
        QTest::addRow("one byte flipped") << "SHA256" << sha << true << false;
        // Digests are accepted in either letter case but not trimmed. The row below replaces the
        // character at index 10 with a blank, so 10 + 1 + 53 keeps the length at 64 and a length
        // check alone would not catch it.
        QTest::addRow("blank at the end") << "SHA256" << sha + " " << false << false;
        QTest::addRow("blank inside") << "SHA256" << sha.left(10) + " " + sha.mid(11) << false << false;
    }
    void checksumGate()
    {
        QFETCH(QString, type);
        QFETCH(QString, checksum);
        QFETCH(bool, corrupt);
        QFETCH(bool, passes);
        McuRig rig;
        QByteArray fw = image(80);
        if (corrupt)
            fw[40] = char(fw[40] ^ 0x20);
        rig.serve("1.3.0", fw, type, checksum);
        QVERIFY(rig.runOnline());
        if (passes) {
            QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{true, kSuccess}}));
            return;
        }
        const QString message = QStringLiteral("MCU固件%1校验失败，文件可能损坏。").arg(type.toUpper());
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{false, message}}));
        // The check has to be over before START is sent, so a bad image causes no adapter traffic
        // at all, and the rejected download does not stay on disk.
        QVERIFY(rig.fake.calls().isEmpty());
        QVERIFY(!QFile::exists(McuUpdater::imagePath()));
    }

    // The type has to match as a whole: MD5-typo begins with a known name and is refused all the
    // same. An empty type does not mean that no check is wanted.
    void unknownChecksumTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addRow("SHA-256 with a hyphen") << "SHA-256";
        QTest::addRow("CRC32") << "CRC32";
        QTest::addRow("no type") << "";
        QTest::addRow("a typing error") << "MD5-typo";
    }
    void unknownChecksumTypes()
    {
        QFETCH(QString, type);
        McuRig rig;
        const QByteArray fw = image(80);
        // The digest is right for the image, so the type is the only thing wrong. The request list
        // further down proves that the image was not fetched just to be thrown away.
        rig.serve("1.3.0", fw, type, sha256(fw));
        QVERIFY(rig.checkManifest());
        rig.messages.clear();
        rig.updater->startOnlineUpgrade();
        QCOMPARE(rig.messages, QStringList{QStringLiteral("不支持的MCU固件校验类型：%1").arg(type.toUpper())});
        QVERIFY(!rig.updater->isBusy());
        QCOMPARE(rig.server.requests(), QStringList{kManifestPath});
        QVERIFY(!QFile::exists(McuUpdater::imagePath()));
    }

    // Without a length, closing the connection is the regular end of a body, so 100 of 300 bytes
    // look complete and only the digest reveals the loss. With a length of 300 announced, the HTTP
    // client reports the early close as an error and the digest is never reached.
    void truncatedImages_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<QString>("message");
        QTest::addRow("without a length") << false << "MCU固件SHA256校验失败，文件可能损坏。";
        QTest::addRow("closed mid-body with a length") << true << "MCU固件下载失败：";
    }
    void truncatedImages()
    {
        QFETCH(bool, withLength);
        QFETCH(QString, message);
        McuRig rig;
        const QByteArray fw = image(300);
        HttpRoute cut = HttpRoute::ok(fw);
        cut.contentLength = withLength;
        cut.closeAfterBytes = 100;
        rig.serve("1.3.0", fw, "SHA256", sha256(fw), cut);
        QVERIFY(rig.runOnline());
        QCOMPARE(rig.finished.size(), 1);
        QVERIFY2(!rig.finished[0].first && rig.finished[0].second.startsWith(message), qPrintable(rig.finished[0].second));
        QVERIFY(rig.fake.calls().isEmpty());
        QVERIFY(!QFile::exists(McuUpdater::imagePath()));
    }

    void stopsDuringTheDownload_data()
    {
        QTest::addColumn<bool>("disconnect");
        QTest::addRow("cancel") << false;
        QTest::addRow("disconnect") << true;
    }
    void stopsDuringTheDownload()
    {
        QFETCH(bool, disconnect);
        McuRig rig;
        // 256 chunks of 1 KiB, one every 5 ms, take well over a second. That leaves time to stop
        // the transfer after the first visible progress and before it completes.
        const QByteArray fw = image(256 * 1024);
        HttpRoute drip = HttpRoute::ok(fw);
        drip.dripBytes = 1024;
        drip.dripIntervalMs = 5;
        rig.serve("1.3.0", fw, "SHA256", sha256(fw), drip);
        QVERIFY(rig.checkManifest());
        rig.updater->startOnlineUpgrade();
        QTRY_VERIFY_WITH_TIMEOUT(rig.updater->progress() > 0, 20000);
        // Drops the percentages seen so far. The exact lists below then also show that no download
        // message follows the stop.
        rig.messages.clear();
        if (disconnect)
            rig.updater->setDeviceSession(0);
        else
            rig.updater->cancelUpgrade();
        QVERIFY(rig.waitFinished());
        // On a disconnect the text comes twice, at once from setDeviceSession and again as the
        // result of the attempt. A cancel gives two different texts, the notice and then the
        // result.
        if (disconnect)
            QCOMPARE(rig.messages, QStringList({kDisconnected, kDisconnected}));
        else
            QCOMPARE(rig.messages, QStringList({kCancelNotice, "已取消固件下载，可重新开始升级。"}));
        QCOMPARE(rig.finished.size(), 1);
        QVERIFY(!rig.updater->isBusy());
        QVERIFY(rig.fake.calls().isEmpty());
    }

    // While an upgrade runs, neither a version query nor a manifest check may run: the first
    // would put a second IAP command between two packets, the second would replace the
    // checksum the download is verified against.
    void checksAreRefusedWhileBusy_data()
    {
        QTest::addColumn<bool>("duringData");
        QTest::addRow("during the image download") << false;
        QTest::addRow("during an IAP DATA call") << true;
    }
    void checksAreRefusedWhileBusy()
    {
        QFETCH(bool, duringData);
        McuRig rig;
        // 96 bytes make three packets at 0, 32 and 64, so the gate at 32 stops the upgrade with
        // one packet before it and one after it. The other row needs a body large enough to be
        // still dripping when the checks are made.
        const QByteArray fw = image(duringData ? 96 : 128 * 1024);
        HttpRoute route = HttpRoute::ok(fw);
        if (!duringData) {
            route.dripBytes = 2048;
            route.dripIntervalMs = 5;
        }
        rig.serve("1.3.0", fw, "SHA256", sha256(fw), route);
        QVERIFY(rig.checkManifest());
        if (duringData)
            rig.fake.setGate(2, 32);
        rig.updater->startOnlineUpgrade();
        if (duringData)
            QTRY_VERIFY_WITH_TIMEOUT(rig.fake.gated(), 20000); // the download needs this thread's events
        else
            QTRY_VERIFY_WITH_TIMEOUT(rig.updater->progress() > 0, 20000);
        // The manifest now names another image; it must not be read.
        rig.server.setRoute(kManifestPath, HttpRoute::ok(mcuManifest("9.0.0", "https://h/x", "MD5", "00")));
        // No events are served between here and the comparison, so the two refusals directly
        // follow each other and no download message can come between them.
        const int before = rig.messages.size();
        rig.updater->checkMcuUpdate();
        rig.updater->checkMcuVersion();
        QCOMPARE(rig.messages.mid(before, 2), QStringList({kBusy, kBusy}));
        // The gate has no timeout of its own, so without this the worker would stay in the DATA
        // call and the attempt would not end.
        if (duringData)
            rig.fake.release();
        QVERIFY(rig.waitFinished());
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{true, kSuccess}}));
        // One manifest request, no version query, the first image committed and the version still
        // 1.3.0: the refused calls left no trace in the running attempt.
        QCOMPARE(rig.server.requestCount(kManifestPath), 1);
        QCOMPARE(rig.fake.count(0), 0);
        QCOMPARE(rig.fake.committed(), fw);
        QCOMPARE(rig.updater->remoteVersion(), QStringLiteral("1.3.0"));
    }

    // The file is judged by its kind before its content is read. Opening a FIFO for reading can
    // block until a writer appears, and /dev/zero never ends, so either would hang an updater that
    // simply opened and read the path.
    void startUpgradeRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addRow("missing path") << "missing" << "MCU固件文件不存在。";
        QTest::addRow("a directory") << "dir" << "MCU固件打开失败：不是普通文件";
        QTest::addRow("a FIFO") << "fifo" << "MCU固件打开失败：不是普通文件";
        QTest::addRow("a link to /dev/zero") << "zero" << "MCU固件打开失败：不是普通文件";
        QTest::addRow("one byte over the bound") << "over" << "MCU固件打开失败：文件过大（17 字节，上限 16 字节）";
        QTest::addRow("an empty file") << "empty" << "MCU固件文件为空。";
        QTest::addRow("no server version") << "noversion" << "MCU固件版本号无效，无法开始升级。";
    }
    void startUpgradeRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        McuRig rig;
        // A direct upgrade takes its version number from the last manifest check. Leaving the
        // check out is what produces the last row; its three-byte file is otherwise acceptable.
        if (kind != "noversion") {
            rig.serve("1.3.0", "x", "SHA256", sha256("x"));
            QVERIFY(rig.checkManifest());
        }
        QTemporaryDir dir;
        QString path = dir.filePath("fw.bin");
        // A bound of 16 makes the 17-byte file one byte too large without writing a big one. It is
        // also the figure that appears in the expected message.
        rig.updater->setMaxImageBytes(16);
        if (kind == "dir")
            path = dir.path();
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link("/dev/zero", path));
        else if (kind == "over")
            writeFile(path, QByteArray(17, 'x'));
        else if (kind == "empty")
            writeFile(path, QByteArray());
        else if (kind == "noversion")
            writeFile(path, "abc");
        rig.updater->startUpgrade(path);
        // Unlike the refusals of an online start, these are reported through upgradeFinished, so
        // the test waits for a result.
        QVERIFY(rig.waitFinished());
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{false, message}}));
        QVERIFY(!rig.updater->isBusy());
        QVERIFY(rig.fake.calls().isEmpty());
    }

    // Packets carry up to 32 bytes and the last takes the rest. DATA covers the range from 25 to
    // 95 by bytes sent, rounded down: after 32 of 33 bytes it is 25 + 70 * 32 / 33 = 92, after 32
    // of 64 it is 60. The last packet always brings 95, and 100 marks success.
    void packetsAndProgress_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<quint32>>("offsets");
        QTest::addColumn<QList<int>>("progress");
        QTest::addRow("33 bytes") << 33 << QList<quint32>{0, 32} << QList<int>{20, 25, 92, 95, 100};
        QTest::addRow("64 bytes") << 64 << QList<quint32>{0, 32} << QList<int>{20, 25, 60, 95, 100};
        QTest::addRow("one byte") << 1 << QList<quint32>{0} << QList<int>{20, 25, 95, 100};
    }
    void packetsAndProgress()
    {
        QFETCH(int, size);
        QFETCH(QList<quint32>, offsets);
        QFETCH(QList<int>, progress);
        McuRig rig;
        // Only the version matters here, since the file to send is local. v1.3.7 becomes
        // 0x01030007, which START must carry as its first argument.
        rig.serve("v1.3.7", "x", "SHA256", sha256("x"));
        QVERIFY(rig.checkManifest());
        const QByteArray fw = image(size);
        QTemporaryDir dir;
        writeFile(dir.filePath("fw.bin"), fw);
        QSignalSpy disconnectRequests(rig.updater.get(), &McuUpdater::disconnectDeviceRequested);
        rig.updater->startUpgrade(dir.filePath("fw.bin"));
        QVERIFY(rig.waitFinished());
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{true, kSuccess}}));
        QCOMPARE(rig.progress, progress);
        QCOMPARE(rig.dataOffsets(), offsets);
        QCOMPARE(rig.fake.violations(), 0);
        QCOMPARE(disconnectRequests.count(), 1);

        const QList<FakeIapAdapter::Call> calls = rig.fake.calls();
        QCOMPARE(calls.first().op, 1u);
        QCOMPARE(calls.first().a, 0x01030007u);
        QCOMPARE(calls.first().b, quint32(size));
        QCOMPARE(calls.first().timeoutMs, 3000);
        // The last call is the reset, so END is the one before it. Its size and CRC are compared
        // with values worked out here from the file, not with anything the updater reports.
        const FakeIapAdapter::Call end = calls[calls.size() - 2];
        QCOMPARE(end.op, 3u);
        QCOMPARE(end.a, quint32(size));
        QCOMPARE(end.b, referenceCrc32Mpeg2(fw));
        QCOMPARE(end.timeoutMs, 5000);
        QCOMPARE(calls.last().op, 4u);
        // The fake rejects a timeout of 0 for operations 0 to 3 but lets it through for this one.
        QCOMPARE(calls.last().timeoutMs, 0);
        QByteArray sent;
        for (const FakeIapAdapter::Call &c : calls) {
            // None of these calls may run in the test's thread, because each can block for
            // seconds. The pointer is only compared, so it does not matter whether the worker's
            // thread object still exists.
            QVERIFY(c.thread != QThread::currentThread());
            QCOMPARE(c.handle, rig.fake.openHandle);
            if (c.op == 2) {
                QCOMPARE(c.timeoutMs, 3000);
                sent += c.data;
            }
        }
        // Joining the pieces in call order gives back the file only if none was lost, repeated or
        // sent out of turn.
        QCOMPARE(sent, fw);
        QCOMPARE(rig.fake.committed(), fw);
    }

    // A direct call never reuses the version number of an earlier online attempt.
    void directUpgradeTakesTheCurrentServerVersion()
    {
        McuRig rig;
        const QByteArray fw = image(40);
        rig.serve("1.3.0", fw, "SHA256", sha256(fw));
        QVERIFY(rig.runOnline());
        // The online attempt leaves 1.3.0 behind as 0x01030000. The second manifest then says
        // 1.4.2, so the direct start below must send 0x01040002.
        QCOMPARE(rig.fake.calls().first().a, 0x01030000u);
        rig.serve("1.4.2", fw, "SHA256", sha256(fw));
        QVERIFY(rig.checkManifest());
        QTemporaryDir dir;
        writeFile(dir.filePath("fw.bin"), fw);
        rig.updater->startUpgrade(dir.filePath("fw.bin"));
        // The first attempt's result is still in the list, so the wait is for two.
        QVERIFY(rig.waitFinished(2));
        quint32 lastStart = 0;
        for (const FakeIapAdapter::Call &c : rig.fake.calls())
            if (c.op == 1)
                lastStart = c.a;
        QCOMPARE(lastStart, 0x01040002u);
    }

    void onlineSuccessRemovesTheCacheAfterTheThreadEnded()
    {
        McuRig rig;
        const QByteArray fw = image(200);
        rig.serve("1.3.0", fw, "SHA256", sha256(fw));
        bool threadEndedFirst = false;
        QThread *gui = QThread::currentThread();
        QList<QThread *> signalThreads;
        McuUpdater *u = rig.updater.get();
        // A direct connection runs the lambda at the moment of the signal, so it sees the thread
        // as it is right then. The recorded pointer is dereferenced here, which means the updater
        // must not delete its worker thread before it emits this signal.
        connect(u, &McuUpdater::upgradeFinished, this, [&] {
            const QList<FakeIapAdapter::Call> calls = rig.fake.calls();
            threadEndedFirst = !calls.isEmpty() && calls.first().thread->isFinished();
        }, Qt::DirectConnection);
        // These three signals share one signature and fit in one list; statusMessage takes a
        // string and is connected separately. Direct delivery records the thread that emits,
        // whereas an automatic connection would move a worker's signal to this thread and hide the
        // mistake.
        for (auto s : {&McuUpdater::canCancelChanged, &McuUpdater::progressChanged, &McuUpdater::isBusyChanged})
            connect(u, s, this, [&] { signalThreads << QThread::currentThread(); }, Qt::DirectConnection);
        connect(u, &McuUpdater::statusMessage, this, [&] { signalThreads << QThread::currentThread(); },
                Qt::DirectConnection);
        QSignalSpy canCancel(u, &McuUpdater::canCancelChanged);
        QVERIFY(rig.runOnline());
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{true, kSuccess}}));
        QVERIFY(threadEndedFirst);
        QVERIFY(!QFile::exists(McuUpdater::imagePath()));
        // All recorded entries must be the test's own thread, so the worker has to hand its news
        // over and not emit these signals itself.
        QCOMPARE(signalThreads.count(gui), signalThreads.size());
        QCOMPARE(canCancel.count(), 3); // busy, commit, idle
        QCOMPARE(rig.updater->progress(), 100);
        QVERIFY(rig.messages.contains(QStringLiteral("正在最终校验与提交固件，此阶段不能取消，请保持连接...")));
    }

    // 128 bytes make four packets, at 0, 32, 64 and 96. The failing call is the last one in each
    // list: nothing is repeated, and neither END nor the reset follows a failure. The fault at 64,
    // which is 0x40, hits the third packet.
    void stepFailures_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<quint32>>("ops");
        QTest::addRow("START refused") << "start" << "IAP START命令发送失败或等待应答超时。" << QList<quint32>{1};
        QTest::addRow("DATA fails at 64") << "data" << "IAP DATA发送失败或等待应答超时，Offset：0x00000040"
                                          << QList<quint32>{1, 2, 2, 2};
        QTest::addRow("DATA link gone at 64") << "data-5" << "IAP DATA发送失败或等待应答超时，Offset：0x00000040"
                                              << QList<quint32>{1, 2, 2, 2};
        QTest::addRow("END rejected") << "end" << "IAP END失败或等待MCU校验应答超时。"
                                      << QList<quint32>{1, 2, 2, 2, 2, 3};
    }
    void stepFailures()
    {
        QFETCH(QString, step);
        QFETCH(QString, message);
        QFETCH(QList<quint32>, ops);
        McuRig rig;
        rig.serve("1.3.0", "x", "SHA256", sha256("x"));
        QVERIFY(rig.checkManifest());
        if (step == "start")
            rig.fake.startResult = -6;
        else if (step == "data")
            rig.fake.failDataAt = 64;
        else if (step == "data-5") {
            // A different error code must lead to the same message and the same stop as the row
            // before it.
            rig.fake.failDataAt = 64;
            rig.fake.dataFailResult = -5;
        } else
            rig.fake.endResult = -6;
        // The cache file stands for a verified download; only a successful END removes it.
        writeFile(McuUpdater::imagePath(), image(128));
        QSignalSpy disconnectRequests(rig.updater.get(), &McuUpdater::disconnectDeviceRequested);
        rig.updater->startUpgrade(McuUpdater::imagePath());
        QVERIFY(rig.waitFinished());
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{false, message}}));
        QCOMPARE(rig.fake.ops(), ops);
        QVERIFY(QFile::exists(McuUpdater::imagePath()));
        // The device is only asked to disconnect after a success. After a failed step the session
        // stays open, so another attempt can follow.
        QCOMPARE(disconnectRequests.count(), 0);
        QVERIFY(!rig.updater->isBusy());
    }

    // The fake carries out a call before the gate holds it, so a cancel arrives when the step is
    // done but its result has not come back. After the last packet of 64 bytes the whole image has
    // been sent, and the cancel must still keep END from going out. Once END is on its way, the
    // cancel has no effect.
    void cancelRaces_data()
    {
        QTest::addColumn<quint32>("gateOp");
        QTest::addColumn<qint64>("gateOffset");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<quint32>>("ops");
        QTest::addColumn<bool>("cancelled");
        QTest::addRow("during START") << 1u << qint64(-1) << 128 << QList<quint32>{1} << true;
        QTest::addRow("during DATA at 32") << 2u << qint64(32) << 128 << QList<quint32>{1, 2, 2} << true;
        QTest::addRow("during the last DATA") << 2u << qint64(32) << 64 << QList<quint32>{1, 2, 2} << true;
        QTest::addRow("during END, too late") << 3u << qint64(-1) << 64 << QList<quint32>{1, 2, 2, 3, 4} << false;
    }
    void cancelRaces()
    {
        QFETCH(quint32, gateOp);
        QFETCH(qint64, gateOffset);
        QFETCH(int, size);
        QFETCH(QList<quint32>, ops);
        QFETCH(bool, cancelled);
        McuRig rig;
        rig.serve("1.3.0", "x", "SHA256", sha256("x"));
        QVERIFY(rig.checkManifest());
        QTemporaryDir dir;
        writeFile(dir.filePath("fw.bin"), image(size));
        rig.fake.setGate(gateOp, gateOffset);
        rig.updater->startUpgrade(dir.filePath("fw.bin"));
        // This wait blocks the thread without serving events. It works here because a direct
        // upgrade reads a local file and gets as far as the gate without the event loop; an online
        // one would still need it for the download.
        QVERIFY(rig.fake.waitGated());
        // Let everything the worker posted so far arrive first.
        QTRY_VERIFY_WITH_TIMEOUT(rig.updater->canCancel() == cancelled, 10000);
        // The marks separate what came before the cancel from what follows. After it there may be
        // one notice and one result, and no further progress, even though the held call itself
        // succeeds.
        const int messagesBefore = rig.messages.size();
        const int progressBefore = rig.progress.size();
        rig.updater->cancelUpgrade();
        rig.updater->cancelUpgrade(); // a second request is silent
        rig.fake.release();
        QVERIFY(rig.waitFinished());
        QCOMPARE(rig.fake.ops(), ops);
        if (!cancelled) {
            QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{true, kSuccess}}));
            QVERIFY(!rig.messages.contains(kCancelNotice));
            return;
        }
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{false, kCancelled}}));
        QCOMPARE(rig.messages.mid(messagesBefore), QStringList({kCancelNotice, kCancelled}));
        QCOMPARE(rig.progress.size(), progressBefore);
        QVERIFY(rig.fake.committed().isEmpty());
    }

    // No offset is given, so the gate takes the first call of that kind, at offset 0 for DATA. A
    // gate holds one call only, and later ones pass through.
    void disconnectDuringAStep_data()
    {
        QTest::addColumn<quint32>("gateOp");
        QTest::addColumn<QList<quint32>>("ops");
        QTest::addRow("in DATA") << 2u << QList<quint32>{1, 2};
        QTest::addRow("in END") << 3u << QList<quint32>{1, 2, 2, 3};
    }
    void disconnectDuringAStep()
    {
        QFETCH(quint32, gateOp);
        QFETCH(QList<quint32>, ops);
        McuRig rig;
        rig.serve("1.3.0", "x", "SHA256", sha256("x"));
        QVERIFY(rig.checkManifest());
        QTemporaryDir dir;
        writeFile(dir.filePath("fw.bin"), image(64));
        rig.fake.setGate(gateOp);
        rig.updater->startUpgrade(dir.filePath("fw.bin"));
        QVERIFY(rig.fake.waitGated());
        const int before = rig.messages.size();
        rig.updater->setDeviceSession(0);
        // Read before any event is served, so the notice has to come from inside setDeviceSession,
        // while the worker is still held in its call. The same text appears again later as the
        // result.
        QCOMPARE(rig.messages.mid(before), QStringList{kDisconnected}); // at once
        QVERIFY(!rig.updater->canCancel());
        rig.fake.release();
        QVERIFY(rig.waitFinished());
        // In the END row the fake has already accepted the image, yet a session that closes before
        // END returns counts as a disconnect and not as a success.
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{false, kDisconnected}}));
        QCOMPARE(rig.messages.mid(before), QStringList({kDisconnected, kDisconnected}));
        QCOMPARE(rig.fake.ops(), ops); // no reset
        // The device manager's close after the attempt only clears the handle.
        rig.updater->setDeviceSession(0);
        QCOMPARE(rig.messages.size(), before + 2);
    }

    // After END is accepted the reset restarts the adapter and the device manager closes the
    // session, which may happen before or after the worker's finish is handled: either way the
    // attempt ends in success alone.
    void restartAfterTheCommit_data()
    {
        QTest::addColumn<QString>("closed");
        QTest::addRow("while the reset is sent") << "during reset";
        QTest::addRow("after the worker's finish, before it is handled") << "finish queued";
        QTest::addRow("after the finish is handled") << "finish handled";
    }
    void restartAfterTheCommit()
    {
        QFETCH(QString, closed);
        McuRig rig;
        rig.serve("1.3.0", "x", "SHA256", sha256("x"));
        QVERIFY(rig.checkManifest());
        QTemporaryDir dir;
        writeFile(dir.filePath("fw.bin"), image(64));
        QSignalSpy disconnectRequests(rig.updater.get(), &McuUpdater::disconnectDeviceRequested);
        // When the reset is held, END has already succeeded, so this is the point from which
        // losing the device no longer changes the outcome.
        rig.fake.setGate(4);
        rig.updater->startUpgrade(dir.filePath("fw.bin"));
        QVERIFY(rig.fake.waitGated());
        if (closed == "during reset") {
            rig.updater->setDeviceSession(0);
            rig.fake.release();
        } else if (closed == "finish queued") {
            rig.fake.release();
            // The worker has posted its finish; nothing has handled it yet.
            QVERIFY(rig.fake.calls().last().thread->wait(10000));
            QVERIFY(rig.finished.isEmpty());
            rig.updater->setDeviceSession(0);
        } else {
            rig.fake.release();
            QVERIFY(rig.waitFinished());
            rig.updater->setDeviceSession(0);
        }
        QVERIFY(rig.waitFinished());
        // Serves whatever is still queued, so that a late second result or a disconnect message
        // would show up in the checks below.
        QCoreApplication::processEvents();
        QCOMPARE(rig.finished, (QList<QPair<bool, QString>>{{true, kSuccess}}));
        QVERIFY2(!rig.messages.contains(kDisconnected), qPrintable(rig.messages.join('|')));
        QCOMPARE(rig.messages.last(), kSuccess);
        QCOMPARE(rig.updater->progress(), 100);
        QCOMPARE(disconnectRequests.count(), 1);
        QCOMPARE(rig.fake.ops(), (QList<quint32>{1, 2, 2, 3, 4}));
        QCOMPARE(rig.fake.committed(), image(64));
        // The handle is gone all the same.
        rig.messages.clear();
        rig.updater->checkMcuVersion();
        QCOMPARE(rig.messages, QStringList{kNotConnected});
    }

    // Destroys the updater while its worker is held at the third of eight packets. The rig is on
    // the heap but only its updater is reset, because the fake has to outlive the worker that is
    // still inside it.
    void destructionWaitsForTheWorker()
    {
        auto rig = std::make_unique<McuRig>();
        rig->serve("1.3.0", "x", "SHA256", sha256("x"));
        QVERIFY(rig->checkManifest());
        QTemporaryDir dir;
        writeFile(dir.filePath("fw.bin"), image(256));
        rig->fake.setGate(2, 64);
        rig->updater->startUpgrade(dir.filePath("fw.bin"));
        QVERIFY(rig->fake.waitGated());
        std::atomic<bool> destroying{false};
        // This thread will be blocked in the destructor until the worker ends, and the worker is
        // blocked in the gate. The release therefore has to come from a third thread, or both
        // would wait for each other.
        std::thread releaser([&] {
            while (!destroying.load())
                std::this_thread::yield();
            rig->fake.release();
        });
        destroying = true;
        rig->updater.reset(); // returns once the worker has seen the cancel
        releaser.join();
        // Serves events once more after the destruction, so that anything the worker had posted
        // would cause trouble here, inside the test, and not later in another one.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The held packet is the last call: neither the remaining data nor END may follow once the
        // updater is going away.
        QCOMPARE(rig->fake.ops(), (QList<quint32>{1, 2, 2, 2}));
        QVERIFY(rig->fake.committed().isEmpty());
    }
};

// Supplies a main with a QCoreApplication, enough for the event loop and the network without a
// display. The moc output is included after it because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(tst_McuUpdater)
#include "tst_mcuupdater.moc"
