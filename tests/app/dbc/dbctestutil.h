#pragma once

// Small fixtures for the DBC tests: files from bytes, captured log lines, frames.

#include "canframe.h"
#include "dbcparser.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

namespace DbcTest {

// Collects every log line while it lives; the lines still reach the test's output.
class LogCapture
{
public:
    LogCapture()
    {
        current() = this;
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    QStringList debug;
    QStringList warnings;

    // The rest of the first debug line that starts with `prefix`, trimmed; null when none.
    QString debugAfter(const QString &prefix) const
    {
        for (const QString &line : debug)
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed();
        return QString();
    }
    int warningsContaining(const QString &text) const
    {
        int n = 0;
        for (const QString &line : warnings)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    static LogCapture *&current()
    {
        static LogCapture *c = nullptr;
        return c;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *c = current()) {
            if (type == QtDebugMsg)
                c->debug << message;
            else if (type == QtWarningMsg)
                c->warnings << message;
            if (c->previous && type != QtDebugMsg)
                c->previous(type, context, message);
        }
    }
    QtMessageHandler previous = nullptr;
};

inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Loads `text` as a DBC file through the manager's own path.
template<typename Manager>
bool loadText(Manager &manager, const QTemporaryDir &dir, const QByteArray &text,
              const QString &name = QStringLiteral("fixture.dbc"))
{
    const QString path = writeFile(dir, name, text);
    return !path.isEmpty() && manager.loadDbc(path);
}

inline DbcParser parse(const QByteArray &text)
{
    DbcParser parser;
    parser.loadFromBytes(text, QStringLiteral("fixture"));
    return parser;
}

inline CanFrame rx(quint32 id, const QByteArray &data, bool extended = false, quint64 ts = 1000)
{
    CanFrame f;
    f.canId = id;
    f.timestampUs = ts;
    f.data = data;
    f.dlc = quint8(data.size());
    f.isExtended = extended;
    return f;
}

} // namespace DbcTest
