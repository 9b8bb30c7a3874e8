/*
 * Drives the filter proxy over a small item model of hand-made frames, the live trace model and
 * the grouped model. The small tests set a filter or search text and compare the identifiers left,
 * in row order, with a written list. The slice test has no such list: it compares the proxy's
 * source rows with those of a second proxy that gets the same filters through an identity model.
 * Rows of a large grouped trace come in over several turns of the event loop, so what is read
 * before that loop runs is only a first part.
 */
#include "canaggregatemodel.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "tracetestutil.h"

#include <QAbstractItemModelTester>
#include <QIdentityProxyModel>
#include <QStandardItemModel>
#include <QTimer>
#include <QtTest>

using TraceTest::rx;

namespace {

// In this mode a breach of the model contract, such as a row count that does not fit the signals
// sent, fails the running test.
constexpr auto kQtTest = QAbstractItemModelTester::FailureReportingMode::QtTest;
// This text and the next are compared whole with what applyIdFilter returns, so a change of
// wording in the proxy has to be made here as well.
const QString kFormError = QStringLiteral("请输入十六进制 ID 或范围，例如 0x123, 0x180-0x18F。");
const QString kRangeError = QStringLiteral("范围须从小到大，CAN ID 最大为 0x1FFFFFFF。");

// A fixture source holding the trace roles of one frame per row.
class FrameSource : public QStandardItemModel
{
public:
    void add(const CanFrame &f)
    {
        auto *item = new QStandardItem;
        // The item gets all 17 roles from 257 to 273, so whichever of them a filter reads is
        // there, worked out by the same frameData that the real model offers.
        for (int role = 257; role <= 273; ++role)
            item->setData(CanMessageModel::frameData(f, role, 0, CanMessageModel::AbsoluteTime, 0, {}), role);
        // appendRow hands the item to the model, which deletes it.
        appendRow(item);
    }
    // Mutable because data() is const; the count of reads shows whether the proxy has looked at
    // its source again.
    mutable int dataCalls = 0;
    QVariant data(const QModelIndex &index, int role) const override
    {
        ++dataCalls;
        return QStandardItemModel::data(index, role);
    }
};

// Reads the numeric identifier (role 273) in proxy order, so a comparison with a list checks the
// order of the rows as well as their choice.
QList<quint32> ids(const QSortFilterProxyModel &proxy)
{
    QList<quint32> out;
    for (int r = 0; r < proxy.rowCount(); ++r)
        out << proxy.index(r, 0).data(273).toUInt();
    return out;
}

// Works on its own copy of the frame. The edit is a plain function pointer, so only lambdas
// without captures can be passed.
CanFrame with(CanFrame f, void (*edit)(CanFrame &))
{
    edit(f);
    return f;
}

} // namespace

class tst_CanFilterProxyModel : public QObject
{
    Q_OBJECT

private slots:
    void applyIdFilter_data();
    void applyIdFilter();
    void ruleSemantics();
    void rowTests_data();
    void rowTests();
    void search_data();
    void search();
    void sameSearchDoesNotRefilter();
    void liveIntegrationAndSourceSwitch();
    void largeGroupedTraceInSlices_data();
    void largeGroupedTraceInSlices();
};

void tst_CanFilterProxyModel::applyIdFilter_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<quint32>>("kept"); // of ids 0x10,0x15,0x21,0x123,0x180,0x18F,0x190,0x100,0x1FF,0x200
    QTest::addRow("list and range") << "0x123, 0x180-0x18F" << QString()
                                    << QList<quint32>{0x123, 0x180, 0x18F};
    // The seven kept identifiers stand in source order, 0x123 first, not sorted by value.
    QTest::addRow("full-width comma, adjacency") << "0x100-0x1FF，0x200" << QString()
                                                 << QList<quint32>{0x123, 0x180, 0x18F, 0x190, 0x100, 0x1FF, 0x200};
    // 0x15 lies in both ranges and still gives one row; 0x21 is one above the end of the wider
    // range and drops out.
    QTest::addRow("overlap") << "0x10-0x20,0x15-0x18" << QString() << QList<quint32>{0x10, 0x15};
    // An upper-case prefix and blanks around the dash are accepted. Only 0x21 lies between 0x1A
    // and 0x2B; 0x15 is below.
    QTest::addRow("en dash with blanks") << "0X1a – 0x2B" << QString() << QList<quint32>{0x21};
    // Valid without a prefix, so there is no error, yet no row has this identifier and the view is
    // empty.
    QTest::addRow("largest id") << "1FFFFFFF" << QString() << QList<quint32>{};
    // These are well formed but out of bounds: 0x20000000 is one above the maximum, and the second
    // range runs downwards. The kept 0x123 is the rule set beforehand, which a refused text must
    // leave in force.
    for (const char *bad : {"20000000", "0x18F-0x180", "0x100-0x20000000"})
        QTest::addRow("range error: %s", bad) << bad << kRangeError << QList<quint32>{0x123};
    // Nine digits count as a form error, while the eight digits of 20000000 above give the range
    // error. An empty text is refused too; it does not clear the filter.
    for (const char *bad : {"", "0x1,", "0x1,,0x2", "0x", "123456789", "0x1 0x2", "0x10-"})
        QTest::addRow("form error: '%s'", bad) << bad << kFormError << QList<quint32>{0x123};
}

