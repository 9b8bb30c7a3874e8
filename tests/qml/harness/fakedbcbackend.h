#pragma once

#include "fakebackend.h"

#include "canframe.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantList>

// Stands for DbcManager ("DbcBackend"). The DBC page's own tests use the real manager; this
// fake carries what the page reads, so hosts of the page (the main window) load it cleanly.
class FakeDbcBackend : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(bool sending MEMBER m_sending NOTIFY sendingChanged)
    Q_PROPERTY(bool loaded MEMBER m_loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString filePath MEMBER m_filePath NOTIFY filePathChanged)
    Q_PROPERTY(QString fileName MEMBER m_fileName NOTIFY filePathChanged)

public:
    explicit FakeDbcBackend(QObject *parent = nullptr);

    // Start-up wiring, logged; plain members as in the real class. The real one takes the
    // device manager; the fake only records that it was called.
    void setCanBackend(QObject *manager);
    void receiveFrames(const QList<CanFrame> &frames);

    Q_INVOKABLE void stopSending();
    // Results through setFakeResult(name, value); the lists are empty by default and their
    // reads are not logged.
    Q_INVOKABLE bool startSending(const QVariantList &rows, int frameInterval, int cycleInterval, int cycles);
    Q_INVOKABLE bool saveReceived(const QVariant &url, const QVariantList &rows);
    Q_INVOKABLE bool loadDbc(const QString &path);
    Q_INVOKABLE void clearDbc();
    Q_INVOKABLE QVariantList messages();
    Q_INVOKABLE QVariantList signalMap(uint canId);
    Q_INVOKABLE QString messageName(uint canId);

public slots:
    void processCanFrame(uint canId, const QByteArray &data, qulonglong timestamp);

signals:
    void sendingChanged();
    void operationMessage(QString message);
    void framesDecoded(QVariantList rows);
    void loadedChanged();
    void filePathChanged();
    void dbcLoaded();
    void dbcCleared();
    void signalValueUpdated(uint canId, QString signalName, double value, QString unit, qulonglong timestamp);

private:
    bool m_sending = false;
    bool m_loaded = false;
    QString m_filePath;
    QString m_fileName;
};
