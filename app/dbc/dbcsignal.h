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
    // How the raw bits read (SIG_VALTYPE_): 0 an integer, 1 an IEEE single of 32 bits, 2 an
    // IEEE double of 64 bits; factor and offset apply to every kind.
    qint32 valueType = 0;
    // Simple multiplexing: the multiplexer itself ("M"), or the branch value N of a signal
    // that is present only when the multiplexer reads N ("mN"); -1 for every other signal.
    bool isMultiplexer = false;
    qint64 multiplexValue = -1;
};
