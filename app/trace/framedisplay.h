#pragma once

#include "canframe.h"

#include <QString>

// The display texts of one trace row: pure functions shared by every trace model.
// The type, transfer and hint texts are untranslated source texts of the context
// "CanFrameDisplay"; QML translates them where they are shown.
namespace FrameDisplay {

// "SS.mmm.uuu" below 60 s when not full, else "HH:MM:SS.mmm" (+ ".uuu" when full).
QString formatMicroseconds(quint64 us, bool full);

// A sign prefix ("- "/"+ " in delta style, "-" only for negative values otherwise),
// then formatMicroseconds of the magnitude.
QString formatSignedMicroseconds(qint64 us, bool full, bool deltaStyle);

// "0X" + hex, zero-filled to 8 digits (extended) or 3 digits (standard), upper case.
QString identifierText(quint32 canId, bool extended);

// Upper-case hex byte pairs separated by one blank; "" for no data.
QString dataText(const QByteArray &data);

QString typeText(const CanFrame &frame);
QString transferText(const CanFrame &frame);
QString statusHint(const CanFrame &frame);

} // namespace FrameDisplay
