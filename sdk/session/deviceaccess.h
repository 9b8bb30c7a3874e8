#pragma once

// The function interface's own use of the device search: counting and listing
// adapters, the check of a device path given to BRIVET_Open, and the
// device-open hook that opens exactly that path. All go through the USB
// transport's OS entry table (the same search the transport uses).

#include "brivet_types.h"
#include "win32compat.h"

#include <QString>

namespace deviceaccess {

// Lists the adapters with the configured vendor and product ID: 0, 2 (more
// than `capacity`) or -6. `*count` receives the number of all matches.
int enumerateDevices(BRIVET_Device *devices, quint32 capacity, quint32 *count);

// A non-empty path must begin with "\\?\USB#" and carry "vid_XXXX&pid_YYYY" of
// the adapter, both ignoring case.
bool checkDevicePath(const QString &path);

// The path the device-open hook opens; set only while a session thread opens its link.
void setOpenPath(const QString &path);
void clearOpenPath();
// The device-open hook: opens the path set for this thread, exclusively.
BOOL openSelected(GUID interfaceGuid, HANDLE *device);

} // namespace deviceaccess
