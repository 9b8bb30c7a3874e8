#pragma once

// The OS entry table of the USB transport. Every system call of usbdevice goes
// through it: the seventeen WinUSB/kernel32 entries in their fixed order, then
// the services a Windows build calls directly (device search, exclusive open,
// events, error texts). It is filled once from the chosen backend. The table is
// all that the transport and a backend know of each other: each backend offers
// its filling through a function declared here, and the transport takes the
// chosen one from tableFor.

#include "adapterids.h"
#include "win32compat.h"

#include <QString>
#include <QStringList>

struct UsbOsTable
{
    // 1: opens the device in place of the search when set; non-zero on success.
    BOOL (*deviceOpenHook)(GUID interfaceGuid, HANDLE *device) = nullptr;
    // 2
    BOOL (*WinUsb_Initialize)(HANDLE device, WINUSB_INTERFACE_HANDLE *handle) = nullptr;
    // 3
    BOOL (*WinUsb_QueryDeviceInformation)(WINUSB_INTERFACE_HANDLE handle, ULONG informationType,
                                          ULONG *bufferLength, void *buffer) = nullptr;
    // 4: closes the device handle.
    BOOL (*CloseHandle)(HANDLE device) = nullptr;
    // 5
    BOOL (*WinUsb_WritePipe)(WINUSB_INTERFACE_HANDLE handle, UCHAR pipe, UCHAR *buffer, ULONG length,
                             ULONG *transferred, OVERLAPPED *overlapped) = nullptr;
    // 6: completion of the overlapped command write.
    BOOL (*WinUsb_GetOverlappedResultWrite)(WINUSB_INTERFACE_HANDLE handle, OVERLAPPED *overlapped,
                                            ULONG *transferred, BOOL wait) = nullptr;
    // 7
    BOOL (*WinUsb_AbortPipe)(WINUSB_INTERFACE_HANDLE handle, UCHAR pipe) = nullptr;
    // 8
    BOOL (*WinUsb_ResetPipe)(WINUSB_INTERFACE_HANDLE handle, UCHAR pipe) = nullptr;
    // 9: waiting for the overlapped command write.
    DWORD (*WaitForSingleObjectWrite)(HANDLE event, DWORD milliseconds) = nullptr;
    // 10
    BOOL (*WinUsb_Free)(WINUSB_INTERFACE_HANDLE handle) = nullptr;
    // 11
    BOOL (*WinUsb_ReadPipe)(WINUSB_INTERFACE_HANDLE handle, UCHAR pipe, UCHAR *buffer, ULONG length,
                            ULONG *transferred, OVERLAPPED *overlapped) = nullptr;
    // 12
    BOOL (*WinUsb_SetPipePolicy)(WINUSB_INTERFACE_HANDLE handle, UCHAR pipe, ULONG policyType,
                                 ULONG valueLength, void *value) = nullptr;
    // 13: completion of the IN reads and of the synchronous IN 0x82 read.
    BOOL (*WinUsb_GetOverlappedResult)(WINUSB_INTERFACE_HANDLE handle, OVERLAPPED *overlapped,
                                       ULONG *transferred, BOOL wait) = nullptr;
    // 14: waiting for the IN reads.
    DWORD (*WaitForSingleObject)(HANDLE event, DWORD milliseconds) = nullptr;
    // 15: cancels one IN read on the device handle (all when overlapped is null).
    BOOL (*CancelIoEx)(HANDLE device, OVERLAPPED *overlapped) = nullptr;
    // 16
    BOOL (*WinUsb_QueryInterfaceSettings)(WINUSB_INTERFACE_HANDLE handle, UCHAR alternateSetting,
                                          USB_INTERFACE_DESCRIPTOR *descriptor) = nullptr;
    // 17
    BOOL (*WinUsb_QueryPipe)(WINUSB_INTERFACE_HANDLE handle, UCHAR alternateSetting, UCHAR pipeIndex,
                             WINUSB_PIPE_INFORMATION *pipe) = nullptr;

    // Stands for the SetupAPI walk: the interface paths of present devices with
    // this vendor/product ID, in order. A failure leaves its error.
    BOOL (*searchDevices)(USHORT vid, USHORT pid, QStringList *paths) = nullptr;
    // Stands for CreateFileW (read/write, no sharing, overlapped): exclusive.
    BOOL (*openDevicePath)(const QString &path, HANDLE *device) = nullptr;
    HANDLE (*createEvent)(BOOL manualReset, BOOL initialState) = nullptr;
    BOOL (*resetEvent)(HANDLE event) = nullptr;
    BOOL (*closeEvent)(HANDLE event) = nullptr;
};

enum class UsbBackendKind { Libusb, Simulated };

namespace usbos {

// The backend chosen in code, or else from BRIVET_USB_BACKEND ("sim" selects
// the simulated adapter; unset or "libusb" the real one). Choose before the
// transport object is first used; it does not change afterwards.
void setBackend(UsbBackendKind kind);
UsbBackendKind backend();
UsbOsTable tableFor(UsbBackendKind kind);

// The fillings, each defined beside its backend. The simulated one first plugs in
// the demo adapter when demoBus is set (the backend was chosen from the
// environment, not by a test that builds adapters of its own).
UsbOsTable libusbTable();
UsbOsTable simulatedTable(bool demoBus);

} // namespace usbos
