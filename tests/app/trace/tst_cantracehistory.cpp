/*
 * Tests the trace history that CanTraceHistory keeps in a cache file on a worker thread, mostly
 * through CanMessageModel, which shows a limited number of live rows and can switch to pages read
 * back from that file. Frames are appended or replaced, encoded as records of 112 bytes and queued
 * for the worker; pages and snapshots come back asynchronously, in the order they were asked for.
 * The tests therefore use a snapshot as a barrier: once it has finished, earlier requests have
 * been served, and processing events delivers their answers. The failure tests expect an error to
 * be reported once, to stop history reads, to leave the live rows working and to end with a clear.
 */
#include "canmessagemodel.h"
#include "cantracehistory.h"
#include "tracerecord.h"
#include "tracetestutil.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using TraceTest::CacheFolder;
using TraceTest::holdTimer;
using TraceTest::rx;

namespace {

// Breaches of the item model contract, such as row signals that do not match the rows, become
// failures of the running test.
constexpr auto kQtTest = QAbstractItemModelTester::FailureReportingMode::QtTest;

// Frame of sequence s carries timestamp s * 10 and id s, so pages are easy to check.
QList<CanFrame> numbered(int n)
{
    // Sequences start at 1, as in the model. The single data byte wraps after 255, so longer lists
    // are told apart by id and timestamp.
    QList<CanFrame> frames;
    frames.reserve(n);
    for (int s = 1; s <= n; ++s)
        frames << rx(quint32(s), quint64(s) * 10, QByteArray(1, char(s)));
    return frames;
}

bool waitIdle(CanMessageModel &model)
{
    // Runs the event loop while waiting, because the page answer arrives through it; returns false
    // if the model is still busy after 10 seconds.
    return QTest::qWaitFor([&] { return !model.historyBusy(); }, 10000);
}

} // namespace

class tst_CanTraceHistory : public QObject
{
    Q_OBJECT

private slots:
    void recordGoldenBytes();
    void recordRoundTripAndClamp();
    void paging_data();
    void paging();
    void staleAnswers();
    void freezeView();
    void snapshotCompleteness();
    void failurePaths_data();
    void failurePaths();
    void readsBeyondTheWrittenRecords_data();
    void readsBeyondTheWrittenRecords();
    void overflowIsReportedOnceAndRecovers();
    void replacedTraceHistoryIsNeverRefused();
    void cacheFolderFallback();
    void shutdownAndBrokenPromise();
};

// Pins the byte layout of a record. Each field has a value that shows its place and its byte
// order, so swapped or widened fields change the expected hex text.
void tst_CanTraceHistory::recordGoldenBytes()
{
    CanFrame f;
    f.timestampUs = 0x8000000000000001ULL; // high bit set
    f.canId = 0x1ABCDEF0;
    f.usbSeq = 0x1234;
    f.txTrackId = 0xA1B2C3D4;
    f.channel = -2;
    f.status = 4;
    f.isExtended = f.isRtr = f.isFd = f.isBrs = f.isEsi = f.isError = true;
    f.hasControllerState = true;
    f.dlc = 64;
    f.rawDlc = 0xFF;
    f.direction = 1;
    f.tec = 0x11;
    f.rec = 0x22;
    f.nodeState = 3;
    f.errorCode = 0x1F;
    for (int i = 0; i < 64; ++i)
        f.data.append(char(0xC0 + i % 16));
    const QByteArray r = CanTraceHistory::encode(f);
    QCOMPARE(r.size(), 112);
    // Numbers are stored little-endian: usbSeq 0x1234 takes four bytes as 34 12 00 00, and channel
    // -2 is fe ff ff ff. The seven flags give 7f 00 at offset 28, and the last byte, at offset 37,
    // is the data length.
    QCOMPARE(r.left(38).toHex(),
             QByteArray("0100000000000080" "f0debc1a" "34120000" "d4c3b2a1" "feffffff" "04000000"
                        "7f00" "40" "ff" "01" "11" "22" "03" "1f" "40"));
    QCOMPARE(r.mid(38, 64), f.data);
    // 38 bytes of header and 64 of data end at 102; the remaining 10 up to 112 must be zero.
    QCOMPARE(r.mid(102), QByteArray(10, '\0'));

    CanFrame empty;
    empty.hasControllerState = false;
    const QByteArray e = CanTraceHistory::encode(empty);
    QCOMPARE(e.mid(28, 2), QByteArray(2, '\0'));
    // A frame whose rawDlc was never set stores 0xFF there, while its length, data and padding are
    // all zero: 1 + 64 + 10 = 75 bytes.
    QCOMPARE(uchar(e.at(31)), uchar(0xFF));
    QCOMPARE(e.mid(37), QByteArray(75, '\0'));

    // One flag at a time lands on its own bit.
    const QList<QPair<bool CanFrame::*, int>> flags = {
        {&CanFrame::isExtended, 0}, {&CanFrame::isRtr, 1}, {&CanFrame::isFd, 2},
        {&CanFrame::isBrs, 3},      {&CanFrame::isEsi, 4}, {&CanFrame::isError, 5},
        {&CanFrame::hasControllerState, 6}};
    // The record above has all flags set and would not notice two of them swapped.
    // hasControllerState is cleared first so that only the flag under test is on.
    for (const auto &flag : flags) {
        CanFrame g;
        g.hasControllerState = false;
        g.*(flag.first) = true;
        const QByteArray b = CanTraceHistory::encode(g);
        QCOMPARE(quint16(uchar(b.at(28)) | (uchar(b.at(29)) << 8)), quint16(1u << flag.second));
        QCOMPARE(TraceRecord::decode(b.constData()), g);
    }
}

