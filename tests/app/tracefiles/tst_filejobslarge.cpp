// Large file jobs: an import whose history is larger than the live write queue while the
// history worker is held, a million-frame import and export that must give back the input
// byte for byte, and the memory an export of two million frames takes in a process of its own.

#include "filemanager.h"

#include "canaggregatemodel.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "cantracehistory.h"
#include "cantraceio.h"
#include "tracetestutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <malloc.h>

#include <cstdio>
#include <memory>

using namespace TraceTest;

namespace {

const char kChildOption[] = "--export-memory-of";

// Every field a BRVT record keeps, varied: identifiers of both widths, remote, error and
// CAN FD frames of every length, channels, transmitted frames with each result, the
// controller's counters and states, wire sequence numbers and DLC codes.
QList<CanFrame> generate(qint64 count)
{
    static const int fdLengths[] = {0, 1, 5, 8, 12, 16, 20, 24, 32, 48, 64};
    QList<CanFrame> frames;
    frames.reserve(count);
    quint64 ts = 1700000000000000ull;
    quint32 state = 0x2545F491u;
    for (qint64 i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        CanFrame f;
        ts += 20 + state % 700;
        f.timestampUs = ts;
        f.isExtended = (state >> 3) % 4 == 0;
        f.canId = f.isExtended ? (state >> 7) & 0x1FFFFFFFu : (state >> 9) & 0x7FFu;
        f.channel = int((state >> 20) % 4);
        f.usbSeq = quint32(i * 3);
        f.tec = quint8(state >> 11);
        f.rec = quint8(state >> 19);
        f.nodeState = quint8((state >> 24) % 4);
        f.errorCode = quint8((state >> 26) % 32);
        f.hasControllerState = true;
        const int kind = int((state >> 28) % 16);
        int length = 8;
        if (kind < 2) {
            f.isFd = true;
            f.isBrs = (i % 2) == 0;
            f.isEsi = (i % 3) == 0;
            length = fdLengths[(state >> 1) % 11];
        } else if (kind == 2) {
            f.isRtr = true;
            f.dlc = quint8((state >> 2) % 9);
            length = -1;
        } else if (kind == 3) {
            f.isError = true;
            length = 0;
        } else {
            length = int((state >> 5) % 9);
        }
        if (length >= 0) {
            f.dlc = quint8(length);
            f.data = QByteArray(length, Qt::Uninitialized);
            for (int b = 0; b < length; ++b)
                f.data[b] = char(state >> (b % 24) ^ quint32(b * 31 + i));
        }
        f.rawDlc = (i % 5 == 0) ? quint8(CanTraceIo::dlcCode(f)) : quint8(0xFF);
        if ((state >> 14) % 5 == 0) {
            f.direction = 1;
            f.status = int(1 + (state >> 15) % 4);
        }
        frames.append(std::move(f));
    }
    return frames;
}

// The live trace, the grouped view (active) and the trace list's proxy, as the start-up wires them.
struct Desk
{
    CanMessageModel live;
    CanAggregateModel grouped;
    CanFilterProxyModel proxy;
    FileManager fm;
    QStringList messages;
    QStringList historyErrors;

    Desk()
    {
        QObject::connect(&live, &CanMessageModel::traceFrameChanged, &grouped, &CanAggregateModel::updateFrame);
        QObject::connect(&live, &CanMessageModel::traceReplaced, &grouped, &CanAggregateModel::replaceFrames);
        QObject::connect(&live, &CanMessageModel::traceCleared, &grouped, &CanAggregateModel::clear);
        QObject::connect(&live, &CanMessageModel::tracePaused, &grouped, &CanAggregateModel::setPaused);
        grouped.setActive(true);
        proxy.setSourceModel(&grouped);
        fm.setCanModel(&live);
        fm.setAggregateModel(&grouped, &proxy);
        QObject::connect(&fm, &FileManager::operationSucceeded, &fm, [this](const QString &m) { messages << "ok: " + m; });
        QObject::connect(&fm, &FileManager::operationFailed, &fm, [this](const QString &m) { messages << "failed: " + m; });
        QObject::connect(&live, &CanMessageModel::historyChanged, &fm, [this] {
            if (!live.historyError().isEmpty())
                historyErrors << live.historyError();
        });
    }
    bool waitIdle() { return QTest::qWaitFor([this] { return !fm.isBusy(); }, 300000); }
};

QByteArray digest(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}

qint64 statusKb(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The export of one BRVT file's trace, run in this process alone: imports the file, trims the
// heap, resets the peak, exports, and prints the peak's growth in kB (or -1 when the peak
// cannot be reset here).
int exportMemoryChild(const QString &input, const QString &dir)
{
    CanTraceHistory::setDefaultFoldersForTesting(dir + QStringLiteral("/trace-cache"), QString());
    Desk desk;
    if (!desk.fm.importData(QUrl::fromLocalFile(input)) || !desk.waitIdle())
        return 1;
    malloc_trim(0);
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1) {
        std::printf("growth -1\n");
        return 0;
    }
    clearRefs.close();
    const qint64 base = statusKb("VmHWM:");
    if (!desk.fm.exportData(QUrl::fromLocalFile(dir + QStringLiteral("/out.brvt")), QStringLiteral("brvt"))
        || !desk.waitIdle())
        return 1;
    const qint64 peak = statusKb("VmHWM:");
    std::printf("%s\ngrowth %lld\n", qPrintable(desk.messages.join('\n')), peak - base);
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestFileJobsLarge : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Input, history and output of the largest case side by side.
        if (QStorageInfo(m_root.path()).bytesAvailable() < (qint64(2000000) * (112 + 2 * 60) + (qint64(1) << 28)))
            QSKIP("not enough free space for the large file jobs");
        CanTraceHistory::setDefaultFoldersForTesting(m_root.filePath(QStringLiteral("trace-cache")), QString());
    }
    void cleanupTestCase() { CanTraceHistory::resetDefaultFoldersForTesting(); }

