/*
 * Turns a configured host into the address of the update manifest, fetches that JSON document
 * under size and time limits, and reads it into typed entries. setServer stores the address,
 * getManifest issues the request, and once the reply has finished, evaluate sorts the outcome into
 * a Result whose entry object goes on to readPcEntry or readMcuEntry. Both limits leave a mark on
 * the reply as a dynamic property, which is how evaluate tells a deliberate abort from an ordinary
 * network failure. The address is the only state kept between calls.
 */
#include "update/updatemanifest.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace {

// The function-local static is built on first use, so it does not depend on the initialisation
// order of other globals.
QString &configuredUrl()
{
    static QString url;
    return url;
}

const char *const kOversizeProperty = "brivetManifestOversize";
const char *const kDeadlineProperty = "brivetManifestDeadline";

void applyRedirectRule(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
}

} // namespace

void UpdateManifest::setServer(const QString &server)
{
    configuredUrl() = urlForServer(server);
}

QString UpdateManifest::versionJsonUrl()
{
    return configuredUrl();
}

QString UpdateManifest::urlForServer(const QString &server)
{
    const QString host = server.trimmed();
    if (host.isEmpty())
        return QString();
    const QString text = QStringLiteral("https://") + host + QStringLiteral("/brivet/version.json");
    // The text is pasted together first and judged by parsing it: "host:8443" passes, "user@host"
    // fails for its user info, and "host/x" fails because the path becomes
    // "/x/brivet/version.json".
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || url.path() != QLatin1String("/brivet/version.json"))
        return QString();
    return url.toString();
}

QNetworkRequest UpdateManifest::manifestRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    applyRedirectRule(request);
    request.setTransferTimeout(manifestTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

QNetworkRequest UpdateManifest::downloadRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    applyRedirectRule(request);
    request.setTransferTimeout(0);
    return request;
}

QNetworkReply *UpdateManifest::getManifest(QNetworkAccessManager &manager, const QString &url, int deadlineMs)
{
    QNetworkReply *reply = manager.get(manifestRequest(QUrl(url)));
    // As a child of the reply the timer dies with it, so its handler never runs on a deleted
    // reply.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, deadlineMs] {
        // The mark is set before abort(), which emits finished() on the spot; a slot connected
        // there may call evaluate straight away.
        reply->setProperty(kDeadlineProperty, deadlineMs);
        reply->abort();
    });
    deadline->start(deadlineMs);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // Either figure is enough: an announced total stops an oversized body at the first
        // progress signal, while a total of -1 for an unknown length never trips the test and
        // leaves received to catch it.
        if (received > maxManifestBytes || total > maxManifestBytes) {
            reply->setProperty(kOversizeProperty, true);
            reply->abort();
        }
    });
    return reply;
}

UpdateManifest::Result UpdateManifest::evaluate(QNetworkReply *reply, const QString &key)
{
    // The deletion only happens back in the event loop, so the reply can still be read below.
    reply->deleteLater();
    // The marks are examined before error(), which after an abort would merely report a cancelled
    // operation.
    if (reply->property(kOversizeProperty).toBool())
        return Result{Kind::InvalidDocument, QString(), QJsonObject()};
    // An invalid QVariant means the deadline never struck. Its value is in milliseconds, so 30000
    // is shown as 30.
    const QVariant deadline = reply->property(kDeadlineProperty);
    if (deadline.isValid())
        return Result{Kind::NetworkError,
                      QCoreApplication::translate("UpdateManifest", "服务器未在 %1 秒内发完版本信息")
                          .arg(deadline.toInt() / 1000),
                      QJsonObject()};
    if (reply->error() != QNetworkReply::NoError)
        return Result{Kind::NetworkError, reply->errorString(), QJsonObject()};
    return parseDocument(reply->readAll(), key);
}

