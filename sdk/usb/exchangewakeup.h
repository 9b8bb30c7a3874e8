#pragma once

// Ends a command exchange's nested event loop from any thread. The exchange's
// data travel under its standard mutex; Qt carries only this wake-up. The
// waking thread posts while it holds that mutex, and the loop's thread takes
// the same mutex before it touches the event, so the event's life (created in
// one thread, freed by Qt in the other) is ordered by a lock that the thread
// sanitizer sees, with no Qt-internal ordering to take on trust.

#include <QEvent>
#include <QObject>

#include <mutex>

class QEventLoop;

class ExchangeWakeup : public QObject
{
public:
    ExchangeWakeup(std::mutex &guard, QEventLoop &loop);

    // Call with the guard held.
    void post();

protected:
    bool event(QEvent *e) override;

private:
    static QEvent::Type wakeType();

    std::mutex &m_guard;
    QEventLoop &m_loop;
};