void tst_CanTraceHistory::recordRoundTripAndClamp()
{
    CacheFolder folder;
    CanMessageModel model(nullptr, 10, true);
    holdTimer(model);
    QAbstractItemModelTester tester(&model, kQtTest);
    QList<CanFrame> frames = numbered(3);
    frames[1].data = QByteArray(64, char(0x5A));
    frames[1].isFd = true;
    frames[1].dlc = 64;
    model.appendFrames(frames);
    // No flush comes before this, so the snapshot itself has to include frames that are still
    // buffered.
    QCOMPARE(CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync()), frames);

    // A stored length above 64 reads as 64.
    const QStringList files = folder.files();
    QCOMPARE(files.size(), 1);
    {
        // Overwrites the length byte of the second record, 37 bytes into it. The file is closed at
        // the end of the block, so the change has left the buffer of QFile before the page is
        // read.
        QFile file(folder.primary() + '/' + files.first());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(112 + 37));
        file.putChar(char(200));
    }
    model.showHistoryAt(1);
    QVERIFY(waitIdle(model));
    QCOMPARE(model.rowCount(), 3);
    // 64 bytes shown with single spaces between them contain 63 spaces; trusting the stored 200
    // would read past the data area into the next record.
    QCOMPARE(model.index(1, 0).data(263).toString().count(' '), 63);
}

// A page holds up to 10000 of the 25000 frames. The predecessor is the frame just before the page,
// needed for the time difference in its first row; at 5 it is frame 4 with timestamp 40.
void tst_CanTraceHistory::paging_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<qulonglong>("argument");
    QTest::addColumn<qulonglong>("startFirst"); // a page shown first (0: none)
    QTest::addColumn<qulonglong>("first");
    QTest::addColumn<qulonglong>("last");
    QTest::addColumn<qlonglong>("predecessorTs"); // -1: none
    QTest::addRow("at 1") << "at" << 1ull << 0ull << 1ull << 10000ull << -1ll;
    QTest::addRow("at 0 is 1") << "at" << 0ull << 0ull << 1ull << 10000ull << -1ll;
    QTest::addRow("at 5") << "at" << 5ull << 0ull << 5ull << 10004ull << 40ll;
    // A sequence beyond the end is reduced to the last frame, which gives a page of one row.
    QTest::addRow("beyond total") << "at" << 99999ull << 0ull << 25000ull << 25000ull << 249990ll;
    // The previous page ends just before the one on show: from 12001 it covers 2001 to 12000. From
    // 9001 only 9000 frames are left, so the page is shorter and does not overlap the shown one.
    QTest::addRow("previous from 12001") << "previous" << 0ull << 12001ull << 2001ull << 12000ull << 20000ll;
    QTest::addRow("previous from 9001") << "previous" << 0ull << 9001ull << 1ull << 9000ull << -1ll;
    QTest::addRow("previous from 1") << "previous" << 0ull << 1ull << 1ull << 10000ull << -1ll;
    QTest::addRow("next from 1") << "next" << 0ull << 1ull << 10001ull << 20000ull << 100000ll;
}

