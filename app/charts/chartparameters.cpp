/*
 * Supplies default parameter rows and settings, checks a whole configuration and offers the
 * readings used on accepted values. validate looks at the row count, the settings, then each row
 * through rowMessage, and stops at the first fault, so a user sees one message at a time. The
 * order matters inside as well: ranges are checked before wholeNumber is used for the rules that
 * combine several fields. Keys are looked up by name in variant maps, so a missing key is treated
 * as an invalid value.
 */
#include "charts/chartparameters.h"

#include <QColor>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>

namespace {

// The context here must match the one in the QT_TRANSLATE_NOOP marks, or the lookup finds no
// translation and returns the source text.
QString text(const char *source)
{
    return QCoreApplication::translate("RealtimeChartManager", source);
}

// The integer rule: present, converts to a finite whole double within [min, max].
bool integer(const QVariantMap &map, const QString &key, int min, int max)
{
    // Going through double accepts JSON numbers and numeric text such as "8" alike, while 8.5 and
    // NaN are refused.
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return false;
    bool ok = false;
    const double d = it->toDouble(&ok);
    return ok && std::isfinite(d) && d == std::floor(d) && d >= min && d <= max;
}

bool isBool(const QVariantMap &map, const QString &key)
{
    // The stored type itself must be bool; 1 or "true" would convert but is refused.
    const auto it = map.constFind(key);
    return it != map.constEnd() && it->typeId() == QMetaType::Bool;
}

bool finiteDouble(const QVariant &v, double &d)
{
    bool ok = false;
    d = v.toDouble(&ok);
    return ok && std::isfinite(d);
}

const QRegularExpression &idPattern()
{
    // One to eight hexadecimal digits with an optional prefix. This keeps out signs and overlong
    // padded text, which parseId alone does not.
    static const QRegularExpression pattern(QStringLiteral("^(?:0[xX])?[0-9a-fA-F]{1,8}$"));
    return pattern;
}

QString rowMessage(const QVariantMap &row)
{
    // Only meaningful after the integer table below has passed, since an absent or unreadable key
    // would silently read as 0.
    const auto whole = [&row](const char *key) { return ChartParameters::wholeNumber(row.value(QLatin1String(key))); };

    if (row.value(QStringLiteral("name")).toString().trimmed().isEmpty())
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "名称不能为空"));

    // Both limits are inclusive. The later rules rely on these ranges, for instance for shifting
    // by bits.
    static const struct { const char *key; int min; int max; } integers[] = {
        {"protocol", 0, 2}, {"frameType", 0, 1}, {"channel", -1, 1}, {"dataLength", 1, 64},
        {"startByte", 0, 63}, {"startBit", 0, 7}, {"bits", 1, 64}, {"endian", 0, 1},
        {"type", 0, 3}, {"lineWidth", 1, 6}, {"style", 0, 2},
    };
    for (const auto &rule : integers)
        if (!integer(row, QLatin1String(rule.key), rule.min, rule.max))
            return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "整数参数或枚举超出有效范围"));

    quint32 id = 0;
    const QString idText = row.value(QStringLiteral("idHex")).toString().trimmed();
    // parseId must run before the comparison, as it fills id. The limit is 11 bits for frameType 0
    // and 29 bits otherwise, so "800" is refused for the former and accepted for the latter.
    if (!idPattern().match(idText).hasMatch() || !ChartParameters::parseId(idText, id)
        || id > (whole("frameType") == 0 ? 0x7FFu : 0x1FFFFFFFu))
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "CAN ID 无效或超出所选帧类型范围"));

    const qint64 protocol = whole("protocol");
    const qint64 dataLength = whole("dataLength");
    if (protocol == 1 && dataLength > 8)
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "CAN 数据长度最多为 8 字节"));
    // Lengths above 8 must be ones a CAN FD frame can have; 10 is within the table's range but is
    // refused here.
    if (dataLength > 8 && dataLength != 12 && dataLength != 16 && dataLength != 20 && dataLength != 24
        && dataLength != 32 && dataLength != 48 && dataLength != 64)
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "CAN-FD 数据长度应为 0–8、12、16、20、24、32、48 或 64"));

    const qint64 startBit = whole("startBit");
    const qint64 bits = whole("bits");
    // The same sum that ChartBitField::extract tests against the payload, for both byte orders.
    // With 8 bytes, startByte 6, startBit 4 and 12 bits end exactly at 64 and pass; 13 bits do
    // not.
    if (whole("startByte") * 8 + startBit + bits > dataLength * 8)
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "所选位范围超出数据长度"));

    const qint64 type = whole("type");
    // These widths are the ones ChartBitField::number tells apart; it would read another width as
    // a 64-bit double.
    if (type == 2 && (startBit != 0 || (bits != 16 && bits != 32 && bits != 64)))
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "浮点支持 IEEE 754 的 16/32/64 位，必须从字节边界开始（起始位 0）"));

    double factor = 0, offset = 0;
    // A factor of 0 is accepted. Finite inputs can still overflow when multiplied, which
    // decodeBits handles per sample.
    if (!finiteDouble(row.value(QStringLiteral("factor")), factor)
        || !finiteDouble(row.value(QStringLiteral("offset")), offset))
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "缩放和偏移必须是有限数值"));

    // Read from text as an integer, since a double cannot hold every 64-bit value. With 4 bits, 15
    // passes and 16 is refused; 64 bits skips the limit because that shift is undefined. Other
    // types leave logicValue unchecked.
    if (type == 3) {
        bool ok = false;
        const quint64 logic = row.value(QStringLiteral("logicValue")).toString().toULongLong(&ok, 10);
        if (!ok || (bits < 64 && logic >= (quint64(1) << bits)))
            return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "逻辑值应为位宽范围内的无符号十进制整数"));
    }

    if (!QColor::isValidColorName(row.value(QStringLiteral("color")).toString()) || !isBool(row, QStringLiteral("visible")))
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "曲线颜色或显示开关无效"));
    return QString();
}

} // namespace

