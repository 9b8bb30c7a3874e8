#include "charts/chartplotpainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Geometry = ChartPlotGeometry;

// A piece of a run to stroke, or a group of dots to fill, with the rows (logical pixels) its
// ink can reach: the pen's half width or the dot's radius and a pixel of antialiasing.
struct Piece
{
    std::size_t series = 0;
    const Geometry::Point *points = nullptr; // a stroke's points
    const Geometry::Disc *discs = nullptr;   // or a fill's dots
    int count = 0;
    double top = 0;
    double bottom = 0;
};

struct Plan
{
    std::vector<std::vector<std::vector<Geometry::Point>>> runs; // per series
    std::vector<std::vector<Geometry::Disc>> discs;              // per series
    std::vector<double> penWidths;                               // per series
    std::vector<Piece> pieces;                                   // in drawing order
};

// Canvas semantics: a width of zero or less keeps the default one-pixel line.
double penWidth(const Geometry::Series &series)
{
    return series.lineWidth > 0 ? series.lineWidth : 1.0;
}

Plan plan(const std::vector<Geometry::Series> &series, const Geometry::Window &window)
{
    Plan out;
    out.runs.reserve(series.size());
    out.discs.reserve(series.size());
    for (const Geometry::Series &s : series) {
        out.runs.push_back(Geometry::strokes(s, window));
        out.discs.push_back(Geometry::discs(s, window));
        out.penWidths.push_back(penWidth(s));
    }
    for (std::size_t n = 0; n < series.size(); ++n) {
        const double reach = out.penWidths[n] / 2 + 1;
        // Each piece starts again at the last line of the one before, so every corner is
        // drawn within one stroke and keeps its join.
        for (const std::vector<Geometry::Point> &run : out.runs[n]) {
            const int lines = int(run.size()) - 1;
            for (int first = 0; first < lines; first += ChartPlotPainter::kLinesPerStroke - 1) {
                Piece piece;
                piece.series = n;
                piece.points = run.data() + first;
                piece.count = std::min(ChartPlotPainter::kLinesPerStroke, lines - first) + 1;
                double low = piece.points[0].y, high = low;
                for (int k = 1; k < piece.count; ++k) {
                    low = std::min(low, piece.points[k].y);
                    high = std::max(high, piece.points[k].y);
                }
                piece.top = low - reach;
                piece.bottom = high + reach;
                out.pieces.push_back(piece);
                if (first + ChartPlotPainter::kLinesPerStroke >= lines)
                    break;
            }
        }
        // A scatter series' dots, then a lone point's own dot (the last one of a one-point
        // series), each filled apart from the others.
        const std::vector<Geometry::Disc> &discs = out.discs[n];
        const int scatter = series[n].style == Geometry::Scatter
                                ? int(std::min(discs.size(), std::min({series[n].x.size(), series[n].y.size(),
                                                                       series[n].segment.size()})))
                                : 0;
        const auto addFill = [&](int first, int count) {
            Piece piece;
            piece.series = n;
            piece.discs = discs.data() + first;
            piece.count = count;
            piece.top = 1e300;
            piece.bottom = -1e300;
            for (int k = 0; k < count; ++k) {
                piece.top = std::min(piece.top, piece.discs[k].centre.y - piece.discs[k].radius - 1);
                piece.bottom = std::max(piece.bottom, piece.discs[k].centre.y + piece.discs[k].radius + 1);
            }
            out.pieces.push_back(piece);
        };
        for (int first = 0; first < scatter; first += ChartPlotPainter::kDotsPerFill)
            addFill(first, std::min(ChartPlotPainter::kDotsPerFill, scatter - first));
        for (int k = scatter; k < int(discs.size()); ++k)
            addFill(k, 1);
    }
    return out;
}

struct Band
{
    int first = 0; // device rows first .. end - 1
    int end = 0;
};

