#pragma once

// Python's csv module as an independent reader of the CSV files the program writes: the file must
// start with a UTF-8 byte-order mark, end lines with LF alone and end with one; every record
// comes back as a JSON list of fields. `width` > 0 also requires every record to have that many.

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>

inline QJsonArray readWithPythonCsv(const QString &path, QString *error, int width = 0)
{
    const char *script =
        "import csv, json, sys\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "assert raw.startswith(b'\\xef\\xbb\\xbf'), 'no BOM'\n"
        "assert b'\\r' not in raw, 'CR in file'\n"
        "assert raw.endswith(b'\\n'), 'no final LF'\n"
        "width = int(sys.argv[2])\n"
        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
        "    rows = list(csv.reader(f, strict=True))\n"
        "assert width == 0 or all(len(r) == width for r in rows), 'row of another width'\n"
        "print(json.dumps(rows))\n";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), path, QString::number(width)});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        *error = QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}
