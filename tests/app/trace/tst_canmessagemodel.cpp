/*
 * Checks the live trace model: frames are counted and announced on arrival, but become rows only
 * in a later batch. The tests stop the model's timer and call flushBufferedFrames themselves, so
 * they decide when a batch is shown. Small capacities make the oldest rows fall out after a few
 * frames, which shows that sequence numbers and times still refer to the whole trace. Signal spies
 * check what is emitted, how often and with which rows, as the views and the grouped model depend
 * on it.
 */
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "framedisplay.h"
#include "tracetestutil.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using TraceTest::holdTimer;
using TraceTest::rx;
using TraceTest::rxRun;

namespace {

using Tester = QAbstractItemModelTester;
constexpr auto kQtTest = QAbstractItemModelTester::FailureReportingMode::QtTest;

// Role 265 is the frame's number in the whole trace, counted from 1, and does not start again when
// old rows drop out.
QList<quint64> sequences(const CanMessageModel &model)
{
    QList<quint64> out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, 0).data(265).toULongLong();
    return out;
}

} // namespace

class tst_CanMessageModel : public QObject
{
    Q_OBJECT

private slots:
    void batchingContract();
    void pauseAndOverflow();
    void clearSignalsAndState();
    void replaceFrames_data();
    void replaceFrames();
    void addTxNormalisation_data();
    void addTxNormalisation();
    void timeDisplayMode();
    void capacityClamps_data();
    void capacityClamps();
};

void tst_CanMessageModel::batchingContract()
{
    CanMessageModel model(nullptr, 5, false);
    holdTimer(model);
    Tester tester(&model, kQtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy batches(&model, &CanMessageModel::displayBatchUpdated);

    // The total rises at once, while rows and their signals wait for the flush.
    model.appendFrames(rxRun(3));
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.totalFrames(), 3ull);
    model.flushBufferedFrames();
    QCOMPARE(inserted.count(), 1);
    // Arguments 1 and 2 of the row signals are the first and last row, both inclusive; argument 0
    // is the parent.
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 2);

    // Four more on a ring of five: one removal of the two oldest, one insertion.
    model.appendFrames(rxRun(4, 5000));
    model.flushBufferedFrames();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 0);
    QCOMPARE(removed.at(0).at(2).toInt(), 1);
    QCOMPARE(inserted.count(), 2);
    // The removal comes first: three rows less two leave one, so the four new rows go in at 1 to
    // 4.
    QCOMPARE(inserted.at(1).at(1).toInt(), 1);
    QCOMPARE(inserted.at(1).at(2).toInt(), 4);
    QCOMPARE(model.rowCount(), 5);
    // Seven frames through a ring of five leave 3 to 7.
    QCOMPARE(model.viewFirstSequence(), 3ull);
    QCOMPARE(model.viewLastSequence(), 7ull);
    QCOMPARE(model.totalFrames(), 7ull);
    QCOMPARE(sequences(model), (QList<quint64>{3, 4, 5, 6, 7}));

    // An idle refresh emits nothing.
    const int batchCount = batches.count();
    // Created only now, so it counts the idle flush alone; the batch count is taken beforehand for
    // the same reason.
    QSignalSpy history(&model, &CanMessageModel::historyChanged);
    model.flushBufferedFrames();
    QCOMPARE(history.count(), 0);
    QCOMPARE(batches.count(), batchCount);
    // This spy has watched from the start, so neither insertion nor removal was reported as a
    // change of existing rows.
    QCOMPARE(changed.count(), 0);
}

