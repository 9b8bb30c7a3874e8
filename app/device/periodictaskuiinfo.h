/*
 * Carries one periodic task to QML as a plain value: the gadget properties expose the fields by
 * name without a QObject, and the metatype declaration lets the struct travel inside a QVariant.
 */
#pragma once

#include <QMetaType>
#include <QString>

// What the send page shows of one periodic task.
struct PeriodicTaskUiInfo
{
    Q_GADGET
    Q_PROPERTY(uint taskId MEMBER taskId)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(uint canId MEMBER canId)
    Q_PROPERTY(bool isExt MEMBER isExt)
    Q_PROPERTY(bool isRtr MEMBER isRtr)
    Q_PROPERTY(int dlc MEMBER dlc)
    Q_PROPERTY(QString dataHex MEMBER dataHex)
    Q_PROPERTY(int intervalMs MEMBER intervalMs)
    Q_PROPERTY(qulonglong sendCount MEMBER sendCount)

public:
    uint taskId = 0;
    bool enabled = true;
    uint canId = 0;
    bool isExt = false;
    bool isRtr = false;
    int dlc = 0;
    QString dataHex;
    int intervalMs = 1;
    qulonglong sendCount = 0;
};
Q_DECLARE_METATYPE(PeriodicTaskUiInfo)
