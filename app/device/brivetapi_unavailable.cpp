/*
 * Supplies a function table that needs no SDK functions at link time, so the manager can run its
 * usual error paths. The entries are lambdas without captures or state: they answer at once and
 * ignore handles and timeouts. Single-value and struct outputs are reset before the error is
 * returned, so a caller that looks at them anyway finds no stale data.
 */
#include "brivetapi.h"

// Used while the SDK's function interface is not part of the build: every open finds
// no adapter and every other call a closed handle.
BrivetApi BrivetApi::sdk()
{
    BrivetApi api;
    api.Open = [](const char *, const BRIVET_Config *, uint64_t *handle) {
        // The output may be null; otherwise it is zeroed, so an uninitialized variable of the
        // caller cannot pass for an open handle.
        if (handle)
            *handle = 0;
        return BRIVET_E_NO_DEVICE;
    };
    api.Close = [](uint64_t) { return BRIVET_E_INVALID_HANDLE; };
    api.Disconnect = [](uint64_t) { return BRIVET_E_INVALID_HANDLE; };
    api.GetStatistics = [](uint64_t, BRIVET_Statistics *s) {
        // A fresh struct replaces whatever the caller's held, so old counters cannot be taken for
        // a new reading.
        if (s)
            *s = BRIVET_Statistics{};
        return BRIVET_E_INVALID_HANDLE;
    };
    api.GetDeviceInfo = [](uint64_t, BRIVET_DeviceInfo *i) {
        if (i)
            *i = BRIVET_DeviceInfo{};
        return BRIVET_E_INVALID_HANDLE;
    };
    api.GetBusStatus = [](uint64_t, BRIVET_BusStatus *s) {
        if (s)
            *s = BRIVET_BusStatus{};
        return BRIVET_E_INVALID_HANDLE;
    };
    api.GetLastTxError = [](uint64_t, uint32_t *e) {
        if (e)
            *e = 0;
        return BRIVET_E_INVALID_HANDLE;
    };
    // The records stay untouched, and the count of 0 says that none of them was filled. The call
    // does not wait out its timeout.
    api.ReceiveDetailed = [](uint64_t, BRIVET_FrameDetail *, uint32_t, uint32_t *n, uint32_t) {
        if (n)
            *n = 0;
        return BRIVET_E_INVALID_HANDLE;
    };
    // The track identifiers are left as they were; with 0 accepted, none of them is to be read.
    api.SendBatchContinuingOnTimeout = [](uint64_t, const BRIVET_Frame *, uint32_t, uint32_t *, uint32_t *a) {
        if (a)
            *a = 0;
        return BRIVET_E_INVALID_HANDLE;
    };
    api.ReadTxResults = [](uint64_t, BRIVET_TxResult *, uint32_t, uint32_t *n, uint32_t) {
        if (n)
            *n = 0;
        return BRIVET_E_INVALID_HANDLE;
    };
    api.AbortTx = [](uint64_t) { return BRIVET_E_INVALID_HANDLE; };
    api.StartBaudScan = [](uint64_t) { return BRIVET_E_INVALID_HANDLE; };
    api.ReadBaudScan = [](uint64_t, BRIVET_BaudReport *, uint32_t, uint32_t *n, uint32_t) {
        if (n)
            *n = 0;
        return BRIVET_E_INVALID_HANDLE;
    };
    // The identifier is zeroed along with the error, so the return code decides whether a scan
    // exists.
    api.StartFdBaudScan = [](uint64_t, uint32_t, uint32_t *id, int32_t) {
        if (id)
            *id = 0;
        return BRIVET_E_INVALID_HANDLE;
    };
    api.CancelFdBaudScan = [](uint64_t, uint32_t, int32_t) { return BRIVET_E_INVALID_HANDLE; };
    api.ReadFdBaudScan = [](uint64_t, uint32_t, BRIVET_FdBaudReport *r, uint32_t) {
        if (r)
            *r = BRIVET_FdBaudReport{};
        return BRIVET_E_INVALID_HANDLE;
    };
    api.SetTermination = [](uint64_t, uint32_t) { return BRIVET_E_INVALID_HANDLE; };
    api.GetHardwareFilter = [](uint64_t, uint32_t, BRIVET_HardwareFilter *f, int32_t) {
        if (f)
            *f = BRIVET_HardwareFilter{};
        return BRIVET_E_INVALID_HANDLE;
    };
    // The filter is const input here, unlike in GetHardwareFilter, so there is nothing to reset.
    api.SetHardwareFilter = [](uint64_t, uint32_t, const BRIVET_HardwareFilter *, int32_t) {
        return BRIVET_E_INVALID_HANDLE;
    };
    return api;
}
