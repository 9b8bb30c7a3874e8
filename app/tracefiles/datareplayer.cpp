/*
 * Reads a whole trace on a pool thread, then hands its frames out in batches, waiting between them
 * as their timestamps and the speed demand. Control calls change shared flags under the mutex and
 * wake the task, which checks them before each frame. Signals to the model are queued, so the
 * table reset arrives before the first batch. A new playback can start only after the previous
 * task's end has been handled.
 */
#include "tracefiles/datareplayer.h"

#include "trace/canmessagemodel.h"
#include "tracefiles/cantraceio.h"
#include "shell/dialogpath.h"
#include "shell/regularfile.h"

#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent>

#include <cmath>

namespace {

constexpr int kBatchFrames = 256;
constexpr qint64 kBatchIntervalUs = 20000;
// One less than the batch interval, so with the strict comparison a gap of exactly 20000 us
// already flushes.
constexpr quint64 kFlushGapUs = 19999;
constexpr int kMaxSliceMs = 20;

} // namespace

DataReplayer::DataReplayer(QObject *parent)
    : QObject(parent),
      // The model keeps at most 100 000 rows in memory whatever capacity it is given;
      // the rest of a long replay stays reachable through its history cache.
      m_model(new CanMessageModel(this, 1000000, true)),
      m_reader(&CanTraceIo::read),
      m_clock(std::make_unique<ReplayClock>())
{
    connect(this, &DataReplayer::playbackResetTable, m_model, &CanMessageModel::clear, Qt::QueuedConnection);
    connect(this, &DataReplayer::framesPlayed, m_model, &CanMessageModel::appendFrames, Qt::QueuedConnection);
    connect(&m_watcher, &QFutureWatcher<void>::finished, this, &DataReplayer::taskEnded);
}

DataReplayer::~DataReplayer()
{
    {
        // The flags change under the mutex so that the wake cannot fall between the task's check
        // and its wait. The task uses this object's members, hence the wait for its end below.
        QMutexLocker locker(&m_mutex);
        m_running = false;
        m_paused = false;
        m_condition.wakeAll();
    }
    m_watcher.waitForFinished();
}

void DataReplayer::setReader(Reader reader)
{
    m_reader = std::move(reader);
}

void DataReplayer::setClock(std::unique_ptr<ReplayClock> clock)
{
    m_clock = std::move(clock);
}

bool DataReplayer::startPlayback(const QString &filePath, double speedMultiplier)
{
    // Stopping clears m_running at once, but the task may still be reading or unwinding;
    // m_taskActive holds until taskEnded().
    if (m_taskActive) {
        emit operationFailed(tr("上一段回放尚未结束，请稍后再播放"));
        return false;
    }
    // The field may also hold a name typed relative to the working folder: kept as typed.
    const DialogPath::Result local = DialogPath::resolve(filePath);
    const QString path = local.ok() ? local.path : filePath;
    if (!CanTraceIo::supported(QFileInfo(path).suffix())) {
        emit operationFailed(tr("回放支持 BRVT、CSV、ASC、BLF 和 TRC 文件"));
        return false;
    }
    if (!std::isfinite(speedMultiplier) || speedMultiplier <= 0) {
        emit operationFailed(tr("回放倍速必须大于零"));
        return false;
    }
    // A FIFO would block the job's open, and stopping would then wait on it for good.
    RegularFile probe(path);
    if (!probe.open() && probe.status() == RegularFile::Status::NotRegular) {
        emit operationFailed(tr("回放失败：%1").arg(probe.errorString()));
        return false;
    }
    probe.file().close();
    // The flags must be set before the task starts, since play() gives up if it finds m_running
    // false after reading.
    m_speed = speedMultiplier;
    m_running = true;
    m_paused = false;
    m_taskActive = true;
    m_watcher.setFuture(QtConcurrent::run([this, path] { play(path); }));
    emit playbackStarted();
    return true;
}

void DataReplayer::pausePlayback()
{
    QMutexLocker locker(&m_mutex);
    if (m_running)
        m_paused = true;
    m_condition.wakeAll();
}

