#pragma once

#include <vector>

// What one snapshot shows, as positions in the caches: the window, the value range over every
// visible sample in it (before the margin), and per visible track, in track order, the indices
// of its chosen samples. The snapshot map and the page's JavaScript form are both built from
// it, so they cannot disagree.
struct ChartSnapshotPlan
{
    struct Series
    {
        int track = 0;            // position in the track list
        std::vector<int> indices; // ascending positions in that track's cache
    };

    double start = 0;
    double end = 0;
    double minimum = 0;   // the range with its margin (-0.05..1.05 without data)
    double maximum = 1;
    bool hasData = false;
    std::vector<Series> series;
};
