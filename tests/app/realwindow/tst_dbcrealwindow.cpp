// The DBC page in the real main window on the simulated adapter's demo bus: a database written
// here for the demo's identifiers is loaded through the page's file dialog, the decoded rows
// carry the values the demo's payload pattern gives, a message sent on the page's schedule
// arrives at the adapter frame by frame, and the receive window saved through the page's dialog
// holds exactly its rows. Pictures in both languages, light and dark. Every wait is bounded
// and checked; nothing asserts how long anything took.
#include "realwindowfixture.h"

#include "appconfig.h"
#include "brivetmanager.h"
#include "canmessagemodel.h"
#include "dbcmanager.h"
#include "simulatedfirmware.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// The demo bus sends 0x100 (8 bytes), 0x200 (4 bytes), 0x18FF1234 (29-bit, 8 bytes) and
// 0x300 (CAN FD, 64 bytes), where byte i of a frame is its step counter plus i (three times
// the step plus i on 0x300), and 0x120, a signed level of (index - 5) x 100 with its index in
// byte 2. 0x500 is the host's own message, which the demo never sends.
const char *const demoDbc =
    "VERSION \"\"\n"
    "\n"
    "NS_ :\n"
    "\n"
    "BS_:\n"
    "\n"
    "BU_: DEMO HOST\n"
    "\n"
    "BO_ 256 DemoCounter: 8 DEMO\n"
    " SG_ Counter : 0|8@1+ (1,0) [0|255] \"\" HOST\n"
    " SG_ Next : 8|8@1+ (1,0) [0|255] \"\" HOST\n"
    " SG_ Speed : 16|16@1+ (0.5,10) [10|32777.5] \"rpm\" HOST\n"
    "\n"
    "BO_ 512 DemoShort: 4 DEMO\n"
    " SG_ First : 0|8@1+ (1,0) [0|255] \"\" HOST\n"
    " SG_ Fourth : 24|8@1+ (1,0) [0|255] \"\" HOST\n"
    "\n"
    "BO_ 2566853172 DemoExtended: 8 DEMO\n"
    " SG_ HighWord : 7|16@0+ (1,0) [0|65535] \"\" HOST\n"
    "\n"
    "BO_ 768 DemoFd: 64 DEMO\n"
    " SG_ FirstByte : 0|8@1+ (1,0) [0|255] \"\" HOST\n"
    " SG_ LastByte : 504|8@1+ (1,0) [0|255] \"\" HOST\n"
    "\n"
    "BO_ 288 DemoLevel: 8 DEMO\n"
    " SG_ Level : 0|16@1- (1,0) [-500|500] \"\" HOST\n"
    " SG_ LevelIndex : 16|8@1+ (1,0) [0|10] \"\" HOST\n"
    "\n"
    "BO_ 1280 HostCommand: 8 HOST\n"
    " SG_ Mode : 0|8@1+ (1,0) [0|255] \"\" DEMO\n"
    "\n"
    "CM_ BO_ 256 \"Counter frame of the demo bus\";\n"
    "CM_ SG_ 256 Speed \"Two counter bytes, scaled\";\n";

// "Counter=5 ; Next=6 ; Speed=1551.5 rpm" -> {Counter: 5, Next: 6, Speed: 1551.5}
QMap<QString, double> signalValues(const QString &decoded)
{
    static const QRegularExpression pair(QStringLiteral("(\\w+)=(-?[0-9.eE+-]+)"));
    QMap<QString, double> out;
    for (auto it = pair.globalMatch(decoded); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.insert(m.captured(1), m.captured(2).toDouble());
    }
    return out;
}

