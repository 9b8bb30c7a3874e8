// The recorder: names, never overwriting, and a readable file in every ending.

#include "cantraceio.h"
#include "datarecorder.h"
#include "tracetestutil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace TraceTest;

namespace {

// The date is fixed at 2 January 2024, so the month and the day both need a leading zero, as in
// 20240102.
QDateTime at(int h, int m, int s)
{
    return QDateTime(QDate(2024, 1, 2), QTime(h, m, s));
}

// Frame i has timestamp i * 10 us, id i and i % 9 payload bytes that each hold i. Payload lengths
// therefore run from 0 to 8 and start again: frame 5 carries five bytes of 05, and frame 9 would
// be empty.
QList<CanFrame> frames(int n)
{
    QList<CanFrame> list;
    for (int i = 0; i < n; ++i)
        list << frame(quint64(i) * 10, quint32(i), QByteArray(i % 9, char(i)));
    return list;
}

// Frames with every stored field set to something other than its default.
QList<CanFrame> variedFrames()
{
    // The order matters to referenceReadsRecordings: the five status frames come first, then the
    // FD, remote and error frames, eight in all. That test cuts the list by position, so a frame
    // added here shifts its cuts.
    QList<CanFrame> list;
    for (int status = 0; status <= 4; ++status) {
        // 0x1FFFFFFF is the largest 29-bit identifier and is valid only with isExtended set. The
        // timestamps 1000 to 1004 keep the five frames apart.
        CanFrame t = frame(1000 + quint64(status), 0x1FFFFFFF, QByteArray::fromHex("0102"), 1);
        t.isExtended = true;
        t.status = status;
        // 255 is the largest value that fits in one byte. refusedFrameFinishesTheFile uses 300 as
        // a channel the recorder turns down.
        t.channel = 255;
        // The values 0xFFFF0000 to 0xFFFF0004 need the full 32 bits; a field cut to 16 bits would
        // give back only 0 to 4.
        t.usbSeq = 0xFFFF0000u + quint32(status);
        t.tec = 128; t.rec = 7; t.nodeState = 2; t.errorCode = 0x11;
        list << t;
    }
    // Both limits at once: 0x7FF is the largest 11-bit identifier and 64 bytes is the longest CAN
    // FD payload, whose length code is 15. The raw code and the byte count differ here, so mixing
    // them up shows.
    CanFrame fd = fdFrame(2000, 0x7FF, 64, true, true);
    fd.rawDlc = 15;
    list << fd;
    // A remote frame asks for 8 bytes but carries none, so its length has to be stored apart from
    // the payload size.
    CanFrame remote = frame(3000, 0x100, QByteArray());
    remote.isRtr = true;
    remote.dlc = 8;
    remote.rawDlc = 8;
    list << remote;
    CanFrame error = frame(4000, 0, QByteArray());
    error.isError = true;
    list << error;
    return list;
}

// The frame a JSON line of the independent BRVT reference describes.
CanFrame fromReference(const QJsonObject &o)
{
    // A key missing from the line raises no error: it reads as 0, false or an empty payload. It
    // shows up only when the finished frame is compared with the one that was recorded.
    CanFrame f;
    f.timestampUs = quint64(o.value(QLatin1String("timestampUs")).toInteger());
    f.canId = quint32(o.value(QLatin1String("canId")).toInteger());
    f.usbSeq = quint32(o.value(QLatin1String("usbSeq")).toInteger());
    f.channel = qint32(o.value(QLatin1String("channel")).toInteger());
    f.status = qint32(o.value(QLatin1String("status")).toInteger());
    f.tec = quint8(o.value(QLatin1String("tec")).toInteger());
    f.rec = quint8(o.value(QLatin1String("rec")).toInteger());
    f.nodeState = quint8(o.value(QLatin1String("nodeState")).toInteger());
    f.errorCode = quint8(o.value(QLatin1String("errorCode")).toInteger());
    f.direction = quint8(o.value(QLatin1String("direction")).toInteger());
    f.dlc = quint8(o.value(QLatin1String("dlc")).toInteger());
    f.rawDlc = quint8(o.value(QLatin1String("rawDlc")).toInteger());
    f.isExtended = o.value(QLatin1String("isExtended")).toBool();
    f.isFd = o.value(QLatin1String("isFd")).toBool();
    f.isBrs = o.value(QLatin1String("isBrs")).toBool();
    f.isEsi = o.value(QLatin1String("isEsi")).toBool();
    f.isRtr = o.value(QLatin1String("isRtr")).toBool();
    f.isError = o.value(QLatin1String("isError")).toBool();
    f.data = QByteArray::fromHex(o.value(QLatin1String("data")).toString().toLatin1());
    return f;
}

} // namespace

