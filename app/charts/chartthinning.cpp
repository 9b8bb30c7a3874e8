/*
 * Finds a track's window by binary search and thins it to the point budget. The search needs
 * samples in ascending captureTime. select only widens minimum and maximum, so one pair can gather
 * the range of several tracks if the caller first sets them to plus and minus infinity.
 */
#include "charts/chartthinning.h"

#include <algorithm>

int ChartThinning::windowSeconds(int seconds, qint64 retention)
{
    const qint64 w = std::min<qint64>(seconds, retention);
    return w < 1 ? 1 : int(w);
}

int ChartThinning::clampBudget(int pointBudget)
{
    // The lower limit keeps budget / 4, which select divides by, from being zero.
    return std::clamp(pointBudget, 16, 2000);
}

void ChartThinning::select(const std::deque<ChartSample> &samples, double start, double end, int budget,
                           std::vector<int> &indices, double &minimum, double &maximum)
{
    indices.clear();
    const auto byTime = [](const ChartSample &s, double t) { return s.captureTime < t; };
    const auto first = std::lower_bound(samples.begin(), samples.end(), start, byTime);
    const auto last = std::upper_bound(first, samples.end(), end,
                                       [](double t, const ChartSample &s) { return t < s.captureTime; });
    const int offset = int(first - samples.begin());
    const int n = int(last - first);
    if (n <= 0)
        return;
    if (n <= budget) {
        indices.reserve(n);
        for (int i = 0; i < n; ++i) {
            const double v = samples[offset + i].value;
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
            indices.push_back(offset + i);
        }
        return;
    }
    const int k = budget / 4;
    // Rounded up so that there are at most k buckets: 100 samples on a budget of 16 give k = 4 and
    // buckets of 25, so at most 16 points.
    const int size = (n + k - 1) / k;
    indices.reserve(std::size_t(k) * 4);
    for (int b = 0; b < n; b += size) {
        const int e = std::min(n, b + size);
        int lo = b, hi = b;
        double loValue = samples[offset + b].value, hiValue = loValue;
        for (int i = b + 1; i < e; ++i) {
            const double v = samples[offset + i].value;
            if (v < loValue) {
                loValue = v;
                lo = i;
            }
            if (v > hiValue) {
                hiValue = v;
                hi = i;
            }
        }
        minimum = std::min(minimum, loValue);
        maximum = std::max(maximum, hiValue);
        int chosen[4] = {b, lo, hi, e - 1};
        // Sorted, the indices ascend and duplicates sit together: a flat bucket 0..4 gives 0, 0,
        // 0, 4 and keeps 0 and 4.
        std::sort(chosen, chosen + 4);
        for (int j = 0; j < 4; ++j)
            if (j == 0 || chosen[j] != chosen[j - 1])
                indices.push_back(offset + chosen[j]);
    }
}
