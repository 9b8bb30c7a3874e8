#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The chart configuration file "brivet-raw-chart" version 1: a JSON object with "format",
// "parameters", "settings" and "version", written indented, read only up to 1 MiB.
class ChartConfigFile
{
public:
    static constexpr qint64 kMaxBytes = 1048576;

    // Reads at most kMaxBytes + 1 bytes of a regular file, opened without blocking, looping
    // until that many, the end or a failed read; it never trusts the file's size, which is 0
    // for /proc-style files. False when the path is not a regular file (a FIFO, a device, a
    // folder: `notRegular` is then set), the open or a read failed or more than kMaxBytes arrived.
    static bool readBounded(const QString &path, QByteArray &bytes, bool *notRegular = nullptr);

    // The document's rows and settings; false when it is not JSON, not of this format and
    // version, or when "parameters" is not an array or "settings" not an object.
    static bool parse(const QByteArray &bytes, QVariantList &rows, QVariantMap &settings);

    static QByteArray serialise(const QVariantList &rows, const QVariantMap &settings);
};
