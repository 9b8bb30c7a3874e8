/*
 * Checks the updater's manifest handling on literal input: version text, server and installer
 * addresses, request settings, document shape, checksum names and entry fields. A slot with a
 * _data partner is run by Qt Test once for each row of the table that partner fills, and the
 * remaining slots hold their cases inline. Requests are built and inspected but not sent. The
 * server setting outlives the call that stores it, so the test that changes it also clears it.
 */
#include "updatemanifest.h"

#include <QJsonDocument>
#include <QtTest>

class tst_UpdateManifest : public QObject
{
    Q_OBJECT

private slots:
    void parseVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: null
        QTest::addRow("plain") << "1.0.5" << "1.0.5";
        QTest::addRow("leading v") << "v1.0.5" << "1.0.5";
        QTest::addRow("upper V") << "V2.0" << "2.0";
        QTest::addRow("blanks around") << "  v1.0.6 " << "1.0.6";
        QTest::addRow("four segments") << "1.0.5.0" << "1.0.5.0";
        // Just one leading v may be dropped: what remains here is "v2.0", which is still no
        // number.
        QTest::addRow("doubled v") << "vv2.0" << "";
        // QVersionNumber::fromString on its own would stop at the suffix and return 2.0, so the
        // parser must also refuse text left over after the digits.
        QTest::addRow("rc suffix") << "2.0-rc1" << "";
        QTest::addRow("word suffix") << "2.0 beta" << "";
        QTest::addRow("empty") << "" << "";
        QTest::addRow("only v") << "v" << "";
        QTest::addRow("final dot") << "1.0." << "";
        QTest::addRow("double dot") << "1..0" << "";
        // QVersionNumber segments are int, and 99999999999 lies above 2147483647, so the result
        // must be null and not a wrapped or shortened number.
        QTest::addRow("segment overflow") << "99999999999.1" << "";
    }
    void parseVersion()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QVersionNumber v = UpdateManifest::parseVersion(text);
        // An empty expectation means refusal. The message prints the version that was accepted by
        // mistake.
        if (expected.isEmpty())
            QVERIFY2(v.isNull(), qPrintable(v.toString()));
        else
            QCOMPARE(v.toString(), expected);
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("order");
        QTest::addRow("v prefix is the same") << "v1.0.5" << "1.0.5" << 0;
        QTest::addRow("trailing zero is the same") << "1.0.5.0" << "1.0.5" << 0;
        QTest::addRow("equal") << "1.0.5" << "1.0.5" << 0;
        // As text, "1.0.10" would sort before "1.0.9", because '1' comes before '9'.
        QTest::addRow("numeric, not textual") << "1.0.10" << "1.0.9" << 1;
        QTest::addRow("minor decides") << "1.1" << "1.0.5" << 1;
        QTest::addRow("prefix is older") << "1.0" << "1.0.5" << -1;
        QTest::addRow("older patch") << "1.0.4" << "1.0.5" << -1;
    }
    void compareVersions()
    {
        QFETCH(QString, remote);
        QFETCH(QString, current);
        QFETCH(int, order);
        const int got = UpdateManifest::compareVersions(UpdateManifest::parseVersion(remote),
                                                        UpdateManifest::parseVersion(current));
        // Only the sign of the result is fixed, not its size. A result of 5 becomes 1 - 0 = 1, and
        // -3 becomes 0 - 1 = -1.
        QCOMPARE((got > 0) - (got < 0), order);
    }

    void installerUrlRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::addRow("empty") << "" << false;
        // The scheme is right but the host is empty, so checking the scheme alone would not be
        // enough.
        QTest::addRow("no host") << "https:///x" << false;
        QTest::addRow("ftp") << "ftp://h/x" << false;
        QTest::addRow("file") << "file:///etc/hostname" << false;
        QTest::addRow("data") << "data:,x" << false;
        QTest::addRow("qrc") << "qrc:/x" << false;
        QTest::addRow("relative") << "/brivet/app.bin" << false;
        QTest::addRow("upper-case https") << "HTTPS://h/x" << true;
        // Plain http would let the body be swapped on the way, its checksum with it.
        QTest::addRow("http with port") << "http://127.0.0.1:8080/a.bin" << false;
        QTest::addRow("https with port") << "https://127.0.0.1:8443/a.bin" << true;
    }
    void installerUrlRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(UpdateManifest::isAcceptableInstallerUrl(url), accepted);
        // The firmware entry applies the same rule and keeps a refused address as empty.
        const QJsonObject mcu{{"download_url", url}};
        QCOMPARE(UpdateManifest::readMcuEntry(mcu).downloadUrl, accepted ? url : QString());
    }

    void serverSetting_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("url");
        QTest::addRow("empty") << "" << "";
        QTest::addRow("blank") << "   " << "";
        QTest::addRow("host") << "updates.example.test" << "https://updates.example.test/brivet/version.json";
        QTest::addRow("host and port, trimmed") << " 127.0.0.1:8443 " << "https://127.0.0.1:8443/brivet/version.json";
        // From here on the rows carry more than a host with an optional numeric port. Such a
        // setting gives no address at all; the usable part is not picked out.
        QTest::addRow("a path") << "h/x" << "";
        QTest::addRow("a scheme") << "http://h" << "";
        QTest::addRow("user info") << "me@h" << "";
        QTest::addRow("a query") << "h?x=1" << "";
        QTest::addRow("a fragment") << "h#x" << "";
        QTest::addRow("bad port") << "h:port" << "";
        QTest::addRow("a blank inside") << "h x" << "";
    }
    void serverSetting()
    {
        QFETCH(QString, server);
        QFETCH(QString, url);
        QCOMPARE(UpdateManifest::urlForServer(server), url);
        // The same row now goes through the stored setting, which must give the same address as
        // the direct call above.
        UpdateManifest::setServer(server);
        QCOMPARE(UpdateManifest::versionJsonUrl(), url);
        // Without this the last row's server would still be set for the slots that run later.
        UpdateManifest::setServer(QString());
    }

    void requestBuilders()
    {
        const QUrl url(QStringLiteral("https://127.0.0.1:1/brivet/version.json"));
        const QNetworkRequest manifest = UpdateManifest::manifestRequest(url);
        QCOMPARE(manifest.url(), url);
        // Qt counts this in milliseconds without any transferred bytes, so a stalled manifest
        // request is given up after five seconds.
        QCOMPARE(manifest.transferTimeout(), 5000);
        // Redirects are followed, but not from https down to plain http, which would undo the rule
        // for installer addresses.
        QCOMPARE(manifest.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                 int(QNetworkRequest::NoLessSafeRedirectPolicy));
        QCOMPARE(manifest.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
                 int(QNetworkRequest::AlwaysNetwork));
        QCOMPARE(manifest.attribute(QNetworkRequest::CacheSaveControlAttribute).toBool(), false);
        QVERIFY(manifest.rawHeaderList().isEmpty());

        const QNetworkRequest download = UpdateManifest::downloadRequest(url);
        // Zero switches Qt's transfer timeout off, so the request itself sets no limit for a
        // download that stalls.
        QCOMPARE(download.transferTimeout(), 0);
        QCOMPARE(download.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                 int(QNetworkRequest::NoLessSafeRedirectPolicy));
        QVERIFY(download.rawHeaderList().isEmpty());
    }

    void documentKinds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("kind");
        const int ok = int(UpdateManifest::Kind::Ok);
        const int invalid = int(UpdateManifest::Kind::InvalidDocument);
        const int missing = int(UpdateManifest::Kind::MissingEntry);
        QTest::addRow("not JSON") << QByteArray("nonsense") << "pc" << invalid;
        QTest::addRow("array root") << QByteArray("[]") << "pc" << invalid;
        QTest::addRow("empty body") << QByteArray() << "mcu" << invalid;
        // The key exists, but a value that is not an object counts as a missing entry; the
        // document itself is still valid.
        QTest::addRow("entry is a string") << QByteArray(R"({"pc":"x"})") << "pc" << missing;
        QTest::addRow("no entry") << QByteArray("{}") << "mcu" << missing;
        QTest::addRow("other entry only") << QByteArray(R"({"pc":{}})") << "mcu" << missing;
        QTest::addRow("entry") << QByteArray(R"({"mcu":{},"extra":1})") << "mcu" << ok;
        // This is well-formed JSON with a pc entry, so its length alone must cause the refusal: 16
        // bytes before the padding and 2 after it put the body 18 bytes over the limit.
        QTest::addRow("over the size limit")
            << QByteArray(R"({"pc":{},"pad":")") + QByteArray(UpdateManifest::maxManifestBytes, 'x') + "\"}"
            << "pc" << invalid;
    }
    void documentKinds()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(int, kind);
        QCOMPARE(int(UpdateManifest::parseDocument(body, key).kind), kind);
    }

    void checksumTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("algorithm"); // -1: refused
        QTest::addRow("MD5") << "MD5" << int(QCryptographicHash::Md5);
        QTest::addRow("SHA256") << "SHA256" << int(QCryptographicHash::Sha256);
        QTest::addRow("SHA-256") << "SHA-256" << int(QCryptographicHash::Sha256);
        // A manifest that names no type falls back to SHA-256, while an unknown name is refused
        // and does not fall back.
        QTest::addRow("empty") << "" << int(QCryptographicHash::Sha256);
        QTest::addRow("a typing error") << "MD5-TYPO" << -1;
        QTest::addRow("SHA1") << "SHA1" << -1;
        QTest::addRow("trailing blank") << "MD5 " << -1;
    }
    void checksumTypes()
    {
        QFETCH(QString, type);
        QFETCH(int, algorithm);
        // Starts with an algorithm that no row expects, so a call that reports success without
        // setting the output fails the comparison below.
        QCryptographicHash::Algorithm got = QCryptographicHash::Sha1;
        QCOMPARE(UpdateManifest::checksumAlgorithm(type, got), algorithm >= 0);
        if (algorithm >= 0)
            QCOMPARE(int(got), algorithm);
    }

    void entryValueForms()
    {
        // The English note is a number on purpose: it must read as empty without spoiling the
        // Chinese one beside it.
        const QJsonObject notes{{"zh", " 新 "}, {"en", 5}};
        // The fields are cleaned differently: version, address and notes lose outer blanks, the
        // type is raised to capitals, and the checksum is lowered but not trimmed.
        const QJsonObject pc{{"version_name", " v1.0.6 "},  {"download_url", " https://h/app.bin "},
                             {"checksum_type", "sha256"},   {"checksum", "ABCDEF "},
                             {"release_notes", notes}};
        const ManifestPcEntry e = UpdateManifest::readPcEntry(pc);
        QCOMPARE(e.versionName, QStringLiteral("v1.0.6"));
        QCOMPARE(e.downloadUrl, QStringLiteral("https://h/app.bin"));
        QCOMPARE(e.checksumType, QStringLiteral("SHA256"));
        QCOMPARE(e.checksum, QStringLiteral("abcdef ")); // the blank stays, so it never matches
        QCOMPARE(e.releaseNotesZh, QStringLiteral("新"));
        QCOMPARE(e.releaseNotesEn, QString());

        // The absent release_notes object must also read as two empty notes.
        const ManifestPcEntry bare = UpdateManifest::readPcEntry(QJsonObject{{"version_name", 106}});
        QCOMPARE(bare.versionName, QString()); // a number is no version text
        QCOMPARE(bare.releaseNotesZh, QString());
        QCOMPARE(bare.releaseNotesEn, QString());
        const ManifestPcEntry notesNotObject =
            UpdateManifest::readPcEntry(QJsonObject{{"release_notes", QStringLiteral("x")}});
        QCOMPARE(notesNotObject.releaseNotesZh, QString());

        // The firmware entry follows the same rules for blanks and letter case as the pc entry.
        const ManifestMcuEntry mcu = UpdateManifest::readMcuEntry(
            QJsonObject{{"version_name", " 1.2.4 "}, {"checksum_type", "md5"}, {"checksum", "AB"}});
        QCOMPARE(mcu.versionName, QStringLiteral("1.2.4"));
        QCOMPARE(mcu.checksumType, QStringLiteral("MD5"));
        QCOMPARE(mcu.checksum, QStringLiteral("ab"));
    }
};

QTEST_GUILESS_MAIN(tst_UpdateManifest)
#include "tst_updatemanifest.moc"
