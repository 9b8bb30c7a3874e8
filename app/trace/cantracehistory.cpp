/*
 * Keeps the frames of a trace in a temporary file that one worker thread writes and reads, so that
 * queuing a request does not wait for the disk. Each request becomes a Job, passes through enqueue
 * into a queue guarded by m_lock, and is served by processJob in arrival order, so a page sees the
 * writes queued before it. Pages and failures return as queued signals, snapshots through a
 * promise. The file and its record count belong to the worker and need no lock. The first failure
 * sticks and stops reads and writes until a clear job runs.
 */
#include "trace/cantracehistory.h"

#include "trace/tracerecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

// 16 MiB of waiting data, which is 149796 whole records of 112 bytes. Only Write jobs count
// towards it; bulk writes do not.
constexpr quint64 kMaxQueuedWriteBytes = 16777216;
constexpr int kMaxPageRecords = 100001;
// Bounds the read buffer to 4096 * 112 = 458752 bytes, however many records are asked for.
constexpr quint64 kReadChunkRecords = 4096;
constexpr qsizetype kBulkChunkRecords = 4096;

// Process-wide settings that the constructor copies under the lock, so a later change leaves
// existing caches as they are.
struct TestOverrides
{
    std::mutex lock;
    bool foldersSet = false;
    QString primary;
    QString fallback;
    QSemaphore *gate = nullptr;
};

// The local static is created on first use, and the language makes that initialisation safe when
// several threads arrive together.
TestOverrides &testOverrides()
{
    static TestOverrides overrides;
    return overrides;
}

// Writes every byte through to the file. A short write records no reason, so the rest is
// tried again: that call fails with the reason (a full disk, a size limit) as the file's
// error text. The flush makes a write that only reached the buffer fail here, at its own job.
bool writeFully(QFileDevice &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        // Zero counts as failure too; otherwise a device that accepts nothing would keep this loop
        // running forever.
        if (n <= 0)
            return false;
        done += n;
    }
    // A flush that wrote only part of the buffer records no reason either; the second does.
    return file.flush() || file.flush();
}

} // namespace

// Lives on the stack of run(), which makes it private to the worker thread. recordCount is the
// number of records readable from index 0 without a gap, and an empty stickyError means that reads
// and writes may go on. Destroying the QTemporaryFile also deletes it from disk.
struct CanTraceHistory::WorkerState
{
    std::unique_ptr<QTemporaryFile> file;
    quint64 recordCount = 0;
    QString stickyError;
};

CanTraceHistory::CanTraceHistory(QObject *parent, QString folder)
    : QObject(parent)
{
    // The candidates are resolved here, in the creating (GUI) thread.
    TestOverrides &overrides = testOverrides();
    {
        std::lock_guard<std::mutex> guard(overrides.lock);
        m_gate = overrides.gate;
        if (!folder.isEmpty()) {
            m_folders << folder;
        } else if (overrides.foldersSet) {
            m_folders << overrides.primary;
            if (!overrides.fallback.isEmpty())
                m_folders << overrides.fallback;
        } else {
            m_folders << QCoreApplication::applicationDirPath() + QStringLiteral("/trace-cache");
            const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
            if (!cache.isEmpty())
                m_folders << cache + QStringLiteral("/trace-cache");
        }
    }
    // Started last, because the worker reads m_folders and m_gate without a lock and they must not
    // change once it runs.
    m_worker = std::thread([this] { run(); });
}

// Jobs still queued are served before the worker ends, so destruction can take as long as the
// remaining disk work. The flag is set under the lock so that the worker cannot miss it between
// testing its condition and going to sleep.
CanTraceHistory::~CanTraceHistory()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_signal.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

QByteArray CanTraceHistory::encode(const CanFrame &frame)
{
    // Leaving the buffer uninitialised is fine here, since TraceRecord::encode overwrites all
    // kSize bytes.
    QByteArray bytes(TraceRecord::kSize, Qt::Uninitialized);
    TraceRecord::encode(frame, bytes.data());
    return bytes;
}

void CanTraceHistory::write(quint64 first, QByteArray bytes)
{
    Job job;
    job.kind = Job::Write;
    job.first = first;
    job.data = std::move(bytes);
    enqueue(std::move(job));
}

// An empty list queues nothing and leaves the stored records alone. The bulk write starts at
// record 0 but does not shorten the history, so a clear() has to come first when an older, longer
// trace must not remain readable behind the new frames.
void CanTraceHistory::writeFrames(QList<CanFrame> frames)
{
    if (frames.isEmpty())
        return;
    Job job;
    job.kind = Job::BulkWrite;
    job.frames = std::move(frames);
    enqueue(std::move(job));
}

