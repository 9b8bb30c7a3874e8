/*
 * Builds and takes apart device paths in the Windows form, with the USB location as the part
 * between the ids and the interface suffix. For libusb devices that location is made from the bus
 * and port numbers and can be parsed back.
 */
#include "usbdevicepath.h"

#include <QRegularExpression>

namespace {
const QString kInterfaceSuffix = QStringLiteral("#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

namespace usbpath {

// Pads each id to four lowercase hex digits, so 0x12 becomes "0012", as the pattern in location()
// requires.
QString idText(quint16 vid, quint16 pid)
{
    return QStringLiteral("vid_%1&pid_%2")
        .arg(vid, 4, 16, QLatin1Char('0'))
        .arg(pid, 4, 16, QLatin1Char('0'));
}

QString make(quint16 vid, quint16 pid, const QString &location)
{
    return QStringLiteral("\\\\?\\usb#") + idText(vid, pid) + QLatin1Char('#') + location + kInterfaceSuffix;
}

// Bus 1 with ports 2 and 3 gives "1-2.3". An empty port list gives "1-", which parseLibusbLocation
// rejects.
QString libusbLocation(int bus, const QList<int> &ports)
{
    QStringList parts;
    for (int p : ports)
        parts << QString::number(p);
    return QString::number(bus) + QLatin1Char('-') + parts.join(QLatin1Char('.'));
}

QString location(const QString &path)
{
    static const QRegularExpression shape(
        QStringLiteral("^\\\\\\\\\\?\\\\usb#vid_[0-9a-f]{4}&pid_[0-9a-f]{4}#([^#]+)#\\{a5dcbf10-6530-11d2-901f-00c04fb951ed\\}$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = shape.match(path);
    // A path of another shape gives a null string.
    return m.hasMatch() ? m.captured(1) : QString();
}

bool parseLibusbLocation(const QString &token, int *bus, QList<int> *ports)
{
    // Accepts one to seven ports of up to three digits each.
    static const QRegularExpression shape(QStringLiteral("^([0-9]{1,3})-([0-9]{1,3}(?:\\.[0-9]{1,3}){0,6})$"));
    const QRegularExpressionMatch m = shape.match(token);
    if (!m.hasMatch())
        return false;
    QList<int> p;
    for (const QString &part : m.captured(2).split(QLatin1Char('.')))
        p << part.toInt();
    // Outputs are written only after a match, and either pointer may be null.
    if (bus)
        *bus = m.captured(1).toInt();
    if (ports)
        *ports = p;
    return true;
}

} // namespace usbpath