// Qt Test runs the private slots in order and calls a slot once per row when a slot of the same
// name ending in _data exists. Each test makes its own temporary folder and recorder, so no files
// or state pass from one to the next.
class TestDataRecorder : public QObject
{
    Q_OBJECT

private slots:
    void names_data()
    {
        // A row gives the automatic flag, the name or date pattern, the time the clock reports and
        // the file name expected from them.
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("file");  // empty: refused
        const QDateTime morning = at(9, 5, 7);
        // A typed suffix counts in upper case too and comes out as a single lower-case .brvt, not
        // as trace.BRVT.brvt.
        QTest::addRow("manual trace.BRVT") << false << QStringLiteral("trace.BRVT") << morning << QStringLiteral("trace.brvt");
        QTest::addRow("default pattern") << true << QStringLiteral("'CAN_'yyyyMMdd_HHmmss") << morning
                                         << QStringLiteral("CAN_20240102_090507.brvt");
        // An afternoon hour tells the 24-hour form from the 12-hour one: 15:00 has to give 150000,
        // not 030000.
        QTest::addRow("default pattern after noon") << true << QStringLiteral("'CAN_'yyyyMMdd_HHmmss") << at(15, 0, 0)
                                                    << QStringLiteral("CAN_20240102_150000.brvt");
        // Qt's letters stay letters: "A" is the AM/PM marker.
        QTest::addRow("unquoted pattern") << true << QStringLiteral("CAN_yyyyMMdd_HHmmss") << morning
                                          << QStringLiteral("CAMN_20240102_090507.brvt");
        // The pattern itself is valid and yields 09:05; it is the finished name that is refused,
        // for its colon.
        QTest::addRow("colon from the pattern") << true << QStringLiteral("HH:mm") << morning << QString();
        // These are names Windows cannot use: device names in either case and with or without a
        // suffix, forbidden characters, a dot or blank at the end, and the empty name.
        for (const char *name : {"COM1", "com1.log", "a:b", "x.", "x ", "", "a*b", "nul"})
            QTest::addRow("refused '%s'", name) << false << QString::fromLatin1(name) << morning << QString();
        // COM10 and CONSOLE merely begin like device names, and a blank is refused at the end but
        // kept at the front.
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
        // The clock has to be set before the start, because the automatic name is built from the
        // time at that moment. The lambda holds its own copy of now.
        recorder.setClock([now] { return now; });
        QSignalSpy failed(&recorder, &DataRecorder::operationFailed);
        const bool started = recorder.startRecording(dir.path(), automatic, pattern);
        QCOMPARE(started, !file.isEmpty());
        if (file.isEmpty()) {
            // A refusal reports once and leaves the recorder idle. The row ends here, since there
            // is no file to read back.
            QCOMPARE(failed.count(), 1);
            QCOMPARE(failed.first().first().toString(), QStringLiteral("录制文件名无效，请检查文件名格式"));
            QVERIFY(!recorder.isRecording());
            return;
        }
        QCOMPARE(recorder.filePath(), QDir(dir.path()).absoluteFilePath(file));
        recorder.stopRecording();
        // No frame was recorded, yet the stopped file must still read without an error under
        // whatever name the row produced.
        QVERIFY(CanTraceIo::read(recorder.filePath()).ok());
    }

