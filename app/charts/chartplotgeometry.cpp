#include "charts/chartplotgeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The largest gap between a drawn arc and the true circle, in pixels.
constexpr double kArcTolerance = 0.25;
// Turns smaller than this leave no visible gap between two pieces of a stroke.
constexpr double kSmallestJoin = 0.1;

// The angle of one piece of an arc of the given radius within the tolerance.
double arcStep(double radius)
{
    if (radius <= kArcTolerance)
        return kPi / 2;
    return std::min(kPi / 2, 2 * std::acos(1 - kArcTolerance / radius));
}

} // namespace

ChartPlotGeometry::Pen ChartPlotGeometry::pen(const QColor &color, double halfWidth, double coverage)
{
    Pen p;
    p.inner = std::max(halfWidth - 0.5, 0.0);
    p.outer = halfWidth + 0.5;
    p.arc = arcStep(p.outer);
    const double alpha = std::clamp(color.alphaF() * coverage, 0.0, 1.0);
    p.solid.r = quint8(std::lround(color.redF() * alpha * 255));
    p.solid.g = quint8(std::lround(color.greenF() * alpha * 255));
    p.solid.b = quint8(std::lround(color.blueF() * alpha * 255));
    p.solid.a = quint8(std::lround(alpha * 255));
    return p;
}

quint32 ChartPlotGeometry::addVertex(Mesh &mesh, const Vertex &colour, double x, double y, bool faded)
{
    Vertex v = faded ? Vertex() : colour;
    v.x = float(x);
    v.y = float(y);
    mesh.vertices.push_back(v);
    return quint32(mesh.vertices.size() - 1);
}

namespace {

bool drawable(const ChartPlotGeometry::Series &series, const ChartPlotGeometry::Window &window, std::size_t &count)
{
    count = std::min({series.x.size(), series.y.size(), series.segment.size()});
    return count > 0 && window.width > 0 && window.height > 0;
}

ChartPlotGeometry::Point pixel(const ChartPlotGeometry::Series &series, const ChartPlotGeometry::Window &window,
                               std::size_t n)
{
    return {(series.x[n] - window.start) / (window.end - window.start) * window.width,
            (window.maximum - series.y[n]) / (window.maximum - window.minimum) * window.height};
}

} // namespace

std::vector<std::vector<ChartPlotGeometry::Point>> ChartPlotGeometry::strokes(const Series &series,
                                                                            const Window &window)
{
    std::vector<std::vector<Point>> out;
    std::size_t count = 0;
    if (series.style == Scatter || !drawable(series, window, count))
        return out;
    std::vector<Point> run;
    const auto flush = [&] {
        if (run.size() >= 2)
            out.push_back(std::move(run));
        run.clear();
    };
    // Consecutive equal points add nothing and have no direction.
    const auto extend = [&run](Point p) {
        if (run.back().x != p.x || run.back().y != p.y)
            run.push_back(p);
    };
    for (std::size_t n = 0; n < count; ++n) {
        const Point p = pixel(series, window, n);
        if (n == 0 || series.segment[n] != series.segment[n - 1]) {
            flush();
            run.push_back(p);
            continue;
        }
        // The step style goes across first, then up or down.
        if (series.style == Step)
            extend(Point{p.x, run.back().y});
        extend(p);
    }
    flush();
    return out;
}

std::vector<ChartPlotGeometry::Disc> ChartPlotGeometry::discs(const Series &series, const Window &window)
{
    std::vector<Disc> out;
    std::size_t count = 0;
    if (!drawable(series, window, count))
        return out;
    if (series.style == Scatter) {
        out.reserve(count + 1);
        for (std::size_t n = 0; n < count; ++n)
            out.push_back({pixel(series, window, n), std::max(series.lineWidth, 0.0) + 1});
    }
    if (count == 1)
        out.push_back({pixel(series, window, 0), 3});
    return out;
}

ChartPlotGeometry::Mesh ChartPlotGeometry::build(const Series &series, const Window &window)
{
    Mesh mesh;
    // About what a sharp zig-zag takes: a line and a join of three pieces per point.
    const std::size_t points = std::min({series.x.size(), series.y.size(), series.segment.size()});
    mesh.vertices.reserve(points * 16);
    mesh.indices.reserve(points * 45);
    const double width = std::max(series.lineWidth, 0.0);
    // Thinner than a pixel: a one-pixel line of that much coverage.
    const Pen stroke = pen(series.color, std::max(width, 1.0) / 2, std::min(width, 1.0));
    for (const std::vector<Point> &run : strokes(series, window))
        appendRun(mesh, run, stroke);
    for (const Disc &disc : discs(series, window))
        appendDisc(mesh, disc.centre, disc.radius, series.color);
    return mesh;
}

