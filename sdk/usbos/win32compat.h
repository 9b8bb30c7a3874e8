#pragma once

// The few Win32 and WinUSB types, constants and kernel objects the USB transport
// uses, for builds without WinUSB and SetupAPI. Both backend fillings (libusb
// and the simulated adapter) and the transport share these definitions.

#include <cstdint>

using BOOL = int;
using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using HANDLE = void *;
using WINUSB_INTERFACE_HANDLE = void *;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t(0));

inline bool isValidHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

struct GUID
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

// GUID_DEVINTERFACE_USB_DEVICE {A5DCBF10-6530-11D2-901F-00C04FB951ED}
inline constexpr GUID GUID_DEVINTERFACE_USB_DEVICE = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// An overlapped record. Internal holds the completion as a Win32 error code
// (0 = success), or kOverlappedPending while the transfer runs; InternalHigh
// the transferred count; backendCookie the filling's own transfer record.
struct OVERLAPPED
{
    std::uintptr_t Internal = 0;
    std::uintptr_t InternalHigh = 0;
    HANDLE hEvent = nullptr;
    void *backendCookie = nullptr;
};

inline constexpr std::uintptr_t kOverlappedPending = 0x103;

// Windows error codes the transport uses by number.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_BAD_COMMAND = 22;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_WAIT_TIMEOUT = 258;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_NO_SUCH_DEVICE = 433;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;

// Wait results.
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// WinUSB pipe policies.
inline constexpr ULONG AUTO_CLEAR_STALL = 2;
inline constexpr ULONG PIPE_TRANSFER_TIMEOUT = 3;
inline constexpr ULONG IGNORE_SHORT_PACKETS = 4;
inline constexpr ULONG ALLOW_PARTIAL_READS = 5;
inline constexpr ULONG AUTO_FLUSH = 6;

// WinUSB device information.
inline constexpr ULONG DEVICE_SPEED = 1;
inline constexpr UCHAR LowSpeed = 1;
inline constexpr UCHAR FullSpeed = 2;
inline constexpr UCHAR HighSpeed = 3;

inline constexpr int UsbdPipeTypeBulk = 2;

struct WINUSB_PIPE_INFORMATION
{
    int PipeType = 0;
    UCHAR PipeId = 0;
    USHORT MaximumPacketSize = 0;
    UCHAR Interval = 0;
};

struct USB_INTERFACE_DESCRIPTOR
{
    UCHAR bLength = 9;
    UCHAR bDescriptorType = 4;
    UCHAR bInterfaceNumber = 0;
    UCHAR bAlternateSetting = 0;
    UCHAR bNumEndpoints = 0;
    UCHAR bInterfaceClass = 0;
    UCHAR bInterfaceSubClass = 0;
    UCHAR bInterfaceProtocol = 0;
    UCHAR iInterface = 0;
};

// winmm timer resolution: the Linux timers need no raising.
inline unsigned timeBeginPeriod(unsigned) { return 0; }
inline unsigned timeEndPeriod(unsigned) { return 0; }

// The calling thread's last error, shared by the fillings and the SDK.
DWORD GetLastError();
void SetLastError(DWORD code);

// Manual- or auto-reset events, a mutex and a condition variable each.
namespace compat {

HANDLE createEvent(BOOL manualReset, BOOL initialState);
BOOL setEvent(HANDLE event);
BOOL resetEvent(HANDLE event);
BOOL closeEvent(HANDLE event);
// 0 signalled, 258 timed out, 0xFFFFFFFF for a handle that is no event.
DWORD waitForSingleObject(HANDLE event, DWORD milliseconds);
bool isEvent(HANDLE handle);

} // namespace compat
