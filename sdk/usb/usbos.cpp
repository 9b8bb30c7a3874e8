#include "usbos.h"

#include "libusbbackend.h"
#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
#include "usbdevicepath.h"

#include <atomic>

namespace {

// -1: not chosen in code yet.
std::atomic<int> g_backend{-1};
std::atomic<USHORT> g_vid{usbos::kDefaultVendorId};
std::atomic<USHORT> g_pid{usbos::kDefaultProductId};

} // namespace

namespace usbos {

void setBackend(UsbBackendKind kind) { g_backend.store(int(kind)); }

UsbBackendKind backend()
{
    const int chosen = g_backend.load();
    if (chosen >= 0)
        return UsbBackendKind(chosen);
    const QByteArray env = qgetenv("BRIVET_USB_BACKEND");
    return env == "sim" ? UsbBackendKind::Simulated : UsbBackendKind::Libusb;
}

UsbOsTable tableFor(UsbBackendKind kind)
{
    if (kind != UsbBackendKind::Simulated)
        return LibusbBackend::osTable();
    // Chosen from the environment (not by a test): run on the demo bus.
    if (g_backend.load() < 0)
        SimulatedFirmware::ensureDemoAdapter();
    return SimulatedUsbBackend::osTable();
}

void setAdapterIds(USHORT vid, USHORT pid)
{
    g_vid.store(vid);
    g_pid.store(pid);
}

USHORT adapterVendorId() { return g_vid.load(); }
USHORT adapterProductId() { return g_pid.load(); }
QString adapterIdText() { return usbpath::idText(adapterVendorId(), adapterProductId()); }

QString errorText(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS: return QStringLiteral("The operation completed successfully.");
    case ERROR_FILE_NOT_FOUND: return QStringLiteral("The system cannot find the file specified.");
    case ERROR_ACCESS_DENIED: return QStringLiteral("Access is denied.");
    case ERROR_INVALID_HANDLE: return QStringLiteral("The handle is invalid.");
    case ERROR_NOT_ENOUGH_MEMORY: return QStringLiteral("Not enough memory resources are available.");
    case ERROR_INVALID_DATA: return QStringLiteral("The data is invalid.");
    case ERROR_BAD_COMMAND: return QStringLiteral("The device does not recognize the command.");
    case ERROR_WRITE_FAULT: return QStringLiteral("The system cannot write to the specified device.");
    case ERROR_READ_FAULT: return QStringLiteral("The system cannot read from the specified device.");
    case ERROR_GEN_FAILURE: return QStringLiteral("A device attached to the system is not functioning.");
    case ERROR_NOT_SUPPORTED: return QStringLiteral("The request is not supported.");
    case ERROR_INVALID_PARAMETER: return QStringLiteral("The parameter is incorrect.");
    case ERROR_SEM_TIMEOUT: return QStringLiteral("The semaphore timeout period has expired.");
    case ERROR_BUSY: return QStringLiteral("The requested resource is in use.");
    case ERROR_WAIT_TIMEOUT: return QStringLiteral("The wait operation timed out.");
    case ERROR_NO_MORE_ITEMS: return QStringLiteral("No more data is available.");
    case ERROR_NO_SUCH_DEVICE: return QStringLiteral("A device which does not exist was specified.");
    case ERROR_OPERATION_ABORTED: return QStringLiteral("The I/O operation has been aborted.");
    case ERROR_IO_INCOMPLETE: return QStringLiteral("Overlapped I/O event is not in a signaled state.");
    case ERROR_IO_PENDING: return QStringLiteral("Overlapped I/O operation is in progress.");
    case ERROR_DEVICE_NOT_CONNECTED: return QStringLiteral("The device is not connected.");
    case ERROR_NOT_FOUND: return QStringLiteral("Element not found.");
    case ERROR_NO_SYSTEM_RESOURCES: return QStringLiteral("Insufficient system resources exist to complete the requested service.");
    default: return QStringLiteral("Unknown error %1.").arg(code);
    }
}

} // namespace usbos