void CanTraceHistory::requestPage(quint64 first, int count, quint64 token)
{
    Job job;
    job.kind = Job::Page;
    job.first = first;
    // A count of -5 becomes 0 and 200000 becomes 100001, so the page that comes back can be
    // shorter than requested.
    job.count = quint64(qBound(0, count, kMaxPageRecords));
    // Returned unchanged in pageReady, which lets the receiver match an answer to its request.
    job.token = token;
    enqueue(std::move(job));
}

QFuture<QList<CanFrame>> CanTraceHistory::snapshotAsync(quint64 count)
{
    auto promise = std::make_shared<QPromise<QList<CanFrame>>>();
    // The future has to be taken before the promise is moved into the job.
    QFuture<QList<CanFrame>> future = promise->future();
    promise->start();
    Job job;
    job.kind = Job::Snapshot;
    job.count = count;
    job.promise = std::move(promise);
    // A refused job drops the last reference: the promise is cancelled without a result.
    enqueue(std::move(job));
    return future;
}

// Blocks the calling thread until the worker has also finished the jobs queued ahead of this one.
QList<CanFrame> CanTraceHistory::snapshot(quint64 count)
{
    return waitForSnapshot(snapshotAsync(count));
}

// Takes its place in the queue like other jobs: pages and snapshots requested earlier are still
// read from the old file, and writes queued later go to a new one.
void CanTraceHistory::clear()
{
    Job job;
    job.kind = Job::Clear;
    enqueue(std::move(job));
}

QList<CanFrame> CanTraceHistory::waitForSnapshot(QFuture<QList<CanFrame>> future)
{
    future.waitForFinished();
    // Never result(): on a future without a result it reads one that does not exist.
    if (future.resultCount() < 1)
        return {};
    const QList<QList<CanFrame>> results = future.results();
    return results.isEmpty() ? QList<CanFrame>() : results.first();
}

void CanTraceHistory::setDefaultFoldersForTesting(const QString &primary, const QString &fallback)
{
    TestOverrides &overrides = testOverrides();
    std::lock_guard<std::mutex> guard(overrides.lock);
    overrides.foldersSet = true;
    overrides.primary = primary;
    overrides.fallback = fallback;
}

void CanTraceHistory::resetDefaultFoldersForTesting()
{
    TestOverrides &overrides = testOverrides();
    std::lock_guard<std::mutex> guard(overrides.lock);
    overrides.foldersSet = false;
    overrides.primary.clear();
    overrides.fallback.clear();
}

// The semaphore is not owned, so it must outlive the caches constructed while it is set.
void CanTraceHistory::setWorkerGateForTesting(QSemaphore *gate)
{
    TestOverrides &overrides = testOverrides();
    std::lock_guard<std::mutex> guard(overrides.lock);
    overrides.gate = gate;
}

// Decides under the lock, then reports or wakes the worker after releasing it. With 16777000 bytes
// waiting, one record of 112 bytes is still accepted (16777112), while three records (16777336)
// are refused. Returns false for a refused job and for one that arrives during shutdown.
bool CanTraceHistory::enqueue(Job job)
{
    bool refused = false;
    bool reportOverflow = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping)
            return false;
        // Reset when the clear is queued, not when it is served, so an overflow right after it is
        // reported again.
        if (job.kind == Job::Clear)
            m_overflowReported = false;
        if (job.kind == Job::Write) {
            const quint64 size = quint64(job.data.size());
            if (m_queuedWriteBytes + size > kMaxQueuedWriteBytes) {
                // A refused write is lost; only the first refusal since a clear is reported.
                refused = true;
                reportOverflow = !m_overflowReported;
                m_overflowReported = true;
            } else {
                m_queuedWriteBytes += size;
            }
        }
        if (!refused)
            m_queue.push_back(std::move(job));
    }
    if (refused) {
        if (reportOverflow)
            postFailed(tr("历史缓存写入跟不上，部分历史未保存；实时显示继续工作"));
        return false;
    }
    // Waking one thread is enough, since the worker is the only one that waits on this condition.
    m_signal.notify_one();
    return true;
}

void CanTraceHistory::postFailed(const QString &text)
{
    // Delivered in the cache's own (GUI) thread; posted events die with the object.
    QMetaObject::invokeMethod(this, [this, text] { emit failed(text); }, Qt::QueuedConnection);
}

