/*
 * Records decoded CAN signals on a clock that runs only while recording, and hands them out as
 * snapshots and CSV. applyConfiguration builds the tracks, start opens a new segment,
 * receiveFrames decodes matching frames into the tracks' caches, and tick trims old samples,
 * renews the rate and signals the page. snapshot and plotSnapshot both read the caches through
 * snapshotPlan. Configurations are validated before they are applied, returned from a file or
 * saved, and refusals are reported through operationMessage.
 */
#include "charts/realtimechartmanager.h"

#include "charts/chartbitfield.h"
#include "charts/chartconfigfile.h"
#include "charts/chartcsvwriter.h"
#include "charts/chartparameters.h"
#include "charts/chartthinning.h"
#include "shell/dialogpath.h"
#include "shell/regularfile.h"

#include <QDir>
#include <QJSEngine>
#include <QSaveFile>

#include <cmath>
#include <limits>
#include <vector>

namespace {

qint64 whole(const QVariantMap &map, const char *key)
{
    return ChartParameters::wholeNumber(map.value(QLatin1String(key)));
}

} // namespace

RealtimeChartManager::RealtimeChartManager(QObject *parent)
    : QObject(parent)
    , settings(ChartParameters::defaultSettings())
{
    clockBase.start();
    // Readings are nanoseconds since construction and are used as differences, so a replacement
    // clock may start from any origin.
    clock = [this] { return clockBase.nsecsElapsed(); };
    refreshTimer.setTimerType(Qt::PreciseTimer);
    // Holds until applyConfiguration sets refreshMs; the timer itself runs only between start and
    // stop.
    refreshTimer.setInterval(50);
    connect(&refreshTimer, &QTimer::timeout, this, &RealtimeChartManager::tick);
}

RealtimeChartManager::~RealtimeChartManager() = default;

void RealtimeChartManager::setClockForTest(Clock c)
{
    clock = std::move(c);
}

// Seconds on the recording clock: finished runs are summed in accumulatedSeconds and the current
// run is added on top. After a run of 3 s, a pause of 10 s and 2 s of a new run it reads 5, so
// pauses take no room on the time axis.
double RealtimeChartManager::now() const
{
    if (!running || !runValid)
        return accumulatedSeconds;
    return accumulatedSeconds + double(clockNow() - runStart) / 1e9;
}

bool RealtimeChartManager::decode(const Track &track, const QByteArray &payload, double &value, QString &raw)
{
    return ChartBitField::decode(track, payload, value, raw);
}

QString RealtimeChartManager::validate(const QVariantList &rows, const QVariantMap &s) const
{
    return ChartParameters::validate(rows, s);
}

int RealtimeChartManager::sampleCount() const
{
    qsizetype n = 0;
    for (const Track &t : trackList)
        n += qsizetype(t.samples.size());
    return int(n);
}

QVariantList RealtimeChartManager::configuration() const
{
    QVariantList list;
    list.reserve(trackList.size());
    for (const Track &t : trackList) {
        // A copy, so the track's own row stays as applied. visible is written over it because
        // setSignalVisible changes the field and not the row.
        QVariantMap m = t.config;
        m.insert(QStringLiteral("visible"), t.visible);
        list.append(m);
    }
    return list;
}

QVariantList RealtimeChartManager::tracks() const
{
    QVariantList list;
    list.reserve(trackList.size());
    for (const Track &t : trackList) {
        QVariantMap m = t.config;
        m.insert(QStringLiteral("visible"), t.visible);
        // hasValue tells an empty cache from a true reading of 0, as value is 0 in both cases.
        const bool has = !t.samples.empty();
        m.insert(QStringLiteral("hasValue"), has);
        m.insert(QStringLiteral("value"), has ? t.samples.back().value : 0.0);
        m.insert(QStringLiteral("raw"), has ? ChartBitField::rawText(t, t.samples.back().rawBits) : QString());
        list.append(m);
    }
    return list;
}

