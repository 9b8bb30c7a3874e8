#pragma once

#include "fakebackend.h"

#include "canframe.h"

#include <QByteArray>

#include <functional>

// Stands for WorkbenchManager ("Workbench"). `frameSender` is the callable member the
// main function assigns (unused by the fake itself).
class FakeWorkbench : public FakeBackend
{
    Q_OBJECT

public:
    explicit FakeWorkbench(QObject *parent = nullptr);

    std::function<bool(quint32 canId, bool extended, const QByteArray &data)> frameSender;

    Q_INVOKABLE void setConnection(bool connected, bool canFd, int channel);

public slots:
    void handleTransmitStopped();
    void receiveFrames(const QList<CanFrame> &frames);
};
