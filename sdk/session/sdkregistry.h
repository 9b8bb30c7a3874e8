#pragma once

// The process-wide session slot behind the BRIVET_ functions: one lock, at
// most one open session and the value of the last handle given. Created on
// first use and never destroyed, so no call at process exit finds it gone.

#include <QtGlobal>

#include <memory>
#include <mutex>

class SdkSession;

class SdkRegistry
{
public:
    static SdkRegistry &instance();

    std::mutex lock;
    std::shared_ptr<SdkSession> session;
    quint64 handle = 0;

    // A copy of the session of `h`, or null (-2 for the caller).
    std::shared_ptr<SdkSession> lookup(quint64 h);
    bool isValidLocked(quint64 h) const { return h != 0 && h == handle && session; }

private:
    SdkRegistry() = default;
};
