/*
 * Selects the table of USB functions that the transport calls, either libusb or the simulation,
 * and holds the adapter ids used to find the device. A backend set in code wins over the
 * environment variable. The settings are atomics, so they can be read from several threads.
 */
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
    // Read again on each call until a backend is set; any value other than "sim", or none, means
    // libusb.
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
    // Two separate stores, so a reader running at the same time can see the new vendor with the
    // old product.
    g_vid.store(vid);
    g_pid.store(pid);
}

USHORT adapterVendorId() { return g_vid.load(); }
USHORT adapterProductId() { return g_pid.load(); }
QString adapterIdText() { return usbpath::idText(adapterVendorId(), adapterProductId()); }

} // namespace usbos
