#pragma once

#include "charts/chartsample.h"

#include <deque>
#include <vector>

// Picks the samples of one track's cache that the chart draws: the window by binary search on
// the capture time, then, above the point budget, per bucket its first, minimum, maximum and
// last sample (earliest of equal extremes), so every local extreme survives.
class ChartThinning
{
public:
    // Window length in whole seconds: min(seconds, retention), at least 1.
    static int windowSeconds(int seconds, qint64 retention);
    static int clampBudget(int pointBudget);

    // Indices into `samples` (ascending) of the points of the window [start, end]; updates
    // `minimum` and `maximum` with every sample of the window, thinned or not.
    static void select(const std::deque<ChartSample> &samples, double start, double end, int budget,
                       std::vector<int> &indices, double &minimum, double &maximum);
};
