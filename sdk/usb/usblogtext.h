/*
 * Formats bytes, times and process details as text for log lines and reports. The functions keep
 * no state and can be called in any order.
 */
#pragma once

// Small text helpers of the USB transport's log lines and diagnostic files.

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

namespace usblogtext {

inline QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Keeps only the low byte: 0x181 gives "81", and 5 gives "05".
inline QString hex2(unsigned v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')); }

inline QString upperHexPairs(const QByteArray &b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

inline QString nowText() { return QDateTime::currentDateTime().toString(Qt::ISODateWithMs); }

inline QString exePath()
{
    // applicationFilePath needs an application object; without one the path comes from the /proc
    // link of the running process.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

inline QString exeModifiedText() { return QFileInfo(exePath()).lastModified().toString(Qt::ISODateWithMs); }

inline qint64 processId() { return qint64(::getpid()); }

} // namespace usblogtext
