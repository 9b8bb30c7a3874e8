#include "exchangewakeup.h"

#include <QCoreApplication>
#include <QEventLoop>

ExchangeWakeup::ExchangeWakeup(std::mutex &guard, QEventLoop &loop)
    : m_guard(guard)
    , m_loop(loop)
{
}

QEvent::Type ExchangeWakeup::wakeType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void ExchangeWakeup::post() { QCoreApplication::postEvent(this, new QEvent(wakeType())); }

bool ExchangeWakeup::event(QEvent *e)
{
    {
        // Pairs with the poster's release of the guard: everything the poster
        // did before, the event's construction included, happens before this.
        std::lock_guard<std::mutex> lock(m_guard);
    }
    if (e->type() != wakeType())
        return QObject::event(e);
    m_loop.quit();
    return true;
}
