#include "canaggregatemodel.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "tracetestutil.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using TraceTest::rx;

namespace {

constexpr auto kQtTest = QAbstractItemModelTester::FailureReportingMode::QtTest;

CanFrame frame(quint32 id, quint64 ts, const char *hex)
{
    return rx(id, ts, QByteArray::fromHex(hex));
}

QVariantList highlights(const CanAggregateModel &m, int row)
{
    return m.index(row, 0).data(274).toList();
}

QVariantList marks(std::initializer_list<double> values)
{
    QVariantList out;
    for (double v : values)
        out << v;
    return out;
}

} // namespace

class tst_CanAggregateModel : public QObject
{
    Q_OBJECT

private slots:
    void groupIdentity();
    void counting();
    void highlights_();
    void syncBatching();
    void activePausedMatrix();
    void replaceFrames();
    void filteredExport();
    void timeRoles();
    void integrationWithLiveModel();
};

void tst_CanAggregateModel::groupIdentity()
{
    CanAggregateModel m;
    QAbstractItemModelTester tester(&m, kQtTest);
    m.setActive(true);
    CanFrame data = frame(0x123, 10, "01");
    CanFrame remote = data;
    remote.isRtr = true;
    remote.data.clear();
    CanFrame fd = data;
    fd.isFd = true;
    CanFrame tx = data;
    tx.direction = 1;
    tx.status = 1;
    CanFrame brs = fd;
    brs.isBrs = true;
    brs.isEsi = true;
    brs.data = QByteArray(12, 1);
    quint64 seq = 0;
    for (const CanFrame &f : {data, remote, fd, tx, brs})
        m.updateFrame(++seq, f);
    m.syncNow();
    QCOMPARE(m.rowCount(), 4);
    QCOMPARE(m.index(2, 0).data(275).toULongLong(), 2ull);
    QCOMPARE(m.columnCount(), 8);
    QCOMPARE(m.roleNames(), CanMessageModel::frameRoleNames());
}

void tst_CanAggregateModel::counting()
{
    CanAggregateModel m;
    QAbstractItemModelTester tester(&m, kQtTest);
    m.setActive(true);
    m.updateFrame(5, frame(0x1, 500, "05"));
    m.syncNow();
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);

    m.updateFrame(5, frame(0x1, 500, "05")); // duplicate
    m.syncNow();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m.index(0, 0).data(275).toULongLong(), 1ull);

    m.updateFrame(3, frame(0x1, 300, "03")); // late
    m.syncNow();
    QCOMPARE(m.index(0, 0).data(275).toULongLong(), 2ull);
    QCOMPARE(m.index(0, 0).data(265).toULongLong(), 5ull);
    QCOMPARE(m.index(0, 0).data(263).toString(), QStringLiteral("05"));

    CanFrame tx = frame(0x2, 0, "AA");
    tx.direction = 1;
    tx.status = 0;
    m.updateFrame(6, tx);
    m.syncNow();
    QCOMPARE(m.rowCount(), 1);
    tx.status = 1;
    tx.timestampUs = 600;
    m.updateFrame(6, tx);
    m.updateFrame(6, tx);
    m.syncNow();
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.index(1, 0).data(275).toULongLong(), 1ull);
    tx.status = 4;
    m.updateFrame(6, tx);
    m.syncNow();
    QCOMPARE(m.index(1, 0).data(266).toInt(), 4);
    QCOMPARE(m.index(1, 0).data(275).toULongLong(), 1ull);
}

void tst_CanAggregateModel::highlights_()
{
    CanAggregateModel m;
    QAbstractItemModelTester tester(&m, kQtTest);
    m.setActive(true);
    m.updateFrame(1, frame(0x1, 1, "112233"));
    m.updateFrame(2, frame(0x2, 2, "1122"));
    m.syncNow();
    QCOMPARE(highlights(m, 0), QVariantList());
    m.updateFrame(3, frame(0x1, 3, "11AA33"));
    m.updateFrame(4, frame(0x1, 4, "112233"));
    m.updateFrame(5, frame(0x2, 5, "11223344"));
    m.syncNow();
    QCOMPARE(highlights(m, 0), marks({0, 1, 0}));
    QCOMPARE(highlights(m, 1), marks({0, 0, 1, 1}));
    m.updateFrame(6, frame(0x2, 6, "11"));
    m.syncNow();
    QCOMPARE(highlights(m, 1), marks({0})); // a shrink marks nothing new

    // Reset takes the shown payload as the new baseline.
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.resetRowHighlights(0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{274});
    QCOMPARE(highlights(m, 0), QVariantList());
    m.updateFrame(7, frame(0x1, 7, "112233"));
    m.syncNow();
    QCOMPARE(highlights(m, 0), QVariantList());
    m.resetRowHighlights(5);
    m.resetRowHighlights(-1);
    QCOMPARE(changed.count(), 2); // only the sync's row change
    m.resetAllHighlights();
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.at(2).at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.at(2).at(1).toModelIndex().row(), 1);
    QCOMPARE(changed.at(2).at(2).value<QList<int>>(), QList<int>{274});
    QCOMPARE(highlights(m, 1), QVariantList());
}

