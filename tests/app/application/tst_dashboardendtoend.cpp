// The real main window, built the way the program builds it, on a simulated adapter of the
// test's own: connecting through the dialog, traffic in the live and the grouped trace, a
// single frame and a burst with a result for every frame, and disconnecting. Items are found
// by objectName and clicked at their centres; every wait is bounded and checked.
#include "appconfig.h"
#include "brivetmanager.h"
#include "canaggregatemodel.h"
#include "canmessagemodel.h"
#include "cantracehistory.h"
#include "runapplication.h"
#include "simulatedfirmware.h"
#include "simulatedusbbackend.h"
#include "usbdevice.h"
#include "usbos.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name && from->isVisible())
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

class tst_DashboardEndToEnd : public QObject
{
    Q_OBJECT

private:
    QQuickWindow *m_window = nullptr;
    BrivetManager *m_manager = nullptr;
    AppConfig *m_config = nullptr;
    CanAggregateModel *m_aggregate = nullptr;
    std::unique_ptr<SimulatedFirmware> m_firmware;
    QStringList m_messages;

    QQuickItem *item(const char *name) const { return findItem(m_window->contentItem(), QLatin1String(name)); }

    void click(QQuickItem *target)
    {
        QVERIFY(target);
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at);
    }

    QObject *connectPopup() const { return m_window->findChild<QObject *>(QStringLiteral("connectPopup")); }

    int transmitted(int status) const
    {
        int n = 0;
        for (const CanFrame &f : m_manager->model()->snapshotFrames())
            n += f.direction == 1 && f.status == status;
        return n;
    }

private slots:
    void initTestCase()
    {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            if (auto *q = qobject_cast<QQuickWindow *>(w); q && q->objectName() == QLatin1String("mainWindow"))
                m_window = q;
        }
        QVERIFY(m_window);
        QQmlContext *root = qmlEngine(m_window)->rootContext();
        m_manager = qobject_cast<BrivetManager *>(root->contextProperty(QStringLiteral("UsbBackend")).value<QObject *>());
        m_config = qobject_cast<AppConfig *>(root->contextProperty(QStringLiteral("AppConfig")).value<QObject *>());
        m_aggregate =
            qobject_cast<CanAggregateModel *>(root->contextProperty(QStringLiteral("AggregateTrace")).value<QObject *>());
        QVERIFY(m_manager && m_config && m_aggregate);
        m_config->setLanguage(0);
        m_config->setTraceDisplayMode(0);
        m_window->resize(1600, 900);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        connect(m_manager, &BrivetManager::statusMessageUpdated, this,
                [this](const QString &message) { m_messages << message; });

        usbdevice::instance()->stop();
        SimulatedUsbBackend::instance().reset();
        usbdevice::instance()->allowDataWrites();
        const int device = SimulatedUsbBackend::instance().addDevice(SimulatedUsbBackend::standardDevice(false, 64));
        m_firmware = std::make_unique<SimulatedFirmware>(device);
        // Periodic classic and CAN FD frames once the channel is open, and an acknowledgement
        // for every frame sent.
        m_firmware->startDemoProfile();
    }

    void cleanupTestCase()
    {
        if (m_manager && m_manager->isConnected())
            m_manager->disconnectDevice();
        m_firmware.reset();
        usbdevice::instance()->stop();
        SimulatedUsbBackend::instance().reset();
    }

    void connectThroughTheDialog()
    {
        QQuickItem *filter = item("traceHardwareFilter");
        QVERIFY(filter);
        QVERIFY2(filter->property("text").toString().contains(QStringLiteral("未读取")),
                 qPrintable(filter->property("text").toString()));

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
        QQuickItem *editor = findItem(m_window->contentItem(), QStringLiteral("hardwareFilterEditor"));
        QVERIFY(!editor || !editor->isVisible());
    }

    void framesArriveInTheTraceAndTheGroupedView()
    {
        QVERIFY(m_manager->isConnected());
        QQuickItem *list = item("traceListView");
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(list->property("count").toInt() > 20, 10000);
        bool classic = false;
        bool fd = false;
        for (const CanFrame &f : m_manager->model()->snapshotFrames()) {
            classic |= f.direction == 0 && !f.isFd;
            fd |= f.direction == 0 && f.isFd;
        }
        QVERIFY(classic);
        QVERIFY(fd);
        // Auto-scroll ticked: the list stays at its newest rows.
        QVERIFY(item("traceAutoScroll")->property("checked").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(list->property("atYEnd").toBool(), 5000);

        // Grouped: one row per identifier, each with its count.
        m_config->setTraceDisplayMode(1);
        QTRY_VERIFY_WITH_TIMEOUT(m_aggregate->rowCount() > 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), m_aggregate->rowCount(), 5000);
        QVERIFY(list->property("count").toInt() < m_manager->model()->rowCount());
        QTRY_VERIFY_WITH_TIMEOUT(item("traceFrameCount") != nullptr, 5000);
        QVERIFY(item("traceFrameCount")->property("text").toString().toULongLong() > 0);
        m_config->setTraceDisplayMode(0);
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

        const int sentBefore = transmitted(1);
        id->setProperty("text", QStringLiteral("0123"));
        count->setProperty("text", QStringLiteral("1"));
        click(send);
        QTRY_COMPARE_WITH_TIMEOUT(id->property("text").toString(), QStringLiteral("123"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(transmitted(1), sentBefore + 1, 10000);

        m_messages.clear();
        count->setProperty("text", QStringLiteral("10000"));
        interval->setProperty("text", QStringLiteral("0"));
        click(send);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->isBurstSending() || !m_messages.isEmpty(), 5000);
        if (m_manager->isBurstSending())
            QTRY_COMPARE_WITH_TIMEOUT(send->property("text").toString(), QStringLiteral("发送中…"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isBurstSending(), 60000);
        const QString done = QStringLiteral("连发结束：目标 10000，确认成功 10000，失败/未确认 0");
        QTRY_VERIFY2_WITH_TIMEOUT(std::any_of(m_messages.cbegin(), m_messages.cend(),
                                              [&](const QString &m) { return m.endsWith(done); }),
                                  qPrintable(m_messages.join(QLatin1Char('\n'))), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(transmitted(1), sentBefore + 10001, 20000);
        QVERIFY(send->property("text").toString() != QStringLiteral("发送中…"));
    }

    void disconnectFromTheTitleBar()
    {
        QVERIFY(m_manager->isConnected());
        click(item("connectBtn"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isConnected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(item("traceHardwareFilter")->property("text").toString().contains(QStringLiteral("未读取")),
                                 5000);
    }
};

int main(int argc, char **argv)
{
    // The test's adapter, not the demo one the program would build.
    usbos::setBackend(UsbBackendKind::Simulated);
    QTemporaryDir cache;
    CanTraceHistory::setDefaultFoldersForTesting(cache.filePath(QStringLiteral("trace-cache")), QString());
    int status = 1;
    tst_DashboardEndToEnd test;
    const int result = runApplication(argc, argv, mainWindowUrl(), [&] {
        status = QTest::qExec(&test, argc, argv);
        QCoreApplication::exit(0);
    });
    return result != 0 ? result : status;
}

#include "tst_dashboardendtoend.moc"
