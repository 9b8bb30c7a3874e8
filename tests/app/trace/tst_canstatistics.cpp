/*
 * Checks the bus statistics kept by CanStatistics: estimated frame lengths, frame rates and bus
 * load, controller state, the most frequent identifiers, and the signals that announce changes.
 * Apart from the static length estimate, a test builds its own object, feeds it batches of frames
 * and then calls the calculation or timer slot directly instead of waiting for real time. That
 * order matters, because rates, percentages and notifications come only with the call that follows
 * the batches. Some tests also preset or read members of the object, to reach counter values and
 * timer states that signals alone do not show.
 */
#include "canstatistics.h"
#include "tracetestutil.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QtTest>

using TraceTest::rx;

class tst_CanStatistics : public QObject
{
    Q_OBJECT

private slots:
    void frameBits_data();
    void frameBits();
    void ratesAndLoad_data();
    void ratesAndLoad();
    void controllerState();
    void topFive();
    void countersPast2to31();
    void notificationCoalescing();
    void notificationOnTheTickGrid();
    void clearData();

private:
    // The payload stays empty whatever dlc says, so the expected lengths can only come from the
    // dlc and the flags. Combinations that no bus carries, such as rtr together with fd, can be
    // built as well.
    static CanFrame bitsFrame(bool error, bool fd, bool ext, bool rtr, int dlc)
    {
        CanFrame f = rx(1, 1, QByteArray());
        f.isError = error;
        f.isFd = fd;
        f.isExtended = ext;
        f.isRtr = rtr;
        f.dlc = quint8(dlc);
        return f;
    }
};

void tst_CanStatistics::frameBits_data()
{
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<int>("bits");
    // An error frame counts 20 bits whatever its other flags and its length say. The other rows
    // add up as 47 bits of overhead, 20 more for an extended identifier and 8 per data byte: 47 +
    // 20 + 64 * 8 = 579 for the next one.
    QTest::addRow("error") << bitsFrame(true, true, true, false, 64) << 20;
    QTest::addRow("fd ext 64") << bitsFrame(false, true, true, false, 64) << 579;
    QTest::addRow("fd std 0") << bitsFrame(false, true, false, false, 0) << 47;
    QTest::addRow("classic std 8") << bitsFrame(false, false, false, false, 8) << 111;
    // A classic frame holds at most 8 data bytes, so dlc 12 gives 47 + 8 * 8 = 111 and not 143.
    QTest::addRow("classic dlc 12 counts 8") << bitsFrame(false, false, false, false, 12) << 111;
    // A remote frame carries no data, so its dlc of 8 adds nothing: 47 bits, or 67 with the
    // extended identifier. On an fd frame the flag is ignored and the 8 bytes count again.
    QTest::addRow("classic rtr std") << bitsFrame(false, false, false, true, 8) << 47;
    QTest::addRow("classic rtr ext") << bitsFrame(false, false, true, true, 8) << 67;
    QTest::addRow("rtr on fd ignored") << bitsFrame(false, true, false, true, 8) << 111;
}

void tst_CanStatistics::frameBits()
{
    QFETCH(CanFrame, frame);
    QFETCH(int, bits);
    QCOMPARE(CanStatistics::estimateFrameBits(frame), bits);
}

void tst_CanStatistics::ratesAndLoad_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("dlc");
    QTest::addColumn<quint32>("bitRate");
    QTest::addColumn<qint64>("elapsedNs");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("load");
    // 111 000 bits in one second against 500 000 bit/s is 22.2 %, shown as 22.
    QTest::addRow("1000 x 111 bits at 500k") << 1000 << 8 << 500000u << qint64(1000000000) << 1000 << 22;
    // 1200 x 111 = 133 200 bits against 125 000 bit/s reads 106 %, shown as 100.
    QTest::addRow("clamped at 100") << 1200 << 8 << 125000u << qint64(1000000000) << 1200 << 100;
    QTest::addRow("classic dlc 12 counts 8 bytes") << 1000 << 12 << 500000u << qint64(1000000000) << 1000 << 22;
    // Without a bit rate there is nothing to divide by, so the load stays 0 while the frame rate
    // is still worked out.
    QTest::addRow("bit rate 0") << 10 << 8 << 0u << qint64(1000000000) << 10 << 0;
    // 3 / 2 = 1.5 frames per second rounds to 2. The load is 333 bits out of a possible 1 000 000
    // in two seconds, which rounds to 0.
    QTest::addRow("3 frames in 2 s rounds up") << 3 << 8 << 500000u << qint64(2000000000) << 2 << 0;
}

