/*
 * Offers the playback page a real DataReplayer or none, writes trace files for it and collects the
 * engine's warnings as text. The trace files and the history folders lie in one temporary folder,
 * and the history folders are set before any replayer is created here.
 */
#include "playbackhost.h"

#include "cantracehistory.h"
#include "cantraceio.h"
#include "datareplayer.h"

#include <QQmlEngine>
#include <QQmlError>
#include <QUrl>

PlaybackHost::PlaybackHost(QQmlEngine *engine)
    : QObject(engine)
{
    // The replayer's model keeps its history in the temporary folder, not beside the binary.
    CanTraceHistory::setDefaultFoldersForTesting(m_dir.filePath(QStringLiteral("cache")),
                                                 m_dir.filePath(QStringLiteral("fallback")));
    connect(engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &w : warnings)
            m_warnings.append(w.toString());
        emit warningsChanged();
    });
}

PlaybackHost::~PlaybackHost()
{
    // Deleted by hand because QObject would delete the child only after this body, when the
    // default folders are already reset.
    delete m_replayer;
    CanTraceHistory::resetDefaultFoldersForTesting();
}

QObject *PlaybackHost::replayer() const
{
    return m_replayer;
}

void PlaybackHost::useRealReplayer()
{
    delete m_replayer;
    m_replayer = new DataReplayer(this);
    emit replayerChanged();
}

void PlaybackHost::useNoReplayer()
{
    if (!m_replayer)
        return;
    DataReplayer *old = m_replayer;
    // The page is told while the old replayer still exists, so its bindings read null before the
    // object goes.
    m_replayer = nullptr;
    emit replayerChanged();
    delete old;
}

void PlaybackHost::clearWarnings()
{
    m_warnings.clear();
    emit warningsChanged();
}

QString PlaybackHost::writeTrace(const QString &name, const QVariantList &timestampsUs)
{
    QList<CanFrame> frames;
    for (int i = 0; i < timestampsUs.size(); ++i) {
        CanFrame frame;
        // Timestamps 0 and 1000 give frame 0x100 with eight bytes of 0 and frame 0x101 with eight
        // bytes of 1.
        frame.canId = quint32(0x100 + i);
        frame.timestampUs = timestampsUs.at(i).toULongLong();
        frame.data = QByteArray(8, char(i));
        frame.dlc = 8;
        frames.append(frame);
    }
    const QString path = m_dir.filePath(name);
    const CanTraceResult result = CanTraceIo::write(path, frames);
    if (!result.error.isEmpty()) {
        qWarning("writing %s failed: %s", qPrintable(path), qPrintable(result.error));
        // An empty string tells the test that writing failed.
        return QString();
    }
    return QUrl::fromLocalFile(path).toString();
}
