/*
 * Runs UDS requests against a simulated ECU in manual time and turns what happened into plain
 * strings and numbers that a test can compare. A request goes through the manager to the bus,
 * whose sent frames are read back as hex and times, while the manager's signals fill the event
 * lists. The parse helpers turn short texts into the ECU's step lists, and the uds strings hold
 * sentences to compare with the logged lines.
 */
#pragma once

// The UDS harness: a manager on the manual clock whose frame sender is a simulated ECU at
// 0x7E0 -> 0x7E8 (or the given pair), connected in classic mode on channel 0, with one ordered
// record of stateChanged and the UDS sentences.

#include "ecuframesender.h"
#include "workbenchparsing.h"

#include <QObject>
#include <QStringList>

// The signal handlers capture this, so a rig must stay at one address while its manager can emit.
struct UdsRig
{
    explicit UdsRig(const SimulatedEcu::Config &config = SimulatedEcu::Config{})
        : bus(clock, workbench, config)
    {
        // Connecting before the handlers are attached keeps anything this call emits out of the
        // record, so events starts empty.
        workbench.setConnection(true, false, 0);
        QObject::connect(&workbench, &WorkbenchManager::stateChanged, [this] { events << QStringLiteral("<state>"); });
        QObject::connect(&workbench, &WorkbenchManager::udsLog, [this](const QString &m) {
            events << m;
            lines << m;
            times << clock.nowMs();
        });
        QObject::connect(&workbench, &WorkbenchManager::scriptLog, [this](const QString &m) { events << m; });
    }

    SimulatedEcu &ecu() { return bus.ecu; }

    // The payload comes first so that the IDs and timeout can be left out; the manager takes it
    // fourth.
    bool request(const QString &payload, int timeoutMs = 1000, bool extended = false, const QString &tx = "7E0",
                 const QString &rx = "7E8")
    {
        return workbench.request(tx, rx, extended, payload, timeoutMs);
    }

    // Upper-case hex of every frame the client queued.
    QStringList sentHex() const
    {
        QStringList out;
        // One string per frame, without separators: bytes 02 10 03 become "021003", unlike the
        // spaced text from countingBytes.
        for (const CanFrame &f : bus.sent)
            out << QString::fromLatin1(f.data.toHex().toUpper());
        return out;
    }
    // Entries line up by index with sentHex, since both walk bus.sent in order. The division drops
    // part milliseconds, so 1999 us gives 1.
    QList<qint64> sentTimes() const
    {
        QList<qint64> out;
        for (const CanFrame &f : bus.sent)
            out << qint64(f.timestampUs / 1000);
        return out;
    }
    int stateChanges() const { return int(events.count(QStringLiteral("<state>"))); }
    // Time of the latest udsLog line, or -1 before the first; state changes and script lines do
    // not move it.
    qint64 lastTime() const { return times.isEmpty() ? -1 : times.last(); }

    // A frame from the ECU's side, as the device manager delivers it.
    static CanFrame rx(const QByteArray &data, quint32 id = 0x7E8)
    {
        CanFrame f;
        f.canId = id;
        // The byte count itself is stored here, narrowed to 8 bits.
        f.dlc = quint8(data.size());
        f.data = data;
        return f;
    }

    // Members are built in declaration order: the manager needs the clock, and the bus needs both,
    // so these three must keep this order.
    ManualWorkbenchClock clock;
    WorkbenchManager workbench{clock};
    EcuFrameSender bus;
    QStringList events;
    // Holds UDS lines alone, each paired by index with its clock reading in times; events
    // interleaves them with script lines and state marks.
    QStringList lines;
    QList<qint64> times;
};

// Steps written as "P delay hex" (a payload the ECU segments itself), "R delay hex" (one raw
// frame, its length the DLC) or "-" (no answer).
inline QList<SimulatedEcu::Step> parseSteps(const QStringList &texts)
{
    QList<SimulatedEcu::Step> steps;
    for (const QString &t : texts) {
        const QStringList w = t.split(' ', Qt::SkipEmptyParts);
        // "P 50 62 F1 90" gives delay 50 and the three bytes 62 F1 90. Any first word other than
        // "-" or "R" is taken as a payload, and a missing delay reads as 0.
        if (w.value(0) == "-")
            steps << SimulatedEcu::Step::silence();
        else if (w.value(0) == "R")
            steps << SimulatedEcu::Step::raw(w.value(1).toInt(), QByteArray::fromHex(w.mid(2).join("").toLatin1()));
        else
            steps << SimulatedEcu::Step::payload(w.value(1).toInt(), QByteArray::fromHex(w.mid(2).join("").toLatin1()));
    }
    return steps;
}

