/*
 * Checks that the result of a transmit, which arrives later and names only a tx id, reaches the
 * right frame wherever that frame now is: staged, shown in the ring, or pushed out of it. Each
 * test sends through a Rig, reports a result before or after a refresh or pause, and then compares
 * the live rows, the filtered proxy, the grouped model and a snapshot. Ids are used again after a
 * reconnect, so several tests make two frames share id 1 and check that a new result goes to the
 * newer one while the older keeps what it had. Sequences start at 1 and identify a frame for good,
 * which is why the checks use them rather than ids.
 */
#include "canaggregatemodel.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "tracetestutil.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using TraceTest::CacheFolder;
using TraceTest::rx;

namespace {

// In this mode a broken model rule fails the running test instead of only being logged.
constexpr auto kQtTest = QAbstractItemModelTester::FailureReportingMode::QtTest;

// A live model wired to a grouped model as the application does, with a proxy and
// testers on all three.
struct Rig
{
    // capacity is the ring size, and history turns the cache on or off; without it a frame that
    // leaves the ring can no longer be updated.
    explicit Rig(int capacity, bool history = true)
        : model(nullptr, capacity, history)
    {
        // The tests flush by hand and compare the state in between, so no flush may happen on its
        // own.
        TraceTest::holdTimer(model);
        // The grouped model is fed by these signals rather than by reading rows, so they are
        // connected before the first frame is sent.
        QObject::connect(&model, &CanMessageModel::traceFrameChanged, &grouped, &CanAggregateModel::updateFrame);
        QObject::connect(&model, &CanMessageModel::traceReplaced, &grouped, &CanAggregateModel::replaceFrames);
        QObject::connect(&model, &CanMessageModel::traceCleared, &grouped, &CanAggregateModel::clear);
        QObject::connect(&model, &CanMessageModel::tracePaused, &grouped, &CanAggregateModel::setPaused);
        grouped.setActive(true);
        proxy.setSourceModel(&model);
    }
    // id is the key that updateTxResult and updateTxStatus look up later. The sequence is given by
    // the model, in order of sending.
    void tx(uint id, quint32 canId) { model.addTxMessageWithSeq(id, canId, false, false, QByteArray::fromHex("0102")); }
    void refresh()
    {
        // Flushing comes first so that whatever it signals to the grouped model is part of the
        // sync that follows.
        model.flushBufferedFrames();
        grouped.syncNow();
    }
    QList<CanFrame> snapshot() { return CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync()); }
    // With first sequence 2, sequence 2 is row 0. A sequence that has left the ring gives a
    // negative row, so this holds only for frames still shown.
    int row(quint64 sequence) const { return int(sequence - model.viewFirstSequence()); }
    // A row outside the ring would also read as 0, the same as a waiting transmit, so a check for
    // 0 proves something only when the row exists.
    int status(quint64 sequence) const { return model.index(row(sequence), 0).data(266).toInt(); }
    quint64 groupCount(quint32 canId) const
    {
        // Groups are found by the numeric id in role 273 and their count is read from role 275; 0
        // means that no such group exists.
        for (int r = 0; r < grouped.rowCount(); ++r) {
            if (grouped.index(r, 0).data(273).toUInt() == canId)
                return grouped.index(r, 0).data(275).toULongLong();
        }
        return 0;
    }

    // Members are destroyed in reverse order: testers first, then the proxy and the models they
    // watch, and the cache folder last. The testers are also attached before the constructor body
    // runs, so they see setSourceModel too.
    CacheFolder folder;
    CanMessageModel model;
    CanAggregateModel grouped;
    CanFilterProxyModel proxy;
    QAbstractItemModelTester modelTester{&model, kQtTest};
    QAbstractItemModelTester groupedTester{&grouped, kQtTest};
    QAbstractItemModelTester proxyTester{&proxy, kQtTest};
};

} // namespace

