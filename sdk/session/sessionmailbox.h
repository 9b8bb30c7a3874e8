#pragma once

// Work handed to the thread an object lives in, from any thread. Qt's event
// queue carries only a wake-up call without data (one per item, so a nested
// event loop in the receiving thread serves later items too); the work itself
// passes through a standard mutex, so every handoff is visible to thread
// checkers. Work still queued when the mailbox is destroyed is destroyed
// undelivered, in the mailbox's thread.

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

class SessionMailbox : public QObject
{
    Q_OBJECT

public:
    explicit SessionMailbox(QObject *parent = nullptr);
    ~SessionMailbox() override;

    // Queues `work` for this object's thread; false when it could not be queued.
    bool post(std::function<void()> work);

private:
    Q_INVOKABLE void deliverOne();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
};