void tst_CanStatistics::ratesAndLoad()
{
    QFETCH(int, frames);
    QFETCH(int, dlc);
    QFETCH(quint32, bitRate);
    QFETCH(qint64, elapsedNs);
    QFETCH(int, rate);
    QFETCH(int, load);
    CanStatistics stats;
    stats.nominalBitRate = bitRate;
    QList<CanFrame> batch;
    for (int i = 0; i < frames; ++i) {
        // The payload is capped at 8 bytes while dlc keeps 12, the case that must be counted as 8
        // bytes.
        CanFrame f = rx(1, 1, QByteArray(qMin(dlc, 8), 0));
        f.dlc = quint8(dlc);
        f.hasControllerState = false;
        batch << f;
    }
    stats.onFramesReceivedBatch(batch);
    QSignalSpy rates(&stats, &CanStatistics::rateChanged);
    // No rate can be formed over zero or negative time, so these calls must neither signal nor use
    // up the counted frames; the valid call below still sees the whole batch.
    stats.calculateRatesForElapsed(0); // carries over
    stats.calculateRatesForElapsed(-5);
    QCOMPARE(rates.count(), 0);
    stats.calculateRatesForElapsed(elapsedNs);
    QCOMPARE(rates.count(), 1);
    QCOMPARE(stats.rxRate(), rate);
    QCOMPARE(stats.txRate(), 0);
    QCOMPARE(stats.busLoad(), load);
    // A calculation uses up the counts of its period, so a second one without new frames reads 0.
    stats.calculateRatesForElapsed(elapsedNs);
    QCOMPARE(stats.rxRate(), 0);
}

void tst_CanStatistics::controllerState()
{
    CanStatistics stats;
    auto state = [](int node, int tec, int errors) {
        CanFrame f = rx(1, 1);
        f.nodeState = quint8(node);
        f.tec = quint8(tec);
        f.rec = quint8(tec + 1);
        f.errorCode = quint8(errors);
        return f;
    };
    // Within one batch the worse node state wins over the later one (2 before 1), and the error
    // bits are combined: 1 | 16 = 17, which the text shows as two joined names.
    stats.onFramesReceivedBatch({state(2, 10, 1), state(1, 20, 16)});
    QCOMPARE(stats.nodeState(), 2);
    QCOMPARE(stats.tec(), 20);
    QCOMPARE(stats.rec(), 21);
    QCOMPARE(stats.lastErrorCode(), 17);
    QCOMPARE(stats.lastErrorCodeStr(), QStringLiteral("填充|CRC错"));
    QCOMPARE(stats.nodeStateStr(), QStringLiteral("Passive"));
    QVERIFY(stats.isErrorPassive());
    // A frame without controller state is counted but must leave the state and the error code as
    // they were.
    CanFrame plain = rx(1, 1);
    plain.hasControllerState = false;
    stats.onFramesReceivedBatch({plain});
    QCOMPARE(stats.nodeState(), 2);
    QCOMPARE(stats.lastErrorCode(), 17);
    // Error bits are combined within a batch only: a new batch with code 0 clears the 17.
    stats.onFramesReceivedBatch({state(0, 3, 0)});
    QCOMPARE(stats.lastErrorCode(), 0);
    QCOMPARE(stats.lastErrorCodeStr(), QStringLiteral("无错误"));
    QCOMPARE(stats.nodeStateStr(), QStringLiteral("Active"));
    QCOMPARE(stats.rxCount(), 4ll);
}