void ChartPlotGeometry::appendRun(Mesh &mesh, const std::vector<Point> &run, const Pen &pen)
{
    for (std::size_t n = 1; n < run.size(); ++n) {
        const Point a = run[n - 1], b = run[n];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        const double nx = -dy / length, ny = dx / length;
        // Solid core across the line, a faded edge on each side; flat ends.
        const quint32 base = quint32(mesh.vertices.size());
        for (const Point p : {a, b}) {
            addVertex(mesh, pen.solid, p.x + nx * pen.inner, p.y + ny * pen.inner, false);
            addVertex(mesh, pen.solid, p.x - nx * pen.inner, p.y - ny * pen.inner, false);
            addVertex(mesh, pen.solid, p.x + nx * pen.outer, p.y + ny * pen.outer, true);
            addVertex(mesh, pen.solid, p.x - nx * pen.outer, p.y - ny * pen.outer, true);
        }
        // a: 0 +core, 1 -core, 2 +edge, 3 -edge; b: 4..7 likewise.
        static const quint32 pattern[] = {0, 1, 4, 1, 5, 4, 2, 0, 6, 0, 4, 6, 1, 3, 5, 3, 7, 5};
        for (const quint32 i : pattern)
            mesh.indices.push_back(base + i);
        if (n + 1 < run.size())
            appendJoin(mesh, b, a, run[n + 1], pen);
    }
}

void ChartPlotGeometry::appendJoin(Mesh &mesh, Point at, Point from, Point to, const Pen &pen)
{
    const double l1 = std::sqrt((at.x - from.x) * (at.x - from.x) + (at.y - from.y) * (at.y - from.y));
    const double l2 = std::sqrt((to.x - at.x) * (to.x - at.x) + (to.y - at.y) * (to.y - at.y));
    const double d1x = (at.x - from.x) / l1, d1y = (at.y - from.y) / l1;
    const double d2x = (to.x - at.x) / l2, d2y = (to.y - at.y) / l2;
    const double cross = d1x * d2y - d1y * d2x;
    const double turn = std::atan2(std::fabs(cross), d1x * d2x + d1y * d2y);
    if (turn < kSmallestJoin)
        return;
    // The round join fills the wedge on the outer side of the turn, from the first piece's
    // edge to the second's; a full turn back bulges forward, past the point.
    const double sign = cross >= 0 ? 1 : -1;
    const double ox = sign * d1y, oy = -sign * d1x;
    const int steps = std::max(1, int(std::ceil(turn / pen.arc)));
    const double stepCos = std::cos(sign * turn / steps), stepSin = std::sin(sign * turn / steps);
    const quint32 centre = addVertex(mesh, pen.solid, at.x, at.y, false);
    double ux = ox, uy = oy;
    // A core of at most half a pixel: the wedge fades from the point itself, with a third of
    // the triangles (most of a thin zig-zag's are in its joins).
    if (pen.inner <= 0.5) {
        for (int k = 0; k <= steps; ++k) {
            const quint32 outer = addVertex(mesh, pen.solid, at.x + ux * pen.outer, at.y + uy * pen.outer, true);
            if (k > 0)
                mesh.indices.insert(mesh.indices.end(), {centre, outer - 1, outer});
            const double nx = ux * stepCos - uy * stepSin;
            uy = ux * stepSin + uy * stepCos;
            ux = nx;
        }
        return;
    }
    for (int k = 0; k <= steps; ++k) {
        const quint32 inner = addVertex(mesh, pen.solid, at.x + ux * pen.inner, at.y + uy * pen.inner, false);
        addVertex(mesh, pen.solid, at.x + ux * pen.outer, at.y + uy * pen.outer, true);
        if (k > 0) {
            // inner - 2 and inner - 1 are the previous step's pair.
            if (pen.inner > 0)
                mesh.indices.insert(mesh.indices.end(), {centre, inner - 2, inner});
            mesh.indices.insert(mesh.indices.end(), {inner - 2, inner - 1, inner, inner - 1, inner + 1, inner});
        }
        const double nx = ux * stepCos - uy * stepSin;
        uy = ux * stepSin + uy * stepCos;
        ux = nx;
    }
}

void ChartPlotGeometry::appendDisc(Mesh &mesh, Point centre, double radius, const QColor &color)
{
    const Pen p = pen(color, radius, 1);
    // A multiple of four, so that the dot reaches its radius across and up and down.
    const int steps = std::max(8, (int(std::ceil(2 * kPi / p.arc)) + 3) / 4 * 4);
    const quint32 middle = addVertex(mesh, p.solid, centre.x, centre.y, false);
    const quint32 first = quint32(mesh.vertices.size());
    for (int k = 0; k < steps; ++k) {
        const double angle = 2 * kPi * k / steps;
        const double c = std::cos(angle), s = std::sin(angle);
        addVertex(mesh, p.solid, centre.x + c * p.inner, centre.y + s * p.inner, false);
        addVertex(mesh, p.solid, centre.x + c * p.outer, centre.y + s * p.outer, true);
    }
    for (int k = 0; k < steps; ++k) {
        const quint32 inner = first + quint32(2 * k), outer = inner + 1;
        const quint32 nextInner = first + quint32(2 * ((k + 1) % steps)), nextOuter = nextInner + 1;
        mesh.indices.insert(mesh.indices.end(),
                            {middle, inner, nextInner, inner, outer, nextInner, outer, nextOuter, nextInner});
    }
}
