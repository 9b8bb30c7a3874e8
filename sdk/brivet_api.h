/*
 * The device SDK's flat function interface: plain C functions over one open
 * adapter at a time, packed records by pointer and int result codes.
 */
#ifndef BRIVET_API_H
#define BRIVET_API_H

#include "brivet_types.h"

#if defined(_WIN32)
#define BRIVET_API __declspec(dllexport)
#else
/* Keeps the functions exported even if the library is built with hidden visibility by default. */
#define BRIVET_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the version number itself, not a result code, so the sign and zero tests used for the
   other calls do not apply. */
BRIVET_API int BRIVET_GetApiVersion(void);

/* The config must have structSize filled in and channel 0. Use the handle only after BRIVET_OK,
   and end the session with BRIVET_Close. */
BRIVET_API int BRIVET_Open(const char *path, const BRIVET_Config *config, uint64_t *handle);
BRIVET_API int BRIVET_Close(uint64_t handle);
BRIVET_API int BRIVET_Disconnect(uint64_t handle);
/* The capacity counts records, not bytes. If more adapters exist than fit, the result is
   BRIVET_PARTIAL rather than an error. */
BRIVET_API int BRIVET_Enumerate(BRIVET_Device *devices, uint32_t capacity, uint32_t *count);

/* If the ring stays empty for the timeout the result is BRIVET_TIMEOUT, an ordinary outcome for a
   polling loop on a quiet bus. */
BRIVET_API int BRIVET_ReceiveBatch(uint64_t handle, BRIVET_Frame *records, uint32_t capacity, uint32_t *count,
                                   uint32_t timeoutMs);
BRIVET_API int BRIVET_ReceiveDetailed(uint64_t handle, BRIVET_FrameDetail *records, uint32_t capacity,
                                      uint32_t *count, uint32_t timeoutMs);
BRIVET_API int BRIVET_ReadTxResults(uint64_t handle, BRIVET_TxResult *records, uint32_t capacity, uint32_t *count,
                                    uint32_t timeoutMs);
BRIVET_API int BRIVET_ReadBaudScan(uint64_t handle, BRIVET_BaudReport *records, uint32_t capacity, uint32_t *count,
                                   uint32_t timeoutMs);

/* When not all frames are taken the result is BRIVET_PARTIAL, a positive code; a caller testing
   only for negative values must also compare accepted with count. */
BRIVET_API int BRIVET_SendBatch(uint64_t handle, const BRIVET_Frame *frames, uint32_t count, uint32_t *trackIds,
                                uint32_t *accepted);
BRIVET_API int BRIVET_SendBatchContinuingOnTimeout(uint64_t handle, const BRIVET_Frame *frames, uint32_t count,
                                                   uint32_t *trackIds, uint32_t *accepted);
BRIVET_API int BRIVET_SendFrame(uint64_t handle, const BRIVET_Frame *frame, uint32_t ackTimeoutMs,
                                uint32_t maxRetries, BRIVET_TxResult *result);
BRIVET_API int BRIVET_CancelTx(uint64_t handle);
BRIVET_API int BRIVET_AbortTx(uint64_t handle);

BRIVET_API int BRIVET_GetLastTxError(uint64_t handle, uint32_t *error);
/* Gives BRIVET_NO_RESULT until a first bus report has come in. */
BRIVET_API int BRIVET_GetBusStatus(uint64_t handle, BRIVET_BusStatus *status);
BRIVET_API int BRIVET_GetDeviceInfo(uint64_t handle, BRIVET_DeviceInfo *info);
BRIVET_API int BRIVET_GetStatistics(uint64_t handle, BRIVET_Statistics *stats);
BRIVET_API int BRIVET_SetTermination(uint64_t handle, uint32_t enable);

BRIVET_API int BRIVET_StartBaudScan(uint64_t handle);
/* The id stored in scanId ties the cancel, read and apply calls below to this scan. */
BRIVET_API int BRIVET_StartFdBaudScan(uint64_t handle, uint32_t channel, uint32_t *scanId, int32_t timeoutMs);
BRIVET_API int BRIVET_CancelFdBaudScan(uint64_t handle, uint32_t scanId, int32_t timeoutMs);
/* Reports can be intermediate: keep reading until kind is 2 (final). BRIVET_TIMEOUT means no
   report yet, BRIVET_NO_RESULT that there is nothing for this id. */
BRIVET_API int BRIVET_ReadFdBaudScan(uint64_t handle, uint32_t scanId, BRIVET_FdBaudReport *report,
                                     uint32_t timeoutMs);
BRIVET_API int BRIVET_ApplyFdBaudScanResult(uint64_t handle, uint32_t scanId, int32_t timeoutMs);
BRIVET_API int BRIVET_GetHardwareFilter(uint64_t handle, uint32_t channel, BRIVET_HardwareFilter *filter,
                                        int32_t timeoutMs);
BRIVET_API int BRIVET_SetHardwareFilter(uint64_t handle, uint32_t channel, const BRIVET_HardwareFilter *filter,
                                        int32_t timeoutMs);

/* A single entry point for the firmware programming requests, told apart by op. An image is sent
   in 32-byte packets, so 128 KiB takes 4096 of them. */
BRIVET_API int BRIVET_Iap(uint64_t handle, uint32_t op, uint32_t a, uint32_t b, const uint8_t *data, uint32_t dataLen,
                          uint32_t *version, int32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* BRIVET_API_H */