    void importThenExportGivesTheSameBytes_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("holdHistory");
        // 200 000 records are 22.4 MB, above the 16 MiB the live write queue accepts.
        QTest::addRow("200000 frames, history worker held") << 200000 << true;
        QTest::addRow("1000000 frames") << 1000000 << false;
    }
    void importThenExportGivesTheSameBytes()
    {
        QFETCH(int, frames);
        QFETCH(bool, holdHistory);
        const QString input = m_root.filePath(QStringLiteral("in-%1.brvt").arg(frames));
        const QString output = m_root.filePath(QStringLiteral("out-%1.brvt").arg(frames));
        {
            const CanTraceResult written = CanTraceIo::write(input, generate(frames));
            QVERIFY2(written.ok(), qPrintable(written.error));
        }
        QSemaphore gate;
        if (holdHistory)
            CanTraceHistory::setWorkerGateForTesting(&gate);
        Desk desk;
        CanTraceHistory::setWorkerGateForTesting(nullptr);

        QVERIFY(desk.fm.importData(QUrl::fromLocalFile(input)));
        QVERIFY(desk.waitIdle());
        QCOMPARE(desk.messages, QStringList{QStringLiteral("ok: 已导入 %1 帧报文").arg(frames)});
        QCOMPARE(desk.live.totalFrames(), qulonglong(frames));
        QCoreApplication::processEvents();
        QCOMPARE(desk.historyErrors, QStringList());
        if (holdHistory)
            gate.release(1000000);

        QVERIFY(desk.fm.exportData(QUrl::fromLocalFile(output), QStringLiteral("brvt")));
        QVERIFY(desk.waitIdle());
        QCOMPARE(desk.messages.last(), QStringLiteral("ok: 已导出 %1 帧报文").arg(frames));
        QCoreApplication::processEvents();
        QCOMPARE(desk.historyErrors, QStringList());
        QVERIFY(desk.live.historyError().isEmpty());
        QCOMPARE(QFileInfo(output).size(), QFileInfo(input).size());
        QCOMPARE(digest(output), digest(input));
        QFile::remove(input);
        QFile::remove(output);
    }

    // The export holds the whole trace once, as one list: its memory grows with the frames
    // and stays within a fixed bound per frame. Measured in a fresh process so that the
    // import's own peak and the rest of this test stay out of the figure.
    void exportMemoryIsBounded()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("a sanitizer's own allocations hide the export's memory");
#endif
        const qint64 frames = 2000000;
        const QString input = m_root.filePath(QStringLiteral("memory-in.brvt"));
        {
            const CanTraceResult written = CanTraceIo::write(input, generate(frames));
            QVERIFY2(written.ok(), qPrintable(written.error));
        }
        const QString dir = m_root.filePath(QStringLiteral("memory"));
        QVERIFY(QDir().mkpath(dir));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildOption), input, dir});
        QVERIFY(child.waitForFinished(600000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(child.readAllStandardError())));
        QVERIFY2(out.contains(QStringLiteral("ok: 已导出 2000000 帧报文")), qPrintable(out));
        const qsizetype at = out.lastIndexOf(QStringLiteral("growth "));
        QVERIFY(at >= 0);
        const qint64 growthKb = out.mid(at + 7).trimmed().toLongLong();
        if (growthKb < 0)
            QSKIP("the process's memory peak cannot be reset here");
        qInfo("export of %lld frames: peak growth %lld MB", frames, growthKb >> 10);
        // First measured at 95 MB for these 2 000 000 frames (the snapshot list with its data
        // and the writer's buffer, about 48 B a frame). The bound, 80 B a frame, leaves room
        // for allocator slack but not for a second copy of the trace.
        QVERIFY2(growthKb * 1024 < frames * 80, qPrintable(QString::number(growthKb)));
        QFile::remove(input);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], kChildOption) == 0)
        return exportMemoryChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestFileJobsLarge test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filejobslarge.moc"