UpdateManifest::Result UpdateManifest::parseDocument(const QByteArray &body, const QString &key)
{
    if (body.size() > maxManifestBytes)
        return Result{Kind::InvalidDocument, QString(), QJsonObject()};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Result{Kind::InvalidDocument, QString(), QJsonObject()};
    const QJsonValue entry = document.object().value(key);
    // A missing key reads as an undefined value, so this one test covers both an absent entry and
    // one of the wrong type.
    if (!entry.isObject())
        return Result{Kind::MissingEntry, QString(), QJsonObject()};
    return Result{Kind::Ok, QString(), entry.toObject()};
}

QString UpdateManifest::readString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Numbers are not converted: a missing key, a null and a number all give a null string.
    return value.isString() ? value.toString() : QString();
}

ManifestPcEntry UpdateManifest::readPcEntry(const QJsonObject &entry)
{
    ManifestPcEntry pc;
    pc.versionName = readString(entry, QStringLiteral("version_name")).trimmed();
    pc.downloadUrl = readString(entry, QStringLiteral("download_url")).trimmed();
    const QJsonValue notesValue = entry.value(QStringLiteral("release_notes"));
    // Release notes of another type count as an empty object, so both texts come out empty and the
    // entry stays usable.
    const QJsonObject notes = notesValue.isObject() ? notesValue.toObject() : QJsonObject();
    pc.releaseNotesZh = readString(notes, QStringLiteral("zh")).trimmed();
    pc.releaseNotesEn = readString(notes, QStringLiteral("en")).trimmed();
    // Neither is trimmed: a stray blank must make the comparison fail, never pass.
    pc.checksumType = readString(entry, QStringLiteral("checksum_type")).toUpper();
    pc.checksum = readString(entry, QStringLiteral("checksum")).toLower();
    return pc;
}

ManifestMcuEntry UpdateManifest::readMcuEntry(const QJsonObject &entry)
{
    ManifestMcuEntry mcu;
    mcu.versionName = readString(entry, QStringLiteral("version_name")).trimmed();
    const QString url = readString(entry, QStringLiteral("download_url")).trimmed();
    // The image address is held to the installer's rule: anything else (file:, data:, qrc:)
    // would let the manifest make the updater read local resources.
    mcu.downloadUrl = isAcceptableInstallerUrl(url) ? url : QString();
    mcu.checksumType = readString(entry, QStringLiteral("checksum_type")).toUpper();
    mcu.checksum = readString(entry, QStringLiteral("checksum")).toLower();
    return mcu;
}

QVersionNumber UpdateManifest::parseVersion(const QString &text)
{
    QString t = text.trimmed();
    // Only one letter is removed: "vv1" keeps a v and is refused below.
    if (t.startsWith(QLatin1Char('v')) || t.startsWith(QLatin1Char('V')))
        t.remove(0, 1);
    if (t.isEmpty())
        return QVersionNumber();
    qsizetype suffix = 0;
    const QVersionNumber version = QVersionNumber::fromString(t, &suffix);
    // fromString reports where it stopped. For "1.0.5-beta" that is 5 of 10 characters, so the
    // text is refused instead of passing as 1.0.5.
    if (suffix != t.size())
        return QVersionNumber();
    return version;
}

int UpdateManifest::compareVersions(const QVersionNumber &a, const QVersionNumber &b)
{
    // Normalising strips trailing zero segments; without it 1.0.5 would rank below 1.0.5.0.
    return QVersionNumber::compare(a.normalized(), b.normalized());
}

bool UpdateManifest::isAcceptableInstallerUrl(const QString &url)
{
    const QUrl u(url, QUrl::TolerantMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    return u.scheme() == QLatin1String("https");
}

bool UpdateManifest::checksumAlgorithm(const QString &type, QCryptographicHash::Algorithm &algorithm)
{
    if (type == QLatin1String("MD5")) {
        algorithm = QCryptographicHash::Md5;
        return true;
    }
    // The names are matched exactly, which is why the entry readers upper-case the type first. For
    // an unknown type the algorithm argument is left untouched.
    if (type.isEmpty() || type == QLatin1String("SHA256") || type == QLatin1String("SHA-256")) {
        algorithm = QCryptographicHash::Sha256;
        return true;
    }
    return false;
}
