#pragma once

// Stands in for the device manager's send: records each frame with the clock's time and
// answers with a settable result, or false on one chosen call.

#include "workbenchclock.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct FakeFrameSender
{
    struct Sent
    {
        quint32 id = 0;
        bool extended = false;
        QByteArray data;
        qint64 atMs = 0;
    };

    explicit FakeFrameSender(const WorkbenchClock &clock)
        : clock(clock)
    {
    }

    std::function<bool(quint32, bool, QByteArray)> callable()
    {
        return [this](quint32 id, bool extended, QByteArray data) {
            ++calls;
            if (failOnCall == calls)
                return false;
            if (result)
                sent.append(Sent{id, extended, data, clock.nowMs()});
            return result;
        };
    }

    QList<qint64> times() const
    {
        QList<qint64> t;
        for (const Sent &s : sent)
            t.append(s.atMs);
        return t;
    }

    // "123/STD/01020304", one per frame.
    QStringList texts() const
    {
        QStringList out;
        for (const Sent &s : sent)
            out.append(QString::number(s.id, 16).toUpper() + (s.extended ? "/EXT/" : "/STD/")
                       + QString::fromLatin1(s.data.toHex().toUpper()));
        return out;
    }

    const WorkbenchClock &clock;
    QList<Sent> sent;
    bool result = true;
    int failOnCall = 0; // 1-based; 0: never
    int calls = 0;
};
