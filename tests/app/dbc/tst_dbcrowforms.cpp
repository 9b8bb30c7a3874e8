// Decoded rows in their two forms: the compact rows the receive window keeps and the row maps
// of framesDecoded give the same rows, texts and CSV lines, on random frames.

#include "dbcdecodedrow.h"
#include "dbcmanager.h"
#include "dbcreceivemodel.h"
#include "dbctestutil.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace DbcTest;

namespace {

// Every kind of signal a row writes: Intel and Motorola, signed, IEEE single and double,
// simple multiplexing, an empty unit, units that hold commas and "%1",
// a message without signals, an extended and a 64-byte message.
const QByteArray kDatabase =
    "BO_ 16 Classic: 8 ECU\n"
    " SG_ Speed : 0|12@1+ (0.1,-20) [0|0] \"km/h\" X\n"
    " SG_ Temp : 23|8@0- (0.5,-40) [0|0] \"degC\" X\n"
    " SG_ Flag : 24|1@1+ (1,0) [0|0] \"\" X\n"
    " SG_ Wide : 32|32@1- (1e-06,0) [0|0] \"V,%1\" X\n"
    "BO_ 17 Mux: 4 ECU\n"
    " SG_ Sel M : 0|2@1+ (1,0) [0|0] \"\" X\n"
    " SG_ A m0 : 8|8@1+ (1,0) [0|0] \"a\" X\n"
    " SG_ B m1 : 8|16@1- (0.25,0) [0|0] \"b\" X\n"
    " SG_ C : 24|8@1+ (3,0) [0|0] \"c\" X\n"
    "BO_ 18 Empty: 0 ECU\n"
    "BO_ 2147483667 Ext: 8 ECU\n"
    " SG_ Single : 0|32@1- (1,0) [0|0] \"f\" X\n"
    " SG_ Big : 39|64@0- (1,0) [0|0] \"\" X\n"
    "BO_ 20 Fd: 64 ECU\n"
    " SG_ F0 : 0|64@1- (1,0) [0|0] \"d\" X\n"
    " SG_ F1 : 64|16@1+ (0.01,0) [0|0] \"%1\" X\n"
    " SG_ F2 : 511|32@0+ (1,0) [0|0] \"x\" X\n"
    "SIG_VALTYPE_ 2147483667 Single : 1;\n"
    "SIG_VALTYPE_ 20 F0 : 2;\n";

// Frames of the database's identifiers and others, of every width, direction and length.
QList<CanFrame> randomFrames(quint32 seed, int count)
{
    QRandomGenerator random(seed);
    const quint32 ids[] = {16, 17, 18, 19, 20, 99};
    QList<CanFrame> frames;
    for (int i = 0; i < count; ++i) {
        CanFrame f;
        f.canId = ids[random.bounded(int(std::size(ids)))];
        f.isExtended = f.canId == 19 ? random.bounded(8) != 0 : random.bounded(8) == 0;
        f.isRtr = random.bounded(20) == 0;
        f.direction = random.bounded(10) == 0 ? 1 : 0;
        f.isFd = random.bounded(3) == 0;
        f.channel = qint32(random.bounded(4));
        f.timestampUs = random.generate64() >> random.bounded(64);
        const int length = f.canId == 20 ? 64 : int(random.bounded(13));
        f.data.resize(length);
        for (int b = 0; b < length; ++b)
            f.data[b] = char(random.bounded(256));
        f.dlc = quint8(random.bounded(3) == 0 ? random.bounded(65) : length);
        frames.append(f);
    }
    return frames;
}

// The row as the received rows are specified, from the frame and decodeFrame alone.
QVariantMap expectedRow(const DbcManager &m, const CanFrame &f, const QString &name)
{
    QStringList decoded;
    for (const QVariant &item : m.decodeFrame(f.canId, f.data)) {
        const QVariantMap s = item.toMap();
        decoded << s.value("name").toString() + '=' + QString::number(s.value("value").toDouble(), 'g', 12) + ' '
                       + s.value("unit").toString();
    }
    return {{"time", QString::number(f.timestampUs)},
            {"name", name},
            {"dir", QStringLiteral("Rx")},
            {"ch", int(f.channel)},
            {"canId", QString::number(f.canId, 16).toUpper()},
            {"type", f.isExtended ? QStringLiteral("扩展帧") : QStringLiteral("标准帧")},
            {"format", f.isFd ? QStringLiteral("CAN-FD") : QStringLiteral("CAN")},
            {"dlc", int(f.dlc)},
            {"data", QString::fromLatin1(f.data.toHex(' ').toUpper())},
            {"decoded", decoded.join(QStringLiteral("; "))}};
}

QByteArray saved(DbcManager &m, const QTemporaryDir &dir, const QString &name, const QVariantList &rows)
{
    const QString path = dir.filePath(name);
    if (!m.saveReceived(QUrl::fromLocalFile(path), rows))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_DbcRowForms : public QObject
{
    Q_OBJECT

private slots:
    void randomFramesGiveTheSameRows_data();
    void randomFramesGiveTheSameRows();
    void onlyConnectedFormsAreMade();
};

void tst_DbcRowForms::randomFramesGiveTheSameRows_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("batchSize");
    QTest::addRow("seed 1, batches of 1") << 1u << 1;
    QTest::addRow("seed 2, batches of 40") << 2u << 40;
    QTest::addRow("seed 3, one batch") << 3u << 3000;
}

void tst_DbcRowForms::randomFramesGiveTheSameRows()
{
    QFETCH(quint32, seed);
    QFETCH(int, batchSize);
    QTemporaryDir dir;
    DbcManager m;
    QVERIFY(loadText(m, dir, kDatabase));
    DbcReceiveModel window;
    QAbstractItemModelTester tester(&window);
    window.setSource(&m);
    QSignalSpy spy(&m, &DbcManager::framesDecoded);

    const QList<CanFrame> frames = randomFrames(seed, 3000);
    for (qsizetype i = 0; i < frames.size(); i += batchSize)
        m.receiveFrames(frames.mid(i, batchSize));

    QVariantList maps;
    for (const QList<QVariant> &emitted : std::as_const(spy))
        maps += emitted.at(0).toList();
    const DbcParser parser = parse(kDatabase);
    QVariantList expected;
    for (const CanFrame &f : frames) {
        const DbcMessage *message = parser.message(f.canId);
        if (message && f.isExtended == message->isExtended && !f.isRtr && f.direction == 0
            && f.data.size() >= message->dlc)
            expected.append(expectedRow(m, f, message->name));
    }
    QVERIFY(expected.size() > 1000);
    QCOMPARE(maps.size(), expected.size());
    QCOMPARE(window.count(), int(expected.size()));
    const QHash<int, QByteArray> roles = window.roleNames();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QVariantMap want = expected.at(i).toMap();
        QCOMPARE(maps.at(i).toMap(), want);
        QCOMPARE(window.get(int(i)), want);
        for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
            const QVariant shown = window.data(window.index(int(i)), it.key());
            QCOMPARE(shown.metaType(), want.value(QString::fromLatin1(it.value())).metaType());
            QCOMPARE(shown, want.value(QString::fromLatin1(it.value())));
        }
    }

    // The window hands its rows over in their compact form; saved, they give the bytes of
    // the row maps.
    const QVariantList kept = window.rows();
    QCOMPARE(kept.size(), expected.size());
    QCOMPARE(kept.first().metaType(), QMetaType::fromType<DbcDecodedRow>());
    const QByteArray fromCompact = saved(m, dir, "compact.csv", kept);
    const QByteArray fromMaps = saved(m, dir, "maps.csv", maps);
    QVERIFY(!fromMaps.isEmpty());
    QCOMPARE(fromCompact, fromMaps);
    QCOMPARE(fromMaps.count('\n'), expected.size() + 1);
}

// Nobody connected to framesDecoded: no maps are made, yet the window gets every row; the
// window gone, nothing is decoded for it any more.
void tst_DbcRowForms::onlyConnectedFormsAreMade()
{
    QTemporaryDir dir;
    DbcManager m;
    QVERIFY(loadText(m, dir, kDatabase));
    const QList<CanFrame> batch = {rx(16, QByteArray(8, '\x11')), rx(18, {}), rx(99, QByteArray(8, 0))};
    {
        DbcReceiveModel window;
        window.setSource(&m);
        m.receiveFrames(batch);
        QCOMPARE(window.count(), 2);
        QCOMPARE(window.get(1).value("name").toString(), QStringLiteral("Empty"));
        QCOMPARE(window.get(1).value("decoded").toString(), QString());
        window.setSource(nullptr);
        m.receiveFrames(batch);
        QCOMPARE(window.count(), 2);
        window.setSource(&m);
    }
    // The destroyed window took itself off the manager.
    m.receiveFrames(batch);
    QSignalSpy spy(&m, &DbcManager::framesDecoded);
    m.receiveFrames(batch);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toList().size(), 2);
}

QTEST_GUILESS_MAIN(tst_DbcRowForms)
#include "tst_dbcrowforms.moc"
