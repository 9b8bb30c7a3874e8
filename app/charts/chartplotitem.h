#pragma once

#include "charts/chartplotgeometry.h"

#include <QJSValue>
#include <QQuickItem>

#include <vector>

// The live chart's series drawn through the scene graph, over the plot rectangle: one node of
// antialiased triangles per series (ChartPlotGeometry), clipped to the item. The page hands
// it the snapshot it paints, so the series and the axes it draws show the same refresh. The
// software scene graph draws no geometry; there the series are painted on the pool
// (ChartPlotPainter) and shown as one picture.
class ChartPlotItem : public QQuickItem
{
    Q_OBJECT

public:
    explicit ChartPlotItem(QQuickItem *parent = nullptr);

    // The page's plot snapshot (start, end, series with colour, lineWidth, style and the x, y
    // and segment columns as typed or plain arrays) over the range minimum..maximum.
    Q_INVOKABLE void setPlot(const QJSValue &snapshot, double minimum, double maximum);

    const std::vector<ChartPlotGeometry::Series> &seriesForTest() const { return series; }
    ChartPlotGeometry::Window windowForTest() const { return window(); }

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    ChartPlotGeometry::Window window() const;
    QSGNode *updatePaintedNode(QSGNode *old);

    std::vector<ChartPlotGeometry::Series> series;
    double start = 0;
    double end = 1;
    double minimum = 0;
    double maximum = 1;
    bool changed = false;
};