void tst_CanMessageModel::pauseAndOverflow()
{
    CanMessageModel model(nullptr, 3, false);
    holdTimer(model);
    Tester tester(&model, kQtTest);
    QList<CanFrame> frames;
    // The square makes each gap different (1001, 2004, 3009 and so on), so a time difference shows
    // which frame it was measured from.
    for (int i = 1; i <= 8; ++i)
        frames << rx(0x10, quint64(i) * 1000 + quint64(i * i));
    model.appendFrames(frames.mid(0, 3));
    model.flushBufferedFrames();

    QSignalSpy paused(&model, &CanMessageModel::tracePaused);
    QSignalSpy traced(&model, &CanMessageModel::traceFrameChanged);
    model.setPaused(true);
    // Setting the same state again is silent, hence one signal for two calls.
    model.setPaused(true);
    QCOMPARE(paused.count(), 1);

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy history(&model, &CanMessageModel::historyChanged);
    model.flushBufferedFrames(); // nothing new: silent
    QCOMPARE(history.count(), 0);
    model.appendFrames(frames.mid(3));
    // A pause holds only the display: frames 4 to 8 are still announced one by one, so listeners
    // such as the grouped model miss nothing.
    QCOMPARE(traced.count(), 5);
    QCOMPARE(traced.at(0).at(0).toULongLong(), 4ull);
    QCOMPARE(traced.at(4).at(0).toULongLong(), 8ull);
    model.flushBufferedFrames(); // paused: only historyChanged
    QCOMPARE(history.count(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(sequences(model), (QList<quint64>{1, 2, 3}));

    // Resuming brings the view up to date without a flush. Eight frames in a ring of three leave 6
    // to 8; 4 and 5 were never shown.
    model.setPaused(false);
    QCOMPARE(paused.count(), 2);
    QCOMPARE(sequences(model), (QList<quint64>{6, 7, 8}));
    QCOMPARE(model.viewFirstSequence(), 6ull);
    QCOMPARE(model.totalFrames(), 8ull);
    model.setTimeDisplayMode(CanMessageModel::DeltaTime);
    // The top row is frame 6, whose predecessor has already left the ring, yet the difference must
    // still be taken from frame 5: 6036 - 5025 = 1011.
    const qint64 delta = qint64(frames[5].timestampUs - frames[4].timestampUs);
    // The expected text comes from the same formatter, given a frame at that difference and a
    // predecessor at 0, so the layout is not spelled out here.
    QCOMPARE(model.index(0, 0).data(257).toString(),
             CanMessageModel::frameData(rx(0, quint64(delta)), 257, 0, CanMessageModel::DeltaTime,
                                        0, quint64(0)).toString());
}

void tst_CanMessageModel::clearSignalsAndState()
{
    CanMessageModel model(nullptr, 4, false);
    holdTimer(model);
    Tester tester(&model, kQtTest);
    model.appendFrames(rxRun(3));
    model.flushBufferedFrames();
    // Pause and time mode are set first to show that clear() keeps both.
    model.setPaused(true);
    model.setTimeDisplayMode(CanMessageModel::RelativeTime);

    // All five handlers write to one list, which fixes the order between different signals;
    // separate spies could only count them.
    QStringList order;
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [&] { order << "aboutToReset"; });
    connect(&model, &QAbstractItemModel::modelReset, this, [&] { order << "reset"; });
    connect(&model, &CanMessageModel::historyChanged, this, [&] { order << "history"; });
    connect(&model, &CanMessageModel::displayBatchUpdated, this, [&] { order << "batch"; });
    connect(&model, &CanMessageModel::traceCleared, this, [&] { order << "cleared"; });
    model.clear();
    // The reset is complete before the other signals go out, and traceCleared comes last, so its
    // listeners find the model already empty.
    QCOMPARE(order, (QStringList{"aboutToReset", "reset", "history", "batch", "cleared"}));
    QVERIFY(model.isPaused());
    QCOMPARE(model.timeDisplayMode(), int(CanMessageModel::RelativeTime));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.totalFrames(), 0ull);

    // An awaiting transmit does not seed the relative base; the next received frame does.
    model.setPaused(false);
    QSignalSpy traced(&model, &CanMessageModel::traceFrameChanged);
    // It takes sequence 1 although it is not announced, so the first announced frame below has
    // sequence 2.
    model.addTxMessageWithSeq(7, 0x55, false, false, QByteArray::fromHex("01"));
    model.appendFrames({rx(1, 5000000), rx(2, 5250000)});
    QCOMPARE(traced.count(), 2);
    QCOMPARE(traced.at(0).at(0).toULongLong(), 2ull);
    model.flushBufferedFrames();
    QCOMPARE(model.index(0, 0).data(265).toULongLong(), 1ull);
    // Row 2 is measured from the first received frame: 5250000 - 5000000 = 250000 microseconds.
    QCOMPARE(model.index(2, 0).data(257).toString(), QStringLiteral("00.250.000"));
}