void tst_CanFilterProxyModel::applyIdFilter()
{
    QFETCH(QString, rules);
    QFETCH(QString, error);
    QFETCH(QList<quint32>, kept);
    FrameSource source;
    for (quint32 id : {0x10, 0x15, 0x21, 0x123, 0x180, 0x18F, 0x190, 0x100, 0x1FF, 0x200})
        source.add(rx(id, 1));
    CanFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, kQtTest);
    proxy.setSourceModel(&source);
    // Gives the proxy a rule to fall back on, so a refused text can be told from one that clears
    // or empties the filter.
    QVERIFY(proxy.applyIdFilter("0x123", false).isEmpty());
    QCOMPARE(proxy.applyIdFilter(rules, false), error);
    QCOMPARE(ids(proxy), kept);
    // Only the row with the full-width comma gets here: 0x100-0x1FF and 0x200 touch, so they are
    // stored as one range, 0x100-0x200.
    if (rules.contains(QStringLiteral("，")))
        QCOMPARE(proxy.idRanges(), (QList<CanIdRange>{{0x100, 0x200}}));
}

void tst_CanFilterProxyModel::ruleSemantics()
{
    FrameSource source;
    CanFrame ext = rx(0x123, 1);
    ext.isExtended = true;
    source.add(rx(0x123, 1));
    source.add(ext);
    source.add(rx(0x124, 1));
    CanFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, kQtTest);
    proxy.setSourceModel(&source);
    QVERIFY(proxy.applyIdFilter("0x123", false).isEmpty());
    QCOMPARE(proxy.rowCount(), 2); // std and ext alike
    // With true the rule is turned round: both 0x123 rows go and 0x124 stays.
    QVERIFY(proxy.applyIdFilter("0x123", true).isEmpty());
    QCOMPARE(ids(proxy), QList<quint32>{0x124});
    proxy.clearIdFilter();
    QCOMPARE(proxy.rowCount(), 3);
    // Applied with false after an inverted rule, to show that the inversion does not outlive
    // clearIdFilter.
    QVERIFY(proxy.applyIdFilter("0x124", false).isEmpty());
    QCOMPARE(ids(proxy), QList<quint32>{0x124});
}