// Each test builds its own Rig, so sequences and tx ids start again from 1 and no state carries
// over.
class tst_TxTracking : public QObject
{
    Q_OBJECT

private slots:
    void resultWhileStaged();
    void resultOnShownRow();
    void resultWhilePaused();
    void resultAfterLeavingRing_data();
    void resultAfterLeavingRing();
    void predecessorDelta();
    void statusThree();
    void reconnectReusesIds_data();
    void reconnectReusesIds();
    void reconnectWhileBothStaged_data();
    void reconnectWhileBothStaged();
    void snapshotWithoutCachePatchesOnlyTheOwner();
};

void tst_TxTracking::resultWhileStaged()
{
    Rig rig(5);
    QSignalSpy traced(&rig.model, &CanMessageModel::traceFrameChanged);
    rig.tx(1, 0x100);
    rig.model.updateTxResult(1, 1, 2500000);
    // The count is already 1 before any refresh: staging the transmit emitted nothing, and the
    // result itself emitted the signal.
    QCOMPARE(traced.count(), 1);
    rig.refresh();
    QCOMPARE(rig.model.index(0, 0).data(271).toString(), QStringLiteral("发送"));
    // The acknowledgement time becomes the frame's timestamp, so 2500000 us replaces the initial
    // 0.
    QCOMPARE(rig.model.index(0, 0).data(257).toString(), QStringLiteral("02.500.000"));
    QCOMPARE(rig.proxy.rowCount(), 1);
    QCOMPARE(rig.groupCount(0x100), 1ull);
    QCOMPARE(rig.snapshot().first().status, 1);
}

void tst_TxTracking::resultOnShownRow()
{
    Rig rig(5);
    rig.tx(1, 0x100);
    rig.tx(2, 0x101);
    rig.refresh();
    // The model holds both rows, but the proxy hides a transmit until it has an outcome.
    QCOMPARE(rig.proxy.rowCount(), 0);
    QSignalSpy changed(&rig.model, &QAbstractItemModel::dataChanged);

    // An acknowledgement time on an older row marks it and the next one.
    rig.model.updateTxResult(1, 1, 1000);
    rig.refresh();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
    // Row 1 is included because its delta time is measured from the timestamp of row 0, which has
    // just changed.
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
    QCOMPARE(changed.at(0).at(1).toModelIndex().column(), 7);
    // The list is compared in order: status, time, timeFull, transferText, statusHint. The last
    // two are derived from the status, so views must reread them as well.
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), (QList<int>{266, 257, 267, 271, 272}));
    QCOMPARE(rig.proxy.rowCount(), 1);

    // On the newest row only that row.
    rig.model.updateTxResult(2, 1, 2000);
    rig.refresh();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.at(1).at(1).toModelIndex().row(), 1);
    QCOMPARE(rig.proxy.rowCount(), 2);

    // The same update again changes nothing.
    QSignalSpy traced(&rig.model, &CanMessageModel::traceFrameChanged);
    rig.model.updateTxResult(2, 1, 2000);
    rig.refresh();
    QCOMPARE(changed.count(), 2);
    // An update that changes nothing must stay silent towards the grouped model too.
    QCOMPARE(traced.count(), 0);
    QCOMPARE(rig.groupCount(0x101), 1ull);
}

void tst_TxTracking::resultWhilePaused()
{
    Rig rig(5);
    rig.tx(1, 0x100);
    rig.refresh();
    rig.model.setPaused(true);
    QSignalSpy traced(&rig.model, &CanMessageModel::traceFrameChanged);
    rig.model.updateTxResult(1, 1, 3000);
    // Pausing holds back only the display: the change is signalled at once and the snapshot below
    // already has status 1, while the shown row stays at 0.
    QCOMPARE(traced.count(), 1);
    rig.refresh();
    QCOMPARE(rig.status(1), 0);
    QCOMPARE(rig.proxy.rowCount(), 0);
    QCOMPARE(rig.snapshot().first().status, 1);

    // Resuming applies the deferred result by itself, so only the grouped model needs a sync.
    rig.model.setPaused(false);
    rig.grouped.syncNow();
    // Resuming signals sequence 1 a second time, yet the group still counts the frame once.
    QCOMPARE(traced.count(), 2);
    QCOMPARE(traced.at(1).at(0).toULongLong(), 1ull);
    QCOMPARE(rig.status(1), 1);
    QCOMPARE(rig.proxy.rowCount(), 1);
    QCOMPARE(rig.groupCount(0x100), 1ull);
}

