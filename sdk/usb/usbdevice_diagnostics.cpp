// Diagnostics and log files: the trace ring, the discard log, the write log, the
// acknowledgement timeout dump and the statistics printed at close.

#include "usbdevice.h"

#include "usblogtext.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace usblogtext;

// Keeps evidence for fault finding: recent events in a memory ring, dropped bytes and failed
// writes in text files, and counters printed on request. noteRxDiscard gathers text in
// m_discardPending under discardMutex; closeDiscardRun, takeDiscardWriteToken and flushDiscardLog
// work on the same state and expect that mutex to be held already. reportReceiveDiagnostics
// flushes the gathered text before it prints the log back. Write failures skip this buffering and
// go to their file at once, while an acknowledgement timeout is captured as a snapshot and passed
// to m_dumpWriter.
void usbdevice::recordTrace(char kind, quint16 seq, int value, const QByteArray &data)
{
    QMutexLocker lock(&traceMutex);
    UsbTraceEvent e;
    e.t_us = clockNs() / 1000;
    e.kind = kind;
    e.seq = seq;
    e.value = value;
    e.data = data;
    traceRing.append(std::move(e));
}

// Packs both values into one integer, the decision above the low byte and the status in it.
// Decision 2 with status 1 gives 513; a status of -1 is stored as 255 and does not disturb the
// decision.
void usbdevice::recordAckDecision(quint16 seq, int status, AckDecision decision)
{
    recordTrace('A', seq, int(decision) * 256 + (status & 0xFF), QByteArray());
}

// The byte totals and the record number advance for every non-empty call, whatever happens to the
// text. Only the text is limited when records come faster than they are written.
void usbdevice::noteRxDiscard(const QByteArray &bytes, UCHAR endpoint, const QString &reason, bool closeResidual)
{
    if (bytes.isEmpty())
        return;
    QMutexLocker lock(&discardMutex);
    // A new record makes the close report due again, even if one has already been printed.
    closeReportDone = false;
    if (closeResidual)
        residualBytes += quint64(bytes.size());
    else
        discardedBytes += quint64(bytes.size());
    const quint64 event = ++discardRecords;
    const QString kind = closeResidual ? QStringLiteral("close_residual") : QStringLiteral("parser_discard");
    // The size is tested before a record is added, so the pending text can pass the limit by one
    // record. Beyond it the bytes themselves are not kept, only their counts.
    if (m_discardPending.size() >= kMaxDiscardPendingBytes) {
        // A burst beyond what the log takes in: records are counted by run of equal kind.
        const QString key = hex2(endpoint) + QLatin1Char(' ') + reason + QLatin1Char(' ') + kind;
        if (m_discardRun.records > 0 && m_discardRun.key != key)
            closeDiscardRun();
        // Starts a run that later records with the same key extend. Events 41 to 45 with 3 bytes
        // each end as one line with events=41-45, records=5 and totalBytes=15.
        if (m_discardRun.records == 0) {
            m_discardRun.key = key;
            m_discardRun.endpoint = endpoint;
            m_discardRun.reason = reason;
            m_discardRun.closeResidual = closeResidual;
            m_discardRun.firstEvent = event;
        }
        m_discardRun.lastEvent = event;
        ++m_discardRun.records;
        m_discardRun.bytes += quint64(bytes.size());
    } else {
        closeDiscardRun();
        QString text;
        // Long records are split into lines of up to 256 bytes that share the event number and the
        // total. A record of 600 bytes gives offsets 0, 256 and 512, the last line holding 88
        // bytes.
        for (int offset = 0; offset < bytes.size(); offset += 256) {
            text += QStringLiteral("[USB RX DISCARD] event=%1 endpoint=0x%2 reason=%3 kind=%4 totalBytes=%5 offset=%6 data=%7\n")
                        .arg(event)
                        .arg(hex2(endpoint))
                        .arg(reason)
                        .arg(kind)
                        .arg(bytes.size())
                        .arg(offset)
                        .arg(QString::fromLatin1(bytes.mid(offset, 256).toHex(' ')));
        }
        m_discardPending += text.toUtf8();
    }
    // A noisy link must not cost a file operation per fragment: writes come in a short burst
    // and then at a few per second, each taking everything held since the last.
    if (takeDiscardWriteToken())
        flushDiscardLog();
}