// These texts have no leading letter: "0 30 00 00" gives the number 0 and the bytes 30 00 00.
inline QList<SimulatedEcu::FlowControlStep> parseFlowControls(const QStringList &texts)
{
    QList<SimulatedEcu::FlowControlStep> steps;
    for (const QString &t : texts) {
        const QStringList w = t.split(' ', Qt::SkipEmptyParts);
        steps << SimulatedEcu::FlowControlStep{w.value(0).toInt(), QByteArray::fromHex(w.mid(1).join("").toLatin1())};
    }
    return steps;
}

// n bytes counting up from `first`, as spaced hex.
inline QString countingBytes(int n, int first = 1)
{
    QByteArray b;
    // The mask wraps past FF, so n = 3 from 254 gives "FE FF 00"; n = 0 gives an empty string.
    for (int i = 0; i < n; ++i)
        b.append(char((first + i) & 0xFF));
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

namespace uds {
// A whole-string comparison needs these texts to match to the character, including full-width
// punctuation.
inline const QString timeout = QStringLiteral("超时：未收到预期响应 / 流控帧");
inline const QString limit = QStringLiteral("诊断事务超过总时限（60 秒）");
inline const QString pending = QStringLiteral("7F / 78：ECU 正在处理，继续等待");
inline const QString ignoredNegative = QStringLiteral("忽略不匹配的负响应");
inline const QString ignoredEcho = QStringLiteral("忽略 DID / 子功能不匹配的响应");
inline const QString ignoredService = QStringLiteral("忽略服务 ID 不匹配的响应");
inline const QString sendFailed = QStringLiteral("发送失败");
inline const QString fcLength = QStringLiteral("流控帧长度错误");
inline const QString fcWaits = QStringLiteral("流控等待次数超限");
inline const QString fcRefused = QStringLiteral("ECU 拒绝传输 / 无效流控状态");
inline const QString badStMin = QStringLiteral("无效 STmin");
inline const QString sfError = QStringLiteral("单帧长度 / 接收状态错误");
inline const QString ffError = QStringLiteral("首帧长度 / 接收状态错误");
inline const QString badLength = QStringLiteral("无效 ISO-TP 消息长度");
inline const QString cfError = QStringLiteral("连续帧序号 / 长度错误");
inline const QString cancelled = QStringLiteral("诊断已取消（已发送的请求无法撤回）");
inline const QString connection = QStringLiteral("连接状态改变，诊断已终止");
inline const QString usbStopped = QStringLiteral("USB 发送已停止，诊断已终止");
inline const QString busy = QStringLiteral("请先停止当前脚本或诊断");
inline const QString classicOnly = QStringLiteral("请连接经典 CAN 模式；当前支持普通寻址 ISO-TP");
inline const QString badRequestId = QStringLiteral("请求 ID 无效：请输入不超过 7FF 的十六进制 ID");
// Differs from the previous sentence in its limit alone: 29-bit IDs end at 1FFFFFFF, 11-bit ones
// at 7FF.
inline const QString badRequestId29 = QStringLiteral("请求 ID 无效：请输入不超过 1FFFFFFF 的十六进制 ID");
inline const QString badResponseId = QStringLiteral("响应 ID 无效：请输入不超过 7FF 的十六进制 ID");
inline const QString sameIds = QStringLiteral("请求 ID 与响应 ID 不能相同");
inline const QString badPayload = QStringLiteral("载荷无效：请输入成对的十六进制字节，例如 22 F1 90");
// 4095 is the largest value of the 12-bit length in a classic ISO-TP first frame.
inline const QString badPayloadLength = QStringLiteral("载荷长度须为 1–4095 字节");
inline const QString badService = QStringLiteral("服务 ID 无效：载荷的第一个字节不能为 00");
inline const QString badTimeout = QStringLiteral("超时无效：须为 100–10000 ms");
// The hex is appended unchanged, so its case and spacing must already match the logged form.
inline QString request(const QString &hex) { return QStringLiteral("请求：") + hex; }
inline QString positive(const QString &hex) { return QStringLiteral("正响应：") + hex; }
} // namespace uds