void tst_CanTraceHistory::paging()
{
    QFETCH(QString, call);
    QFETCH(qulonglong, argument);
    QFETCH(qulonglong, startFirst);
    QFETCH(qulonglong, first);
    QFETCH(qulonglong, last);
    QFETCH(qlonglong, predecessorTs);
    CacheFolder folder;
    // With only 100 live rows, nearly all of the 25000 frames can come from the cache file alone.
    CanMessageModel model(nullptr, 100, true);
    holdTimer(model);
    QAbstractItemModelTester tester(&model, kQtTest);
    model.appendFrames(numbered(25000));
    model.flushBufferedFrames();
    if (startFirst) {
        model.showHistoryAt(startFirst);
        QVERIFY(waitIdle(model));
        QCOMPARE(model.viewFirstSequence(), startFirst);
    }
    // Created after the starting page is shown, so its reset is not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    if (call == "at")
        model.showHistoryAt(argument);
    else if (call == "previous")
        model.showPreviousHistoryPage();
    else
        model.showNextHistoryPage();
    QVERIFY(waitIdle(model));
    QVERIFY(model.historyMode());
    QCOMPARE(model.viewFirstSequence(), first);
    QCOMPARE(model.viewLastSequence(), last);
    // Both roles must give the same number, because the test frames use their sequence as
    // identifier.
    QCOMPARE(model.index(0, 0).data(265).toULongLong(), first);
    QCOMPARE(model.index(0, 0).data(273).toUInt(), uint(first));
    if (startFirst == 1 && call == "previous")
        QCOMPARE(resets.count(), 0); // no request at the start of the trace
    model.setTimeDisplayMode(CanMessageModel::DeltaTime);
    // Neighbouring frames are 10 microseconds apart, so every page with a predecessor shows the
    // same difference; without one the first row shows zero.
    const QString delta = model.index(0, 0).data(257).toString();
    if (predecessorTs < 0)
        QCOMPARE(delta, QStringLiteral("+ 00.000.000"));
    else
        QCOMPARE(delta, QStringLiteral("+ 00.000.010"));
    Q_UNUSED(predecessorTs);
}

// A page answer may arrive after the user has gone back to live or cleared the trace. Such an
// answer must be dropped without a reset or a change of mode.
void tst_CanTraceHistory::staleAnswers()
{
    CacheFolder folder;
    CanMessageModel model(nullptr, 5, true);
    holdTimer(model);
    QAbstractItemModelTester tester(&model, kQtTest);
    model.appendFrames(numbered(20));
    model.flushBufferedFrames();

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Both calls run before the event loop does, so the page answer cannot have been delivered
    // when showLatest gives up the request.
    model.showHistoryAt(1);
    model.showLatest();
    QVERIFY(!model.historyBusy());
    QCoreApplication::processEvents();
    // Wait for the worker to answer through a snapshot (FIFO after the page).
    QCOMPARE(CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync()).size(), 20);
    QCoreApplication::processEvents();
    QVERIFY(!model.historyMode());
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(resets.count(), 0);

    model.showHistoryAt(1);
    model.clear();
    // The barrier again: the worker has dealt with the abandoned page, and the next line delivers
    // whatever it sent.
    model.snapshotFramesAsync().waitForFinished();
    QCoreApplication::processEvents();
    QVERIFY(!model.historyMode());
    QCOMPARE(model.rowCount(), 0);

    // At the end of the trace, "next" returns to live with exactly one reset.
    model.appendFrames(numbered(8));
    model.flushBufferedFrames();
    model.showHistoryAt(1);
    QVERIFY(waitIdle(model));
    QVERIFY(model.historyMode());
    QSignalSpy endResets(&model, &QAbstractItemModel::modelReset);
    // The page already ends at the last frame, 8, so there is nothing to request and the switch to
    // live happens within this call.
    model.showNextHistoryPage();
    QVERIFY(!model.historyMode());
    QCOMPARE(endResets.count(), 1);
}

