#pragma once

// Windows-shaped device interface paths for devices found without SetupAPI:
// \\?\usb#vid_xxxx&pid_xxxx#<location>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}
// so that the lower-case vendor/product match and the "\\?\USB#" prefix test of
// the open by path work unchanged. The location is "<bus>-<port.port...>" for
// a real adapter and a per-device token for the simulated one.

#include <QList>
#include <QString>

namespace usbpath {

QString idText(quint16 vid, quint16 pid);
QString make(quint16 vid, quint16 pid, const QString &location);
QString libusbLocation(int bus, const QList<int> &ports);

// The location token of such a path, or an empty text when the path is not of
// that shape (case is ignored).
QString location(const QString &path);

// Splits a "<bus>-<port.port...>" token; false for anything but digits, one '-'
// and '.' separated port numbers.
bool parseLibusbLocation(const QString &token, int *bus, QList<int> *ports);

} // namespace usbpath
