// The device manager as QML sees it ("UsbBackend"): the invokables in their order, the
// shorter overloads from default arguments, the property that shares its name with an
// invokable, the object properties and the signal payloads.

#include "managerrig.h"

#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Checks what scripts can reach by running JavaScript against a manager backed by a fake SDK. Each
// test builds its own rig, so recorded calls and messages start fresh.
class tst_BrivetManagerQml : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cache;

    // The engine is a member of the derived struct, so it is destroyed before the base's manager
    // and its context property does not outlive the object it points to.
    struct QmlRig : ManagerRig
    {
        QQmlEngine engine;
        QmlRig() { engine.rootContext()->setContextProperty(QStringLiteral("UsbBackend"), m.get()); }
        // Runs the statements in the root context and returns the value of the last one, so a
        // script can act first and end with the property to check.
        QVariant eval(const QString &code)
        {
            QQmlExpression expression(engine.rootContext(), nullptr, code);
            const QVariant v = expression.evaluate();
            if (expression.hasError())
                qWarning().noquote() << expression.error().toString();
            // An undefined result turns into an empty string, so a script error gets its own
            // marker, which matches no expected value here.
            return expression.hasError() ? QVariant(QStringLiteral("<error>")) : v;
        }
    };

private slots:
    // Runs once before the first test function, so the redirect is in place before a rig is
    // constructed.
    void initTestCase() { redirectTraceCache(m_cache.path()); }

    void invokablesInOrder()
    {
        // The lists are compared whole, so adding, removing, renaming or reordering an invokable
        // in the class means changing this list too.
        const QStringList expected{
            "asyncSendCanFrame", "abortSending", "readHardwareFilter", "applyHardwareFilter", "toggleConnection",
            "disconnectDevice", "clearDeviceVersion", "startBaudScan", "startFdBaudScan", "cancelFdBaudScan",
            "finishBaudScanAfterDisplay", "setPaused", "isPaused", "clearData", "executeSingleSend",
            "startBurstSend", "stopBurstSend", "addPeriodicTask", "removePeriodicTask", "setPeriodicTaskEnabled",
            "startAllPeriodicTasks", "stopAllPeriodicTasks", "clearPeriodicTasks", "formatCanFrameInput",
            "addSequenceTask", "removeSequenceTask", "setSequenceTaskEnabled", "clearSequenceTasks",
            "startSequenceSend", "stopSequenceSend", "isSequenceSending", "setTerminalResistor",
            "copyToClipboard"};
        const QMetaObject &mo = BrivetManager::staticMetaObject;
        QStringList invokables;
        QStringList clonedSignatures;
        // Starting at methodOffset() skips what QObject itself contributes, such as deleteLater().
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod method = mo.method(i);
            // Signals and slots are reported with other method types, so a public slot would not
            // appear in the list.
            if (method.methodType() != QMetaMethod::Method)
                continue;
            // Clones carry the same name as the full method and would show up as duplicates in the
            // ordered list, so they are kept apart by signature.
            if (method.attributes() & QMetaMethod::Cloned)
                clonedSignatures << QString::fromLatin1(method.methodSignature());
            else
                invokables << QString::fromLatin1(method.name());
        }
        QCOMPARE(invokables, expected);
        // Each default argument gives QML one shorter overload.
        QVERIFY(clonedSignatures.contains("stopBurstSend()"));
        QVERIFY(clonedSignatures.contains("startBaudScan(bool)"));
        QVERIFY(clonedSignatures.contains("toggleConnection(bool,int,int,int,int,int,int)"));
        QVERIFY(clonedSignatures.contains("addPeriodicTask(QString,bool,bool,int,QString,int)"));
    }

    // If the invokable won the lookup, isPaused would be a function, its negation would be false,
    // and the toggle could not pause. The typeof check pins the property as the winner.
    void pausedPropertyResolvesBesideTheInvokable()
    {
        QmlRig rig;
        QCOMPARE(rig.eval("typeof UsbBackend.isPaused").toString(), QStringLiteral("boolean"));
        // The dashboard's pause button.
        const QString toggle = QStringLiteral("UsbBackend.setPaused(!UsbBackend.isPaused); UsbBackend.isPaused");
        QCOMPARE(rig.eval(toggle), QVariant(true));
        QVERIFY(rig.m->model()->isPaused());
        QCOMPARE(rig.eval(toggle), QVariant(false));
        QVERIFY(!rig.m->model()->isPaused());
        QCOMPARE(rig.messages, (QStringList{"已暂停显示（后台仍在接收）", "已恢复显示"}));
    }

    // An empty sdkCalls list is a claim too: the script must not touch the SDK.
    void shorterOverloadsFromQml_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<QStringList>("sdkCalls");
        QTest::addRow("toggleConnection, classic arguments only")
            << "UsbBackend.toggleConnection(false, 0, 1000000, 3, 15, 4, 1); UsbBackend.isConnected"
            << QVariant(true) << QStringList{"Open", "GetDeviceInfo"};
        QTest::addRow("stopBurstSend() is no user abort")
            << "UsbBackend.toggleConnection(false, 0, 1000000, 3, 15, 4, 1);"
               "UsbBackend.startBurstSend('1', false, false, 1, '00', false, false, 5, 10);"
               "UsbBackend.stopBurstSend(); UsbBackend.isBurstSending"
            << QVariant(false) << QStringList{"Open", "GetDeviceInfo", "Send"};
        QTest::addRow("startBaudScan(true)") << "UsbBackend.startBaudScan(true); UsbBackend.baudScanning"
                                             << QVariant(true)
                                             << QStringList{"Open", "GetDeviceInfo", "StartBaudScan"};
        // Six arguments match the clone without the trailing BRS flag. The result 1 is the first
        // task's id, and no connection is needed to add it.
        QTest::addRow("addPeriodicTask without BRS") << "UsbBackend.addPeriodicTask('123', false, false, 2, '0102', 10)"
                                                     << QVariant(1) << QStringList{};
        QTest::addRow("executeSingleSend without BRS")
            << "UsbBackend.toggleConnection(false, 0, 1000000, 3, 15, 4, 1);"
               "UsbBackend.executeSingleSend('123', false, false, 2, '0102', false, false, 0)"
            << QVariant(true) << QStringList{"Open", "GetDeviceInfo", "Send"};
        QTest::addRow("object properties")
            << "UsbBackend.model !== null && UsbBackend.proxyModel !== null && UsbBackend.stats !== null"
               " && UsbBackend.recorder !== null && UsbBackend.replayer !== null"
            << QVariant(true) << QStringList{};
    }
    void shorterOverloadsFromQml()
    {
        QFETCH(QString, code);
        QFETCH(QVariant, result);
        QFETCH(QStringList, sdkCalls);
        QmlRig rig;
        const QVariant value = rig.eval(code);
        // Comparing as text ignores whether a number comes back signed or unsigned: an id of 1
        // equals QVariant(1) either way.
        QCOMPARE(value.toString(), result.toString());
        QCOMPARE(rig.fake.calls, sdkCalls);
    }

    void signalPayloadsReachQml()
    {
        QmlRig rig;
        QQmlComponent component(&rig.engine);
        // QtObject has no default property for children, so Connections sits in a property of its
        // own. hasBrs starts true and the ids start at 0, so the checks below fail if a handler
        // does not run.
        component.setData(R"(
            import QtQml
            QtObject {
                id: root
                property string dataHex
                property int addedId: 0
                property bool hasBrs: true
                property int removedId: 0
                property Connections watch: Connections {
                    target: UsbBackend
                    function onPeriodicTaskAdded(info) {
                        root.dataHex = info.dataHex
                        root.addedId = info.taskId
                        root.hasBrs = info.isBrs !== undefined
                    }
                    function onPeriodicTaskRemoved(taskId) { root.removedId = taskId }
                }
            })",
                          QUrl());
        // create() hands ownership to the caller. Being declared last, root is destroyed before
        // the component and the engine.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // Length 4 with three bytes given: the blank is dropped and the data is filled with a zero
        // byte, giving 01 02 03 00. The handler runs inside this call, so the properties can be
        // read at once.
        const uint id = rig.m->addPeriodicTask("123", false, false, 4, "0102 03", 10);
        QCOMPARE(root->property("addedId").toUInt(), id);
        QCOMPARE(root->property("dataHex").toString(), QStringLiteral("01 02 03 00"));
        QCOMPARE(root->property("hasBrs").toBool(), false);
        QVERIFY(rig.m->removePeriodicTask(id));
        QCOMPARE(root->property("removedId").toUInt(), id);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it. QTEST_MAIN
// defines main(), which makes this file an executable of its own.
QTEST_MAIN(tst_BrivetManagerQml)
#include "tst_brivetmanager_qml.moc"
