/*
 * Moves a chart manager through a test by hand. The constructor installs a clock that reads
 * m_nanoseconds, so recorded time stands still until setSeconds() or advance() changes it; feed()
 * and tick() leave it alone.
 */
#include "charttestdriver.h"

#include "canframe.h"
#include "chartparameters.h"
#include "realtimechartmanager.h"

#include <QByteArray>
#include <QVariantMap>

ChartTestDriver::ChartTestDriver(RealtimeChartManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager)
{
    // The lambda holds this driver, so the manager must not read its clock once the driver is
    // gone.
    m_manager->setClockForTest([this] { return m_nanoseconds; });
}

void ChartTestDriver::setSeconds(double seconds)
{
    m_nanoseconds = qint64(seconds * 1e9);
}

void ChartTestDriver::advance(double seconds)
{
    m_nanoseconds += qint64(seconds * 1e9);
}

void ChartTestDriver::feed(const QVariantList &frames)
{
    QList<CanFrame> batch;
    quint64 ts = 1000;
    for (const QVariant &entry : frames) {
        const QVariantMap map = entry.toMap();
        CanFrame frame;
        frame.canId = map.value(QStringLiteral("id")).toUInt();
        frame.isExtended = map.value(QStringLiteral("extended")).toBool();
        frame.isFd = map.value(QStringLiteral("fd")).toBool();
        frame.data = QByteArray::fromHex(map.value(QStringLiteral("data")).toString().toLatin1());
        // The byte count of the payload: "112233" gives 3.
        frame.dlc = quint8(frame.data.size());
        frame.timestampUs = map.contains(QStringLiteral("ts")) ? map.value(QStringLiteral("ts")).toULongLong() : ts;
        // Advances for entries with their own time as well: if only the second of three has "ts",
        // the others get 1000 and 1200.
        ts += 100;
        batch.append(frame);
    }
    m_manager->receiveFrames(batch);
}

void ChartTestDriver::tick()
{
    m_manager->tick();
}

void ChartTestDriver::setConnected(bool connected)
{
    m_manager->setConnected(connected);
}

void ChartTestDriver::reset(bool connected)
{
    m_manager->stop();
    m_nanoseconds = 0;
    m_manager->applyConfiguration({}, ChartParameters::defaultSettings());
    m_manager->clear();
    m_manager->setConnected(connected);
}

int ChartTestDriver::snapshotCalls() const
{
    return m_manager->snapshotCallsForTest();
}