void tst_CanMessageModel::replaceFrames_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("paused");
    QTest::addRow("fewer than capacity") << 4 << false;
    QTest::addRow("15 into capacity 10") << 15 << false;
    QTest::addRow("empty list") << 0 << false;
    // A replacement is shown at once even while paused: 12 frames into 10 rows.
    QTest::addRow("while paused") << 12 << true;
}

void tst_CanMessageModel::replaceFrames()
{
    QFETCH(int, count);
    QFETCH(bool, paused);
    CanMessageModel model(nullptr, 10, false);
    holdTimer(model);
    Tester tester(&model, kQtTest);
    // Earlier frames that the replacement must forget: the total afterwards is count, not count +
    // 3.
    model.appendFrames(rxRun(3));
    model.flushBufferedFrames();
    model.setPaused(paused);

    QList<CanFrame> frames;
    for (int i = 0; i < count; ++i) {
        CanFrame f = rx(0x20, 1000000 + quint64(i) * 1000);
        f.direction = 1;
        f.status = 1;
        // Tracking numbers that are not zero, so it can be seen that the model clears them in its
        // own copy only.
        f.txTrackId = quint32(100 + i);
        frames << f;
    }
    QSignalSpy replaced(&model, &CanMessageModel::traceReplaced);
    QSignalSpy traced(&model, &CanMessageModel::traceFrameChanged);
    model.replaceFrames(frames);
    QCOMPARE(replaced.count(), 1);
    // The signal carries the full list, not the part that fits: all 15 frames when only 10 rows
    // are shown.
    const auto emitted = replaced.at(0).at(0).value<QList<CanFrame>>();
    QCOMPARE(emitted, frames); // tracking ids untouched in the caller's list
    QCOMPARE(traced.count(), 0);
    const int shown = qMin(count, 10);
    QCOMPARE(model.rowCount(), shown);
    QCOMPARE(model.totalFrames(), quint64(count));
    // With 15 frames in 10 rows the first row is number 15 - 10 + 1 = 6; an empty trace reports 0.
    QCOMPARE(model.viewFirstSequence(), count == 0 ? 0ull : quint64(count - shown + 1));
    const QList<CanFrame> snapshot = model.snapshotFrames();
    QCOMPARE(snapshot.size(), shown);
    for (const CanFrame &f : snapshot)
        QCOMPARE(f.txTrackId, 0u);
    if (count > 0) {
        model.setTimeDisplayMode(CanMessageModel::RelativeTime);
        // The base is the first frame of the list even if it did not fit: the last of 15 shows
        // 14000 microseconds.
        QCOMPARE(model.index(shown - 1, 0).data(257).toString(),
                 FrameDisplay::formatMicroseconds(quint64(count - 1) * 1000, false));
    }
    if (count > 10) {
        model.setTimeDisplayMode(CanMessageModel::DeltaTime);
        // The top row still has a difference, measured from the frame just before it that no
        // longer fits.
        QCOMPARE(model.index(0, 0).data(257).toString(), QStringLiteral("+ 00.001.000"));
    }
}

