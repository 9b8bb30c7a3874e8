/*
 * Checks the CSV export of recorded chart samples, first through the whole manager and then at the
 * writer alone. The manager tests configure tracks, start, feed frames under a stepped clock,
 * export to a temporary folder and compare both the parsed rows and the bytes. The writer tests
 * build tracks by hand, so they can hold values no frame sequence would conveniently give. One of
 * them lets the device fail, the other requires the writer's output to match a reference writer
 * byte for byte.
 */
#include "../pythoncsv.h"
#include "chartcsvwriter.h"
#include "chartfixture.h"
#include "realtimechartmanager.h"

#include <QBuffer>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using ChartTest::frame;
using ChartTest::row;
using ChartTest::settings;

namespace {

// A file that can't be opened gives a marker text, so a missing export never compares equal to an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Accepts `limit` bytes, then fails every write.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(qint64 limit) : limit(limit) { open(QIODevice::WriteOnly); }
    qint64 accepted = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        // A write that would cross the limit is refused whole, with no partial count, so accepted
        // never exceeds limit. With limit 0 the first byte already fails.
        if (accepted + len > limit)
            return -1;
        accepted += len;
        return len;
    }

private:
    qint64 limit;
};

// A manager on a hand-driven clock, already connected, with its messages collected in order. The
// connected lambda holds this, so a Rig has to stay where it was constructed.
struct Rig
{
    RealtimeChartManager manager;
    ChartTest::SteppedClock clock;
    QStringList messages;
    Rig()
    {
        clock.attach(manager);
        QObject::connect(&manager, &RealtimeChartManager::operationMessage, [this](const QString &m) { messages << m; });
        manager.setConnected(true);
    }
};

// Fills a track directly, without the manager's validation or decoding. The logic value matters to
// type 3 only, hence its default.
ChartTrack track(const QVariantMap &config, int type, int bits, int endian, double factor, double offset,
                 quint64 logic = 1)
{
    ChartTrack t;
    t.config = config;
    t.type = type;
    t.bits = bits;
    t.endian = endian;
    t.factor = factor;
    t.offset = offset;
    t.logicValue = logic;
    return t;
}

ChartSample sample(double time, double value, quint64 raw, quint64 hw = 0, int segment = 1)
{
    ChartSample s;
    s.captureTime = time;
    s.value = value;
    s.rawBits = raw;
    s.hardwareTimestamp = hw;
    s.segment = segment;
    return s;
}

// Output of the writer under test, kept in memory. A failed write turns into a marker text instead
// of partial output.
QByteArray fast(const QList<ChartTrack> &tracks)
{
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    return ChartCsvWriter::write(b, tracks) ? b.data() : QByteArray("<failed>");
}

QByteArray reference(const QList<ChartTrack> &tracks)
{
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    return ChartTest::referenceCsv(b, tracks) ? b.data() : QByteArray("<failed>");
}

} // namespace

