#pragma once

#include "charts/chartplotgeometry.h"

#include <QImage>

#include <vector>

// The live chart's series painted by the processor, for the software scene graph, which draws
// no triangles: the strokes and dots of ChartPlotGeometry, stroked by QPainter as the page's
// canvas strokes them (antialiased, round joins, flat ends, runs in pieces of a few lines,
// dots filled a few dozen to a path). The plot is cut into bands of rows painted side by side
// on the thread pool; a band strokes only the pieces that reach it, and of a piece much taller
// than the band only what the band can show, so the picture is a single painter's to within a
// few levels of coverage.
class ChartPlotPainter
{
public:
    // Lines per stroke: one path over a whole zig-zag costs QPainter several times more.
    static constexpr int kLinesPerStroke = 4;
    static constexpr int kDotsPerFill = 64;

    // The series over a plot of window.width x window.height logical pixels, at the given
    // device pixel ratio, in premultiplied ARGB (transparent where nothing is drawn); `bands`
    // 0 chooses by the plot's height (bands of 64 rows or more, at most one per thread of the
    // pool). Empty for an empty plot.
    static QImage paint(const std::vector<ChartPlotGeometry::Series> &series, const ChartPlotGeometry::Window &window,
                        qreal devicePixelRatio, int bands = 0);
};