void tst_CanTraceHistory::freezeView()
{
    // Freezing has to work without a cache file, so the history is switched off here.
    CanMessageModel model(nullptr, 4, false);
    holdTimer(model);
    QAbstractItemModelTester tester(&model, kQtTest);
    model.appendFrames(numbered(6));
    model.flushBufferedFrames();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Freezing keeps the rows that are on show, hence no reset, and a second call changes nothing.
    // Of 6 frames the ring of 4 holds 3 to 6.
    model.freezeView();
    model.freezeView();
    QVERIFY(model.historyMode());
    QCOMPARE(resets.count(), 0);
    QCOMPARE(model.viewFirstSequence(), 3ull);
    model.setTimeDisplayMode(CanMessageModel::DeltaTime);
    // Frame 2 has already left the ring, but its time is still known for the first row.
    QCOMPARE(model.index(0, 0).data(257).toString(), QStringLiteral("+ 00.000.010"));
    // The ring moves on to frames 6 to 9 behind the frozen view. No insertion is signalled, and
    // the last visible row is still frame 6.
    model.appendFrames(numbered(3));
    model.flushBufferedFrames();
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model.viewFirstSequence(), 3ull);
    QCOMPARE(model.index(3, 0).data(273).toUInt(), 6u);
    model.showLatest();
    QVERIFY(!model.historyMode());
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.viewFirstSequence(), 6ull);
}

void tst_CanTraceHistory::snapshotCompleteness()
{
    CacheFolder folder;
    CanMessageModel model(nullptr, 3, true);
    holdTimer(model);
    QAbstractItemModelTester tester(&model, kQtTest);
    QSignalSpy failures(&model, &CanMessageModel::historyChanged);
    // Asking for the history of an empty trace is not an error.
    QCOMPARE(CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync()).size(), 0);
    QVERIFY(model.historyError().isEmpty());

    model.appendFrames(numbered(2));
    model.addTxMessageWithSeq(1, 0x700, false, false, QByteArray::fromHex("aa"));
    model.addTxMessageWithSeq(2, 0x701, false, false, QByteArray::fromHex("bb"));
    model.flushBufferedFrames();
    model.appendFrames(numbered(4)); // pushes the transmits out of the ring
    // Both transmits are no longer among the three live rows, so the results have to reach their
    // history records as well. The first gets a status and a timestamp, the second a status only.
    model.updateTxResult(1, 1, 777);
    model.updateTxStatus(2, 4);
    const QList<CanFrame> all = CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync());
    QCOMPARE(all.size(), 8);
    QCOMPARE(all[2].status, 1);
    QCOMPARE(all[2].timestampUs, 777ull);
    QCOMPARE(all[3].status, 4);
    QCOMPARE(all[7].canId, 4u);
    QVERIFY(model.historyError().isEmpty());

    // Exactly what was appended, with the final results.
    auto sent = [](uint id, quint32 canId, const char *hex, int status, quint64 ts) {
        CanFrame f;
        f.txTrackId = id;
        f.canId = canId;
        f.data = QByteArray::fromHex(hex);
        f.dlc = quint8(f.data.size());
        f.direction = 1;
        f.status = status;
        f.timestampUs = ts;
        return f;
    };
    // The second transmit keeps timestamp 0, since its update carried none. Whole frames are
    // compared, so a result written to the wrong record would show up.
    const QList<CanFrame> expected = numbered(2)
        + QList<CanFrame>{sent(1, 0x700, "aa", 1, 777), sent(2, 0x701, "bb", 4, 0)} + numbered(4);
    QCOMPARE(all, expected);

    // Clearing removes the file; the worker has served the clear before the next snapshot.
    QCOMPARE(folder.files().size(), 1);
    model.clear();
    QVERIFY(CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync()).isEmpty());
    QCOMPARE(folder.files().size(), 0);
}

