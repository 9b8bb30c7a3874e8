#include "chartplotpainter.h"
#include "plotseries.h"

#include <QtTest>

#include <cmath>

// The series as the software scene graph shows them: painted in bands side by side yet the
// picture of one painter, and for each series kind ink where the data is and none
// where it is not (no miter spike, no line across a segment break, dots apart).

using Geometry = ChartPlotGeometry;
using namespace ChartPlotTest;

namespace {

int alphaAt(const QImage &image, double x, double y)
{
    const qreal r = image.devicePixelRatio();
    return qAlpha(image.pixel(int(x * r), int(y * r)));
}

} // namespace

class tst_ChartPlotPainter : public QObject
{
    Q_OBJECT

private slots:
    void bandsPaintWhatOnePainterPaints_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("bands");
        QTest::newRow("ratio 1, 7 bands") << 1.0 << 7;
        QTest::newRow("ratio 1.5, 5 bands") << 1.5 << 5;
        QTest::newRow("ratio 2, 3 bands") << 2.0 << 3;
    }
    // Zig-zags of every style crossing every band, see-through colours over one another.
    void bandsPaintWhatOnePainterPaints()
    {
        QFETCH(double, ratio);
        QFETCH(int, bands);
        std::vector<Geometry::Series> all;
        const char *colours[] = {"#80FF0000", "#0000FF", "#C000A000", "#FF8800"};
        for (int style = 0; style < 3; ++style) {
            QList<Sample> samples;
            for (int n = 0; n < 300; ++n)
                samples.append({n / 30.0, 50 + 49 * std::sin(n * (1.3 + style)), n / 97});
            all.push_back(series(style, 1.0 + style * 0.75, samples, colours[style]));
        }
        all.push_back(series(Geometry::Line, 3, {{4, 120, 0}, {6, -20, 0}}, colours[3])); // beyond both edges
        const QImage one = ChartPlotPainter::paint(all, window(), ratio, 1);
        const QImage banded = ChartPlotPainter::paint(all, window(), ratio, bands);
        QCOMPARE(one.size(), QSize(int(std::ceil(1000 * ratio)), int(std::ceil(100 * ratio))));
        QCOMPARE(banded.devicePixelRatio(), ratio);
        // A band strokes a tall line only as far as it reaches, which rounds the coverage
        // along it a few levels apart, never more.
        int largest = 0;
        for (int y = 0; y < one.height(); ++y) {
            const auto *a = one.constScanLine(y), *b = banded.constScanLine(y);
            for (int k = 0; k < one.width() * 4; ++k)
                largest = std::max(largest, std::abs(int(a[k]) - int(b[k])));
        }
        QVERIFY2(largest <= 6, qPrintable(QString::number(largest)));
        int inked = 0;
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x)
                inked += qAlpha(one.pixel(x, y)) > 0;
        QVERIFY(inked > one.width() * one.height() / 10);
    }

    void inkWhereTheDataIs_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QList<Sample>>("samples");
        QTest::addColumn<QList<QPointF>>("inked");
        QTest::addColumn<QList<QPointF>>("blank");
        // A level line at 50 (pixel row 50) from t 1 to 5.
        QTest::newRow("line") << int(Geometry::Line) << QList<Sample>{{1, 50, 0}, {5, 50, 0}}
                              << QList<QPointF>{{150, 50}, {400, 50}} << QList<QPointF>{{300, 45}, {50, 50}, {600, 50}};
        // Across first, then up: the corner at (500, 80), nothing on the diagonal.
        QTest::newRow("step") << int(Geometry::Step) << QList<Sample>{{1, 20, 0}, {5, 70, 0}}
                              << QList<QPointF>{{300, 80}, {500, 50}} << QList<QPointF>{{300, 55}, {100, 30}};
        // A turn back on itself: round, never a miter's spike past the point.
        QTest::newRow("sharp turn") << int(Geometry::Line) << QList<Sample>{{1, 40, 0}, {5, 50, 0}, {1, 60, 0}}
                                    << QList<QPointF>{{300, 55}, {300, 45}}
                                    << QList<QPointF>{{510, 50}, {530, 50}};
        // A new segment starts a new run: nothing between t 2 and t 3.
        QTest::newRow("segment break") << int(Geometry::Line)
                                       << QList<Sample>{{1, 50, 0}, {2, 50, 0}, {3, 50, 1}, {4, 50, 1}}
                                       << QList<QPointF>{{150, 50}, {350, 50}} << QList<QPointF>{{250, 50}};
        // Dots of radius width + 1 = 3, apart.
        QTest::newRow("scatter") << int(Geometry::Scatter) << QList<Sample>{{1, 50, 0}, {2, 50, 0}}
                                 << QList<QPointF>{{100, 50}, {102, 50}, {200, 48}}
                                 << QList<QPointF>{{150, 50}, {100, 45}};
        // A lone point of a line series: a dot of radius 3.
        QTest::newRow("lone point") << int(Geometry::Line) << QList<Sample>{{3, 50, 0}}
                                    << QList<QPointF>{{300, 50}, {302, 50}} << QList<QPointF>{{305, 50}};
    }
    void inkWhereTheDataIs()
    {
        QFETCH(int, style);
        QFETCH(QList<Sample>, samples);
        QFETCH(QList<QPointF>, inked);
        QFETCH(QList<QPointF>, blank);
        for (const double ratio : {1.0, 2.0}) {
            const QImage image = ChartPlotPainter::paint({series(style, 2, samples)}, window(), ratio, 4);
            for (const QPointF &p : inked) {
                QVERIFY2(alphaAt(image, p.x(), p.y()) > 200, qPrintable(QStringLiteral("ink at %1,%2 x%3")
                                                                              .arg(p.x()).arg(p.y()).arg(ratio)));
                const QColor colour(image.pixel(int(p.x() * ratio), int(p.y() * ratio)));
                QVERIFY(colour.red() > 200 && colour.green() == 0 && colour.blue() == 0);
            }
            for (const QPointF &p : blank)
                QVERIFY2(alphaAt(image, p.x(), p.y()) == 0, qPrintable(QStringLiteral("blank at %1,%2 x%3")
                                                                               .arg(p.x()).arg(p.y()).arg(ratio)));
        }
    }

    // Later series over earlier ones, as the canvas drew them.
    void drawingOrderAndEmptyPlots()
    {
        const QImage image = ChartPlotPainter::paint(
            {series(Geometry::Line, 4, {{1, 50, 0}, {9, 50, 0}}, "#FF0000"),
             series(Geometry::Line, 4, {{5, 0, 0}, {5, 100, 0}}, "#0000FF")},
            window(), 1, 3);
        QCOMPARE(QColor(image.pixel(500, 50)), QColor(Qt::blue));
        QCOMPARE(QColor(image.pixel(200, 50)), QColor(Qt::red));

        Geometry::Window none = window();
        none.height = 0;
        QVERIFY(ChartPlotPainter::paint({series(Geometry::Line, 1, {{1, 50, 0}, {2, 50, 0}})}, none, 1).isNull());
        const QImage nothing = ChartPlotPainter::paint({}, window(), 1);
        QCOMPARE(nothing.size(), QSize(1000, 100));
        QCOMPARE(nothing.pixel(500, 50), 0u);
    }
};

QTEST_GUILESS_MAIN(tst_ChartPlotPainter)
#include "tst_chartplotpainter.moc"
