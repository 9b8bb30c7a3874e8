#include "realtimechartmanager.h"

#include "chartbitfield.h"
#include "chartconfigfile.h"
#include "chartcsvwriter.h"
#include "chartparameters.h"
#include "chartthinning.h"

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
    clock = [this] { return clockBase.nsecsElapsed(); };
    refreshTimer.setTimerType(Qt::PreciseTimer);
    refreshTimer.setInterval(50);
    connect(&refreshTimer, &QTimer::timeout, this, &RealtimeChartManager::tick);
}

RealtimeChartManager::~RealtimeChartManager() = default;

void RealtimeChartManager::setClockForTest(Clock c)
{
    clock = std::move(c);
}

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
    if (!value) {
        stop();
        emit operationMessage(tr("设备已断开，采集停止，已有数据保留"));
    }
    emit connectedChanged();
}

void RealtimeChartManager::receiveFrames(const QList<CanFrame> &frames)
{
    if (!running)
        return;
    const double spacing = double(whole(settings, "sampleIntervalMs")) / 1000.0;
    const qint64 maxSamples = whole(settings, "maxSamples");
    const double retention = double(whole(settings, "retentionSeconds"));

    for (const CanFrame &frame : frames) {
        if (frame.direction != 0 || frame.isRtr)
            continue;
        bool haveTime = false;
        double t = 0;
        for (Track &track : trackList) {
            if (frame.canId != track.id || frame.isExtended != (track.frameType != 0))
                continue;
            if ((track.protocol == 1 && frame.isFd) || (track.protocol == 2 && !frame.isFd))
                continue;
            if (track.channel >= 0 && track.channel != frame.channel)
                continue;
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
            while (!track.samples.empty()) {
                if (qint64(track.samples.size()) > maxSamples)
                    track.samples.pop_front();
                else if (track.samples.front().captureTime < t - retention)
                    track.samples.pop_front();
                else
                    break;
            }
            ++samplesSinceRate;
            dirty = true;
        }
    }
}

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
    ++segment;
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
    running = false;
    refreshTimer.stop();
    dirty = false;
    sampleRate = 0;
    emit runningChanged();
    emit tracksChanged();
    emit updated();
    emit operationMessage(tr("已停止采集，曲线保留"));
}

void RealtimeChartManager::clear()
{
    for (Track &track : trackList) {
        track.samples.clear();
        track.samples.shrink_to_fit();
        track.lastCaptureTime = -1;
    }
    accumulatedSeconds = 0;
    sampleRate = 0;
    samplesSinceRate = 0;
    dirty = false;
    if (running)
        runStart = rateStart = clockNow();
    emit tracksChanged();
    emit updated();
}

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

bool RealtimeChartManager::applyConfiguration(const QVariantList &rows, const QVariantMap &newSettings)
{
    const QString fault = validate(rows, newSettings);
    if (!fault.isEmpty()) {
        emit operationMessage(fault);
        return false;
    }
    stop();
    trackList.clear();
    settings = newSettings;
    refreshTimer.setInterval(int(whole(settings, "refreshMs")));
    for (const QVariant &rowValue : rows) {
        const QVariantMap row = rowValue.toMap();
        Track track;
        track.config = row;
        track.config.insert(QStringLiteral("key"), QString::number(trackList.size()));
        quint32 id = 0;
        if (!ChartParameters::parseId(row.value(QStringLiteral("idHex")), id))
            id = 0;
        track.id = id;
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
        track.logicValue = row.value(QStringLiteral("logicValue")).toString().toULongLong(&ok, 10);
        if (!ok)
            track.logicValue = 0;
        track.visible = row.value(QStringLiteral("visible")).toBool();
        track.config.insert(QStringLiteral("source"),
                            ChartParameters::sourceText(track.startByte, track.startBit, track.bits, track.endian));
        trackList.append(track);
    }
    clear();
    emit configurationChanged();
    emit operationMessage(tr("配置已应用，旧缓存已清除；点击开始采集 CAN 数据"));
    return true;
}

