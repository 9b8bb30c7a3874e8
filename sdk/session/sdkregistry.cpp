/*
 * Hands out shared copies of the one open session under the lock, for a matching handle only.
 */
#include "sdkregistry.h"

#include "sdksession.h"

SdkRegistry &SdkRegistry::instance()
{
    static SdkRegistry *const registry = new SdkRegistry;
    return *registry;
}

std::shared_ptr<SdkSession> SdkRegistry::lookup(quint64 h)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!isValidLocked(h))
        return nullptr;
    return session;
}