void tst_CanMessageModel::addTxNormalisation_data()
{
    QTest::addColumn<bool>("isRtr");
    QTest::addColumn<bool>("isFd");
    QTest::addColumn<bool>("isBrs");
    QTest::addColumn<bool>("expectFd");
    QTest::addColumn<bool>("expectBrs");
    QTest::addColumn<QByteArray>("expectData");
    const QByteArray payload = QByteArray::fromHex("0102030405");
    // Remote wins over FD: both FD flags are cleared and the payload is dropped.
    QTest::addRow("rtr + fd") << true << true << true << false << false << QByteArray();
    // Bit rate switching exists only in FD frames, so the flag is dropped while the payload stays.
    QTest::addRow("brs without fd") << false << false << true << false << false << payload;
    QTest::addRow("fd with brs") << false << true << true << true << true << payload;
}

void tst_CanMessageModel::addTxNormalisation()
{
    QFETCH(bool, isRtr);
    QFETCH(bool, isFd);
    QFETCH(bool, isBrs);
    QFETCH(bool, expectFd);
    QFETCH(bool, expectBrs);
    QFETCH(QByteArray, expectData);
    CanMessageModel model(nullptr, 5, false);
    holdTimer(model);
    Tester tester(&model, kQtTest);
    QSignalSpy traced(&model, &CanMessageModel::traceFrameChanged);
    model.addTxMessageWithSeq(9, 0x321, false, isRtr, QByteArray::fromHex("0102030405"), 1, isFd, isBrs);
    model.flushBufferedFrames();
    // A transmit awaiting its result gets a row but is not announced as a trace frame.
    QCOMPARE(traced.count(), 0);
    QCOMPARE(model.rowCount(), 1);
    const CanFrame f = model.snapshotFrames().first();
    QCOMPARE(f.isFd, expectFd);
    QCOMPARE(f.isBrs, expectBrs);
    QCOMPARE(f.data, expectData);
    // The length stays 5 in the remote case too, where the data itself is empty.
    QCOMPARE(f.dlc, quint8(5));
    QCOMPARE(f.status, 0);
    QCOMPARE(f.timestampUs, 0ull);
    QCOMPARE(f.direction, quint8(1));
    QCOMPARE(f.channel, 1);
    // Without a timestamp there is no time to format in any mode, so dashes stand in for it.
    QCOMPARE(model.index(0, 0).data(257).toString(), QStringLiteral("--"));
    CanFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // With no filter set the proxy still hides the awaiting row, which the model itself shows.
    QCOMPARE(proxy.rowCount(), 0);
}

void tst_CanMessageModel::timeDisplayMode()
{
    CanMessageModel model(nullptr, 5, false);
    holdTimer(model);
    Tester tester(&model, kQtTest);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setTimeDisplayMode(1); // no rows yet: nothing emitted
    QCOMPARE(changed.count(), 0);
    model.appendFrames(rxRun(3));
    model.flushBufferedFrames();
    // Values outside the modes are ignored. Had -1 or 3 been taken, the call with 1 after them
    // would be a real change and emit a signal.
    model.setTimeDisplayMode(-1);
    model.setTimeDisplayMode(3);
    model.setTimeDisplayMode(1);
    QCOMPARE(changed.count(), 0);
    model.setTimeDisplayMode(2);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(2, 0));
    // One signal covers all rows and names only the two roles affected, so a view need not read
    // the others again.
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), (QList<int>{257, 267}));
}

void tst_CanMessageModel::capacityClamps_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    QTest::addRow("0 -> 1") << 0 << 1;
    QTest::addRow("-5 -> 1") << -5 << 1;
    QTest::addRow("1000000 -> 100000") << 1000000 << 100000;
}

void tst_CanMessageModel::capacityClamps()
{
    QFETCH(int, requested);
    QFETCH(int, expected);
    CanMessageModel model(nullptr, requested, false);
    holdTimer(model);
    // Three frames more than fit push out 1 to 3, so the first row is number 4 at either limit: of
    // 4 frames one stays, of 100003 the last 100000.
    model.appendFrames(rxRun(expected + 3));
    model.flushBufferedFrames();
    QCOMPARE(model.rowCount(), expected);
    QCOMPARE(model.viewFirstSequence(), 4ull);
}

// Runs the tests with a core application and no GUI; the moc output is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_CanMessageModel)
#include "tst_canmessagemodel.moc"
