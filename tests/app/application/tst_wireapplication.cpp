// The start-up wiring over the real device manager, trace models and settings on a temporary
// INI: the trace display mode, the order of the configChanged receivers and the adapter IDs.
#include "appconfig.h"
#include "brivetmanager.h"
#include "canaggregatemodel.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "cantracehistory.h"
#include "languageswitch.h"
#include "realtimechartmanager.h"
#include "usbos.h"
#include "wireapplication.h"
#include "workbenchmanager.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Builds a frame with a fixed payload, so that frames differ only in ID and timestamp. Fields not
// set here keep the defaults of CanFrame.
CanFrame frame(quint32 id, quint64 ts)
{
    CanFrame f;
    f.canId = id;
    f.timestampUs = ts;
    f.data = QByteArray::fromHex("0102");
    // Must agree with the payload above, where "0102" decodes to two bytes.
    f.dlc = 2;
    return f;
}

// The objects the application builds, in its order, over a settings file of the test's own.
struct Rig
{
    // Builds the objects but does not wire them. Each test calls wireApplication itself, so it can
    // look at the state before the wiring or add to objects first.
    explicit Rig(const QString &ini)
    {
        manager = std::make_unique<BrivetManager>();
        aggregate = std::make_unique<CanAggregateModel>();
        workbench = std::make_unique<WorkbenchManager>();
        config = std::make_unique<AppConfig>(nullptr, ini);
        objects.manager = manager.get();
        objects.aggregate = aggregate.get();
        objects.workbench = workbench.get();
        objects.config = config.get();
    }
    // Destroys in the reverse of the construction order. Writing it out keeps that order even if
    // the members are rearranged.
    ~Rig()
    {
        config.reset();
        workbench.reset();
        aggregate.reset();
        manager.reset();
    }
    // The model the proxy shows at this moment. Comparing its address with live() or the grouped
    // model tells which one the wiring chose.
    QAbstractItemModel *source() const { return manager->proxyModel()->sourceModel(); }
    QAbstractItemModel *live() const { return manager->model(); }

    std::unique_ptr<BrivetManager> manager;
    std::unique_ptr<CanAggregateModel> aggregate;
    std::unique_ptr<WorkbenchManager> workbench;
    std::unique_ptr<AppConfig> config;
    // Plain pointers into the members above, which keep ownership, so a copy must not outlive the
    // rig.
    ApplicationObjects objects;
};

} // namespace

// Tests are kept apart by giving each rig a settings file of its own. The adapter IDs are the
// exception: they belong to the whole process, so cleanup puts them back.
class tst_WireApplication : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;
    // Writes the values to a new file and returns its path. The counter makes the names
    // settings-1.ini, settings-2.ini and so on, so no call sees keys from an earlier one. An empty
    // map leaves the configuration on its defaults.
    QString ini(const QMap<QString, QVariant> &values)
    {
        const QString path = m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++m_files));
        QSettings s(path, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            s.setValue(it.key(), it.value());
        // Puts the values on disk before the path is handed to AppConfig.
        s.sync();
        return path;
    }

