/*
 * Generates frames and passes them to DbcManager::receiveFrames() in batches, either on request or
 * from a timer that calls tick(). feedRun() and batch() share m_counter, so payloads go on
 * counting across both, while m_nextTs is advanced by batch() alone.
 */
#include "dbcframefeeder.h"

#include "dbcmanager.h"
#include "tracetestutil.h"

#include <QVariantMap>

DbcFrameFeeder::DbcFrameFeeder(DbcManager *manager, QObject *parent) : QObject(parent), m_manager(manager)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DbcFrameFeeder::tick);
}

void DbcFrameFeeder::feed(const QVariantList &frames)
{
    QList<CanFrame> list;
    for (int i = 0; i < frames.size(); ++i) {
        const QVariantMap m = frames.at(i).toMap();
        const QByteArray data = m.contains(QStringLiteral("data"))
                                    ? QByteArray::fromHex(m.value(QStringLiteral("data")).toString().toLatin1())
                                    : QByteArray::fromHex("11223344");
        // The default follows the position in the list: the third entry gets 1200 whatever times
        // the others carry.
        const quint64 ts = m.contains(QStringLiteral("ts")) ? m.value(QStringLiteral("ts")).toULongLong()
                                                            : 1000 + quint64(i) * 100;
        CanFrame f = TraceTest::rx(m.value(QStringLiteral("id")).toUInt(), ts, data);
        f.isExtended = m.value(QStringLiteral("extended")).toBool();
        f.isRtr = m.value(QStringLiteral("remote")).toBool();
        f.direction = quint8(m.value(QStringLiteral("direction")).toInt());
        f.isFd = m.value(QStringLiteral("fd")).toBool();
        list.append(f);
    }
    m_manager->receiveFrames(list);
}

void DbcFrameFeeder::feedRun(int n, uint id, qulonglong firstTs, bool extended, int bytes)
{
    QList<CanFrame> list = TraceTest::rxRun(n, firstTs, 100, id);
    for (CanFrame &f : list) {
        QByteArray data(bytes, 0);
        const quint64 c = m_counter++;
        // Writes the counter lowest byte first: 258 begins 02 01 00. Beyond 8 bytes the same
        // pattern repeats.
        for (int b = 0; b < bytes; ++b)
            data[b] = char((c >> (8 * (b % 8))) & 0xFF);
        f.data = data;
        f.dlc = quint8(bytes);
        f.isExtended = extended;
    }
    m_manager->receiveFrames(list);
}

QList<CanFrame> DbcFrameFeeder::batch(int n)
{
    QList<CanFrame> list;
    list.reserve(n);
    for (int i = 0; i < n; ++i) {
        // The counter also picks the identifier: with two ids, counter 3 takes the second. After a
        // feedRun() the cycle may therefore begin in the middle of the list.
        const uint id = m_ids.isEmpty() ? 0x100 : m_ids.at(int(m_counter % quint64(m_ids.size())));
        QByteArray data(8, 0);
        for (int b = 0; b < 8; ++b)
            data[b] = char((m_counter >> (8 * b)) & 0xFF);
        list.append(TraceTest::rx(id, m_nextTs, data));
        m_nextTs += 125;
        ++m_counter;
    }
    return list;
}

// Counter, timestamps and totals carry on from an earlier run. Starting a running timer restarts
// it with the new interval.
void DbcFrameFeeder::start(const QVariantList &ids, int framesPerTick, int intervalMs)
{
    m_ids.clear();
    for (const QVariant &v : ids)
        m_ids.append(v.toUInt());
    m_perTick = framesPerTick;
    m_timer.start(intervalMs);
}

void DbcFrameFeeder::stop()
{
    m_timer.stop();
}

void DbcFrameFeeder::tick()
{
    m_manager->receiveFrames(batch(m_perTick));
    ++m_ticks;
    // Counts timer batches only; frames from feed() and feedRun() are not included.
    m_framesFed += m_perTick;
    emit ticksChanged();
}
