#pragma once

#include "chartplotgeometry.h"

#include <QList>
#include <QMetaType>

// Series and windows for the plot's tests, in data units: 10 s over 1,000 px and 0..100 over
// 100 px, so x pixel = 100 * t and y pixel = 100 - value.
namespace ChartPlotTest {

struct Sample
{
    double x, y;
    int segment;
};

inline ChartPlotGeometry::Series series(int style, double width, const QList<Sample> &samples,
                                        const char *color = "#FF0000")
{
    ChartPlotGeometry::Series s;
    s.style = style;
    s.lineWidth = width;
    s.color = QColor(QLatin1String(color));
    for (const Sample &p : samples) {
        s.x.push_back(p.x);
        s.y.push_back(p.y);
        s.segment.push_back(p.segment);
    }
    return s;
}

inline ChartPlotGeometry::Window window(double minimum = 0, double maximum = 100)
{
    ChartPlotGeometry::Window w;
    w.width = 1000;
    w.height = 100;
    w.start = 0;
    w.end = 10;
    w.minimum = minimum;
    w.maximum = maximum;
    return w;
}

} // namespace ChartPlotTest

Q_DECLARE_METATYPE(ChartPlotTest::Sample)
