#include "dbc/dbcvaluetext.h"

#include <charconv>
#include <cmath>

void DbcValueText::append(QString &out, double value)
{
    char buffer[64];
    // Qt writes -0 as "0".
    if (value == 0) {
        out += QLatin1Char('0');
        return;
    }
    if (!std::isfinite(value)) {
        out += QString::number(value, 'g', 12);
        return;
    }
    if (value == std::trunc(value) && std::fabs(value) < 1e12) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, qint64(value)).ptr;
        out += QLatin1String(buffer, int(end - buffer));
        return;
    }
    // Both round correctly to 12 digits, except on an exact tie, where Qt rounds away from
    // zero. A value that is a tie has exactly 13 significant digits in its shortest form,
    // the last a 5; those few go to Qt itself.
    const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    int digits = 0;
    char last = 0;
    for (const char *p = buffer; p < shortest && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') {
            ++digits;
            last = *p;
        }
    }
    if (digits == 13 && last == '5') {
        out += QString::number(value, 'g', 12);
        return;
    }
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12).ptr;
    out += QLatin1String(buffer, int(end - buffer));
}

QString DbcValueText::text(double value)
{
    QString out;
    append(out, value);
    return out;
}