const QStringList &ChartParameters::colors()
{
    // Needs at least 16 entries: defaultParameter indexes up to 15, matching the row limit in
    // validate.
    static const QStringList palette = {
        QStringLiteral("#2F81F7"), QStringLiteral("#F0883E"), QStringLiteral("#3FB950"), QStringLiteral("#A371F7"),
        QStringLiteral("#F85149"), QStringLiteral("#00A6A6"), QStringLiteral("#BF8700"), QStringLiteral("#DB61A2"),
        QStringLiteral("#5470C6"), QStringLiteral("#91CC75"), QStringLiteral("#EE6666"), QStringLiteral("#73C0DE"),
        QStringLiteral("#9A60B4"), QStringLiteral("#EA7CCC"), QStringLiteral("#6E7781"), QStringLiteral("#C45D14"),
    };
    return palette;
}

QVariantMap ChartParameters::defaultParameter(int index)
{
    // The index counts from 0 and the name from 1, widened first so that the largest int does not
    // overflow. The colour index is clamped, so a negative index takes the first colour and one
    // above 15 the last.
    return {
        {QStringLiteral("name"), text(QT_TRANSLATE_NOOP("RealtimeChartManager", "参数%1")).arg(qint64(index) + 1)},
        {QStringLiteral("unit"), QString()},
        {QStringLiteral("idHex"), QStringLiteral("201")},
        {QStringLiteral("protocol"), 0},
        {QStringLiteral("frameType"), 0},
        {QStringLiteral("channel"), -1},
        {QStringLiteral("dataLength"), 8},
        {QStringLiteral("startByte"), 0},
        {QStringLiteral("startBit"), 0},
        {QStringLiteral("bits"), 16},
        {QStringLiteral("endian"), 0},
        {QStringLiteral("type"), 0},
        {QStringLiteral("factor"), 1.0},
        {QStringLiteral("offset"), 0.0},
        {QStringLiteral("logicValue"), QStringLiteral("1")},
        {QStringLiteral("color"), colors().at(qBound(0, index, 15))},
        {QStringLiteral("lineWidth"), 2},
        {QStringLiteral("style"), 0},
        {QStringLiteral("visible"), true},
    };
}

