#pragma once

#include <QString>
#include <QtGlobal>

// One signal of a DBC message, as its SG_ line gives it.
struct DbcSignal
{
    QString name;
    qint32 startBit = 0;   // Intel: the least significant bit; Motorola: the most significant bit
    qint32 length = 0;
    qint32 byteOrder = 1;  // 1 Intel ("@1"), 0 Motorola ("@0")
    bool isSigned = false;
    double factor = 1.0;
    double offset = 0;
    double minimum = 0;    // shown only, never applied
    double maximum = 0;
    QString unit;
    QString comment;
};
