#pragma once

#include "canframe.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class QSemaphore;
class QTemporaryFile;

// The on-disk history of one trace model: every frame as a fixed 112-byte record in a
// temporary file, written and read by a worker thread of its own, so that the model can
// page back through the whole trace and export it without holding it in memory.
class CanTraceHistory : public QObject
{
    Q_OBJECT

public:
    // An empty folder means the default: "<application dir>/trace-cache", or the user's
    // cache location + "/trace-cache" where the first cannot be used.
    explicit CanTraceHistory(QObject *parent = nullptr, QString folder = QString());
    ~CanTraceHistory() override;

    static QByteArray encode(const CanFrame &frame);

    // Whole records starting at record index first.
    void write(quint64 first, QByteArray bytes);
    // The history of a replaced trace, written from record 0 by the worker (with tracking
    // ids 0); never refused for its size, since losing an import's history is not acceptable.
    void writeFrames(QList<CanFrame> frames);
    void requestPage(quint64 first, int count, quint64 token);
    QFuture<QList<CanFrame>> snapshotAsync(quint64 count);
    QList<CanFrame> snapshot(quint64 count);
    void clear();

    // Waits for a snapshot future and reads it safely: a refused job leaves a future
    // without a result, which reads as an empty snapshot.
    static QList<CanFrame> waitForSnapshot(QFuture<QList<CanFrame>> future);

    // The folders an empty folder argument tries, in order (the fallback may be absent).
    QStringList folderCandidates() const { return m_folders; }

    // Test seams: replace the default folder candidates (an empty fallback means none),
    // and hold the worker before each job. Both apply to caches constructed afterwards.
    static void setDefaultFoldersForTesting(const QString &primary, const QString &fallback);
    static void resetDefaultFoldersForTesting();
    static void setWorkerGateForTesting(QSemaphore *gate);

signals:
    void pageReady(qulonglong token, qulonglong first, QList<CanFrame> frames, QString error);
    void failed(QString message);

private:
    struct Job
    {
        enum Kind { Write = 0, Page = 1, Snapshot = 2, Clear = 3, BulkWrite = 4 };
        int kind = Write;
        quint64 first = 0;
        quint64 count = 0;
        quint64 token = 0;
        QByteArray data;
        std::shared_ptr<QPromise<QList<CanFrame>>> promise;
        QList<CanFrame> frames; // BulkWrite only
    };

    bool enqueue(Job job);
    void run();

    // Worker side; touched by the worker thread only.
    struct WorkerState;
    void processJob(Job &job, WorkerState &state);
    bool ensureFile(WorkerState &state);
    void writeRecords(WorkerState &state, quint64 first, const QByteArray &bytes);
    void writeBulk(WorkerState &state, const QList<CanFrame> &frames);
    QList<CanFrame> readRecords(WorkerState &state, quint64 first, quint64 count);
    void reportFailure(WorkerState &state, const QString &text);
    void postFailed(const QString &text);

    std::mutex m_lock;
    std::condition_variable m_signal;
    std::deque<Job> m_queue;
    quint64 m_queuedWriteBytes = 0;
    bool m_stopping = false;
    bool m_overflowReported = false;
    QStringList m_folders;
    QSemaphore *m_gate = nullptr;
    std::thread m_worker;
};
