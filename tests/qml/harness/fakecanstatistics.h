/*
 * Holds bus counters, node state, rates and a top list as member-backed properties that a test
 * writes and QML reads. The properties form four groups with one notify signal each, so a change
 * to one re-evaluates the bindings on its whole group. The state flags are computed from nodeState
 * at each read and share its signal, which keeps them in step with it without storage of their
 * own.
 */
#pragma once

#include "fakebackend.h"

#include <QStringList>

// Stands for CanStatistics (UsbBackend.stats): the same properties and signals, every
// figure writable so that a test sets what the status bar and the bus card show.
class FakeCanStatistics : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(int tec MEMBER m_tec NOTIFY countChanged)
    Q_PROPERTY(int rec MEMBER m_rec NOTIFY countChanged)
    Q_PROPERTY(qlonglong txCount MEMBER m_txCount NOTIFY countChanged)
    Q_PROPERTY(qlonglong rxCount MEMBER m_rxCount NOTIFY countChanged)
    Q_PROPERTY(int nodeState MEMBER m_nodeState NOTIFY statsChanged)
    Q_PROPERTY(int lastErrorCode MEMBER m_lastErrorCode NOTIFY statsChanged)
    Q_PROPERTY(QString nodeStateStr MEMBER m_nodeStateStr NOTIFY statsChanged)
    Q_PROPERTY(QString lastErrorCodeStr MEMBER m_lastErrorCodeStr NOTIFY statsChanged)
    Q_PROPERTY(int stateVal READ stateVal NOTIFY statsChanged)
    Q_PROPERTY(int errVal READ errVal NOTIFY statsChanged)
    Q_PROPERTY(bool isBusOff READ isBusOff NOTIFY statsChanged)
    Q_PROPERTY(bool isErrorPassive READ isErrorPassive NOTIFY statsChanged)
    Q_PROPERTY(bool isErrorWarning READ isErrorWarning NOTIFY statsChanged)
    Q_PROPERTY(bool isTransmitting MEMBER m_isTransmitting NOTIFY statsChanged)
    Q_PROPERTY(bool isReceiving MEMBER m_isReceiving NOTIFY statsChanged)
    Q_PROPERTY(int rxRate MEMBER m_rxRate NOTIFY rateChanged)
    Q_PROPERTY(int txRate MEMBER m_txRate NOTIFY rateChanged)
    Q_PROPERTY(int busLoad MEMBER m_busLoad NOTIFY rateChanged)
    Q_PROPERTY(QStringList top5List MEMBER m_top5List NOTIFY top5ListChanged)

public:
    explicit FakeCanStatistics(QObject *parent = nullptr);

    // Read-only views of nodeState and lastErrorCode; a test changes them by writing those two.
    int stateVal() const { return m_nodeState; }
    int errVal() const { return m_lastErrorCode; }
    // Each flag matches one exact value, so at most one is true: with nodeState 2 isErrorPassive
    // is true and the other two are false, and with 0 all three are false.
    bool isBusOff() const { return m_nodeState == 3; }
    bool isErrorPassive() const { return m_nodeState == 2; }
    bool isErrorWarning() const { return m_nodeState == 1; }

    // The real object zeroes every figure and announces all four groups.
    Q_INVOKABLE void clearData();

signals:
    // A property write emits its group's signal only when the value changes, while clearData emits
    // all four regardless.
    void countChanged();
    void statsChanged();
    void rateChanged();
    void top5ListChanged();

private:
    int m_tec = 0;
    int m_rec = 0;
    qlonglong m_txCount = 0;
    qlonglong m_rxCount = 0;
    int m_nodeState = 0;
    int m_lastErrorCode = 0;
    // The texts are not derived from the numeric codes, so a test that shows both sets both.
    QString m_nodeStateStr;
    QString m_lastErrorCodeStr;
    bool m_isTransmitting = false;
    bool m_isReceiving = false;
    int m_rxRate = 0;
    int m_txRate = 0;
    int m_busLoad = 0;
    QStringList m_top5List;
};