void CanTraceHistory::run()
{
    WorkerState state;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // The condition is tested before sleeping and after each wake-up, so jobs queued
            // before the wait began and spurious wake-ups are both handled. A stop request does
            // not end the loop while jobs remain.
            m_signal.wait(guard, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty())
                break; // stopping, and every queued job has been served
        }
        // Acquired without holding m_lock, so callers can go on queuing while the worker is held.
        // The waiting job is still in the queue, and its bytes still count towards the limit.
        if (m_gate)
            m_gate->acquire();
        Job job;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The queue cannot have become empty since the check above, because only this thread
            // removes jobs.
            job = std::move(m_queue.front());
            m_queue.pop_front();
            if (job.kind == Job::Write)
                m_queuedWriteBytes -= quint64(job.data.size());
        }
        // Runs outside the lock, so slow disk work does not block enqueue.
        processJob(job, state);
    }
    state.file.reset(); // removes the file
}

void CanTraceHistory::processJob(Job &job, WorkerState &state)
{
    switch (job.kind) {
    case Job::Clear:
        // Deletes the file; the next write creates another one through ensureFile.
        state.file.reset();
        state.recordCount = 0;
        state.stickyError.clear();
        break;
    case Job::Page: {
        const QList<CanFrame> frames = readRecords(state, job.first, job.count);
        // Read after readRecords, because that call may itself have set the error. A failed page
        // is still answered, with an empty list and this text.
        const QString error = state.stickyError;
        const qulonglong token = job.token;
        const qulonglong first = job.first;
        QMetaObject::invokeMethod(
            this, [this, token, first, frames, error] { emit pageReady(token, first, frames, error); },
            Qt::QueuedConnection);
        break;
    }
    case Job::Snapshot:
        // A failed read still delivers a result, an empty list; its reason travels through the
        // failed signal instead.
        job.promise->addResult(readRecords(state, 0, job.count));
        job.promise->finish();
        break;
    case Job::Write:
        if (state.stickyError.isEmpty())
            writeRecords(state, job.first, job.data);
        break;
    case Job::BulkWrite:
        if (state.stickyError.isEmpty())
            writeBulk(state, job.frames);
        break;
    }
}

// Creates the file on the first write after construction or a clear, so a cache that is not
// written to leaves no file behind. Returns false once the reason has been reported.
bool CanTraceHistory::ensureFile(WorkerState &state)
{
    if (state.file)
        return true;
    // The first candidate that exists (or can be made) and is writable serves. When none is
    // writable, the last one that exists is tried anyway, so that the failure names the reason
    // the file could not be made there; only a folder that cannot be made at all is reported
    // as such.
    QString folder;
    QString existing;
    for (const QString &candidate : std::as_const(m_folders)) {
        // mkpath also succeeds for a folder that already exists. If the first candidate exists but
        // is read-only and the second is writable, the second is used.
        if (candidate.isEmpty() || !QDir().mkpath(candidate))
            continue;
        const QFileInfo info(candidate);
        if (!info.isDir())
            continue;
        existing = candidate;
        if (info.isWritable()) {
            folder = candidate;
            break;
        }
    }
    if (folder.isEmpty())
        folder = existing;
    if (folder.isEmpty()) {
        reportFailure(state, tr("无法创建历史缓存目录"));
        return false;
    }
    auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/session-XXXXXX.trace"));
    if (!file->open()) {
        reportFailure(state, tr("无法创建历史缓存：%1").arg(file->errorString()));
        return false;
    }
    // Asking for the name gives the file its "session-XXXXXX.trace" entry in the folder (Linux
    // may otherwise keep it unnamed until then).
    if (file->fileName().isEmpty()) {
        reportFailure(state, tr("无法创建历史缓存：%1").arg(file->errorString()));
        return false;
    }
    // Stored only after opening and naming have succeeded, so a non-null state.file means a usable
    // file.
    state.file = std::move(file);
    state.recordCount = 0;
    return true;
}