void tst_CanTraceHistory::failurePaths_data()
{
    QTest::addColumn<QString>("kind");
    // Start of the error text. A text that ends in a colon must be followed by the reason the file
    // gave.
    QTest::addColumn<QString>("expected");
    QTest::addRow("folder below a regular file") << "file" << "无法创建历史缓存目录";
    QTest::addRow("read-only folder") << "readonly" << "无法创建历史缓存：";
    QTest::addRow("full disk") << "full" << "历史缓存写入失败，实时显示继续工作：";
    QTest::addRow("truncated cache file") << "truncated" << "历史缓存不完整";
    QTest::addRow("full disk under a replaced trace") << "bulkfull" << "历史缓存写入失败，实时显示继续工作：";
    QTest::addRow("cache file that cannot seek") << "unseekable" << "历史缓存读取失败：";
}

namespace {

// Caps the size of any file this process writes, as a full disk would, until destroyed.
class FileSizeCap
{
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed process
        rlimit capped = m_saved;
        // Only the soft limit is lowered. The hard limit stays, so a process without privileges
        // may raise the soft one again afterwards.
        capped.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    // The limit goes back before the signal handler, so there is no moment in which a write over
    // the cap would kill the process.
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    bool isActive() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
    bool m_active = false;
};

// Puts a pipe under the descriptor open on the file at `path`, so that every seek on it
// fails as on a broken device; the file's owner later closes the pipe in its place.
bool breakSeeksOn(const QString &path)
{
    struct stat file;
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return false;
    // The file is opened inside the history object, so its descriptor is found by comparing device
    // and inode numbers. Numbers that are not open fail in fstat and are skipped.
    for (int fd = 0; fd < 1024; ++fd) {
        struct stat open;
        if (::fstat(fd, &open) != 0 || open.st_dev != file.st_dev || open.st_ino != file.st_ino)
            continue;
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return false;
        // dup2 closes the cache file and puts the pipe under the same number in one step. The two
        // original pipe ends can then be closed, because the copy keeps the pipe alive.
        const bool replaced = ::dup2(pipeFds[0], fd) >= 0;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return replaced;
    }
    return false;
}

} // namespace

