#pragma once

#include <QByteArray>
#include <QString>

// Identifier and hex-byte input shared by the script language and the UDS form.
namespace workbench {

// Trims, drops one leading "0x" (any case), then reads 1 to 8 hex digits into `id`, which is
// stored even when it is out of range. True when the value fits 11 bits (or 29 when extended).
bool parseId(const QString &text, bool extended, quint32 &id);

// Drops every white-space character and decodes the rest as hex pairs. False for an odd
// number of digits or any other character; an empty text gives true and no bytes.
bool parseHex(const QString &text, QByteArray &bytes);

// Upper-case two-digit pairs separated by one blank, as every log line writes bytes.
QString hexPairs(const QByteArray &bytes);

} // namespace workbench