void tst_CanStatistics::topFive()
{
    CanStatistics stats;
    QSignalSpy changed(&stats, &CanStatistics::top5ListChanged);
    // With nothing counted there is no list to announce.
    stats.updateTop5Statistics();
    QCOMPARE(changed.count(), 0);
    CanFrame ext = rx(0x123, 1);
    ext.isExtended = true;
    // 0x123 std + ext share one entry; 3 of 7 frames = 42.86 % -> 43 %.
    stats.onFramesReceivedBatch({rx(0x123, 1), ext, rx(0x7DF, 1), rx(0x7DF, 1)});
    CanFrame tx = rx(0x123, 1);
    tx.direction = 1;
    // Transmitted frames enter the same totals, which makes 7 frames: 2 / 7 = 28.57 % reads 29 %
    // and 1 / 7 reads 14 %. 0x5 and 0x6 tie, so either may come third, and the unused fifth place
    // is filled with a placeholder.
    stats.onFramesTransmittedBatch({tx, rx(0x5, 1), rx(0x6, 1)});
    stats.updateTop5Statistics();
    QCOMPARE(stats.top5List(),
             (QStringList{"0X123  -  43%", "0X7DF  -  29%", stats.top5List().at(2), stats.top5List().at(3),
                          "---  -  0%"}));
    QVERIFY(stats.top5List().at(2) == "0X5  -  14%" || stats.top5List().at(2) == "0X6  -  14%");

    // Many ids: distinct counts come out in descending order.
    QList<CanFrame> many;
    // Identifier 0x400 + n occurs n times, so 0x428 leads with 40 frames and 0x424 is fifth with
    // 36, well above the counts left from the first part.
    for (quint32 id = 1; id <= 40; ++id) {
        for (quint32 n = 0; n < id; ++n)
            many << rx(0x400 + id, 1);
    }
    stats.onFramesReceivedBatch(many);
    stats.updateTop5Statistics();
    QCOMPARE(stats.top5List().at(0).left(5), QStringLiteral("0X428"));
    QCOMPARE(stats.top5List().at(1).left(5), QStringLiteral("0X427"));
    QCOMPARE(stats.top5List().at(4).left(5), QStringLiteral("0X424"));

    // An identifier not seen in this period keeps its place among the five.
    stats.onFramesReceivedBatch({rx(0x401, 1)});
    // The ranking uses the totals since the last clear: 0x401 now has 2 frames against 36 for the
    // fifth place.
    stats.updateTop5Statistics();
    QCOMPARE(stats.top5List().at(0).left(5), QStringLiteral("0X428"));
    QCOMPARE(stats.top5List().at(4).left(5), QStringLiteral("0X424"));

    stats.clearData();
    QVERIFY(stats.top5List().isEmpty());
    stats.onFramesReceivedBatch({rx(1, 1)});
    stats.updateTop5Statistics();
    QCOMPARE(stats.top5List().size(), 5);
    QCOMPARE(stats.top5List().first(), QStringLiteral("0X1  -  100%"));
}

void tst_CanStatistics::countersPast2to31()
{
    CanStatistics stats;
    // The counters are preset because feeding this many frames is not practical. Two more frames
    // take the total from 2^32 - 1 to 2^32 + 1 and 0x100 to 2^31 + 2, where 32-bit counters would
    // wrap or turn negative and spoil both shares of 50 %.
    stats.m_idCounts.insert(0x100, quint64(1) << 31);
    stats.m_idCounts.insert(0x200, (quint64(1) << 31) - 1);
    stats.m_countedTotal = (quint64(1) << 32) - 1;
    stats.m_top5Ids = {0x100, 0x200};
    stats.onFramesReceivedBatch({rx(0x100, 1), rx(0x100, 1)});
    stats.updateTop5Statistics();
    QCOMPARE(stats.m_countedTotal, (quint64(1) << 32) + 1);
    QCOMPARE(stats.m_idCounts.value(0x100), (quint64(1) << 31) + 2);
    QCOMPARE(stats.top5List().at(0), QStringLiteral("0X100  -  50%"));
    QCOMPARE(stats.top5List().at(1), QStringLiteral("0X200  -  50%"));
}

