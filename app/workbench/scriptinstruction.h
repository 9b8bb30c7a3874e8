#pragma once

#include <QByteArray>
#include <QtGlobal>

// One compiled line of a SEND/WAIT script.
struct ScriptInstruction
{
    quint32 id = 0;        // CAN identifier of a SEND; 0 for a WAIT
    bool extended = false; // 29-bit identifier; false for a WAIT
    QByteArray data;       // 0..64 bytes of a SEND; empty for a WAIT
    int waitMs = -1;       // 1..600000 for a WAIT; -1 marks a SEND
    int lineNumber = 0;    // 1-based line of the script text

    bool isSend() const { return waitMs < 0; }
};