void DataReplayer::resumePlayback()
{
    QMutexLocker locker(&m_mutex);
    m_paused = false;
    m_condition.wakeAll();
}

void DataReplayer::stopPlayback()
{
    QMutexLocker locker(&m_mutex);
    m_running = false;
    m_paused = false;
    m_condition.wakeAll();
}

void DataReplayer::setSpeed(double speedMultiplier)
{
    // An invalid speed is ignored and the old one stays. No wake is needed, as paceWait() reads
    // the speed again for each slice.
    if (std::isfinite(speedMultiplier) && speedMultiplier > 0)
        m_speed = speedMultiplier;
}

void DataReplayer::taskEnded()
{
    m_taskActive = false;
    m_running = false;
    m_paused = false;
    emit playbackFinished();
}

void DataReplayer::play(const QString &path)
{
    // The read itself is not interrupted: a stop during it takes effect when the reader returns.
    const CanTraceResult result = m_reader(path);
    if (!m_running)
        return;  // stopped while reading
    if (!result.ok()) {
        emit operationFailed(result.error);
        return;
    }
    // A recovered file plays what it holds; its notice is the replayer's only message channel.
    if (!result.notice.isEmpty())
        emit operationFailed(result.notice);
    emit playbackResetTable();
    const int total = int(result.frames.size());
    emit progressUpdated(0, total);

    QList<CanFrame> batch;
    batch.reserve(kBatchFrames);
    qint64 batchStart = m_clock->nowUs();
    int taken = 0;
    quint64 previous = 0;
    double pending = 0;
    auto flush = [&] {
        if (batch.isEmpty() || !m_running)
            return;
        emit framesPlayed(batch);
        emit progressUpdated(taken, total);
        batch.clear();
        batch.reserve(kBatchFrames);
        batchStart = m_clock->nowUs();
    };
    for (const CanFrame &frame : result.frames) {
        // The first frame and a timestamp that goes backwards give no gap; the unsigned difference
        // would otherwise wrap to a huge wait. After 1000 then 900, the next gap counts from 900.
        const quint64 gap = taken > 0 && frame.timestampUs > previous ? frame.timestampUs - previous : 0;
        // A long gap or a pause shows what was collected before waiting.
        if (gap > kFlushGapUs || m_paused)
            flush();
        if (!paceWait(gap, pending))
            return;
        batch.append(frame);
        ++taken;
        previous = frame.timestampUs;
        // batchStart dates from the last flush, not from the first frame collected, so after a
        // wait of 20 ms or more the next frame goes out at once.
        if (batch.size() >= kBatchFrames || m_clock->nowUs() - batchStart >= kBatchIntervalUs)
            flush();
    }
    flush();
}

// Keeps in pending the trace time still owed, in microseconds, across calls. A gap of 50000 at
// speed 2 is 25 ms of real time: a 20 ms slice takes off 40000, then 5 ms takes off the other
// 10000. Returns false once stopped.
bool DataReplayer::paceWait(quint64 gap, double &pending)
{
    QMutexLocker locker(&m_mutex);
    pending += double(gap);
    for (;;) {
        if (!m_running || (!m_paused && pending <= 0))
            break;
        // Paused time is not subtracted from pending, so the rest of the gap is still waited for
        // after a resume.
        if (m_paused) {
            m_clock->waitUntilWoken(m_condition, m_mutex);
            continue;
        }
        const double speed = m_speed;
        const double real = pending / speed;
        if (real < 1000)
            break;  // the remainder is carried into the next frame's gap
        const int ms = int(qBound(1.0, std::ceil(real / 1000), double(kMaxSliceMs)));
        const qint64 before = m_clock->nowUs();
        m_clock->waitFor(m_condition, m_mutex, ms);
        // The measured time is used, not the requested one: an overlong sleep makes pending
        // negative and shortens the following gaps, so delays do not add up.
        pending -= double(m_clock->nowUs() - before) * speed;
    }
    return m_running;
}
