/*
 * Runs an updater end to end against loopback servers and compares its messages, state and side
 * effects with expected values. In the updater tests, a rig points the updater at its own HTTPS
 * server or another address, serves a manifest and often an installer body, then drives a check
 * and perhaps a download. Both are asynchronous, so the tests spin the event loop until checking()
 * or downloading() turns false and then inspect what the rig recorded. A download needs an earlier
 * check that found a newer version, and routes must be set before the request that reads them. The
 * expected texts assume an application version of 1.0.5.
 */
#include "appconfig.h"
#include "updatemanager.h"
#include "updatemanifest.h"
#include "updatetestenv.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// Must equal the path that the updater requests by itself, because the rig hands it just a host
// and port. The request counts below are looked up under this path too.
const QString kManifestPath = QStringLiteral("/brivet/version.json");
const QString kInstallerPath = QStringLiteral("/files/app.bin");

// Builds a manifest whose "pc" entry carries the four given texts and fixed release notes, next to
// an empty "mcu" entry. Values go in unchecked, so callers can pass malformed versions, addresses
// or checksums; cases that need a wrong JSON type or structure write raw JSON instead.
QByteArray manifest(const QString &version, const QString &url, const QString &type, const QString &checksum)
{
    QJsonObject pc{{"version_name", version},
                   {"download_url", url},
                   {"checksum_type", type},
                   {"checksum", checksum},
                   {"release_notes", QJsonObject{{"zh", "修复"}, {"en", "Fixes"}}}};
    return QJsonDocument(QJsonObject{{"pc", pc}, {"mcu", QJsonObject()}}).toJson();
}

// A shell-script installer that leaves a marker in its working directory.
const QByteArray kInstaller = "#!/bin/sh\necho ran > installer-ran\n";

// Yields an address on which a connection is refused. Port 0 lets the system pick a free port, the
// number is read while the probe still listens, and the probe closes on return, leaving no
// listener there.
QString freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
}

} // namespace

// One updater against one loopback server, with its messages and the launcher's calls.
struct UpdaterRig
{
    // Holds settings.ini, so each rig starts without a stored check date and leaves the user's
    // real settings alone.
    QTemporaryDir dir;
    LocalHttpServer server{LocalHttpServer::Mode::Https};
    // Declared before the updater that is built on it, so that destruction in reverse order
    // removes the updater first.
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<UpdateManager> updater;
    QStringList messages;
    QStringList launched;
    // Has one entry per launcher call, parallel to `launched`.
    QList<bool> executableAtLaunch;
    int quits = 0;
    int automatic = 0;
    // What the recording launcher reports back. It is read at the moment of the launch, so a test
    // may change it any time before the download ends.
    bool launchResult = true;

    // The updater copies the manifest address of `setting` (default: this rig's server).
    // Without a recording launcher it keeps the production one.
    explicit UpdaterRig(const std::optional<QString> &setting = std::nullopt, bool recordLaunches = true)
    {
        // The server setting is static, so it has to be in place before the updater is
        // constructed. An optional that holds an empty string still counts as a setting and is
        // passed on; std::nullopt alone selects this rig's server.
        UpdateManifest::setServer(setting ? *setting : server.hostPort());
        config = std::make_unique<AppConfig>(nullptr, dir.filePath(QStringLiteral("settings.ini")));
        updater = std::make_unique<UpdateManager>(*config);
        // Resets the static setting so that it does not leak into the next test. The updater goes
        // on with its copy.
        UpdateManifest::setServer(QString());
        // The updater serves as context object as well as sender, so the connection ends with it.
        // The lambda holds the rig's address, hence a rig must stay where it was constructed.
        QObject::connect(updater.get(), &UpdateManager::updateMessage, updater.get(),
                         [this](const QString &m) { messages << m; });
        QObject::connect(updater.get(), &UpdateManager::automaticUpdateAvailable, updater.get(),
                         [this] { ++automatic; });
        if (recordLaunches)
            updater->setLauncher([this](const QString &path) {
                launched << path;
                // The permission is sampled inside the call because it matters at launch time; a
                // look at the file afterwards would not prove that it was set early enough.
                executableAtLaunch << QFileInfo(path).isExecutable();
                return launchResult;
            });
        // Replaced in both launcher modes, so a successful update raises a counter and the test
        // process runs on.
        updater->setQuitter([this] { ++quits; });
    }

    // Publishes the installer and a 1.0.6 manifest that points to it. `checksum` is announced as
    // given and not computed from `body`, which lets a test announce a digest that does not match.
    void serveInstaller(const QByteArray &body, const QString &type, const QString &checksum,
                        HttpRoute installer = HttpRoute())
    {
        // Fills in the body just for a route with status 200 and no body of its own. An error
        // route such as 404 or a route prepared with its own body is served as passed.
        if (installer.body.isEmpty() && installer.status == 200)
            installer.body = body;
        server.setRoute(kInstallerPath, installer);
        server.setRoute(kManifestPath,
                        HttpRoute::ok(manifest(QStringLiteral("1.0.6"), server.url(kInstallerPath), type, checksum)));
    }

