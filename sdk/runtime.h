#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>

#include <atomic>

// Process-wide millisecond time base: the time since creation (absolute mode)
// or since the previous reading (delta mode).
class RunTime : public QObject
{
    Q_OBJECT

public:
    static RunTime *instance();

    qint64 getCnt();
    void setTimeMode(int mode);

    ~RunTime() override;

signals:
    // Nothing emits it; kept as part of the class's published interface.
    void configChanged(QString key);

private:
    explicit RunTime(QObject *parent = nullptr);

    QElapsedTimer m_timer;
    std::atomic<int> m_timeMode{0};
    qint64 m_previous = 0;

    static std::atomic<RunTime *> m_instance;
    static QMutex m_mutex;
};