void RealtimeChartManager::setConnected(bool value)
{
    if (value == connected)
        return;
    connected = value;
    // The stop comes before connectedChanged, so a slot on that signal finds the recording already
    // ended.
    if (!value) {
        stop();
        emit operationMessage(tr("设备已断开，采集停止，已有数据保留"));
    }
    emit connectedChanged();
}

// Offers each frame to every track, since several may read different bits of the same id; a frame
// that fails one track's conditions can still suit the next. tracksChanged is left to tick through
// dirty, so a burst of frames does not cause a burst of signals.
void RealtimeChartManager::receiveFrames(const QList<CanFrame> &frames)
{
    if (!running)
        return;
    const double spacing = double(whole(settings, "sampleIntervalMs")) / 1000.0;
    const qint64 maxSamples = whole(settings, "maxSamples");
    const double retention = double(whole(settings, "retentionSeconds"));

    for (const CanFrame &frame : frames) {
        // Remote frames carry no payload to decode.
        if (frame.direction != 0 || frame.isRtr)
            continue;
        // One clock reading serves the whole frame, so the tracks it feeds share a captureTime,
        // and a frame that matches no track costs no reading.
        bool haveTime = false;
        double t = 0;
        for (Track &track : trackList) {
            // The id alone is not enough: the same number can exist as an 11-bit and as a 29-bit
            // id.
            if (frame.canId != track.id || frame.isExtended != (track.frameType != 0))
                continue;
            if ((track.protocol == 1 && frame.isFd) || (track.protocol == 2 && !frame.isFd))
                continue;
            if (track.channel >= 0 && track.channel != frame.channel)
                continue;
            // dlc is used as a count of bytes here; the second test keeps payloads shorter than
            // their dlc from the decoder.
            if (frame.dlc != track.dataLength || frame.data.size() < frame.dlc)
                continue;
            if (!haveTime) {
                t = now();
                haveTime = true;
            }
            // Half a nanosecond of slack: the clock counts whole nanoseconds, and 0.3 - 0.2 in
            // seconds falls just below 0.1, which would skip every third spaced sample.
            if (track.lastCaptureTime >= 0 && t - track.lastCaptureTime < spacing - 0.5e-9)
                continue;
            // lastCaptureTime moves only after a decode that worked, so a payload that cannot be
            // decoded does not use up the sample interval.
            double value = 0;
            quint64 raw = 0;
            if (!ChartBitField::decodeBits(track, frame.data, value, raw))
                continue;
            Sample s;
            s.captureTime = t;
            s.value = value;
            s.hardwareTimestamp = frame.timestampUs;
            s.rawBits = raw;
            s.segment = segment;
            s.channel = frame.channel;
            track.samples.push_back(s);
            track.lastCaptureTime = t;
            // Both bounds take from the front, where the oldest sample is. With maxSamples at 1000
            // the 1001st sample drops one; with a retention of 60 s, at t = 75 the samples from
            // before 15 go.
            while (!track.samples.empty()) {
                if (qint64(track.samples.size()) > maxSamples)
                    track.samples.pop_front();
                else if (track.samples.front().captureTime < t - retention)
                    track.samples.pop_front();
                else
                    break;
            }
            // Counts stored samples and not frames: one frame read by three tracks adds three.
            ++samplesSinceRate;
            dirty = true;
        }
    }
}

// Trims by age here as well, because the clock moves on when no frame arrives and receiveFrames
// trims only a track it has just appended to.
void RealtimeChartManager::tick()
{
    const double t = now();
    const double retention = double(whole(settings, "retentionSeconds"));
    for (Track &track : trackList) {
        while (!track.samples.empty() && track.samples.front().captureTime < t - retention) {
            track.samples.pop_front();
            dirty = true;
        }
    }
    if (running && rateValid) {
        const qint64 source = clockNow();
        const qint64 ms = (source - rateStart) / 1000000;
        // The rate is renewed after at least a full second and stands in between: 1500 samples
        // over 1200 ms give 1000 * 1500 / 1200 = 1250 per second.
        if (ms >= 1000) {
            rateStart = source;
            sampleRate = 1000.0 * double(samplesSinceRate) / double(ms);
            samplesSinceRate = 0;
        }
    }
    if (dirty) {
        dirty = false;
        emit tracksChanged();
    }
    // Sent on each tick even without new samples, because the window's end moves with the clock.
    emit updated();
}