// Overwrites or extends the history but refuses to leave a hole. With 10 records stored, three
// records at index 8 raise the count to 11, one at index 4 leaves it at 10, and a write at index
// 12 fails because records 10 and 11 would be undefined. A write refused by enqueue can therefore
// make the next one fail here.
void CanTraceHistory::writeRecords(WorkerState &state, quint64 first, const QByteArray &bytes)
{
    if (!ensureFile(state))
        return;
    QTemporaryFile &file = *state.file;
    if (first > state.recordCount || first > TraceRecord::kMaxIndex) {
        reportFailure(state, tr("历史缓存写入失败，实时显示继续工作：%1")
                                 .arg(QStringLiteral("record %1 beyond %2 written records")
                                          .arg(first)
                                          .arg(state.recordCount)));
        return;
    }
    // The kMaxIndex check above keeps this product within a signed 64-bit file position.
    if (!file.seek(qint64(first * TraceRecord::kSize))) {
        reportFailure(state, tr("历史缓存写入失败，实时显示继续工作：%1").arg(file.errorString()));
        return;
    }
    if (!writeFully(file, bytes)) {
        reportFailure(state, tr("历史缓存写入失败，实时显示继续工作：%1").arg(file.errorString()));
        return;
    }
    // Raised only after the bytes are written and flushed, so the count does not cover a partly
    // written block. A trailing fraction of a record would not be counted.
    state.recordCount = qMax(state.recordCount, first + quint64(bytes.size()) / TraceRecord::kSize);
}

void CanTraceHistory::writeBulk(WorkerState &state, const QList<CanFrame> &frames)
{
    if (!ensureFile(state))
        return;
    QTemporaryFile &file = *state.file;
    if (!file.seek(0)) {
        reportFailure(state, tr("历史缓存写入失败，实时显示继续工作：%1").arg(file.errorString()));
        return;
    }
    QByteArray chunk;
    quint64 index = 0;
    // Encodes block by block to keep the extra memory small: 10000 frames go out as 4096, 4096 and
    // 1808 records.
    for (qsizetype start = 0; start < frames.size(); start += kBulkChunkRecords) {
        const qsizetype n = qMin(kBulkChunkRecords, frames.size() - start);
        chunk.resize(n * TraceRecord::kSize);
        for (qsizetype i = 0; i < n; ++i) {
            // Works on a copy, because the tracking id is zeroed for the file and the caller's
            // list must stay unchanged.
            CanFrame frame = frames.at(start + i);
            frame.txTrackId = 0;
            TraceRecord::encode(frame, chunk.data() + i * TraceRecord::kSize);
        }
        if (!writeFully(file, chunk)) {
            reportFailure(state, tr("历史缓存写入失败，实时显示继续工作：%1").arg(file.errorString()));
            return;
        }
        index += quint64(n);
        state.recordCount = qMax(state.recordCount, index);
    }
}

// Returns the whole range or nothing. Asking for records that were not written is a failure like
// any other: it sticks and stops later writes as well, so callers must keep requests within what
// they have queued. A count of 0 returns early and is harmless even without a file.
QList<CanFrame> CanTraceHistory::readRecords(WorkerState &state, quint64 first, quint64 count)
{
    if (!state.stickyError.isEmpty() || count == 0)
        return {};
    // Compares by subtraction because first + count could wrap around; testing first beforehand
    // keeps the difference from going below zero. With 100 records, first 95 and count 10, the
    // remaining 5 are too few.
    if (!state.file || first > state.recordCount || state.recordCount - first < count) {
        reportFailure(state, tr("历史缓存不完整，无法读取所选范围"));
        return {};
    }
    QTemporaryFile &file = *state.file;
    if (!file.flush() || !file.seek(qint64(first * TraceRecord::kSize))) {
        reportFailure(state, tr("历史缓存读取失败：%1").arg(file.errorString()));
        return {};
    }
    QList<CanFrame> frames;
    frames.reserve(qsizetype(count));
    QByteArray chunk;
    quint64 remaining = count;
    // A full page of 100001 records takes 25 reads, 24 of 4096 records and a last one of 1697.
    while (remaining > 0) {
        const quint64 n = qMin(remaining, kReadChunkRecords);
        const qint64 want = qint64(n * TraceRecord::kSize);
        chunk.resize(want);
        const qint64 got = file.read(chunk.data(), want);
        // A short read discards the records already decoded, so that a truncated list is not taken
        // for a complete one.
        if (got != want) {
            reportFailure(state, tr("历史缓存不完整"));
            return {};
        }
        for (quint64 i = 0; i < n; ++i)
            frames.append(TraceRecord::decode(chunk.constData() + i * TraceRecord::kSize));
        remaining -= n;
    }
    return frames;
}

void CanTraceHistory::reportFailure(WorkerState &state, const QString &text)
{
    // Only the first failure since the last clear is kept and reported.
    if (!state.stickyError.isEmpty())
        return;
    // From here on processJob skips writes, readRecords returns nothing, and page answers carry
    // this text until a clear.
    state.stickyError = text;
    postFailed(text);
}
