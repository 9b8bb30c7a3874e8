/*
 * Reads chart configuration files within a size limit and converts between their JSON bytes and
 * the row list and settings map. Loading is readBounded followed by parse, and serialise is the
 * inverse of parse. Only the envelope is checked here; the contents of rows and settings pass
 * through unexamined, so ChartParameters::validate has to judge them.
 */
#include "charts/chartconfigfile.h"

#include "shell/regularfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {
const QString kFormat = QStringLiteral("brivet-raw-chart");
}

bool ChartConfigFile::readBounded(const QString &path, QByteArray &bytes, bool *notRegular)
{
    bytes.clear();
    if (notRegular)
        *notRegular = false;
    RegularFile file(path);
    if (file.readAll(kMaxBytes, bytes))
        return true;
    if (notRegular)
        *notRegular = file.status() == RegularFile::Status::NotRegular;
    return false;
}

bool ChartConfigFile::parse(const QByteArray &bytes, QVariantList &rows, QVariantMap &settings)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    // A top-level array becomes an empty object, which then fails on the missing format.
    const QJsonObject root = doc.isObject() ? doc.object() : QJsonObject();
    if (root.value(QLatin1String("format")).toString() != kFormat)
        return false;
    // A missing, textual or fractional version reads as 0 and is refused.
    if (root.value(QLatin1String("version")).toInt() != 1)
        return false;
    const QJsonValue parameters = root.value(QLatin1String("parameters"));
    const QJsonValue settingsValue = root.value(QLatin1String("settings"));
    // Both types are checked before either output is assigned, so a failed parse leaves rows and
    // settings unchanged.
    if (!parameters.isArray() || !settingsValue.isObject())
        return false;
    rows = parameters.toArray().toVariantList();
    settings = settingsValue.toObject().toVariantMap();
    return true;
}

QByteArray ChartConfigFile::serialise(const QVariantList &rows, const QVariantMap &settings)
{
    QJsonObject root;
    root.insert(QLatin1String("format"), kFormat);
    root.insert(QLatin1String("parameters"), QJsonArray::fromVariantList(rows));
    root.insert(QLatin1String("settings"), QJsonObject::fromVariantMap(settings));
    root.insert(QLatin1String("version"), 1);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