// Each frame's identifier is its row number in the list below. Row 7, a transmit still awaiting
// its result, is expected in no case, whatever the filter.
void tst_CanFilterProxyModel::rowTests_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<quint32>>("kept");
    // Rows: 1 std rx, 2 ext rx, 3 std rtr, 4 fd, 5 error, 6 tx sent (ch 2), 7 tx awaiting.
    QTest::addRow("no filter hides only status 0") << "type" << 0 << QList<quint32>{1, 2, 3, 4, 5, 6};
    // Standard is about the identifier format alone, so the remote, FD and sent frames stay. The
    // error frame is not extended either, but only types 0 and 7 show it.
    QTest::addRow("type 1 standard") << "type" << 1 << QList<quint32>{1, 3, 4, 6};
    QTest::addRow("type 2 extended") << "type" << 2 << QList<quint32>{2};
    QTest::addRow("type 3 data") << "type" << 3 << QList<quint32>{1, 2, 4, 6};
    QTest::addRow("type 4 remote") << "type" << 4 << QList<quint32>{3};
    QTest::addRow("type 5 fd") << "type" << 5 << QList<quint32>{4};
    QTest::addRow("type 6 classic") << "type" << 6 << QList<quint32>{1, 2, 3, 6};
    QTest::addRow("type 7 errors") << "type" << 7 << QList<quint32>{5};
    // Type and direction values beyond either end act as the nearest valid one: 12 as 7, -1 as 0,
    // and direction 9 as 2.
    QTest::addRow("type 12 acts as 7") << "type" << 12 << QList<quint32>{5};
    QTest::addRow("type -1 acts as 0") << "type" << -1 << QList<quint32>{1, 2, 3, 4, 5, 6};
    QTest::addRow("dir 1 rx") << "dir" << 1 << QList<quint32>{1, 2, 3, 4, 5};
    QTest::addRow("dir 9 acts as 2") << "dir" << 9 << QList<quint32>{6};
    QTest::addRow("channel 1") << "channel" << 1 << QList<quint32>{1, 2, 3, 4, 5};
    // The filter counts channels from 1 and the frame from 0: row 6 has channel = 1 and is found
    // by 2.
    QTest::addRow("channel 2") << "channel" << 2 << QList<quint32>{6};
    // Unlike type and direction, a channel value past the end is not drawn back to 2; it switches
    // the filter off.
    QTest::addRow("channel 3 keeps all") << "channel" << 3 << QList<quint32>{1, 2, 3, 4, 5, 6};
}

void tst_CanFilterProxyModel::rowTests()
{
    QFETCH(QString, setter);
    QFETCH(int, value);
    QFETCH(QList<quint32>, kept);
    FrameSource source;
    source.add(rx(1, 1));
    source.add(with(rx(2, 1), [](CanFrame &f) { f.isExtended = true; }));
    source.add(with(rx(3, 1), [](CanFrame &f) { f.isRtr = true; f.data.clear(); }));
    source.add(with(rx(4, 1), [](CanFrame &f) { f.isFd = true; }));
    source.add(with(rx(5, 1), [](CanFrame &f) { f.isError = true; }));
    source.add(with(rx(6, 1), [](CanFrame &f) { f.direction = 1; f.status = 1; f.channel = 1; }));
    source.add(with(rx(7, 1), [](CanFrame &f) { f.direction = 1; f.status = 0; }));
    CanFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, kQtTest);
    proxy.setSourceModel(&source);
    if (setter == "type")
        proxy.setTypeFilter(value);
    else if (setter == "dir")
        proxy.setDirFilter(value);
    else
        proxy.setChannelFilter(value);
    QCOMPARE(ids(proxy), kept);
}

void tst_CanFilterProxyModel::search_data()
{
    // Text is matched against the identifier and the data, with an identifier also found by value.
    // That is why 0x1 does not find 0x1234: its padded text 0X00001234 lacks "0X1", and its value
    // is not 1.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<quint32>>("kept");
    // Rows: 0x1234 ext (id text 0X00001234), 0x123 with data 12 34, 0x001, 0x7FF data AB.
    QTest::addRow("compact 12 34") << "12 34" << QList<quint32>{0x1234, 0x123};
    // 0X001 does not contain "0x1": it is found by value; 0X123 by text.
    QTest::addRow("0x1 by value") << "0x1" << QList<quint32>{0x123, 0x001};
    QTest::addRow("0x matches all") << "0x" << QList<quint32>{0x1234, 0x123, 0x001, 0x7FF};
    QTest::addRow("data case-insensitive") << "ab" << QList<quint32>{0x7FF};
    QTest::addRow("blanks only switch off") << "   " << QList<quint32>{0x1234, 0x123, 0x001, 0x7FF};
    QTest::addRow("no match") << "zz" << QList<quint32>{};
}

void tst_CanFilterProxyModel::search()
{
    QFETCH(QString, text);
    QFETCH(QList<quint32>, kept);
    FrameSource source;
    // The payload 00 keeps this frame from matching 12 34 by its data, so only its identifier text
    // can find it, once the blank is dropped.
    source.add(with(rx(0x1234, 1, QByteArray::fromHex("00")), [](CanFrame &f) { f.isExtended = true; }));
    source.add(rx(0x123, 1, QByteArray::fromHex("991234")));
    source.add(rx(0x001, 1, QByteArray::fromHex("55")));
    source.add(rx(0x7FF, 1, QByteArray::fromHex("AB")));
    CanFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, kQtTest);
    proxy.setSourceModel(&source);
    proxy.setSearchText(text);
    QCOMPARE(ids(proxy), kept);
}