    // True means that the check ended within 20 s, not that it succeeded: a failed check ends too.
    // Callers read the outcome from the messages and from hasNewVersion().
    bool check()
    {
        updater->checkPcUpdate();
        return QTest::qWaitFor([this] { return !updater->checking(); }, 20000);
    }
    // False means that the check timed out, found nothing newer, or that the download did not end
    // in time. A download that failed or was rejected still gives true, so callers must look at
    // the last message and the launcher calls.
    bool checkAndDownload()
    {
        if (!check() || !updater->hasNewVersion())
            return false;
        updater->startDownload();
        return QTest::qWaitFor([this] { return !updater->downloading(); }, 20000);
    }
};

// Each slot with a `_data` partner runs once per row of that partner, and the updater tests build
// a fresh rig inside the slot, so rows share no updater state.
class tst_UpdateManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpUpdateTestEnvironment(); }
    void cleanupTestCase() { tearDownUpdateTestEnvironment(); }
    // Runs before every row as well as every plain test. The checks for an absent installer file
    // would otherwise depend on what an earlier test left in the cache.
    void init() { clearCacheFolder(); }

    void startupGating_data()
    {
        // 1000 is a marker that the test compares against, not an age. -1 becomes addDays(1),
        // which is tomorrow: a stored date in the future must not block checks until that day has
        // passed.
        QTest::addColumn<int>("daysBack"); // 1000: nothing stored
        QTest::addColumn<bool>("requests");
        // Six and seven days sit on either side of the limit: after six days the start-up check is
        // still skipped, after seven it is made.
        QTest::addRow("six days back") << 6 << false;
        QTest::addRow("today") << 0 << false;
        QTest::addRow("seven days back") << 7 << true;
        QTest::addRow("nothing stored") << 1000 << true;
        QTest::addRow("a date after today") << -1 << true;
    }
    void startupGating()
    {
        QFETCH(int, daysBack);
        QFETCH(bool, requests);
        UpdaterRig rig;
        // The same version with an empty address is enough, since a check that finds nothing newer
        // also counts as successful and writes the date.
        rig.server.setRoute(kManifestPath, HttpRoute::ok(manifest("1.0.5", "", "", "")));
        if (daysBack != 1000)
            rig.config->setLastPcUpdateCheckDate(QDate::currentDate().addDays(-daysBack));
        rig.updater->checkPcUpdateOnStartup();
        // The decision is made at once.
        QCOMPARE(rig.updater->checking(), requests);
        if (!requests) {
            // A skipped start-up check is silent; not even the "connecting" message appears.
            QVERIFY(rig.messages.isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!rig.updater->checking(), 20000);
        QCOMPARE(rig.server.requestCount(kManifestPath), 1);
        QCOMPARE(rig.config->lastPcUpdateCheckDate(), QDate::currentDate());
    }

    void checkResults_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("newer");
        // Columns in order: version served, start-up or manual check, second message, whether it
        // counts as newer.
        QTest::addRow("newer, automatic") << "1.0.6" << true << "发现新版本 1.0.6" << true;
        // Blanks around the version are trimmed while the "v" stays in the text shown. The
        // comparison ignores the "v", so v1.0.6 is newer than 1.0.5.
        QTest::addRow("newer, manual, as written") << " v1.0.6 " << false << "发现新版本 v1.0.6" << true;
        // Here the message shows the application's own "1.0.5" and not the "v1.0.5" that was
        // served, although remoteVersionName() keeps the served form.
        QTest::addRow("same, the application's text") << "v1.0.5" << false << "当前已是最新版本 1.0.5" << false;
        QTest::addRow("same with a trailing zero") << "1.0.5.0" << true << "当前已是最新版本 1.0.5" << false;
        QTest::addRow("older") << "1.0.4" << false << "当前版本 1.0.5 已高于服务器版本 1.0.4" << false;
    }
    void checkResults()
    {
        QFETCH(QString, remote);
        QFETCH(bool, automatic);
        QFETCH(QString, message);
        QFETCH(bool, newer);
        UpdaterRig rig;
        // Host "h" is never contacted, because this test stops after the check. The checksum "00"
        // passes at this stage too; a digest is compared once a file has been downloaded.
        rig.server.setRoute(kManifestPath, HttpRoute::ok(manifest(remote, "https://h/app.bin", "SHA256", "00")));
        QSignalSpy names(rig.updater.get(), &UpdateManager::remoteVersionNameChanged);
        // The new rig has no stored date, so the start-up variant is certain to make its request.
        if (automatic)
            rig.updater->checkPcUpdateOnStartup();
        else
            rig.updater->checkPcUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.updater->checking(), 20000);
        QCOMPARE(rig.messages, QStringList({"正在连接服务器获取上位机版本信息...", message}));
        // The automatic signal needs both conditions: a newer version found by hand or an
        // automatic check without news must leave the counter at 0.
        QCOMPARE(rig.automatic, newer && automatic ? 1 : 0);
        QCOMPARE(rig.updater->hasNewVersion(), newer);
        QCOMPARE(rig.updater->remoteVersionName(), remote.trimmed());
        QCOMPARE(rig.updater->releaseNotesZh(), QStringLiteral("修复"));
        QCOMPARE(rig.updater->releaseNotesEn(), QStringLiteral("Fixes"));
        QCOMPARE(names.count(), 1);
        QCOMPARE(rig.config->lastPcUpdateCheckDate(), QDate::currentDate());
    }

    // A failed check stores nothing and writes no date: the earlier values stay.
    void failedChecksKeepEarlierValues_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<QString>("message");
        QTest::addRow("not JSON") << HttpRoute::ok("nonsense") << "解析 JSON 配置失败，格式无效。";
        QTest::addRow("array root") << HttpRoute::ok("[]") << "解析 JSON 配置失败，格式无效。";
        QTest::addRow("pc is a string") << HttpRoute::ok(R"({"pc":"x"})") << "JSON 配置中未找到 pc 节点。";
        QTest::addRow("no pc") << HttpRoute::ok("{}") << "JSON 配置中未找到 pc 节点。";
        // The number 106 is not converted to text; a version that is not a JSON string is treated
        // like an absent one.
        QTest::addRow("version as a number")
            << HttpRoute::ok(R"({"pc":{"version_name":106}})") << "服务器未提供有效的上位机版本号。";
        QTest::addRow("rc version") << HttpRoute::ok(manifest("2.0-rc1", "https://h/x", "", ""))
                                    << "服务器未提供有效的上位机版本号。";
        // The address and checksum type rows use 1.0.9 because these fields are examined for a
        // newer version. With 1.0.5 the same ftp address would pass, as
        // sameVersionStoresAnyAddress shows.
        QTest::addRow("newer with ftp address") << HttpRoute::ok(manifest("1.0.9", "ftp://h/x", "", ""))
                                                << "上位机安装包下载地址无效。";
        QTest::addRow("newer with file address") << HttpRoute::ok(manifest("1.0.9", "file:///etc/hostname", "", ""))
                                                 << "上位机安装包下载地址无效。";
        QTest::addRow("newer without host") << HttpRoute::ok(manifest("1.0.9", "https:///x", "", ""))
                                            << "上位机安装包下载地址无效。";
        // Plain http is refused even for a loopback host.
        QTest::addRow("newer with plain http address")
            << HttpRoute::ok(manifest("1.0.9", "http://127.0.0.1/app.bin", "SHA256", "ab")) << "上位机安装包下载地址无效。";
        // The type is upper-cased before it is reported, so "MD5-typo" comes back as "MD5-TYPO".
        // The unknown type is rejected during the check, before any download.
        QTest::addRow("newer with an unknown checksum type")
            << HttpRoute::ok(manifest("1.0.9", "https://h/app.bin", "MD5-typo", "ab")) << "不支持的安装包校验类型：MD5-TYPO";
        // Just the start of the message is given for the HTTP rows, since the network layer's own
        // error text follows it. This is why the test compares with startsWith().
        QTest::addRow("HTTP 500") << HttpRoute::error(500, "Internal Server Error") << "获取版本信息失败: ";
        QTest::addRow("HTTP 404") << HttpRoute::error(404, "Not Found") << "获取版本信息失败: ";
    }
    void failedChecksKeepEarlierValues()
    {
        QFETCH(HttpRoute, route);
        QFETCH(QString, message);
        UpdaterRig rig;
        // The first check succeeds and provides the earlier values: version 1.0.6 and a pending
        // update.
        rig.server.setRoute(kManifestPath, HttpRoute::ok(manifest("1.0.6", "https://h/app.bin", "MD5", "ab")));
        QVERIFY(rig.check());
        // Replaces today's date, which the first check has just written. Without an older date, a
        // wrong write by the failing check would go unnoticed.
        const QDate earlier(2020, 1, 1);
        rig.config->setLastPcUpdateCheckDate(earlier);
        rig.messages.clear();

        rig.server.setRoute(kManifestPath, route);
        QSignalSpy names(rig.updater.get(), &UpdateManager::remoteVersionNameChanged);
        QVERIFY(rig.check());
        // Exactly two: the "connecting" message and the reason for the failure.
        QCOMPARE(rig.messages.size(), 2);
        QVERIFY2(rig.messages[1].startsWith(message), qPrintable(rig.messages[1]));
        QCOMPARE(rig.updater->remoteVersionName(), QStringLiteral("1.0.6"));
        QCOMPARE(rig.updater->hasNewVersion(), false); // cleared when the check started
        QCOMPARE(names.count(), 0);
        QCOMPARE(rig.config->lastPcUpdateCheckDate(), earlier);
    }

    // The address of an entry that is not newer is never fetched, so it is stored unchecked.
    void sameVersionStoresAnyAddress()
    {
        UpdaterRig rig;
        // The ftp address would fail the check if the version were newer. With 1.0.5 the check
        // succeeds, and the download start below is ignored because no newer version is pending.
        rig.server.setRoute(kManifestPath, HttpRoute::ok(manifest("1.0.5", "ftp://h/x", "", "")));
        QVERIFY(rig.check());
        QCOMPARE(rig.messages.last(), QStringLiteral("当前已是最新版本 1.0.5"));
        rig.updater->startDownload();
        QVERIFY(!rig.updater->downloading());
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("connection refused") << "refused";
        QTest::addRow("https to http redirect") << "redirect";
        QTest::addRow("untrusted certificate") << "untrusted";
        QTest::addRow("silent server, transfer timeout") << "stall";
    }
    void transportFailures()
    {
        QFETCH(QString, kind);
        // Both extra servers offer a valid manifest with a newer version. If the updater accepted
        // an answer from either one, hasNewVersion() would turn true and the test would fail.
        LocalHttpServer plain(LocalHttpServer::Mode::Http);
        plain.setRoute(kManifestPath, HttpRoute::ok(manifest("1.0.6", "https://h/x", "", "")));
        LocalHttpServer untrusted(LocalHttpServer::Mode::HttpsUntrusted);
        untrusted.setRoute(kManifestPath, HttpRoute::ok(manifest("1.0.6", "https://h/x", "", "")));
        // Stays empty for "redirect" and "stall", which makes the rig use its own server.
        std::optional<QString> address;
        if (kind == "refused")
            address = freeLoopbackPort();
        else if (kind == "untrusted")
            address = untrusted.hostPort();
        UpdaterRig rig(address);
        HttpRoute stall;
        stall.stall = true;
        // For "refused" and "untrusted" this route plays no part, because the updater is pointed
        // at another address.
        rig.server.setRoute(kManifestPath, kind == "redirect" ? HttpRoute::redirect(plain.url(kManifestPath).toUtf8())
                                                              : stall);
        rig.updater->checkPcUpdate();
        // Waits longer than the other tests, since the stalled row ends only when the transfer
        // timeout aborts the request.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.updater->checking(), 30000);
        QCOMPARE(rig.messages.size(), 2);
        QVERIFY2(rig.messages[1].startsWith(QStringLiteral("获取版本信息失败: ")), qPrintable(rig.messages[1]));
        // The abort by the transfer timeout surfaces as Qt's text for a cancelled operation.
        if (kind == "stall")
            QCOMPARE(rig.messages[1], QStringLiteral("获取版本信息失败: Operation canceled"));
        QCOMPARE(plain.requests(), QStringList()); // the plain leg is never contacted
        QVERIFY(!rig.updater->hasNewVersion());
        QVERIFY(!rig.config->lastPcUpdateCheckDate().isValid());
    }

    void noServerConfigured_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("startup");
        QTest::addRow("empty, manual") << "" << false;
        QTest::addRow("empty, start-up") << "" << true;
        // A setting that contains a path is not a plain host and port, and it is handled just like
        // an empty one.
        QTest::addRow("a path in the setting") << "h/x" << false;
    }
    void noServerConfigured()
    {
        QFETCH(QString, server);
        QFETCH(bool, startup);
        // The text converts to an optional that holds a value, so the empty rows do not fall back
        // to the rig's server. That server still runs, and the last comparison proves it got no
        // request.
        UpdaterRig configured(server);
        QSignalSpy checking(configured.updater.get(), &UpdateManager::checkingChanged);
        if (startup)
            configured.updater->checkPcUpdateOnStartup();
        else
            configured.updater->checkPcUpdate();
        // The message appears for the start-up check as well, and it is the sole one: no check
        // begins, so no "connecting" text precedes it.
        QCOMPARE(configured.messages, QStringList{"未配置更新服务器，无法检查更新。"});
        QCOMPARE(checking.count(), 0);
        QVERIFY(!configured.config->lastPcUpdateCheckDate().isValid());
        QCOMPARE(configured.server.requests(), QStringList());
    }

    void stateMachine()
    {
        UpdaterRig rig;
        HttpRoute slow;
        // 256 KiB in pieces of 4096 bytes are 64 pieces, one every 20 ms, or roughly 1.3 s. That
        // keeps the download open long enough for the calls made while it runs.
        slow.body = QByteArray(256 * 1024, 'x');
        slow.dripBytes = 4096;
        slow.dripIntervalMs = 20;
        rig.serveInstaller(slow.body, "SHA256", QString::fromLatin1(hexDigest(slow.body, QCryptographicHash::Sha256)),
                           slow);

        // Without a newer version, a download start does nothing and says nothing.
        rig.updater->startDownload();
        QVERIFY(!rig.updater->downloading());
        QVERIFY(rig.messages.isEmpty());

        rig.updater->checkPcUpdate();
        QVERIFY(rig.updater->checking());
        // During a check, a second check answers with a "please wait" message, while a download
        // start is ignored without one. The exact list below covers both.
        rig.updater->checkPcUpdate();
        rig.updater->startDownload();
        QCOMPARE(rig.messages, QStringList({"正在连接服务器获取上位机版本信息...", "正在检测中，请稍候..."}));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.updater->checking(), 20000);
        QVERIFY(!rig.updater->downloading());
        // Proves that the second call was not queued for later either.
        QCOMPARE(rig.server.requestCount(kManifestPath), 1);

        rig.updater->startDownload();
        QVERIFY(rig.updater->downloading());
        // Cleared after the start, so that the list shows just what the two calls below add:
        // nothing. Unlike during a check, a check requested during a download is dropped silently.
        rig.messages.clear();
        QSignalSpy checking(rig.updater.get(), &UpdateManager::checkingChanged);
        rig.updater->checkPcUpdate();
        rig.updater->startDownload();
        QVERIFY(rig.messages.isEmpty());
        QCOMPARE(checking.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.updater->downloading(), 20000);
        QCOMPARE(rig.server.requestCount(kManifestPath), 1);
        QCOMPARE(rig.server.requestCount(kInstallerPath), 1);
        QCOMPARE(rig.launched.size(), 1); // the drip run to its end verifies and starts
    }

    void goodDownloadStartsTheVerifiedInstaller()
    {
        UpdaterRig rig;
        rig.serveInstaller(kInstaller, "SHA256", QString::fromLatin1(hexDigest(kInstaller, QCryptographicHash::Sha256)));
        QSignalSpy progress(rig.updater.get(), &UpdateManager::downloadProgressChanged);
        QVERIFY(rig.checkAndDownload());
        // Spelled out rather than taken from installerPath(), so this test pins the folder and
        // file name themselves.
        const QString path = cacheFolder() + QStringLiteral("/BRIVET_Update.exe");
        QCOMPARE(rig.launched, QStringList{path});
        QCOMPARE(rig.executableAtLaunch, QList<bool>{true});
        QCOMPARE(rig.quits, 1);
        QCOMPARE(rig.updater->downloadProgress(), 100);
        QVERIFY(rig.messages.contains(QStringLiteral("下载完成，正在进行 SHA256 校验...")));
        QCOMPARE(rig.messages.last(), QStringLiteral("软件下载完成，SHA256 校验正确，正在启动升级..."));
        // The file must remain after the launch, with the bytes exactly as served.
        QCOMPARE(readTestFile(path), kInstaller);
    }

    void realLauncherRunsTheInstallerInTheWorkingDirectory()
    {
        QTemporaryDir cwd;
        const QString previous = QDir::currentPath();
        // The script writes its marker under a relative name, so the marker shows which working
        // directory the started process got. An empty temporary directory rules out a marker from
        // an earlier run.
        QVERIFY(QDir::setCurrent(cwd.path()));
        {
            // The second argument keeps the production launcher. The inner block ends the rig
            // before the directory is switched back.
            UpdaterRig rig(std::nullopt, false);
            rig.serveInstaller(kInstaller, "SHA256",
                               QString::fromLatin1(hexDigest(kInstaller, QCryptographicHash::Sha256)));
            QVERIFY(rig.checkAndDownload());
            QCOMPARE(rig.quits, 1);
            // The installer runs as a separate process, so its marker may appear some time after
            // the download has ended.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cwd.filePath(QStringLiteral("installer-ran"))), 20000);
        }
        // Must happen before `cwd` goes out of scope and removes its directory.
        QVERIFY(QDir::setCurrent(previous));
    }

    void aFileThatCannotStartKeepsTheApplicationRunning()
    {
        UpdaterRig rig;
        rig.launchResult = false;
        rig.serveInstaller(kInstaller, "MD5", QString::fromLatin1(hexDigest(kInstaller, QCryptographicHash::Md5)));
        QVERIFY(rig.checkAndDownload());
        // The digest was right and just the start failed, so the file is kept and the application
        // goes on. A failed verification deletes the file instead.
        QCOMPARE(rig.messages.last(), QStringLiteral("启动PC升级程序失败！"));
        QCOMPARE(rig.quits, 0);
        QVERIFY(QFile::exists(UpdateManager::installerPath())); // it stays
    }

    void verification_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("checksum");
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<bool>("passes");
        const QString sha = QString::fromLatin1(hexDigest(kInstaller, QCryptographicHash::Sha256));
        const QString md5 = QString::fromLatin1(hexDigest(kInstaller, QCryptographicHash::Md5));
        QTest::addRow("MD5") << "MD5" << md5 << false << true;
        QTest::addRow("upper-case digest") << "SHA256" << sha.toUpper() << false << true;
        QTest::addRow("SHA-256 with a hyphen") << "SHA-256" << sha << false << true;
        QTest::addRow("sha256 in lower case") << "sha256" << sha << false << true;
        // Without a type, the digest is taken as SHA-256.
        QTest::addRow("no type") << "" << sha << false << true;
        // The announced type decides the algorithm; it is not inferred from the digest's 64
        // characters.
        QTest::addRow("MD5 type, SHA-256 digest") << "MD5" << sha << false << false;
        QTest::addRow("wrong digest") << "SHA256" << QString(64, QLatin1Char('0')) << false << false;
        QTest::addRow("no digest") << "SHA256" << "" << false << false;
        // The digest is compared without trimming, although its letter case does not matter and a
        // version text is trimmed.
        QTest::addRow("trailing blank") << "SHA256" << sha + " " << false << false;
        QTest::addRow("one byte flipped") << "SHA256" << sha << true << false;
    }
    void verification()
    {
        QFETCH(QString, type);
        QFETCH(QString, checksum);
        QFETCH(bool, corrupt);
        QFETCH(bool, passes);
        UpdaterRig rig;
        QByteArray body = kInstaller;
        if (corrupt)
            body[12] = char(body[12] ^ 0x01);
        rig.serveInstaller(body, type, checksum);
        QVERIFY(rig.checkAndDownload());
        // Messages name the type in upper case but otherwise as announced: "sha256" shows as
        // "SHA256", "SHA-256" keeps its hyphen.
        const QString stored = type.toUpper();
        if (passes) {
            QCOMPARE(rig.launched.size(), 1);
            QCOMPARE(rig.messages.last(), QStringLiteral("软件下载完成，%1 校验正确，正在启动升级...").arg(stored));
            return;
        }
        QCOMPARE(rig.messages.last(), QStringLiteral("%1 校验未通过，文件可能损坏！").arg(stored));
        QVERIFY(rig.launched.isEmpty());
        QVERIFY(!QFile::exists(UpdateManager::installerPath()));
        // The pending update survives the failure, so the user can start the download again
        // without another check.
        QVERIFY(rig.updater->hasNewVersion());
        QCOMPARE(rig.quits, 0);
    }

    void downloadErrors_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        HttpRoute cut = HttpRoute::ok(kInstaller);
        // 10 of the script's 35 bytes arrive. With an announced length the network layer notices
        // the gap and reports an error.
        cut.closeAfterBytes = 10;
        HttpRoute shortNoLength = HttpRoute::ok(kInstaller);
        // Without a length, closing the connection is a normal end of the body. The 10 bytes look
        // like a complete download, and the digest is what exposes them.
        shortNoLength.contentLength = false;
        shortNoLength.closeAfterBytes = 10;
        // 203 is the value of QNetworkReply::ContentNotFoundError, Qt's code for HTTP 404. An
        // empty `end` in the other rows matches any text.
        QTest::addRow("HTTP 404") << HttpRoute::error(404, "Not Found") << "PC软件下载失败：" << " (HTTP 404 / Error 203)";
        QTest::addRow("closed mid-body with a length") << cut << "PC软件下载失败：" << "";
        QTest::addRow("short without a length") << shortNoLength << "SHA256 校验未通过，文件可能损坏！" << "";
    }
    void downloadErrors()
    {
        QFETCH(HttpRoute, route);
        QFETCH(QString, start);
        QFETCH(QString, end);
        UpdaterRig rig;
        rig.serveInstaller(kInstaller, "SHA256", QString::fromLatin1(hexDigest(kInstaller, QCryptographicHash::Sha256)),
                           route);
        QVERIFY(rig.checkAndDownload());
        const QString last = rig.messages.last();
        QVERIFY2(last.startsWith(start) && last.endsWith(end), qPrintable(last));
        QVERIFY(rig.launched.isEmpty());
        QVERIFY(!QFile::exists(UpdateManager::installerPath()));
        QVERIFY(rig.updater->hasNewVersion());
    }

    // Hostile manifest servers: each check ends, with the reason of its end.
    void hostileManifestServers_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        const QByteArray document = manifest("1.0.6", "https://h/app.bin", "SHA256", "ab");
        // One byte every 200 ms never lets the 5 s inactivity timeout run out.
        HttpRoute trickle = HttpRoute::ok(document);
        // About 10 bytes arrive within the 2 s deadline, far from the whole document, so the
        // overall deadline has to end this transfer.
        trickle.dripBytes = 1;
        trickle.dripIntervalMs = 200;
        // Blanks beyond the size limit, sent without a length, so the excess shows only by
        // counting what arrives. The outcome is an invalid document with no error text, not a
        // network error.
        HttpRoute flood = HttpRoute::ok(QByteArray(UpdateManifest::maxManifestBytes + 65536, ' '));
        flood.contentLength = false;
        HttpRoute stall;
        stall.stall = true;
        QTest::addRow("trickle past the deadline") << trickle << 2000 << int(UpdateManifest::Kind::NetworkError)
                                                   << QStringLiteral("服务器未在 2 秒内发完版本信息");
        QTest::addRow("flood past 1 MiB") << flood << UpdateManifest::manifestDeadlineMs
                                          << int(UpdateManifest::Kind::InvalidDocument) << QString();
        // Nothing arrives at all, so the inactivity timeout fires first. The text differs from the
        // deadline's own message, which tells the two apart.
        QTest::addRow("stall") << stall << UpdateManifest::manifestDeadlineMs
                               << int(UpdateManifest::Kind::NetworkError) << QStringLiteral("Operation canceled");
    }
    void hostileManifestServers()
    {
        QFETCH(HttpRoute, route);
        QFETCH(int, deadlineMs);
        QFETCH(int, kind);
        QFETCH(QString, error);
        LocalHttpServer server;
        server.setRoute(kManifestPath, route);
        QNetworkAccessManager manager;
        // Calls the manifest functions directly, without an updater, because the deadline can be
        // passed in here and shortened to 2 s for the trickle row.
        QNetworkReply *reply = UpdateManifest::getManifest(manager, server.url(kManifestPath), deadlineMs);
        QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000));
        const UpdateManifest::Result result = UpdateManifest::evaluate(reply, QStringLiteral("pc"));
        QCOMPARE(int(result.kind), kind);
        QCOMPARE(result.errorText, error);
    }

    // Hostile installer bodies against a lowered bound of 1 MiB: each is cut off while it
    // arrives, and no file stays behind.
    void oversizedInstallers_data()
    {
        QTest::addColumn<HttpRoute>("route");
        // 1048576 + 1: a single byte over the bound that the test sets, so a body of exactly the
        // bound is not covered.
        const QByteArray over(1048577, 'x');
        HttpRoute announced = HttpRoute::ok(over);
        HttpRoute unannounced = HttpRoute::ok(over);
        unannounced.contentLength = false;
        HttpRoute trickled = HttpRoute::ok(over);
        trickled.contentLength = false;
        // Sixteen pieces of 65536 bytes reach exactly 1048576, and the one remaining byte exceeds
        // the bound. This row is therefore stopped at the very end of the body.
        trickled.dripBytes = 65536;
        trickled.dripIntervalMs = 5;
        QTest::addRow("announced length over the bound") << announced;
        QTest::addRow("flood without a length") << unannounced;
        QTest::addRow("trickle without a length") << trickled;
    }
    void oversizedInstallers()
    {
        QFETCH(HttpRoute, route);
        UpdaterRig rig;
        rig.updater->setMaxInstallerBytes(1048576);
        // The digest matches the oversized body, which leaves the size as the one reason to reject
        // it.
        rig.serveInstaller(route.body, "SHA256", QString::fromLatin1(hexDigest(route.body, QCryptographicHash::Sha256)),
                           route);
        QVERIFY(rig.checkAndDownload());
        QCOMPARE(rig.messages.last(), QStringLiteral("安装包超过 1 MiB 上限，已停止下载。"));
        QVERIFY(rig.launched.isEmpty());
        QVERIFY(!QFile::exists(UpdateManager::installerPath()));
        QVERIFY(rig.updater->hasNewVersion());
    }

    // The body goes to the cache file as it arrives: what the server has sent is on disk
    // while the rest is still awaited.
    void downloadStreamsToTheCacheFile()
    {
        UpdaterRig rig;
        const QByteArray body(200000, 'b');
        HttpRoute held = HttpRoute::ok(body);
        // The server sends 120000 of 200000 bytes and then pauses, so the download cannot finish
        // and the file size has a fixed value to wait for.
        held.holdAfterBytes = 120000;
        rig.serveInstaller(body, "SHA256", QString::fromLatin1(hexDigest(body, QCryptographicHash::Sha256)), held);
        QVERIFY(rig.check());
        rig.updater->startDownload();
        QVERIFY(rig.updater->downloading());
        // A new QFileInfo is made for each poll because an existing one may return a cached size.
        QVERIFY(QTest::qWaitFor([] { return QFileInfo(UpdateManager::installerPath()).size() == 120000; }, 20000));
        QVERIFY(rig.updater->downloading());
        rig.updater->cancelDownload();
        QVERIFY(QTest::qWaitFor([&] { return !rig.updater->downloading(); }, 20000));
        // Cancelling has to remove the partial file as well.
        QVERIFY(!QFile::exists(UpdateManager::installerPath()));
    }

    void cancelAndRestart()
    {
        UpdaterRig rig;
        HttpRoute slow;
        slow.body = QByteArray(512 * 1024, 'y');
        // 512 pieces at 5 ms each take at least 2.5 s, so the cancel lands between the first
        // progress and the end.
        slow.dripBytes = 1024;
        slow.dripIntervalMs = 5;
        rig.serveInstaller(slow.body, "SHA256", QString::fromLatin1(hexDigest(slow.body, QCryptographicHash::Sha256)),
                           slow);
        QVERIFY(rig.check());
        rig.updater->startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(rig.updater->downloadProgress() > 0, 20000);
        QVERIFY(rig.updater->downloadProgress() < 100);
        rig.updater->cancelDownload();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.updater->downloading(), 20000);
        QCOMPARE(rig.messages.last(), QStringLiteral("已取消软件下载，可重新开始升级。"));
        // Cancelling resets the progress but keeps the version pending, which is what allows the
        // restart below without a new check.
        QCOMPARE(rig.updater->downloadProgress(), 0);
        QVERIFY(rig.updater->hasNewVersion());
        QVERIFY(rig.launched.isEmpty());

        QSignalSpy speed(rig.updater.get(), &UpdateManager::downloadSpeedChanged);
        rig.updater->startDownload();
        QVERIFY(rig.updater->downloading());
        // Starting sets the speed text at once with a single signal, before any data is measured.
        // This initial "0 KB/s" differs from the "0.0 KB/s" that formatSpeed() gives for zero.
        QCOMPARE(speed.count(), 1);
        QCOMPARE(rig.updater->downloadSpeed(), QStringLiteral("0 KB/s"));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.updater->downloading(), 30000);
        // One launch in total: the cancelled attempt added none, and the second one ran through to
        // verification.
        QCOMPARE(rig.launched.size(), 1);
    }

    void progressWithoutLengthJumpsToTheEnd()
    {
        UpdaterRig rig;
        HttpRoute noLength = HttpRoute::ok(kInstaller);
        noLength.contentLength = false;
        rig.serveInstaller(kInstaller, "SHA256", QString::fromLatin1(hexDigest(kInstaller, QCryptographicHash::Sha256)),
                           noLength);
        QVERIFY(rig.check());
        QList<int> values;
        // Records every value signalled, not just the final one, so an intermediate or repeated
        // value would fail the comparison.
        connect(rig.updater.get(), &UpdateManager::downloadProgressChanged, this,
                [&] { values << rig.updater->downloadProgress(); });
        rig.updater->startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.updater->downloading(), 20000);
        // With no known total there is no percentage to compute, so the progress stays put until
        // the finished download sets it to 100.
        QCOMPARE(values, QList<int>{100});
    }

    void progressIsClamped()
    {
        UpdaterRig rig;
        // The slot is called by name, so its name and the qlonglong arguments have to match at run
        // time; otherwise invokeMethod() returns false and the test fails. 300 of 100 bytes would
        // be 300 % and is limited to 100.
        QVERIFY(QMetaObject::invokeMethod(rig.updater.get(), "onDownloadProgress", Q_ARG(qlonglong, 300),
                                          Q_ARG(qlonglong, 100)));
        QCOMPARE(rig.updater->downloadProgress(), 100);
        // The value may also fall: 50 of 100 bytes gives 50 after the earlier 100.
        QVERIFY(QMetaObject::invokeMethod(rig.updater.get(), "onDownloadProgress", Q_ARG(qlonglong, 50),
                                          Q_ARG(qlonglong, 100)));
        QCOMPARE(rig.updater->downloadProgress(), 50);
        // Qt reports an unknown total as -1. Such a report leaves the previous 50 in place.
        QVERIFY(QMetaObject::invokeMethod(rig.updater.get(), "onDownloadProgress", Q_ARG(qlonglong, 70),
                                          Q_ARG(qlonglong, -1)));
        QCOMPARE(rig.updater->downloadProgress(), 50);
    }

    void speedText_data()
    {
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<QString>("text");
        // 1048576 bytes in half a second are 2097152 bytes per second, or 2.00 MB/s. MB here means
        // 1024 * 1024 bytes.
        QTest::addRow("1 MiB in 500 ms") << 1048576.0 * 1000 / 500 << "2.00 MB/s";
        QTest::addRow("100 KiB in 1 s") << 102400.0 << "100.0 KB/s";
        // The unit is chosen from the raw value before rounding: 1048575 / 1024 is 1023.999, which
        // stays in KB/s and rounds to 1024.0.
        QTest::addRow("one byte under 1 MiB/s") << 1048575.0 << "1024.0 KB/s";
        QTest::addRow("1 MiB/s") << 1048576.0 << "1.00 MB/s";
        QTest::addRow("nothing") << 0.0 << "0.0 KB/s";
    }
    void speedText()
    {
        QFETCH(double, bytesPerSecond);
        QFETCH(QString, text);
        QCOMPARE(UpdateManager::formatSpeed(bytesPerSecond), text);
    }

    void speedSampleGate()
    {
        // A sample is due once the first argument is at least 500 ahead of the second. The pairs
        // starting at 1000 show that the difference counts: 1499 - 1000 is 499, 1500 - 1000 is
        // 500.
        QVERIFY(!UpdateManager::speedSampleDue(499, 0));
        QVERIFY(UpdateManager::speedSampleDue(500, 0));
        QVERIFY(!UpdateManager::speedSampleDue(1499, 1000));
        QVERIFY(UpdateManager::speedSampleDue(1500, 1000));
    }

    void destructionDuringADownloadIsSilent()
    {
        UpdaterRig rig;
        HttpRoute slow;
        slow.body = QByteArray(512 * 1024, 'z');
        // 1024 pieces at 10 ms each take over 10 s, so the transfer is still running when the
        // updater is destroyed. The digest "00" plays no part, as verification is not reached.
        slow.dripBytes = 512;
        slow.dripIntervalMs = 10;
        rig.serveInstaller(slow.body, "SHA256", "00", slow);
        QVERIFY(rig.check());
        rig.updater->startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(rig.updater->downloadProgress() > 0, 20000);
        int afterDestruction = 0;
        bool destroying = false;
        UpdateManager *u = rig.updater.get();
        // Context for the connections below. It outlives the updater, so signals sent from the
        // updater's destructor would still be delivered and counted.
        QObject counter;
        // Signals from the running download are ignored; counting begins when the flag is set just
        // before the reset.
        const auto count = [&] { afterDestruction += destroying ? 1 : 0; };
        connect(u, &UpdateManager::checkingChanged, &counter, count);
        connect(u, &UpdateManager::downloadingChanged, &counter, count);
        connect(u, &UpdateManager::hasNewVersionChanged, &counter, count);
        connect(u, &UpdateManager::remoteVersionNameChanged, &counter, count);
        connect(u, &UpdateManager::downloadProgressChanged, &counter, count);
        connect(u, &UpdateManager::updateMessage, &counter, count);
        connect(u, &UpdateManager::automaticUpdateAvailable, &counter, count);
        connect(u, &UpdateManager::downloadSpeedChanged, &counter, count);
        destroying = true;
        rig.updater.reset();
        // Delivers events that were queued around the destruction, so a late callback from the
        // aborted transfer would show up before the counter is compared.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(afterDestruction, 0);
        QVERIFY(rig.launched.isEmpty());
    }
};

// Creates a QCoreApplication, which supplies the event loop that the network code and the waits
// need, without requiring a display.
QTEST_GUILESS_MAIN(tst_UpdateManager)
#include "tst_updatemanager.moc"