void tst_TxTracking::resultAfterLeavingRing_data()
{
    QTest::addColumn<bool>("history");
    QTest::addRow("with cache") << true;
    QTest::addRow("without cache") << false;
}

void tst_TxTracking::resultAfterLeavingRing()
{
    QFETCH(bool, history);
    Rig rig(3, history);
    rig.tx(1, 0x100);
    rig.refresh();
    // Three received frames fill the ring of 3 and push out the transmit, which is still waiting
    // for its result.
    rig.model.appendFrames({rx(1, 10), rx(2, 20), rx(3, 30)});
    rig.refresh();
    QSignalSpy changed(&rig.model, &QAbstractItemModel::dataChanged);
    QSignalSpy traced(&rig.model, &CanMessageModel::traceFrameChanged);
    rig.model.updateTxStatus(1, 2);
    rig.refresh();
    // The transmit is now the predecessor of row 0, but updateTxStatus carries no time, so no
    // shown delta changes.
    QCOMPARE(changed.count(), 0);
    // With the cache the frame can still be patched and is signalled once; without it the update
    // finds no frame and is dropped.
    QCOMPARE(traced.count(), history ? 1 : 0);
    if (history)
        QCOMPARE(rig.snapshot().first().status, 2);
}

void tst_TxTracking::predecessorDelta()
{
    Rig rig(3);
    rig.model.setTimeDisplayMode(CanMessageModel::DeltaTime);
    rig.tx(1, 0x100);
    rig.model.appendFrames({rx(1, 5000), rx(2, 6000), rx(3, 7000)});
    rig.refresh();
    // The transmit is the predecessor of row 0 and still has timestamp 0.
    QCOMPARE(rig.model.index(0, 0).data(257).toString(), QStringLiteral("+ 00.005.000"));
    QSignalSpy changed(&rig.model, &QAbstractItemModel::dataChanged);
    rig.model.updateTxResult(1, 1, 4500);
    // The delta of row 0 goes from 5000 - 0 to 5000 - 4500 = 500 us. The row has to be marked
    // although the frame that changed has no row itself.
    rig.refresh();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
    QCOMPARE(rig.model.index(0, 0).data(257).toString(), QStringLiteral("+ 00.000.500"));
}

void tst_TxTracking::statusThree()
{
    Rig rig(10);
    QSignalSpy traced(&rig.model, &CanMessageModel::traceFrameChanged);
    // Id 0 matches no frame, so nothing is signalled.
    rig.model.updateTxStatus(0, 3);
    QCOMPARE(traced.count(), 0);
    for (uint id = 1; id <= 6; ++id)
        rig.tx(id, 0x200 + id);
    rig.refresh();
    for (uint id = 1; id <= 6; ++id)
        rig.model.updateTxStatus(id, 3);
    rig.refresh();
    // Status 3 counts as an outcome, so the proxy shows these transmits although they were not
    // sent.
    QCOMPARE(rig.proxy.rowCount(), 6);
    for (int r = 0; r < 6; ++r)
        QCOMPARE(rig.model.index(r, 0).data(271).toString(), QStringLiteral("未发送"));
}

void tst_TxTracking::reconnectReusesIds_data()
{
    QTest::addColumn<char>("fixture");
    QTest::addRow("(a) old row leaves the ring while the new frame waits") << 'a';
    QTest::addRow("(b) new frame dropped from staging while paused") << 'b';
    QTest::addRow("(c) deferred old result, then the new frame is staged") << 'c';
}

