#pragma once

#include <QObject>
#include <QVariantList>

class RealtimeChartManager;

// Drives the real chart manager from QML: a fake recording clock, received-frame batches as
// the device manager's poll hands them over, and the refresh tick called directly.
class ChartTestDriver : public QObject
{
    Q_OBJECT

public:
    ChartTestDriver(RealtimeChartManager *manager, QObject *parent = nullptr);

    // Seconds on the fake clock; it only moves when told to.
    Q_INVOKABLE void setSeconds(double seconds);
    Q_INVOKABLE void advance(double seconds);
    // One batch; each entry {id, data (hex text), extended, fd, ts}.
    Q_INVOKABLE void feed(const QVariantList &frames);
    Q_INVOKABLE void tick();
    Q_INVOKABLE void setConnected(bool connected);
    // Stopped, connected as told, no tracks, default settings, clock at 0.
    Q_INVOKABLE void reset(bool connected = true);
    Q_INVOKABLE int snapshotCalls() const;

private:
    RealtimeChartManager *m_manager;
    qint64 m_nanoseconds = 0;
};
