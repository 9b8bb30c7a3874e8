#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>

// The parameter row and the settings map of a chart configuration: the template row, the
// validation shared by apply, import and export, and the readings every user of an applied
// map makes. Texts are in the translation context "RealtimeChartManager".
class ChartParameters
{
public:
    // The plot palette, 16 entries.
    static const QStringList &colors();
    static QVariantMap defaultParameter(int index);
    static QVariantMap defaultSettings();

    // Empty when valid, else the translated message of the first fault.
    static QString validate(const QVariantList &rows, const QVariantMap &settings);

    // A value that passed the integer rule, read as the whole number the rule accepted.
    static qint64 wholeNumber(const QVariant &value);
    // The trimmed identifier text as an unsigned hexadecimal number (optional 0x); false when it
    // does not read or does not fit 32 bits.
    static bool parseId(const QVariant &idHex, quint32 &id);
    // "Byte %1–%2 / bit %3 / %4 位 / %5", the same in both languages.
    static QString sourceText(int startByte, int startBit, int bits, int endian);
};
