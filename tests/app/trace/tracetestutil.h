#pragma once

#include "canframe.h"
#include "canmessagemodel.h"
#include "cantracehistory.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

namespace TraceTest {

inline CanFrame rx(quint32 id, quint64 ts, const QByteArray &data = QByteArray::fromHex("11223344"))
{
    CanFrame f;
    f.canId = id;
    f.timestampUs = ts;
    f.data = data;
    f.dlc = quint8(data.size());
    return f;
}

inline QList<CanFrame> rxRun(int n, quint64 firstTs = 1000, quint64 step = 100, quint32 id = 0x100)
{
    QList<CanFrame> frames;
    for (int i = 0; i < n; ++i)
        frames.append(rx(id, firstTs + quint64(i) * step, QByteArray(1, char(i & 0xFF))));
    return frames;
}

// Stops the model's 50 ms refresh timer, so that only the test's own refresh calls move rows.
inline void holdTimer(CanMessageModel &model)
{
    model.findChild<QTimer *>()->stop();
}

// Points the history's default folder into a temporary directory for one test.
class CacheFolder
{
public:
    explicit CacheFolder(bool withFallback = false)
    {
        CanTraceHistory::setDefaultFoldersForTesting(primary(),
                                                     withFallback ? fallback() : QString());
    }
    ~CacheFolder() { CanTraceHistory::resetDefaultFoldersForTesting(); }
    QString primary() const { return m_dir.path() + QStringLiteral("/trace-cache"); }
    QString fallback() const { return m_dir.path() + QStringLiteral("/fallback/trace-cache"); }
    QString root() const { return m_dir.path(); }
    static QStringList files(const QString &folder)
    {
        return QDir(folder).entryList({QStringLiteral("session-*.trace")}, QDir::Files);
    }
    QStringList files() const { return files(primary()); }

private:
    QTemporaryDir m_dir;
};

} // namespace TraceTest
