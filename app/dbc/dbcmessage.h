#pragma once

#include "dbc/dbcsignal.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One message of a DBC file: its BO_ line, its SG_ lines and its one-line comment.
struct DbcMessage
{
    quint32 id = 0;        // 11 or 29 bits, after masking
    qint32 dlc = 0;        // the byte count as written, not a DLC code
    bool isExtended = false;
    QString name;
    QString transmitter;
    QString comment;
    QStringList signalOrder;                 // file order; a repeated name stands twice
    QMap<QString, DbcSignal> signalsByName;  // a repeated name holds its last record
    // SG_MUL_VAL_ lines or marks beyond "M" and "mN" (such as "m3M"): every signal is decoded
    // on every frame, as without multiplexing.
    bool extendedMultiplexing = false;
};