    void neverOverwrites()
    {
        QTemporaryDir dir;
        // With trace and trace_1 both taken, the first free name is trace_2. Their one-byte
        // contents show afterwards whether either file was touched.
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
        // The path is empty until a first recording starts, but it stays available after a stop,
        // as checked further down.
        QCOMPARE(recorder.filePath(), QString());
        QSignalSpy ok(&recorder, &DataRecorder::operationSucceeded);
        QSignalSpy changed(&recorder, &DataRecorder::recordingChanged);
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("run")));
        const QString path = recorder.filePath();
        QVERIFY(recorder.isRecording());
        // A start during a recording returns true but changes nothing: the path stays on run.brvt,
        // other.brvt is not taken up, and no second success is reported.
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("other")));  // already running
        QCOMPARE(recorder.filePath(), path);
        QCOMPARE(ok.count(), 1);
        QList<CanFrame> sent = frames(5);
        // One frame gets a non-default txTrackId, so the comparison with asStored also covers what
        // a file gives back for that field.
        sent[3].txTrackId = 8;
        // Two frames and then three: the file has to hold all five in the order of the calls, with
        // nothing lost or repeated at the seam.
        recorder.recordFramesBatch(sent.mid(0, 2));
        recorder.recordFramesBatch(sent.mid(2));
        recorder.stopRecording();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recorder.filePath(), path);
        // One change for the start and one for the stop; the repeated start in between must not
        // add a third.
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
        // A recording without frames is just the 8-byte file header followed by the 16-byte end
        // record.
        QCOMPARE(readBytes(recorder.filePath()).size(), 8 + 16);
    }

    void refusedFrameFinishesTheFile()
    {
        QTemporaryDir dir;
        DataRecorder recorder;
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("bad")));
        QStringList order;
        // These connections are made after the start, so the change it signals is not in the list.
        // The first entry then belongs to the refused frame.
        connect(&recorder, &DataRecorder::recordingChanged, this, [&] { order << QStringLiteral("changed"); });
        connect(&recorder, &DataRecorder::operationFailed, this, [&](const QString &m) { order << m; });
        QList<CanFrame> batch = frames(4);
        // The third of four frames has a channel the file cannot take. The two before it are kept,
        // while the fourth is dropped although it is valid itself.
        batch[2].channel = 300;
        recorder.recordFramesBatch(batch);
        QVERIFY(!recorder.isRecording());
        // The state changes before the failure is reported, so a slot that handles the message
        // already sees isRecording() as false.
        QCOMPARE(order, (QStringList{QStringLiteral("changed"),
                                     QStringLiteral("录制已停止：文件写入失败：%1，请检查存储空间、目录权限和报文属性")
                                         .arg(recorder.filePath())}));
        const CanTraceResult read = CanTraceIo::read(recorder.filePath());
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.frames, asStored(batch.mid(0, 2)));
    }

    // While recording, the frames reach the file within about a second, so a crash keeps
    // them: read while the recording is still open, the file gives them back as recovered.
    void framesReachTheFileWhileRecording()
    {
        QTemporaryDir dir;
        DataRecorder recorder;
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("live")));
        const QList<CanFrame> sent = frames(6);
        // Two batches, so the six recovered frames below must come from both calls.
        recorder.recordFramesBatch(sent.mid(0, 4));
        recorder.recordFramesBatch(sent.mid(4));
        // Far below the file's own buffer: only the recorder's flush puts them on disk.
        QVERIFY(QFileInfo(recorder.filePath()).size() < 1024);
        // The file is read again and again while the recorder still has it open. The macro also
        // runs the event loop between tries and allows five seconds, well beyond the expected
        // flush interval.
        QTRY_COMPARE_WITH_TIMEOUT(CanTraceIo::read(recorder.filePath()).count, qint64(sent.size()), 5000);
        const CanTraceResult read = CanTraceIo::read(recorder.filePath());
        QCOMPARE(read.frames, asStored(sent));
        QCOMPARE(read.notice, QStringLiteral("文件未正常结束，已恢复 6 帧"));
        QVERIFY(recorder.isRecording());
        recorder.stopRecording();
        // After the stop the same six frames are there once each, and the notice is gone because
        // the file now has its proper end.
        const CanTraceResult stopped = CanTraceIo::read(recorder.filePath());
        QCOMPARE(stopped.count, qint64(sent.size()));
        QVERIFY(stopped.notice.isEmpty());
    }

    // A recording process killed outright (as a crash or a power cut would end it) leaves a
    // file that imports with the frames recorded more than a second before the kill.
    void killedRecordingKeepsItsFrames()
    {
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child is this same executable. main() sees the variable and records into the folder
        // instead of running the tests, so the child does not start children of its own.
        env.insert(QStringLiteral("BRIVET_RECORDER_CHILD"), dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForReadyRead(10000));
        // The child prints its path as one UTF-8 line; trimming takes off the line break.
        const QString path = QString::fromUtf8(child.readLine()).trimmed();
        QVERIFY(path.endsWith(QStringLiteral("crash.brvt")));
        // The kill has to wait until all six frames can be read from the file. Killing the child
        // right after its line arrived would race with the flush and make the result depend on
        // timing.
        QTRY_COMPARE_WITH_TIMEOUT(CanTraceIo::read(path).count, qint64(6), 5000);
        // kill() ends the process without running destructors, so nothing gets the chance to write
        // an end record.
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const CanTraceResult read = CanTraceIo::read(path);
        QCOMPARE(read.frames, asStored(frames(6)));
        QCOMPARE(read.notice, QStringLiteral("文件未正常结束，已恢复 6 帧"));
    }

    void destructorWritesEndRecord()
    {
        QTemporaryDir dir;
        QString path;
        {
            // The inner scope destroys the recorder while it is still recording, with no stop
            // beforehand. The path is copied out first because the recorder is gone when the file
            // is read.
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
        // A folder of blanks counts as empty and is refused before any folder is created.
        QVERIFY(!recorder.startRecording(QStringLiteral("   ")));
        QCOMPARE(failed.last().first().toString(), QStringLiteral("录制目录不能为空"));
        const QString nested = dir.filePath(QStringLiteral("a/b/c"));
        QVERIFY(!recorder.startRecording(nested, false, QStringLiteral("x.")));
        QVERIFY(QDir(nested).exists());  // the folder stays although the name was refused
        // An ordinary file stands where a parent folder would be needed, so file/sub cannot be
        // created on any platform.
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("file")), "x"));
        const QString blocked = dir.filePath(QStringLiteral("file/sub"));
        QVERIFY(!recorder.startRecording(blocked));
        QCOMPARE(failed.last().first().toString(),
                 QStringLiteral("无法创建录制目录：%1").arg(QDir(blocked).absolutePath()));
        QVERIFY(!recorder.isRecording());
    }

    // The independent BRVT reference (written from the byte tables) reads recordings that were
    // stopped and recordings that a refused frame ended: CRCs, end count, nothing after it.
    void referenceReadsRecordings_data()
    {
        QTest::addColumn<bool>("refusedFrame");
        QTest::addRow("stopped") << false;
        QTest::addRow("ended by a refused frame") << true;
    }
    void referenceReadsRecordings()
    {
        QFETCH(bool, refusedFrame);
        const QString python = QStringLiteral("/usr/bin/python3");
        // Without BRIVET_SOURCE_DIR the path begins at /tests, and the test is skipped if no
        // reference is found there.
        const QString reference = qEnvironmentVariable("BRIVET_SOURCE_DIR")
            + QStringLiteral("/tests/app/tracefiles/peers/brvt_reference.py");
        if (!QFile::exists(python) || !QFile::exists(reference))
            QSKIP("no Python or no BRVT reference");
        QTemporaryDir dir;
        DataRecorder recorder;
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("peer")));
        QList<CanFrame> sent = variedFrames();
        recorder.recordFramesBatch(sent.mid(0, 3));
        QList<CanFrame> rest = sent.mid(3);
        if (refusedFrame) {
            // rest begins at the fourth varied frame, so position 2 puts the bad frame behind five
            // good ones: 3 from the first batch and 2 from this one. The FD, remote and error
            // frames after it are lost, which is why the expected list is cut to 5.
            rest.insert(2, frame(5000, 0x800, QByteArray()));  // a standard id beyond 11 bits
            sent = sent.mid(0, 5);
        }
        recorder.recordFramesBatch(rest);
        QCOMPARE(recorder.isRecording(), !refusedFrame);
        // In the refused case the recording has already ended, so this stop must leave the
        // finished file as it is.
        recorder.stopRecording();

        QProcess run;
        run.start(python, {reference, recorder.filePath()});
        QVERIFY(run.waitForFinished(60000));
        // A non-zero exit is how the reference rejects a file; its error text becomes the failure
        // message.
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                 run.readAllStandardError().constData());
        QList<CanFrame> read;
        // The output holds one JSON object per line. The line break at the end leaves an empty
        // last piece, which would otherwise become a frame of defaults.
        for (const QByteArray &line : run.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                read << fromReference(QJsonDocument::fromJson(line).object());
        }
        QCOMPARE(read, asStored(sent));
    }

    void slotsMayCallBack()
    {
        QTemporaryDir dir;
        DataRecorder recorder;
        // The counter allows a single restart. Without it the last stop would start a recording
        // again from its own signal, and the test would end with the recorder running.
        int restarts = 0;
        connect(&recorder, &DataRecorder::recordingChanged, this, [&] {
            if (!recorder.isRecording() && restarts++ == 0)
                recorder.startRecording(dir.path(), false, QStringLiteral("again"));
            else if (recorder.isRecording())
                (void)recorder.filePath();
        });
        // Slots call the recorder while it is still inside its own start or stop. If it emitted
        // while holding a non-recursive lock, this call would hang.
        connect(&recorder, &DataRecorder::operationSucceeded, this, [&] { recorder.recordFramesBatch({}); });
        QVERIFY(recorder.startRecording(dir.path(), false, QStringLiteral("first")));
        recorder.stopRecording();
        // The stop returns with a recording running, because the slot started again.brvt during
        // it.
        QVERIFY(recorder.isRecording());
        QCOMPARE(QFileInfo(recorder.filePath()).fileName(), QStringLiteral("again.brvt"));
        recorder.stopRecording();
    }
};

// With BRIVET_RECORDER_CHILD set to a folder, the process records six frames there, prints
// the file's path and keeps recording until it is killed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // This is decided before any test runs, so a child process never reaches qExec.
    const QString childFolder = qEnvironmentVariable("BRIVET_RECORDER_CHILD");
    if (!childFolder.isEmpty()) {
        DataRecorder recorder;
        // On this exit nothing has been printed, so the parent fails while waiting for the path
        // instead of watching a file that does not exist.
        if (!recorder.startRecording(childFolder, false, QStringLiteral("crash")))
            return 1;
        recorder.recordFramesBatch(frames(6));
        std::fprintf(stdout, "%s\n", recorder.filePath().toUtf8().constData());
        // Output to a pipe is normally held back until the buffer fills. exec() does not return
        // before the kill, so without the flush the parent would never see the path.
        std::fflush(stdout);
        return app.exec();
    }
    TestDataRecorder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_datarecorder.moc"
