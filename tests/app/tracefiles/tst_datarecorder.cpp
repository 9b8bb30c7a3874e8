// The recorder: names, never overwriting, and a readable file in every ending.

#include "cantraceio.h"
#include "datarecorder.h"
#include "tracetestutil.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace TraceTest;

namespace {

QDateTime at(int h, int m, int s)
{
    return QDateTime(QDate(2024, 1, 2), QTime(h, m, s));
}

QList<CanFrame> frames(int n)
{
    QList<CanFrame> list;
    for (int i = 0; i < n; ++i)
        list << frame(quint64(i) * 10, quint32(i), QByteArray(i % 9, char(i)));
    return list;
}

QList<CanFrame> asStored(QList<CanFrame> list)
{
    for (CanFrame &f : list) {
        f.txTrackId = 0;
        f.hasControllerState = true;
    }
    return list;
}

} // namespace

class TestDataRecorder : public QObject
{
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("file");  // empty: refused
        const QDateTime morning = at(9, 5, 7);
        QTest::addRow("manual trace.BRVT") << false << QStringLiteral("trace.BRVT") << morning << QStringLiteral("trace.brvt");
        QTest::addRow("default pattern") << true << QStringLiteral("'CAN_'yyyyMMdd_HHmmss") << morning
                                         << QStringLiteral("CAN_20240102_090507.brvt");
        QTest::addRow("default pattern after noon") << true << QStringLiteral("'CAN_'yyyyMMdd_HHmmss") << at(15, 0, 0)
                                                    << QStringLiteral("CAN_20240102_150000.brvt");
        // Qt's letters stay letters: "A" is the AM/PM marker.
        QTest::addRow("unquoted pattern") << true << QStringLiteral("CAN_yyyyMMdd_HHmmss") << morning
                                          << QStringLiteral("CAMN_20240102_090507.brvt");
        QTest::addRow("colon from the pattern") << true << QStringLiteral("HH:mm") << morning << QString();
        for (const char *name : {"COM1", "com1.log", "a:b", "x.", "x ", "", "a*b", "nul"})
            QTest::addRow("refused '%s'", name) << false << QString::fromLatin1(name) << morning << QString();
        for (const char *name : {"COM10", "CONSOLE", " x"})
            QTest::addRow("accepted '%s'", name) << false << QString::fromLatin1(name) << morning
                                                 << QString::fromLatin1(name) + QStringLiteral(".brvt");
    }
    void names()
    {
        QFETCH(bool, automatic);
        QFETCH(QString, pattern);
        QFETCH(QDateTime, now);
        QFETCH(QString, file);
        QTemporaryDir dir;
        DataRecorder recorder;
        recorder.setClock([now] { return now; });
        QSignalSpy failed(&recorder, &DataRecorder::operationFailed);
        const bool started = recorder.startRecording(dir.path(), automatic, pattern);
        QCOMPARE(started, !file.isEmpty());
        if (file.isEmpty()) {
            QCOMPARE(failed.count(), 1);
            QCOMPARE(failed.first().first().toString(), QStringLiteral("录制文件名无效，请检查文件名格式"));
            QVERIFY(!recorder.isRecording());
            return;
        }
        QCOMPARE(recorder.filePath(), QDir(dir.path()).absoluteFilePath(file));
        recorder.stopRecording();
        QVERIFY(CanTraceIo::read(recorder.filePath()).ok());
    }

    void neverOverwrites()
    {
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("trace.brvt")), "a"));
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("trace_1.brvt")), "b"));
        DataRecorder recorder;
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("trace")));
        QCOMPARE(QFileInfo(recorder.filePath()).fileName(), QStringLiteral("trace_2.brvt"));
        recorder.stopRecording();
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("trace.brvt"))), QByteArray("a"));
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("trace_1.brvt"))), QByteArray("b"));
    }

    void recordsAndStops()
    {
        QTemporaryDir dir;
        DataRecorder recorder;
        QCOMPARE(recorder.filePath(), QString());
        QSignalSpy ok(&recorder, &DataRecorder::operationSucceeded);
        QSignalSpy changed(&recorder, &DataRecorder::recordingChanged);
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("run")));
        const QString path = recorder.filePath();
        QVERIFY(recorder.isRecording());
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("other")));  // already running
        QCOMPARE(recorder.filePath(), path);
        QCOMPARE(ok.count(), 1);
        QList<CanFrame> sent = frames(5);
        sent[3].txTrackId = 8;
        recorder.recordFramesBatch(sent.mid(0, 2));
        recorder.recordFramesBatch(sent.mid(2));
        recorder.stopRecording();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recorder.filePath(), path);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(ok.count(), 2);
        QCOMPARE(ok.at(0).first().toString(), QStringLiteral("开始录制：%1").arg(path));
        QCOMPARE(ok.at(1).first().toString(), QStringLiteral("录制文件已保存：%1").arg(path));
        QCOMPARE(CanTraceIo::read(path).frames, asStored(sent));
        recorder.recordFramesBatch(sent);  // not recording: ignored
        QCOMPARE(CanTraceIo::read(path).count, 5);
    }

    void immediateStopIsAnEmptyRecording()
    {
        QTemporaryDir dir;
        DataRecorder recorder;
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("empty")));
        recorder.stopRecording();
        const CanTraceResult read = CanTraceIo::read(recorder.filePath());
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.count, 0);
        QCOMPARE(readBytes(recorder.filePath()).size(), 8 + 16);
    }

    void refusedFrameFinishesTheFile()
    {
        QTemporaryDir dir;
        DataRecorder recorder;
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("bad")));
        QStringList order;
        connect(&recorder, &DataRecorder::recordingChanged, this, [&] { order << QStringLiteral("changed"); });
        connect(&recorder, &DataRecorder::operationFailed, this, [&](const QString &m) { order << m; });
        QList<CanFrame> batch = frames(4);
        batch[2].channel = 300;
        recorder.recordFramesBatch(batch);
        QVERIFY(!recorder.isRecording());
        QCOMPARE(order, (QStringList{QStringLiteral("changed"),
                                     QStringLiteral("录制已停止：文件写入失败：%1，请检查存储空间、目录权限和报文属性")
                                         .arg(recorder.filePath())}));
        const CanTraceResult read = CanTraceIo::read(recorder.filePath());
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.frames, asStored(batch.mid(0, 2)));
    }

    void destructorWritesEndRecord()
    {
        QTemporaryDir dir;
        QString path;
        {
            DataRecorder recorder;
            QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("shutdown")));
            recorder.recordFramesBatch(frames(3));
            path = recorder.filePath();
        }
        QCOMPARE(CanTraceIo::read(path).count, 3);
    }

    void folders()
    {
        QTemporaryDir dir;
        DataRecorder recorder;
        QSignalSpy failed(&recorder, &DataRecorder::operationFailed);
        QVERIFY(!recorder.startRecording(QStringLiteral("   ")));
        QCOMPARE(failed.last().first().toString(), QStringLiteral("录制目录不能为空"));
        const QString nested = dir.filePath(QStringLiteral("a/b/c"));
        QVERIFY(!recorder.startRecording(nested, false, QStringLiteral("x.")));
        QVERIFY(QDir(nested).exists());  // the folder stays although the name was refused
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("file")), "x"));
        const QString blocked = dir.filePath(QStringLiteral("file/sub"));
        QVERIFY(!recorder.startRecording(blocked));
        QCOMPARE(failed.last().first().toString(),
                 QStringLiteral("无法创建录制目录：%1").arg(QDir(blocked).absolutePath()));
        QVERIFY(!recorder.isRecording());
    }

    void slotsMayCallBack()
    {
        QTemporaryDir dir;
        DataRecorder recorder;
        int restarts = 0;
        connect(&recorder, &DataRecorder::recordingChanged, this, [&] {
            if (!recorder.isRecording() && restarts++ == 0)
                recorder.startRecording(dir.path(), false, QStringLiteral("again"));
            else if (recorder.isRecording())
                (void)recorder.filePath();
        });
        connect(&recorder, &DataRecorder::operationSucceeded, this, [&] { recorder.recordFramesBatch({}); });
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("first")));
        recorder.stopRecording();
        QVERIFY(recorder.isRecording());
        QCOMPARE(QFileInfo(recorder.filePath()).fileName(), QStringLiteral("again.brvt"));
        recorder.stopRecording();
    }
};

QTEST_GUILESS_MAIN(TestDataRecorder)
#include "tst_datarecorder.moc"
