#pragma once

#include "canframe.h"
#include "dbc/dbcdecodedrow.h"
#include "dbc/dbcparser.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <memory>

class BrivetManager;

// The DBC back end of the page ("DbcBackend"): loads a database, lists it, decodes every
// received frame of a known identifier into one row per frame (one batch signal per
// received batch), saves rows as CSV and sends message bytes on a timed schedule through
// the device hook. GUI thread only.
class DbcManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool sending READ isSending NOTIFY sendingChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(QString filePath READ loadedFilePath NOTIFY filePathChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY filePathChanged)

public:
    using RowSender = std::function<bool(const QVariantMap &row)>;
    // Takes one received batch's rows in their compact form, in frame order.
    using RowReceiver = std::function<void(const QList<DbcDecodedRow> &rows)>;

    explicit DbcManager(QObject *parent = nullptr);
    ~DbcManager() override;

    bool isSending() const { return sendTimer.isActive(); }
    bool isLoaded() const { return loaded; }
    QString loadedFilePath() const { return filePath; }
    QString fileName() const;

    // The device hook over this device manager (null: a hook that refuses every row).
    // Stops a running schedule first. Defined apart, so that code without the device
    // manager links without it.
    void setCanBackend(BrivetManager *manager);
    // The timer's step: hands one row to the hook.
    void sendNext();
    // The receiver of the device manager's batches.
    void receiveFrames(const QList<CanFrame> &frames);
    // Rows in their compact form, for the page's receive window: their texts are made only
    // for the rows shown or saved. framesDecoded is emitted as well only while something is
    // connected to it. One receiver per owner; a second call replaces the first.
    void addRowReceiver(QObject *owner, RowReceiver receiver);
    void removeRowReceiver(QObject *owner);
    QVariantList decodeFrame(uint canId, const QByteArray &data) const;
    quint64 extractIntel(const QByteArray &data, int startBit, int length) const;
    quint64 extractMotorola(const QByteArray &data, int startBit, int length) const;
    qint64 signExtend(quint64 raw, int length) const;

    // Test seams; they change no behaviour.
    void setRowSenderForTest(RowSender sender) { rowSender = std::move(sender); }
    int sendIntervalForTest() const { return lastSendInterval; }
    // One timeout of the send timer, as the event loop would deliver it; false while idle.
    bool fireSendTimerForTest();

    Q_INVOKABLE bool startSending(const QVariantList &rows, int frameInterval, int cycleInterval, int cycles);
    Q_INVOKABLE void stopSending();
    // url: a "file:" URL or a local path (DialogPath).
    Q_INVOKABLE bool saveReceived(const QVariant &url, const QVariantList &rows);
    Q_INVOKABLE bool loadDbc(const QString &path);
    Q_INVOKABLE void clearDbc();
    Q_INVOKABLE QVariantList messages() const;
    Q_INVOKABLE QVariantList signalMap(uint canId) const;
    Q_INVOKABLE QString messageName(uint canId) const;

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
    // A message ready for decoding: its signals resolved in signalOrder.
    struct DecodePlan
    {
        std::shared_ptr<const DbcRowMessage> rowMessage;
        qint32 dlc = 0;
        bool isExtended = false;
        QVector<DbcSignal> signalList;
        // The one multiplexer of simple multiplexing in signalList; -1: every signal is present.
        qsizetype multiplexer = -1;
    };
    struct DecodedValue
    {
        quint64 raw = 0;
        double value = 0;
        bool present = true;  // false for a branch signal the multiplexer does not select
    };

    void rebuildPlans();
    template <typename Value>
    static void decodeValues(const DecodePlan &plan, const QByteArray &data, Value *out);
    template <typename Value>
    void emitSignalValues(uint canId, const DecodePlan &plan, const Value *values, qulonglong timestamp);
    bool signalValuesWanted() const;
    bool rowMapsWanted() const;
    void startSendTimer(int ms);

    QTimer sendTimer;
    RowSender rowSender;
    QVariantList sendRows;
    int sendIndex = 0;
    int cyclesLeft = 0;
    int frameMs = 10;
    int cycleMs = 10;
    DbcParser parser;
    bool loaded = false;
    QString filePath;

    QHash<quint32, DecodePlan> plans;  // derived from `parser` on every load and clear
    QList<QPair<QObject *, RowReceiver>> rowReceivers;
    int lastSendInterval = -1;
};
