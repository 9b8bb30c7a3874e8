/*
 * Appends frame batches to a BRVT file between a start that writes the header and a stop that
 * writes the end record with the frame count. One mutex guards the file, the count and the pending
 * flag, and is released before signals go out. Appended records sit in the file's buffer until a
 * timer tick or an overdue batch flushes them. A refused frame or a failed append ends the
 * recording by itself.
 */
#include "tracefiles/datarecorder.h"

#include "tracefiles/cantraceio.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Names stay valid on every platform, so recordings can be copied anywhere.
bool validName(const QString &name)
{
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1f]"));
    // Matches a reserved word alone or before a dot, in either case: "con" and "COM1.log" are
    // refused, "CONSOLE" passes.
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(?:\\.|$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (name.isEmpty() || name.contains(forbidden))
        return false;
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    return !reserved.match(name).hasMatch();
}

constexpr int kFlushIntervalMs = 1000;

} // namespace

DataRecorder::DataRecorder(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTime(); })
{
    // Half the bound: a tick that comes late still flushes within the second.
    m_flushTimer.setInterval(kFlushIntervalMs / 2);
    connect(&m_flushTimer, &QTimer::timeout, this, &DataRecorder::flushTick);
}

DataRecorder::~DataRecorder()
{
    stopRecording();
}

void DataRecorder::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QString DataRecorder::filePath() const
{
    QMutexLocker locker(&m_mutex);
    return m_file.fileName();
}

// Needs the lock held, and releases it before emitting because a slot that calls filePath() would
// otherwise deadlock. Callers build the message first, so its error text is taken before the
// close.
bool DataRecorder::fail(QMutexLocker<QMutex> &locker, const QString &message)
{
    m_file.close();
    locker.unlock();
    emit operationFailed(message);
    return false;
}

bool DataRecorder::startRecording(const QString &dirPath, bool automatic, const QString &pattern)
{
    QMutexLocker locker(&m_mutex);
    // A second start keeps the current file and ignores the new arguments, without a signal.
    if (m_recording)
        return true;
    if (dirPath.trimmed().isEmpty())
        return fail(locker, tr("录制目录不能为空"));
    QDir folder(dirPath);
    if (!folder.exists() && !QDir().mkpath(dirPath))
        return fail(locker, tr("无法创建录制目录：%1").arg(folder.absolutePath()));

    // QDateTime::toString reads the pattern by Qt's rules, with English names and AM/PM texts.
    QString name = automatic ? m_clock().toString(pattern) : pattern;
    // The suffix is added back below, so "trip.brvt" does not become "trip.brvt.brvt"; a bare
    // ".brvt" turns empty and is refused.
    if (name.endsWith(QLatin1String(".brvt"), Qt::CaseInsensitive))
        name.chop(5);
    if (!validName(name))
        return fail(locker, tr("录制文件名无效，请检查文件名格式"));

    QString path = folder.absoluteFilePath(name + QStringLiteral(".brvt"));
    // With "trip.brvt" and "trip_1.brvt" present, the new file is "trip_2.brvt". NewOnly below
    // makes the open fail if another program creates that name in between.
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = folder.absoluteFilePath(name + QLatin1Char('_') + QString::number(n) + QStringLiteral(".brvt"));

    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(locker, tr("无法创建录制文件：%1；%2").arg(path, m_file.errorString()));
    if (!CanTraceIo::beginBrvt(m_file) || !m_file.flush())
        return fail(locker, tr("无法写入录制文件头：%1").arg(m_file.errorString()));

    m_recording = true;
    m_count = 0;
    m_pending = false;
    m_sinceFlush.start();
    m_flushTimer.start();
    locker.unlock();
    emit recordingChanged();
    emit operationSucceeded(tr("开始录制：%1").arg(path));
    return true;
}

void DataRecorder::recordFramesBatch(const QList<CanFrame> &frames)
{
    QMutexLocker locker(&m_mutex);
    if (!m_recording || !m_file.isOpen())
        return;
    for (const CanFrame &frame : frames) {
        if (!validFrame(frame)) {
            // A refused frame leaves nothing half-written: finish the file so it stays readable.
            CanTraceIo::finishBrvt(m_file, m_count);
            m_file.flush();
        } else if (CanTraceIo::appendBrvt(m_file, frame)) {
            ++m_count;
            m_pending = true;
            continue;
        }
        // Only a refused frame or a failed append gets here. If the third of five frames is
        // refused, the first two stay counted and the last two are dropped.
        m_recording = false;
        m_flushTimer.stop();
        const QString path = m_file.fileName();
        m_file.close();
        locker.unlock();
        emit recordingChanged();
        emit operationFailed(tr("录制已停止：文件写入失败：%1，请检查存储空间、目录权限和报文属性").arg(path));
        return;
    }
    // A steady stream of batches keeps the event loop busy; the bound holds without the timer.
    if (m_sinceFlush.elapsed() >= kFlushIntervalMs)
        flushPending();
}

void DataRecorder::flushPending()
{
    // A failed flush keeps the bytes in the buffer; the stop reports it with the end record.
    if (m_pending && m_file.flush())
        m_pending = false;
    // Restarts even after a failed flush, so batches try again once per interval and not on every
    // call; m_pending stays set for that retry.
    m_sinceFlush.start();
}

void DataRecorder::flushTick()
{
    QMutexLocker locker(&m_mutex);
    if (m_recording && m_file.isOpen())
        flushPending();
}

void DataRecorder::stopRecording()
{
    QMutexLocker locker(&m_mutex);
    if (!m_recording)
        return;
    m_recording = false;
    m_flushTimer.stop();
    // The end record needs the final count, so m_recording is cleared under the same lock and no
    // later batch can append behind it. The error text is read before close(), which may reset it.
    const bool finished = CanTraceIo::finishBrvt(m_file, m_count) && m_file.flush();
    const QString error = m_file.errorString();
    const QString path = m_file.fileName();
    m_file.close();
    locker.unlock();
    emit recordingChanged();
    if (finished)
        emit operationSucceeded(tr("录制文件已保存：%1").arg(path));
    else
        emit operationFailed(tr("录制文件保存失败：%1；%2").arg(path, error));
}