bool RealtimeChartManager::start()
{
    if (running)
        return true;
    if (!connected || trackList.isEmpty()) {
        emit operationMessage(tr("请连接设备并配置参数"));
        return false;
    }
    // A new segment number keeps the plot from joining the last sample of the previous run to the
    // first of this one, although the recording clock leaves no gap between the runs.
    ++segment;
    // A negative time lets the first matching frame of the run through without waiting for the
    // sample interval.
    for (Track &track : trackList)
        track.lastCaptureTime = -1;
    runStart = rateStart = clockNow();
    runValid = rateValid = true;
    sampleRate = 0;
    samplesSinceRate = 0;
    running = true;
    refreshTimer.start();
    emit runningChanged();
    emit operationMessage(tr("正在按参数配置解析 CAN 接收数据，不依赖 DBC"));
    return true;
}

void RealtimeChartManager::stop()
{
    if (!running)
        return;
    // The same nanosecond reading as now(), so the clock never steps back at a stop.
    accumulatedSeconds += double(clockNow() - runStart) / 1e9;
    // The elapsed time is added before running falls and before any signal goes out, so a slot
    // that calls now() gets the final time.
    running = false;
    refreshTimer.stop();
    // tracksChanged is sent below in any case, so nothing is left over for a later tick to report.
    dirty = false;
    sampleRate = 0;
    emit runningChanged();
    emit tracksChanged();
    emit updated();
    emit operationMessage(tr("已停止采集，曲线保留"));
}

// Empties the caches and puts the recording clock back to zero without ending a run; segment
// numbers carry on.
void RealtimeChartManager::clear()
{
    for (Track &track : trackList) {
        track.samples.clear();
        track.samples.shrink_to_fit();
        // Times start again from 0, so a kept value of 30 would make receiveFrames refuse samples
        // until the clock had passed 30 s again.
        track.lastCaptureTime = -1;
    }
    accumulatedSeconds = 0;
    sampleRate = 0;
    samplesSinceRate = 0;
    dirty = false;
    // During a run now() also counts from runStart; if that stayed, the time before the clear
    // would still be included.
    if (running)
        runStart = rateStart = clockNow();
    emit tracksChanged();
    emit updated();
}

// The key is the text of the track's position, as applyConfiguration assigned it; an unknown key
// changes nothing and sends no signal. A hidden track is left out of snapshots while receiveFrames
// goes on recording it.
void RealtimeChartManager::setSignalVisible(const QString &key, bool visible)
{
    for (Track &track : trackList) {
        if (track.config.value(QStringLiteral("key")).toString() == key) {
            track.visible = visible;
            emit tracksChanged();
            emit updated();
            return;
        }
    }
}

QVariantMap RealtimeChartManager::defaultParameter(int index) const
{
    return ChartParameters::defaultParameter(index);
}

