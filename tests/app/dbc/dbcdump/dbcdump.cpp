// dbcdump DBC            the database as one JSON document {"messages": [...]}
// dbcdump DBC decode     frames as JSON lines (tracecat's format) on standard input; one JSON
//                        line {"canId", "name", "signals"} for each frame that makes a row
// Loads through DbcManager::loadDbc. On failure: nothing on standard output, the error on
// standard error, exit status 1.

#include "dbcmanager.h"
#include "dbcparser.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Returns 1 so that a caller can write `return failWith(...)`; decode passes the value on and main
// makes it the exit status.
int failWith(const QString &message)
{
    std::fputs(message.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    return 1;
}

// The reader's diagnostics stay on standard error; its debug lines are dropped.
void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Info lines are dropped together with debug lines; warnings and anything graver go on to
    // standard error.
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fputs(message.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

// Doubles as Qt's JSON writes them: the shortest text that reads back as the same double;
// values that are not finite become null.
QJsonValue number(const QVariant &v)
{
    const double d = v.toDouble();
    return qIsFinite(d) ? QJsonValue(d) : QJsonValue(QJsonValue::Null);
}

void write(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Joins two readings of one database: the manager's maps supply the messages and most signal
// fields, the parser's records supply value type and multiplexing. The two are matched by message
// id, then by signal name.
int dump(const DbcManager &m, const DbcParser &records)
{
    QJsonArray messages;
    for (const QVariant &item : m.messages()) {
        const QVariantMap message = item.toMap();
        // May be null when the parser holds no such id; both uses below test it and fall back to
        // default values.
        const DbcMessage *record = records.message(message.value("id").toUInt());
        QJsonArray sigs;
        for (const QVariant &s : m.signalMap(message.value("id").toUInt())) {
            const QVariantMap sig = s.toMap();
            // How the bits read and the multiplexing, which the page's maps do not carry.
            const DbcSignal declared = record ? record->signalsByName.value(sig.value("name").toString()) : DbcSignal();
            // The declared fields were looked up by name, so two signals of one message that share
            // a name get the same valueType, multiplexer and multiplexValue, while the other
            // fields come from each signal's own map.
            sigs.append(QJsonObject{{"name", sig.value("name").toString()},
                                    {"valueType", declared.valueType},
                                    {"multiplexer", declared.isMultiplexer},
                                    {"multiplexValue", qint64(declared.multiplexValue)},
                                    {"startBit", sig.value("startBit").toInt()},
                                    {"length", sig.value("length").toInt()},
                                    {"byteOrder", sig.value("byteOrder").toInt()},
                                    {"signed", sig.value("signed").toBool()},
                                    {"factor", number(sig.value("factor"))},
                                    {"offset", number(sig.value("offset"))},
                                    {"minimum", number(sig.value("minimum"))},
                                    {"maximum", number(sig.value("maximum"))},
                                    {"unit", sig.value("unit").toString()},
                                    {"comment", sig.value("comment").toString()}});
        }
        // The id is widened to 64 bits, so a value above 2147483647 stays positive in the JSON.
        messages.append(QJsonObject{{"id", qint64(message.value("id").toUInt())},
                                    {"isExtended", message.value("isExtended").toBool()},
                                    {"name", message.value("name").toString()},
                                    {"dlc", message.value("dlc").toInt()},
                                    {"comment", message.value("comment").toString()},
                                    {"extendedMultiplexing", record && record->extendedMultiplexing},
                                    {"signals", sigs}});
    }
    write(QJsonDocument(QJsonObject{{"messages", messages}}).toJson(QJsonDocument::Compact) + '\n');
    return 0;
}

// Keys that are absent keep the defaults of the CanFrame passed in. On false, `error` is set and
// `f` may already be partly filled, so the caller must not use it.
bool frameFromJson(const QByteArray &line, CanFrame &f, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    // Text such as [1] parses without an error yet is no object, hence the two different messages.
    if (!doc.isObject()) {
        error = parseError.error == QJsonParseError::NoError
            ? QStringLiteral("not a JSON object")
            : QStringLiteral("not a JSON object: ") + parseError.errorString();
        return false;
    }
    const QJsonObject o = doc.object();
    // JSON numbers go through double in Qt; the 64-bit timestamp comes from the text itself.
    static const QRegularExpression timestamp(QStringLiteral("\"timestampUs\"\\s*:\\s*(\\d+)"));
    // Only bare digits match, so a negative or quoted timestamp leaves the default in place, and a
    // number too large for 64 bits becomes 0.
    const QRegularExpressionMatch m = timestamp.match(QString::fromUtf8(line));
    if (m.hasMatch())
        f.timestampUs = m.captured(1).toULongLong();
    // toInteger returns the fallback for a missing key and also for a string or a fraction such as
    // 1.5.
    auto integer = [&](const char *key, qint64 fallback) { return o.value(QLatin1String(key)).toInteger(fallback); };
    auto flag = [&](const char *key, bool fallback) { return o.value(QLatin1String(key)).toBool(fallback); };
    f.canId = quint32(integer("canId", f.canId));
    f.isExtended = flag("isExtended", f.isExtended);
    f.isFd = flag("isFd", f.isFd);
    f.isRtr = flag("isRtr", f.isRtr);
    f.direction = quint8(integer("direction", f.direction));
    f.channel = qint32(integer("channel", f.channel));
    const QString data = o.value(QLatin1String("data")).toString();
    static const QRegularExpression hex(QStringLiteral("^(?:[0-9A-Fa-f]{2})*$"));
    // This check must come before fromHex, which skips characters that are not hexadecimal instead
    // of failing. An odd number of digits is refused; a missing or empty string passes and gives a
    // frame without data.
    if (!hex.match(data).hasMatch()) {
        error = QStringLiteral("data is not hexadecimal: ") + data;
        return false;
    }
    f.data = QByteArray::fromHex(data.toLatin1());
    // An explicit dlc wins even when it differs from the number of data bytes.
    f.dlc = quint8(integer("dlc", f.data.size()));
    return true;
}

// Feeds the frames one at a time, so that the framesDecoded signal tells for each whether it made
// a row, and then asks decodeFrame for the numeric values.
int decode(DbcManager &m)
{
    bool madeRow = false;
    QObject::connect(&m, &DbcManager::framesDecoded, &m, [&madeRow](const QVariantList &) { madeRow = true; });
    QByteArray out;
    std::string text;
    int lineNumber = 0;
    while (std::getline(std::cin, text)) {
        // Blank lines are counted too, so the number in an error matches the line of the input.
        ++lineNumber;
        const QByteArray line = QByteArray::fromStdString(text).trimmed();
        if (line.isEmpty())
            continue;
        CanFrame frame;
        QString error;
        if (!frameFromJson(line, frame, error))
            return failWith(QStringLiteral("line %1: %2").arg(lineNumber).arg(error));
        // Must be reset for each frame, or one row would let the following rejected frames
        // through.
        madeRow = false;
        m.receiveFrames({frame});
        if (!madeRow)
            continue;
        QJsonObject values;
        for (const QVariant &s : m.decodeFrame(frame.canId, frame.data)) {
            const QVariantMap sig = s.toMap();
            // An object holds one value per key, so of two signals with the same name the later
            // one remains.
            values.insert(sig.value("name").toString(), number(sig.value("value")));
        }
        out += QJsonDocument(QJsonObject{{"canId", qint64(frame.canId)},
                                         {"name", m.messageName(frame.canId)},
                                         {"signals", values}})
                   .toJson(QJsonDocument::Compact)
            + '\n';
    }
    // Output is held back until the last line has been read, so that a bad line anywhere leaves
    // standard output empty.
    write(out);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);
    const QStringList args = app.arguments();
    const bool decodeMode = args.size() == 3 && args.at(2) == QLatin1String("decode");
    if (args.size() != 2 && !decodeMode)
        return failWith(QStringLiteral("usage: dbcdump DBC [decode]"));
    DbcManager manager;
    QString lastMessage;
    // Connected before loadDbc, because the reason for a failure arrives through this signal while
    // the load runs.
    QObject::connect(&manager, &DbcManager::operationMessage, &manager,
                     [&lastMessage](const QString &message) { lastMessage = message; });
    if (!manager.loadDbc(args.at(1)))
        return failWith(lastMessage);
    if (decodeMode)
        return decode(manager);
    // The file is parsed a second time here, since only dump needs the parser's own records.
    DbcParser records;
    records.load(args.at(1));
    return dump(manager, records);
}
