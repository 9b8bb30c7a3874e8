// The real main window, built the way the program builds it, on a simulated adapter of the
// test's own: connecting through the dialog, traffic in the live and the grouped trace, a
// single frame and a burst with a result for every frame, a periodic task and a sequence from
// the workbench, the bus overview's state, counters and termination switch, a hardware filter
// written and read back across a reconnect, pictures of the live dashboard, disconnecting, and
// the classic and CAN FD detections, one of them cancelled, delivering their results to the
// connection dialog. Items are found by objectName and clicked at their centres; every wait is
// bounded and checked.
#include "appconfig.h"
#include "brivetmanager.h"
#include "canaggregatemodel.h"
#include "canmessagemodel.h"
#include "canstatistics.h"
#include "cantracehistory.h"
#include "runapplication.h"
#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
#include "usbdevice.h"
#include "usbos.h"
#include "windowdriver.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QGuiApplication>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A field of the JavaScript object or the item held in a QML property.
QVariant jsField(const QObject *object, const char *property, const char *field)
{
    // QML can hand the property over in three shapes: a QObject pointer, a QJSValue, or a plain
    // variant map, tried in that order. When nothing is held, the result is an invalid QVariant,
    // which toInt() turns into 0, so a caller comparing with 0 cannot tell a missing object from a
    // zero field.
    const QVariant value = object->property(property);
    // The flag is set for pointers to classes derived from QObject as well, so a property typed as
    // a QML item takes this branch too.
    if (value.metaType().flags() & QMetaType::PointerToQObject) {
        const QObject *held = value.value<QObject *>();
        return held ? held->property(field) : QVariant();
    }
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        const QJSValue js = value.value<QJSValue>();
        if (js.isNull() || js.isUndefined())
            return {};
        return js.property(QLatin1String(field)).toVariant();
    }
    // A value that is not a map converts to an empty one here, and the lookup then yields an
    // invalid QVariant.
    return value.toMap().value(QLatin1String(field));
}

// One column of a ListModel's rows, by role name.
QStringList column(QObject *object, const char *role)
{
    // Null, or an object that is not an item model, gives an empty list, so a comparison with the
    // expected rows fails with a readable difference instead of a crash.
    auto *model = qobject_cast<QAbstractItemModel *>(object);
    if (!model)
        return {};
    // roleNames() maps numbers to names, so the role is found by a reverse lookup; -1 stands for a
    // name the model does not have.
    const int key = model->roleNames().key(role, -1);
    QStringList values;
    // Values become text whatever their type, so a boolean role reads as "false" or "true"; the
    // filter and detection tests compare with those words.
    for (int row = 0; row < model->rowCount(); ++row)
        values << model->data(model->index(row, 0), key).toString();
    return values;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and here they share one window,
// one adapter and one trace. connectThroughTheDialog leaves the connection that the following
// tests require, disconnectFromTheTitleBar ends it, and the detections start disconnected. Moving
// a slot, or running a single one by name, can therefore fail at its first isConnected() check.
class tst_DashboardEndToEnd : public QObject
{
    Q_OBJECT

private:
    // Found in initTestCase and not owned here, like the manager, the configuration and the
    // grouped model below; the window publishes those three.
    QQuickWindow *m_window = nullptr;
    BrivetManager *m_manager = nullptr;
    AppConfig *m_config = nullptr;
    CanAggregateModel *m_aggregate = nullptr;
    // Owned here: created once the simulated device exists, and released in cleanupTestCase before
    // the backend is reset.
    std::unique_ptr<SimulatedFirmware> m_firmware;
    // Status messages gathered since the last clear(); singleFrameAndBurst empties it so that it
    // searches the burst's own messages.
    QStringList m_messages;

    // Looks the name up afresh on every call and keeps nothing, so items that QML creates and
    // destroys, such as the filter editor, are not held stale. Null means not found, which the
    // filter test uses to see that the editor has gone.
    QQuickItem *item(const char *name) const
    {
        return WindowDriver::findItem(m_window->contentItem(), QLatin1String(name));
    }

    void click(QQuickItem *target) { WindowDriver::click(m_window, target); }

    // Whether a visible item of that objectName below `from` passes `test`.
    template <typename Test>
    static bool anyShown(QQuickItem *from, const char *name, const Test &test)
    {
        // isVisible() already takes the ancestors into account, so a hidden item rules out its
        // whole subtree and the walk can stop here.
        if (!from->isVisible())
            return false;
        if (from->objectName() == QLatin1String(name) && test(from))
            return true;
        // Depth first through the visual children, ending at the first match; an item with the
        // right name that fails the test does not end the search below it.
        for (QQuickItem *child : from->childItems()) {
            if (anyShown(child, name, test))
                return true;
        }
        return false;
    }

    // A popup is a QObject but not a QQuickItem, so it is looked for in the object tree and not
    // with item(), which walks the visual one.
    QObject *connectPopup() const { return m_window->findChild<QObject *>(QStringLiteral("connectPopup")); }

    int transmitted(int status) const
    {
        // Counts over the whole trace, earlier tests included, so callers take a count first and
        // compare with the difference: 5 before one confirmed frame must become 6. Direction 1 is
        // a sent frame and status 1 a confirmed one.
        int n = 0;
        for (const CanFrame &f : m_manager->model()->snapshotFrames())
            n += f.direction == 1 && f.status == status;
        return n;
    }

    // The identifiers of the confirmed transmitted rows among `ids`, in trace order.
    QList<quint32> confirmedSent(const QList<quint32> &ids) const
    {
        // Repeats are kept, so the size tells how many frames were confirmed and the content tells
        // their order: two passes of a looped sequence give 6B1, 6B2, 6B1, 6B2.
        QList<quint32> order;
        for (const CanFrame &f : m_manager->model()->snapshotFrames()) {
            if (f.direction == 1 && f.status == 1 && ids.contains(f.canId))
                order << f.canId;
        }
        return order;
    }

    QObject *dashboard() const { return m_window->findChild<QObject *>(QStringLiteral("dashboardView")); }

    void typeInto(QQuickItem *field, const QString &text)
    {
        QVERIFY(field);
        click(field);
        // Key events go to the window and from there to the focused item, so typing before the
        // focus has arrived would land in another control.
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 5000);
        // Select all and Backspace empty the field first; otherwise the new text would be added to
        // what it already holds.
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
        // Catches characters that the field refused or rewrote while they were typed.
        QCOMPARE(field->property("text").toString(), text);
    }

    void openPopup(QObject *popup)
    {
        QVERIFY(popup);
        QMetaObject::invokeMethod(popup, "open");
        // "opened" turns true when the enter transition has finished, so clicks that follow meet
        // controls at their final positions.
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 5000);
    }

    void closePopup(QObject *popup)
    {
        QMetaObject::invokeMethod(popup, "close");
        // "visible" stays true until the exit transition has ended; waiting for it keeps a closing
        // popup from covering the next click.
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 5000);
    }

    // Tab 0 at whatever the dialog holds, then the action; the popup closes once connected.
    void connectWithDialog()
    {
        // The same action button disconnects when the adapter is connected, so calling this with a
        // connection open would do the opposite.
        QVERIFY(!m_manager->isConnected());
        QObject *popup = connectPopup();
        openPopup(popup);
        click(item("connectTabGeneral"));
        // The button's caption follows the tab and the connection state. Waiting for the connect
        // caption makes sure that the click below connects and does not start a detection.
        QTRY_COMPARE_WITH_TIMEOUT(item("connectionAction")->property("text").toString(), QStringLiteral("连接设备"),
                                  5000);
        click(item("connectionAction"));
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->isConnected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 5000);
    }

    // Saved beside the test.
    void savePicture(const QString &name)
    {
        const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dashboardendtoend"));
        WindowDriver::savePicture(m_window, dir, name, 10000);
    }

