// The BRIVET_ functions: argument checks first (each -1), then the handle
// lookup (-2), then the session. Every function but the version query turns
// any exception into -7; every lock is held by RAII.

#include "brivet_api.h"

#include "deviceaccess.h"
#include "extendedpayload.h"
#include "sdkrecords.h"
#include "sdkregistry.h"
#include "sdksession.h"

#include <QString>

#include <cstring>

namespace {

constexpr quint32 kMaxSendCount = 65536;

// The callers are extern "C" functions, whose own callers may be unable to unwind a C++ exception,
// so nothing may leave this wrapper except a result code.
template <typename F>
int guarded(F &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return BRIVET_E_INTERNAL;
    }
}

// The returned shared_ptr keeps the session object alive for the rest of the call, even if
// BRIVET_Close drops the registry's reference in the meantime.
std::shared_ptr<SdkSession> lookup(uint64_t handle)
{
    return SdkRegistry::instance().lookup(handle);
}

// The handle's session runs `op` in its thread (a blocking call); -2 without a session.
template <typename Op>
int invokeOn(uint64_t handle, Op op)
{
    auto s = lookup(handle);
    if (!s)
        return BRIVET_E_INVALID_HANDLE;
    // The lambda captures a raw pointer. It stays valid because s lives until the blocking invoke
    // has returned.
    SdkSession *session = s.get();
    return s->invoke([session, op] { return op(*session); });
}

// One output record filled by the session: -1 without it, zeroed before the lookup.
template <typename Record, typename Op>
int readRecord(uint64_t handle, Record *out, Op op)
{
    if (!out)
        return BRIVET_E_INVALID_ARG;
    std::memset(out, 0, sizeof *out);
    return invokeOn(handle, [out, op](SdkSession &session) { return op(session, *out); });
}

// Shared argument checks of the reading functions. The count is cleared as soon as the pointer is
// known to be usable, so a later failure, such as an unknown handle, leaves it at 0 and not at an
// old value.
template <typename Record>
int readChecks(Record *records, uint32_t capacity, uint32_t *count)
{
    if (!count)
        return BRIVET_E_INVALID_ARG;
    *count = 0;
    if (!records || capacity < 1)
        return BRIVET_E_INVALID_ARG;
    return BRIVET_OK;
}

// Common part of both batch functions. As in readChecks, the output count is cleared before the
// other arguments are checked, so a refused batch reports 0 accepted frames.
int sendBatch(uint64_t handle, const BRIVET_Frame *frames, uint32_t count, uint32_t *trackIds, uint32_t *accepted,
              bool continueOnTimeout)
{
    if (!accepted)
        return BRIVET_E_INVALID_ARG;
    *accepted = 0;
    if (!frames || !trackIds || count < 1 || count > kMaxSendCount)
        return BRIVET_E_INVALID_ARG;
    // The capture copies the pointers, not the frames or the track IDs. The caller's arrays are
    // used from the session's thread, which works because the caller is blocked until the
    // operation ends.
    return invokeOn(handle, [=](SdkSession &session) {
        // A batch passes no result record and zeros for the acknowledgement timeout and the
        // retries; BRIVET_SendFrame is the caller that fills these in.
        return session.send(frames, count, trackIds, *accepted, nullptr, 0, 0, continueOnTimeout);
    });
}

// A scan ID travels as 16 bits in the request. Without the upper limit, 0x10001 would be cut to 1
// and address another scan.
bool validScanId(uint32_t scanId)
{
    return scanId >= 1 && scanId <= 0xFFFF;
}

} // namespace