// What the demo's payload pattern gives for each message, from its first byte.
QString checkRow(const QString &name, const QMap<QString, double> &v)
{
    auto byte = [](double first, int plus) { return double((int(first) + plus) & 0xFF); };
    if (name == QLatin1String("DemoCounter")) {
        if (v.size() != 3)
            return QStringLiteral("three signals expected");
        const double c = v.value(QStringLiteral("Counter"));
        if (v.value(QStringLiteral("Next")) != byte(c, 1))
            return QStringLiteral("Next is not Counter + 1");
        if (v.value(QStringLiteral("Speed")) != (byte(c, 2) + 256 * byte(c, 3)) * 0.5 + 10)
            return QStringLiteral("Speed is not bytes 2 and 3 (Intel) x 0.5 + 10");
    } else if (name == QLatin1String("DemoShort")) {
        if (v.value(QStringLiteral("Fourth")) != byte(v.value(QStringLiteral("First")), 3))
            return QStringLiteral("Fourth is not First + 3");
    } else if (name == QLatin1String("DemoExtended")) {
        const int word = int(v.value(QStringLiteral("HighWord")));
        if ((word & 0xFF) != int(byte(word >> 8, 1)))
            return QStringLiteral("HighWord is not bytes 0 and 1 (Motorola)");
    } else if (name == QLatin1String("DemoFd")) {
        if (v.value(QStringLiteral("LastByte")) != byte(v.value(QStringLiteral("FirstByte")), 63))
            return QStringLiteral("LastByte is not FirstByte + 63");
    } else if (name == QLatin1String("DemoLevel")) {
        if (v.value(QStringLiteral("Level")) != (v.value(QStringLiteral("LevelIndex")) - 5) * 100)
            return QStringLiteral("Level is not (LevelIndex - 5) x 100, signed");
    } else {
        return QStringLiteral("unexpected message ") + name;
    }
    return QString();
}

} // namespace