// Checks first, so refused rows leave a running recording and its samples as they are. Once
// accepted, the new rows replace the old tracks together with their caches.
bool RealtimeChartManager::applyConfiguration(const QVariantList &rows, const QVariantMap &newSettings)
{
    const QString fault = validate(rows, newSettings);
    if (!fault.isEmpty()) {
        emit operationMessage(fault);
        return false;
    }
    // Stopping comes first so that its signals go out while the old tracks are still in place.
    stop();
    trackList.clear();
    settings = newSettings;
    refreshTimer.setInterval(int(whole(settings, "refreshMs")));
    for (const QVariant &rowValue : rows) {
        const QVariantMap row = rowValue.toMap();
        Track track;
        track.config = row;
        // The size before the append is this row's position, so the keys run 0, 1, 2 and replace
        // whatever key the row carried.
        track.config.insert(QStringLiteral("key"), QString::number(trackList.size()));
        quint32 id = 0;
        if (!ChartParameters::parseId(row.value(QStringLiteral("idHex")), id))
            id = 0;
        track.id = id;
        // Written back from the parsed number, so the text has a single form, upper case without
        // padding: 419 becomes 1A3.
        track.config.insert(QStringLiteral("idHex"), QString::number(id, 16).toUpper());
        track.protocol = int(whole(row, "protocol"));
        track.frameType = int(whole(row, "frameType"));
        track.channel = int(whole(row, "channel"));
        track.dataLength = int(whole(row, "dataLength"));
        track.startByte = int(whole(row, "startByte"));
        track.startBit = int(whole(row, "startBit"));
        track.bits = int(whole(row, "bits"));
        track.endian = int(whole(row, "endian"));
        track.type = int(whole(row, "type"));
        track.factor = row.value(QStringLiteral("factor")).toDouble();
        track.offset = row.value(QStringLiteral("offset")).toDouble();
        bool ok = false;
        // Read from its text as an unsigned 64-bit number, since a double holds whole numbers
        // exactly only up to 2^53; text that does not parse as decimal becomes 0.
        track.logicValue = row.value(QStringLiteral("logicValue")).toString().toULongLong(&ok, 10);
        if (!ok)
            track.logicValue = 0;
        track.visible = row.value(QStringLiteral("visible")).toBool();
        track.config.insert(QStringLiteral("source"),
                            ChartParameters::sourceText(track.startByte, track.startBit, track.bits, track.endian));
        trackList.append(track);
    }
    // The new caches are empty already; this call takes the clock back to zero and sends
    // tracksChanged and updated now that the list is complete.
    clear();
    emit configurationChanged();
    emit operationMessage(tr("配置已应用，旧缓存已清除；点击开始采集 CAN 数据"));
    return true;
}

// Picks positions in the caches and copies no samples, so a plan holds only until a cache gains or
// loses samples; snapshot and plotSnapshot use it up before they return.
ChartSnapshotPlan RealtimeChartManager::snapshotPlan(int seconds, int pointBudget)
{
    ++snapshotCalls;
    ChartSnapshotPlan plan;
    const int window = ChartThinning::windowSeconds(seconds, whole(settings, "retentionSeconds"));
    const int budget = ChartThinning::clampBudget(pointBudget);
    // Until a full window has been recorded the view stays at the beginning: for 10 s, a clock at
    // 4 gives 0..10 and a clock at 25 gives 15..25.
    plan.end = std::max(now(), double(window));
    plan.start = plan.end - window;
    // The same pair goes through select for each visible track, so the tracks share one value
    // range; the infinities give way to the first sample found.
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    for (int t = 0; t < trackList.size(); ++t) {
        const Track &track = trackList.at(t);
        if (!track.visible)
            continue;
        ChartSnapshotPlan::Series s;
        s.track = t;
        ChartThinning::select(track.samples, plan.start, plan.end, budget, s.indices, minimum, maximum);
        plan.series.push_back(std::move(s));
    }
    // Still infinite if no visible track had a sample in the window.
    plan.hasData = std::isfinite(minimum);
    double margin = 0.05;
    if (plan.hasData) {
        // A twentieth of the spread on each side: 2..12 becomes 1.5..12.5. A flat line has no
        // spread, so its margin comes from its height, 5 for a constant 100, and is at least 1, so
        // a constant 0 still gets -1..1.
        margin = maximum != minimum ? 0.05 * (maximum - minimum) : std::max(0.05 * std::fabs(minimum), 1.0);
    } else {
        minimum = 0;
        maximum = 1;
    }
    plan.minimum = minimum - margin;
    plan.maximum = maximum + margin;
    return plan;
}

namespace {

// The keys of the snapshot, made once.
struct SnapshotKeys
{
    const QString start = QStringLiteral("start"), end = QStringLiteral("end"),
                  minimum = QStringLiteral("minimum"), maximum = QStringLiteral("maximum"),
                  hasData = QStringLiteral("hasData"), series = QStringLiteral("series"),
                  key = QStringLiteral("key"), name = QStringLiteral("name"), unit = QStringLiteral("unit"),
                  color = QStringLiteral("color"), lineWidth = QStringLiteral("lineWidth"),
                  style = QStringLiteral("style"), points = QStringLiteral("points"), x = QStringLiteral("x"),
                  y = QStringLiteral("y"), segment = QStringLiteral("segment");
    // The entries of a series copied from its track's row.
    const QString *const rowKeys[6] = {&key, &name, &unit, &color, &lineWidth, &style};
};

// Handed out by reference because rowKeys points at members of this one object; the pointers in a
// copy would still lead to the original.
const SnapshotKeys &keys()
{
    static const SnapshotKeys k;
    return k;
}

} // namespace

