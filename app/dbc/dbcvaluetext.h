#pragma once

#include <QString>

// Physical values as the rows write them: exactly QString::number(value, 'g', 12), without
// its cost on a busy bus.
class DbcValueText
{
public:
    static void append(QString &out, double value);
    static QString text(double value);
};
