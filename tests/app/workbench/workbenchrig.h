#pragma once

// The script harness: a manager on the manual clock with a fake sender, connected in
// classic mode on channel 0, and one ordered record of its signals with their times.

#include "fakeframesender.h"
#include "manualworkbenchclock.h"
#include "workbenchmanager.h"

#include <QObject>
#include <QStringList>

struct WorkbenchRig
{
    explicit WorkbenchRig(bool canFd = false, bool withSender = true)
    {
        if (withSender)
            workbench.frameSender = sender.callable();
        workbench.setConnection(true, canFd, 0);
        QObject::connect(&workbench, &WorkbenchManager::stateChanged, [this] { events << QStringLiteral("<state>"); });
        QObject::connect(&workbench, &WorkbenchManager::scriptLog, [this](const QString &m) {
            events << m;
            scriptTimes << clock.nowMs();
            scriptLines << m;
        });
        QObject::connect(&workbench, &WorkbenchManager::udsLog, [this](const QString &m) {
            events << m;
            udsLines << m;
        });
    }

    int stateChanges() const { return int(events.count(QStringLiteral("<state>"))); }

    // The time at which `line` was logged; -1 when it was not.
    qint64 timeOf(const QString &line) const
    {
        const int i = int(scriptLines.indexOf(line));
        return i < 0 ? -1 : scriptTimes.at(i);
    }

    ManualWorkbenchClock clock;
    WorkbenchManager workbench{clock};
    FakeFrameSender sender{clock};
    QStringList events;      // sentences of both jobs and "<state>", in emission order
    QStringList scriptLines;
    QList<qint64> scriptTimes;
    QStringList udsLines;
};

namespace sentences {
inline const QString started = QStringLiteral("脚本已启动（发送日志表示已入队，硬件回执见仪表盘）");
inline const QString completed = QStringLiteral("脚本执行完成");
inline const QString stopped = QStringLiteral("脚本已停止（已入队报文可能仍会发送）");
inline const QString sendFailed = QStringLiteral("发送失败，脚本已终止");
inline const QString busy = QStringLiteral("请先停止当前脚本或诊断");
inline const QString disconnected = QStringLiteral("设备未连接");
inline const QString limits = QStringLiteral("循环次数须为 1–10000，脚本不超过 1 MiB");
inline const QString empty = QStringLiteral("脚本为空");
inline const QString usbStopped = QStringLiteral("USB 发送已停止，脚本已终止");
inline QString invalidLine(int line)
{
    return QStringLiteral("第 %1 行无效：使用 SEND ID STD|EXT 字节 或 WAIT 毫秒；检查 ID 和长度").arg(line);
}
} // namespace sentences
