/*
 * Turns one decoded CAN frame, held as typed fields, into the texts and the map that are shown or
 * saved. A caller asks field() for one entry by number, which calls hexText, dataText or
 * decodedText where a text has to be built; toMap gathers the same entries under their keys. The
 * keys and fixed texts come from one static table shared by all rows.
 */
#include "dbc/dbcdecodedrow.h"

#include "dbc/dbcvaluetext.h"

#include <QCoreApplication>

namespace {

// Source texts of "CanFrameDisplay"; the rows carry them untranslated.
const char *const kExtendedType = QT_TRANSLATE_NOOP("CanFrameDisplay", "扩展帧");
const char *const kStandardType = QT_TRANSLATE_NOOP("CanFrameDisplay", "标准帧");

// Keys and fixed texts, built once: a busy bus makes thousands of rows a second.
struct Texts
{
    // Indexed by Field, so the order must follow the enum: "name" is keys[1] because Name is 1.
    const QString keys[DbcDecodedRow::FieldCount] = {
        QStringLiteral("time"),   QStringLiteral("name"), QStringLiteral("dir"),  QStringLiteral("ch"),
        QStringLiteral("canId"),  QStringLiteral("type"), QStringLiteral("format"), QStringLiteral("dlc"),
        QStringLiteral("data"),   QStringLiteral("decoded")};
    const QString rx = QStringLiteral("Rx");
    const QString can = QStringLiteral("CAN");
    const QString canFd = QStringLiteral("CAN-FD");
    const QString extended = QString::fromUtf8(kExtendedType);
    const QString standard = QString::fromUtf8(kStandardType);
};

const Texts &texts()
{
    static const Texts t;
    return t;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The fields in the map's sorted key order, so each entry is placed at the end without a search.
constexpr DbcDecodedRow::Field kSortedFields[] = {
    DbcDecodedRow::CanId, DbcDecodedRow::Ch,     DbcDecodedRow::Data, DbcDecodedRow::Decoded,
    DbcDecodedRow::Dir,   DbcDecodedRow::Dlc,    DbcDecodedRow::Format, DbcDecodedRow::Name,
    DbcDecodedRow::Time,  DbcDecodedRow::Type};

} // namespace

const QString &DbcDecodedRow::key(int field)
{
    return texts().keys[field];
}

const char *DbcDecodedRow::typeSource(bool extended)
{
    return extended ? kExtendedType : kStandardType;
}

// Digits go in from the end of the buffer: 0x1A3 puts 3, A and 1 at indexes 7, 6 and 5, and n = 3
// makes the text start at 5. The do loop yields "0" for zero, and 32 bits need at most the eight
// places.
QString DbcDecodedRow::hexText(quint32 value)
{
    char buffer[8];
    int n = 0;
    do {
        buffer[7 - n++] = kHexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return QString::fromLatin1(buffer + 8 - n, n);
}

QString DbcDecodedRow::dataText(const QByteArray &data)
{
    if (data.isEmpty())
        return QString();
    // Three places per byte less the last blank, so 2 bytes give 5 characters. The fill supplies
    // the blanks and the loop writes only digits.
    QString text(data.size() * 3 - 1, QLatin1Char(' '));
    QChar *out = text.data();
    for (qsizetype i = 0; i < data.size(); ++i) {
        const uchar b = uchar(data.at(i));
        out[3 * i] = QLatin1Char(kHexDigits[b >> 4]);
        out[3 * i + 1] = QLatin1Char(kHexDigits[b & 0xF]);
    }
    return text;
}

QString DbcDecodedRow::decodedText() const
{
    QString decoded;
    if (!message)
        return decoded;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!values[i].present)
            continue;
        // Tested on the text, not on i, so that skipped leading signals leave no separator in
        // front.
        if (!decoded.isEmpty())
            decoded += QLatin1String("; ");
        // Appended, never through chained arg(): a name may hold "%1".
        decoded += message->signalNames.at(i);
        decoded += QLatin1Char('=');
        DbcValueText::append(decoded, values[i].value);
        decoded += QLatin1Char(' ');
        decoded += message->units.at(i);
    }
    return decoded;
}

QVariant DbcDecodedRow::field(int field) const
{
    const Texts &t = texts();
    switch (field) {
    case Time: return QString::number(timestampUs);
    case Name: return message ? message->name : QString();
    case Dir: return t.rx;
    case Ch: return int(channel);
    case CanId: return hexText(canId);
    case Type: return isExtended ? t.extended : t.standard;
    case Format: return isFd ? t.canFd : t.can;
    case Dlc: return int(dlc);
    case Data: return dataText(data);
    case Decoded: return decodedText();
    default: break;
    }
    return {};
}

QVariantMap DbcDecodedRow::toMap() const
{
    QVariantMap map;
    for (Field f : kSortedFields)
        map.insert(map.cend(), key(f), field(f));
    return map;
}
