#pragma once

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

class DataReplayer;
class QQmlEngine;

// "UsbBackend" for the playback page in an engine of its own: its `replayer` is a real
// DataReplayer, or none at all. It writes small BRVT traces for the page to play and
// records every warning of the engine, so a test can show that the page says nothing.
class PlaybackHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *replayer READ replayer NOTIFY replayerChanged)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY warningsChanged)

public:
    explicit PlaybackHost(QQmlEngine *engine);
    ~PlaybackHost() override;

    QObject *replayer() const;
    QStringList warnings() const { return m_warnings; }

    // A fresh real replayer, or none; the page picks up the change.
    Q_INVOKABLE void useRealReplayer();
    Q_INVOKABLE void useNoReplayer();
    Q_INVOKABLE void clearWarnings();

    // Writes a BRVT file named `name` in the temporary folder with frames 0x100, 0x101, ...
    // at the given timestamps (microseconds) and returns its URL text.
    Q_INVOKABLE QString writeTrace(const QString &name, const QVariantList &timestampsUs);

signals:
    void replayerChanged();
    void warningsChanged();

private:
    QTemporaryDir m_dir;
    DataReplayer *m_replayer = nullptr;
    QStringList m_warnings;
};
