/*
 * Checks how a bounded receive window takes in batches of decoded rows, trims itself to a
 * configured cap and reports both to its views. Each row built here carries a time that also
 * serves as its identity, so comparing lists of times shows which rows survived and in what order.
 * Held rows count from 0 and new ones from 100 in the table-driven cases, which keeps their
 * origins apart. The other tests cover rereading the cap, switching the row source, handing rows
 * back unchanged and clearing. A cap is a property on a plain QObject, so tests change it without
 * notifying the model.
 */
#include "dbcreceivemodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A stand-in for the manager: only the batch signal.
class RowSource : public QObject
{
    Q_OBJECT
signals:
    // The parameter type matters: the model takes a plain QObject as its source and looks for
    // framesDecoded(QVariantList), warning when it is missing.
    void framesDecoded(QVariantList rows);
};

// The ten keys must match the model's role names, since rowsAsDelivered looks values up by them.
// Only time, name and decoded vary with the argument.
QVariantMap row(int time)
{
    return {{QStringLiteral("time"), QString::number(time)},
            {QStringLiteral("name"), QStringLiteral("M%1").arg(time)},
            {QStringLiteral("dir"), QStringLiteral("Rx")},
            {QStringLiteral("ch"), 0},
            {QStringLiteral("canId"), QStringLiteral("0X1A")},
            {QStringLiteral("type"), QStringLiteral("标准帧")},
            {QStringLiteral("format"), QStringLiteral("CAN")},
            {QStringLiteral("dlc"), 8},
            {QStringLiteral("data"), QStringLiteral("00 01")},
            {QStringLiteral("decoded"), QStringLiteral("S=%1 V").arg(time)}};
}

// Rows whose times run from `first` for `n` rows.
QVariantList batch(int first, int n)
{
    QVariantList rows;
    for (int i = 0; i < n; ++i)
        rows.append(row(first + i));
    return rows;
}

// Reads through index() and data() as a view would, so a broken time role fails these comparisons
// too.
QStringList times(const DbcReceiveModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out.append(model.data(model.index(i), DbcReceiveModel::TimeRole).toString());
    return out;
}

// Must format times as row() does: timeRange(100, 3) gives "100", "101", "102", matching
// batch(100, 3).
QStringList timeRange(int first, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.append(QString::number(first + i));
    return out;
}

} // namespace

class tst_DbcReceiveModel : public QObject
{
    Q_OBJECT

private slots:
    void batchAgainstCap_data();
    void batchAgainstCap();
    void capReadForEveryBatch();
    void takesBatchesFromItsSource();
    void rowsAsDelivered();
    void clearEmpties();
};

void tst_DbcReceiveModel::batchAgainstCap_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<QVariant>("cap"); // invalid: no config object
    QTest::addColumn<int>("batchSize");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QList<int>>("inserted"); // first, last; empty when none
    QTest::addColumn<QList<int>>("removed");

    QTest::addRow("under the cap") << 2 << QVariant(10) << 3 << timeRange(0, 2) + timeRange(100, 3)
                                   << QList<int>{2, 4} << QList<int>{};
    QTest::addRow("exactly to the cap") << 2 << QVariant(5) << 3 << timeRange(0, 2) + timeRange(100, 3)
                                        << QList<int>{2, 4} << QList<int>{};
    // 4 held plus 3 new makes 7, two over the cap of 5. The new rows go in at 4 to 6 first, then 0
    // and 1 are removed, so the insert indexes count from the untrimmed window.
    QTest::addRow("past the cap trims the oldest") << 4 << QVariant(5) << 3 << timeRange(2, 2) + timeRange(100, 3)
                                                   << QList<int>{4, 6} << QList<int>{0, 1};
    // Only the last 4 of the 10 new rows, 106 to 109, are ever inserted, at 3 to 6; the 3 held
    // rows then go.
    QTest::addRow("batch longer than the cap keeps its last rows")
        << 3 << QVariant(4) << 10 << timeRange(106, 4) << QList<int>{3, 6} << QList<int>{0, 2};
    QTest::addRow("batch longer than the cap, empty window")
        << 0 << QVariant(4) << 10 << timeRange(106, 4) << QList<int>{0, 3} << QList<int>{};
    // A cap below 1 acts as 1: of 100 and 101 only 101 is inserted, at index 3, and the rows
    // before it are removed.
    QTest::addRow("cap 0 keeps the newest") << 3 << QVariant(0) << 2 << timeRange(101, 1) << QList<int>{3, 3}
                                            << QList<int>{0, 2};
    QTest::addRow("negative cap keeps the newest") << 0 << QVariant(-5) << 3 << timeRange(102, 1)
                                                   << QList<int>{0, 0} << QList<int>{};
    QTest::addRow("no config: the default cap") << 3 << QVariant() << 2 << timeRange(0, 3) + timeRange(100, 2)
                                                << QList<int>{3, 4} << QList<int>{};
    // 3 rows stay although the cap is 2, because an empty batch does not trigger trimming.
    QTest::addRow("empty batch changes nothing") << 3 << QVariant(2) << 0 << timeRange(0, 3) << QList<int>{}
                                                 << QList<int>{};
}

