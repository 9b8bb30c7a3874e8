/*
 * Feeds a recording chart manager with samples at chosen clock times and checks which of them a
 * snapshot shows, in which value range and in which form. Rig connects, configures and starts the
 * manager, and its at() sets the clock before sending a frame, so capture times are known exactly.
 * The window, budget and range tests read the map that snapshot() returns, while the thinning
 * tests hand sample queues straight to ChartThinning::select() and compare the chosen indices. The
 * page form is read through a JavaScript engine and held against the map for the same arguments;
 * the clock stands still between the two calls, so both cover the same window.
 */
#include "chartfixture.h"
#include "chartthinning.h"
#include "realtimechartmanager.h"

#include <QJSEngine>
#include <QJSValueIterator>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>

using ChartTest::frame;
using ChartTest::row;
using ChartTest::settings;

namespace {

// A recording manager whose samples are placed at chosen clock times.
struct Rig
{
    RealtimeChartManager manager;
    ChartTest::SteppedClock clock;

    // start() refuses without a connection or a track, so the order connect, configure, start
    // matters. The results are not looked at here: a rig built with no rows simply stays stopped.
    explicit Rig(const QVariantList &rows, const QVariantMap &s = settings())
    {
        clock.attach(manager);
        manager.setConnected(true);
        manager.applyConfiguration(rows, s);
        manager.start();
    }
    // A sample of value `v` (16-bit LE at byte 0) at `ms` on the recording clock.
    void at(qint64 ms, quint16 v, quint32 id = 0x201)
    {
        // The clock counts nanoseconds, hence the factor of a million: at(5000, 5) is captured at
        // 5.0 s. The time is set and not added, so callers pass times that do not go backwards.
        clock.ns = ms * 1000000;
        QByteArray d(8, 0);
        // Low byte first: 300 is 0x012C, so byte 0 becomes 0x2C and byte 1 becomes 0x01. The other
        // bytes stay 0 and keep the frame at eight bytes, the length the default track asks for.
        d[0] = char(v & 0xFF);
        d[1] = char(v >> 8);
        manager.receiveFrames({frame(id, d)});
    }
};

QVariantList points(const QVariantMap &snapshot, int series)
{
    // `series` is a position in the snapshot's list. Hidden tracks are left out of that list, so
    // it equals the track's row only while no earlier track is hidden.
    return snapshot.value("series").toList().at(series).toMap().value("points").toList();
}

std::deque<ChartSample> series(const QList<QPair<double, double>> &timesAndValues)
{
    std::deque<ChartSample> d;
    for (const auto &p : timesAndValues) {
        ChartSample s;
        s.captureTime = p.first;
        s.value = p.second;
        d.push_back(s);
    }
    return d;
}

// Sorted, because QVariantMap::keys() comes in ascending order and the lists are compared element
// by element.
QStringList propertyNames(const QJSValue &object)
{
    QStringList names;
    for (QJSValueIterator it(object); it.hasNext();) {
        it.next();
        names << it.name();
    }
    names.sort();
    return names;
}

// A plain entry of the map equals the JavaScript value; numbers compare exactly.
void compareEntry(const QVariant &want, const QJSValue &v, const QString &at)
{
    // The type stored in the map picks the check; whatever is neither bool nor string is compared
    // as a number, since JavaScript has one number type for int and double. The type of the
    // JavaScript value is tested first because toString() and toNumber() convert, and a string "5"
    // would pass for 5.
    if (want.metaType().id() == QMetaType::Bool) {
        QVERIFY2(v.isBool() && v.toBool() == want.toBool(), qPrintable(at));
    } else if (want.metaType().id() == QMetaType::QString) {
        QVERIFY2(v.isString(), qPrintable(at));
        QCOMPARE(v.toString(), want.toString());
    } else {
        QVERIFY2(v.isNumber(), qPrintable(at));
        // 17 significant digits are enough to tell any two doubles apart, so a failure by the last
        // bit still shows two different numbers.
        QVERIFY2(v.toNumber() == want.toDouble(), qPrintable(QStringLiteral("%1: %2 against %3")
                                                                  .arg(at)
                                                                  .arg(v.toNumber(), 0, 'g', 17)
                                                                  .arg(want.toDouble(), 0, 'g', 17)));
    }
}

// The page's form of a snapshot against the map: the same entries, with each series' points
// as the columns "x", "y" and "segment" instead of "points".
void compareForms(const QVariantMap &map, const QJSValue &js, const QString &where)
{
    // evaluate() returns a thrown exception as an error object, so a failing script ends here with
    // its own message.
    QVERIFY2(js.isObject() && !js.isError(), qPrintable(where + ": " + js.toString()));
    QCOMPARE(propertyNames(js), map.keys());
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.key() != QLatin1String("series")) {
            compareEntry(it.value(), js.property(it.key()), where + "." + it.key());
            // A failed check in compareEntry() returns from that helper only. The caller has to
            // ask and stop by itself, or it would go on comparing after the failure.
            if (QTest::currentTestFailed())
                return;
        }
    }
    const QVariantList series = map.value("series").toList();
    const QJSValue jsSeries = js.property("series");
    QVERIFY2(jsSeries.isArray(), qPrintable(where));
    QCOMPARE(jsSeries.property("length").toInt(), int(series.size()));
    for (int i = 0; i < series.size(); ++i) {
        const QString at = where + ".series[" + QString::number(i) + "]";
        QVariantMap entry = series.at(i).toMap();
        // take() also removes the points from this local copy, so what is left in `entry` are the
        // plain values that both forms must share.
        const QVariantList points = entry.take("points").toList();
        const QJSValue e = jsSeries.property(quint32(i));
        QStringList names = entry.keys() << "segment" << "x" << "y";
        names.sort();
        QCOMPARE(propertyNames(e), names);
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            compareEntry(it.value(), e.property(it.key()), at + "." + it.key());
            if (QTest::currentTestFailed())
                return;
        }
        // Point j of the map is spread over three columns: {x: 5, y: 7, segment: 1} must appear as
        // x[j] = 5, y[j] = 7 and segment[j] = 1. Each column's length is checked first, so surplus
        // values at its end do not go unnoticed.
        for (const char *column : {"x", "y", "segment"}) {
            const QJSValue c = e.property(QLatin1String(column));
            QCOMPARE(c.property("length").toInt(), int(points.size()));
            for (int j = 0; j < points.size(); ++j) {
                compareEntry(points.at(j).toMap().value(QLatin1String(column)), c.property(quint32(j)),
                             QStringLiteral("%1.%2[%3]").arg(at, QLatin1String(column)).arg(j));
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }
}

} // namespace