void tst_CanFilterProxyModel::sameSearchDoesNotRefilter()
{
    FrameSource source;
    for (quint32 id = 1; id <= 20; ++id)
        source.add(rx(id, 1));
    CanFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, kQtTest);
    proxy.setSourceModel(&source);
    proxy.setSearchText("0x1");
    // Set to zero here because the first search has itself read the source.
    source.dataCalls = 0;
    // Blanks at the ends are not part of the search, so this is the same text again. The four
    // calls after it likewise set what is already in force, and none may read a single role.
    proxy.setSearchText("  0x1 ");
    proxy.setDirFilter(0);
    proxy.setTypeFilter(0);
    proxy.setChannelFilter(0);
    proxy.clearIdFilter();
    QCOMPARE(source.dataCalls, 0);
    // A truly new text must move the counter; otherwise the zero above would prove nothing.
    proxy.setSearchText("0x2");
    QVERIFY(source.dataCalls > 0);
}

void tst_CanFilterProxyModel::liveIntegrationAndSourceSwitch()
{
    CanMessageModel live(nullptr, 10, false);
    TraceTest::holdTimer(live);
    CanAggregateModel grouped;
    grouped.setActive(true);
    // The grouped model sees frames only through this signal, so it has to be connected before the
    // first append.
    connect(&live, &CanMessageModel::traceFrameChanged, &grouped, &CanAggregateModel::updateFrame);
    CanFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, kQtTest);
    QAbstractItemModelTester liveTester(&live, kQtTest);
    proxy.setSourceModel(&live);
    live.appendFrames({rx(0x100, 1), rx(0x200, 2)});
    // Takes the third place in the live model but stays hidden while it awaits its result, so the
    // first check lists only three rows.
    live.addTxMessageWithSeq(1, 0x300, false, false, QByteArray::fromHex("01"));
    live.appendFrames({rx(0x100, 4)});
    live.flushBufferedFrames();
    QCOMPARE(ids(proxy), (QList<quint32>{0x100, 0x200, 0x100}));
    // The first argument is the number given to addTxMessageWithSeq. Once the result is in, 0x300
    // appears at its own place, before the later 0x100, not at the end.
    live.updateTxResult(1, 1, 3);
    live.flushBufferedFrames();
    QCOMPARE(ids(proxy), (QList<quint32>{0x100, 0x200, 0x300, 0x100}));

    QVERIFY(proxy.applyIdFilter("0x100-0x2FF", false).isEmpty());
    proxy.setDirFilter(1);
    QCOMPARE(ids(proxy), (QList<quint32>{0x100, 0x200, 0x100}));
    // Folds in what the signal has delivered before the proxy reads the groups. The two 0x100
    // frames become one group, hence two rows instead of three.
    grouped.syncNow();
    proxy.setSourceModel(&grouped);
    QCOMPARE(ids(proxy), (QList<quint32>{0x100, 0x200}));
    // Both filters outlive each change of source, so the same three live rows come back.
    proxy.setSourceModel(&live);
    QCOMPARE(proxy.rowCount(), 3);
}

void tst_CanFilterProxyModel::largeGroupedTraceInSlices_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("during");
    QTest::addRow("channel filter only") << QString() << QString();
    QTest::addRow("identifier rules changed while rows come in") << QString() << QStringLiteral("rules");
    QTest::addRow("groups appended while rows come in") << QString() << QStringLiteral("append");
    QTest::addRow("shown and held-back groups change") << QStringLiteral("AABBCC") << QStringLiteral("change");
    QTest::addRow("source reset while rows come in") << QString() << QStringLiteral("reset");
    QTest::addRow("every row taken in at once") << QString() << QStringLiteral("all");
}