private slots:
    void initTestCase()
    {
        // The window already exists at this point, because main() starts the tests from the
        // callback it gives to runApplication.
        m_window = WindowDriver::mainWindow();
        QVERIFY(m_window);
        m_manager = qobject_cast<BrivetManager *>(WindowDriver::published(m_window, "UsbBackend"));
        m_config = qobject_cast<AppConfig *>(WindowDriver::published(m_window, "AppConfig"));
        m_aggregate = qobject_cast<CanAggregateModel *>(WindowDriver::published(m_window, "AggregateTrace"));
        QVERIFY(m_manager && m_config && m_aggregate);
        // Later tests compare Chinese captions and count rows of the ungrouped trace, so both
        // settings are fixed here whatever the configuration held.
        m_config->setLanguage(0);
        m_config->setTraceDisplayMode(0);
        m_window->resize(1600, 900);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // Connected before any test acts, so that messages sent while connecting are gathered too.
        connect(m_manager, &BrivetManager::statusMessageUpdated, this,
                [this](const QString &message) { m_messages << message; });

        // The device layer is stopped before the simulated devices under it are dropped and
        // replaced.
        usbdevice::instance()->stop();
        SimulatedUsbBackend::instance().reset();
        usbdevice::instance()->allowDataWrites();
        // The returned index ties the simulated firmware to this one device, so the device has to
        // be added first.
        const int device = SimulatedUsbBackend::instance().addDevice(SimulatedUsbBackend::standardDevice(false, 64));
        m_firmware = std::make_unique<SimulatedFirmware>(device);
        // Periodic classic frames once the channel is open (CAN FD frames too in CAN FD mode),
        // and an acknowledgement for every frame sent.
        m_firmware->startDemoProfile();
    }

    void cleanupTestCase()
    {
        // Qt Test calls this even when initTestCase failed, so the manager may still be null; a
        // test that failed half way may also have left the connection open.
        if (m_manager && m_manager->isConnected())
            m_manager->disconnectDevice();
        // Released after the disconnect, so the firmware can still answer it, and before the reset
        // that removes its device.
        m_firmware.reset();
        usbdevice::instance()->stop();
        SimulatedUsbBackend::instance().reset();
    }

    void connectThroughTheDialog()
    {
        QQuickItem *filter = item("traceHardwareFilter");
        QVERIFY(filter);
        // The label must say "not read" before the connection; otherwise its disappearance at the
        // end of this test would prove nothing.
        QVERIFY2(filter->property("text").toString().contains(QStringLiteral("未读取")),
                 qPrintable(filter->property("text").toString()));

        // While disconnected, this title bar button opens the dialog; disconnectFromTheTitleBar
        // uses the same button to end a connection.
        click(item("connectBtn"));
        QObject *popup = connectPopup();
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 5000);
        click(item("connectTabGeneral"));
        click(item("connectionAction"));
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->isConnected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 5000);

        // Reopened, it offers the disconnect.
        QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(item("connectionAction")->property("text").toString(), QStringLiteral("断开设备"),
                                  5000);
        QVERIFY(item("connectionStatusHint"));
        QCOMPARE(item("connectionStatusHint")->property("text").toString(), QStringLiteral("设备已连接"));
        QMetaObject::invokeMethod(popup, "close");
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 5000);

        // The filter state is read in the background, without the editor opening.
        QTRY_VERIFY_WITH_TIMEOUT(!filter->property("text").toString().contains(QStringLiteral("未读取")), 5000);
        // The editor may be missing or merely hidden; both show that reading the filter did not
        // bring it up.
        QQuickItem *editor = WindowDriver::findItem(m_window->contentItem(), QStringLiteral("hardwareFilterEditor"));
        QVERIFY(!editor || !editor->isVisible());
    }

    void framesArriveInTheTraceAndTheGroupedView()
    {
        QVERIFY(m_manager->isConnected());
        QQuickItem *list = item("traceListView");
        QVERIFY(list);
        // The wait also builds up a stock of received rows for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(list->property("count").toInt() > 20, 10000);
        // A classic connection: the demo's CAN FD frames never reach it.
        bool classic = false;
        bool fd = false;
        // Direction 0 is a received frame. Both flags gather over the whole snapshot, so a single
        // CAN FD frame anywhere in it fails the test.
        for (const CanFrame &f : m_manager->model()->snapshotFrames()) {
            classic |= f.direction == 0 && !f.isFd;
            fd |= f.direction == 0 && f.isFd;
        }
        QVERIFY(classic);
        QVERIFY(!fd);
        // Auto-scroll ticked: the list stays at its newest rows.
        QVERIFY(item("traceAutoScroll")->property("checked").toBool());
        // Polled because rows keep arriving, and the view can be short of its end for a moment
        // before it follows.
        QTRY_VERIFY_WITH_TIMEOUT(list->property("atYEnd").toBool(), 5000);

        // Grouped: one row per identifier, each with its count.
        m_config->setTraceDisplayMode(1);
        QTRY_VERIFY_WITH_TIMEOUT(m_aggregate->rowCount() > 0, 5000);
        // Compared repeatedly, since a new identifier may still add a group between reading the
        // list and reading the model.
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), m_aggregate->rowCount(), 5000);
        // Strictly fewer groups than frames, because identifiers repeat: 30 frames with 3
        // identifiers would give 3 rows.
        QVERIFY(list->property("count").toInt() < m_manager->model()->rowCount());
        // A row just laid out may not show its count yet, and the first row in the item tree need
        // not be the first drawn: any shown row will do.
        QTRY_VERIFY_WITH_TIMEOUT(anyShown(m_window->contentItem(), "traceFrameCount", [](QQuickItem *count) {
                                     // Empty or non-numeric text converts to 0, so a row whose
                                     // count is not filled in yet simply does not match.
                                     return count->property("text").toString().toULongLong() > 0;
                                 }),
                                 20000);
        m_config->setTraceDisplayMode(0);
        // The list is back on the ungrouped trace when it holds more rows than there are groups;
        // the tests that follow rely on that mode.
        QTRY_VERIFY_WITH_TIMEOUT(list->property("count").toInt() > m_aggregate->rowCount(), 5000);
    }

    void singleFrameAndBurst()
    {
        QVERIFY(m_manager->isConnected());
        click(item("singleSendTab"));
        QQuickItem *id = item("sendId");
        QQuickItem *count = item("singleSendCount");
        QQuickItem *interval = item("singleSendInterval");
        QQuickItem *send = item("singleSendButton");
        QVERIFY(id && count && interval && send);

        // The trace is not cleared between tests, so both totals below are measured from this
        // number.
        const int sentBefore = transmitted(1);
        id->setProperty("text", QStringLiteral("0123"));
        count->setProperty("text", QStringLiteral("1"));
        click(send);
        // The leading zero must be gone from the field after sending: "0123" is shown as "123".
        QTRY_COMPARE_WITH_TIMEOUT(id->property("text").toString(), QStringLiteral("123"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(transmitted(1), sentBefore + 1, 10000);

        // Without this, an older message could satisfy the search for the burst's closing line.
        m_messages.clear();
        count->setProperty("text", QStringLiteral("10000"));
        interval->setProperty("text", QStringLiteral("0"));
        click(send);
        // A fast burst can start and finish between two polls. In that case a status message is
        // the evidence that it ran, and the caption check below is skipped.
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->isBurstSending() || !m_messages.isEmpty(), 5000);
        if (m_manager->isBurstSending())
            QTRY_COMPARE_WITH_TIMEOUT(send->property("text").toString(), QStringLiteral("发送中…"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isBurstSending(), 60000);
        // The closing line has to report target 10000, confirmed 10000, and failed or unconfirmed
        // 0. It is matched at the end of a message, so text in front of it does not matter.
        const QString done = QStringLiteral("连发结束：目标 10000，确认成功 10000，失败/未确认 0");
        QTRY_VERIFY2_WITH_TIMEOUT(std::any_of(m_messages.cbegin(), m_messages.cend(),
                                              [&](const QString &m) { return m.endsWith(done); }),
                                  qPrintable(m_messages.join(QLatin1Char('\n'))), 10000);
        // The single frame plus the burst: with 4 confirmed before this test, the total must reach
        // 10005. It is polled, so rows may land after the closing message.
        QTRY_COMPARE_WITH_TIMEOUT(transmitted(1), sentBefore + 10001, 20000);
        QVERIFY(send->property("text").toString() != QStringLiteral("发送中…"));
    }

    void periodicTask()
    {
        QVERIFY(m_manager->isConnected());
        click(item("periodicSendTab"));
        QQuickItem *panel = item("periodicRoot");
        QVERIFY(panel);
        QQuickItem *list = item("periodicList");
        QVERIFY(list);
        QCOMPARE(list->property("count").toInt(), 0);
        // The single-frame tab uses this objectName as well, so the field is looked up after the
        // tab change and not carried over.
        item("sendId")->setProperty("text", QStringLiteral("5A1"));
        item("sendData")->setProperty("text", QStringLiteral("A1 B2"));
        item("sendPeriod")->setProperty("text", QStringLiteral("20"));
        click(item("sendAdd"));
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 1, 5000);
        QCOMPARE(item("periodicTotal")->property("text").toString(), QStringLiteral("总计: 1"));

        const QList<quint32> task{0x5A1};
        // The identifier must be new to the trace; otherwise older rows could pass for frames of
        // this task.
        QCOMPARE(confirmedSent(task).size(), 0);
        click(item("periodicSendAll"));
        // The panel's own flag is awaited, since the buttons checked further down depend on
        // whether the task runs.
        QTRY_VERIFY_WITH_TIMEOUT(panel->property("isRunning").toBool(), 5000);
        // Repeated frames of the task arrive in the trace, each acknowledged.
        QTRY_VERIFY_WITH_TIMEOUT(confirmedSent(task).size() >= 3, 10000);
        // The first row of the task is enough for the payload. Just the two typed bytes are
        // compared, so the frame may carry more after A1 B2.
        for (const CanFrame &f : m_manager->model()->snapshotFrames()) {
            if (f.direction == 1 && f.canId == 0x5A1) {
                QCOMPARE(f.data.left(2), QByteArray::fromHex("A1B2"));
                break;
            }
        }
        // The list cannot be cleared while the task is running.
        QVERIFY(!item("periodicClearAll")->isEnabled());
        click(item("periodicStopAll"));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->property("isRunning").toBool(), 5000);
        QVERIFY(item("periodicSendAll")->isEnabled());

        // Running again, a disconnect clears the running state.
        click(item("periodicSendAll"));
        QTRY_VERIFY_WITH_TIMEOUT(panel->property("isRunning").toBool(), 5000);
        m_manager->disconnectDevice();
        // The disconnect came from the manager and not from the panel's buttons, so the panel has
        // to notice by itself that its task has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isConnected(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->property("isRunning").toBool(), 5000);
        QVERIFY(!item("periodicSendAll")->isEnabled());
        // Restores the connection, which the rest of this test and the following tests need.
        connectWithDialog();
        click(item("periodicSendTab"));
        QTRY_VERIFY_WITH_TIMEOUT(item("periodicSendAll")->isEnabled(), 5000);

        // Leaves the periodic list empty, as this test found it.
        click(item("periodicClearAll"));
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 0, 5000);
    }

    void sequenceRun()
    {
        QVERIFY(m_manager->isConnected());
        click(item("sequenceSendTab"));
        QQuickItem *panel = item("sequenceRoot");
        QQuickItem *list = item("sequenceList");
        QVERIFY(panel && list);
        QCOMPARE(list->property("count").toInt(), 0);
        // Two identifiers that no earlier test sends, so confirmedSent() sees this test's frames
        // alone.
        const QList<quint32> steps{0x6B1, 0x6B2};
        for (quint32 id : steps) {
            // Turned into the form the field takes: 0x6B1 becomes "6b1" and then "6B1".
            item("sendId")->setProperty("text", QString::number(id, 16).toUpper());
            item("sendDelay")->setProperty("text", QStringLiteral("10"));
            click(item("sendAdd"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 2, 5000);

        // Without Loop: each step once, in list order, and the run ends by itself.
        QVERIFY(!item("sequenceLoop")->property("checked").toBool());
        // Created before the start, so it records the first change as well; the string form must
        // match the signal's signature exactly.
        QSignalSpy state(m_manager, SIGNAL(sequenceSendingStateChanged(bool)));
        click(item("sequenceSendAll"));
        // The complete list is compared, so a swapped, missing or extra frame does not match.
        QTRY_COMPARE_WITH_TIMEOUT(confirmedSent(steps), steps, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isSequenceSending(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->property("isRunning").toBool(), 5000);
        QVERIFY(!state.isEmpty());
        // The first change must announce the start and the last one the end; changes in between
        // are not ruled out.
        QCOMPARE(state.first().first().toBool(), true);
        QCOMPARE(state.last().first().toBool(), false);
        // Repeated after the run has ended: the wait above is satisfied as soon as both frames are
        // there, and this would catch a third one sent later.
        QCOMPARE(confirmedSent(steps), steps);

        // With Loop: it repeats, still in order, until Stop All.
        click(item("sequenceLoop"));
        QTRY_VERIFY_WITH_TIMEOUT(item("sequenceLoop")->property("checked").toBool(), 5000);
        click(item("sequenceSendAll"));
        QTRY_VERIFY_WITH_TIMEOUT(panel->property("isRunning").toBool(), 5000);
        // The two frames of the first run are counted too, so eight means at least six from the
        // loop, which is three passes.
        QTRY_VERIFY_WITH_TIMEOUT(confirmedSent(steps).size() >= 8, 10000);
        QVERIFY(m_manager->isSequenceSending());
        click(item("sequenceStopAll"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isSequenceSending(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->property("isRunning").toBool(), 5000);
        const QList<quint32> order = confirmedSent(steps);
        // The first run ended on 6B2, so the loop's 6B1 carries on the alternation from index 2:
        // even positions hold 6B1 and odd ones 6B2. Stopping in the middle of a pass is fine, as
        // the length may be odd.
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(order.at(i), steps.at(i % 2));

        // Unticks Loop again, then empties the list and returns to the single-frame tab, so the
        // workbench is left in its starting state.
        click(item("sequenceLoop"));
        click(item("sequenceClearAll"));
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 0, 5000);
        click(item("singleSendTab"));
    }

    void busOverviewShowsStateAndCounters()
    {
        QVERIFY(m_manager->isConnected());
        QVERIFY(item("busOverview"));
        QQuickItem *summary = item("busStateSummary");
        QQuickItem *tx = item("busTxErrorCount");
        QQuickItem *rx = item("busRxErrorCount");
        QQuickItem *error = item("busErrorSummary");
        QVERIFY(summary && tx && rx && error);

        // The demo bus reports an error-active bus now and then; what the card shows is read
        // as each report lands, after the bindings took it.
        struct Shown
        {
            // One reading of the card, taken as plain text so that a later report cannot change
            // it.
            QString state, colour, tx, rx, error;
        };
        QList<Shown> passive;
        // Qt calls receivers in the order they were connected. The card's bindings were connected
        // when the window loaded, so this runs after them and reads the updated text.
        const auto watch = connect(m_manager, &BrivetManager::canDiagnosticStatusChanged, this, [&] {
            // State 2 is the passive error state; the demo's healthy reports are passed over.
            if (m_manager->canDiagnosticStatus().value(QStringLiteral("bus_state")).toUInt() == 2)
                passive.append({summary->property("text").toString(),
                                summary->property("color").value<QColor>().name(QColor::HexRgb).toUpper(),
                                tx->property("text").toString(), rx->property("text").toString(),
                                error->property("text").toString()});
        });
        // The demo's own healthy report, once a second, can replace this one before a poll has
        // read it; it is sent again until one is seen.
        QTRY_VERIFY_WITH_TIMEOUT((passive.isEmpty() ? m_firmware->sendBusReport(2, 3, 130, 7) : void(),
                                  !passive.isEmpty()),
                                 5000);
        // One reading is enough, so later reports are no longer recorded.
        disconnect(watch);
        // The expected texts follow from the report sent, (2, 3, 130, 7): state 2 is shown as
        // passive error, code 3 as an ACK error, and then come 130 transmit and 7 receive errors.
        // In CAN a node turns error passive when a counter passes 127, so 130 fits the state.
        QCOMPARE(passive.first().state, QStringLiteral("总线状态：被动错误"));
        QCOMPARE(passive.first().colour, QStringLiteral("#E5484D"));
        QCOMPARE(passive.first().tx, QStringLiteral("TX错误：130"));
        QCOMPARE(passive.first().rx, QStringLiteral("RX错误：7"));
        QCOMPARE(passive.first().error, QStringLiteral("最近错误：ACK错误"));

        // The next report of a healthy bus brings the card back.
        m_firmware->sendBusReport(0, 0, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(summary->property("text").toString(), QStringLiteral("总线状态：正常"), 5000);
        QCOMPARE(tx->property("text").toString(), QStringLiteral("TX错误：0"));
    }

    void terminationSwitch()
    {
        QVERIFY(m_manager->isConnected());
        QQuickItem *toggle = item("terminalResistorSwitch");
        QQuickItem *text = item("terminalResistorStatusText");
        QVERIFY(toggle && text);
        QVERIFY(toggle->isEnabled());
        // The switch must start off; each click inverts it, so the expected texts below depend on
        // this.
        QCOMPARE(text->property("text").toString(), QStringLiteral("已断开"));
        click(toggle);
        QTRY_COMPARE_WITH_TIMEOUT(text->property("text").toString(), QStringLiteral("已接入"), 5000);
        // The change is checked in three places: the text on the card, the manager's state, and
        // the simulated adapter, which shows that the command really reached it.
        QVERIFY(m_manager->isTerminalResistorEnabled());
        QCOMPARE(m_firmware->terminationState(), 1);
        click(toggle);
        QTRY_COMPARE_WITH_TIMEOUT(text->property("text").toString(), QStringLiteral("已断开"), 5000);
        QCOMPARE(m_firmware->terminationState(), 0);
    }

    void hardwareFilterRoundTrip()
    {
        QVERIFY(m_manager->isConnected());
        QQuickItem *button = item("traceHardwareFilter");
        // The label comes from the adapter's own state, so this confirms that no filter is set
        // before the test writes one.
        QTRY_VERIFY_WITH_TIMEOUT(button->property("text").toString().contains(QStringLiteral("全收")), 5000);
        click(button);
        QQuickItem *editor = item("hardwareFilterEditor");
        // The editor may not exist right after the click. Assigning inside the polled condition
        // looks it up again on each try and keeps the one found.
        QTRY_VERIFY_WITH_TIMEOUT((editor = item("hardwareFilterEditor")) != nullptr, 5000);
        QVERIFY(editor->property("known").toBool());
        // Index 1 is the whitelist mode; the control for adding rules is awaited after the change.
        item("hardwareFilterMode")->setProperty("currentIndex", 1);
        QTRY_VERIFY_WITH_TIMEOUT(item("hardwareFilterAddRule") != nullptr, 5000);

        // Two rules typed in: a standard one and an extended one.
        click(item("hardwareFilterAddRule"));
        click(item("hardwareFilterAddRule"));
        // Rows are numbered from 0, so the appearance of row 1 means that both rules exist.
        QTRY_VERIFY_WITH_TIMEOUT(item("hardwareRule1") != nullptr, 5000);
        // Only the identifier is typed for this rule; its mask is left at the editor's default,
        // which is checked as 7FF on the adapter.
        typeInto(WindowDriver::findItem(item("hardwareRule0"), QStringLiteral("hardwareRuleId")), QStringLiteral("123"));
        QQuickItem *second = item("hardwareRule1");
        // Both rows use the same names for their fields, so the search starts from the row and not
        // from the window.
        QQuickItem *kind = WindowDriver::findItem(second, QStringLiteral("hardwareRuleKind"));
        QVERIFY(kind);
        // With the focus on the selector, one Down key moves it from index 0, standard, to index
        // 1, extended, without opening its list.
        kind->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Down);
        QTRY_COMPARE_WITH_TIMEOUT(kind->property("currentIndex").toInt(), 1, 5000);
        typeInto(WindowDriver::findItem(second, QStringLiteral("hardwareRuleId")), QStringLiteral("18FF0000"));
        // The mask sets bits 16 to 28, the upper 13 of the 29 identifier bits, and leaves the
        // lower 16 clear.
        typeInto(WindowDriver::findItem(second, QStringLiteral("hardwareRuleMask")), QStringLiteral("1FFF0000"));
        click(item("hardwareFilterApply"));
        // Applying closes the editor; the lookup then returns null.
        QTRY_VERIFY_WITH_TIMEOUT(item("hardwareFilterEditor") == nullptr, 5000);
        QVERIFY(button->property("text").toString().contains(QStringLiteral("白名单")));

        // The adapter holds what was typed.
        QVERIFY(m_firmware->filterEnabled());
        const QList<SimulatedFirmware::FilterRule> stored = m_firmware->filterRules();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).ext, quint8(0));
        QCOMPARE(stored.at(0).id, quint32(0x123));
        // Nobody typed this value: 7FF, all 11 bits of a standard identifier, is the default the
        // editor supplied.
        QCOMPARE(stored.at(0).mask, quint32(0x7FF));
        QCOMPARE(stored.at(1).ext, quint8(1));
        QCOMPARE(stored.at(1).id, quint32(0x18FF0000));
        QCOMPARE(stored.at(1).mask, quint32(0x1FFF0000));

        // After a reconnect the editor reads the same two rules back.
        m_manager->disconnectDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isConnected(), 5000);
        // The label has to fall back to "not read" first, so that the whitelist text awaited below
        // comes from a new read and is not left over.
        QTRY_VERIFY_WITH_TIMEOUT(button->property("text").toString().contains(QStringLiteral("未读取")), 5000);
        connectWithDialog();
        QTRY_VERIFY_WITH_TIMEOUT(button->property("text").toString().contains(QStringLiteral("白名单")), 5000);
        click(button);
        // The earlier pointer belonged to the editor that was closed, so it is fetched again.
        QTRY_VERIFY_WITH_TIMEOUT((editor = item("hardwareFilterEditor")) != nullptr, 5000);
        QObject *rules = qvariant_cast<QObject *>(editor->property("hardwareRules"));
        QCOMPARE(column(rules, "canId"), (QStringList{QStringLiteral("123"), QStringLiteral("18FF0000")}));
        QCOMPARE(column(rules, "mask"), (QStringList{QStringLiteral("7FF"), QStringLiteral("1FFF0000")}));
        QCOMPARE(column(rules, "extended"), (QStringList{QStringLiteral("false"), QStringLiteral("true")}));
        QCOMPARE(item("hardwareFilterMode")->property("currentIndex").toInt(), 1);
        QCOMPARE(WindowDriver::findItem(item("hardwareRule1"), QStringLiteral("hardwareRuleKind"))->property("currentIndex").toInt(),
                 1);

        // Back to receiving everything, for the runs that follow.
        item("hardwareFilterMode")->setProperty("currentIndex", 0);
        click(item("hardwareFilterApply"));
        QTRY_VERIFY_WITH_TIMEOUT(button->property("text").toString().contains(QStringLiteral("全收")), 5000);
        QVERIFY(!m_firmware->filterEnabled());
    }

    void picturesOfTheLiveDashboard_data()
    {
        // Language 0 is Chinese and 1 English; theme 1 is light and 0 dark. The four rows cover
        // each pairing once.
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("theme");
        QTest::newRow("chinese light") << 0 << 1;
        QTest::newRow("chinese dark") << 0 << 0;
        QTest::newRow("english light") << 1 << 1;
        QTest::newRow("english dark") << 1 << 0;
    }

    void picturesOfTheLiveDashboard()
    {
        QFETCH(int, language);
        QFETCH(int, theme);
        QVERIFY(m_manager->isConnected());
        m_config->setLanguage(language);
        m_window->setProperty("currentTheme", theme);
        // The window's own property confirms that the new language has reached QML before the
        // picture is taken.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->property("english").toBool() == (language == 1), 5000);
        // Live rows keep arriving while it is drawn.
        const int before = m_manager->model()->rowCount();
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->model()->rowCount() != before, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(item("traceListView")->property("count").toInt() > 20, 5000);
        // The status bar's rates are measured over a whole interval of live traffic.
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->statistics()->rxRate() > 0, 5000);
        // No hover left on the last control clicked.
        QTest::mouseMove(m_window, QPoint(m_window->width() - 4, m_window->height() / 2));
        // The row decides the name, so the pictures do not overwrite each other: language 0 with
        // theme 1 gives dashboard-live-zh-light.png.
        savePicture(QStringLiteral("dashboard-live-%1-%2.png")
                        .arg(language == 1 ? QStringLiteral("en") : QStringLiteral("zh"),
                             theme == 1 ? QStringLiteral("light") : QStringLiteral("dark")));
        // Chinese is restored because the tests after this one compare Chinese captions.
        m_config->setLanguage(0);
        m_window->setProperty("currentTheme", 1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->property("english").toBool(), 5000);
    }

    void disconnectFromTheTitleBar()
    {
        QVERIFY(m_manager->isConnected());
        click(item("connectBtn"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isConnected(), 10000);
        // Without a connection the filter state counts as unknown again, as it did before the
        // first connection.
        QTRY_VERIFY_WITH_TIMEOUT(item("traceHardwareFilter")->property("text").toString().contains(QStringLiteral("未读取")),
                                 5000);
    }

    void classicDetection()
    {
        QVERIFY(!m_manager->isConnected());
        // Two candidates are scripted: 250 kbit/s without a result and 500 kbit/s with one. Set
        // before the scan starts, they lead to the two rows expected below.
        m_firmware->setAutoBaudScript({{20, 250, 0}, {40, 500, 1}});
        QObject *popup = connectPopup();
        openPopup(popup);
        click(item("connectTabCanScan"));
        QCOMPARE(popup->property("currentTab").toInt(), 1);
        QCOMPARE(item("connectionAction")->property("text").toString(), QStringLiteral("开始识别"));
        click(item("connectionAction"));
        QObject *results = qvariant_cast<QObject *>(popup->property("scanResultModel"));
        QVERIFY(results);
        // The rows must come in the order of the script, the failed 250 first and the successful
        // 500 last, which is why the checks below read the last row.
        QTRY_COMPARE_WITH_TIMEOUT(column(results, "result"),
                                  (QStringList{QStringLiteral("未检测到有效报文"), QStringLiteral("识别成功")}), 10000);
        QCOMPARE(column(results, "nominal").last(), QStringLiteral("500"));
        QCOMPARE(column(results, "confirmed"), (QStringList{QStringLiteral("false"), QStringLiteral("true")}));
        QCOMPARE(popup->property("detectedKbps").toInt(), 500);
        // The drawn result ends the scan; the footer shows the manager's close message.
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->baudScanning(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(item("connectionStatusHint")->property("text").toString(),
                                  QStringLiteral("成功关闭设备"), 5000);
        // A detection must not leave a connection behind; the rate found is used only after it has
        // been filled in.
        QVERIFY(!m_manager->isConnected());

        // Filled into the general settings, and connected at that rate.
        click(item("fillDetectedBaud"));
        QTRY_COMPARE_WITH_TIMEOUT(popup->property("currentTab").toInt(), 0, 5000);
        QVERIFY(!popup->property("fdMode").toBool());
        // The detection reports kbit/s and the settings hold bit/s, so 500 becomes 500000.
        QCOMPARE(jsField(popup, "arbitrationInput", "bitrate").toInt(), 500000);
        QVERIFY(popup->property("validNominal").toBool());
        click(item("connectionAction"));
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->isConnected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 5000);
        QVERIFY(!m_manager->isCanFd());
        // The detections that follow require a disconnected adapter.
        m_manager->disconnectDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isConnected(), 5000);
    }

    void fdDetection_data()
    {
        // Final status 0x10 goes with both rates found and 0x11 with the arbitration rate alone.
        // In the second case the dialog has to ask for frames with BRS or a data rate chosen by
        // hand.
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<bool>("dataRate");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("lastResult");
        QTest::newRow("both rates") << 0x10 << true << QString() << QStringLiteral("未确认组合");
        QTest::newRow("arbitration only")
            << 0x11 << false << QStringLiteral("请让对端发送带 BRS 的 CAN FD 报文后重试，或手动选择数据波特率。")
            << QStringLiteral("仅确认仲裁段");
    }

    void fdDetection()
    {
        QFETCH(int, finalStatus);
        QFETCH(bool, dataRate);
        QFETCH(QString, message);
        QFETCH(QString, lastResult);
        QVERIFY(!m_manager->isConnected());
        // Two progress reports 5 ms apart keep the scan short; the final status then decides which
        // outcome the dialog shows.
        SimulatedFirmware::FdScanScript script;
        script.progressReports = 2;
        script.intervalMs = 5;
        script.finalStatus = quint8(finalStatus);
        m_firmware->setFdScanScript(script);

        QObject *popup = connectPopup();
        openPopup(popup);
        click(item("connectTabFdScan"));
        QCOMPARE(popup->property("currentTab").toInt(), 2);
        click(item("connectionAction"));
        // The start is awaited before the end: the flag is still false right after the click, so
        // waiting for the end alone could pass before the scan had begun.
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->baudScanning(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->baudScanning(), 10000);
        // Both numbers come from the two scripted progress reports.
        QTRY_COMPARE_WITH_TIMEOUT(popup->property("fdTested").toInt(), 2, 5000);
        QCOMPARE(popup->property("fdTotal").toInt(), 2);
        QCOMPARE(popup->property("fdMessage").toString(), message);
        QObject *rows = qvariant_cast<QObject *>(popup->property("fdScanModel"));
        QVERIFY(rows);
        QCOMPARE(column(rows, "result").last(), lastResult);
        QCOMPARE(column(rows, "nominal").last(), QStringLiteral("500"));
        QCOMPARE(jsField(popup, "fdNominal", "bitrate").toInt(), 500000);
        // With the arbitration rate alone there is no data rate, and jsField then converts to 0;
        // otherwise 2 Mbit/s is expected.
        QCOMPARE(jsField(popup, "fdData", "bitrate").toInt(), dataRate ? 2000000 : 0);
        // The footer is compared only when the row expects a message.
        if (!message.isEmpty())
            QCOMPARE(item("connectionStatusHint")->property("text").toString(), message);

        // Fill selects CAN FD mode with the detected entries first.
        QCOMPARE(item("fillDetectedBaud")->property("text").toString(),
                 dataRate ? QStringLiteral("填入基本设置") : QStringLiteral("仅填入仲裁波特率"));
        click(item("fillDetectedBaud"));
        QTRY_COMPARE_WITH_TIMEOUT(popup->property("currentTab").toInt(), 0, 5000);
        QVERIFY(popup->property("fdMode").toBool());
        QCOMPARE(jsField(popup, "nominalTiming", "text").toString(), QStringLiteral("识别 (80.00%)"));
        // With the arbitration rate alone, the data rate stays invalid until the user chooses one.
        QCOMPARE(popup->property("validData").toBool(), dataRate);
        // Closed without connecting, so the next row starts disconnected and with the dialog shut.
        closePopup(popup);
    }

    // A cancel while the adapter is still testing candidates: the dialog says so at once,
    // and the adapter's final report ends the scan as cancelled.
    void fdDetectionCancelled()
    {
        QVERIFY(!m_manager->isConnected());
        SimulatedFirmware::FdScanScript script;
        // 1000 reports 20 ms apart would take about 20 seconds, which leaves the scan running when
        // the cancel comes.
        script.progressReports = 1000;
        script.intervalMs = 20;
        m_firmware->setFdScanScript(script);

        QObject *popup = connectPopup();
        openPopup(popup);
        click(item("connectTabFdScan"));
        click(item("connectionAction"));
        // At least one candidate has been reported, so the cancel meets a scan that is under way.
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("fdTested").toInt() > 0, 10000);
        QVERIFY(m_manager->baudScanning());
        QCOMPARE(item("connectionAction")->property("text").toString(), QStringLiteral("取消识别"));
        // During a scan the same button cancels; the caption checked above confirms it has that
        // role now.
        click(item("connectionAction"));
        const QString cancelling = QStringLiteral("正在取消识别…");
        const QString cancelled = QStringLiteral("识别已取消");
        // Read once, so both comparisons below judge the same text even if the message changes
        // meanwhile.
        const QString shown = popup->property("fdMessage").toString();
        // The final report may already have landed while the click was handled.
        QVERIFY2(shown == cancelling || shown == cancelled, qPrintable(shown));
        QTRY_COMPARE_WITH_TIMEOUT(popup->property("fdMessage").toString(), cancelled, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->baudScanning(), 10000);
        QCOMPARE(item("connectionStatusHint")->property("text").toString(), cancelled);
        // Fewer than the 1000 scripted candidates shows that the scan was cut short and did not
        // run to its end.
        QVERIFY(popup->property("fdTested").toInt() < 1000);
        // Nothing was detected, so the button for filling in a result must not be offered.
        QVERIFY(!item("fillDetectedBaud"));
        closePopup(popup);
    }
};

int main(int argc, char **argv)
{
    // The test's adapter, not the demo one the program would build.
    usbos::setBackend(UsbBackendKind::Simulated);
    // Lives until main() returns, so it outlasts the application that writes its trace there, and
    // then deletes the folder.
    QTemporaryDir cache;
    // Set before runApplication builds the program, so the trace history goes to the temporary
    // folder from the start.
    CanTraceHistory::setDefaultFoldersForTesting(cache.filePath(QStringLiteral("trace-cache")), QString());
    // Stays 1 if the application returns without reaching the callback, so a run in which no test
    // was executed counts as failed.
    int status = 1;
    tst_DashboardEndToEnd test;
    // The tests run inside the application that runApplication has set up. exit(0) then ends its
    // event loop, so the result here reflects the application itself while status carries the
    // outcome of the tests.
    const int result = runApplication(argc, argv, mainWindowUrl(), [&] {
        status = QTest::qExec(&test, argc, argv);
        QCoreApplication::exit(0);
    });
    // A failure on either side gives a non-zero exit code: result 0 with status 3 returns 3, and a
    // non-zero result is returned as it is.
    return result != 0 ? result : status;
}

#include "tst_dashboardendtoend.moc"
