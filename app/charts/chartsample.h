#pragma once

#include <QtGlobal>

// One stored point of a chart track. The raw value is kept as its bits; its text is formatted
// only where it is read (the newest sample in the track list, the CSV), which keeps a full
// cache of 16 x 100 000 samples free of per-sample strings.
struct ChartSample
{
    double captureTime = 0;      // seconds on the recording clock when the frame was processed
    double value = 0;            // physical value; 0 or 1 for a logic-compare track
    quint64 hardwareTimestamp = 0; // the frame's timestampUs
    quint64 rawBits = 0;         // the field as read from the payload, before sign or float
    qint32 segment = 0;          // recording run
    qint32 channel = 0;          // the frame's 0-based channel
};
Q_DECLARE_TYPEINFO(ChartSample, Q_PRIMITIVE_TYPE);
