// The public BRVT read at its real frame limit: a file of exactly 10 000 000 frames reads
// whole, one frame more is refused. About 360 MB of file and 1 GB of memory ("slow").

#include "cantraceio.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestBrvtFrameLimit : public QObject
{
    Q_OBJECT

private slots:
    void tenMillionFrames()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("limit.brvt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(CanTraceIo::beginBrvt(file));
        CanFrame frame;
        frame.canId = 0x123;
        for (qint64 i = 0; i < kTraceFrameLimit; ++i) {
            frame.timestampUs = quint64(i);
            if (!CanTraceIo::appendBrvt(file, frame))
                QFAIL(qPrintable(file.errorString()));
        }
        QVERIFY(CanTraceIo::finishBrvt(file, quint64(kTraceFrameLimit)));
        file.close();
        QCOMPARE(file.size(), 8 + kTraceFrameLimit * 36 + 16);
        {
            const CanTraceResult read = CanTraceIo::read(path);
            QVERIFY2(read.ok(), qPrintable(read.error));
            QCOMPARE(read.count, kTraceFrameLimit);
            QCOMPARE(read.frames.last().timestampUs, quint64(kTraceFrameLimit - 1));
        }

        // One record more in place of the end record, then an end record that counts it.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() - 16));
        QVERIFY(file.seek(file.size()));
        frame.timestampUs = quint64(kTraceFrameLimit);
        QVERIFY(CanTraceIo::appendBrvt(file, frame));
        QVERIFY(CanTraceIo::finishBrvt(file, quint64(kTraceFrameLimit + 1)));
        file.close();
        const CanTraceResult refused = CanTraceIo::read(path);
        QCOMPARE(refused.error, QStringLiteral("BRVT 超过 1000 万帧上限"));
        QVERIFY(refused.frames.isEmpty());
        QCOMPARE(refused.count, 0);
    }
};

QTEST_GUILESS_MAIN(TestBrvtFrameLimit)
#include "tst_brvtframelimit.moc"
