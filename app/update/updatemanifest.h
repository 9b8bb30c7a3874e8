#pragma once

#include <QCryptographicHash>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QVersionNumber>

class QNetworkAccessManager;
class QNetworkReply;

// The application entry "pc" as read from the manifest.
struct ManifestPcEntry
{
    QString versionName;  // trimmed
    QString downloadUrl;  // trimmed
    QString releaseNotesZh;
    QString releaseNotesEn;
    QString checksumType; // upper-cased, not trimmed
    QString checksum;     // lower-cased, not trimmed
};

// The firmware entry "mcu". A download address that is not http(s) with a host reads as empty.
struct ManifestMcuEntry
{
    QString versionName;
    QString downloadUrl;
    QString checksumType;
    QString checksum;
};

// The update manifest both updaters fetch: where it lives, how it is requested, how a reply
// is judged and how its values are read. Nothing here touches the file system: no value of
// the manifest ever names a local path.
class UpdateManifest
{
public:
    enum class Kind { Ok, NetworkError, InvalidDocument, MissingEntry };
    struct Result
    {
        Kind kind = Kind::InvalidDocument;
        QString errorText; // the reply's error text for NetworkError
        QJsonObject entry;
    };

    // A manifest is a few hundred bytes; anything past this is refused as an invalid document.
    static constexpr qint64 maxManifestBytes = 1024 * 1024;
    static constexpr int manifestTimeoutMs = 5000;
    // A server that keeps the inactivity timeout at bay by trickling is cut off here.
    static constexpr int manifestDeadlineMs = 30000;
    // Bounds of what a download may bring: real installers are tens of MiB, and the image
    // must fit the adapter's flash (far below 16 MiB) and IAP START's 32-bit size.
    static constexpr qint64 maxInstallerBytes = 512ll * 1024 * 1024;
    static constexpr qint64 maxFirmwareBytes = 16ll * 1024 * 1024;

    // The program's manifest address, built once at start-up from the "Update/Server" setting;
    // empty when no usable server is configured. Each updater copies it when it is built.
    static void setServer(const QString &server);
    static QString versionJsonUrl();
    // "https://" + server + "/brivet/version.json" when the server is a bare host or
    // host:port, else empty, so a setting can smuggle in neither a scheme nor a path.
    static QString urlForServer(const QString &server);

    // GET of the manifest: redirects only to equally safe schemes, 5000 ms of inactivity at
    // most, never from or into a cache. No headers, credentials or TLS settings of its own:
    // the system's certificate checks apply unchanged.
    static QNetworkRequest manifestRequest(const QUrl &url);
    // GET of an installer or image: the same redirect rule and no transfer timeout.
    static QNetworkRequest downloadRequest(const QUrl &url);
    // Issues the manifest request and aborts a reply whose body outgrows maxManifestBytes or
    // that has not finished within deadlineMs.
    static QNetworkReply *getManifest(QNetworkAccessManager &manager, const QString &url,
                                      int deadlineMs = manifestDeadlineMs);

    // Judges a finished manifest reply for the entry `key` ("pc" or "mcu") and schedules the
    // reply for deletion.
    static Result evaluate(QNetworkReply *reply, const QString &key);
    // The document part of evaluate: JSON with an object root holding `key` as an object.
    static Result parseDocument(const QByteArray &body, const QString &key);

    static QString readString(const QJsonObject &object, const QString &key);
    static ManifestPcEntry readPcEntry(const QJsonObject &entry);
    static ManifestMcuEntry readMcuEntry(const QJsonObject &entry);

    // Application version text: one leading v or V, then dot-separated decimal numbers up
    // to the end of the text; a null version when it does not parse.
    static QVersionNumber parseVersion(const QString &text);
    // Compares normalised versions, so 1.0.5, 1.0.5.0 and v1.0.5 are the same.
    static int compareVersions(const QVersionNumber &a, const QVersionNumber &b);
    // A download address: valid in tolerant mode, with a host, scheme https (as the
    // manifest's own address is: a plain http body could be swapped on the way, checksum and all).
    static bool isAcceptableInstallerUrl(const QString &url);
    // The digest a checksum type names: "MD5", or SHA-256 for "SHA256", "SHA-256" and the empty
    // type; false for any other type, which is refused rather than guessed.
    static bool checksumAlgorithm(const QString &type, QCryptographicHash::Algorithm &algorithm);
};
