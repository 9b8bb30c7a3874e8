#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVarLengthArray>

#include <memory>

// What every row of one message shares: its name, and each signal's name and unit in
// decoding order.
struct DbcRowMessage
{
    QString name;
    QStringList signalNames;
    QStringList units;
};

// One decoded row in its compact form: the frame's fields and the physical values, typed.
// Its texts are made only when the row is shown or saved, and are exactly those of the row
// map (`toMap`), which is built from the same fields.
class DbcDecodedRow
{
public:
    // The row map's entries, in the order of the CSV columns and of the receive window's roles.
    enum Field { Time, Name, Dir, Ch, CanId, Type, Format, Dlc, Data, Decoded, FieldCount };

    struct Value
    {
        double value = 0;
        bool present = true;  // false for a branch signal the multiplexer does not select
    };

    quint64 timestampUs = 0;
    quint32 canId = 0;
    qint32 channel = 0;
    quint8 dlc = 0;
    bool isExtended = false;
    bool isFd = false;
    QByteArray data;
    std::shared_ptr<const DbcRowMessage> message;  // null: not a row
    QVarLengthArray<Value, 8> values;              // one per signal of `message`

    bool isNull() const { return !message; }
    // One entry of the row map: an int for "ch" and "dlc", a text for every other.
    QVariant field(int field) const;
    QVariantMap toMap() const;
    QString decodedText() const;

    static const QString &key(int field);
    // Upper-case hexadecimal without prefix or leading zeros.
    static QString hexText(quint32 value);
    // "01 AB": upper-case pairs separated by one blank.
    static QString dataText(const QByteArray &data);
    // The untranslated source text of "CanFrameDisplay" for the frame type.
    static const char *typeSource(bool extended);
};

Q_DECLARE_METATYPE(DbcDecodedRow)
