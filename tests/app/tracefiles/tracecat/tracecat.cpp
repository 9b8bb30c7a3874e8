// tracecat read FILE          one JSON object per frame and line, in file order
// tracecat write FILE         JSON lines from standard input into FILE
// tracecat convert IN OUT     IN into OUT
// Formats are chosen by suffix. On failure: nothing on standard output, the error on
// standard error, exit status 1.

#include "cantraceio.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Returns 1 so that a command can print its error and leave with a single return. The text goes
// out as UTF-8 whatever the locale, and the line break is added here, so messages come without
// one.
int failWith(const QString &message)
{
    std::fputs(message.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    return 1;
}

const char *boolText(bool b)
{
    return b ? "true" : "false";
}

// Written by hand so 64-bit numbers keep every digit.
std::string jsonLine(const CanFrame &f)
{
    std::string s;
    // Only a starting capacity that saves regrowth. The string still grows when a long payload
    // needs more.
    s.reserve(400);
    s += "{\"timestampUs\":" + std::to_string(f.timestampUs);
    s += ",\"canId\":" + std::to_string(f.canId);
    s += ",\"usbSeq\":" + std::to_string(f.usbSeq);
    s += ",\"txTrackId\":" + std::to_string(f.txTrackId);
    s += ",\"channel\":" + std::to_string(f.channel);
    s += ",\"status\":" + std::to_string(f.status);
    // std::to_string has no overload for 8-bit integers, so a quint8 is promoted to int and prints
    // as a number, not as a character.
    s += ",\"tec\":" + std::to_string(f.tec);
    s += ",\"rec\":" + std::to_string(f.rec);
    s += ",\"nodeState\":" + std::to_string(f.nodeState);
    s += ",\"errorCode\":" + std::to_string(f.errorCode);
    s += ",\"direction\":" + std::to_string(f.direction);
    s += ",\"dlc\":" + std::to_string(f.dlc);
    s += ",\"rawDlc\":" + std::to_string(f.rawDlc);
    s += std::string(",\"isExtended\":") + boolText(f.isExtended);
    s += std::string(",\"isFd\":") + boolText(f.isFd);
    s += std::string(",\"isBrs\":") + boolText(f.isBrs);
    s += std::string(",\"isEsi\":") + boolText(f.isEsi);
    s += std::string(",\"isRtr\":") + boolText(f.isRtr);
    s += std::string(",\"isError\":") + boolText(f.isError);
    s += std::string(",\"hasControllerState\":") + boolText(f.hasControllerState);
    // The payload becomes upper-case hex without separators, so the bytes 01 FF give "01FF" and an
    // empty payload gives "". The closing line break belongs to the line, which lets readCommand
    // simply join the results.
    s += ",\"data\":\"" + f.data.toHex().toUpper().toStdString() + "\"}\n";
    return s;
}

// Fills f from one JSON line. A key that is absent or of the wrong type leaves the value f came in
// with, so the caller must hand over a fresh frame. The error text is set only when the result is
// false.
bool frameFromJson(const QByteArray &line, CanFrame &f, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    // This turns away broken JSON and also valid JSON of another kind, such as an array.
    if (!doc.isObject()) {
        error = QStringLiteral("not a JSON object: ") + parseError.errorString();
        return false;
    }
    const QJsonObject o = doc.object();
    // JSON numbers go through double in Qt; take the 64-bit timestamp from the text itself.
    static const QRegularExpression timestamp(QStringLiteral("\"timestampUs\"\\s*:\\s*(\\d+)"));
    // The pattern runs over the raw text, so a value above 2^53, where a double starts to lose
    // digits, arrives whole. A quoted or negative number does not match and leaves the timestamp
    // as it was.
    const QRegularExpressionMatch m = timestamp.match(QString::fromUtf8(line));
    if (m.hasMatch())
        f.timestampUs = m.captured(1).toULongLong();
    auto integer = [&](const char *key, qint64 fallback) { return o.value(QLatin1String(key)).toInteger(fallback); };
    auto flag = [&](const char *key, bool fallback) { return o.value(QLatin1String(key)).toBool(fallback); };
    f.canId = quint32(integer("canId", f.canId));
    f.usbSeq = quint32(integer("usbSeq", f.usbSeq));
    f.txTrackId = quint32(integer("txTrackId", f.txTrackId));
    f.channel = qint32(integer("channel", f.channel));
    f.status = qint32(integer("status", f.status));
    f.tec = quint8(integer("tec", f.tec));
    f.rec = quint8(integer("rec", f.rec));
    f.nodeState = quint8(integer("nodeState", f.nodeState));
    f.errorCode = quint8(integer("errorCode", f.errorCode));
    f.direction = quint8(integer("direction", f.direction));
    f.dlc = quint8(integer("dlc", f.dlc));
    f.rawDlc = quint8(integer("rawDlc", f.rawDlc));
    f.isExtended = flag("isExtended", f.isExtended);
    f.isFd = flag("isFd", f.isFd);
    f.isBrs = flag("isBrs", f.isBrs);
    f.isEsi = flag("isEsi", f.isEsi);
    f.isRtr = flag("isRtr", f.isRtr);
    f.isError = flag("isError", f.isError);
    f.hasControllerState = flag("hasControllerState", f.hasControllerState);
    // Unlike the other fields, the payload is always replaced: a missing key gives an empty one.
    // dlc is not derived from it, so the line has to state both.
    f.data = QByteArray::fromHex(o.value(QLatin1String("data")).toString().toLatin1());
    return true;
}

int readCommand(const QString &path)
{
    const CanTraceResult result = CanTraceIo::read(path);
    if (!result.ok())
        return failWith(result.error);
    // Output starts only after the whole file has been read without error, which keeps standard
    // output empty on failure.
    std::string out;
    for (const CanFrame &frame : result.frames)
        out += jsonLine(frame);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// Parses all of standard input before the file is touched, so one bad line ends the command with
// FILE as it was.
int writeCommand(const QString &path)
{
    QList<CanFrame> frames;
    std::string text;
    while (std::getline(std::cin, text)) {
        // Trimming also drops the carriage return that std::getline leaves on CR LF input, and
        // turns a line of blanks into an empty one to skip.
        const QByteArray line = QByteArray::fromStdString(text).trimmed();
        if (line.isEmpty())
            continue;
        // A new frame for each line: a reused one would pass its values on to later lines that
        // leave keys out.
        CanFrame frame;
        QString error;
        if (!frameFromJson(line, frame, error))
            return failWith(error);
        frames.append(frame);
    }
    const CanTraceResult result = CanTraceIo::write(path, frames);
    return result.ok() ? 0 : failWith(result.error);
}

int convertCommand(const QString &in, const QString &out)
{
    const CanTraceResult read = CanTraceIo::read(in);
    if (!read.ok())
        return failWith(read.error);
    const CanTraceResult written = CanTraceIo::write(out, read.frames);
    return written.ok() ? 0 : failWith(written.error);
}

} // namespace

// The argument count has to match exactly, so a known command with a missing or extra argument
// ends in the usage text and status 1.
int main(int argc, char **argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == QLatin1String("read") && argc == 3)
        return readCommand(QString::fromLocal8Bit(argv[2]));
    if (command == QLatin1String("write") && argc == 3)
        return writeCommand(QString::fromLocal8Bit(argv[2]));
    if (command == QLatin1String("convert") && argc == 4)
        return convertCommand(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    return failWith(QStringLiteral("usage: tracecat read FILE | write FILE | convert IN OUT"));
}