// In all three cases A (0x0A) and B (0x0B) share id 1. A result must follow the id to B once B is
// staged, while anything already reported for A stays bound to sequence 1.
void tst_TxTracking::reconnectReusesIds()
{
    QFETCH(char, fixture);
    Rig rig(4);
    // First connection: A (id 1) is sent; A sits at sequence 1.
    rig.tx(1, 0x0A);
    rig.refresh();

    if (fixture == 'a') {
        rig.model.updateTxStatus(1, 3); // disconnect
        rig.refresh();
        rig.tx(1, 0x0B);                // reconnect: B reuses id 1, sequence 2
        rig.refresh();
        rig.model.appendFrames({rx(1, 100), rx(2, 200), rx(3, 300)}); // A falls off the front
        rig.refresh();
        // A, B and three received frames make five for a ring of 4, so A leaves and B becomes row
        // 0. Forgetting id 1 along with A would lose B's result.
        QCOMPARE(rig.model.viewFirstSequence(), 2ull);
        QSignalSpy changed(&rig.model, &QAbstractItemModel::dataChanged);
        rig.model.updateTxResult(1, 1, 900);
        rig.refresh();
        QCOMPARE(rig.status(2), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(rig.proxy.rowCount(), 4);
        const QList<CanFrame> snap = rig.snapshot();
        QCOMPARE(snap.at(0).status, 3);
        QCOMPARE(snap.at(1).status, 1);
        QCOMPARE(snap.at(1).timestampUs, 900ull);
        QCOMPARE(rig.groupCount(0x0B), 1ull);
    } else if (fixture == 'b') {
        rig.model.updateTxResult(1, 1, 500); // A's own result
        rig.refresh();
        rig.model.setPaused(true);
        rig.tx(1, 0x0B); // B, sequence 2, then pushed out of the full staging queue
        rig.model.appendFrames({rx(1, 600), rx(2, 700), rx(3, 800), rx(4, 900)});
        rig.model.updateTxResult(1, 1, 950);
        rig.model.setPaused(false);
        rig.grouped.syncNow();
        const QList<CanFrame> snap = rig.snapshot();
        // A keeps its own time of 500; B's 950 must not overwrite it.
        QCOMPARE(snap.at(0).timestampUs, 500ull);
        QCOMPARE(snap.at(1).status, 1);
        // B never became a row, yet its result reaches the stored frame through the history.
        QCOMPARE(snap.at(1).timestampUs, 950ull);
        // A has sequence 1, B 2 and the received frames 3 to 6, so the ring of 4 starts at 3.
        QCOMPARE(rig.model.viewFirstSequence(), 3ull);
        QCOMPARE(rig.groupCount(0x0B), 1ull);
        QCOMPARE(rig.groupCount(0x0A), 1ull);
    } else {
        rig.model.setPaused(true);
        rig.model.updateTxStatus(1, 3); // A's disconnect status, deferred for its row
        rig.tx(1, 0x0B);                // B takes id 1
        rig.model.setPaused(false);
        rig.grouped.syncNow();
        QList<CanFrame> snap = rig.snapshot();
        // The deferred status has to remember A's sequence. If it looked up id 1 only on resume,
        // it would mark B as not sent.
        QCOMPARE(snap.at(0).status, 3);
        QCOMPARE(snap.at(1).status, 0);
        // B has no outcome yet, so the grouped model has no group for it, whereas A's status 3 is
        // enough to be counted.
        QCOMPARE(rig.groupCount(0x0B), 0ull);
        QCOMPARE(rig.groupCount(0x0A), 1ull);
        rig.model.updateTxResult(1, 1, 1234);
        rig.refresh();
        snap = rig.snapshot();
        QCOMPARE(snap.at(1).status, 1);
        QCOMPARE(rig.status(2), 1);
        QCOMPARE(rig.groupCount(0x0B), 1ull);
    }
}

void tst_TxTracking::reconnectWhileBothStaged_data()
{
    QTest::addColumn<bool>("dropOlder");
    QTest::addRow("older frame dropped from the staging front") << true;
    QTest::addRow("both frames moved in one refresh") << false;
}

void tst_TxTracking::reconnectWhileBothStaged()
{
    // Paused, so that the old frame A and the new connection's B (both id 1) are staged
    // together: B alone owns the id from its staging on.
    QFETCH(bool, dropOlder);
    Rig rig(4);
    rig.model.setPaused(true);
    rig.tx(1, 0x0A);                // A, sequence 1
    rig.model.updateTxStatus(1, 3); // disconnect
    rig.tx(1, 0x0B);                // reconnect: B, sequence 2
    if (dropOlder) {
        // B and these three fill the staging queue of 4, so A is the one dropped; id 1 must keep
        // pointing at B.
        rig.model.appendFrames({rx(1, 100), rx(2, 200), rx(3, 300)}); // A leaves staging
        rig.model.updateTxResult(1, 1, 900); // B's result reaches its staged copy
        rig.model.setPaused(false);
        rig.grouped.syncNow();
        QCOMPARE(rig.model.viewFirstSequence(), 2ull);
        QCOMPARE(rig.status(2), 1);
        QCOMPARE(rig.model.index(rig.row(2), 0).data(257).toString(), QStringLiteral("00.000.900"));
        // All four rows pass the proxy: three received frames and B, which now has a result.
        QCOMPARE(rig.proxy.rowCount(), 4);
    } else {
        rig.model.setPaused(false); // A and B enter the ring together
        QSignalSpy changed(&rig.model, &QAbstractItemModel::dataChanged);
        rig.model.updateTxResult(1, 1, 900);
        rig.refresh();
        QCOMPARE(rig.status(1), 3);
        // Status 3 with timestamp 0 shows dashes. Had the result landed on A, a time of 900 us
        // would appear here.
        QCOMPARE(rig.model.index(rig.row(1), 0).data(257).toString(), QStringLiteral("--"));
        QCOMPARE(rig.status(2), 1);
        QCOMPARE(changed.count(), 1);
        // B is the newest row, so the change covers that row alone and A's row is left unmarked.
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), rig.row(2));
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), rig.row(2));
        QCOMPARE(rig.proxy.rowCount(), 2);
    }
    // Both cases must end in the same history. When A was dropped from staging it is no longer a
    // row, but the snapshot still lists it first.
    const QList<CanFrame> snap = rig.snapshot();
    QCOMPARE(snap.at(0).status, 3);
    QCOMPARE(snap.at(0).timestampUs, 0ull);
    QCOMPARE(snap.at(1).status, 1);
    QCOMPARE(snap.at(1).timestampUs, 900ull);
    QCOMPARE(rig.groupCount(0x0A), 1ull);
    QCOMPARE(rig.groupCount(0x0B), 1ull);
}

void tst_TxTracking::snapshotWithoutCachePatchesOnlyTheOwner()
{
    Rig rig(5, false);
    rig.tx(1, 0x0A);
    rig.refresh();
    // This status is flushed into A's row before the pause, so only B's result is still deferred
    // when the snapshot is taken.
    rig.model.updateTxStatus(1, 3); // A, disconnect
    rig.tx(1, 0x0B);                // B reuses id 1
    rig.refresh();
    rig.model.setPaused(true);
    rig.model.updateTxResult(1, 1, 900); // deferred for B's row
    // With history off the snapshot has to merge the deferred result into a copy of the frames.
    // Matching by id alone would patch A as well, because both carry id 1.
    const QList<CanFrame> snap = rig.model.snapshotFrames();
    QCOMPARE(snap.size(), 2);
    QCOMPARE(snap.at(0).status, 3);
    QCOMPARE(snap.at(0).timestampUs, 0ull);
    QCOMPARE(snap.at(1).status, 1);
    QCOMPARE(snap.at(1).timestampUs, 900ull);
    QCOMPARE(rig.status(2), 0); // the shown row waits for the resume
}

QTEST_GUILESS_MAIN(tst_TxTracking)
#include "tst_txtracking.moc"
