/*
 * Fills the function table with the addresses of the SDK's own functions, so a call through an
 * entry goes straight to the SDK.
 */
#include "device/brivetapi.h"

#include "brivet_api.h"

BrivetApi BrivetApi::sdk()
{
    BrivetApi api;
    // Each assignment compiles only if the function can be called with the entry's signature, so
    // an incompatible change in the SDK header stops the build here.
    api.Open = &BRIVET_Open;
    api.Close = &BRIVET_Close;
    api.Disconnect = &BRIVET_Disconnect;
    api.GetStatistics = &BRIVET_GetStatistics;
    api.GetDeviceInfo = &BRIVET_GetDeviceInfo;
    api.GetBusStatus = &BRIVET_GetBusStatus;
    api.GetLastTxError = &BRIVET_GetLastTxError;
    api.ReceiveDetailed = &BRIVET_ReceiveDetailed;
    api.SendBatchContinuingOnTimeout = &BRIVET_SendBatchContinuingOnTimeout;
    api.ReadTxResults = &BRIVET_ReadTxResults;
    api.AbortTx = &BRIVET_AbortTx;
    api.StartBaudScan = &BRIVET_StartBaudScan;
    api.ReadBaudScan = &BRIVET_ReadBaudScan;
    api.StartFdBaudScan = &BRIVET_StartFdBaudScan;
    api.CancelFdBaudScan = &BRIVET_CancelFdBaudScan;
    api.ReadFdBaudScan = &BRIVET_ReadFdBaudScan;
    api.SetTermination = &BRIVET_SetTermination;
    api.GetHardwareFilter = &BRIVET_GetHardwareFilter;
    api.SetHardwareFilter = &BRIVET_SetHardwareFilter;
    return api;
}