void tst_CanStatistics::notificationCoalescing()
{
    CanStatistics stats;
    QSignalSpy statsSpy(&stats, &CanStatistics::statsChanged);
    QSignalSpy countSpy(&stats, &CanStatistics::countChanged);
    // An empty batch must not start a timer or light an indicator.
    stats.onFramesReceivedBatch({});
    stats.onFramesTransmittedBatch({});
    QVERIFY(!stats.m_notifyTimer.isActive());
    QVERIFY(!stats.m_activityTimer->isActive());
    QVERIFY(!stats.isReceiving());

    // Eleven batches leave one pending notification. The event loop does not run in between, so
    // the timer cannot fire before the checks.
    for (int i = 0; i < 10; ++i)
        stats.onFramesReceivedBatch({rx(1, 1)});
    stats.onFramesTransmittedBatch({rx(2, 1)});
    QVERIFY(stats.isReceiving());
    QVERIFY(stats.isTransmitting());
    QVERIFY(stats.m_notifyTimer.isActive());
    QCOMPARE(statsSpy.count(), 0);
    // The ticks, called as the timers would.
    stats.m_notifyTimer.stop();
    stats.onNotifyTimer();
    QCOMPARE(statsSpy.count(), 1);
    QCOMPARE(countSpy.count(), 1);
    // Switching the lights off is a change of its own and is signalled once.
    stats.resetActivityLights();
    QVERIFY(!stats.isReceiving());
    QVERIFY(!stats.isTransmitting());
    QCOMPARE(statsSpy.count(), 2);
    stats.resetActivityLights(); // nothing lit: silent
    QCOMPARE(statsSpy.count(), 2);
    QCOMPARE(stats.txCount(), 1ll);
    QCOMPARE(stats.rxCount(), 10ll);
}

// The figures change together with the other 50 ms ticks: the notification is due on a
// 50 ms boundary of the steady clock, at most 50 ms after the batch, and later batches do
// not move it.
void tst_CanStatistics::notificationOnTheTickGrid()
{
    CanStatistics stats;
    const qint64 before = QDeadlineTimer::current().deadline();
    // The batch is handled at some millisecond between the two clock readings, so it is enough
    // that one of them fits. Handled at 1234, for example, it needs an interval of 16 to be due at
    // 1250.
    stats.onFramesReceivedBatch({rx(1, 1)});
    const qint64 after = QDeadlineTimer::current().deadline();
    QVERIFY(stats.m_notifyTimer.isActive());
    QVERIFY(stats.m_notifyTimer.isSingleShot());
    const int interval = stats.m_notifyTimer.interval();
    QVERIFY(interval >= 1 && interval <= 50);
    bool onBoundary = false;
    for (qint64 at = before; at <= after; ++at)
        onBoundary = onBoundary || (at + interval) % 50 == 0;
    QVERIFY2(onBoundary, qPrintable(QStringLiteral("due at %1 + %2 ms").arg(before).arg(interval)));
    stats.onFramesReceivedBatch({rx(2, 1)});
    QCOMPARE(stats.m_notifyTimer.interval(), interval);
}

void tst_CanStatistics::clearData()
{
    CanStatistics stats;
    stats.nominalBitRate = 250000;
    stats.onFramesReceivedBatch({rx(1, 1)});
    stats.calculateRatesForElapsed(1000000000);
    // One shared list records the order across the four signals, which separate spies could not
    // show.
    QStringList order;
    connect(&stats, &CanStatistics::statsChanged, this, [&] { order << "stats"; });
    connect(&stats, &CanStatistics::countChanged, this, [&] { order << "count"; });
    connect(&stats, &CanStatistics::rateChanged, this, [&] { order << "rate"; });
    connect(&stats, &CanStatistics::top5ListChanged, this, [&] { order << "top5"; });
    stats.clearData();
    QCOMPARE(order, (QStringList{"stats", "count", "rate", "top5"}));
    // The bit rate is a setting and not a statistic, so clearing keeps it.
    QCOMPARE(stats.nominalBitRate, 250000u);
    QCOMPARE(stats.rxCount(), 0ll);
    QCOMPARE(stats.rxRate(), 0);
    QVERIFY(!stats.isReceiving());
}

// A core application without a GUI is enough, and it provides the event dispatcher that the timers
// need.
QTEST_GUILESS_MAIN(tst_CanStatistics)
#include "tst_canstatistics.moc"
