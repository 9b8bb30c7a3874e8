#pragma once

#include "charts/chartsample.h"

#include <QVariantMap>
#include <QtGlobal>

#include <deque>

// One configured signal: the applied parameter row, the typed fields read from it and its
// bounded cache (oldest sample at the front; appended at the back, removed at the front).
struct ChartTrack
{
    QVariantMap config;
    bool visible = true;
    std::deque<ChartSample> samples;
    quint32 id = 0;
    int protocol = 0;    // 0 any, 1 classic only, 2 CAN FD only
    int frameType = 0;   // 0 standard, 1 extended
    int channel = -1;    // -1 any
    int dataLength = 8;
    int startByte = 0;
    int startBit = 0;
    int bits = 16;
    int endian = 0;      // 0 little-endian, 1 big-endian
    int type = 0;        // 0 unsigned, 1 signed, 2 IEEE 754, 3 logic compare
    double factor = 1.0;
    double offset = 0.0;
    double lastCaptureTime = -1;
    quint64 logicValue = 1;
};