// Builds a map for each point, where plotSnapshot packs the same plan into columns.
QVariantMap RealtimeChartManager::snapshot(int seconds, int pointBudget)
{
    const SnapshotKeys &k = keys();
    const ChartSnapshotPlan plan = snapshotPlan(seconds, pointBudget);
    QVariantList series;
    series.reserve(qsizetype(plan.series.size()));
    for (const ChartSnapshotPlan::Series &s : plan.series) {
        const Track &track = trackList.at(s.track);
        QVariantList points;
        points.reserve(qsizetype(s.indices.size()));
        for (int i : s.indices) {
            const Sample &sample = track.samples[std::size_t(i)];
            QVariantMap point;
            point.insert(k.x, sample.captureTime);
            point.insert(k.y, sample.value);
            point.insert(k.segment, sample.segment);
            points.append(std::move(point));
        }
        QVariantMap m;
        for (const QString *key : k.rowKeys)
            m.insert(*key, track.config.value(*key));
        m.insert(k.points, std::move(points));
        series.append(std::move(m));
    }
    QVariantMap result;
    result.insert(k.start, plan.start);
    result.insert(k.end, plan.end);
    result.insert(k.minimum, plan.minimum);
    result.insert(k.maximum, plan.maximum);
    result.insert(k.hasData, plan.hasData);
    result.insert(k.series, std::move(series));
    return result;
}

// Gives each series as columns, Float64Array for x and y and Int32Array for segment. Their element
// sizes match the vectors ChartPlotItem::setPlot fills, so it can copy a column whole.
QJSValue RealtimeChartManager::plotSnapshot(int seconds, int pointBudget)
{
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return QJSValue(); // only reachable from JavaScript, which gives the engine
    const SnapshotKeys &k = keys();
    const ChartSnapshotPlan plan = snapshotPlan(seconds, pointBudget);
    const QJSValue float64 = engine->globalObject().property(QStringLiteral("Float64Array"));
    const QJSValue int32 = engine->globalObject().property(QStringLiteral("Int32Array"));
    QJSValue series = engine->newArray(uint(plan.series.size()));
    for (std::size_t n = 0; n < plan.series.size(); ++n) {
        const ChartSnapshotPlan::Series &s = plan.series[n];
        const Track &track = trackList.at(s.track);
        const qsizetype count = qsizetype(s.indices.size());
        // Left uninitialized because the loop below writes each of the count elements; a track
        // with no sample in the window gets columns of length zero.
        QByteArray xs(count * qsizetype(sizeof(double)), Qt::Uninitialized);
        QByteArray ys(count * qsizetype(sizeof(double)), Qt::Uninitialized);
        QByteArray segments(count * qsizetype(sizeof(qint32)), Qt::Uninitialized);
        auto *x = reinterpret_cast<double *>(xs.data());
        auto *y = reinterpret_cast<double *>(ys.data());
        auto *segment = reinterpret_cast<qint32 *>(segments.data());
        for (qsizetype j = 0; j < count; ++j) {
            const Sample &sample = track.samples[std::size_t(s.indices[std::size_t(j)])];
            x[j] = sample.captureTime;
            y[j] = sample.value;
            segment[j] = sample.segment;
        }
        QJSValue m = engine->newObject();
        for (const QString *key : k.rowKeys)
            m.setProperty(*key, engine->toScriptValue(track.config.value(*key)));
        // A byte array reaches JavaScript as an ArrayBuffer: one copy, no value per point.
        m.setProperty(k.x, float64.callAsConstructor({engine->toScriptValue(xs)}));
        m.setProperty(k.y, float64.callAsConstructor({engine->toScriptValue(ys)}));
        m.setProperty(k.segment, int32.callAsConstructor({engine->toScriptValue(segments)}));
        series.setProperty(quint32(n), m);
    }
    QJSValue result = engine->newObject();
    result.setProperty(k.start, plan.start);
    result.setProperty(k.end, plan.end);
    result.setProperty(k.minimum, plan.minimum);
    result.setProperty(k.maximum, plan.maximum);
    result.setProperty(k.hasData, plan.hasData);
    result.setProperty(k.series, series);
    return result;
}