void tst_CanAggregateModel::syncBatching()
{
    CanAggregateModel m;
    QAbstractItemModelTester tester(&m, kQtTest);
    m.setActive(true);
    QTimer *timer = m.findChild<QTimer *>();
    quint64 seq = 0;
    for (quint32 id = 0; id < 10; ++id)
        { ++seq; m.updateFrame(seq, frame(id, seq, "00")); }
    m.syncNow();
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy appended(&m, &CanAggregateModel::groupsAppended);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 1000; ++i)
        { ++seq; m.updateFrame(seq, frame(quint32(i % 50), seq, "00")); }
    QVERIFY(timer->isActive());
    m.syncNow();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 10);
    QCOMPARE(inserted.at(0).at(2).toInt(), 49);
    QCOMPARE(appended.count(), 1);
    QCOMPARE(appended.at(0).at(0).toInt(), 10);
    QCOMPARE(changed.count(), 1); // rows 0..9 are one run
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 9);
    QCOMPARE(changed.at(0).at(1).toModelIndex().column(), 0);
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>());
    QVERIFY(!timer->isActive());

    { ++seq; m.updateFrame(seq, frame(2, seq, "00")); }
    { ++seq; m.updateFrame(seq, frame(3, seq, "00")); }
    { ++seq; m.updateFrame(seq, frame(7, seq, "00")); }
    m.syncNow();
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 2);
    QCOMPARE(changed.at(1).at(1).toModelIndex().row(), 3);
    QCOMPARE(changed.at(2).at(0).toModelIndex().row(), 7);
    QCOMPARE(m.index(0, 0).data(275).toULongLong(), 21ull);
}

void tst_CanAggregateModel::activePausedMatrix()
{
    CanAggregateModel m;
    QAbstractItemModelTester tester(&m, kQtTest);
    QTimer *timer = m.findChild<QTimer *>();
    m.updateFrame(1, frame(1, 1, "00"));
    QVERIFY(!timer->isActive());
    m.syncNow();
    QCOMPARE(m.rowCount(), 0); // inactive: no sync
    m.setActive(true);
    QCOMPARE(m.rowCount(), 1);
    m.setActive(false);
    m.updateFrame(2, frame(2, 2, "00"));
    m.setPaused(true); // one forced sync while inactive
    QCOMPARE(m.rowCount(), 2);
    m.updateFrame(3, frame(3, 3, "00"));
    m.setActive(true);
    m.syncNow();
    QCOMPARE(m.rowCount(), 2); // paused: frozen
    m.setActive(false);
    m.setPaused(false);
    QCOMPARE(m.rowCount(), 2); // resumed while inactive: nothing
    m.setActive(true);
    QCOMPARE(m.rowCount(), 3);
    m.setPaused(true);
    m.clear();
    QCOMPARE(m.rowCount(), 0);
    QVERIFY(!timer->isActive());
    m.updateFrame(9, frame(9, 5000, "00"));
    m.setPaused(false);
    m.setTimeDisplayMode(CanMessageModel::RelativeTime);
    QCOMPARE(m.index(0, 0).data(257).toString(), QStringLiteral("00.000.000"));
}

void tst_CanAggregateModel::replaceFrames()
{
    CanAggregateModel m;
    QAbstractItemModelTester tester(&m, kQtTest);
    m.setActive(true);
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    m.replaceFrames({frame(1, 1000, "0102"), frame(2, 2000, "AA"), frame(1, 3000, "0103")});
    QCOMPARE(resets.count(), 1);
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.index(0, 0).data(275).toULongLong(), 2ull);
    QCOMPARE(m.index(0, 0).data(265).toULongLong(), 3ull);
    QCOMPARE(highlights(m, 0), QVariantList());
    QVERIFY(!m.findChild<QTimer *>()->isActive());
    m.updateFrame(4, frame(1, 4000, "0203"));
    m.syncNow();
    QCOMPARE(highlights(m, 0), marks({1, 0}));
    m.setTimeDisplayMode(CanMessageModel::RelativeTime);
    QCOMPARE(m.index(1, 0).data(257).toString(), QStringLiteral("00.001.000"));
}