void tst_DbcReceiveModel::batchAgainstCap()
{
    QFETCH(int, held);
    QFETCH(QVariant, cap);
    QFETCH(int, batchSize);
    QFETCH(QStringList, after);
    QFETCH(QList<int>, inserted);
    QFETCH(QList<int>, removed);

    DbcReceiveModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QObject config;
    // The high cap lets all held rows in untrimmed; the cap under test is set only afterwards, so
    // the measured batch is the first to meet it.
    config.setProperty("maxCacheFrames", 100000);
    model.setConfig(&config);
    model.appendRows(batch(0, held));
    if (cap.isValid())
        config.setProperty("maxCacheFrames", cap);
    else
        model.setConfig(nullptr);

    // The spies start after the filling batch, so they record the measured batch alone.
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy appended(&model, &DbcReceiveModel::rowsAppended);
    QSignalSpy counted(&model, &DbcReceiveModel::countChanged);
    model.appendRows(batch(100, batchSize));

    QCOMPARE(times(model), after);
    QCOMPARE(model.count(), after.size());
    QCOMPARE(resets.count(), 0);
    // One insertion at the end and at most one removal from the top per batch.
    QCOMPARE(inserts.count(), inserted.isEmpty() ? 0 : 1);
    // The guard avoids indexing an empty spy. Arguments 1 and 2 are the first and last row;
    // argument 0 is the parent index.
    if (!inserted.isEmpty())
        QCOMPARE((QList<int>{inserts[0][1].toInt(), inserts[0][2].toInt()}), inserted);
    QCOMPARE(removals.count(), removed.isEmpty() ? 0 : 1);
    if (!removed.isEmpty())
        QCOMPARE((QList<int>{removals[0][1].toInt(), removals[0][2].toInt()}), removed);
    QCOMPARE(appended.count(), batchSize > 0 ? 1 : 0);
    // A batch that both inserts and trims still reports one change: going from 4 rows to 5 by
    // adding 3 and removing 2 gives a single signal.
    QCOMPARE(counted.count(), model.count() != held ? 1 : 0);
}

void tst_DbcReceiveModel::capReadForEveryBatch()
{
    DbcReceiveModel model;
    QObject config;
    config.setProperty("maxCacheFrames", 100);
    model.setConfig(&config);
    model.appendRows(batch(0, 6));
    // A lower cap leaves the window as it is until the next batch.
    config.setProperty("maxCacheFrames", 3);
    QCOMPARE(model.count(), 6);
    QCOMPARE(model.limit(), 3);
    // 6 held plus 1 new is 7 against a cap of 3, so times 0 to 3 are dropped.
    model.appendRows(batch(50, 1));
    QCOMPARE(times(model), (QStringList{"4", "5", "50"}));
    config.setProperty("maxCacheFrames", 5);
    // Raising the cap brings no dropped rows back; it only leaves room, here for 3 + 1 rows under
    // 5.
    model.appendRows(batch(60, 1));
    QCOMPARE(times(model), (QStringList{"4", "5", "50", "60"}));
}

void tst_DbcReceiveModel::takesBatchesFromItsSource()
{
    DbcReceiveModel model;
    RowSource first;
    RowSource second;
    QSignalSpy sourceChanged(&model, &DbcReceiveModel::sourceChanged);
    model.setSource(&first);
    QCOMPARE(model.source(), &first);
    emit first.framesDecoded(batch(0, 2));
    QCOMPARE(times(model), (QStringList{"0", "1"}));

    // Switching the source keeps the rows already held but cuts off the old one, so time 10 must
    // not appear below.
    model.setSource(&second);
    emit first.framesDecoded(batch(10, 1));
    emit second.framesDecoded(batch(20, 1));
    QCOMPARE(times(model), (QStringList{"0", "1", "20"}));
    QCOMPARE(sourceChanged.count(), 2);

    model.setSource(nullptr);
    emit second.framesDecoded(batch(30, 1));
    QCOMPARE(model.count(), 3);

    // A source without the signal feeds nothing and says why.
    QObject mute;
    // Must come before setSource(), which emits the warning; the test also fails if the warning
    // never arrives.
    QTest::ignoreMessage(QtWarningMsg, "DbcReceiveModel: QObject has no framesDecoded(QVariantList) signal");
    model.setSource(&mute);
    QCOMPARE(model.count(), 3);
}

void tst_DbcReceiveModel::rowsAsDelivered()
{
    DbcReceiveModel model;
    QVariantList delivered = batch(7, 2);
    QVariantMap extra = row(9);
    // A key without a role shows that the row is kept whole and not rebuilt from the known roles.
    extra.insert(QStringLiteral("more"), 1);
    delivered.append(extra);
    model.appendRows(delivered);

    QCOMPARE(model.get(0), delivered.at(0).toMap());
    QCOMPARE(model.get(2), extra);
    QCOMPARE(model.rows(), delivered);
    // With 3 rows, -1 and 3 lie just outside the valid range, and both give an empty map.
    QCOMPARE(model.get(-1), QVariantMap());
    QCOMPARE(model.get(3), QVariantMap());

    const QHash<int, QByteArray> roles = model.roleNames();
    const QModelIndex first = model.index(0);
    // Ties each role to the map key of the same name, so renaming either side alone fails here.
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        QCOMPARE(model.data(first, it.key()), delivered.at(0).toMap().value(QString::fromLatin1(it.value())));
    QCOMPARE(roles.size(), 10);
    QVERIFY(!model.data(first, Qt::DisplayRole).isValid());
}

void tst_DbcReceiveModel::clearEmpties()
{
    DbcReceiveModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.appendRows(batch(0, 4));
    QSignalSpy counted(&model, &DbcReceiveModel::countChanged);
    model.clear();
    QCOMPARE(model.count(), 0);
    QCOMPARE(counted.count(), 1);
    // Clearing an empty model changes no count, so the spy must stay at 1.
    model.clear();
    QCOMPARE(counted.count(), 1);
    QCOMPARE(model.rows(), QVariantList());
}

// Runs the tests on a QCoreApplication, without a GUI. The moc include must follow because the
// Q_OBJECT classes are defined in this .cpp.
QTEST_GUILESS_MAIN(tst_DbcReceiveModel)
#include "tst_dbcreceivemodel.moc"
