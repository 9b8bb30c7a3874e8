/*
 * Implements Win32-style events on a mutex and a condition variable, plus a last-error value kept
 * per thread. An event handle is a pointer to a heap object made by createEvent and owned by the
 * caller until closeEvent deletes it. Set, reset, close and wait first check the handle's tag and
 * report a mismatch as ERROR_INVALID_HANDLE.
 */
#include "win32compat.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

thread_local DWORD t_lastError = 0;

constexpr std::uint32_t kEventMagic = 0x45564e54; // "EVNT"

struct CompatEvent
{
    std::uint32_t magic = kEventMagic;
    bool manualReset = true;
    bool signalled = false;
    std::mutex mutex;
    std::condition_variable cv;
};

CompatEvent *asEvent(HANDLE h)
{
    if (!isValidHandle(h))
        return nullptr;
    auto *e = static_cast<CompatEvent *>(h);
    return e->magic == kEventMagic ? e : nullptr;
}

} // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

namespace compat {

HANDLE createEvent(BOOL manualReset, BOOL initialState)
{
    auto *e = new CompatEvent;
    e->manualReset = manualReset != FALSE;
    e->signalled = initialState != FALSE;
    return e;
}

BOOL setEvent(HANDLE event)
{
    CompatEvent *e = asEvent(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->signalled = true;
    }
    e->cv.notify_all();
    return TRUE;
}

BOOL resetEvent(HANDLE event)
{
    CompatEvent *e = asEvent(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(e->mutex);
    e->signalled = false;
    return TRUE;
}

BOOL closeEvent(HANDLE event)
{
    CompatEvent *e = asEvent(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->magic = 0;
    delete e;
    return TRUE;
}

bool isEvent(HANDLE handle) { return asEvent(handle) != nullptr; }

DWORD waitForSingleObject(HANDLE event, DWORD milliseconds)
{
    CompatEvent *e = asEvent(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(e->mutex);
    // Tested before sleeping and after a wake-up, so an event set earlier returns at once and a
    // spurious wake-up does not end the wait.
    auto ready = [e] { return e->signalled; };
    if (milliseconds == INFINITE)
        e->cv.wait(lock, ready);
    else if (!e->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return WAIT_TIMEOUT;
    // Still under the lock, so one set of an auto-reset event releases one waiter; others woken by
    // notify_all find it cleared and sleep on.
    if (!e->manualReset)
        e->signalled = false;
    return WAIT_OBJECT_0;
}

} // namespace compat
