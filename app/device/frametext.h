#pragma once

// Frame text input and frame building: the pure rules behind the device manager's
// text fields, single and burst sending, periodic tasks and the sequence list.

#include "brivet_types.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace FrameText {

// Normalises what the user typed for display: never refuses, masks the identifier and
// fits the data to the length. Keys: idHex, displayId, dataHex, isExt, isRtr, dlc, canId.
QVariantMap formatCanFrameInput(const QString &rawId, bool isExt, bool isRtr, int dlc, const QString &rawData);

// A record to send. dlc -1 takes the length from the data; more than 64 bytes marks the
// record with length 65, which the SDK refuses. The FD bit follows the session's mode.
BRIVET_Frame makeFrame(quint32 id, bool isExt, bool isRtr, const QByteArray &data, bool isBrs, int dlc,
                       bool isCanFd, quint8 channel);

// The frame of one single or burst send, step stepIndex of a counting sequence.
// False (and `out` untouched) when the mode does not allow it or the identifier text is
// not a 32-bit number.
bool prepareFrame(const QString &idHex, bool isExt, bool isRtr, int dlc, const QString &dataHex, bool incId,
                  bool incData, int stepIndex, bool isBrs, bool isCanFd, quint8 channel, BRIVET_Frame &out);

// The parsed fields of a periodic task or a sequence step.
struct TaskInput
{
    quint32 canId = 0;
    quint8 dlc = 0;
    QByteArray data;
};

// False when the identifier text does not fit 32 bits.
bool parseTaskInput(const QString &idHex, bool isExt, bool isRtr, int dlc, const QString &dataHex, TaskInput &out);

// Whether an enabled entry can go out in the session's mode.
bool modeCompatible(bool isCanFd, bool isRtr, bool isBrs, int dlc);

// Upper-case hex pairs separated by one blank ("01 0A FF").
QString hexPairs(const QByteArray &bytes);

} // namespace FrameText
