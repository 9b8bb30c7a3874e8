/*
 * Finds adapters and opens a chosen one through the OS function table, which is fetched again for
 * each search or open. The open hook has no path parameter, so the same thread must call
 * setOpenPath before it and clearOpenPath afterwards.
 */
#include "deviceaccess.h"

#include "usbos.h"

#include <QStringList>

#include <cstring>
#include <optional>

namespace deviceaccess {

namespace {

// Kept per thread, so a path set by one session's thread cannot be opened by another thread.
thread_local std::optional<QString> openPath;

UsbOsTable table()
{
    return usbos::tableFor(usbos::backend());
}

// One byte is left for the terminating zero.
constexpr int kMaxPathBytes = int(sizeof(BRIVET_Device::path)) - 1;

} // namespace

int enumerateDevices(BRIVET_Device *devices, quint32 capacity, quint32 *count)
{
    *count = 0;
    const UsbOsTable os = table();
    QStringList paths;
    if (!os.searchDevices || !os.searchDevices(usbos::adapterVendorId(), usbos::adapterProductId(), &paths))
        return BRIVET_E_IO;
    const QString idText = usbos::adapterIdText();
    for (const QString &path : std::as_const(paths)) {
        if (!path.contains(idText, Qt::CaseInsensitive))
            continue;
        const QByteArray utf8 = path.toUtf8();
        // One overlong path fails the whole listing, because a shortened path could not be opened
        // later.
        if (utf8.size() > kMaxPathBytes)
            return BRIVET_E_IO;
        if (*count < capacity) {
            BRIVET_Device &d = devices[*count];
            std::memset(&d, 0, sizeof d);
            std::memcpy(d.path, utf8.constData(), size_t(utf8.size()));
            d.vendorId = usbos::adapterVendorId();
            d.productId = usbos::adapterProductId();
        }
        // Counts past the capacity too: three adapters with room for two fill two records, set the
        // count to 3 and return BRIVET_PARTIAL.
        ++*count;
    }
    if (capacity == 0)
        return BRIVET_OK;
    return *count > capacity ? BRIVET_PARTIAL : BRIVET_OK;
}

bool checkDevicePath(const QString &path)
{
    if (!path.startsWith(QStringLiteral("\\\\?\\USB#"), Qt::CaseInsensitive))
        return false;
    return path.contains(usbos::adapterIdText(), Qt::CaseInsensitive);
}

void setOpenPath(const QString &path)
{
    openPath = path;
}

void clearOpenPath()
{
    openPath.reset();
}

BOOL openSelected(GUID /*interfaceGuid*/, HANDLE *device)
{
    *device = INVALID_HANDLE_VALUE;
    const UsbOsTable os = table();
    if (!openPath || !os.openDevicePath) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!os.openDevicePath(*openPath, &h) || !isValidHandle(h)) {
        *device = INVALID_HANDLE_VALUE;
        return FALSE;
    }
    *device = h;
    return TRUE;
}

} // namespace deviceaccess
