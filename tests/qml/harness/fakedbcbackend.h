#pragma once

#include "fakebackend.h"

#include "canframe.h"

// Stands for DbcManager ("DbcBackend").
class FakeDbcBackend : public FakeBackend
{
    Q_OBJECT

public:
    explicit FakeDbcBackend(QObject *parent = nullptr);

    // The real one takes the device manager; the fake only records that it was called.
    Q_INVOKABLE void setCanBackend(QObject *manager);
    Q_INVOKABLE void stopSending();

public slots:
    void receiveFrames(const QList<CanFrame> &frames);

signals:
    void operationMessage(QString message);
};