// Each kind breaks the cache at a different point: making the folder, creating the file, writing,
// or reading. The common checks after that expect the same behaviour from the model in all cases.
void tst_CanTraceHistory::failurePaths()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QString primary = dir.path() + "/cache";
    if (kind == "file") {
        // A folder cannot be made below a regular file, whatever the user's rights are.
        QFile blocker(dir.path() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        primary = blocker.fileName() + "/trace-cache";
    } else if (kind == "readonly") {
        if (::geteuid() == 0) {
            // Root ignores permission bits; the proc file system refuses new files to anyone.
            primary = QStringLiteral("/proc");
            if (!QFileInfo(primary).isDir())
                QSKIP("no /proc to stand in for a read-only folder");
        } else {
            QVERIFY(QDir().mkpath(primary));
            QVERIFY(QFile::setPermissions(primary, QFile::ReadOwner | QFile::ExeOwner));
        }
    }
    std::unique_ptr<FileSizeCap> cap;
    if (kind == "full" || kind == "bulkfull") {
        // Four records fit; the first batch of twelve does not.
        cap = std::make_unique<FileSizeCap>(4 * 112);
        QVERIFY(cap->isActive());
    }
    // No second folder is offered, so a failure in the first one cannot be hidden by falling back.
    CanTraceHistory::setDefaultFoldersForTesting(primary, QString());
    {
        CanMessageModel model(nullptr, 5, true);
        holdTimer(model);
        QAbstractItemModelTester tester(&model, kQtTest);
        if (kind == "bulkfull") {
            model.replaceFrames(numbered(12));
        } else {
            model.appendFrames(numbered(12));
            model.flushBufferedFrames();
        }
        if (kind == "unseekable") {
            // A complete snapshot first proves that writing worked, so the later error can only
            // come from the broken seek.
            QCOMPARE(CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync()), numbered(12));
            const QStringList files = CacheFolder::files(primary);
            QCOMPARE(files.size(), 1);
            QVERIFY(breakSeeksOn(primary + '/' + files.first()));
            model.showHistoryAt(1);
        }
        if (kind == "truncated") {
            model.snapshotFramesAsync().waitForFinished();
            const QStringList files = CacheFolder::files(primary);
            QCOMPARE(files.size(), 1);
            // Cuts the file from 1344 to 1294 bytes, which leaves the twelfth record incomplete.
            // The page asks for all twelve and must fail as a whole.
            QVERIFY(QFile::resize(primary + '/' + files.first(), 112 * 12 - 50));
            model.showHistoryAt(1);
        }
        // The worker reports from its own thread, so the error appears only after events have been
        // processed.
        QTRY_VERIFY(!model.historyError().isEmpty());
        // The limit applies to the whole process and would also stop the writes that test the
        // recovery below.
        cap.reset();
        const QString error = model.historyError();
        QVERIFY2(error.startsWith(expected), qPrintable(error));
        if (expected.endsWith(QStringLiteral("：")))
            QVERIFY2(error.size() > expected.size(), "the file's own reason follows the colon");
        // In the cases where a page request ran into the failure, the request must be ended too,
        // or the model would stay busy for good.
        QVERIFY(!model.historyBusy());
        // Paging is refused and the live ring keeps working.
        QSignalSpy changed(&model, &CanMessageModel::historyChanged);
        model.showHistoryAt(1);
        model.showPreviousHistoryPage();
        QVERIFY(!model.historyBusy());
        QVERIFY(!model.historyMode());
        QCOMPARE(changed.count(), 0);
        model.appendFrames(numbered(3));
        model.flushBufferedFrames();
        QCOMPARE(model.rowCount(), 5);
        // The 12 earlier frames still count although their history failed, so the three new ones
        // end at sequence 15.
        QCOMPARE(model.totalFrames(), 15ull);
        QCOMPARE(model.index(4, 0).data(265).toULongLong(), 15ull);
        // Reported once: the worker has served the later write and a snapshot without a
        // second report, and the first text stays.
        changed.clear();
        QVERIFY(CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync()).isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.historyError(), error);

        // Clearing ends the failure and starts a file with a new name. The folder cases are left
        // out, because their folder is still unusable after a clear.
        if (kind == "truncated" || kind == "full" || kind == "bulkfull" || kind == "unseekable") {
            const QStringList before = CacheFolder::files(primary);
            model.clear();
            QVERIFY(model.historyError().isEmpty());
            model.appendFrames(numbered(2));
            QCOMPARE(CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync()), numbered(2));
            const QStringList now = CacheFolder::files(primary);
            QCOMPARE(now.size(), 1);
            QVERIFY(!before.contains(now.first()));
            QVERIFY(model.historyError().isEmpty());
        }
    }
    CanTraceHistory::resetDefaultFoldersForTesting();
    if (kind == "readonly" && ::geteuid() != 0)
        QFile::setPermissions(primary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Uses the history object directly, where records are counted from 0 and not from 1 as in the
// model.
void tst_CanTraceHistory::readsBeyondTheWrittenRecords_data()
{
    QTest::addColumn<int>("written"); // records written from index 0
    QTest::addColumn<int>("first");   // -1: a snapshot of `count` records, else a page
    QTest::addColumn<int>("count");
    QTest::addRow("snapshot before anything was written") << 0 << -1 << 4;
    QTest::addRow("snapshot of more than was written") << 3 << -1 << 4;
    // Asks for records 2 to 6 when only 0 to 2 exist. The one record that is there must not be
    // returned as a partial page.
    QTest::addRow("page running past the last record") << 3 << 2 << 5;
    QTest::addRow("page starting past the last record") << 3 << 4 << 1;
}

void tst_CanTraceHistory::readsBeyondTheWrittenRecords()
{
    QFETCH(int, written);
    QFETCH(int, first);
    QFETCH(int, count);
    CacheFolder folder;
    CanTraceHistory history;
    QSignalSpy failed(&history, &CanTraceHistory::failed);
    QSignalSpy pages(&history, &CanTraceHistory::pageReady);
    QByteArray bytes;
    for (const CanFrame &f : numbered(written))
        bytes += CanTraceHistory::encode(f);
    if (written > 0)
        history.write(0, bytes);
    const QString expected = QStringLiteral("历史缓存不完整，无法读取所选范围");
    if (first < 0) {
        QVERIFY(history.snapshot(quint64(count)).isEmpty()); // never partial data
    } else {
        // The 9 is a token of the caller that comes back with the answer, so that answers can be
        // matched to requests.
        history.requestPage(quint64(first), count, 9);
        QTRY_COMPARE(pages.count(), 1);
        QCOMPARE(pages.at(0).at(0).toULongLong(), 9ull);
        QVERIFY(pages.at(0).at(2).value<QList<CanFrame>>().isEmpty());
        QCOMPARE(pages.at(0).at(3).toString(), expected);
    }
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), expected);
    // The records that are there stay readable once the cache is cleared and rewritten.
    history.clear();
    if (written > 0)
        history.write(0, bytes);
    QCOMPARE(history.snapshot(quint64(written)), numbered(written));
    QCoreApplication::processEvents();
    QCOMPARE(failed.count(), 1);
}

