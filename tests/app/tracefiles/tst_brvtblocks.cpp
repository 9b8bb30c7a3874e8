// A BRVT file of many blocks of records, damaged at chosen records: the earliest damage is
// the one reported, wherever the records are checked.

#include "cantraceio.h"
#include "tracetestutil.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace TraceTest;

namespace {

// About 12 MB: more than one block of the reader.
QList<CanFrame> manyFrames()
{
    QList<CanFrame> frames;
    for (int i = 0; i < 240000; ++i)
        frames << (i % 10 == 0 ? fdFrame(quint64(i) * 10, quint32(i % 0x800), 12)
                               : frame(quint64(i) * 10, quint32(i % 0x800), QByteArray(i % 9, char(i))));
    return frames;
}

// Byte offsets of every record head, walking the lengths from the file header.
QList<qsizetype> recordOffsets(const QByteArray &bytes)
{
    QList<qsizetype> offsets;
    qsizetype pos = 8;
    while (pos + 8 <= bytes.size()) {
        const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + pos);
        if (length == 0)
            break;
        offsets << pos;
        pos += 8 + length;
    }
    return offsets;
}

} // namespace

class TestBrvtBlocks : public QObject
{
    Q_OBJECT

private slots:
    void earliestDamageIsReported_data()
    {
        QTest::addColumn<int>("checksumAt");  // record whose identifier bit flips; -1 none
        QTest::addColumn<int>("lengthAt");    // record whose length becomes 5; -1 none
        QTest::addColumn<QString>("error");
        const QString checksum = QStringLiteral("BRVT 报文截断或校验失败");
        const QString length = QStringLiteral("BRVT 报文长度无效");
        QTest::addRow("intact") << -1 << -1 << QString();
        QTest::addRow("checksum late in the file") << 230000 << -1 << checksum;
        QTest::addRow("checksum first, length later") << 150000 << 239000 << checksum;
        QTest::addRow("length first, checksum later") << 150001 << 150000 << length;
        QTest::addRow("checksum early, length in the next block") << 10 << 200000 << checksum;
        QTest::addRow("length early, checksum later in its block") << 9000 << 3 << length;
    }
    void earliestDamageIsReported()
    {
        QFETCH(int, checksumAt);
        QFETCH(int, lengthAt);
        QFETCH(QString, error);
        const QList<CanFrame> frames = manyFrames();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.brvt"));
        QVERIFY(CanTraceIo::write(path, frames).ok());
        QByteArray bytes = readBytes(path);
        QVERIFY(bytes.size() > 9 * 1024 * 1024);
        const QList<qsizetype> at = recordOffsets(bytes);
        QCOMPARE(at.size(), frames.size());
        if (checksumAt >= 0)
            bytes[at[checksumAt] + 16] = char(bytes.at(at[checksumAt] + 16) ^ 0x01);
        if (lengthAt >= 0)
            qToLittleEndian<quint32>(5, bytes.data() + at[lengthAt]);
        QVERIFY(writeBytes(path, bytes));

        const CanTraceResult result = CanTraceIo::read(path);
        QCOMPARE(result.error, error);
        if (error.isEmpty())
            QCOMPARE(result.frames, asStored(frames));
        else
            QVERIFY(result.frames.isEmpty());
    }

    // A file of many blocks without its end record keeps every record before the first one
    // cut or failing its checksum, wherever the records were checked.
    void cutShortAcrossBlocks_data()
    {
        QTest::addColumn<int>("checksumAt");  // record whose identifier bit flips; -1 none
        QTest::addColumn<int>("chop");        // bytes cut from the end, the end record included
        QTest::addColumn<int>("recovered");
        QTest::addRow("end record missing") << -1 << 16 << 240000;
        QTest::addRow("cut inside the last record") << -1 << 16 + 3 << 239999;
        QTest::addRow("checksum in the second block") << 230000 << 16 << 230000;
        QTest::addRow("checksum in the first block, cut later") << 10 << 16 + 3 << 10;
    }
    void cutShortAcrossBlocks()
    {
        QFETCH(int, checksumAt);
        QFETCH(int, chop);
        QFETCH(int, recovered);
        const QList<CanFrame> frames = manyFrames();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.brvt"));
        QVERIFY(CanTraceIo::write(path, frames).ok());
        QByteArray bytes = readBytes(path);
        const QList<qsizetype> at = recordOffsets(bytes);
        if (checksumAt >= 0)
            bytes[at[checksumAt] + 16] = char(bytes.at(at[checksumAt] + 16) ^ 0x01);
        bytes.chop(chop);
        QVERIFY(writeBytes(path, bytes));

        const CanTraceResult result = CanTraceIo::read(path);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.count, qint64(recovered));
        QCOMPARE(result.notice, QStringLiteral("文件未正常结束，已恢复 %1 帧").arg(recovered));
        QCOMPARE(result.frames, asStored(frames.mid(0, recovered)));
    }

    // The frames read keep their data bytes together in runs; each frame's data still behaves
    // as its own: zero-terminated, changed or grown without touching its neighbours, and
    // still whole after the rest of the trace is gone.
    void framesReadOwnTheirData()
    {
        const QList<CanFrame> frames = manyFrames();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.brvt"));
        QVERIFY(CanTraceIo::write(path, frames).ok());
        CanTraceResult result = CanTraceIo::read(path);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QList<CanFrame> &read = result.frames;
        QCOMPARE(read.size(), frames.size());
        for (const qsizetype i : {qsizetype(1), qsizetype(10), qsizetype(200001)}) {
            QCOMPARE(read.at(i).data.constData()[read.at(i).data.size()], '\0');
            const QByteArray before = read.at(i + 1).data;
            read[i].data[0] = char(~read.at(i).data.at(0));
            read[i].data.append("grown", 5);
            QCOMPARE(read.at(i).data.size(), frames.at(i).data.size() + 5);
            QCOMPARE(read.at(i + 1).data, frames.at(i + 1).data);
            QCOMPARE(before, frames.at(i + 1).data);
        }
        const CanFrame kept = read.at(150003);
        result = CanTraceResult();
        QCOMPARE(kept, asStored({frames.at(150003)}).first());
        QCOMPARE(kept.data.constData()[kept.data.size()], '\0');
    }
};

QTEST_GUILESS_MAIN(TestBrvtBlocks)
#include "tst_brvtblocks.moc"