// The class holds no state; each test builds its own rig or sample queue and can run alone or in
// any order.
class TestChartSnapshot : public QObject
{
    Q_OBJECT

private slots:
    // The length asked for is held between 1 s and the retention. The window ends at the clock,
    // but never earlier than one full length after 0: at 25.5 s a 10 s window covers 15.5 to 25.5,
    // at 2 s it covers 0 to 10.
    void window_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("retention");
        QTest::addColumn<qint64>("clockMs");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addRow("0 s gives 1 s") << 0 << 60 << qint64(0) << 0.0 << 1.0;
        QTest::addRow("negative gives 1 s") << -5 << 60 << qint64(0) << 0.0 << 1.0;
        QTest::addRow("above retention gives the retention") << 100 << 30 << qint64(0) << 0.0 << 30.0;
        QTest::addRow("clock at 2 s, 10 s window") << 10 << 60 << qint64(2000) << 0.0 << 10.0;
        QTest::addRow("clock at 25.5 s, 10 s window") << 10 << 60 << qint64(25500) << 15.5 << 25.5;
    }
    void window()
    {
        QFETCH(int, seconds);
        QFETCH(int, retention);
        QFETCH(qint64, clockMs);
        QFETCH(double, start);
        QFETCH(double, end);
        Rig rig({row()}, settings({{"retentionSeconds", retention}, {"timeRange", 1}}));
        // No frame is sent: the window follows the clock and not the newest sample.
        rig.clock.ns = clockMs * 1000000;
        const QVariantMap s = rig.manager.snapshot(seconds);
        QCOMPARE(s.value("start").toDouble(), start);
        QCOMPARE(s.value("end").toDouble(), end);
    }

    void windowEndsAreIncluded()
    {
        Rig rig({row()});
        // The sample at 4.999 s lies one millisecond outside the window. Its value is 4 by integer
        // division, so the first y of 5.0 also shows that this one was dropped.
        for (qint64 ms : {4999, 5000, 10000, 12000, 15000})
            rig.at(ms, quint16(ms / 1000));
        // Clock at 15 s, window 10 s: 5 .. 15, both ends in.
        const QVariantList p = points(rig.manager.snapshot(10, 1000), 0);
        QCOMPARE(p.size(), 4);
        QCOMPARE(p.first().toMap().value("x").toDouble(), 5.0);
        QCOMPARE(p.last().toMap().value("x").toDouble(), 15.0);
        QCOMPARE(p.first().toMap().value("segment").toInt(), 1);
        QCOMPARE(p.first().toMap().value("y").toDouble(), 5.0);
    }

    void budgets_data()
    {
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("clamped");
        QTest::addRow("5 -> 16") << 5 << 16;
        QTest::addRow("16") << 16 << 16;
        QTest::addRow("1200") << 1200 << 1200;
        QTest::addRow("5000 -> 2000") << 5000 << 2000;
    }
    void budgets()
    {
        QFETCH(int, budget);
        QFETCH(int, clamped);
        QCOMPARE(ChartThinning::clampBudget(budget), clamped);
        // The cache limit lies far above the 5000 samples sent, so only thinning can lower the
        // number of points.
        Rig rig({row()}, settings({{"maxSamples", 100000}}));
        for (int i = 0; i < 5000; ++i)
            rig.at(i, quint16(i % 7));
        const int n = int(points(rig.manager.snapshot(10, budget), 0).size());
        QVERIFY2(n <= clamped, qPrintable(QString::number(n)));
        // Thinning may stay under the budget but must not waste it. For 16 there are 4 buckets of
        // 1250 samples, and the first gives only three points, as sample 0 is both its first and
        // its minimum.
        QVERIFY(n > clamped / 2);
    }

    void defaultBudgetIs1000()
    {
        Rig rig({row()}, settings({{"maxSamples", 100000}}));
        for (int i = 0; i < 1000; ++i)
            rig.at(i, quint16(i));
        QCOMPARE(points(rig.manager.snapshot(10), 0).size(), 1000); // unthinned
        // Sample 1001 tips the series over the budget: 1000 / 4 = 250 buckets need a size of 1001
        // / 250 rounded up, which is 5. Each full bucket of rising values keeps its first and
        // last, so 200 * 2 + 1 = 401 points remain.
        rig.at(1000, 1);
        QVERIFY(points(rig.manager.snapshot(10), 0).size() < 1000);
    }

    // The limits lie 5 % of the span beyond the data: 0 to 10 gives 0.5 on each side. A single
    // value has no span and gets 5 % of itself, but at least 1, so 100 gives 95 to 105 and 10
    // gives 9 to 11. Without visible data the range is 0 to 1 with the same margin.
    void range_data()
    {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<bool>("hasData");
        QTest::addRow("one value 10") << QList<int>{10} << true << 9.0 << 11.0 << true;
        QTest::addRow("one value 100") << QList<int>{100} << true << 95.0 << 105.0 << true;
        QTest::addRow("one value 0") << QList<int>{0} << true << -1.0 << 1.0 << true;
        QTest::addRow("0 to 10") << QList<int>{0, 4, 10} << true << -0.5 << 10.5 << true;
        QTest::addRow("hidden track") << QList<int>{0, 4, 10} << false << -0.05 << 1.05 << false;
        QTest::addRow("visible track, no samples") << QList<int>{} << true << -0.05 << 1.05 << false;
    }
    void range()
    {
        QFETCH(QList<int>, values);
        QFETCH(bool, visible);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(bool, hasData);
        // A second, hidden track with a far larger value never counts.
        Rig rig({row({{"visible", visible}}), row({{"idHex", "300"}, {"visible", false}}, 1)});
        qint64 ms = 100;
        for (int v : values)
            rig.at(ms += 100, quint16(v));
        rig.at(ms + 100, 60000, 0x300);
        const QVariantMap s = rig.manager.snapshot(10);
        QCOMPARE(s.value("minimum").toDouble(), minimum);
        QCOMPARE(s.value("maximum").toDouble(), maximum);
        QCOMPARE(s.value("hasData").toBool(), hasData);
        const QVariantList list = s.value("series").toList();
        // A visible track has its entry even with no samples, then with an empty list of points;
        // only a hidden one is missing from the list.
        QCOMPARE(list.size(), visible ? 1 : 0);
        if (visible) {
            const QVariantMap m = list.first().toMap();
            QCOMPARE(m.value("points").toList().size(), values.size());
            QCOMPARE(m.value("key").toString(), QStringLiteral("0"));
            QCOMPARE(m.value("color").toString(), QStringLiteral("#2F81F7"));
            QCOMPARE(m.value("lineWidth").toInt(), 2);
            QCOMPARE(m.value("style").toInt(), 0);
            QCOMPARE(m.value("name").toString(), QStringLiteral("参数1"));
            QVERIFY(m.contains("unit"));
        }
    }

    void noTracks()
    {
        // Built without a rig: a manager that was never connected, configured or started still has
        // to answer with the empty range.
        RealtimeChartManager m;
        const QVariantMap s = m.snapshot(10);
        QCOMPARE(s.value("minimum").toDouble(), -0.05);
        QCOMPARE(s.value("maximum").toDouble(), 1.05);
        QVERIFY(!s.value("hasData").toBool());
        QVERIFY(s.value("series").toList().isEmpty());
        QCOMPARE(m.snapshotCallsForTest(), 1);
    }

    void fixedThinningExamples()
    {
        std::vector<int> idx;
        double lo = INFINITY, hi = -INFINITY;
        QList<QPair<double, double>> seventeen;
        for (int i = 0; i < 17; ++i)
            seventeen << qMakePair(double(i), double((i * 7) % 5));
        // 17 samples exceed the budget by one. 16 / 4 = 4 buckets of 17 / 4 rounded up, that is 5,
        // leave samples 15 and 16 for the last one, which keeps both: 3 * 4 + 2 = 14 at most.
        ChartThinning::select(series(seventeen), 0, 100, 16, idx, lo, hi);
        QVERIFY(idx.size() <= 14); // buckets of 5, 5, 5 and 2
        QVERIFY(std::find(idx.begin(), idx.end(), 15) != idx.end());
        QVERIFY(std::find(idx.begin(), idx.end(), 16) != idx.end());
        seventeen.removeLast();
        ChartThinning::select(series(seventeen), 0, 100, 16, idx, lo, hi);
        QCOMPARE(idx.size(), std::size_t(16));

        // A bucket whose first sample is its minimum and last its maximum: two points.
        QList<QPair<double, double>> rising;
        for (int i = 0; i < 40; ++i)
            rising << qMakePair(double(i), double(i));
        ChartThinning::select(series(rising), 0, 100, 16, idx, lo, hi);
        QCOMPARE(idx, (std::vector<int>{0, 9, 10, 19, 20, 29, 30, 39}));

        // Equal minima and maxima: the earliest of each.
        QList<QPair<double, double>> flat;
        for (int i = 0; i < 20; ++i)
            flat << qMakePair(double(i), i % 2 ? 5.0 : 1.0);
        ChartThinning::select(series(flat), 0, 100, 16, idx, lo, hi); // 4 buckets of 5
        // In the second bucket, 5 to 9, sample 5 is the first and also the earliest maximum, 6 is
        // the earliest minimum and 9 is the last. Samples 7 and 8 only repeat those values and go.
        QCOMPARE(idx, (std::vector<int>{0, 1, 4, 5, 6, 9, 10, 11, 14, 15, 16, 19}));
    }

    // The page's form carries, series by series and point by point, what snapshot() does, for
    // random caches of several runs, hidden and empty tracks, windows and budgets.
    void pageFormEqualsSnapshot_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("trackCount");
        QTest::addColumn<int>("frames");
        QTest::addRow("no tracks") << 11u << 0 << 0;
        QTest::addRow("one track, few samples") << 12u << 1 << 40;
        QTest::addRow("four tracks, thinned") << 13u << 4 << 12000;
        QTest::addRow("sixteen tracks, thinned") << 14u << 16 << 60000;
        QTest::addRow("sixteen tracks, sparse") << 15u << 16 << 300;
    }
    void pageFormEqualsSnapshot()
    {
        QFETCH(quint32, seed);
        QFETCH(int, trackCount);
        QFETCH(int, frames);
        QRandomGenerator rng(seed);
        QVariantList rows;
        for (int i = 0; i < trackCount; ++i) {
            // The draws stand in braced lists, which C++ evaluates from left to right, so a seed
            // gives the same rows each time. The quotes in the name make the comparison cover text
            // that a script would have to escape.
            rows << row({{"name", QStringLiteral("T%1 \"x\"").arg(i)},
                         {"unit", i % 2 ? QStringLiteral("V") : QString()},
                         {"idHex", QString::number(0x100 + i, 16)},
                         {"type", int(rng.bounded(2))},
                         {"factor", (rng.generateDouble() - 0.5) * 10},
                         {"offset", (rng.generateDouble() - 0.5) * 1000},
                         {"lineWidth", int(rng.bounded(1, 6))},
                         {"style", int(rng.bounded(3))},
                         {"visible", rng.bounded(4) != 0}},
                        i);
        }
        const int retention = int(rng.bounded(5, 61));
        Rig rig(rows, settings({{"maxSamples", 100000}, {"retentionSeconds", retention}}));
        if (trackCount > 0)
            QVERIFY(!rig.manager.trackRecords().isEmpty());
        qint64 ms = 0;
        for (int n = 0; n < frames; ++n) {
            // The chance is one in frames / 4 + 1, which gives about four restarts whatever the
            // number of frames. stop() has to come first, because start() on a running manager
            // does not begin a new segment.
            if (rng.bounded(frames / 4 + 1) == 0) { // a new run now and then
                rig.manager.stop();
                rig.manager.start();
            }
            ms += rng.bounded(3); // equal capture times too
            rig.at(ms, quint16(rng.bounded(65536)), quint32(0x100 + rng.bounded(trackCount)));
        }

        QJSEngine engine;
        // The manager is a member of `rig` and has no parent, so the engine would take ownership
        // and its garbage collector could delete it. The ownership is set before newQObject()
        // wraps the object.
        QJSEngine::setObjectOwnership(&rig.manager, QJSEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("ChartBackend"), engine.newQObject(&rig.manager));
        const int seconds[] = {0, 1, 3, 10, 30, 600};
        // The range is the array declared above: it is bound before the loop variable of the same
        // name exists. 0 and 600 lie outside the allowed lengths, so clamping is compared as well.
        for (int seconds : seconds) {
            for (int b = 0; b < 3; ++b) {
                const int budget = b == 0 ? 1200 : int(rng.bounded(0, 2600));
                const int calls = rig.manager.snapshotCallsForTest();
                const QVariantMap map = rig.manager.snapshot(seconds, budget);
                const QJSValue js = engine.evaluate(QStringLiteral("ChartBackend.plotSnapshot(%1, %2)").arg(seconds).arg(budget));
                // Both forms raise the same counter, so one call of each adds two.
                QCOMPARE(rig.manager.snapshotCallsForTest(), calls + 2);
                QCOMPARE(map.value("series").toList().size(),
                         qsizetype(std::count_if(rows.begin(), rows.end(),
                                                 [](const QVariant &r) { return r.toMap().value("visible").toBool(); })));
                compareForms(map, js, QStringLiteral("snapshot(%1, %2)").arg(seconds).arg(budget));
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

    void thinningProperties()
    {
        QRandomGenerator rng(20240611);
        for (int round = 0; round < 400; ++round) {
            const int n = int(rng.bounded(1, 6000));
            std::deque<ChartSample> d;
            double t = 0;
            for (int i = 0; i < n; ++i) {
                // One step in four keeps the time, and so does a drawn 0: 1/4 + 3/4 * 1/3 means
                // that about half of the neighbours share a capture time.
                if (rng.bounded(4) != 0)
                    t += rng.bounded(3) * 0.001; // runs of equal times
                ChartSample s;
                s.captureTime = t;
                s.value = rng.bounded(3) == 0 ? 1.0 : double(rng.bounded(-50, 50)); // runs of equal values
                d.push_back(s);
            }
            const int budget = ChartThinning::clampBudget(int(rng.bounded(0, 2500)));
            const double start = t * rng.bounded(0, 50) / 100.0;
            const double end = t;
            std::vector<int> idx;
            double lo = INFINITY, hi = -INFINITY;
            ChartThinning::select(d, start, end, budget, idx, lo, hi);

            // lower_bound() finds the first sample at or after `start`. As `end` is the newest
            // time, the window is everything from index b on, m samples in all. The indices from
            // select() count from the front of the queue, not of the window.
            const auto first = std::lower_bound(d.begin(), d.end(), start,
                                                [](const ChartSample &s, double x) { return s.captureTime < x; });
            const int b = int(first - d.begin());
            const int m = n - b;
            QVERIFY(int(idx.size()) <= budget);
            // Sorted and without equal neighbours means strictly rising, so no sample is drawn
            // twice.
            QVERIFY(std::is_sorted(idx.begin(), idx.end()));
            QVERIFY(std::adjacent_find(idx.begin(), idx.end()) == idx.end());
            double wantLo = INFINITY, wantHi = -INFINITY;
            int firstLo = -1, firstHi = -1;
            for (int i = b; i < n; ++i) {
                // The strict comparisons keep the earliest of several equal extremes, the same
                // choice that select() has to make.
                if (d[std::size_t(i)].value < wantLo) { wantLo = d[std::size_t(i)].value; firstLo = i; }
                if (d[std::size_t(i)].value > wantHi) { wantHi = d[std::size_t(i)].value; firstHi = i; }
            }
            QCOMPARE(lo, wantLo);
            QCOMPARE(hi, wantHi);
            if (m == 0)
                continue;
            QCOMPARE(idx.front(), b);
            QCOMPARE(idx.back(), n - 1);
            // The earliest global extremes survive, which the earliest-in-bucket rule implies.
            QVERIFY(std::find(idx.begin(), idx.end(), firstLo) != idx.end());
            QVERIFY(std::find(idx.begin(), idx.end(), firstHi) != idx.end());
            if (m <= budget) {
                QCOMPARE(int(idx.size()), m);
                continue;
            }
            // The bucket rule worked out again: budget 16 and m = 17 give k = 4 and size = (17 +
            // 3) / 4 = 5. Rounding up means at most k buckets, so four points from each stay
            // within the budget. The last bucket may be short, hence the min() below.
            const int k = budget / 4, size = (m + k - 1) / k;
            for (int s = 0; s < m; s += size) {
                QVERIFY(std::find(idx.begin(), idx.end(), b + s) != idx.end());
                QVERIFY(std::find(idx.begin(), idx.end(), b + std::min(m, s + size) - 1) != idx.end());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestChartSnapshot)
#include "tst_chartsnapshot.moc"
