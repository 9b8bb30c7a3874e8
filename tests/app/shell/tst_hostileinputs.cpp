// Every loader of a file the user names, against what a file dialog can list: a link to a
// device, a FIFO, a folder, a 2 GB sparse file and a file one byte over the loader's bound.
// Each is refused at once with its reason, and none makes the process read or allocate the
// input: a regression blocks on the FIFO (the test's timeout ends it) or lifts the peak
// resident size by far more than the bound below.

#include "canmessagemodel.h"
#include "cantracecsv.h"
#include "cantraceio.h"
#include "chartconfigfile.h"
#include "datarecorder.h"
#include "datareplayer.h"
#include "dbcparser.h"
#include "filemanager.h"
#include "regularfile.h"
#include "workbenchmanager.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QString kNotRegular = QStringLiteral("不是普通文件");
// Far above what any refusal may touch, far below what reading a bounded-away input takes.
constexpr qint64 kMaxPeakGrowthBytes = 100ll << 20;

qint64 peakResidentBytes()
{
    struct rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// A file of `size` bytes that takes no disk: its length is set, nothing written.
bool sparseFile(const QString &path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

} // namespace

class TestHostileInputs : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Makes the input `kind` under the name `name`; its path, or empty on failure.
    QString make(const QString &kind, const QString &name, qint64 bound)
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QDir(path).removeRecursively();
        bool ok = false;
        if (kind == "link to /dev/zero")
            ok = QFile::link("/dev/zero", path);
        else if (kind == "FIFO")
            ok = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        else if (kind == "link to a FIFO")
            ok = ::mkfifo(QFile::encodeName(path + ".fifo").constData(), 0600) == 0 && QFile::link(path + ".fifo", path);
        else if (kind == "folder")
            ok = QDir().mkpath(path);
        else if (kind == "2 GB sparse")
            ok = sparseFile(path, 2ll << 30);
        else if (kind == "one byte over")
            ok = sparseFile(path, bound + 1);
        return ok ? path : QString();
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void refusals_data()
    {
        QTest::addColumn<QString>("loader");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // what the refusal must say

        const QString dbcTooLarge = RegularFile::tooLargeText(2ll << 30, DbcParser::kMaxFileBytes);
        const QString dbcOneOver = RegularFile::tooLargeText(DbcParser::kMaxFileBytes + 1, DbcParser::kMaxFileBytes);
        const QString chart = QStringLiteral("无法读取配置或文件超过 1 MB");
        const QString chartIrregular = QStringLiteral("无法读取配置：不是普通文件");
        const QString script = QStringLiteral("导入失败：请选择不超过 1 MiB 的本地 UTF-8 文本文件");
        const QString scriptIrregular = QStringLiteral("导入失败：不是普通文件");
        for (const char *kind : {"link to /dev/zero", "FIFO", "link to a FIFO", "folder"}) {
            QTest::addRow("DBC, %s", kind) << "dbc" << kind << kNotRegular;
            QTest::addRow("chart configuration, %s", kind) << "chart" << kind << chartIrregular;
            QTest::addRow("script, %s", kind) << "script" << kind << scriptIrregular;
            QTest::addRow("trace import, %s", kind) << "import" << kind << QStringLiteral("导入失败：不是普通文件");
            QTest::addRow("playback, %s", kind) << "playback" << kind << QStringLiteral("回放失败：不是普通文件");
        }
        QTest::addRow("DBC, 2 GB sparse") << "dbc" << "2 GB sparse" << dbcTooLarge;
        QTest::addRow("DBC, one byte over 64 MiB") << "dbc" << "one byte over" << dbcOneOver;
        QTest::addRow("chart configuration, 2 GB sparse") << "chart" << "2 GB sparse" << chart;
        QTest::addRow("chart configuration, one byte over 1 MiB") << "chart" << "one byte over" << chart;
        QTest::addRow("script, 2 GB sparse") << "script" << "2 GB sparse" << script;
        QTest::addRow("script, one byte over 1 MiB") << "script" << "one byte over" << script;
    }
    void refusals()
    {
        QFETCH(QString, loader);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const qint64 bound = loader == "dbc" ? DbcParser::kMaxFileBytes
                             : loader == "chart" ? ChartConfigFile::kMaxBytes
                                                 : WorkbenchManager::kMaxScriptFileBytes;
        const QString suffix = loader == "dbc" ? ".dbc" : loader == "chart" ? ".json" : loader == "script" ? ".can" : ".brvt";
        const QString path = make(kind, loader + suffix, bound);
        QVERIFY2(!path.isEmpty(), qPrintable(kind));
        const qint64 peakBefore = peakResidentBytes();

        QStringList said;
        if (loader == "dbc") {
            DbcParser parser;
            QString error;
            QVERIFY(!parser.load(path, &error));
            said << error;
        } else if (loader == "chart") {
            QByteArray bytes;
            bool notRegular = false;
            QVERIFY(!ChartConfigFile::readBounded(path, bytes, &notRegular));
            QVERIFY(bytes.isEmpty());
            said << (notRegular ? QStringLiteral("无法读取配置：") + kNotRegular : chart());
        } else if (loader == "script") {
            WorkbenchManager workbench;
            connect(&workbench, &WorkbenchManager::scriptLog, this, [&](const QString &m) { said << m; });
            QSignalSpy loaded(&workbench, &WorkbenchManager::scriptLoaded);
            workbench.loadScript(QUrl::fromLocalFile(path));
            QCOMPARE(loaded.size(), 0);
        } else if (loader == "import") {
            CanMessageModel model;
            FileManager files;
            files.setCanModel(&model);
            connect(&files, &FileManager::operationFailed, this, [&](const QString &m) { said << m; });
            // Refused before a job exists: nothing is busy, and the manager's end waits on nothing.
            QVERIFY(!files.importData(QUrl::fromLocalFile(path)));
            QVERIFY(!files.isBusy());
        } else if (loader == "playback") {
            DataReplayer replayer;
            connect(&replayer, &DataReplayer::operationFailed, this, [&](const QString &m) { said << m; });
            QSignalSpy started(&replayer, &DataReplayer::playbackStarted);
            QVERIFY(!replayer.startPlayback(path, 1.0));
            QCOMPARE(started.size(), 0);
        }
        QCOMPARE(said, QStringList{message});
        QVERIFY2(peakResidentBytes() - peakBefore < kMaxPeakGrowthBytes,
                 qPrintable(QString::number(peakResidentBytes() - peakBefore)));
    }

    // The readers' own open, which an import or playback job makes after the GUI thread's check:
    // a path swapped for a FIFO in between is refused there too, so the job cannot block on it.
    void readersRefuse_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        for (const char *kind : {"FIFO", "link to a FIFO", "folder", "link to /dev/zero"}) {
            QTest::addRow("BRVT, %s", kind) << "brvt" << kind << QStringLiteral("无法打开录制文件：") + kNotRegular;
            QTest::addRow("BLF, %s", kind) << "blf" << kind << QStringLiteral("无法打开 BLF：") + kNotRegular;
            QTest::addRow("ASC, %s", kind) << "asc" << kind << QStringLiteral("无法打开数据文件：") + kNotRegular;
            QTest::addRow("TRC, %s", kind) << "trc" << kind << QStringLiteral("无法打开数据文件：") + kNotRegular;
            QTest::addRow("CSV, %s", kind) << "csv" << kind << QStringLiteral("打开数据失败：") + kNotRegular;
        }
    }
    void readersRefuse()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString path = make(kind, "swapped." + suffix, 0);
        QVERIFY2(!path.isEmpty(), qPrintable(kind));
        const CanTraceResult read = suffix == "csv" ? CanTraceCsv::read(path, CanTraceCsv::RejectAggregateSummaries)
                                                    : CanTraceIo::read(path);
        QVERIFY(!read.ok());
        QCOMPARE(read.error, message);
    }

    // The recorder's folder: anything but a folder is refused before a file is made in it, and
    // the recorder never opens an existing name (its file is created new).
    void recorderFolderRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("link to /dev/zero") << "link to /dev/zero";
        QTest::addRow("FIFO") << "FIFO";
        QTest::addRow("2 GB sparse file") << "2 GB sparse";
    }
    void recorderFolderRefusals()
    {
        QFETCH(QString, kind);
        const QString path = make(kind, "recordings", 0);
        QVERIFY(!path.isEmpty());
        DataRecorder recorder;
        QStringList said;
        connect(&recorder, &DataRecorder::operationFailed, this, [&](const QString &m) { said << m; });
        QVERIFY(!recorder.startRecording(path, false, QStringLiteral("trace")));
        QCOMPARE(said, QStringList{QStringLiteral("无法创建录制目录：%1").arg(path)});
        QVERIFY(!recorder.isRecording());
    }

    // The largest file each bound allows still loads: the bound is where it says.
    void atTheBound()
    {
        RegularFile file(dir.filePath("exact.bin"));
        QVERIFY(sparseFile(dir.filePath("exact.bin"), 4096));
        QByteArray bytes;
        QVERIFY(file.readAll(4096, bytes));
        QCOMPARE(bytes.size(), 4096);
        RegularFile over(dir.filePath("exact.bin"));
        QVERIFY(!over.readAll(4095, bytes));
        QCOMPARE(over.status(), RegularFile::Status::TooLarge);
        QCOMPARE(over.errorString(), QStringLiteral("文件过大（4096 字节，上限 4095 字节）"));
        // A /proc file reads as regular with size 0: the read, not the size, is bounded.
        RegularFile proc(QStringLiteral("/proc/self/status"));
        QVERIFY(proc.readAll(1 << 20, bytes));
        QVERIFY(!bytes.isEmpty());
        RegularFile tiny(QStringLiteral("/proc/self/status"));
        QVERIFY(!tiny.readAll(8, bytes));
        QCOMPARE(tiny.status(), RegularFile::Status::TooLarge);
    }

private:
    static QString chart() { return QStringLiteral("无法读取配置或文件超过 1 MB"); }
};

QTEST_GUILESS_MAIN(TestHostileInputs)
#include "tst_hostileinputs.moc"
