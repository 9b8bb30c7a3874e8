#pragma once

#include "canframe.h"

#include <QList>
#include <QString>

// The outcome of every trace read and write. A failure never carries frames.
struct CanTraceResult
{
    QList<CanFrame> frames;  // the frames read, in file order; empty after a write or a failure
    QString error;           // empty on success
    qint64 count = 0;        // frames read or written; 0 after a failure
    QString notice;          // on a success the reader had to qualify (a recovered file); else empty

    bool ok() const { return error.isEmpty(); }

    static CanTraceResult failure(const QString &message)
    {
        CanTraceResult result;
        result.error = message;
        return result;
    }
    static CanTraceResult written(qint64 count)
    {
        CanTraceResult result;
        result.count = count;
        return result;
    }
    static CanTraceResult read(QList<CanFrame> &&frames)
    {
        CanTraceResult result;
        result.count = frames.size();
        result.frames = std::move(frames);
        return result;
    }
};
Q_DECLARE_METATYPE(CanTraceResult)
