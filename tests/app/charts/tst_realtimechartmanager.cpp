/*
 * Runs a RealtimeChartManager through connecting, configuring, recording and stopping, and checks
 * which samples it stores and what it announces. Rig attaches a stepped clock and logs the signals
 * and messages as text in order of arrival, so times and sequences can be compared exactly. Where
 * samples matter, recording() brings the manager to a running state with an empty log; frames then
 * go in through receiveFrames() and trackRecords() shows the result. Time moves only when a test
 * advances the clock, and the tests call tick() themselves instead of waiting for the refresh
 * timer.
 */
#include "chartfixture.h"
#include "realtimechartmanager.h"

#include <QSignalSpy>
#include <QtTest>

using ChartTest::frame;
using ChartTest::row;
using ChartTest::settings;

namespace {

// The log connections hold the address of this rig. The manager is a QObject and cannot be copied,
// so the rig cannot be either, and that address stays right while it lives.
struct Rig
{
    RealtimeChartManager manager;
    ChartTest::SteppedClock clock;
    QStringList log; // signals and messages in the order they came

    Rig()
    {
        clock.attach(manager);
        QObject::connect(&manager, &RealtimeChartManager::runningChanged, [this] { log << "runningChanged"; });
        QObject::connect(&manager, &RealtimeChartManager::connectedChanged, [this] { log << "connectedChanged"; });
        QObject::connect(&manager, &RealtimeChartManager::configurationChanged, [this] { log << "configurationChanged"; });
        QObject::connect(&manager, &RealtimeChartManager::tracksChanged, [this] { log << "tracksChanged"; });
        QObject::connect(&manager, &RealtimeChartManager::updated, [this] { log << "updated"; });
        QObject::connect(&manager, &RealtimeChartManager::operationMessage, [this](const QString &m) { log << "message " + m; });
    }
    bool apply(const QVariantList &rows, const QVariantMap &s = settings())
    {
        return manager.applyConfiguration(rows, s);
    }
    // Connects before it starts, since start() refuses otherwise. The log is emptied last, so a
    // test sees only what its own calls cause; after a refused configuration it is left as it is,
    // with the message in it.
    bool recording(const QVariantList &rows, const QVariantMap &s = settings())
    {
        manager.setConnected(true);
        if (!apply(rows, s))
            return false;
        const bool started = manager.start();
        log.clear();
        return started;
    }
    qsizetype count(int track) const { return qsizetype(manager.trackRecords().at(track).samples.size()); }
    const ChartSample &sample(int track, int i) const { return manager.trackRecords().at(track).samples.at(std::size_t(i)); }
};

// The texts are compared word for word, with the prefix "message " that the rig puts in front. A
// change of wording in the manager has to be made here too.
const QString kStart = QStringLiteral("message 正在按参数配置解析 CAN 接收数据，不依赖 DBC");
const QString kStop = QStringLiteral("message 已停止采集，曲线保留");
const QString kDisconnect = QStringLiteral("message 设备已断开，采集停止，已有数据保留");
const QString kRefused = QStringLiteral("message 请连接设备并配置参数");
const QString kApplied = QStringLiteral("message 配置已应用，旧缓存已清除；点击开始采集 CAN 数据");

} // namespace

