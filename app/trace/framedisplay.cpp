/*
 * Turns the fields of a trace row into display strings: times, identifiers, payload bytes and
 * labels. The formatting functions build their text from the arguments alone, while the label
 * functions compute an index from the frame's flags or status and look it up in a table that is
 * converted to QString once, on first use. The order of the source arrays is therefore tied to the
 * index arithmetic in typeText and statusIndex, and both must change together.
 */
#include "trace/framedisplay.h"

#include <QCoreApplication>

#include <cstdio>

namespace FrameDisplay {

namespace {

// Marked for lupdate; the back end hands these out untranslated.
const char *const kTypeSources[] = {
    QT_TRANSLATE_NOOP("CanFrameDisplay", "错误帧"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "CAN-FD 扩展帧"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "CAN-FD 标准帧"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "扩展帧"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "标准帧"),
};

// Index: 0 received, 1..4 the final transmit statuses, 5 awaiting its result.
const char *const kTransferSources[] = {
    QT_TRANSLATE_NOOP("CanFrameDisplay", "接收"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "发送"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "发送失败"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "未发送"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "未收到响应"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "等待响应"),
};

// Same order as kTransferSources, because statusIndex selects from both; a new state needs an
// entry in each.
const char *const kHintSources[] = {
    QT_TRANSLATE_NOOP("CanFrameDisplay", "CAN 接收帧"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "已收到对应的发送成功回执"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "该帧已被标记为发送失败，未计为发送成功"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "该帧已取消或下发未完成，未计为发送成功"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "未收到匹配的成功回执，CAN 发送结果尚未确认"),
    QT_TRANSLATE_NOOP("CanFrameDisplay", "正在等待发送结果"),
};

// Takes the array by reference, so a source array whose length differs from N does not compile.
// Returning one of the stored strings shares its text instead of converting it again.
template <size_t N>
struct TextTable
{
    explicit TextTable(const char *const (&sources)[N])
    {
        for (size_t i = 0; i < N; ++i)
            texts[i] = QString::fromUtf8(sources[i]);
    }
    QString texts[N];
};

// Index 0 error, 1..4 the base texts, 5..8 the base texts with " RTR" (QML translates the
// base and keeps the suffix).
const QString &typeTextAt(int index)
{
    // Holds nine entries although there are five sources: the loop from 1 to 4 adds the RTR
    // variants at an offset of 4.
    struct Table
    {
        Table()
        {
            for (int i = 0; i < 5; ++i)
                texts[i] = QString::fromUtf8(kTypeSources[i]);
            for (int i = 1; i < 5; ++i)
                texts[i + 4] = texts[i] + QStringLiteral(" RTR");
        }
        QString texts[9];
    };
    static const Table table;
    return table.texts[index];
}

// A direction other than 1 gives 0 whatever the status says. For transmitted frames an unlisted
// status, such as 0 or 9, falls back to 5, which keeps the index inside both six-entry tables.
int statusIndex(const CanFrame &frame)
{
    if (frame.direction != 1)
        return 0;
    return (frame.status >= 1 && frame.status <= 4) ? frame.status : 5;
}

const char kHexDigits[] = "0123456789ABCDEF";

} // namespace

// Digits are cut off, not rounded. Without full, 59999999 gives "59.999.999" and 60000000 gives
// "00:01:00.000"; with full, 3723004005 gives "01:02:03.004.005". Hours do not wrap at 24 and
// simply grow wider, and even the largest input fits the buffer.
QString formatMicroseconds(quint64 us, bool full)
{
    const unsigned long long seconds = us / 1000000ULL;
    const unsigned long long millis = (us / 1000ULL) % 1000ULL;
    const unsigned long long micros = us % 1000ULL;
    char buffer[64];
    int n;
    if (!full && us <= 59999999ULL) {
        n = std::snprintf(buffer, sizeof buffer, "%02llu.%03llu.%03llu", seconds, millis, micros);
    } else {
        const unsigned long long hours = us / 3600000000ULL;
        const unsigned long long minutes = (us / 60000000ULL) % 60ULL;
        if (full)
            n = std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu.%03llu.%03llu", hours,
                              minutes, seconds % 60ULL, millis, micros);
        else
            n = std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu.%03llu", hours, minutes,
                              seconds % 60ULL, millis);
    }
    return QString::fromLatin1(buffer, n);
}

// In delta style -1500 gives "- 00.001.500" and 0 gives "+ 00.000.000", since zero counts as
// positive.
QString formatSignedMicroseconds(qint64 us, bool full, bool deltaStyle)
{
    // The magnitude through unsigned arithmetic, so that INT64_MIN is well defined.
    const bool negative = us < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(us) : quint64(us);
    const QString body = formatMicroseconds(magnitude, full);
    if (negative)
        return (deltaStyle ? QStringLiteral("- ") : QStringLiteral("-")) + body;
    return deltaStyle ? QStringLiteral("+ ") + body : body;
}

QString identifierText(quint32 canId, bool extended)
{
    char digits[8];
    int length = 0;
    quint32 value = canId;
    // Runs at least once, so that identifier 0 still yields a digit and becomes "0X000". Digits
    // come out lowest first: 0x1A3 is stored as 3, A, 1 and then placed from the right end. Eight
    // slots hold any 32-bit value.
    do {
        digits[length++] = kHexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    // A standard identifier above 0xFFF widens the text instead of losing digits.
    const int width = qMax(length, extended ? 8 : 3);
    QString text(2 + width, QLatin1Char('0'));
    QChar *out = text.data();
    out[1] = QLatin1Char('X');
    for (int i = 0; i < length; ++i)
        out[2 + width - 1 - i] = QLatin1Char(digits[i]);
    return text;
}

QString dataText(const QByteArray &data)
{
    if (data.isEmpty())
        return QString();
    // Two digits per byte and a blank between bytes: 0A FF needs 2 * 3 - 1 = 5 characters. Empty
    // data has returned already, as the size would be -1.
    QString text(data.size() * 3 - 1, QLatin1Char(' '));
    QChar *out = text.data();
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Without the cast, a byte above 0x7F could be negative where char is signed and index
        // outside the digit table.
        const uchar byte = uchar(data.at(i));
        out[i * 3] = QLatin1Char(kHexDigits[byte >> 4]);
        out[i * 3 + 1] = QLatin1Char(kHexDigits[byte & 0xF]);
    }
    return text;
}

// An error frame gets its own label whatever its other flags are. Otherwise an extended FD frame
// is 1, and with RTR set 1 + 4 = 5.
QString typeText(const CanFrame &frame)
{
    if (frame.isError)
        return typeTextAt(0);
    int index = frame.isFd ? (frame.isExtended ? 1 : 2) : (frame.isExtended ? 3 : 4);
    if (frame.isRtr)
        index += 4;
    return typeTextAt(index);
}

QString transferText(const CanFrame &frame)
{
    static const TextTable<6> table(kTransferSources);
    return table.texts[statusIndex(frame)];
}

QString statusHint(const CanFrame &frame)
{
    static const TextTable<6> table(kHintSources);
    return table.texts[statusIndex(frame)];
}

} // namespace FrameDisplay
