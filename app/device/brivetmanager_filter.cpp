// The adapter's hardware filter and its 120 ohm termination, as BrivetManager sets them.

#include "device/brivetmanager.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace {

// A refusal of the rules themselves, before anything reaches the adapter: "rule" names the
// bad rule (1-based), 0 the rule count, so the editor keeps what the user typed.
QVariantMap ruleRefusal(const QString &text, int rule)
{
    QVariantMap map;
    map.insert(QStringLiteral("error"), text);
    map.insert(QStringLiteral("rule"), rule);
    return map;
}

// The highest 11-bit and 29-bit CAN identifiers; masks are held to the same limits as the ids they
// belong to.
constexpr quint32 kStandardIdLimit = 0x7FFu;
constexpr quint32 kExtendedIdLimit = 0x1FFFFFFFu;

} // namespace

// A scan also has a session open, so a valid handle is not enough: filter access needs a connected
// session that no scan is using.
bool BrivetManager::filterAvailable() const
{
    return deviceConnected && !classicScanning && fdScanToken == 0 && !scanConnecting;
}

// Returns either an error map or the keys whitelist, limit and rules. An unavailable session is
// turned into BRIVET_E_BUSY, so it takes the same error path as a failed SDK call.
QVariantMap BrivetManager::readHardwareFilter()
{
    if (firmwareUpdateBusy)
        return errorMap(firmwareBusyText());
    BRIVET_HardwareFilter filter;
    std::memset(&filter, 0, sizeof filter);
    const int code = filterAvailable()
        ? api.GetHardwareFilter(m_sessionHandle, m_openChannel, &filter, kBlockingCallTimeoutMs)
        : BRIVET_E_BUSY;
    if (code != BRIVET_OK)
        return errorMap(tr("无法读取硬件滤波（%1）").arg(code));

    QVariantList rules;
    // The count comes from outside, so it is clamped to the length of the rules array before it is
    // used as an index bound.
    const quint32 n = std::min<quint32>(filter.ruleCount, BRIVET_MAX_FILTER_RULES);
    for (quint32 i = 0; i < n; ++i) {
        const BRIVET_FilterRule &rule = filter.rules[i];
        QVariantMap m;
        // Only the lowest bit marks an extended id; other bits in the field are ignored. The ids
        // go out as upper-case hex without prefix or padding, so 0x1a becomes "1A", which
        // applyHardwareFilter can parse again.
        m.insert(QStringLiteral("extended"), (rule.extended & 1u) != 0);
        m.insert(QStringLiteral("canId"), QString::number(rule.canId, 16).toUpper());
        m.insert(QStringLiteral("mask"), QString::number(rule.mask, 16).toUpper());
        rules.append(m);
    }
    QVariantMap result;
    result.insert(QStringLiteral("whitelist"), filter.enabled == 1);
    result.insert(QStringLiteral("limit"), uint(filter.maxRules));
    result.insert(QStringLiteral("rules"), rules);
    return result;
}

// All rules are checked before the single SDK call, so one bad rule leaves the adapter's filter as
// it was. With whitelist false the rules argument is not looked at, and the zeroed record goes out
// with enabled 0 and no rules.
QVariantMap BrivetManager::applyHardwareFilter(bool whitelist, QVariantList rules)
{
    if (firmwareUpdateBusy)
        return errorMap(firmwareBusyText());
    if (!filterAvailable())
        return errorMap(tr("当前无法设置硬件滤波"));
    BRIVET_HardwareFilter record;
    std::memset(&record, 0, sizeof record);
    if (whitelist) {
        // Besides refusing an empty whitelist, this keeps the index into record.rules below its
        // bounds.
        if (rules.isEmpty() || rules.size() > BRIVET_MAX_FILTER_RULES)
            return ruleRefusal(tr("白名单规则数量无效"), 0);
        record.enabled = 1;
        record.ruleCount = uint32_t(rules.size());
        for (qsizetype i = 0; i < rules.size(); ++i) {
            const QVariantMap m = rules.at(i).toMap();
            const bool extended = m.value(QStringLiteral("extended"), false).toBool();
            const quint32 limit = extended ? kExtendedIdLimit : kStandardIdLimit;
            bool idOk = false;
            bool maskOk = false;
            const uint id = m.value(QStringLiteral("canId")).toString().trimmed().toUInt(&idOk, 16);
            const uint mask = m.value(QStringLiteral("mask")).toString().trimmed().toUInt(&maskOk, 16);
            // A missing or empty field fails the conversion and is refused like a malformed one. A
            // standard rule with id 7FF passes and one with 800 does not, unless it is marked
            // extended. The number reported is 1-based, so the rule at index 0 is named 1.
            if (!idOk || !maskOk || std::max(id, mask) > limit)
                return ruleRefusal(tr("第 %1 条规则的 CAN ID 或掩码无效").arg(i + 1), int(i + 1));
            record.rules[i] = BRIVET_FilterRule{extended ? 1u : 0u, id, mask};
        }
    }
    const int code = api.SetHardwareFilter(m_sessionHandle, m_openChannel, &record, kBlockingCallTimeoutMs);
    if (code != BRIVET_OK)
        return errorMap(tr("无法设置硬件滤波（%1）").arg(code));
    QVariantMap result;
    result.insert(QStringLiteral("whitelist"), whitelist);
    return result;
}

// The wanted state is stored only after the adapter took it. Until then terminalResistorEnabled
// holds the old state, which the refusals emit to set the switch back.
void BrivetManager::setTerminalResistor(bool enable)
{
    if (!deviceConnected) {
        emit statusMessageUpdated(tr("设置终端电阻失败：设备未连接！"));
        return;
    }
    if (firmwareUpdateBusy) {
        // Puts a flipped switch back.
        emit terminalResistorChanged(terminalResistorEnabled);
        emit statusMessageUpdated(firmwareBusyText());
        return;
    }
    const int code = api.SetTermination(m_sessionHandle, enable ? 1u : 0u);
    if (code != BRIVET_OK) {
        // Puts a flipped switch back.
        emit terminalResistorChanged(terminalResistorEnabled);
        const QString text = tr("设置终端电阻失败：USB 命令写入失败");
        emit statusMessageUpdated(text);
        qWarning().noquote() << "[Hardware] 120Ω 终端电阻控制失败:" << text;
        return;
    }
    terminalResistorEnabled = enable;
    emit terminalResistorChanged(enable);
    emit statusMessageUpdated(tr("120Ω 终端电阻: %1").arg(enable ? tr("已接入") : tr("已断开")));
    qDebug() << "[Hardware] 120Ω 终端电阻控制成功, 状态:" << enable;
}

