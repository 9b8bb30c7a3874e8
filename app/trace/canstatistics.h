/*
 * Declares the object that turns batches of received and transmitted frames into figures a user
 * interface can bind to. Frames enter through the two batch slots, the private members hold the
 * counts and states, and the properties read those members through inline getters. Each property
 * is tied to one of four notify signals, so code that changes a member has to emit the matching
 * signal or bound views keep showing the old value.
 */
#pragma once

#include "canframe.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <vector>

// Bus numbers for the status bar and the bus overview: frame totals, rates, estimated bus
// load, controller state carried by frames, activity lights and the five busiest ids.
class CanStatistics : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int tec READ tec NOTIFY countChanged)
    Q_PROPERTY(int rec READ rec NOTIFY countChanged)
    Q_PROPERTY(qlonglong txCount READ txCount NOTIFY countChanged)
    Q_PROPERTY(qlonglong rxCount READ rxCount NOTIFY countChanged)
    Q_PROPERTY(int nodeState READ nodeState NOTIFY statsChanged)
    Q_PROPERTY(int lastErrorCode READ lastErrorCode NOTIFY statsChanged)
    Q_PROPERTY(QString nodeStateStr READ nodeStateStr NOTIFY statsChanged)
    Q_PROPERTY(QString lastErrorCodeStr READ lastErrorCodeStr NOTIFY statsChanged)
    Q_PROPERTY(int stateVal READ nodeState NOTIFY statsChanged)
    Q_PROPERTY(int errVal READ lastErrorCode NOTIFY statsChanged)
    Q_PROPERTY(bool isBusOff READ isBusOff NOTIFY statsChanged)
    Q_PROPERTY(bool isErrorPassive READ isErrorPassive NOTIFY statsChanged)
    Q_PROPERTY(bool isErrorWarning READ isErrorWarning NOTIFY statsChanged)
    Q_PROPERTY(bool isTransmitting READ isTransmitting NOTIFY statsChanged)
    Q_PROPERTY(bool isReceiving READ isReceiving NOTIFY statsChanged)
    Q_PROPERTY(int rxRate READ rxRate NOTIFY rateChanged)
    Q_PROPERTY(int txRate READ txRate NOTIFY rateChanged)
    Q_PROPERTY(int busLoad READ busLoad NOTIFY rateChanged)
    Q_PROPERTY(QStringList top5List READ top5List NOTIFY top5ListChanged)

public:
    explicit CanStatistics(QObject *parent = nullptr);
    ~CanStatistics() override;

    // Bits per second of the nominal phase; written by the device manager on connect.
    quint32 nominalBitRate = 500000;

    int tec() const { return m_tec; }
    int rec() const { return m_rec; }
    qlonglong txCount() const { return m_txCount; }
    qlonglong rxCount() const { return m_rxCount; }
    int nodeState() const { return m_nodeState; }
    int lastErrorCode() const { return m_lastErrorCode; }
    QString nodeStateStr() const;
    QString lastErrorCodeStr() const;
    // This flag and the next two compare the same m_nodeState with different values, so at most
    // one of them is true: a state of 2 sets isErrorPassive alone, and 0 sets none.
    bool isBusOff() const { return m_nodeState == 3; }
    bool isErrorPassive() const { return m_nodeState == 2; }
    bool isErrorWarning() const { return m_nodeState == 1; }
    bool isTransmitting() const { return m_isTransmitting; }
    bool isReceiving() const { return m_isReceiving; }
    int rxRate() const { return m_rxRate; }
    int txRate() const { return m_txRate; }
    int busLoad() const { return m_busLoad; }
    QStringList top5List() const { return m_top5List; }

    // Being static, the estimate can depend on the frame but not on the counters or the bit rate
    // of an instance.
    static int estimateFrameBits(const CanFrame &frame);
    // The 1 s and 300 ms ticks, callable directly so that nothing has to wait for them.
    void calculateRatesForElapsed(qint64 elapsedNs);
    void updateTop5Statistics();

    Q_INVOKABLE void clearData();

public slots:
    // Passing the list by value copies a shared handle, not the frames, as long as neither side
    // modifies its copy.
    void onFramesReceivedBatch(QList<CanFrame> frames);
    void onFramesTransmittedBatch(QList<CanFrame> batch);

signals:
    // One emission makes bindings read tec, rec, txCount and rxCount again.
    void countChanged();
    // Covers every property derived from m_nodeState and m_lastErrorCode as well as both activity
    // flags, so one state change needs a single emission.
    void statsChanged();
    void rateChanged();
    void top5ListChanged();

private slots:
    void resetActivityLights();
    void calculateRates();

private:
    friend class tst_CanStatistics;
    void onNotifyTimer();
    void startTimers();

    static constexpr qint64 kNotifyIntervalMs = 50;

    QHash<quint32, quint64> m_idCounts; // keyed by identifier; texts only for the winners
    quint64 m_countedTotal = 0;
    std::vector<quint32> m_top5Ids; // the identifiers of the current five
    QStringList m_top5List;
    // Null by default, like the other two timer pointers below; m_notifyTimer is a member object
    // instead and exists as long as this object does.
    QTimer *m_top5Timer = nullptr;
    QList<CanFrame> m_pendingFrames;
    int m_tec = 0;
    int m_rec = 0;
    int m_nodeState = 0;
    int m_lastErrorCode = 0;
    bool m_isTransmitting = false;
    bool m_isReceiving = false;
    QTimer *m_activityTimer = nullptr;
    QTimer *m_rateTimer = nullptr;
    QTimer m_notifyTimer;
    int m_rxInInterval = 0;
    int m_txInInterval = 0;
    quint64 m_bitsInInterval = 0;
    // A QElapsedTimer is invalid until it is started, and its elapsed time must not be read before
    // that.
    QElapsedTimer m_rateClock;
    int m_rxRate = 0;
    int m_txRate = 0;
    int m_busLoad = 0;
    qlonglong m_txCount = 0;
    qlonglong m_rxCount = 0;
};
