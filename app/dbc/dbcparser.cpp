/*
 * Turns the text of a DBC database into messages keyed by their masked identifier, each holding
 * its signals. Bytes read from a file and bytes handed in directly take the same path: the text is
 * decoded, cut at line feeds, and each trimmed line goes by its keyword to one line parser. A BO_
 * line sets the message that the following SG_ lines join. Comment, value type and multiplexing
 * lines name their message by number instead, and take effect only if it, and any signal they
 * name, has been read before them.
 */
#include "dbc/dbcparser.h"

#include "dbc/dbctextdecoder.h"
#include "shell/regularfile.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringView>

namespace {

// Compiled once on first use; function statics are created thread-safely.
const QRegularExpression &messageExpression()
{
    static const QRegularExpression re(QStringLiteral(R"(^BO_\s+(\d+)\s+([^\s:]+)\s*:\s*(\d+)\s*(.*)$)"));
    return re;
}

const QRegularExpression &signalExpression()
{
    // Groups: 1 name, 2 multiplexing mark, 3 start bit, 4 length, 5 byte order, 6 sign, 7 factor,
    // 8 offset, 9 minimum, 10 maximum, 11 unit. parseSignalLine reads them by number, so a new
    // group shifts every later one. There is no end anchor: whatever follows the unit is ignored.
    static const QRegularExpression re(QStringLiteral(
        R"re(^SG_\s+([^\s:]+)(?:\s+([mM]\S*))?\s*:\s*(\d+)\|(\d+)@([01])([+-])\s+\(\s*([^,]+)\s*,\s*([^)]+)\)\s+\[\s*([^|]+)\s*\|\s*([^\]]+)\]\s+"([^"]*)")re"));
    return re;
}

const QRegularExpression &valueTypeExpression()
{
    static const QRegularExpression re(QStringLiteral(R"re(^SIG_VALTYPE_\s+(\d+)\s+([^\s:]+)\s*:\s*(\d+)\s*;)re"));
    return re;
}

const QRegularExpression &multiplexValuesExpression()
{
    static const QRegularExpression re(QStringLiteral(R"re(^SG_MUL_VAL_\s+(\d+)\s)re"));
    return re;
}

const QRegularExpression &branchMarkExpression()
{
    // Anchored at both ends, so "m3" yields 3 while "m3M" does not match.
    static const QRegularExpression re(QStringLiteral(R"re(^m(\d+)$)re"));
    return re;
}

const QRegularExpression &messageCommentExpression()
{
    // The greedy text group runs to the last quote followed by a semicolon, so quotes inside the
    // comment are kept.
    static const QRegularExpression re(QStringLiteral(R"re(^CM_\s+BO_\s+(\d+)\s+"(.*)"\s*;)re"));
    return re;
}

const QRegularExpression &signalCommentExpression()
{
    static const QRegularExpression re(QStringLiteral(R"re(^CM_\s+SG_\s+(\d+)\s+([^\s]+)\s+"(.*)"\s*;)re"));
    return re;
}

// The identifier of a BO_ or CM_ line: bit 31 marks a 29-bit identifier. Values of
// 2^32 or more are refused rather than wrapped.
bool readIdentifier(QStringView digits, quint32 *id, bool *extended)
{
    bool ok = false;
    // Parsed in 64 bits so that a number of 2^32 or more is still seen whole and can be refused
    // below.
    const qulonglong value = digits.toULongLong(&ok);
    if (!ok || value > 0xFFFFFFFFull)
        return false;
    *extended = (value & 0x80000000ull) != 0;
    *id = quint32(value & (*extended ? 0x1FFFFFFFull : 0x7FFull));
    // Example: 2147483904 is 0x80000100, which gives identifier 0x100 and extended true; 256 gives
    // 0x100 and extended false.
    return true;
}

// Text that is no number reads as 0.0 without a warning, so the signal line is still accepted.
double readNumber(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

QString widthText(bool extended)
{
    return extended ? QStringLiteral("extended") : QStringLiteral("standard");
}

} // namespace

bool DbcParser::load(const QString &filePath, QString *error)
{
    // Also sets the failure to Unreadable, which is what a return before parsing leaves behind.
    clear();
    RegularFile file(filePath);
    QByteArray bytes;
    if (!file.readAll(kMaxFileBytes, bytes)) {
        qWarning().noquote() << "DBC打开失败:" << filePath << file.errorString();
        // A missing or unreadable file keeps the loader's general message.
        if (error && (file.status() == RegularFile::Status::NotRegular || file.status() == RegularFile::Status::TooLarge))
            *error = file.errorString();
        return false;
    }
    file.file().close();
    return loadFromBytes(bytes, filePath);
}

// Returns true once at least one message was read; signal lines that could not be parsed do not
// change that.
bool DbcParser::loadFromBytes(const QByteArray &bytes, const QString &sourceName)
{
    clear();
    const DbcTextDecoder::Result decoded = DbcTextDecoder::decode(bytes);
    if (!decoded.ok) {
        qWarning().noquote() << "DBC text encoding is invalid or unsupported:" << sourceName;
        failure = Failure::Encoding;
        return false;
    }
    qDebug().noquote() << "DBC text encoding:" << decoded.encoding;
    if (decoded.encoding == DbcTextDecoder::kWindows1252)
        qWarning().noquote() << "DBC text is neither UTF-8 nor GB18030, read as Windows-1252:" << sourceName;

    // The trailing space belongs to each keyword: it keeps "SG_MUL_VAL_" from passing as "SG_ "
    // and "BO_TX_BU_" from passing as "BO_ ".
    static const QString kMessage = QStringLiteral("BO_ ");
    static const QString kSignal = QStringLiteral("SG_ ");
    static const QString kComment = QStringLiteral("CM_ ");
    static const QString kValueType = QStringLiteral("SIG_VALTYPE_ ");
    static const QString kMultiplexValues = QStringLiteral("SG_MUL_VAL_ ");
    const QStringView text(decoded.text);
    qsizetype start = 0;
    // The last line may lack a line feed: for the text "ab" end becomes 2 and start 3, which ends
    // the loop. With a final line feed the last pass sees an empty line that matches no keyword.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        // A CR before the LF is trimmed with the line; a lone CR ends nothing.
        const QStringView line = text.mid(start, end - start).trimmed();
        if (line.startsWith(kMessage))
            parseMessageLine(line.toString());
        else if (line.startsWith(kSignal))
            parseSignalLine(line.toString());
        else if (line.startsWith(kComment))
            parseCommentLine(line.toString());
        else if (line.startsWith(kValueType))
            parseValueTypeLine(line.toString());
        else if (line.startsWith(kMultiplexValues))
            parseMultiplexLine(line.toString());
        start = end + 1;
    }

    if (orphanSignalLines > 0)
        qWarning().noquote() << "DBC: skipped" << orphanSignalLines
                             << "signal lines that follow a BO_ line which yields no message:" << sourceName;
    qDebug().noquote() << "DBC加载完成:" << sourceName << "消息数量:" << messagesById.size();
    failure = messagesById.isEmpty() ? Failure::NoMessage : Failure::None;
    return !messagesById.isEmpty();
}

void DbcParser::clear()
{
    messagesById.clear();
    messageOrder.clear();
    currentMessageId = -1;
    orphanSignalLines = 0;
    messageLineFailed = false;
    failure = Failure::Unreadable;
}

// Takes the masked identifier, without bit 31. The pointer leads into messagesById, so it must not
// be kept across a load or clear.
const DbcMessage *DbcParser::message(quint32 id) const
{
    const auto it = messagesById.constFind(id);
    return it == messagesById.cend() ? nullptr : &it.value();
}

bool DbcParser::containsMessage(quint32 id) const
{
    return messagesById.contains(id);
}

void DbcParser::parseMessageLine(const QString &line)
{
    const QRegularExpressionMatch m = messageExpression().match(line);
    quint32 id = 0;
    bool extended = false;
    if (!m.hasMatch() || !readIdentifier(m.capturedView(1), &id, &extended)) {
        // The SG_ lines below belong to this unread message, never to the one before it.
        currentMessageId = -1;
        // Tells an unread BO_ line from the start of the file, where currentMessageId is -1 as
        // well; only signal lines after an unread one are counted as orphans.
        messageLineFailed = true;
        return;
    }
    DbcMessage message;
    message.id = id;
    message.isExtended = extended;
    message.name = m.captured(2);
    message.dlc = m.capturedView(3).toInt();
    message.transmitter = m.capturedView(4).trimmed().toString();

    // Looked up before the insert, while the old entry can still be compared. A repeated number
    // keeps its first place in messageOrder, but its whole entry is replaced, signals included.
    // Example: 256 followed by 2147483904 leaves one entry, 0x100, now extended.
    const auto existing = messagesById.constFind(id);
    if (existing == messagesById.cend()) {
        messageOrder.append(id);
    } else if (existing->isExtended != extended) {
        // One entry per number: frames of the replaced width will no longer decode.
        qWarning().noquote().nospace()
            << "DBC: " << widthText(existing->isExtended) << " message 0x" << QString::number(id, 16).toUpper()
            << " \"" << existing->name << "\" is replaced by the " << widthText(extended) << " message 0x"
            << QString::number(id, 16).toUpper() << " \"" << message.name << "\" of the same number";
    }
    messagesById.insert(id, message);
    currentMessageId = id;
    messageLineFailed = false;
}

void DbcParser::parseSignalLine(const QString &line)
{
    if (currentMessageId < 0) {
        if (messageLineFailed)
            ++orphanSignalLines;
        return;
    }
    const QRegularExpressionMatch m = signalExpression().match(line);
    if (!m.hasMatch()) {
        qWarning().noquote() << "无法解析DBC信号:" << line;
        return;
    }
    DbcSignal signal;
    signal.name = m.captured(1);
    signal.startBit = m.capturedView(3).toInt();
    signal.length = m.capturedView(4).toInt();
    signal.byteOrder = m.capturedView(5) == u"1" ? 1 : 0;
    signal.isSigned = m.capturedView(6) == u"-";
    signal.factor = readNumber(m.capturedView(7));
    signal.offset = readNumber(m.capturedView(8));
    signal.minimum = readNumber(m.capturedView(9));
    signal.maximum = readNumber(m.capturedView(10));
    signal.unit = m.captured(11);

    const auto it = messagesById.find(quint32(currentMessageId));
    if (it == messagesById.end())
        return;
    // "M" marks the multiplexer and "m3" gives branch value 3. Without a mark both fields keep
    // their defaults. A branch number too large for 64 bits fails the conversion and counts as
    // extended multiplexing.
    const QString mark = m.captured(2);
    if (mark == u"M") {
        signal.isMultiplexer = true;
    } else if (!mark.isEmpty()) {
        const QRegularExpressionMatch branch = branchMarkExpression().match(mark);
        bool ok = false;
        const qint64 value = branch.hasMatch() ? branch.capturedView(1).toLongLong(&ok) : -1;
        if (ok && value >= 0)
            signal.multiplexValue = value;
        else
            it->extendedMultiplexing = true;  // "m3M" and other marks of extended multiplexing
    }
    it->signalOrder.append(signal.name);
    it->signalsByName.insert(signal.name, signal);
}

// Group 1 of the expression must be the identifier. A failed match gives null, so callers may pass
// their match unchecked.
DbcMessage *DbcParser::messageOf(const QRegularExpressionMatch &m)
{
    quint32 id = 0;
    bool extended = false;
    if (!m.hasMatch() || !readIdentifier(m.capturedView(1), &id, &extended))
        return nullptr;
    const auto it = messagesById.find(id);
    return it == messagesById.end() ? nullptr : &*it;
}

void DbcParser::parseCommentLine(const QString &line)
{
    QRegularExpressionMatch m = messageCommentExpression().match(line);
    if (m.hasMatch()) {
        if (DbcMessage *message = messageOf(m))
            message->comment = m.captured(2);
        return;
    }
    // Comments on anything but a message or signal match neither form and end at the null check.
    m = signalCommentExpression().match(line);
    DbcMessage *message = messageOf(m);
    if (!message)
        return;
    const auto signal = message->signalsByName.find(m.captured(2));
    if (signal != message->signalsByName.end())
        signal->comment = m.captured(3);
}

void DbcParser::parseValueTypeLine(const QString &line)
{
    const QRegularExpressionMatch m = valueTypeExpression().match(line);
    DbcMessage *message = messageOf(m);
    if (!message)
        return;
    const auto signal = message->signalsByName.find(m.captured(2));
    if (signal == message->signalsByName.end())
        return;
    // Example: type 1 on a 32-bit signal is stored, while on a 16-bit signal it only warns. Type 0
    // fits any length; types other than 0, 1 and 2 have no width here and are refused.
    const int type = m.capturedView(3).toInt();
    // An IEEE value needs exactly its width; any other length stays an integer, as before.
    const int width = type == 1 ? 32 : type == 2 ? 64 : 0;
    if (type == 0 || (width != 0 && signal->length == width)) {
        signal->valueType = type;
        return;
    }
    qWarning().noquote().nospace() << "DBC: value type " << type << " of signal " << signal->name << " (" << signal->length
                                   << " bits) is not read; the signal stays an integer";
}

// One such line is enough to flag the message; the value ranges it lists are not read.
void DbcParser::parseMultiplexLine(const QString &line)
{
    if (DbcMessage *message = messageOf(multiplexValuesExpression().match(line)))
        message->extendedMultiplexing = true;
}