// A grouped trace too large for one turn of the event loop comes in slices; once they are in,
// the rows are those that the same filter gives row by row, whatever happened in between.
void tst_CanFilterProxyModel::largeGroupedTraceInSlices()
{
    QFETCH(QString, search);
    QFETCH(QString, during);
    // Must stay large enough for rows to be outstanding after the first slice; with too few the
    // isRevealing check below fails.
    constexpr int kGroups = 400000;
    QList<CanFrame> frames;
    frames.reserve(kGroups);
    for (int i = 0; i < kGroups; ++i) {
        // One identifier per frame gives one group per frame. They run from 0x10000 to 0x71A7F, so
        // the frames are marked extended.
        CanFrame f = rx(0x10000 + quint32(i), quint64(i) + 1);
        f.isExtended = true;
        // Groups 0, 3, 6 and so on go to the second channel; the channel filter set below leaves
        // the other 266666.
        f.channel = i % 3 == 0 ? 1 : 0;
        frames << f;
    }
    CanAggregateModel grouped;
    grouped.setActive(true);
    grouped.replaceFrames(frames);
    QCOMPARE(grouped.rowCount(), kGroups);

    // The reference filters row by row: its source is not the grouped model itself.
    QIdentityProxyModel identity;
    identity.setSourceModel(&grouped);
    CanFilterProxyModel reference;
    reference.setSourceModel(&identity);
    CanFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, kQtTest);
    // The proxy gets its filters before its source, so the first slice is already filtered.
    for (CanFilterProxyModel *p : {&proxy, &reference}) {
        p->setChannelFilter(1);
        p->setSearchText(search);
    }
    proxy.setSourceModel(&grouped);
    // Read before the event loop turns, so it counts the first slice alone.
    const int firstRows = proxy.rowCount();
    QVERIFY(proxy.isRevealing());
    QVERIFY(firstRows < reference.rowCount() || !search.isEmpty());

    // Sequence and timestamp both lie past the whole loaded trace: group 4 gets sequence 400005,
    // while the trace ends at 400000.
    const auto update = [&](int group, const QByteArray &data) {
        CanFrame f = frames.at(group);
        f.data = data;
        f.timestampUs += kGroups;
        grouped.updateFrame(qulonglong(kGroups + group + 1), f);
    };
    if (during == QLatin1String("rules")) {
        // A range across the end of the rows taken in so far (the proxy removes scattered rows
        // one run at a time, so the range keeps the reference quick).
        QVERIFY(proxy.applyIdFilter(QStringLiteral("0x10000-0x5FFFF"), false).isEmpty());
        // The range ends inside the trace: 0x5FFFF is group 327679 of 400000, so rows are dropped
        // at the tail as well.
        QVERIFY(reference.applyIdFilter(QStringLiteral("0x10000-0x5FFFF"), false).isEmpty());
    } else if (during == QLatin1String("append")) {
        for (int i = 0; i < 5; ++i) {
            // Identifiers from 0x1000000 lie above all the loaded ones, so these are five new
            // groups, and channel 0 lets them through the filter.
            CanFrame f = rx(0x1000000 + quint32(i), quint64(2 * kGroups + i));
            f.isExtended = true;
            f.channel = 0;
            grouped.updateFrame(qulonglong(3 * kGroups + i), f);
        }
        grouped.syncNow();
    } else if (during == QLatin1String("change")) {
        update(4, QByteArray::fromHex("AABBCC"));
        update(kGroups - 4, QByteArray::fromHex("AABBCC"));
        grouped.syncNow();
    } else if (during == QLatin1String("reset")) {
        // The source shrinks to 1000 groups while rows are outstanding, so nothing left from the
        // old list may be added; 666 of them pass the channel filter.
        grouped.replaceFrames(frames.mid(0, 1000));
    } else if (during == QLatin1String("all")) {
        proxy.revealAll();
        QVERIFY(!proxy.isRevealing());
    }
    // Turns the event loop until the remaining slices are in, and fails if that takes longer than
    // the macro's time limit.
    QTRY_VERIFY(!proxy.isRevealing());

    // Gives each shown row as a row of the grouped model. The reference needs a second step,
    // through the identity model, before the two lists can be compared.
    const auto sourceRows = [](const QAbstractProxyModel &model, const QIdentityProxyModel *through) {
        QList<int> rows;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex index = model.mapToSource(model.index(r, 0));
            rows << (through ? through->mapToSource(index) : index).row();
        }
        return rows;
    };
    const QList<int> expected = sourceRows(reference, &identity);
    // Two empty lists would compare equal and prove nothing.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(sourceRows(proxy, nullptr), expected);
}

QTEST_GUILESS_MAIN(tst_CanFilterProxyModel)
#include "tst_canfilterproxymodel.moc"
