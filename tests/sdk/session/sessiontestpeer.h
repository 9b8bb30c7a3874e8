#pragma once

// For the session tests that reach behind the BRIVET_ functions: the session
// behind a handle and its transport, through the test hooks.

#include "sdkregistry.h"
#include "sdksession.h"
#include "transportsession.h"

#include <functional>
#include <memory>

inline std::shared_ptr<SdkSession> sessionOf(uint64_t h)
{
    return SdkRegistry::instance().lookup(h);
}

// Runs `read` with the session's transport in the session thread.
inline int transportValue(uint64_t h, const std::function<int(TransportSession &)> &read)
{
    return sessionOf(h)->withTransportForTesting(read);
}