void tst_CanAggregateModel::filteredExport()
{
    CanMessageModel live(nullptr, 10, false);
    TraceTest::holdTimer(live);
    CanAggregateModel m;
    m.setActive(true);
    CanFilterProxyModel proxy;
    QAbstractItemModelTester proxyTester(&proxy, kQtTest);
    QAbstractItemModelTester tester(&m, kQtTest);
    proxy.setSourceModel(&live);
    m.updateFrame(1, frame(0x300, 1, "00"));
    m.updateFrame(2, frame(0x100, 2, "00"));
    m.updateFrame(3, frame(0x200, 3, "00"));
    m.updateFrame(4, frame(0x300, 4, "00"));
    m.updateFrame(5, frame(0x100, 5, "00"));
    m.syncNow();
    QVERIFY(m.filteredSummary(proxy).isEmpty());
    QVERIFY(m.filteredFrames(proxy).isEmpty());
    proxy.setSourceModel(&m);
    QVERIFY(proxy.applyIdFilter("0x100, 0x300", false).isEmpty());
    const QList<CanTraceAggregateRow> rows = m.filteredSummary(proxy);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].frame.canId, 0x300u); // newest sequence 4
    QCOMPARE(rows[0].count, 2ull);
    QCOMPARE(rows[1].frame.canId, 0x100u); // newest sequence 5
    QCOMPARE(m.filteredFrames(proxy).size(), 2);
    // The export holds what the view shows, frozen state included.
    m.setPaused(true);
    m.updateFrame(6, frame(0x300, 6, "00"));
    QCOMPARE(m.filteredSummary(proxy)[0].count, 2ull);
}

void tst_CanAggregateModel::timeRoles()
{
    CanAggregateModel m;
    QAbstractItemModelTester tester(&m, kQtTest);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.setTimeDisplayMode(1);
    QCOMPARE(changed.count(), 0);
    m.setTimeDisplayMode(0);
    m.setActive(true);
    m.updateFrame(1, frame(1, 1000000, "00"));
    m.updateFrame(2, frame(2, 1200000, "00"));
    m.updateFrame(3, frame(1, 1500000, "00"));
    m.syncNow();
    changed.clear();
    m.setTimeDisplayMode(3);
    QCOMPARE(changed.count(), 0);
    m.setTimeDisplayMode(CanMessageModel::DeltaTime);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), (QList<int>{257, 267}));
    QCOMPARE(m.index(0, 0).data(257).toString(), QStringLiteral("+ 00.500.000"));
    QCOMPARE(m.index(1, 0).data(257).toString(), QStringLiteral("+ 00.000.000"));
    m.setTimeDisplayMode(CanMessageModel::RelativeTime);
    QCOMPARE(m.index(0, 0).data(257).toString(), QStringLiteral("00.500.000"));
    QCOMPARE(m.index(1, 0).data(257).toString(), QStringLiteral("00.200.000"));
}

void tst_CanAggregateModel::integrationWithLiveModel()
{
    TraceTest::CacheFolder folder;
    CanMessageModel live(nullptr, 10, true);
    TraceTest::holdTimer(live);
    CanAggregateModel m;
    QAbstractItemModelTester tester(&m, kQtTest);
    connect(&live, &CanMessageModel::traceFrameChanged, &m, &CanAggregateModel::updateFrame);
    connect(&live, &CanMessageModel::traceReplaced, &m, &CanAggregateModel::replaceFrames);
    connect(&live, &CanMessageModel::traceCleared, &m, &CanAggregateModel::clear);
    connect(&live, &CanMessageModel::tracePaused, &m, &CanAggregateModel::setPaused);
    m.setActive(true);
    live.addTxMessageWithSeq(1, 0x50, false, false, QByteArray::fromHex("01"));
    live.addTxMessageWithSeq(2, 0x50, false, false, QByteArray::fromHex("02"));
    live.flushBufferedFrames();
    live.setPaused(true);
    live.updateTxResult(1, 1, 100);
    live.updateTxResult(2, 1, 200);
    live.setPaused(false); // re-reports both sequences once more
    m.syncNow();
    QCOMPARE(m.rowCount(), 1);
    QCOMPARE(m.index(0, 0).data(275).toULongLong(), 2ull);
    live.clear();
    QCOMPARE(m.rowCount(), 0);
    live.replaceFrames({frame(1, 1, "00"), frame(1, 2, "00")});
    QCOMPARE(m.index(0, 0).data(275).toULongLong(), 2ull);
}

QTEST_GUILESS_MAIN(tst_CanAggregateModel)
#include "tst_canaggregatemodel.moc"
