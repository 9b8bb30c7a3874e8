#pragma once

#include "canframe.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantList>

class DbcManager;

// Stands for the adapter: builds received-frame batches and hands them to
// DbcManager::receiveFrames, as the device manager's poll does. Either one batch on demand
// (feed), or batches on a precise timer at a chosen rate (start/stop), cycling over a list
// of identifiers with an 8-byte counter payload.
class DbcFrameFeeder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 ticks READ ticks NOTIFY ticksChanged)
    Q_PROPERTY(qint64 framesFed READ framesFed NOTIFY ticksChanged)

public:
    explicit DbcFrameFeeder(DbcManager *manager, QObject *parent = nullptr);

    // One batch; each entry {id, data (hex text), ts, extended, remote, direction, fd}, all
    // but id optional (received standard data frame, 4 bytes 11 22 33 44, ts 1000 + 100 i).
    Q_INVOKABLE void feed(const QVariantList &frames);
    // n frames of one identifier with 8 counter bytes, timestamps from firstTs, step 100 us.
    Q_INVOKABLE void feedRun(int n, uint id, qulonglong firstTs = 1000, bool extended = false, int bytes = 8);
    // framesPerTick frames every intervalMs on a precise timer, identifiers taken in turn.
    Q_INVOKABLE void start(const QVariantList &ids, int framesPerTick, int intervalMs);
    Q_INVOKABLE void stop();

    QList<CanFrame> batch(int n);
    qint64 ticks() const { return m_ticks; }
    qint64 framesFed() const { return m_framesFed; }

signals:
    void ticksChanged();

private:
    void tick();

    DbcManager *m_manager = nullptr;
    QTimer m_timer;
    QList<uint> m_ids;
    int m_perTick = 0;
    quint64 m_nextTs = 1000;
    quint64 m_counter = 0;
    qint64 m_ticks = 0;
    qint64 m_framesFed = 0;
};