void tst_CanTraceHistory::overflowIsReportedOnceAndRecovers()
{
    CacheFolder folder;
    // The gate is declared outside the block, so it outlives the model and the worker that waits
    // on it.
    QSemaphore gate;
    CanTraceHistory::setWorkerGateForTesting(&gate);
    {
        CanMessageModel model(nullptr, 100, true);
        // The gate is taken over when the model is built, so it can be reset at once without
        // freeing this worker, and later histories are not held.
        CanTraceHistory::setWorkerGateForTesting(nullptr);
        holdTimer(model);
        QAbstractItemModelTester tester(&model, kQtTest);
        QStringList failures;
        // The signal also fires for other changes, so only error texts not seen before are
        // collected.
        connect(&model, &CanMessageModel::historyChanged, this, [&] {
            if (!model.historyError().isEmpty() && !failures.contains(model.historyError()))
                failures << model.historyError();
        });
        // About 17 MiB of live records while the worker is held.
        const QList<CanFrame> burst = numbered(2341);
        // 66 batches of 2341 records with 112 bytes each are 17 304 672 bytes, more than may wait
        // in the queue while the worker stands still.
        for (int i = 0; i < 66; ++i)
            model.appendFrames(burst);
        model.flushBufferedFrames();
        QTRY_COMPARE(failures.size(), 1);
        QCOMPARE(failures.first(), QStringLiteral("历史缓存写入跟不上，部分历史未保存；实时显示继续工作"));
        // So many permits that the worker is not held again in this test.
        gate.release(1000000);
        // Writes resume beyond the lost records: a gap, which makes the failure sticky.
        model.appendFrames(numbered(3));
        model.flushBufferedFrames();
        const QList<CanFrame> snap = CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync());
        QVERIFY(snap.isEmpty()); // never partial data
        QTRY_COMPARE(failures.size(), 2);
        QVERIFY2(failures.at(1).startsWith(QStringLiteral("历史缓存写入失败，实时显示继续工作：")),
                 qPrintable(failures.at(1)));
        model.clear();
        QVERIFY(model.historyError().isEmpty());
        model.appendFrames(numbered(5));
        QCOMPARE(CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync()), numbered(5));
        QVERIFY(model.historyError().isEmpty());
    }
}

// Loading a whole trace must not lose history the way a live burst may. 200000 records are 22 400
// 000 bytes, more than the burst that is refused in the overflow test, again with the worker held.
void tst_CanTraceHistory::replacedTraceHistoryIsNeverRefused()
{
    CacheFolder folder;
    QSemaphore gate;
    CanTraceHistory::setWorkerGateForTesting(&gate);
    CanMessageModel model(nullptr, 1000, true);
    CanTraceHistory::setWorkerGateForTesting(nullptr);
    holdTimer(model);
    QAbstractItemModelTester tester(&model, kQtTest);
    QList<CanFrame> frames = numbered(200000);
    // Every seventh frame becomes a finished transmit with its own tracking id, so that the
    // replaced trace mixes both directions.
    for (qsizetype i = 0; i < frames.size(); i += 7) {
        frames[i].direction = 1;
        frames[i].status = 1;
        frames[i].txTrackId = quint32(i + 1);
    }
    model.replaceFrames(frames);
    // A refusal would be reported by now; it must not come even though nothing has been written
    // yet.
    QCoreApplication::processEvents();
    QVERIFY(model.historyError().isEmpty());
    gate.release(1000000);
    const QList<CanFrame> snap = CanTraceHistory::waitForSnapshot(model.snapshotFramesAsync());
    QCOMPARE(snap.size(), frames.size());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        CanFrame expected = frames.at(i);
        // Tracking ids come back as 0 in a replaced trace; every other field has to match.
        expected.txTrackId = 0;
        // Compared one by one, so that a failure names the first frame that differs.
        if (snap.at(i) != expected)
            QFAIL(qPrintable(QStringLiteral("frame %1 differs").arg(i)));
    }
    QCoreApplication::processEvents();
    QVERIFY(model.historyError().isEmpty());
    model.showHistoryAt(1);
    QVERIFY(waitIdle(model));
    QCOMPARE(model.viewFirstSequence(), 1ull);
    QCOMPARE(model.viewLastSequence(), 10000ull);
}

