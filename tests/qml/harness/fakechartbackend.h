#pragma once

#include "fakebackend.h"

#include "canframe.h"

// Stands for RealtimeChartManager ("ChartBackend"): `connected` written through
// setConnected, which is logged; a plain property write from a test is not.
class FakeChartBackend : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(bool connected MEMBER m_connected NOTIFY connectedChanged)

public:
    explicit FakeChartBackend(QObject *parent = nullptr);

public slots:
    void setConnected(bool connected);
    void receiveFrames(const QList<CanFrame> &frames);

signals:
    void connectedChanged();
    void operationMessage(QString message);

private:
    bool m_connected = false;
};