// Turns the open run into one summary line and resets it; without a run it does nothing. It also
// runs before each flush, so a run does not stay in memory when the text around it is written.
void usbdevice::closeDiscardRun()
{
    if (m_discardRun.records == 0)
        return;
    m_discardPending += QStringLiteral("[USB RX DISCARD] events=%1-%2 endpoint=0x%3 reason=%4 kind=%5 records=%6 "
                                       "totalBytes=%7 data=not_kept\n")
                            .arg(m_discardRun.firstEvent)
                            .arg(m_discardRun.lastEvent)
                            .arg(hex2(m_discardRun.endpoint))
                            .arg(m_discardRun.reason)
                            .arg(m_discardRun.closeResidual ? QStringLiteral("close_residual")
                                                            : QStringLiteral("parser_discard"))
                            .arg(m_discardRun.records)
                            .arg(m_discardRun.bytes)
                            .toUtf8();
    m_discardRun = DiscardRun();
}

// A token bucket: elapsed time adds tokens and each permitted write takes one. At a rate of 4 per
// second, for example, 250 ms restores one token.
bool usbdevice::takeDiscardWriteToken()
{
    // The real monotonic clock, not the test clock: this paces file work, not trace times.
    const qint64 now = objectClock.nsecsElapsed();
    // The cap means that a long quiet period allows no more than kDiscardWriteBurst writes in a
    // row.
    m_discardWriteTokens = std::min<double>(kDiscardWriteBurst, m_discardWriteTokens
                                                                    + double(now - m_discardTokensNs) * kDiscardWritesPerSecond / 1e9);
    // Moved forward on refusal too. The fraction earned so far is already in m_discardWriteTokens,
    // so no time is lost or counted twice.
    m_discardTokensNs = now;
    if (m_discardWriteTokens < 1.0)
        return false;
    m_discardWriteTokens -= 1.0;
    return true;
}

// Writes everything pending to the first candidate file that takes it. The first successful write
// of this object replaces an existing file; later ones append until the size limit is reached.
void usbdevice::flushDiscardLog()
{
    closeDiscardRun();
    if (m_discardPending.isEmpty())
        return;
    bool fresh = !discardLogWritten;
    // The pending text counts towards the limit before it is written: with a limit of 1000, 900
    // bytes in the file and 200 pending, the file is rolled over first.
    if (!fresh && m_discardLogBytes + m_discardPending.size() > m_discardLogLimit) {
        // Rolled over: the previous file is kept as ".1", the one before it is dropped.
        const QString older = m_discardLogPath + QStringLiteral(".1");
        // QFile::rename does not overwrite an existing file, so the older one has to go first.
        QFile::remove(older);
        QFile::rename(m_discardLogPath, older);
        fresh = true;
    }
    QByteArray utf8;
    if (fresh)
        utf8 = QStringLiteral("%1 pid=%2 exe=%3\n").arg(nowText()).arg(processId()).arg(exePath()).toUtf8();
    utf8 += m_discardPending;
    // Cleared before the attempt. If no file accepts the text, it goes to the Qt log below and is
    // not tried again.
    m_discardPending.clear();
    QStringList candidates{m_discardLogPath};
    const QString fallback = fallbackFolder();
    // The fallback is offered only until a write has succeeded. From then on m_discardLogPath
    // names the file that worked, and the log stays there.
    if (!discardLogWritten && !fallback.isEmpty())
        candidates << QDir(fallback).filePath(QStringLiteral("usb-rx-discard.log"));
    for (int i = 0; i < candidates.size(); ++i) {
        if (i > 0)
            QDir().mkpath(QFileInfo(candidates[i]).absolutePath());
        QFile file(candidates[i]);
        const QIODevice::OpenMode mode = fresh ? (QIODevice::WriteOnly | QIODevice::Truncate)
                                               : (QIODevice::WriteOnly | QIODevice::Append);
        if (!file.open(mode))
            continue;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A short write or failed flush counts as failure, and the next candidate then gets the
        // whole text.
        if (file.write(utf8) == utf8.size() && file.flush()) {
            discardLogWritten = true;
            m_discardLogPath = candidates[i];
            m_discardLogBytes = (fresh ? 0 : m_discardLogBytes) + utf8.size();
            return;
        }
    }
    qWarning().noquote() << QStringLiteral("[USB RX DISCARD] unable to save; data follows:\n") + QString::fromUtf8(utf8);
}