class tst_DbcRealWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<RealWindowFixture> f;
    QAbstractItemModel *receiveModel = nullptr;

    QVariantMap receiveRow(int i) const
    {
        QVariantMap row;
        const QHash<int, QByteArray> roles = receiveModel->roleNames();
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            row.insert(QString::fromLatin1(it.value()), receiveModel->data(receiveModel->index(i, 0), it.key()));
        return row;
    }
    int receiveCount() const { return receiveModel->rowCount(); }

    // A text item of the message list showing that name.
    QQuickItem *messageRowText(const QString &name) const
    {
        QQuickItem *list = f->item(QStringLiteral("dbcMessageList"));
        if (!list)
            return nullptr;
        QList<QQuickItem *> todo{list};
        while (!todo.isEmpty()) {
            QQuickItem *i = todo.takeFirst();
            if (i->isVisible() && i->property("text").toString() == name)
                return i;
            todo << i->childItems();
        }
        return nullptr;
    }

    QList<simwire::TxRecord> transmitted(quint32 id) const
    {
        QList<simwire::TxRecord> out;
        for (const SimulatedFirmware::ReceivedBatch &b : f->firmware().receivedBatches()) {
            for (const simwire::TxRecord &r : b.batch.records) {
                if (r.id == id)
                    out << r;
            }
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        f = std::make_unique<RealWindowFixture>();
        QVERIFY2(f->start(), qPrintable(f->error()));
        QVERIFY(f->showPage(1, 1));
        QVERIFY(f->item(QStringLiteral("dbcPage")));
        receiveModel = qobject_cast<QAbstractItemModel *>(f->object(QStringLiteral("receiveModel")));
        QVERIFY(receiveModel);
        QVERIFY(f->connectThroughTheDialog());
        QVERIFY(!f->manager().isCanFd());
    }
    void cleanupTestCase() { f.reset(); }

    void loadThroughTheDialog()
    {
        const QString path = f->tempPath(QStringLiteral("demo bus.dbc"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(demoDbc);
        file.close();

        // The dialog takes a preset selection when it opens.
        QObject *dialog = f->object(QStringLiteral("loadDialog"));
        QVERIFY(dialog);
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(path));
        QVERIFY(f->click(f->item(QStringLiteral("loadButton"))));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), 5000);
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY_WITH_TIMEOUT(f->dbc().property("loaded").toBool(), 5000);
        QObject *messages = f->object(QStringLiteral("messageModel"));
        QVERIFY(messages);
        QTRY_COMPARE_WITH_TIMEOUT(messages->property("count").toInt(), 6, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(f->item(QStringLiteral("fileLabel"))->property("text").toString().contains(
                                     QStringLiteral("demo bus.dbc")),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(messageRowText(QStringLiteral("DemoCounter")) != nullptr, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(messageRowText(QStringLiteral("HostCommand")) != nullptr, 5000);

        // Expanded by a double click, the signal rows show.
        QVERIFY(f->doubleClick(messageRowText(QStringLiteral("DemoCounter"))));
        QTRY_VERIFY_WITH_TIMEOUT(messageRowText(QStringLiteral("Speed")) != nullptr, 5000);
    }

    void decodedRowsCarryTheDemoValues()
    {
        QVERIFY(f->dbc().property("loaded").toBool());
        // Every classic message of the demo appears, with values its payload pattern gives; the
        // CAN FD message 0x300 never reaches a classic channel.
        QSet<QString> seen;
        int checked = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = checked; i < receiveCount(); ++i) {
                    const QVariantMap row = receiveRow(i);
                    const QString name = row.value(QStringLiteral("name")).toString();
                    const QString fault = checkRow(name, signalValues(row.value(QStringLiteral("decoded")).toString()));
                    if (!fault.isEmpty()) {
                        qWarning().noquote() << fault << row;
                        return true; // stop waiting; the check below fails
                    }
                    seen.insert(name);
                }
                checked = receiveCount();
                return seen.size() == 4;
            }(),
            10000);
        QCOMPARE(seen, QSet<QString>({QStringLiteral("DemoCounter"), QStringLiteral("DemoShort"),
                                      QStringLiteral("DemoExtended"), QStringLiteral("DemoLevel")}));
        // Units and the direction reach the row.
        bool speedUnit = false;
        for (int i = 0; i < receiveCount() && !speedUnit; ++i) {
            const QVariantMap row = receiveRow(i);
            speedUnit = row.value(QStringLiteral("name")) == QLatin1String("DemoCounter")
                && row.value(QStringLiteral("decoded")).toString().contains(QStringLiteral(" rpm"));
            QCOMPARE(row.value(QStringLiteral("dir")).toString(), QStringLiteral("Rx"));
        }
        QVERIFY(speedUnit);
        QTRY_VERIFY_WITH_TIMEOUT(f->item(QStringLiteral("receiveListView"))->property("count").toInt() > 0, 5000);
    }

    void scheduledMessageArrivesAtTheAdapter()
    {
        QVERIFY(f->manager().isConnected());
        QVERIFY(transmitted(0x500).isEmpty());
        // Right click, then the menu's entry.
        QVERIFY(f->click(messageRowText(QStringLiteral("HostCommand")), true));
        QObject *menu = f->object(QStringLiteral("messageMenu"));
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 5000);
        QVERIFY(f->click(f->item(QStringLiteral("addToSendItem"))));
        QObject *sendModel = f->object(QStringLiteral("sendModel"));
        QTRY_COMPARE_WITH_TIMEOUT(sendModel->property("count").toInt(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("visible").toBool(), 5000);

        // The data typed into the row's field.
        QTRY_VERIFY_WITH_TIMEOUT(f->item(QStringLiteral("sendData")) != nullptr, 5000);
        QQuickItem *data = f->item(QStringLiteral("sendData"));
        QVERIFY(f->click(data));
        QTRY_VERIFY_WITH_TIMEOUT(data->hasActiveFocus(), 5000);
        QTest::keyClick(f->window(), Qt::Key_A, Qt::ControlModifier);
        for (const char c : QByteArray("5A 01 02 03 04 05 06 07"))
            QTest::keyClick(f->window(), c);
        QCOMPARE(data->property("text").toString(), QStringLiteral("5A 01 02 03 04 05 06 07"));

        f->item(QStringLiteral("frameInterval"))->setProperty("text", QStringLiteral("5"));
        f->item(QStringLiteral("cycleInterval"))->setProperty("text", QStringLiteral("20"));
        f->item(QStringLiteral("cycleCount"))->setProperty("text", QStringLiteral("3"));
        QQuickItem *start = f->item(QStringLiteral("startButton"));
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 5000);
        QVERIFY(f->click(start));
        QTRY_VERIFY_WITH_TIMEOUT(transmitted(0x500).size() == 3, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!f->dbc().property("sending").toBool(), 15000);
        const QList<simwire::TxRecord> sent = transmitted(0x500);
        QCOMPARE(sent.size(), 3);
        for (const simwire::TxRecord &r : sent) {
            QCOMPARE(r.flags & (simwire::Ext | simwire::Fd | simwire::Rtr), 0);
            QCOMPARE(r.data.left(r.length), QByteArray::fromHex("5A01020304050607"));
        }
        // The trace shows them as transmitted and acknowledged.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                f->manager().model()->onRefreshTimer();
                int n = 0;
                for (const CanFrame &c : f->manager().model()->snapshotFrames())
                    n += c.direction == 1 && c.canId == 0x500u && c.status == 1;
                return n == 3;
            }(),
            10000);
        QVERIFY(f->item(QStringLiteral("startButton"))->isEnabled());
    }

    void pictures_data()
    {
        RealWindowFixture::addLookRows();
    }
    void pictures()
    {
        QFETCH(int, language);
        QFETCH(int, theme);
        QVERIFY(f->setLook(language, theme));
        QTRY_VERIFY_WITH_TIMEOUT(receiveCount() > 0, 5000);
        const QString path = f->screenshot(QStringLiteral("realwindow_dbc_") + QLatin1String(QTest::currentDataTag()));
        QVERIFY(!path.isEmpty());
        qInfo().noquote() << "picture:" << path;
    }

    // Stopped traffic keeps the window still, so the saved file can be compared row by row.
    void savedThroughTheDialogRowForRow()
    {
        f->config().setLanguage(0);
        f->manager().disconnectDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!f->manager().isConnected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(f->item(QStringLiteral("statusLine"))->property("text").toString().contains(
                                     QStringLiteral("设备已断开")),
                                 5000);
        const int rows = receiveCount();
        QVERIFY(rows > 0);

        const QString path = f->tempPath(QStringLiteral("received.csv"));
        QObject *dialog = f->object(QStringLiteral("saveDialog"));
        QVERIFY(dialog);
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(path));
        QVERIFY(f->click(f->item(QStringLiteral("saveButton"))));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), 5000);
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 5000);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0).trimmed(),
                 QStringLiteral("Timestamp(us),Name,Direction,Channel,CAN ID,Type,Format,DLC,Data,Signals"));
        QCOMPARE(lines.size(), rows + 1);
        for (int i = 0; i < rows; ++i) {
            // No field of these rows holds a comma; quoted ones lose their quotes.
            QStringList fields = lines.at(i + 1).trimmed().split(QLatin1Char(','));
            for (QString &field : fields) {
                if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
                    field = field.mid(1, field.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
            }
            QCOMPARE(fields.size(), 10);
            const QVariantMap row = receiveRow(i);
            QCOMPARE(fields.at(1), row.value(QStringLiteral("name")).toString());
            QCOMPARE(fields.at(8), row.value(QStringLiteral("data")).toString());
            QCOMPARE(fields.at(9), row.value(QStringLiteral("decoded")).toString());
            QVERIFY2(checkRow(fields.at(1), signalValues(fields.at(9))).isEmpty(), qPrintable(lines.at(i + 1)));
        }
    }
};

int main(int argc, char **argv)
{
    return RealWindowFixture::exec<tst_DbcRealWindow>(argc, argv);
}

#include "tst_dbcrealwindow.moc"
