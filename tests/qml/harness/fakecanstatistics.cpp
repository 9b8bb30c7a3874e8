/*
 * Logs a clear request, then puts the counters, states, rates and top list back to their starting
 * values.
 */
#include "fakecanstatistics.h"

FakeCanStatistics::FakeCanStatistics(QObject *parent) : FakeBackend(QStringLiteral("UsbBackend.stats"), parent)
{
}

void FakeCanStatistics::clearData()
{
    record(QStringLiteral("clearData"));
    m_tec = m_rec = 0;
    m_txCount = m_rxCount = 0;
    m_nodeState = m_lastErrorCode = 0;
    m_isTransmitting = m_isReceiving = false;
    m_rxRate = m_txRate = m_busLoad = 0;
    m_top5List.clear();
    // Assigning the members directly bypasses the property system, so the notify signals are
    // emitted by hand, after the assignments.
    emit countChanged();
    emit statsChanged();
    emit rateChanged();
    emit top5ListChanged();
}
