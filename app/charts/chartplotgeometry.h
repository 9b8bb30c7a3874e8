#pragma once

#include <QColor>
#include <QtGlobal>

#include <vector>

// The plot's series in the plot's own pixels: strokes of the line and step styles (round
// joins, flat ends) and filled dots for the scatter style and a lone point, as antialiased
// triangles whose edges fade over one pixel, so the scene graph draws smooth lines without
// multisampling. Plain functions of values, no scene graph.
class ChartPlotGeometry
{
public:
    // The layout of QSGGeometry::ColoredPoint2D; colours premultiplied by alpha.
    struct Vertex
    {
        float x = 0;
        float y = 0;
        quint8 r = 0;
        quint8 g = 0;
        quint8 b = 0;
        quint8 a = 0;
    };

    struct Mesh
    {
        std::vector<Vertex> vertices;
        std::vector<quint32> indices; // triangles
    };

    enum Style { Line = 0, Step = 1, Scatter = 2 };

    // One series in data units; a change of segment starts a new run, never joined to the
    // one before.
    struct Series
    {
        std::vector<double> x;
        std::vector<double> y;
        std::vector<qint32> segment;
        int style = Line;
        double lineWidth = 1;
        QColor color;
    };

    // The data window drawn over a plot of `width` x `height` pixels.
    struct Window
    {
        double width = 0;
        double height = 0;
        double start = 0;
        double end = 1;
        double minimum = 0;
        double maximum = 1;
    };

    struct Point
    {
        double x;
        double y;
    };
    struct Disc
    {
        Point centre;
        double radius;
    };

    // What a series draws, in the plot's pixels: the runs stroked (two or more points each,
    // no two consecutive points equal) and the filled dots.
    static std::vector<std::vector<Point>> strokes(const Series &series, const Window &window);
    static std::vector<Disc> discs(const Series &series, const Window &window);
    // Both as triangles.
    static Mesh build(const Series &series, const Window &window);

private:
    struct Pen
    {
        double inner;  // half the width of the solid core
        double outer;  // where the edge has faded out
        double arc;    // the angle of one piece of a round part
        Vertex solid;  // the colour at full coverage
    };

    static Pen pen(const QColor &color, double halfWidth, double coverage);
    static void appendRun(Mesh &mesh, const std::vector<Point> &run, const Pen &pen);
    static void appendJoin(Mesh &mesh, Point at, Point from, Point to, const Pen &pen);
    static void appendDisc(Mesh &mesh, Point centre, double radius, const QColor &color);
    static quint32 addVertex(Mesh &mesh, const Vertex &colour, double x, double y, bool faded);
};
