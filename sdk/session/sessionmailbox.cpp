/*
 * Pairs each queued work item with one by-name wake-up call, so whichever thread posts, the work
 * runs in this object's thread in posting order and outside the lock.
 */
#include "sessionmailbox.h"

#include <QMetaObject>

SessionMailbox::SessionMailbox(QObject *parent) : QObject(parent)
{
}

SessionMailbox::~SessionMailbox()
{
    // Outlives the lock, so item destructors run unlocked.
    std::deque<std::function<void()>> undelivered;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        undelivered.swap(m_work);
    }
}

bool SessionMailbox::post(std::function<void()> work)
{
    // Declared before the lock guard, so rejected work dies after the unlock.
    std::function<void()> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_work.push_back(std::move(work));
    // A call by name: Qt builds and frees the event itself, with nothing of ours inside.
    if (QMetaObject::invokeMethod(this, "deliverOne", Qt::QueuedConnection))
        return true;
    dropped = std::move(m_work.back());
    m_work.pop_back();
    return false;
}

void SessionMailbox::deliverOne()
{
    std::function<void()> work;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_work.empty())
            return;
        work = std::move(m_work.front());
        m_work.pop_front();
    }
    work();
}
