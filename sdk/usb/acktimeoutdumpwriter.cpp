/*
 * Turns a snapshot of USB trace state into a text report on a worker thread. post() puts the
 * snapshot into a single slot, m_pending, and loop() moves it out and passes it to write(), which
 * joins header() with one eventLine() per event and saves the result. m_mutex guards the slot and
 * the m_busy and m_stop flags. The one condition variable signals both ways, new work to the
 * worker and idleness to waitIdle(), so it is notified with notify_all.
 */
#include "acktimeoutdumpwriter.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

AckTimeoutDumpWriter::AckTimeoutDumpWriter()
{
    // Started in the body, once the mutex, condition variable and flags that loop() uses have been
    // constructed.
    m_thread = std::thread([this] { loop(); });
}

AckTimeoutDumpWriter::~AckTimeoutDumpWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex; otherwise the worker could test its predicate, miss this change and
        // then sleep through the notification.
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void AckTimeoutDumpWriter::post(AckTimeoutSnapshot snapshot)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Replaces only the waiting slot; a snapshot that loop() has already taken is still
        // written in full.
        m_pending = std::move(snapshot);
    }
    m_cv.notify_all();
}

void AckTimeoutDumpWriter::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Both tests are needed: while a dump is being written the slot is already empty and only
    // m_busy shows the work.
    m_cv.wait(lock, [this] { return !m_pending && !m_busy; });
}

void AckTimeoutDumpWriter::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stop || m_pending.has_value(); });
        // The slot is tested before m_stop, so a snapshot queued at shutdown is written first and
        // the next pass returns.
        if (!m_pending) {
            if (m_stop)
                return;
            continue;
        }
        AckTimeoutSnapshot s = std::move(*m_pending);
        m_pending.reset();
        // Set in the same locked stretch that empties the slot, so waitIdle() cannot see a false
        // idle moment between them.
        m_busy = true;
        // Formatting and disk access run unlocked, so post() does not wait for them.
        lock.unlock();
        write(s);
        lock.lock();
        m_busy = false;
        m_cv.notify_all();
    }
}

QString AckTimeoutDumpWriter::decisionName(int decision)
{
    static const char *const reasons[] = {"matched", "unknown_sequence", "duplicate", "after_deadline", "disconnecting"};
    return decision >= 0 && decision < 5 ? QString::fromLatin1(reasons[decision]) : QStringLiteral("unknown");
}

QString AckTimeoutDumpWriter::header(const AckTimeoutSnapshot &s)
{
    // front() and back() are undefined on an empty vector, hence the explicit zero.
    const qint64 span = s.events.empty() ? 0 : s.events.back().t_us - s.events.front().t_us;
    QString h;
    h += QStringLiteral("%1 [USB ACK TIMEOUT] pid=%2 exe=%3 exeModified=%4\n").arg(s.dateTime).arg(s.pid).arg(s.exe, s.exeModified);
    h += QStringLiteral("ACK deadline=5000ms; this reports unmatched frames, not failure of the last USB batch.\n");
    h += s.text + QLatin1Char('\n');
    h += QStringLiteral("RX81Running=%1 RX81Bytes=%2 fragmentBytes=%3 ACK81=%4 ACK82=%5\n")
             .arg(s.rx81Running ? 1 : 0).arg(s.rx81Bytes).arg(s.fragmentBytes).arg(s.ack81).arg(s.ack82);
    // The word packs three values: 0x81020012 prints sequence 18 (low 16 bits), status 2 (next 8)
    // and endpoint 0x81 (top 8).
    h += QStringLiteral("lastAckSeq=%1 lastAckStatus=%2 lastAckEndpoint=0x%3\n")
             .arg(s.lastAckWord & 0xFFFF).arg((s.lastAckWord >> 16) & 0xFF)
             .arg((s.lastAckWord >> 24) & 0xFF, 2, 16, QLatin1Char('0'));
    h += QStringLiteral("traceEvents=%1 droppedOldOrOverLimit=%2 retainedSpanUs=%3\n")
             .arg(quint64(s.events.size())).arg(s.dropped).arg(span);
    h += QStringLiteral("OUTRecoveryAttempts=%1 OUTRecoveryFailures=%2 OUTPipeResetPending=%3 deviceRecoveryNeeded=%4\n")
             .arg(s.recoveryAttempts).arg(s.recoveryFailures).arg(s.resetPending ? 1 : 0).arg(s.endpointNeedsRecovery ? 1 : 0);
    h += QStringLiteral("TRACE: t_us relative to device object creation; T=OUT submit, W=OUT result (value=error), "
                        "R=raw IN (value=endpoint), E=IN completion error, A=ACK decision (status,reason), "
                        "P=OUT recovery stage.\n");
    return h;
}

QString AckTimeoutDumpWriter::eventLine(const UsbTraceEvent &e)
{
    QString line = QString::number(e.t_us) + QLatin1Char(' ') + QLatin1Char(e.kind) + QStringLiteral(" seq=")
        + QString::number(e.seq);
    // For 'A' events the value is status + 256 * reason: 515 gives status 3 and reason 2,
    // "duplicate".
    if (e.kind == 'A') {
        line += QStringLiteral(" status=") + QString::number(e.value & 0xFF) + QStringLiteral(" reason=")
            + decisionName(e.value / 256);
    } else {
        line += QStringLiteral(" value=") + QString::number(e.value);
        if (e.kind == 'P')
            line += QStringLiteral(" stage=") + QString::fromLatin1(e.data);
    }
    if (!e.data.isEmpty())
        line += QStringLiteral(" bytes=") + QString::number(e.data.size()) + QStringLiteral(" hex=")
            + QString::fromLatin1(e.data.toHex(' '));
    line += QLatin1Char('\n');
    return line;
}

bool AckTimeoutDumpWriter::write(const AckTimeoutSnapshot &s)
{
    const QString head = header(s);
    QStringList candidates{s.primaryPath};
    if (!s.fallbackPath.isEmpty())
        candidates << s.fallbackPath;
    // The next path is tried only when opening, writing or committing the previous one failed.
    // QSaveFile replaces the target on commit, so a failed attempt leaves an earlier dump intact.
    for (int i = 0; i < candidates.size(); ++i) {
        const QString &path = candidates[i];
        if (i > 0)
            QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            continue;
        // Raw CAN payloads: readable by the owner only.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QTextStream out(&file);
        out.setEncoding(QStringConverter::Utf8);
        out << head;
        for (const UsbTraceEvent &e : s.events)
            out << eventLine(e);
        // Pushes the stream's buffered text into the file, so that the status check and the commit
        // cover all of it.
        out.flush();
        if (out.status() == QTextStream::Ok && file.commit()) {
            qWarning().noquote() << "[USB ACK diagnostic] saved:" << path;
            return true;
        }
    }
    // With no file saved, the header alone goes to the log; the events are left out.
    qWarning().noquote() << QStringLiteral("[USB ACK diagnostic] unable to save trace\n") + head;
    return false;
}
