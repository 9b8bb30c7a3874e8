/*
 * Answers the chart page from preset data instead of sampling anything. Commands are logged and
 * return a configured result, while the two snapshot calls serve the fakeSnapshot map, either as
 * it is or rebuilt with typed-array columns. Apart from setConnected, no method here changes the
 * page's state, so a test writes properties such as running or tracks itself.
 */
#include "fakechartbackend.h"

#include <QJSEngine>

FakeChartBackend::FakeChartBackend(QObject *parent) : FakeBackend(QStringLiteral("ChartBackend"), parent)
{
    // Both maps are writable properties filled during construction, so a takeDefaults call made
    // afterwards captures them and resetFake brings them back.
    m_settings = {{QStringLiteral("sampleIntervalMs"), 0}, {QStringLiteral("refreshMs"), 50},
                  {QStringLiteral("retentionSeconds"), 60}, {QStringLiteral("maxSamples"), 20000},
                  {QStringLiteral("timeRange"), 10}, {QStringLiteral("autoScale"), true},
                  {QStringLiteral("yMinimum"), 0}, {QStringLiteral("yMaximum"), 100},
                  {QStringLiteral("showGrid"), true}};
    m_fakeSnapshot = {{QStringLiteral("start"), 0.0}, {QStringLiteral("end"), 10.0},
                      {QStringLiteral("minimum"), 0.0}, {QStringLiteral("maximum"), 1.0},
                      {QStringLiteral("hasData"), false}, {QStringLiteral("series"), QVariantList()}};
}

bool FakeChartBackend::start()
{
    record(QStringLiteral("start"));
    // A true result leaves running as it is; a test that needs a started chart writes that
    // property too.
    return fakeResult(QStringLiteral("start"), true).toBool();
}

void FakeChartBackend::stop()
{
    record(QStringLiteral("stop"));
}

void FakeChartBackend::clear()
{
    record(QStringLiteral("clear"));
}

QVariantMap FakeChartBackend::snapshot(int seconds, int pointBudget)
{
    // The arguments are logged but do not trim the answer to a time span or a number of points.
    record(QStringLiteral("snapshot"), {seconds, pointBudget});
    return m_fakeSnapshot;
}

// `fakeSnapshot` in the manager's form for the page: each series' points as the typed arrays
// "x", "y" and "segment".
QJSValue FakeChartBackend::plotSnapshot(int seconds, int pointBudget)
{
    record(QStringLiteral("plotSnapshot"), {seconds, pointBudget});
    // An engine is found only once this object has been exposed to one; without it no script
    // arrays can be made and the caller gets undefined.
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return QJSValue();
    // Converts the whole map, so start, end and the other keys pass through; its series is
    // replaced at the end.
    QJSValue result = engine->toScriptValue(m_fakeSnapshot);
    const QVariantList series = m_fakeSnapshot.value(QStringLiteral("series")).toList();
    QJSValue list = engine->newArray(uint(series.size()));
    for (int i = 0; i < series.size(); ++i) {
        QVariantMap entry = series.at(i).toMap();
        // Taking the points out of the copied entry keeps them from being converted a second time
        // as a list of maps; fakeSnapshot itself is not altered.
        const QVariantList points = entry.take(QStringLiteral("points")).toList();
        QJSValue x = engine->newArray(uint(points.size())), y = engine->newArray(uint(points.size())),
                 segment = engine->newArray(uint(points.size()));
        // Turns rows into columns: points (0, 5) and (1, 7), both in segment 2, give x = [0, 1], y
        // = [5, 7] and segment = [2, 2]. A key missing from a point becomes 0.
        for (int j = 0; j < points.size(); ++j) {
            const QVariantMap p = points.at(j).toMap();
            x.setProperty(quint32(j), p.value(QStringLiteral("x")).toDouble());
            y.setProperty(quint32(j), p.value(QStringLiteral("y")).toDouble());
            segment.setProperty(quint32(j), p.value(QStringLiteral("segment")).toInt());
        }
        QJSValue e = engine->toScriptValue(entry);
        const QJSValue global = engine->globalObject();
        // The typed-array constructors copy a plain script array element by element, which is why
        // the columns are built as ordinary arrays first.
        e.setProperty(QStringLiteral("x"), global.property(QStringLiteral("Float64Array")).callAsConstructor({x}));
        e.setProperty(QStringLiteral("y"), global.property(QStringLiteral("Float64Array")).callAsConstructor({y}));
        e.setProperty(QStringLiteral("segment"),
                      global.property(QStringLiteral("Int32Array")).callAsConstructor({segment}));
        list.setProperty(quint32(i), e);
    }
    result.setProperty(QStringLiteral("series"), list);
    return result;
}

void FakeChartBackend::setSignalVisible(const QString &key, bool visible)
{
    record(QStringLiteral("setSignalVisible"), {key, visible});
}

// The URLs are logged as QUrls, whether QML passed a string or a url.
bool FakeChartBackend::exportCsv(const QVariant &url)
{
    record(QStringLiteral("exportCsv"), {url.toUrl()});
    return fakeResult(QStringLiteral("exportCsv"), true).toBool();
}

QVariantMap FakeChartBackend::defaultParameter(int index)
{
    record(QStringLiteral("defaultParameter"), {index});
    // The index counts from zero but the name from one, so index 0 yields "CAN 参数 1"; idHex is the
    // same for every index. A result set by the test replaces this map for all indexes.
    return fakeResult(QStringLiteral("defaultParameter"), QVariantMap{{QStringLiteral("name"), QStringLiteral("CAN 参数 %1").arg(index + 1)},
                                                                      {QStringLiteral("idHex"), QStringLiteral("201")}}).toMap();
}

bool FakeChartBackend::applyConfiguration(const QVariantList &rows, const QVariantMap &settings)
{
    // Rows and settings go into the log only; the configuration and settings properties keep their
    // values even when the answer is true.
    record(QStringLiteral("applyConfiguration"), {rows, settings});
    return fakeResult(QStringLiteral("applyConfiguration"), true).toBool();
}

QVariantMap FakeChartBackend::readConfiguration(const QVariant &url)
{
    record(QStringLiteral("readConfiguration"), {url.toUrl()});
    return fakeResult(QStringLiteral("readConfiguration"), QVariantMap()).toMap();
}

bool FakeChartBackend::saveConfiguration(const QVariant &url, const QVariantList &rows, const QVariantMap &settings)
{
    record(QStringLiteral("saveConfiguration"), {url.toUrl(), rows, settings});
    return fakeResult(QStringLiteral("saveConfiguration"), true).toBool();
}

void FakeChartBackend::setConnected(bool connected)
{
    // Logged even when the value stays the same, whereas connectedChanged is emitted only on a
    // real change.
    record(QStringLiteral("setConnected"), {connected});
    if (m_connected != connected) {
        m_connected = connected;
        emit connectedChanged();
    }
}

void FakeChartBackend::receiveFrames(const QList<CanFrame> &frames)
{
    // Logs the batch size and drops the frames, so a test compares a plain number.
    record(QStringLiteral("receiveFrames"), {int(frames.size())});
}
