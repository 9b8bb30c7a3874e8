#pragma once

// The libusb-1.0 filling of the OS entry table: a real adapter on a system
// without WinUSB. It reproduces the results, last-error codes and pipe
// behaviour the transport expects of WinUSB (see usbos.h).

#include "usbos.h"

class LibusbBackend
{
public:
    static UsbOsTable osTable();

    // libusb status or error code to the Windows error it stands for.
    static DWORD transferStatusToError(int status);
    static DWORD errorCodeToError(int libusbError);
};
