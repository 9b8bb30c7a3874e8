#include "libusbbackend.h"

UsbOsTable LibusbBackend::osTable() { return UsbOsTable(); }
DWORD LibusbBackend::transferStatusToError(int) { return ERROR_GEN_FAILURE; }
DWORD LibusbBackend::errorCodeToError(int) { return ERROR_GEN_FAILURE; }