class TestChartCsv : public QObject
{
    Q_OBJECT

private slots:
    void contentReadByPython()
    {
        Rig rig;
        // The first row puts a comma and quotes in the name and leaves the unit empty. The second
        // is a hidden big-endian logic track that compares against 513 and carries a factor and
        // offset.
        QVERIFY(rig.manager.applyConfiguration(
            {row({{"name", "Speed \"front\", left"}, {"unit", ""}, {"idHex", "0x1a"}}),
             row({{"name", "Bits"}, {"endian", 1}, {"type", 3}, {"logicValue", "513"}, {"factor", 10}, {"offset", 5},
                  {"visible", false}}, 1)},
            settings()));
        QVERIFY(rig.manager.start());
        rig.clock.ns = 1500000000;
        // Little-endian bytes 01 02 read as 0x0201, which is 513.
        rig.manager.receiveFrames({frame(0x1A, QByteArray::fromHex("0102000000000000"), false, false, 77)});
        rig.manager.receiveFrames({frame(0x201, QByteArray::fromHex("0201000000000000"), false, false, 78)});
        rig.clock.ns = 2000000000;
        // Big-endian 02 02 is 514, not the 513 of logicValue, so this sample's logic result is 0.
        rig.manager.receiveFrames({frame(0x201, QByteArray::fromHex("0202000000000000"), false, false, 79)});
        QTemporaryDir dir;
        const QString path = dir.filePath("chart.csv");
        // Drops messages from the setup, so the list compared below holds the export's own message
        // alone.
        rig.messages.clear();
        QVERIFY(rig.manager.exportCsv(QUrl::fromLocalFile(path)));
        QCOMPARE(rig.messages, QStringList{QStringLiteral("已导出当前缓存，含原始值、物理值及字节配置")});

        QString error;
        const QJsonArray rows = readWithPythonCsv(path, &error, 17);
        QVERIFY2(!rows.isEmpty(), qPrintable(error));
        // One header, one sample of the first track and two of the second.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0].toArray().first().toString(), QStringLiteral("CaptureTime(s)"));
        const QJsonArray first = rows[1].toArray();
        QCOMPARE(first[0].toString(), QStringLiteral("1.500000"));
        QCOMPARE(first[1].toString(), QStringLiteral("77"));
        QCOMPARE(first[2].toString(), QStringLiteral("1"));
        QCOMPARE(first[3].toString(), QStringLiteral("0"));
        QCOMPARE(first[4].toString(), QStringLiteral("1A"));
        QCOMPARE(first[5].toString(), QStringLiteral("Speed \"front\", left"));
        QCOMPARE(first[6].toString(), QString());
        QCOMPARE(first[7].toString(), QStringLiteral("513"));
        QCOMPARE(first[8].toString(), QStringLiteral("513"));
        QCOMPARE(first[12].toString(), QStringLiteral("LE"));
        // The hidden logic track follows as a group of its own.
        const QJsonArray logic = rows[2].toArray();
        QCOMPARE(logic[5].toString(), QStringLiteral("Bits"));
        QCOMPARE(logic[7].toString(), QStringLiteral("513")); // big-endian 02 01
        // The factor 10 and offset 5 leave a logic result alone: it stays 1 and doesn't become 15.
        QCOMPARE(logic[8].toString(), QStringLiteral("1"));
        QCOMPARE(logic[12].toString(), QStringLiteral("BE"));
        QCOMPARE(logic[13].toString(), QStringLiteral("3"));
        QCOMPARE(logic[14].toString(), QStringLiteral("10"));
        QCOMPARE(rows[3].toArray()[8].toString(), QStringLiteral("0"));
        QCOMPARE(rows[3].toArray()[0].toString(), QStringLiteral("2.000000"));

        // The quoting as bytes: always quoted text fields, doubled inner quotes, an empty unit.
        const QByteArray bytes = readAll(path);
        // The parser hides the quoting, so this record is compared raw. It also pins the order of
        // all 17 fields.
        QVERIFY(bytes.contains("\n1.500000,77,1,0,\"1A\",\"Speed \"\"front\"\", left\",\"\",\"513\",513,0,0,16,LE,0,1,0,1\n"));
    }

