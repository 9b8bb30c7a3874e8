#pragma once

#include "canframe.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Small helpers shared by the trace-file tests.
namespace TraceTest {

inline CanFrame frame(quint64 ts, quint32 id, const QByteArray &data, quint8 direction = 0)
{
    CanFrame f;
    f.timestampUs = ts;
    f.canId = id;
    f.data = data;
    f.dlc = quint8(data.size());
    f.direction = direction;
    f.status = direction ? TxStatus::Sent : TxStatus::Received;
    return f;
}

inline CanFrame fdFrame(quint64 ts, quint32 id, int length, bool brs = false, bool esi = false)
{
    QByteArray data(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        data[i] = char(i * 7 + 1);
    CanFrame f = frame(ts, id, data);
    f.isFd = true;
    f.isBrs = brs;
    f.isEsi = esi;
    return f;
}

// Frames as a BRVT file gives them back: the tracking id and the controller-state flag are not stored.
inline QList<CanFrame> asStored(QList<CanFrame> frames)
{
    for (CanFrame &f : frames) {
        f.txTrackId = 0;
        f.hasControllerState = true;
    }
    return frames;
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A path whose parent is a regular file: opening it fails even for root.
inline QString unopenablePath(const QString &dir, const QString &suffix)
{
    const QString blocker = dir + QStringLiteral("/blocker");
    writeBytes(blocker, "x");
    return blocker + QStringLiteral("/out.") + suffix;
}

} // namespace TraceTest