QVariantMap RealtimeChartManager::snapshot(int seconds, int pointBudget)
{
    ++snapshotCalls;
    static const QString kStart = QStringLiteral("start"), kEnd = QStringLiteral("end"),
                         kMinimum = QStringLiteral("minimum"), kMaximum = QStringLiteral("maximum"),
                         kHasData = QStringLiteral("hasData"), kSeries = QStringLiteral("series"),
                         kKey = QStringLiteral("key"), kName = QStringLiteral("name"),
                         kUnit = QStringLiteral("unit"), kColor = QStringLiteral("color"),
                         kLineWidth = QStringLiteral("lineWidth"), kStyle = QStringLiteral("style"),
                         kPoints = QStringLiteral("points"), kX = QStringLiteral("x"), kY = QStringLiteral("y"),
                         kSegment = QStringLiteral("segment");

    const int window = ChartThinning::windowSeconds(seconds, whole(settings, "retentionSeconds"));
    const int budget = ChartThinning::clampBudget(pointBudget);
    const double end = std::max(now(), double(window));
    const double start = end - window;
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();

    QVariantList series;
    std::vector<int> indices;
    for (const Track &track : trackList) {
        if (!track.visible)
            continue;
        ChartThinning::select(track.samples, start, end, budget, indices, minimum, maximum);
        QVariantList points;
        points.reserve(qsizetype(indices.size()));
        for (int i : indices) {
            const Sample &s = track.samples[std::size_t(i)];
            QVariantMap point;
            point.insert(kX, s.captureTime);
            point.insert(kY, s.value);
            point.insert(kSegment, s.segment);
            points.append(std::move(point));
        }
        QVariantMap m;
        m.insert(kKey, track.config.value(kKey));
        m.insert(kName, track.config.value(kName));
        m.insert(kUnit, track.config.value(kUnit));
        m.insert(kColor, track.config.value(kColor));
        m.insert(kLineWidth, track.config.value(kLineWidth));
        m.insert(kStyle, track.config.value(kStyle));
        m.insert(kPoints, std::move(points));
        series.append(std::move(m));
    }

    const bool hasData = std::isfinite(minimum);
    double margin = 0.05;
    if (hasData) {
        margin = maximum != minimum ? 0.05 * (maximum - minimum) : std::max(0.05 * std::fabs(minimum), 1.0);
    } else {
        minimum = 0;
        maximum = 1;
    }
    QVariantMap result;
    result.insert(kStart, start);
    result.insert(kEnd, end);
    result.insert(kMinimum, minimum - margin);
    result.insert(kMaximum, maximum + margin);
    result.insert(kHasData, hasData);
    result.insert(kSeries, std::move(series));
    return result;
}

bool RealtimeChartManager::exportCsv(const QUrl &url)
{
    if (sampleCount() == 0) {
        emit operationMessage(tr("没有可导出的数据"));
        return false;
    }
    QSaveFile file(url.toLocalFile());
    if (!file.open(QIODevice::WriteOnly)) {
        emit operationMessage(tr("导出失败：") + file.errorString());
        return false;
    }
    if (!ChartCsvWriter::write(file, trackList) || !file.commit()) {
        file.cancelWriting();
        emit operationMessage(tr("CSV 写入失败"));
        return false;
    }
    emit operationMessage(tr("已导出当前缓存，含原始值、物理值及字节配置"));
    return true;
}

QVariantMap RealtimeChartManager::readConfiguration(const QUrl &url)
{
    QByteArray bytes;
    if (!ChartConfigFile::readBounded(url.toLocalFile(), bytes)) {
        emit operationMessage(tr("无法读取配置或文件超过 1 MB"));
        return {};
    }
    QVariantList rows;
    QVariantMap fileSettings;
    if (!ChartConfigFile::parse(bytes, rows, fileSettings)) {
        emit operationMessage(tr("配置格式无效；需要 brivet-raw-chart v1 JSON 文件"));
        return {};
    }
    const QString fault = validate(rows, fileSettings);
    if (!fault.isEmpty()) {
        emit operationMessage(fault);
        return {};
    }
    return {{QStringLiteral("parameters"), rows}, {QStringLiteral("settings"), fileSettings}};
}

bool RealtimeChartManager::saveConfiguration(const QUrl &url, const QVariantList &rows, const QVariantMap &s)
{
    const QString fault = validate(rows, s);
    if (!fault.isEmpty()) {
        emit operationMessage(fault);
        return false;
    }
    const QByteArray document = ChartConfigFile::serialise(rows, s);
    QSaveFile file(url.toLocalFile());
    if (url.toLocalFile().isEmpty() || !file.open(QIODevice::WriteOnly)
        || file.write(document) != document.size() || !file.commit()) {
        file.cancelWriting();
        emit operationMessage(tr("配置导出失败"));
        return false;
    }
    emit operationMessage(tr("配置已导出"));
    return true;
}
