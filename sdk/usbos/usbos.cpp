#include "usbos.h"

#include "usbdevicepath.h"

#include <atomic>

namespace {

// -1: not chosen in code yet.
std::atomic<int> g_backend{-1};
std::atomic<quint16> g_vid{usbos::kDefaultVendorId};
std::atomic<quint16> g_pid{usbos::kDefaultProductId};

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
        return libusbTable();
    // Chosen from the environment (not by a test): run on the demo bus.
    return simulatedTable(g_backend.load() < 0);
}

void setAdapterIds(quint16 vid, quint16 pid)
{
    g_vid.store(vid);
    g_pid.store(pid);
}

quint16 adapterVendorId() { return g_vid.load(); }
quint16 adapterProductId() { return g_pid.load(); }
QString adapterIdText() { return usbpath::idText(adapterVendorId(), adapterProductId()); }

} // namespace usbos