bool RealtimeChartManager::exportCsv(const QVariant &url)
{
    // Refused before a path is resolved or a file opened, so empty caches leave no file behind.
    if (sampleCount() == 0) {
        emit operationMessage(tr("没有可导出的数据"));
        return false;
    }
    const DialogPath::Result local = DialogPath::resolve(url);
    if (!local.ok()) {
        emit operationMessage(tr("导出失败：") + local.refusal);
        return false;
    }
    const QString where = QDir::toNativeSeparators(local.path);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure on the way
    // leaves an existing file at that path as it was.
    QSaveFile file(local.path);
    if (!file.open(QIODevice::WriteOnly)) {
        emit operationMessage(tr("导出失败：") + tr("无法写入 %1：%2").arg(where, file.errorString()));
        return false;
    }
    // commit is reached only if the writer reports success; otherwise what was written so far is
    // discarded.
    if (!ChartCsvWriter::write(file, trackList) || !file.commit()) {
        file.cancelWriting();
        emit operationMessage(tr("CSV 写入失败：%1").arg(where));
        return false;
    }
    emit operationMessage(tr("已导出当前缓存，含原始值、物理值及字节配置"));
    return true;
}

// Reads and checks a file without applying it. The caller gets the rows and settings in the form
// applyConfiguration takes, or an empty map after a failure whose message has already been sent.
QVariantMap RealtimeChartManager::readConfiguration(const QVariant &url)
{
    const DialogPath::Result local = DialogPath::resolve(url);
    QByteArray bytes;
    // Stays false when the path itself is refused, which then gets the general message.
    bool notRegular = false;
    if (!local.ok() || !ChartConfigFile::readBounded(local.path, bytes, &notRegular)) {
        emit operationMessage(notRegular ? tr("无法读取配置：%1").arg(RegularFile::notRegularText())
                                         : tr("无法读取配置或文件超过 1 MB"));
        return {};
    }
    QVariantList rows;
    QVariantMap fileSettings;
    if (!ChartConfigFile::parse(bytes, rows, fileSettings)) {
        emit operationMessage(tr("配置格式无效；需要 brivet-raw-chart v1 JSON 文件"));
        return {};
    }
    // A file can parse well and still hold values the rules refuse, so it passes the same check as
    // applyConfiguration.
    const QString fault = validate(rows, fileSettings);
    if (!fault.isEmpty()) {
        emit operationMessage(fault);
        return {};
    }
    return {{QStringLiteral("parameters"), rows}, {QStringLiteral("settings"), fileSettings}};
}

// Saves the rows and settings it is given, which need not be the ones applied, after the same
// check that readConfiguration makes on the way back.
bool RealtimeChartManager::saveConfiguration(const QVariant &url, const QVariantList &rows, const QVariantMap &s)
{
    const QString fault = validate(rows, s);
    if (!fault.isEmpty()) {
        emit operationMessage(fault);
        return false;
    }
    const DialogPath::Result local = DialogPath::resolve(url);
    if (!local.ok()) {
        emit operationMessage(tr("配置导出失败"));
        return false;
    }
    const QByteArray document = ChartConfigFile::serialise(rows, s);
    // The count returned by write is compared with the document's size, so a short write also
    // cancels the file and leaves the old one in place.
    QSaveFile file(local.path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(document) != document.size() || !file.commit()) {
        file.cancelWriting();
        emit operationMessage(tr("配置导出失败：%1").arg(QDir::toNativeSeparators(local.path)));
        return false;
    }
    emit operationMessage(tr("配置已导出"));
    return true;
}