    void outcomes()
    {
        Rig rig;
        QTemporaryDir dir;
        const QString path = dir.filePath("kept.csv");
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old contents\n");
        existing.close();

        // The target already exists, which shows that a refused export leaves the old file
        // untouched.
        QVERIFY(!rig.manager.exportCsv(QUrl::fromLocalFile(path))); // no track
        QVERIFY(rig.manager.applyConfiguration({row()}, settings()));
        rig.messages.clear();
        QVERIFY(!rig.manager.exportCsv(QUrl::fromLocalFile(path))); // no sample
        QVERIFY(!rig.manager.exportCsv(QUrl::fromLocalFile(dir.filePath("new.csv"))));
        // Both refusals without samples give the same message, one each, and the second creates no
        // file.
        QCOMPARE(rig.messages, QStringList(2, QStringLiteral("没有可导出的数据")));
        QCOMPARE(readAll(path), QByteArray("old contents\n"));
        QVERIFY(!QFile::exists(dir.filePath("new.csv")));

        QVERIFY(rig.manager.start());
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 1))});
        rig.messages.clear();
        QVERIFY(!rig.manager.exportCsv(QUrl::fromLocalFile(dir.filePath("missing/folder/x.csv"))));
        QCOMPARE(rig.messages.size(), 1);
        // The prefix is five characters long, so a size above 5 means that a reason follows it.
        QVERIFY2(rig.messages[0].startsWith(QStringLiteral("导出失败：")) && rig.messages[0].size() > 5,
                 qPrintable(rig.messages[0]));

        QVERIFY(rig.manager.exportCsv(QUrl::fromLocalFile(path)));
        const QByteArray once = readAll(path);
        // Two line ends: the header and one sample.
        QCOMPARE(once.count('\n'), 2);
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 2))});
        // Clearing drops the samples with bytes 1 and 2 but recording goes on, so the next export
        // holds just the frame with bytes 3. Appending to the old file would give more than two
        // line ends.
        rig.manager.clear();
        rig.manager.receiveFrames({frame(0x201, QByteArray(8, 3))});
        QVERIFY(rig.manager.exportCsv(QUrl::fromLocalFile(path))); // replaced whole
        const QByteArray twice = readAll(path);
        QCOMPARE(twice.count('\n'), 2);
        QVERIFY(twice != once);
        QVERIFY(twice.startsWith("\xEF\xBB\xBF" "CaptureTime(s),"));
    }

    void failingDevice_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addRow("fails at once") << qint64(0);
        QTest::addRow("fails after a chunk") << qint64(1 << 20);
    }
    void failingDevice()
    {
        QFETCH(qint64, limit);
        ChartTrack t = track({{"idHex", "1"}, {"name", "n"}, {"unit", "u"}}, 0, 16, 0, 1, 0);
        // At roughly 50 bytes a row, 40000 rows make about 2 MB, well past the 1 MiB limit, so the
        // second case fails midway and not at the start.
        for (int i = 0; i < 40000; ++i)
            t.samples.push_back(sample(i * 0.001, i, quint64(i)));
        FailingDevice device(limit);
        QVERIFY(!ChartCsvWriter::write(device, {t}));
        QVERIFY(device.accepted <= limit);
    }

    void fastEqualsReference()
    {
        const QVariantMap awkward{{"idHex", "18FF1234"}, {"name", "a \"b\", c"}, {"unit", ""}};
        QList<ChartTrack> tracks;
        ChartTrack u = track(awkward, 0, 64, 0, 0.1, -40);
        // Times are printed with six decimals, so these probe the rounding. 0.0078125 is 1/128,
        // exact in binary, and lies precisely halfway between 0.007812 and 0.007813.
        for (double time : {0.0, 1.5, 0.0000005, 0.0078125, 123456.0078125, 86400.999999, 1e7 + 0.5e-6})
            u.samples.push_back(sample(time, 1e20, ~quint64(0), ~quint64(0) - 3));
        u.samples.push_back(sample(2.0, 0.00023508071899414062, 12, 1));
        u.samples.push_back(sample(2.5, -0.0, 0, 2));
        u.samples.push_back(sample(3.0, -1.5e-300, 0, 3, 7));
        tracks << u;
        tracks << track({{"idHex", "7FF"}, {"name", "Signed"}, {"unit", "°C"}}, 1, 12, 1, 1e20, -0.5);
        // In 12 bits 0xFFF is -1 in two's complement.
        tracks.last().samples.push_back(sample(4, -1, 0xFFF));
        tracks << track({{"idHex", "300"}, {"name", "Half"}, {"unit", "V"}}, 2, 16, 0, 1, 0);
        // Half-precision edge patterns: negative zero, the smallest subnormal, about one third,
        // and the largest finite value, 65504.
        for (quint64 h : {0x8000u, 0x0001u, 0x3555u, 0x7BFFu})
            tracks.last().samples.push_back(sample(5, 1, h));
        tracks << track({{"idHex", "301"}, {"name", "Double"}, {"unit", "m"}}, 2, 64, 0, 1, 0);
        double d = 0.1;
        quint64 bits;
        // Copies the bit pattern of 0.1, as a numeric conversion would yield 0.
        std::memcpy(&bits, &d, 8);
        tracks.last().samples.push_back(sample(6, d, bits));
        tracks << track({{"idHex", "302"}, {"name", "Logic"}, {"unit", ""}}, 3, 64, 0, 10, 5, ~quint64(0));
        tracks.last().samples.push_back(sample(7, 1, ~quint64(0)));
        // A track without samples, to check that both writers treat it alike between filled ones.
        tracks << track({{"idHex", "303"}, {"name", "Empty"}, {"unit", ""}}, 0, 8, 0, 1, 0);

        // A fixed seed gives the same data in each run, so a mismatch can be reproduced.
        QRandomGenerator rng(7);
        ChartTrack random = track({{"idHex", "304"}, {"name", "Random"}, {"unit", "x"}}, 1, 33, 0, 0.001, 12.5);
        for (int i = 0; i < 20000; ++i) {
            double v;
            const quint64 r = rng.generate64();
            std::memcpy(&v, &r, 8);
            if (!std::isfinite(v))
                v = double(r >> 12);
            // Every third time is a multiple of 1/128, and the odd multiples are exact ties at the
            // sixth decimal. The others are spread over 600 seconds.
            const double time = (i % 3 == 0) ? double(rng.bounded(1 << 20)) / 128.0 : rng.generateDouble() * 600;
            random.samples.push_back(sample(time, i % 2 ? v : std::round(v), r, r, i));
        }
        tracks << random;
        const QByteArray want = reference(tracks);
        const QByteArray got = fast(tracks);
        // Sizes go first, so a difference in length is reported as two plain numbers.
        QCOMPARE(got.size(), want.size());
        QCOMPARE(got, want);
    }
};

QTEST_GUILESS_MAIN(TestChartCsv)
#include "tst_chartcsv.moc"
