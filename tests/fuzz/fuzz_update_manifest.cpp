// Any manifest body from the update server: an entry or a refusal, never a crash; a firmware
// address that survives reading is always an http(s) address with a host, digests are lower
// case, and a server setting yields either nothing or the fixed https manifest path.

#include "updatemanifest.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const char *key : {"pc", "mcu"}) {
        const UpdateManifest::Result result = UpdateManifest::parseDocument(body, QString::fromLatin1(key));
        if (result.kind != UpdateManifest::Kind::Ok)
            continue;
        const ManifestPcEntry pc = UpdateManifest::readPcEntry(result.entry);
        const QVersionNumber remote = UpdateManifest::parseVersion(pc.versionName);
        if (!remote.isNull())
            UpdateManifest::compareVersions(remote, QVersionNumber(1, 0, 5));
        UpdateManifest::isAcceptableInstallerUrl(pc.downloadUrl);
        if (pc.checksum != pc.checksum.toLower())
            std::abort();
        const ManifestMcuEntry mcu = UpdateManifest::readMcuEntry(result.entry);
        if (!mcu.downloadUrl.isEmpty() && !UpdateManifest::isAcceptableInstallerUrl(mcu.downloadUrl))
            std::abort();
    }
    const QString server = QString::fromUtf8(body.left(256));
    const QString url = UpdateManifest::urlForServer(server);
    if (!url.isEmpty()
        && (!url.startsWith(QLatin1String("https://")) || !url.endsWith(QLatin1String("/brivet/version.json"))))
        std::abort();
    return 0;
}
