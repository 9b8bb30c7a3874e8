#include "chartplotgeometry.h"
#include "plotseries.h"

#include <QtTest>

#include <cmath>

// The plot's triangles for each series kind: where they reach (within the data and the
// stroke's half width plus its one-pixel fade, never a miter's spike), what stays empty
// between runs and between dots, and the colours they carry.

using Geometry = ChartPlotGeometry;
using namespace ChartPlotTest;

namespace {

QRectF bounds(const Geometry::Mesh &mesh)
{
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const Geometry::Vertex &v : mesh.vertices) {
        left = std::min(left, double(v.x));
        right = std::max(right, double(v.x));
        top = std::min(top, double(v.y));
        bottom = std::max(bottom, double(v.y));
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

bool near(const QRectF &a, const QRectF &b, double e = 1e-3)
{
    return std::fabs(a.left() - b.left()) < e && std::fabs(a.top() - b.top()) < e
        && std::fabs(a.right() - b.right()) < e && std::fabs(a.bottom() - b.bottom()) < e;
}

QString text(const QRectF &r)
{
    return QStringLiteral("%1,%2 .. %3,%4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

} // namespace

Q_DECLARE_METATYPE(Geometry::Series)
Q_DECLARE_METATYPE(Geometry::Window)

class tst_ChartPlotGeometry : public QObject
{
    Q_OBJECT

private slots:
    void extentAndGaps_data();
    void extentAndGaps();
    void demoRampStaysWithinItsExtremes();
    void coloursAndCoverage();
    void trianglesAreWhole();
};

void tst_ChartPlotGeometry::extentAndGaps_data()
{
    QTest::addColumn<Geometry::Series>("input");
    QTest::addColumn<Geometry::Window>("frame");
    QTest::addColumn<QRectF>("extent");
    // A band of x pixels no vertex may fall in (empty when left >= right).
    QTest::addColumn<double>("emptyFrom");
    QTest::addColumn<double>("emptyTo");
    QTest::addColumn<double>("tolerance");

    const Geometry::Window w = window();
    const double slope = std::hypot(10.0, 100.0); // the turn's pieces: 10 px across, 100 px up
    // Width 2: a solid core of half a pixel each side, then a pixel of fade: 1.5 px from the centre.
    QTest::addRow("level line, flat ends")
        << series(Geometry::Line, 2, {{2, 50, 1}, {8, 50, 1}}) << w << QRectF(QPointF(200, 48.5), QPointF(800, 51.5))
        << 0.0 << 0.0 << 1e-3;
    QTest::addRow("sharp turn: the round join reaches the stroke's half width past the peak")
        << series(Geometry::Line, 2, {{2, 0, 1}, {2.1, 100, 1}, {2.2, 0, 1}}) << w
        << QRectF(QPointF(200 - 1.5 * 100 / slope, -1.5), QPointF(220 + 1.5 * 100 / slope, 100 + 1.5 * 10 / slope))
        << 0.0 << 0.0 << 0.25;
    QTest::addRow("step goes across first, then up")
        << series(Geometry::Step, 2, {{2, 20, 1}, {6, 80, 1}}) << w << QRectF(QPointF(200, 20), QPointF(601.5, 81.5))
        << 0.0 << 0.0 << 1e-3;
    QTest::addRow("runs of two segments are not joined")
        << series(Geometry::Line, 1, {{1, 50, 1}, {3, 50, 1}, {6, 50, 2}, {8, 50, 2}}) << w
        << QRectF(QPointF(100, 49), QPointF(800, 51)) << 301.0 << 599.0 << 1e-3;
    QTest::addRow("a one-point run draws nothing")
        << series(Geometry::Line, 1, {{1, 50, 1}, {3, 50, 1}, {5, 50, 2}, {7, 50, 3}, {8, 50, 3}}) << w
        << QRectF(QPointF(100, 49), QPointF(800, 51)) << 301.0 << 699.0 << 1e-3;
    QTest::addRow("scatter: dots of radius width + 1, nothing between")
        << series(Geometry::Scatter, 2, {{2, 20, 1}, {6, 80, 1}}) << w
        << QRectF(QPointF(196.5, 16.5), QPointF(603.5, 83.5)) << 204.0 << 596.0 << 1e-3;
    QTest::addRow("a lone point: a dot of radius 3")
        << series(Geometry::Line, 1, {{5, 50, 1}}) << w << QRectF(QPointF(496.5, 46.5), QPointF(503.5, 53.5))
        << 0.0 << 0.0 << 1e-3;
    QTest::addRow("outside the range: drawn where it maps, the item clips")
        << series(Geometry::Line, 6, {{2, 300, 1}, {8, 300, 1}}) << w << QRectF(QPointF(200, -203.5), QPointF(800, -196.5))
        << 0.0 << 0.0 << 1e-3;
}

void tst_ChartPlotGeometry::extentAndGaps()
{
    QFETCH(Geometry::Series, input);
    QFETCH(Geometry::Window, frame);
    QFETCH(QRectF, extent);
    QFETCH(double, emptyFrom);
    QFETCH(double, emptyTo);
    QFETCH(double, tolerance);
    const Geometry::Mesh mesh = Geometry::build(input, frame);
    QVERIFY(!mesh.indices.empty());
    QVERIFY2(near(bounds(mesh), extent, tolerance), qPrintable(text(bounds(mesh)) + QStringLiteral(" vs ") + text(extent)));
    for (const Geometry::Vertex &v : mesh.vertices)
        QVERIFY2(!(v.x > emptyFrom && v.x < emptyTo), qPrintable(QString::number(v.x)));
}

// The demo's counter ramp 255..65534 wraps back to 255, a fall across the whole plot: at every
// wrap the stroke turns back sharply at both ends. Scaled to the ramp's own extremes, nothing
// may reach past them by more than the half width and the fade (a miter join of a 2 px line
// ran about 20 px past).
void tst_ChartPlotGeometry::demoRampStaysWithinItsExtremes()
{
    QList<Sample> ramp;
    double t = 0;
    for (int wrap = 0; wrap < 5; ++wrap) {
        for (int step = 0; step < 40; ++step, t += 0.05)
            ramp.append({t, 255 + (65534.0 - 255) * step / 39, 1});
    }
    for (const double width : {1.0, 2.0, 4.0}) {
        const Geometry::Mesh mesh = Geometry::build(series(Geometry::Line, width, ramp), window(255, 65534));
        const QRectF b = bounds(mesh);
        const double reach = width / 2 + 0.5;
        QVERIFY2(b.top() >= -reach - 1e-3 && b.bottom() <= 100 + reach + 1e-3, qPrintable(text(b)));
        // The extremes are drawn: the solid core touches both.
        double top = 1e9, bottom = -1e9;
        for (const Geometry::Vertex &v : mesh.vertices) {
            if (v.a == 255) {
                top = std::min(top, double(v.y));
                bottom = std::max(bottom, double(v.y));
            }
        }
        QVERIFY2(top <= 0 && bottom >= 100, qPrintable(QStringLiteral("%1 %2").arg(top).arg(bottom)));
    }
}

void tst_ChartPlotGeometry::coloursAndCoverage()
{
    // Premultiplied; the edge fades to nothing.
    const Geometry::Mesh half =
        Geometry::build(series(Geometry::Line, 2, {{2, 50, 1}, {8, 50, 1}}, "#800000FF"), window());
    bool sawSolid = false, sawFaded = false;
    for (const Geometry::Vertex &v : half.vertices) {
        if (v.a == 0) {
            QCOMPARE(v.b, quint8(0));
            sawFaded = true;
        } else {
            QCOMPARE(v.a, quint8(128));
            QCOMPARE(v.b, quint8(128));
            QCOMPARE(v.r, quint8(0));
            sawSolid = true;
        }
    }
    QVERIFY(sawSolid && sawFaded);
    // Thinner than a pixel: one pixel at that share of coverage.
    const Geometry::Mesh thin = Geometry::build(series(Geometry::Line, 0.5, {{2, 50, 1}, {8, 50, 1}}), window());
    QVERIFY(near(bounds(thin), QRectF(QPointF(200, 49), QPointF(800, 51))));
    for (const Geometry::Vertex &v : thin.vertices)
        QVERIFY(v.a == 0 || (v.a == 128 && v.r == 128));
    // Nothing to draw: no points, or no room.
    QVERIFY(Geometry::build(series(Geometry::Line, 2, {}), window()).indices.empty());
    Geometry::Window none = window();
    none.width = 0;
    QVERIFY(Geometry::build(series(Geometry::Line, 2, {{2, 50, 1}, {8, 50, 1}}), none).indices.empty());
}

void tst_ChartPlotGeometry::trianglesAreWhole()
{
    for (const int style : {Geometry::Line, Geometry::Step, Geometry::Scatter}) {
        QList<Sample> zigzag;
        for (int i = 0; i < 50; ++i)
            zigzag.append({i * 0.2, (i % 2) ? 90.0 : 10.0, i < 25 ? 1 : 2});
        const Geometry::Mesh mesh = Geometry::build(series(style, 2, zigzag), window());
        QCOMPARE(mesh.indices.size() % 3, size_t(0));
        for (const quint32 i : mesh.indices)
            QVERIFY(i < mesh.vertices.size());
        for (const Geometry::Vertex &v : mesh.vertices)
            QVERIFY(std::isfinite(v.x) && std::isfinite(v.y));
    }
}

QTEST_APPLESS_MAIN(tst_ChartPlotGeometry)
#include "tst_chartplotgeometry.moc"