extern "C" {

int BRIVET_GetApiVersion(void)
{
    return 0x10000;
}

int BRIVET_Open(const char *path, const BRIVET_Config *config, uint64_t *handle)
{
    return guarded([&] {
        if (!handle)
            return BRIVET_E_INVALID_ARG;
        *handle = 0;
        if (!config || !sdk::validConfig(*config))
            return BRIVET_E_INVALID_ARG;
        SdkRegistry &registry = SdkRegistry::instance();
        // Held from the busy check until the new session is stored, so two concurrent opens cannot
        // both succeed. A concurrent open or close therefore waits until the session has started
        // or failed.
        std::lock_guard<std::mutex> guard(registry.lock);
        // The registry has room for one session, so a second open is refused until BRIVET_Close
        // has reset the pointer.
        if (registry.session)
            return BRIVET_E_BUSY;
        const QString devicePath = path ? QString::fromUtf8(path) : QString();
        // A null or empty path skips the check and reaches the session as an empty string.
        if (!devicePath.isEmpty() && !deviceaccess::checkDevicePath(devicePath))
            return BRIVET_E_INVALID_ARG;
        quint32 present = 0;
        // With capacity 0 the search only counts the matches. This tells a failed search
        // (BRIVET_E_IO) apart from one that found no adapter.
        if (deviceaccess::enumerateDevices(nullptr, 0, &present) < 0)
            return BRIVET_E_IO;
        if (present == 0)
            return BRIVET_E_NO_DEVICE;
        auto session = std::make_shared<SdkSession>(*config, devicePath);
        session->start();
        const int outcome = session->waitStarted();
        // A failed start leaves the registry as it was, so a later open can try again. The thread
        // is joined before the last reference to the session goes away.
        if (outcome != BRIVET_OK) {
            session->join();
            return outcome;
        }
        registry.session = session;
        // The handle moves on with each successful open, so one kept from a closed session does
        // not match the next session. The wrap skips 0, which is what *handle holds after a failed
        // open.
        registry.handle = registry.handle + 1 == 0 ? 1 : registry.handle + 1;
        *handle = registry.handle;
        return BRIVET_OK;
    });
}

int BRIVET_Close(uint64_t handle)
{
    return guarded([&] {
        SdkRegistry &registry = SdkRegistry::instance();
        // The handle check and the stop share one lock, so two concurrent closes cannot both stop
        // the session.
        std::lock_guard<std::mutex> guard(registry.lock);
        if (!registry.isValidLocked(handle))
            return BRIVET_E_INVALID_HANDLE;
        // Stopped explicitly before the reset, because other calls may still hold the session
        // through lookup() and the reset alone would then not end it.
        registry.session->stop();
        registry.session.reset();
        return BRIVET_OK;
    });
}

// The registry is not touched here: it keeps the session until BRIVET_Close removes it.
int BRIVET_Disconnect(uint64_t handle)
{
    return guarded([&] {
        return invokeOn(handle, [](SdkSession &session) { return session.disconnect(); });
    });
}

int BRIVET_Enumerate(BRIVET_Device *devices, uint32_t capacity, uint32_t *count)
{
    return guarded([&] {
        // A null buffer is accepted with capacity 0, which makes the call a plain count.
        if (!count || (capacity > 0 && !devices))
            return BRIVET_E_INVALID_ARG;
        return deviceaccess::enumerateDevices(devices, capacity, count);
    });
}

int BRIVET_ReceiveBatch(uint64_t handle, BRIVET_Frame *records, uint32_t capacity, uint32_t *count,
                        uint32_t timeoutMs)
{
    return guarded([&] {
        if (const int e = readChecks(records, capacity, count))
            return e;
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        // Called directly in the caller's thread and not through invoke(), so waiting up to
        // timeoutMs does not occupy the session's thread. The other reading functions do the same.
        return s->receive(records, capacity, count, timeoutMs, sizeof(BRIVET_Frame), sizeof(BRIVET_Frame));
    });
}

int BRIVET_ReceiveDetailed(uint64_t handle, BRIVET_FrameDetail *records, uint32_t capacity, uint32_t *count,
                           uint32_t timeoutMs)
{
    return guarded([&] {
        if (const int e = readChecks(records, capacity, count))
            return e;
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        // The same session call as in BRIVET_ReceiveBatch; the record type and its size are what
        // differ.
        return s->receive(records, capacity, count, timeoutMs, sizeof(BRIVET_FrameDetail),
                          sizeof(BRIVET_FrameDetail));
    });
}

int BRIVET_ReadTxResults(uint64_t handle, BRIVET_TxResult *records, uint32_t capacity, uint32_t *count,
                         uint32_t timeoutMs)
{
    return guarded([&] {
        if (const int e = readChecks(records, capacity, count))
            return e;
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        return s->readTxResults(records, capacity, count, timeoutMs);
    });
}

int BRIVET_ReadBaudScan(uint64_t handle, BRIVET_BaudReport *records, uint32_t capacity, uint32_t *count,
                        uint32_t timeoutMs)
{
    return guarded([&] {
        if (const int e = readChecks(records, capacity, count))
            return e;
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        return s->readBaudScan(records, capacity, count, timeoutMs);
    });
}

int BRIVET_SendBatch(uint64_t handle, const BRIVET_Frame *frames, uint32_t count, uint32_t *trackIds,
                     uint32_t *accepted)
{
    return guarded([&] { return sendBatch(handle, frames, count, trackIds, accepted, false); });
}

int BRIVET_SendBatchContinuingOnTimeout(uint64_t handle, const BRIVET_Frame *frames, uint32_t count,
                                        uint32_t *trackIds, uint32_t *accepted)
{
    // Differs from BRIVET_SendBatch only in the last flag, which is handed on to the session's
    // send().
    return guarded([&] { return sendBatch(handle, frames, count, trackIds, accepted, true); });
}

// Works in two stages: the frame is submitted in the session's thread, then the caller's own
// thread waits for the result. Waiting inside the first stage would block the session's thread for
// the whole acknowledgement time.
int BRIVET_SendFrame(uint64_t handle, const BRIVET_Frame *frame, uint32_t ackTimeoutMs, uint32_t maxRetries,
                     BRIVET_TxResult *result)
{
    return guarded([&] {
        if (!result)
            return BRIVET_E_INVALID_ARG;
        std::memset(result, 0, sizeof *result);
        // The acknowledgement timeout must be 200 to 5000 ms and the retries 0 to 4. The result is
        // already zeroed here, so a refused call leaves no old status in it.
        if (!frame || ackTimeoutMs < 200 || ackTimeoutMs > 5000 || maxRetries > 4)
            return BRIVET_E_INVALID_ARG;
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        SdkSession *session = s.get();
        quint32 trackId = 0;
        quint32 accepted = 0;
        // The locals are captured by reference, which requires invoke() to finish the lambda
        // before it returns. trackId is set there and then selects the result to wait for.
        const int r = s->invoke([&] {
            return session->send(frame, 1, &trackId, accepted, result, qint32(ackTimeoutMs), qint32(maxRetries),
                                 false);
        });
        // A frame that was not submitted gets no result, so the wait is skipped.
        if (r != BRIVET_OK)
            return r;
        return s->waitForResult(result, trackId);
    });
}

int BRIVET_CancelTx(uint64_t handle)
{
    return guarded([&] {
        return invokeOn(handle, [](SdkSession &session) { return session.cancel(false); });
    });
}

int BRIVET_AbortTx(uint64_t handle)
{
    return guarded([&] {
        return invokeOn(handle, [](SdkSession &session) { return session.cancel(true); });
    });
}

int BRIVET_GetLastTxError(uint64_t handle, uint32_t *error)
{
    return guarded([&] {
        // Here out is the caller's own variable, already zeroed by readRecord. The session fills
        // it while the caller is blocked, so no copy back is needed. The three record getters
        // below work the same way.
        return readRecord(handle, error, [](SdkSession &session, auto &out) { return session.lastTxError(out); });
    });
}

int BRIVET_GetBusStatus(uint64_t handle, BRIVET_BusStatus *status)
{
    return guarded([&] {
        return readRecord(handle, status, [](SdkSession &session, auto &out) { return session.bus(out); });
    });
}

int BRIVET_GetDeviceInfo(uint64_t handle, BRIVET_DeviceInfo *info)
{
    return guarded([&] {
        return readRecord(handle, info, [](SdkSession &session, auto &out) { return session.info(out); });
    });
}

int BRIVET_GetStatistics(uint64_t handle, BRIVET_Statistics *stats)
{
    return guarded([&] {
        return readRecord(handle, stats, [](SdkSession &session, auto &out) { return session.stats(out); });
    });
}

int BRIVET_SetTermination(uint64_t handle, uint32_t enable)
{
    return guarded([&] {
        // Only 0 and 1 are accepted; a value such as 2 is refused and not taken as on.
        if (enable > 1)
            return BRIVET_E_INVALID_ARG;
        return invokeOn(handle, [enable](SdkSession &session) { return session.termination(enable == 1); });
    });
}

int BRIVET_StartBaudScan(uint64_t handle)
{
    return guarded([&] {
        return invokeOn(handle, [](SdkSession &session) { return session.startScan(); });
    });
}

int BRIVET_StartFdBaudScan(uint64_t handle, uint32_t channel, uint32_t *scanId, int32_t timeoutMs)
{
    return guarded([&] {
        if (!scanId)
            return BRIVET_E_INVALID_ARG;
        *scanId = 0;
        // The timeout is signed here but unsigned in the session. A negative value would turn into
        // a wait of weeks after the cast, so it is refused first.
        if (channel != 0 || timeoutMs < 1)
            return BRIVET_E_INVALID_ARG;
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        QByteArray reply;
        // The start request carries target ID 0, since the scan has no ID yet; the ID comes back
        // through scanId.
        return s->exchangeExtended(extended::kScanCode, extended::scanRequest(extended::kOpStart, 0), reply,
                                   quint32(timeoutMs), scanId);
    });
}

int BRIVET_CancelFdBaudScan(uint64_t handle, uint32_t scanId, int32_t timeoutMs)
{
    return guarded([&] {
        if (!validScanId(scanId) || timeoutMs < 1)
            return BRIVET_E_INVALID_ARG;
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        QByteArray reply;
        // The reply's content is not used, and no ID is expected back, hence the null pointer. The
        // outcome is the code that the exchange returns.
        return s->exchangeExtended(extended::kScanCode,
                                   extended::scanRequest(extended::kOpCancel, quint16(scanId)), reply,
                                   quint32(timeoutMs), nullptr);
    });
}

// The timeout is unsigned here, and 0 is accepted, unlike in the functions that exchange a
// request. A refused scan ID leaves the report as it was; an unknown handle leaves it zeroed.
int BRIVET_ReadFdBaudScan(uint64_t handle, uint32_t scanId, BRIVET_FdBaudReport *report, uint32_t timeoutMs)
{
    return guarded([&] {
        if (!report || !validScanId(scanId))
            return BRIVET_E_INVALID_ARG;
        std::memset(report, 0, sizeof *report);
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        return s->readFdScan(scanId, report, timeoutMs);
    });
}

int BRIVET_ApplyFdBaudScanResult(uint64_t handle, uint32_t scanId, int32_t timeoutMs)
{
    return guarded([&] {
        if (!validScanId(scanId) || timeoutMs < 1)
            return BRIVET_E_INVALID_ARG;
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        return s->applyFdScanResult(scanId, quint32(timeoutMs));
    });
}

int BRIVET_GetHardwareFilter(uint64_t handle, uint32_t channel, BRIVET_HardwareFilter *filter, int32_t timeoutMs)
{
    return guarded([&] {
        if (!filter || channel != 0 || timeoutMs < 1)
            return BRIVET_E_INVALID_ARG;
        std::memset(filter, 0, sizeof *filter);
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        QByteArray reply;
        const int r = s->exchangeExtended(extended::kFilterCode, extended::filterReadRequest(), reply,
                                          quint32(timeoutMs), nullptr);
        if (r != BRIVET_OK)
            return r;
        // The parser writes to the filter only after the whole reply has passed, so a malformed
        // reply leaves the zeros from above and no half-filled rule list.
        return extended::parseFilterReadReply(reply, *filter);
    });
}

int BRIVET_SetHardwareFilter(uint64_t handle, uint32_t channel, const BRIVET_HardwareFilter *filter,
                             int32_t timeoutMs)
{
    return guarded([&] {
        if (!filter || channel != 0 || timeoutMs < 1)
            return BRIVET_E_INVALID_ARG;
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        QByteArray request;
        // The rules are checked while the request is built, after the lookup, so a bad handle is
        // reported before a bad rule.
        if (extended::filterWriteRequest(*filter, request) != BRIVET_OK)
            return BRIVET_E_INVALID_ARG;
        QByteArray reply;
        const int r = s->exchangeExtended(extended::kFilterCode, request, reply, quint32(timeoutMs), nullptr);
        if (r != BRIVET_OK)
            return r;
        // A successful exchange is not enough: the reply must also repeat the enabled state and
        // the rule count that were sent.
        return extended::checkFilterWriteReply(reply, *filter);
    });
}

int BRIVET_Iap(uint64_t handle, uint32_t op, uint32_t a, uint32_t b, const uint8_t *data, uint32_t dataLen,
               uint32_t *version, int32_t timeoutMs)
{
    return guarded([&] {
        // The needs depend on op: 0 to 3 require a positive timeout, 0 also a version pointer, and
        // 2 also 1 to 32 data bytes. Op 4 accepts any timeout.
        if (op > 4 || (op <= 3 && timeoutMs <= 0) || (op == 0 && !version)
            || (op == 2 && (!data || dataLen < 1 || dataLen > 32)))
            return BRIVET_E_INVALID_ARG;
        auto s = lookup(handle);
        if (!s)
            return BRIVET_E_INVALID_HANDLE;
        SdkSession *session = s.get();
        // The data and version pointers are captured as they are, so the caller's buffers must
        // stay valid while the command runs. For op 4 a negative timeout is passed on as 0.
        return s->invokeCommand([=] {
            return session->iap(op, a, b, data, dataLen, version, quint32(timeoutMs > 0 ? timeoutMs : 0));
        });
    });
}

} // extern "C"