void tst_CanTraceHistory::cacheFolderFallback()
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/blocker");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    const QString impossible = blocker.fileName() + "/trace-cache";
    const QString fallback = dir.path() + "/fallback/trace-cache";

    // The first folder cannot exist, so the file has to appear in the second without any error
    // being reported.
    CanTraceHistory::setDefaultFoldersForTesting(impossible, fallback);
    {
        CanTraceHistory history;
        QSignalSpy failed(&history, &CanTraceHistory::failed);
        history.write(0, CanTraceHistory::encode(rx(1, 1)));
        QCOMPARE(history.snapshot(1).size(), 1);
        QCOMPARE(CacheFolder::files(fallback).size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 0);
    }
    // The file belongs to the history object and goes away with it.
    QCOMPARE(CacheFolder::files(fallback).size(), 0); // removed at the end
    // No fallback, or a fallback as impossible as the primary.
    for (const QString &second : {QString(), blocker.fileName() + "/fallback"}) {
        CanTraceHistory::setDefaultFoldersForTesting(impossible, second);
        CanTraceHistory history;
        QSignalSpy failed(&history, &CanTraceHistory::failed);
        history.write(0, CanTraceHistory::encode(rx(1, 1)));
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("无法创建历史缓存目录"));
    }
    // The normal folders apply again, so a failure below shows that an explicitly given folder
    // does not fall back to them.
    CanTraceHistory::resetDefaultFoldersForTesting();
    {
        CanTraceHistory history(nullptr, impossible); // explicit: no fallback
        QSignalSpy failed(&history, &CanTraceHistory::failed);
        history.write(0, CanTraceHistory::encode(rx(1, 1)));
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("无法创建历史缓存目录"));
    }
    // Test mode redirects the standard cache location away from the user's own, and only the
    // candidate list is read here. The folder beside the program comes first.
    QStandardPaths::setTestModeEnabled(true);
    {
        CanTraceHistory history;
        const QStringList candidates = history.folderCandidates();
        QCOMPARE(candidates.size(), 2);
        QCOMPARE(candidates.at(0), QCoreApplication::applicationDirPath() + "/trace-cache");
        QCOMPARE(candidates.at(1),
                 QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/trace-cache");
    }
    QStandardPaths::setTestModeEnabled(false);
}

// Destroying the model must end the worker cleanly with work still queued, and a reader must not
// hang or crash when its result never comes.
void tst_CanTraceHistory::shutdownAndBrokenPromise()
{
    CacheFolder folder;
    {
        auto *model = new CanMessageModel(nullptr, 10, true);
        holdTimer(*model);
        model->appendFrames(numbered(5000));
        model->flushBufferedFrames();
        model->showHistoryAt(1);
        model->appendFrames(numbered(100));
        delete model; // queued writes and a page request outstanding
    }
    // Answers still queued for the deleted model must not be delivered to it, and the cache file
    // must be gone.
    QCoreApplication::processEvents();
    QCOMPARE(folder.files().size(), 0);

    QFuture<QList<CanFrame>> future;
    {
        QPromise<QList<CanFrame>> promise;
        future = promise.future();
        // A promise destroyed before it finishes cancels its future, which then holds no result.
        // waitForSnapshot has to notice that and return an empty list instead of reading a missing
        // result.
        promise.start();
    } // destroyed without a result
    QVERIFY(CanTraceHistory::waitForSnapshot(future).isEmpty());
}

// The queued answers of the worker need an event loop but no GUI.
QTEST_GUILESS_MAIN(tst_CanTraceHistory)
#include "tst_cantracehistory.moc"