// The part of a piece between the rows low and high, still one run: where the piece leaves
// the slab and comes back (always on the same side), the run follows the slab's edge from the
// exit to the entry instead. A zig-zag far taller than the band is then stroked no further
// than the band needs; the cuts and the edge lie beyond the pen's reach of the band, and one
// run keeps the overlaps of its lines filled once, so what the band shows is the piece's
// stroke.
QPainterPath slab(const Piece &piece, double low, double high)
{
    QPainterPath path;
    bool started = false;
    const auto outside = [low, high](const Geometry::Point &p) { return p.y < low || p.y > high; };
    const auto cut = [](Geometry::Point from, Geometry::Point to, double y) {
        return Geometry::Point{from.x + (to.x - from.x) * (y - from.y) / (to.y - from.y), y};
    };
    for (int k = 1; k < piece.count; ++k) {
        Geometry::Point a = piece.points[k - 1], b = piece.points[k];
        if ((a.y < low && b.y < low) || (a.y > high && b.y > high))
            continue;
        const bool aCut = outside(a), bCut = outside(b);
        if (aCut)
            a = cut(a, b, a.y < low ? low : high);
        if (bCut)
            b = cut(a, b, b.y < low ? low : high);
        if (!started) {
            path.moveTo(a.x, a.y);
            started = true;
        } else if (aCut && path.currentPosition() != QPointF(a.x, a.y)) {
            path.lineTo(a.x, a.y);
        }
        path.lineTo(b.x, b.y);
    }
    return path;
}

void paintBand(uchar *bits, int width, int height, qsizetype bytesPerLine, const Band &band, qreal ratio,
               const std::vector<Geometry::Series> &series, const Plan &plan)
{
    // A paint device of its own over the whole shared picture, clipped to the band's rows:
    // the same numbers for every band, each writing only its own rows.
    QImage image(bits, width, height, bytesPerLine, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRect(0, band.first, width, band.end - band.first));
    painter.scale(ratio, ratio);
    const double top = band.first / ratio, bottom = band.end / ratio;
    std::size_t penFor = std::size_t(-1);
    std::array<QPointF, ChartPlotPainter::kLinesPerStroke + 1> points;
    for (const Piece &piece : plan.pieces) {
        if (piece.bottom < top || piece.top > bottom)
            continue;
        const Geometry::Series &s = series[piece.series];
        if (piece.discs) {
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            for (int k = 0; k < piece.count; ++k) {
                const Geometry::Disc &d = piece.discs[k];
                path.addEllipse(QPointF(d.centre.x, d.centre.y), d.radius, d.radius);
            }
            painter.fillPath(path, s.color);
            continue;
        }
        if (penFor != piece.series) {
            painter.setPen(QPen(s.color, plan.penWidths[piece.series], Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            penFor = piece.series;
        }
        const double margin = plan.penWidths[piece.series] / 2 + 2;
        if (piece.top >= top - margin && piece.bottom <= bottom + margin) {
            for (int k = 0; k < piece.count; ++k)
                points[std::size_t(k)] = QPointF(piece.points[k].x, piece.points[k].y);
            painter.drawPolyline(points.data(), piece.count);
        } else {
            painter.drawPath(slab(piece, top - margin, bottom + margin));
        }
    }
}

} // namespace

QImage ChartPlotPainter::paint(const std::vector<ChartPlotGeometry::Series> &series,
                               const ChartPlotGeometry::Window &window, qreal devicePixelRatio, int bands)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int width = int(std::ceil(window.width * ratio));
    const int height = int(std::ceil(window.height * ratio));
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return QImage(); // too large to allocate
    image.fill(Qt::transparent);
    const Plan drawing = plan(series, window);
    if (!drawing.pieces.empty()) {
        // Every band strokes its part of each tall line again: bands of 64 rows or more (eight
        // on a plot of 520) bring 16 full-height tracks well within a refresh; finer ones add
        // more processor time than they save waiting.
        const int pool = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
        const int wanted = bands > 0 ? bands : std::clamp(height / 64, 1, pool);
        const int count = std::clamp(height / 16, 1, wanted);
        std::vector<Band> rows(static_cast<std::size_t>(count));
        for (int b = 0; b < count; ++b)
            rows[std::size_t(b)] = Band{int(qint64(height) * b / count), int(qint64(height) * (b + 1) / count)};
        uchar *bits = image.bits();
        const qsizetype bytesPerLine = image.bytesPerLine();
        const auto one = [&](const Band &band) {
            paintBand(bits, width, height, bytesPerLine, band, ratio, series, drawing);
        };
        if (count == 1)
            one(rows.front());
        else
            QtConcurrent::blockingMap(rows, one);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}