void usbdevice::appendUsbWriteDiagnostic(const QString &report)
{
    // Static, so all usbdevice objects in the process share it and their entries do not mix in the
    // file.
    static QMutex fileMutex;
    const QString end = report.startsWith(QStringLiteral("[USB OUT RECOVERY]")) ? QStringLiteral("[USB OUT RECOVERY END]")
                                                                              : QStringLiteral("[USB WRITE FAILURE END]");
    // The last call passes four strings at once, which Qt fills in a single pass, so a percent
    // sequence in the path or report is not mistaken for a place marker.
    const QString entry = QStringLiteral("%1 [USB WRITE LOG] pid=%2 exe=%3 exeModified=%4\n%5\n%6\n")
                              .arg(nowText())
                              .arg(processId())
                              .arg(exePath(), exeModifiedText(), report, end);
    // Printed before any file is tried, so the entry is not lost if saving fails.
    qWarning().noquote() << entry;
    QStringList candidates{m_writeLogPath};
    const QString fallback = fallbackFolder();
    if (!fallback.isEmpty()) {
        const QString second = QDir(fallback).filePath(QStringLiteral("usb-write-errors.log"));
        // Skips the fallback when it is the same file, which would only repeat the failed attempt.
        if (second != m_writeLogPath)
            candidates << second;
    }
    QStringList errors;
    QString saved;
    {
        QMutexLocker lock(&fileMutex);
        const QByteArray utf8 = entry.toUtf8();
        for (int i = 0; i < candidates.size(); ++i) {
            if (i > 0)
                QDir().mkpath(QFileInfo(candidates[i]).absolutePath());
            QFile file(candidates[i]);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                if (file.write(utf8) == utf8.size() && file.flush()) {
                    saved = candidates[i];
                    break;
                }
            }
            errors << candidates[i] + QStringLiteral(": ") + file.errorString();
        }
    }
    if (!errors.isEmpty())
        qWarning().noquote() << "[USB WRITE LOG] save errors:" << errors.join(QStringLiteral("; "));
    if (!saved.isEmpty())
        qWarning().noquote() << "[USB WRITE LOG] saved:" << saved;
    else
        qWarning().noquote() << "[USB WRITE LOG] could not save file; diagnostics remain in Qt output";
}

// Gathers the state at the moment of the timeout and leaves the output to m_dumpWriter. The trace
// is copied under traceMutex, but the counters are loaded one by one without a common lock and can
// be slightly apart in time.
void usbdevice::saveAckTimeoutDiagnostic(const QString &text)
{
    AckTimeoutSnapshot s;
    {
        QMutexLocker lock(&traceMutex);
        s.events.assign(traceRing.events().begin(), traceRing.events().end());
        s.dropped = traceRing.dropped();
    }
    s.dateTime = nowText();
    s.pid = processId();
    s.exe = exePath();
    s.exeModified = exeModifiedText();
    s.text = text;
    s.rx81Running = RX81Running.load();
    s.rx81Bytes = RX81Bytes.load();
    s.fragmentBytes = fragmentBytes.load();
    s.ack81 = ACK81.load();
    s.ack82 = ACK82.load();
    s.lastAckWord = lastAckWord.load();
    s.recoveryAttempts = OUTRecoveryAttempts.load();
    s.recoveryFailures = OUTRecoveryFailures.load();
    s.resetPending = resetPending.load();
    s.endpointNeedsRecovery = endpointNeedsRecovery.load();
    s.primaryPath = primaryFolder() + QStringLiteral("/usb-ack-timeout.log");
    const QString fallback = fallbackFolder();
    if (!fallback.isEmpty())
        s.fallbackPath = QDir(fallback).filePath(QStringLiteral("usb-ack-timeout.log"));
    m_dumpWriter.post(std::move(s));
}

