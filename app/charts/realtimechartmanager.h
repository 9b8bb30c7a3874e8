#pragma once

#include "canframe.h"
#include "charts/chartsnapshotplan.h"
#include "charts/chartsample.h"
#include "charts/charttrack.h"

#include <QElapsedTimer>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The back end of the live charts ("ChartBackend"): up to 16 tracks, each a bit field of the
// payload of received frames of one identifier, decoded and scaled into a bounded cache on a
// recording clock of its own; a refresh timer trims the caches by age, measures the sample
// rate and tells the page to redraw. It emits nothing per frame. GUI thread only.
class RealtimeChartManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool connected READ isConnected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(QVariantList configuration READ configuration NOTIFY configurationChanged)
    Q_PROPERTY(QVariantMap settings READ currentSettings NOTIFY configurationChanged)
    Q_PROPERTY(QVariantList tracks READ tracks NOTIFY tracksChanged)
    Q_PROPERTY(int sampleCount READ sampleCount NOTIFY updated)
    Q_PROPERTY(double sampleRate READ currentSampleRate NOTIFY updated)

public:
    using Track = ChartTrack;
    using Sample = ChartSample;
    // A monotonic clock in nanoseconds.
    using Clock = std::function<qint64()>;

    explicit RealtimeChartManager(QObject *parent = nullptr);
    ~RealtimeChartManager() override;

    bool isRunning() const { return running; }
    bool isConnected() const { return connected; }
    QVariantList configuration() const;
    QVariantMap currentSettings() const { return settings; }
    QVariantList tracks() const;
    int sampleCount() const;
    double currentSampleRate() const { return sampleRate; }

    // Seconds on the recording clock: recording seconds since the last clear.
    double now() const;
    static bool decode(const Track &track, const QByteArray &payload, double &value, QString &raw);
    QString validate(const QVariantList &rows, const QVariantMap &settings) const;
    // The refresh timer's step: trims by age, measures the rate, announces changes.
    void tick();
    const QList<Track> &trackRecords() const { return trackList; }

    // Test seams; they change no behaviour.
    void setClockForTest(Clock clock);
    int refreshIntervalForTest() const { return refreshTimer.interval(); }
    bool refreshTimerActiveForTest() const { return refreshTimer.isActive(); }
    int snapshotCallsForTest() const { return snapshotCalls; }

    Q_INVOKABLE QVariantMap defaultParameter(int index = 0) const;
    Q_INVOKABLE bool applyConfiguration(const QVariantList &rows, const QVariantMap &settings);
    // url: a "file:" URL or a local path (DialogPath).
    Q_INVOKABLE QVariantMap readConfiguration(const QVariant &url);
    Q_INVOKABLE bool saveConfiguration(const QVariant &url, const QVariantList &rows, const QVariantMap &settings);
    Q_INVOKABLE void setSignalVisible(const QString &key, bool visible);
    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void clear();
    Q_INVOKABLE QVariantMap snapshot(int seconds, int pointBudget = 1000);
    // The same content as snapshot(), built as JavaScript values in the calling engine, with
    // each series' points as the typed arrays "x", "y" (Float64Array) and "segment"
    // (Int32Array) in place of "points": the page draws from it without an object per point
    // built, converted and collected on every refresh. Undefined when called from C++.
    Q_INVOKABLE QJSValue plotSnapshot(int seconds, int pointBudget = 1000);
    Q_INVOKABLE bool exportCsv(const QVariant &url);

public slots:
    void setConnected(bool connected);
    void receiveFrames(const QList<CanFrame> &frames);

signals:
    void runningChanged();
    void connectedChanged();
    void configurationChanged();
    void tracksChanged();
    void updated();
    void operationMessage(QString message);

private:
    qint64 clockNow() const { return clock(); }
    // The window, the range and the chosen samples of one snapshot.
    ChartSnapshotPlan snapshotPlan(int seconds, int pointBudget);

    QList<Track> trackList;
    QVariantMap settings;
    QTimer refreshTimer;
    qint64 runStart = 0;   // runClock's start on the clock
    bool runValid = false;
    qint64 rateStart = 0;  // rateClock's start on the clock
    bool rateValid = false;
    bool running = false;
    bool connected = false;
    bool dirty = false;
    double accumulatedSeconds = 0;
    double sampleRate = 0;
    quint64 samplesSinceRate = 0;
    int segment = 0;

    QElapsedTimer clockBase;
    Clock clock;
    int snapshotCalls = 0;
};
