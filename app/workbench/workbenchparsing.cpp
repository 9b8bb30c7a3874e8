/*
 * Turns typed identifiers and hex bytes into numbers and back into log text, with one digit
 * decoder behind both parsers so that they accept the same characters.
 */
#include "workbench/workbenchparsing.h"

namespace workbench {

namespace {

// Only ASCII digits and letters count; -1 marks anything else.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

bool parseId(const QString &text, bool extended, quint32 &id)
{
    QString rest = text.trimmed();
    if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        rest = rest.mid(2);
    // Eight digits fill 32 bits exactly, so the shifts below never push out a digit.
    if (rest.isEmpty() || rest.size() > 8)
        return false;
    quint32 value = 0;
    for (const QChar c : rest) {
        const int v = hexValue(c);
        if (v < 0)
            return false;
        // "7E0" grows as 0x7, 0x7E, 0x7E0.
        value = (value << 4) | quint32(v);
    }
    id = value;
    return value <= (extended ? 0x1FFFFFFFu : 0x7FFu);
}

bool parseHex(const QString &text, QByteArray &bytes)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            digits.append(c);
    }
    // Blanks are already gone, so "2 2F1" pairs up as 22 F1.
    if (digits.size() % 2 != 0)
        return false;
    QByteArray out;
    out.reserve(digits.size() / 2);
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int hi = hexValue(digits.at(i));
        const int lo = hexValue(digits.at(i + 1));
        if (hi < 0 || lo < 0)
            return false;
        out.append(char((hi << 4) | lo));
    }
    // Assigned only on success; a failed parse leaves the caller's bytes untouched.
    bytes = out;
    return true;
}

QString hexPairs(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace workbench