void usbdevice::reportReceiveDiagnostics()
{
    qint32 writeSeq;
    quint32 frames;
    {
        // Released before discardMutex is taken, so this function does not hold the two together
        // and sets no lock order between them.
        QMutexLocker lock(&dataOutMutex);
        writeSeq = lastSuccessfulWriteSeq;
        frames = lastSuccessfulBatchFrames;
    }
    QMutexLocker lock(&discardMutex);
    // What a burst left unwritten reaches the file before it is replayed.
    flushDiscardLog();
    // Repeated calls print nothing until another discard is noted, but the flush above still
    // happens.
    if (closeReportDone)
        return;
    closeReportDone = true;
    const quint32 word = lastAckWord.load();
    // The word holds the endpoint in the top byte, the status in the next and the sequence number
    // in the low 16 bits. 0x81010203 reads as endpoint 0x81, status 1, seq 515. An endpoint of 0
    // means that no acknowledgement has been seen.
    if ((word >> 24) == 0) {
        qInfo().noquote() << "[USB关闭统计] 本次软件运行未解析到ACK，无最后ACK seq";
    } else {
        qInfo().noquote() << QStringLiteral("[USB关闭统计] 最后解析ACK seq=%1 (0x%2) status=%3 endpoint=0x%4")
                                 .arg(word & 0xFFFF)
                                 .arg(word & 0xFFFF, 4, 16, QLatin1Char('0'))
                                 .arg((word >> 16) & 0xFF)
                                 .arg(hex2(word >> 24));
    }
    if (writeSeq < 0 || frames == 0) {
        qInfo().noquote() << "[USB关闭统计] 本次软件运行无完整写入的CAN批次";
    } else {
        // Sequence numbers wrap at 16 bits: a batch of 4 frames starting at 65534 ends at 1.
        const quint16 last = quint16(quint32(writeSeq) + frames - 1);
        qInfo().noquote() << QStringLiteral("[USB关闭统计] 最后USB写入批次首seq=%1 (0x%2) 末帧seq=%3 (0x%4) 帧数=%5")
                                 .arg(writeSeq)
                                 .arg(writeSeq, 4, 16, QLatin1Char('0'))
                                 .arg(last)
                                 .arg(last, 4, 16, QLatin1Char('0'))
                                 .arg(frames);
    }
    qInfo().noquote() << QStringLiteral("[USB关闭统计] 解析丢弃字节=%1 关闭时残留字节=%2 记录数=%3")
                             .arg(discardedBytes)
                             .arg(residualBytes)
                             .arg(discardRecords);
    if (discardLogWritten) {
        qInfo().noquote() << "[USB RX DISCARD] file:" << m_discardLogPath;
        QFile file(m_discardLogPath);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "[USB RX DISCARD] cannot read saved data:" << file.errorString();
            return;
        }
        // discardMutex is still held, so nothing is appended during the replay. Only the current
        // file is printed, not the rolled-over one.
        while (!file.atEnd())
            qInfo().noquote() << QString::fromUtf8(file.readLine()).trimmed();
    }
}

void usbdevice::logTxDiagnostic(quint16 seq, qint64 elapsedMs, quint64 rx81BytesAtWrite)
{
    // Loaded once, so the endpoint, seq and status printed below belong to the same
    // acknowledgement. Before the first one they print as zeros.
    const quint32 word = lastAckWord.load();
    qWarning().noquote()
        << QStringLiteral("[USB TX diagnostic] expectedSeq=%1 elapsedMs=%2 RX81Running=%3 RX81Bytes=%4 RX81BytesSinceWrite=%5 "
                          "fragmentBytes=%6 ACK81=%7 ACK82=%8 sameSeqACKs=%9 lastAckEndpoint=0x%10 lastAckSeq=%11 lastAckStatus=%12")
               .arg(seq)
               .arg(elapsedMs)
               .arg(RX81Running.load() ? 1 : 0)
               .arg(RX81Bytes.load())
               .arg(RX81Bytes.load() - rx81BytesAtWrite)
               .arg(fragmentBytes.load())
               .arg(ACK81.load())
               .arg(ACK82.load())
               .arg(sameSeqACKs.load())
               .arg(hex2(word >> 24))
               .arg(word & 0xFFFF)
               .arg((word >> 16) & 0xFF);
}