private slots:
    void initTestCase()
    {
        CanTraceHistory::setDefaultFoldersForTesting(m_dir.filePath(QStringLiteral("trace-cache")), QString());
    }
    void cleanupTestCase() { CanTraceHistory::resetDefaultFoldersForTesting(); }
    // Qt Test calls this after each test function and each data row, also when one fails, so IDs
    // set by wireApplication do not reach the next case.
    void cleanup() { usbos::setAdapterIds(usbos::kDefaultVendorId, usbos::kDefaultProductId); }

    void storedDisplayModeChoosesTheSource_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("grouped");
        QTest::addRow("absent") << QVariant() << false;
        QTest::addRow("live 0") << QVariant(0) << false;
        QTest::addRow("grouped 1") << QVariant(1) << true;
        // A stored number that names no mode falls back to the live trace.
        QTest::addRow("unknown 2") << QVariant(2) << false;
    }
    void storedDisplayModeChoosesTheSource()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, grouped);
        QMap<QString, QVariant> values;
        // An invalid QVariant stands for an absent key, so nothing is written for it.
        if (stored.isValid())
            values.insert(QStringLiteral("System/TraceDisplayMode"), stored);
        Rig rig(ini(values));
        wireApplication(rig.objects);

        // Before any frame: the proxy already shows the right model.
        QCOMPARE(rig.source(), grouped ? static_cast<QAbstractItemModel *>(rig.aggregate.get()) : rig.live());
        QCOMPARE(rig.aggregate->isActive(), grouped);

        // The grouped model is fed by the live one from the first frame on.
        CanMessageModel *live = rig.manager->model();
        // Three frames with two distinct IDs tell the models apart: the grouped one folds both
        // 0x100 frames into one row and shows 2, the live one shows 3.
        live->appendFrames({frame(0x100, 1000), frame(0x200, 2000), frame(0x100, 3000)});
        live->flushBufferedFrames();
        // Called in both modes, so the count of 0 below shows that an inactive grouped model takes
        // in nothing even when asked to synchronise.
        rig.aggregate->syncNow();
        QCOMPARE(rig.aggregate->rowCount(), grouped ? 2 : 0);
        QCOMPARE(rig.manager->proxyModel()->rowCount(), grouped ? 2 : 3);
    }

    void displayModeSwitchActivatesBeforeTheSourceChanges()
    {
        Rig rig(ini({}));
        wireApplication(rig.objects);
        QList<QPair<QAbstractItemModel *, bool>> seen;
        // The slot runs directly inside the signal, so it records whether the grouped model was
        // active at the very moment the source changed. It is connected after the wiring, which
        // keeps the initial choice out of the list.
        connect(rig.manager->proxyModel(), &QAbstractProxyModel::sourceModelChanged, this,
                [&] { seen.append({rig.source(), rig.aggregate->isActive()}); });

        rig.config->setTraceDisplayMode(1);
        rig.config->setTraceDisplayMode(1); // unchanged: no second switch
        rig.config->setTraceDisplayMode(0);

        // Three setter calls give two entries. The grouped model is already active when it becomes
        // the source, and already inactive when the live model takes over again.
        const QList<QPair<QAbstractItemModel *, bool>> expected{
            {rig.aggregate.get(), true},
            {rig.live(), false},
        };
        QCOMPARE(seen, expected);
    }

    // One configChanged reaches the live model's time display, then the grouped model's, then
    // the language switch.
    void configChangedFanOutOrder()
    {
        // Starting in grouped mode and English gives all three receivers something to change
        // later.
        Rig rig(ini({{QStringLiteral("System/TraceDisplayMode"), 1}, {QStringLiteral("System/Language"), 1}}));
        wireApplication(rig.objects);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/brivet_en.qm")));
        const bool catalogueLoaded = true;
        bool installed = false;
        QStringList order;
        QObject context;
        connectLanguageSwitch(*qApp, translator, *rig.config, context, catalogueLoaded, installed,
                              [&] { order << QStringLiteral("language"); });
        // Connecting applies the stored language at once, so the callback has run before any
        // setting changes.
        QCOMPARE(order, QStringList{QStringLiteral("language")});
        QVERIFY(installed);

        CanMessageModel *live = rig.manager->model();
        live->appendFrames({frame(0x100, 1000), frame(0x200, 2000)});
        live->flushBufferedFrames();
        rig.aggregate->syncNow();
        // Rows must exist before the format changes, since dataChanged reports on existing rows.
        QVERIFY(rig.aggregate->rowCount() > 0);
        connect(live, &QAbstractItemModel::dataChanged, this, [&] { order << QStringLiteral("live"); });
        connect(rig.aggregate.get(), &QAbstractItemModel::dataChanged, this,
                [&] { order << QStringLiteral("grouped"); });

        // A change of language and time format at once: the switch removes the catalogue last.
        order.clear();
        // With signals blocked the new language is stored silently. The single configChanged from
        // setTimestampFormat then carries both changes, which lets one emission show the order of
        // the receivers.
        rig.config->blockSignals(true);
        rig.config->setLanguage(0);
        rig.config->blockSignals(false);
        rig.config->setTimestampFormat(2);
        // The exact list also shows that each receiver reacted once.
        QCOMPARE(order, (QStringList{QStringLiteral("live"), QStringLiteral("grouped"), QStringLiteral("language")}));
        QCOMPARE(live->timeDisplayMode(), 2);
        QVERIFY(!installed);

        // Further emissions with nothing to change do nothing.
        order.clear();
        rig.config->setTimestampFormat(2);
        rig.config->setLogEnabled(true);
        QCOMPARE(order, QStringList());
    }

    void frameSenderText_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        QTest::addRow("empty") << QByteArray() << QString();
        QTest::addRow("one byte") << QByteArray::fromHex("7f") << QStringLiteral("7f");
        // The leading zero must stay: 0x0a becomes "0a", not "a".
        QTest::addRow("0a ff, lower case") << QByteArray::fromHex("0aff") << QStringLiteral("0a ff");
        QTest::addRow("eight bytes") << QByteArray::fromHex("0011223344aabbcc")
                                     << QStringLiteral("00 11 22 33 44 aa bb cc");
    }
    void frameSenderText()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        // The leading colons reach the free function, which this slot of the same name would
        // otherwise hide.
        QCOMPARE(::frameSenderText(data), text);
    }

    // The workbench reaches the device manager through its sender and follows the connection.
    void workbenchFollowsTheDeviceManager()
    {
        Rig rig(ini({}));
        QVERIFY(!rig.workbench->frameSender);
        wireApplication(rig.objects);
        QVERIFY(rig.workbench->frameSender);
        // Nothing is open, so the device manager refuses the frame and the sender says so.
        QVERIFY(!rig.workbench->frameSender(0x123, false, QByteArray::fromHex("0aff")));

        // The long wait keeps the script running after its first step, so isScriptRunning can be
        // checked before it ends by itself.
        const QString script = QStringLiteral("SEND 123 STD 01 02\nWAIT 1000");
        QVERIFY(!rig.workbench->runScript(script, 1));
        // Emitting the signal by hand plays the part of an adapter, so the workbench is told of a
        // connection while no device is open.
        emit rig.manager->connectionStateChanged(true);
        QVERIFY(rig.workbench->runScript(script, 1));
        QVERIFY(rig.workbench->isScriptRunning());
        // Only the transmission stops here and the connection still counts as up, so the refusal
        // at the end comes from the disconnect signal alone.
        emit rig.manager->transmitStopped();
        QVERIFY(!rig.workbench->isScriptRunning());
        emit rig.manager->connectionStateChanged(false);
        QVERIFY(!rig.workbench->runScript(script, 1));
    }

    // The charts start with the device manager's state before any signal, then follow it.
    void chartsFollowTheConnection()
    {
        Rig rig(ini({}));
        RealtimeChartManager charts;
        charts.setConnected(true); // a stale state the wiring must replace
        // The rig does not set the charts itself. They must be in place before wireApplication,
        // which reads the pointer.
        rig.objects.charts = &charts;
        wireApplication(rig.objects);
        // No signal has been emitted yet, so the change from true to false comes from the wiring
        // itself.
        QVERIFY(!charts.isConnected());
        emit rig.manager->connectionStateChanged(true);
        QVERIFY(charts.isConnected());
        emit rig.manager->connectionStateChanged(false);
        QVERIFY(!charts.isConnected());
    }

    void adapterIdsFromSettings_data()
    {
        QTest::addColumn<QVariant>("vendor");
        QTest::addColumn<QVariant>("product");
        QTest::addColumn<quint16>("expectedVendor");
        QTest::addColumn<quint16>("expectedProduct");
        const quint16 dv = usbos::kDefaultVendorId;
        const quint16 dp = usbos::kDefaultProductId;
        QTest::addRow("both hex with 0x") << QVariant("0x1234") << QVariant("0xABCD") << quint16(0x1234) << quint16(0xABCD);
        // Digits without a prefix are read as hexadecimal too: "04d8" gives 0x04D8.
        QTest::addRow("both bare hex") << QVariant("04d8") << QVariant("f00d") << quint16(0x04D8) << quint16(0xF00D);
        QTest::addRow("none") << QVariant() << QVariant() << dv << dp;
        // The two IDs count only as a pair. If either is missing or invalid, both defaults apply,
        // so 0x1234 is not combined with the default product.
        QTest::addRow("product missing") << QVariant("0x1234") << QVariant() << dv << dp;
        QTest::addRow("vendor invalid") << QVariant("xyz") << QVariant("0x0002") << dv << dp;
        // 0x10000 is one more than 16 bits can hold. Cut down to 16 bits it would become 0, so the
        // row checks that it is rejected instead.
        QTest::addRow("product too large") << QVariant("0x1234") << QVariant("0x10000") << dv << dp;
    }
    void adapterIdsFromSettings()
    {
        QFETCH(QVariant, vendor);
        QFETCH(QVariant, product);
        QFETCH(quint16, expectedVendor);
        QFETCH(quint16, expectedProduct);
        // A value left from an earlier case must not survive into this one.
        usbos::setAdapterIds(usbos::kDefaultVendorId, usbos::kDefaultProductId);
        QMap<QString, QVariant> values;
        if (vendor.isValid())
            values.insert(QStringLiteral("Device/VendorId"), vendor);
        if (product.isValid())
            values.insert(QStringLiteral("Device/ProductId"), product);
        Rig rig(ini(values));
        wireApplication(rig.objects);
        // QCOMPARE needs the same type on both sides, hence the cast.
        QCOMPARE(quint16(usbos::adapterVendorId()), expectedVendor);
        QCOMPARE(quint16(usbos::adapterProductId()), expectedProduct);
    }
};

// Creates the application object that configChangedFanOutOrder uses through qApp.
QTEST_MAIN(tst_WireApplication)
#include "tst_wireapplication.moc"
