/*
 * Turns the typed identifier rules into a range list that can be searched by bisection. parse()
 * checks and collects the parts, then sorts and joins them, and hands the list over only when
 * every part was good. contains() relies on that order and on the ranges not overlapping.
 */
#include "trace/canidrules.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace CanIdRules {

namespace {

const char *const kFormText = QT_TRANSLATE_NOOP(
    "CanFilterProxyModel", "请输入十六进制 ID 或范围，例如 0x123, 0x180-0x18F。");
const char *const kRangeText =
    QT_TRANSLATE_NOOP("CanFilterProxyModel", "范围须从小到大，CAN ID 最大为 0x1FFFFFFF。");

constexpr quint32 kMaxCanId = 0x1FFFFFFF;

} // namespace

QString parse(const QString &rules, QList<CanIdRange> *ranges)
{
    static const QRegularExpression separator(QStringLiteral("[,\uFF0C]"));
    // At most eight hexadecimal digits are accepted, so the conversions below always fit in 32
    // bits.
    static const QRegularExpression rangePattern(
        QStringLiteral("\\A(?:0x)?([0-9a-f]{1,8})(?:\\s*[-\u2013]\\s*(?:0x)?([0-9a-f]{1,8}))?\\z"),
        QRegularExpression::CaseInsensitiveOption);

    QList<CanIdRange> collected;
    // Empty parts are kept so that a stray comma or an empty text is refused.
    const QStringList parts = rules.split(separator, Qt::KeepEmptyParts);
    for (const QString &rawPart : parts) {
        const QRegularExpressionMatch match = rangePattern.match(rawPart.trimmed());
        if (!match.hasMatch())
            return QString::fromUtf8(kFormText);
        const quint32 low = match.captured(1).toUInt(nullptr, 16);
        quint32 high = low;
        if (match.hasCaptured(2) && !match.captured(2).isEmpty()) {
            high = match.captured(2).toUInt(nullptr, 16);
            if (high > kMaxCanId || high < low)
                return QString::fromUtf8(kRangeText);
        } else if (low > kMaxCanId) {
            return QString::fromUtf8(kRangeText);
        }
        collected.append({low, high});
    }
    std::sort(collected.begin(), collected.end(),
              [](const CanIdRange &a, const CanIdRange &b) { return a.first < b.first; });
    QList<CanIdRange> merged;
    // Touching ranges join as well: 0x100-0x10F and 0x110-0x11F become 0x100-0x11F. Taking the
    // larger end keeps a wide range that encloses the next one.
    for (const CanIdRange &range : std::as_const(collected)) {
        // last <= 0x1FFFFFFF, so last + 1 cannot overflow.
        if (!merged.isEmpty() && range.first <= merged.last().last + 1)
            merged.last().last = qMax(merged.last().last, range.last);
        else
            merged.append(range);
    }
    *ranges = merged;
    return QString();
}

bool contains(const QList<CanIdRange> &ranges, quint32 id)
{
    // The last range whose first is not above id.
    auto it = std::upper_bound(ranges.cbegin(), ranges.cend(), id,
                               [](quint32 value, const CanIdRange &r) { return value < r.first; });
    // Every range starts above id, so there is no earlier one to step back to.
    if (it == ranges.cbegin())
        return false;
    --it;
    return it->last >= id;
}

} // namespace CanIdRules