class TestRealtimeChartManager : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        RealtimeChartManager m;
        QVERIFY(!m.isRunning());
        QVERIFY(!m.isConnected());
        QCOMPARE(m.currentSettings(), ChartParameters::defaultSettings());
        QCOMPARE(m.refreshIntervalForTest(), 50);
        QVERIFY(!m.refreshTimerActiveForTest());
        QVERIFY(m.tracks().isEmpty());
        QCOMPARE(m.now(), 0.0);
    }

    // `track` holds only what differs from the default row, which takes received standard frames
    // with identifier 0x201 and eight data bytes. An empty map therefore tests the frame alone.
    void matching_data()
    {
        QTest::addColumn<QVariantMap>("track");
        QTest::addColumn<CanFrame>("frame");
        QTest::addColumn<bool>("taken");

        const QByteArray d8 = QByteArray::fromHex("0102030405060708");
        const QByteArray d12(12, char(1));
        QTest::addRow("identifier equal") << QVariantMap{} << frame(0x201, d8) << true;
        QTest::addRow("identifier differs") << QVariantMap{} << frame(0x202, d8) << false;
        QTest::addRow("same number, extended frame") << QVariantMap{} << frame(0x201, d8, true) << false;
        QTest::addRow("extended track, extended frame") << QVariantMap{{"frameType", 1}} << frame(0x201, d8, true) << true;
        QTest::addRow("extended track, standard frame") << QVariantMap{{"frameType", 1}} << frame(0x201, d8) << false;
        // Protocol 0 takes classic and FD frames alike, 1 takes classic ones only and 2 takes FD
        // ones only.
        QTest::addRow("protocol 0, classic") << QVariantMap{{"protocol", 0}} << frame(0x201, d8) << true;
        QTest::addRow("protocol 0, FD") << QVariantMap{{"protocol", 0}} << frame(0x201, d8, false, true) << true;
        QTest::addRow("protocol 1, classic") << QVariantMap{{"protocol", 1}} << frame(0x201, d8) << true;
        QTest::addRow("protocol 1, FD") << QVariantMap{{"protocol", 1}} << frame(0x201, d8, false, true) << false;
        QTest::addRow("protocol 2, classic") << QVariantMap{{"protocol", 2}} << frame(0x201, d8) << false;
        QTest::addRow("protocol 2, FD") << QVariantMap{{"protocol", 2}} << frame(0x201, d8, false, true) << true;
        QTest::addRow("FD length 12") << QVariantMap{{"dataLength", 12}} << frame(0x201, d12, false, true) << true;
        CanFrame ch1 = frame(0x201, d8);
        ch1.channel = 1;
        // Channel -1 stands for any channel; other numbers must equal the frame's channel.
        QTest::addRow("channel -1, frame on 1") << QVariantMap{{"channel", -1}} << ch1 << true;
        QTest::addRow("channel 0, frame on 1") << QVariantMap{{"channel", 0}} << ch1 << false;
        QTest::addRow("channel 1, frame on 1") << QVariantMap{{"channel", 1}} << ch1 << true;
        QTest::addRow("channel 1, frame on 0") << QVariantMap{{"channel", 1}} << frame(0x201, d8) << false;
        QTest::addRow("dlc differs though the field fits") << QVariantMap{} << frame(0x201, d8.left(4)) << false;
        CanFrame shortData = frame(0x201, d8.left(4));
        // The dlc now matches the track, but only four bytes are there. The size of the data has
        // to be checked for itself, or decoding could read past its end.
        shortData.dlc = 8;
        QTest::addRow("data shorter than dlc") << QVariantMap{} << shortData << false;
        CanFrame remote = frame(0x201, QByteArray());
        remote.dlc = 8;
        remote.isRtr = true;
        QTest::addRow("remote frame") << QVariantMap{} << remote << false;
        // With the full eight bytes present, nothing but the remote flag can keep this frame out.
        CanFrame remoteData = frame(0x201, d8);
        remoteData.isRtr = true;
        QTest::addRow("remote flag with data") << QVariantMap{} << remoteData << false;
        CanFrame sent = frame(0x201, d8);
        sent.direction = 1;
        QTest::addRow("transmitted frame") << QVariantMap{} << sent << false;
        CanFrame error = frame(0x201, d8);
        error.isError = true;
        QTest::addRow("frame flagged with an error") << QVariantMap{} << error << true;
    }
    void matching()
    {
        QFETCH(QVariantMap, track);
        QFETCH(CanFrame, frame);
        QFETCH(bool, taken);
        Rig rig;
        QVERIFY(rig.recording({row(track)}));
        rig.manager.receiveFrames({frame});
        QCOMPARE(rig.count(0), taken ? 1 : 0);
        QVERIFY(rig.log.isEmpty()); // nothing per frame
        if (taken) {
            QCOMPARE(rig.sample(0, 0).channel, frame.channel);
            // The frame's own timestamp is stored next to the capture time, which comes from the
            // manager's clock; neither replaces the other.
            QCOMPARE(rig.sample(0, 0).hardwareTimestamp, frame.timestampUs);
            QCOMPARE(rig.sample(0, 0).segment, 1);
        }
    }

    void oneFrameFeedsTwoTracksAndStoppedBatchesAreDropped()
    {
        Rig rig;
        QVERIFY(rig.recording({row(), row({{"startByte", 2}}, 1), row({{"idHex", "300"}}, 2)}));
        rig.clock.advanceMs(7);
        rig.manager.receiveFrames({frame(0x201, QByteArray::fromHex("0102030405060708"))});
        QCOMPARE(rig.count(0), 1);
        QCOMPARE(rig.count(1), 1);
        QCOMPARE(rig.count(2), 0);
        // The bytes are 01 02 03 04 and so on, read low byte first: byte 0 gives 0x0201 = 513, and
        // the track that starts at byte 2 gives 0x0403 = 1027.
        QCOMPARE(rig.sample(0, 0).value, double(0x0201));
        QCOMPARE(rig.sample(1, 0).value, double(0x0403));
        QCOMPARE(rig.sample(0, 0).captureTime, rig.sample(1, 0).captureTime); // one now() per frame
        QCOMPARE(rig.sample(0, 0).captureTime, 0.007);
        rig.manager.stop();
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 0))});
        // sampleCount() adds up the tracks, 1 + 1 + 0. It is still 2, so the frame that came after
        // stop() was not stored, and stop() itself threw nothing away.
        QCOMPARE(rig.manager.sampleCount(), 2);

        // Connected and configured but never started: a manager in this state must not store
        // frames either.
        Rig idle;
        idle.manager.setConnected(true);
        QVERIFY(idle.apply({row()}));
        idle.manager.receiveFrames({frame(0x201, QByteArray(8, 0))});
        QCOMPARE(idle.manager.sampleCount(), 0);
    }

    void spacing()
    {
        Rig rig;
        QVERIFY(rig.recording({row()}, settings({{"sampleIntervalMs", "100"}})));
        for (int i = 0; i < 100; ++i) { // a frame every 10 ms for one second
            rig.manager.receiveFrames({frame(0x201, QByteArray(8, char(i)))});
            rig.clock.advanceMs(10);
        }
        // Frames come at 0, 10, ... 990 ms and are taken at 0, 100, ... 900 ms, ten in all. A gap
        // of exactly the interval is enough; if it had to be longer, the second sample would come
        // at 110 ms.
        QCOMPARE(rig.count(0), 10);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(rig.sample(0, i).captureTime, i * 0.1);
    }

    void failedDecodeKeepsTheLastCaptureTime()
    {
        Rig rig;
        QVERIFY(rig.recording({row({{"type", 2}, {"bits", 16}})}, settings({{"sampleIntervalMs", 100}})));
        // Type 2 with 16 bits is read as a half-precision float, low byte first: 0x3C00 is 1.0,
        // 0x7C00 is infinity and 0x4000 is 2.0.
        rig.manager.receiveFrames({frame(0x201, QByteArray::fromHex("003C000000000000"))}); // 1.0 at 0
        rig.clock.advanceMs(100);
        rig.manager.receiveFrames({frame(0x201, QByteArray::fromHex("007C000000000000"))}); // infinity at 0.1
        rig.clock.advanceMs(50);
        rig.manager.receiveFrames({frame(0x201, QByteArray::fromHex("0040000000000000"))}); // 2.0 at 0.15
        // Infinity is not stored and must not count as the last capture. If it did, the frame at
        // 0.15 s would come only 50 ms later and be held back by the 100 ms interval; measured
        // from 0 it is 150 ms and is taken.
        QCOMPARE(rig.count(0), 2);
        QCOMPARE(rig.sample(0, 1).captureTime, 0.15);
        QCOMPARE(rig.sample(0, 1).value, 2.0);
    }

    void countTrimming()
    {
        Rig rig;
        QVERIFY(rig.recording({row(), row({}, 1)}, settings({{"maxSamples", 100}})));
        QList<CanFrame> batch;
        for (int i = 0; i < 101; ++i)
            batch << frame(0x201, QByteArray(1, char(i)) + QByteArray(7, 0));
        // The whole batch arrives at one clock time, so age plays no part and the trimming goes by
        // count alone.
        rig.manager.receiveFrames(batch);
        QCOMPARE(rig.count(0), 100);
        QCOMPARE(rig.sample(0, 0).value, 1.0); // the oldest went
        QCOMPARE(rig.sample(0, 99).value, 100.0);
        // The limit of 100 holds for each track and not for their sum, so two tracks keep 200.
        QCOMPARE(rig.manager.sampleCount(), 200);
    }

    void ageTrimming_data()
    {
        QTest::addColumn<qint64>("laterNs");
        QTest::addColumn<int>("kept");
        // The product is 60,000,000,000 ns, more than 32 bits can hold, so the first factor has to
        // be a qint64.
        QTest::addRow("exactly the retention older stays") << qint64(60) * 1000000000 << 2;
        QTest::addRow("a nanosecond more goes") << qint64(60) * 1000000000 + 1 << 1;
    }
    void ageTrimming()
    {
        QFETCH(qint64, laterNs);
        QFETCH(int, kept);
        Rig rig;
        QVERIFY(rig.recording({row()}));
        rig.clock.advanceMs(500);
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 1))});
        rig.clock.advanceNs(laterNs);
        // No tick() follows: receiving the new frame is enough to drop the sample that has grown
        // too old.
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 2))});
        QCOMPARE(rig.count(0), kept);
    }

    void tickTrimsAndAnnounces()
    {
        Rig rig;
        QVERIFY(rig.recording({row()}, settings({{"retentionSeconds", 10}})));
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 1))});
        rig.manager.tick(); // the new sample makes the cache dirty
        QCOMPARE(rig.log, (QStringList{"tracksChanged", "updated"}));
        rig.log.clear();
        // Nothing was stored or trimmed since the last tick, so the track list is not announced
        // again, while "updated" still comes to move the time axis on.
        rig.manager.tick();
        QCOMPARE(rig.log, QStringList{"updated"});
        rig.log.clear();
        // The sample was captured at 0 and the retention is 10 s, so at 10.001 s it is one
        // millisecond too old. Removing it changes the cache, which brings "tracksChanged" back
        // for one tick.
        rig.clock.advanceMs(10001);
        rig.manager.tick(); // trims the sample
        QCOMPARE(rig.count(0), 0);
        rig.manager.tick();
        QCOMPARE(rig.log, (QStringList{"tracksChanged", "updated", "updated"}));
    }

    void runsContinueOneTimeAxis()
    {
        Rig rig;
        QVERIFY(rig.recording({row()}));
        rig.clock.advanceMs(1000);
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 1))});
        // 1,500,123 ns on top of the first second make 1.001500123 s. Counting whole milliseconds
        // would lose the end of it, and the next run would begin before this one stopped.
        rig.clock.advanceNs(1500000 + 123); // 1.5 ms and a bit, below a whole millisecond
        rig.manager.stop();
        const double stoppedAt = rig.manager.now();
        QCOMPARE(stoppedAt, 1.001500123);
        rig.clock.advanceMs(60000); // the pause leaves no gap
        // now() stands still while stopped, and the next run goes on from there, so capture times
        // never go back across runs. The segment number is what tells the two runs apart.
        QCOMPARE(rig.manager.now(), stoppedAt);
        QVERIFY(rig.manager.start());
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 2))});
        QCOMPARE(rig.count(0), 2);
        QCOMPARE(rig.sample(0, 1).captureTime, stoppedAt);
        QVERIFY(rig.sample(0, 1).captureTime >= rig.sample(0, 0).captureTime);
        QCOMPARE(rig.sample(0, 0).segment, 1);
        QCOMPARE(rig.sample(0, 1).segment, 2);

        rig.clock.advanceMs(2000);
        rig.manager.clear(); // time begins again at 0, the segment keeps counting
        QCOMPARE(rig.manager.now(), 0.0);
        rig.clock.advanceMs(250);
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 3))});
        QCOMPARE(rig.count(0), 1);
        QCOMPARE(rig.sample(0, 0).captureTime, 0.25);
        QCOMPARE(rig.sample(0, 0).segment, 2);
        // The samples of segments 1 and 2 are partly gone, yet the next run gets 3: clear() resets
        // the time but not the numbering.
        rig.manager.stop();
        QVERIFY(rig.manager.start());
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 4))});
        QCOMPARE(rig.sample(0, 1).segment, 3);
    }

    void firstFrameAfterStartOrClearIsTaken()
    {
        // The clock never moves in this test, so with an interval of 60 s a second frame can only
        // be taken if start() or clear() has forgotten the last capture. The counts go 1, 2 and,
        // after the clearing, 1 again.
        Rig rig;
        QVERIFY(rig.recording({row()}, settings({{"sampleIntervalMs", 60000}})));
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 1))});
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 2))});
        QCOMPARE(rig.count(0), 1);
        rig.manager.stop();
        QVERIFY(rig.manager.start());
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 3))});
        QCOMPARE(rig.count(0), 2);
        rig.manager.clear();
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 4))});
        QCOMPARE(rig.count(0), 1);
    }

    void lifecycleOrder()
    {
        Rig rig;
        rig.manager.setConnected(true);
        QCOMPARE(rig.log, QStringList{"connectedChanged"});
        // Setting the state it already has is silent, so "connectedChanged" always stands for a
        // real change.
        rig.manager.setConnected(true);
        QCOMPARE(rig.log, QStringList{"connectedChanged"});
        QVERIFY(rig.apply({row()}));
        rig.log.clear();

        QVERIFY(rig.manager.start());
        QVERIFY(rig.manager.refreshTimerActiveForTest());
        QCOMPARE(rig.log, (QStringList{"runningChanged", kStart}));
        rig.log.clear();
        // Starting a running manager reports success but announces nothing and leaves the run
        // alone.
        QVERIFY(rig.manager.start());
        QVERIFY(rig.log.isEmpty());

        rig.manager.clear();
        QCOMPARE(rig.log, (QStringList{"tracksChanged", "updated"}));
        QVERIFY(rig.manager.isRunning());
        rig.log.clear();

        rig.manager.stop();
        QVERIFY(!rig.manager.refreshTimerActiveForTest());
        // The running state changes first and the message comes last, so a listener to the later
        // signals already finds the manager stopped.
        QCOMPARE(rig.log, (QStringList{"runningChanged", "tracksChanged", "updated", kStop}));
        rig.log.clear();
        rig.manager.stop();
        QVERIFY(rig.log.isEmpty());

        QVERIFY(rig.manager.start());
        rig.log.clear();
        rig.manager.setConnected(false);
        // A lost connection first goes through the whole stop sequence, then adds its own message.
        // "connectedChanged" comes last, when the recording has already ended.
        QCOMPARE(rig.log, (QStringList{"runningChanged", "tracksChanged", "updated", kStop, kDisconnect, "connectedChanged"}));
        QVERIFY(!rig.manager.isRunning());
        rig.log.clear();

        rig.manager.setConnected(true);
        rig.manager.setConnected(false); // stopped: the message still comes
        QCOMPARE(rig.log, (QStringList{"connectedChanged", kDisconnect, "connectedChanged"}));
        rig.log.clear();
        rig.manager.setConnected(false);
        QVERIFY(rig.log.isEmpty());
    }

    void connectedPropertyWritesThroughSetConnected()
    {
        Rig rig;
        // setProperty() returns true only for a declared, writable property; for an unknown name
        // it would add a dynamic one and return false. The logged signal shows that the write
        // reached the setter.
        QVERIFY(rig.manager.setProperty("connected", true));
        QVERIFY(rig.manager.isConnected());
        QCOMPARE(rig.log, QStringList{"connectedChanged"});
    }

    void startRefused_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("tracks");
        QTest::addRow("not connected") << false << 1;
        QTest::addRow("no track") << true << 0;
    }
    void startRefused()
    {
        QFETCH(bool, connected);
        QFETCH(int, tracks);
        Rig rig;
        rig.manager.setConnected(connected);
        QVariantList rows;
        for (int i = 0; i < tracks; ++i)
            rows << row({}, i);
        // Configuring works without a connection and with an empty list of rows; it is start()
        // that refuses, with one message and no "runningChanged".
        QVERIFY(rig.apply(rows));
        rig.log.clear();
        QVERIFY(!rig.manager.start());
        QCOMPARE(rig.log, QStringList{kRefused});
        QVERIFY(!rig.manager.isRunning());
    }

    void sampleRate()
    {
        Rig rig;
        QVERIFY(rig.recording({row()}));
        for (int i = 0; i < 999; ++i) {
            rig.manager.receiveFrames({frame(0x201, QByteArray(8, 1))});
            rig.clock.advanceMs(1);
        }
        // 999 samples have come in, but the rate is worked out only once a full second has passed,
        // so it still reads 0.
        rig.manager.tick(); // at 999 ms: still the first second
        QCOMPARE(rig.manager.currentSampleRate(), 0.0);
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 1))});
        rig.clock.advanceMs(1);
        rig.manager.tick(); // 1000 samples over exactly 1.0 s
        QCOMPARE(rig.manager.currentSampleRate(), 1000.0);
        for (int i = 0; i < 500; ++i) {
            rig.manager.receiveFrames({frame(0x201, QByteArray(8, 1)), frame(0x201, QByteArray(8, 1))});
            rig.clock.advanceMs(4);
        }
        // The tick that gave 1000 also began a new count. These are 500 * 2 samples over 500 * 4
        // ms, so 500 per second; counting from the start would give 2000 over 3 s, about 667.
        rig.manager.tick(); // 1000 samples over 2.0 s
        QCOMPARE(rig.manager.currentSampleRate(), 500.0);
        rig.manager.stop();
        QCOMPARE(rig.manager.currentSampleRate(), 0.0);
        // A new run measures from its own start. Half a second is too short for a rate, and
        // nothing is carried over from the run before.
        QVERIFY(rig.manager.start());
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 1))});
        rig.clock.advanceMs(500);
        rig.manager.tick();
        QCOMPARE(rig.manager.currentSampleRate(), 0.0);
    }

    void trackLists()
    {
        Rig rig;
        QVERIFY(rig.recording({row({{"type", 1}, {"bits", 8}}), row({}, 1)}));
        QVariantList tracks = rig.manager.tracks();
        QCOMPARE(tracks.size(), 2);
        // Before the first sample the value reads 0.0, which could be taken for a measured zero,
        // so `hasValue` is what tells the two apart.
        QCOMPARE(tracks[0].toMap().value("hasValue"), QVariant(false));
        QCOMPARE(tracks[0].toMap().value("value"), QVariant(0.0));
        QCOMPARE(tracks[0].toMap().value("raw"), QVariant(QString()));
        // Two frames, so that the list has to show the latest. The first track reads one signed
        // byte, and 0xFF is -1; the second reads FF 00 low byte first without a sign, which is
        // 255.
        rig.manager.receiveFrames({frame(0x201, QByteArray::fromHex("FE00000000000000"))});
        rig.manager.receiveFrames({frame(0x201, QByteArray::fromHex("FF00000000000000"))});
        tracks = rig.manager.tracks();
        QCOMPARE(tracks[0].toMap().value("hasValue"), QVariant(true));
        QCOMPARE(tracks[0].toMap().value("value").toDouble(), -1.0);
        QCOMPARE(tracks[0].toMap().value("raw").toString(), QStringLiteral("-1"));
        QCOMPARE(tracks[1].toMap().value("raw").toString(), QStringLiteral("255"));
        QCOMPARE(tracks[1].toMap().value("source").toString(), QStringLiteral("Byte 0\u20131 / bit 0 / 16 位 / LE"));

        rig.log.clear();
        rig.manager.setSignalVisible(QStringLiteral("1"), false);
        QCOMPARE(rig.log, (QStringList{"tracksChanged", "updated"}));
        QCOMPARE(rig.manager.tracks()[1].toMap().value("visible"), QVariant(false));
        // Visibility lives in the configuration as well as in the track list, so what is hidden
        // here stays hidden when the configuration is read back. The configuration carries the
        // settings only and no live values such as `hasValue`.
        QCOMPARE(rig.manager.configuration()[1].toMap().value("visible"), QVariant(false));
        QCOMPARE(rig.manager.configuration()[0].toMap().value("visible"), QVariant(true));
        QVERIFY(!rig.manager.configuration()[0].toMap().contains("hasValue"));
        rig.log.clear();
        rig.manager.setSignalVisible(QStringLiteral("1"), false); // unchanged, still announced
        QCOMPARE(rig.log, (QStringList{"tracksChanged", "updated"}));
        rig.log.clear();
        // The key is the row number as text. One that fits no track is ignored without a signal.
        rig.manager.setSignalVisible(QStringLiteral("7"), true);
        QVERIFY(rig.log.isEmpty());
    }

    void applyEffects()
    {
        Rig rig;
        QVERIFY(rig.recording({row()}));
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 1))});
        QVariantMap extra = settings({{"refreshMs", "16.0"}, {"maxSamples", "500"}});
        extra.insert("note", "kept");
        // Identifiers are brought to one form, upper case without prefix or leading zeros: "0x01a"
        // becomes "1A", and "000" keeps a single "0" instead of ending up empty.
        const QVariantList rows{row({{"idHex", "0x01a"}}), row({{"idHex", "000"}, {"startByte", 2}, {"startBit", 4}, {"bits", 12}, {"endian", 1}}, 1)};
        QVERIFY(rig.apply(rows, extra));
        // Applying to a running manager goes through the stop sequence first, then clears the
        // cache and only then announces the new configuration. Samples of the old tracks are gone
        // before anyone reads the new ones.
        QCOMPARE(rig.log, (QStringList{"runningChanged", "tracksChanged", "updated", kStop,
                                       "tracksChanged", "updated", "configurationChanged", kApplied}));
        QVERIFY(!rig.manager.isRunning());
        QCOMPARE(rig.manager.sampleCount(), 0);
        QCOMPARE(rig.manager.currentSettings(), extra); // stored verbatim
        // "500" stays text in the stored settings, and the extra "note" stays too, although the
        // manager works with numbers: "16.0" gives the 16 ms interval below.
        QCOMPARE(rig.manager.currentSettings().value("maxSamples").typeId(), int(QMetaType::QString));
        QCOMPARE(rig.manager.refreshIntervalForTest(), 16);
        const QVariantList config = rig.manager.configuration();
        QCOMPARE(config[0].toMap().value("key"), QVariant(QStringLiteral("0")));
        QCOMPARE(config[1].toMap().value("key"), QVariant(QStringLiteral("1")));
        QCOMPARE(config[0].toMap().value("idHex"), QVariant(QStringLiteral("1A")));
        QCOMPARE(config[1].toMap().value("idHex"), QVariant(QStringLiteral("0")));
        // 12 bits from bit 4 of byte 2 reach bit 16 counted from that byte, so the text names two
        // bytes, 2 and 3.
        QCOMPARE(config[1].toMap().value("source"), QVariant(QStringLiteral("Byte 2\u20133 / bit 4 / 12 位 / BE")));
        QCOMPARE(rig.manager.trackRecords()[0].id, quint32(0x1A));

        // The texts of the dialog are read as their whole numbers.
        QVERIFY(rig.apply({row({{"startByte", "2"}, {"bits", "1.6e1"}, {"factor", "0.5"}})}, settings({{"sampleIntervalMs", "0"}})));
        QCOMPARE(rig.manager.trackRecords()[0].startByte, 2);
        QCOMPARE(rig.manager.trackRecords()[0].bits, 16);
        QCOMPARE(rig.manager.trackRecords()[0].factor, 0.5);
    }

    void refusedApplyChangesNothing()
    {
        Rig rig;
        QVERIFY(rig.recording({row()}));
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 1))});
        const QVariantList configBefore = rig.manager.configuration();
        // One row out of range refuses the whole call. The refresh time of 20 ms would be valid by
        // itself, but the interval stays at 50, so the check comes before anything is taken over.
        QVERIFY(!rig.apply({row({{"bits", 0}})}, settings({{"refreshMs", 20}})));
        // The message counts rows from 1, while keys and track positions count from 0. It is the
        // only entry: the recording goes on without a stop, and the sample it holds is kept.
        QCOMPARE(rig.log, QStringList{QStringLiteral("message 第 1 行：整数参数或枚举超出有效范围")});
        QVERIFY(rig.manager.isRunning());
        QCOMPARE(rig.manager.sampleCount(), 1);
        QCOMPARE(rig.manager.configuration(), configBefore);
        QCOMPARE(rig.manager.currentSettings(), settings());
        QCOMPARE(rig.manager.refreshIntervalForTest(), 50);
    }
};

QTEST_GUILESS_MAIN(TestRealtimeChartManager)
#include "tst_realtimechartmanager.moc"
