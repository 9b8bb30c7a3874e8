#include "canaggregatemodel.h"
#include "canmessagemodel.h"
#include "traceroles.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

// The grouped view of a whole trace built apart from the model (on a worker) and swapped in:
// the same rows, order, counts and texts as the model's own grouping and as the trace fed
// frame by frame, and a preparation taken only for the very list it was built from.

namespace {

constexpr auto kQtTest = QAbstractItemModelTester::FailureReportingMode::QtTest;

// Random traces over `ids` identifiers on two channels, of every kind, with awaiting
// transmits (never counted), repeated timestamps and payloads of changing length.
QList<CanFrame> randomTrace(quint32 seed, int count, quint32 ids)
{
    QRandomGenerator random(seed);
    QList<CanFrame> frames;
    quint64 ts = 1000;
    for (int i = 0; i < count; ++i) {
        CanFrame f;
        ts += random.bounded(3) * 100;
        f.timestampUs = ts;
        f.canId = random.bounded(ids);
        f.channel = int(random.bounded(2));
        f.isExtended = random.bounded(3) == 0;
        f.isFd = random.bounded(5) == 0;
        f.isRtr = !f.isFd && random.bounded(20) == 0;
        f.isError = random.bounded(50) == 0;
        f.direction = quint8(random.bounded(4) == 0 ? 1 : 0);
        f.status = f.direction == 1 ? int(random.bounded(3)) : TxStatus::Received;
        const int length = f.isRtr ? 0 : int(random.bounded(f.isFd ? 65 : 9));
        f.dlc = quint8(length);
        for (int b = 0; b < length; ++b)
            f.data.append(char(random.bounded(4)));
        frames.append(f);
    }
    return frames;
}

// Every row as the view reads it, one text per role; the byte highlights apart.
QStringList rows(const CanAggregateModel &m, bool withHighlights)
{
    QStringList out;
    const QList<int> roles = CanMessageModel::frameRoleNames().keys();
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList cells;
        for (const int role : roles) {
            if (role == TraceRole::ByteHighlights && !withHighlights)
                continue;
            const QVariant v = m.index(r, 0).data(role);
            cells << QString::number(role) + QLatin1Char('=')
                    + (v.typeId() == QMetaType::QVariantList ? QString::number(v.toList().size()) : v.toString());
        }
        out << cells.join(QLatin1Char(' '));
    }
    return out;
}

QStringList allModes(CanAggregateModel &m, bool withHighlights)
{
    QStringList out;
    for (const int mode : {CanMessageModel::AbsoluteTime, CanMessageModel::RelativeTime,
                           CanMessageModel::DeltaTime}) {
        m.setTimeDisplayMode(mode);
        out << rows(m, withHighlights);
    }
    m.setTimeDisplayMode(CanMessageModel::AbsoluteTime);
    return out;
}

} // namespace

class tst_CanAggregateReplacement : public QObject
{
    Q_OBJECT

private slots:
    void builtOnWorkerEqualsModelGrouping_data();
    void builtOnWorkerEqualsModelGrouping();
    void preparationTakenForItsListOnly();
};

void tst_CanAggregateReplacement::builtOnWorkerEqualsModelGrouping_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("count");
    QTest::addColumn<quint32>("ids");
    QTest::addRow("empty trace") << 1u << 0 << 4u;
    QTest::addRow("one frame") << 2u << 1 << 4u;
    QTest::addRow("few groups, many repeats") << 3u << 3000 << 6u;
    QTest::addRow("many groups") << 4u << 20000 << 5000u;
    QTest::addRow("above the size freed on a worker") << 5u << 12000 << 100000u;
}

void tst_CanAggregateReplacement::builtOnWorkerEqualsModelGrouping()
{
    QFETCH(quint32, seed);
    QFETCH(int, count);
    QFETCH(quint32, ids);
    const QList<CanFrame> frames = randomTrace(seed, count, ids);

    CanAggregateModel own;
    own.setActive(true);
    own.replaceFrames(frames);

    CanAggregateModel swapped;
    QAbstractItemModelTester tester(&swapped, kQtTest);
    swapped.setActive(true);
    // A grouping of an earlier trace is replaced, and freed, as a whole.
    swapped.replaceFrames(randomTrace(seed + 100, 5000, 3000));
    QSignalSpy resets(&swapped, &QAbstractItemModel::modelReset);
    swapped.prepareReplacement(frames, QtConcurrent::run(&CanAggregateModel::buildReplacement, frames).result());
    swapped.replaceFrames(frames);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(swapped.liveGroupCount(), own.liveGroupCount());
    QVERIFY(!swapped.isSyncPending());
    QCOMPARE(allModes(swapped, true), allModes(own, true));

    // Fed one frame at a time the groups, their order, counts and shown frames are the same
    // (only the byte highlights differ: a replaced trace starts with none).
    CanAggregateModel fed;
    fed.setActive(true);
    for (qsizetype i = 0; i < frames.size(); ++i)
        fed.updateFrame(qulonglong(i) + 1, frames.at(i));
    fed.syncNow();
    QCOMPARE(allModes(swapped, false), allModes(fed, false));
}

void tst_CanAggregateReplacement::preparationTakenForItsListOnly()
{
    const QList<CanFrame> trace = randomTrace(7, 400, 50);
    const QList<CanFrame> other = randomTrace(8, 300, 20);
    CanAggregateModel reference;
    reference.setActive(true);
    reference.replaceFrames(other);
    const QStringList otherRows = rows(reference, true);
    reference.replaceFrames(trace);
    const QStringList traceRows = rows(reference, true);

    CanAggregateModel m;
    m.setActive(true);
    // A grouping announced for `trace` is what a replacement by that same (shared) list shows,
    // here deliberately the grouping of another trace, to see which one is swapped in.
    const QList<CanFrame> shared = trace;
    m.prepareReplacement(trace, CanAggregateModel::buildReplacement(other));
    m.replaceFrames(shared);
    QCOMPARE(rows(m, true), otherRows);
    // Taken once: the next replacement groups its list itself.
    m.replaceFrames(trace);
    QCOMPARE(rows(m, true), traceRows);

    // Another list, even of equal frames, is grouped afresh.
    m.prepareReplacement(trace, CanAggregateModel::buildReplacement(other));
    QList<CanFrame> copy = trace;
    copy.detach();
    m.replaceFrames(copy);
    QCOMPARE(rows(m, true), traceRows);
    // And a dropped preparation is not taken.
    m.dropPreparedReplacement();
    m.prepareReplacement(trace, CanAggregateModel::buildReplacement(other));
    m.dropPreparedReplacement();
    m.replaceFrames(trace);
    QCOMPARE(rows(m, true), traceRows);
}

QTEST_GUILESS_MAIN(tst_CanAggregateReplacement)
#include "tst_canaggregatereplacement.moc"
