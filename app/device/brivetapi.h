/*
 * Holds one replaceable std::function per SDK call, so the calling code stays the same whichever
 * implementation answers. sdk() fills a table, and BrivetManager moves that one, or one passed to
 * its constructor, into a member of its own. Entries start empty, and calling an empty
 * std::function throws std::bad_function_call, so a table built by hand must fill each entry that
 * will be used. A new entry needs an assignment in each definition of sdk() as well.
 */
#pragma once

#include "brivet_types.h"

#include <cstdint>
#include <functional>

// The SDK functions the device manager calls, as one table with their exact signatures.
// The manager calls the SDK only through it, so tests can put a scripted adapter behind it.
struct BrivetApi
{
    std::function<int(const char *path, const BRIVET_Config *config, uint64_t *handle)> Open;
    std::function<int(uint64_t handle)> Close;
    std::function<int(uint64_t handle)> Disconnect;
    std::function<int(uint64_t handle, BRIVET_Statistics *stats)> GetStatistics;
    std::function<int(uint64_t handle, BRIVET_DeviceInfo *info)> GetDeviceInfo;
    std::function<int(uint64_t handle, BRIVET_BusStatus *status)> GetBusStatus;
    std::function<int(uint64_t handle, uint32_t *error)> GetLastTxError;
    std::function<int(uint64_t handle, BRIVET_FrameDetail *records, uint32_t capacity, uint32_t *count,
                      uint32_t timeoutMs)>
        ReceiveDetailed;
    std::function<int(uint64_t handle, const BRIVET_Frame *frames, uint32_t count, uint32_t *trackIds,
                      uint32_t *accepted)>
        SendBatchContinuingOnTimeout;
    std::function<int(uint64_t handle, BRIVET_TxResult *records, uint32_t capacity, uint32_t *count,
                      uint32_t timeoutMs)>
        ReadTxResults;
    std::function<int(uint64_t handle)> AbortTx;
    std::function<int(uint64_t handle)> StartBaudScan;
    std::function<int(uint64_t handle, BRIVET_BaudReport *records, uint32_t capacity, uint32_t *count,
                      uint32_t timeoutMs)>
        ReadBaudScan;
    // The timeout is signed here but unsigned in ReadFdBaudScan. std::function accepts a callable
    // with either type and converts the value silently, so a mismatch in a scripted table goes
    // unnoticed.
    std::function<int(uint64_t handle, uint32_t channel, uint32_t *scanId, int32_t timeoutMs)> StartFdBaudScan;
    std::function<int(uint64_t handle, uint32_t scanId, int32_t timeoutMs)> CancelFdBaudScan;
    std::function<int(uint64_t handle, uint32_t scanId, BRIVET_FdBaudReport *report, uint32_t timeoutMs)>
        ReadFdBaudScan;
    std::function<int(uint64_t handle, uint32_t enable)> SetTermination;
    std::function<int(uint64_t handle, uint32_t channel, BRIVET_HardwareFilter *filter, int32_t timeoutMs)>
        GetHardwareFilter;
    std::function<int(uint64_t handle, uint32_t channel, const BRIVET_HardwareFilter *filter, int32_t timeoutMs)>
        SetHardwareFilter;

    // The table over the SDK's own functions.
    static BrivetApi sdk();
};
