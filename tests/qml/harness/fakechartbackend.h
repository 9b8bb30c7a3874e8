#pragma once

#include "fakebackend.h"

#include "canframe.h"

#include <QJSValue>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Stands for RealtimeChartManager ("ChartBackend"): `connected` written through
// setConnected, which is logged; a plain property write from a test is not. The page's state
// (running, tracks, settings, counters) is set by writing the properties; `snapshot` answers
// `fakeSnapshot` and logs its arguments, and so does `plotSnapshot`, in the page's form with
// typed-array columns.
class FakeChartBackend : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(bool connected MEMBER m_connected NOTIFY connectedChanged)
    Q_PROPERTY(bool running MEMBER m_running NOTIFY runningChanged)
    Q_PROPERTY(QVariantList configuration MEMBER m_configuration NOTIFY configurationChanged)
    Q_PROPERTY(QVariantMap settings MEMBER m_settings NOTIFY configurationChanged)
    Q_PROPERTY(QVariantList tracks MEMBER m_tracks NOTIFY tracksChanged)
    Q_PROPERTY(int sampleCount MEMBER m_sampleCount NOTIFY updated)
    Q_PROPERTY(double sampleRate MEMBER m_sampleRate NOTIFY updated)
    Q_PROPERTY(QVariantMap fakeSnapshot MEMBER m_fakeSnapshot NOTIFY fakeSnapshotChanged)

public:
    explicit FakeChartBackend(QObject *parent = nullptr);

    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void clear();
    Q_INVOKABLE QVariantMap snapshot(int seconds, int pointBudget = 1000);
    Q_INVOKABLE QJSValue plotSnapshot(int seconds, int pointBudget = 1000);
    Q_INVOKABLE void setSignalVisible(const QString &key, bool visible);
    Q_INVOKABLE bool exportCsv(const QVariant &url);
    Q_INVOKABLE QVariantMap defaultParameter(int index = 0);
    Q_INVOKABLE bool applyConfiguration(const QVariantList &rows, const QVariantMap &settings);
    Q_INVOKABLE QVariantMap readConfiguration(const QVariant &url);
    Q_INVOKABLE bool saveConfiguration(const QVariant &url, const QVariantList &rows, const QVariantMap &settings);

public slots:
    void setConnected(bool connected);
    void receiveFrames(const QList<CanFrame> &frames);

signals:
    void connectedChanged();
    void runningChanged();
    void configurationChanged();
    void tracksChanged();
    void updated();
    void fakeSnapshotChanged();
    void operationMessage(QString message);

private:
    bool m_connected = false;
    bool m_running = false;
    QVariantList m_configuration;
    QVariantMap m_settings;
    QVariantList m_tracks;
    int m_sampleCount = 0;
    double m_sampleRate = 0;
    QVariantMap m_fakeSnapshot;
};