QVariantMap ChartParameters::defaultSettings()
{
    // These values satisfy validate, including the time window of 10 within the retention of 60;
    // keep that true when changing either.
    return {
        {QStringLiteral("sampleIntervalMs"), 0},
        {QStringLiteral("refreshMs"), 50},
        {QStringLiteral("retentionSeconds"), 60},
        {QStringLiteral("maxSamples"), 20000},
        {QStringLiteral("timeRange"), 10},
        {QStringLiteral("autoScale"), true},
        {QStringLiteral("yMinimum"), 0.0},
        {QStringLiteral("yMaximum"), 100.0},
        {QStringLiteral("showGrid"), true},
    };
}

qint64 ChartParameters::wholeNumber(const QVariant &value)
{
    // An accepted value is already whole, so rounding changes nothing; a value that does not
    // convert gives 0.
    return qRound64(value.toDouble());
}

bool ChartParameters::parseId(const QVariant &idHex, quint32 &id)
{
    QString t = idHex.toString().trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    // Parsed as 64 bits so that nine digits can be recognised as too large instead of being cut. A
    // bare "0x" leaves empty text, which fails, and id is untouched on failure.
    const quint64 v = t.toULongLong(&ok, 16);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    id = quint32(v);
    return true;
}

QString ChartParameters::sourceText(int startByte, int startBit, int bits, int endian)
{
    // Subtracting 1 gives the last bit used, not the one after it. From byte 2, bit 4, 12 bits end
    // in byte 2 + 15 / 8 = 3, while 8 bits from bit 0 stay in one byte.
    return QStringLiteral("Byte %1\u2013%2 / bit %3 / %4 \u4F4D / %5")
        .arg(QString::number(startByte), QString::number(startByte + (startBit + bits - 1) / 8),
             QString::number(startBit), QString::number(bits),
             endian != 0 ? QStringLiteral("BE") : QStringLiteral("LE"));
}

QString ChartParameters::validate(const QVariantList &rows, const QVariantMap &settings)
{
    if (rows.size() > 16)
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "最多配置 16 个参数"));

    // The comparison comes last so that both times are known to be valid whole numbers. A window
    // equal to the retention is allowed.
    if (!integer(settings, QStringLiteral("sampleIntervalMs"), 0, 60000)
        || !integer(settings, QStringLiteral("refreshMs"), 16, 1000)
        || !integer(settings, QStringLiteral("retentionSeconds"), 1, 600)
        || !integer(settings, QStringLiteral("maxSamples"), 100, 100000)
        || !integer(settings, QStringLiteral("timeRange"), 1, 600)
        || wholeNumber(settings.value(QStringLiteral("timeRange"))) > wholeNumber(settings.value(QStringLiteral("retentionSeconds"))))
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager",
                                      "采样/显示设置无效：间隔 0–60000 ms，刷新 16–1000 ms，缓存 1–600 秒、100–100000 点，时间窗不能超过缓存时长"));

    // The limits are checked even when autoScale is on. The difference is tested too: -1e308 and
    // 1e308 are finite, but their span overflows to infinity.
    double low = 0, high = 0;
    if (!finiteDouble(settings.value(QStringLiteral("yMinimum")), low)
        || !finiteDouble(settings.value(QStringLiteral("yMaximum")), high) || !(low < high)
        || !std::isfinite(high - low))
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "纵轴下限必须小于上限，且范围必须为有限数值"));

    if (!isBool(settings, QStringLiteral("autoScale")) || !isBool(settings, QStringLiteral("showGrid")))
        return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "显示开关格式无效"));

    // An entry that is not a map converts to an empty one and fails on its name. The message
    // counts rows from 1, and an empty list is valid.
    for (int i = 0; i < rows.size(); ++i) {
        const QVariant &row = rows.at(i);
        const QString fault = rowMessage(row.toMap());
        if (!fault.isEmpty())
            return text(QT_TRANSLATE_NOOP("RealtimeChartManager", "第 %1 行：")).arg(i + 1) + fault;
    }
    return QString();
}
