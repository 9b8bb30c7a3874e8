// isotpcat TXID RXID HEX
//
// Runs one UDS request (identifiers as hex, 11-bit; HEX the payload without blanks) through
// the workbench's UDS client with its production timers, as the UDS page's Send does.
// Every frame the client sends is printed at once as {"canId": N, "data": "HEX"} (eight
// bytes with the padding); the peer's frames arrive on standard input as the same JSON lines.
// When the transaction ends: {"result": TEXT, "response": "HEX"} with the final sentence and
// the response payload, exit 0 on a positive response and 1 otherwise.

#include "workbenchmanager.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kTimeoutMs = 1000; // the UDS page's default

void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray jsonString(const QString &text)
{
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool frameFromJson(const QByteArray &line, CanFrame &frame)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const QJsonValue id = o.value("canId");
    const QJsonValue data = o.value("data");
    if (!id.isDouble() || !data.isString())
        return false;
    const double value = id.toDouble();
    if (value < 0 || value > 0x1FFFFFFF || value != double(quint32(value)))
        return false;
    const QByteArray bytes = QByteArray::fromHex(data.toString().toLatin1());
    if (bytes.size() > 64)
        return false;
    frame.canId = quint32(value);
    frame.isExtended = frame.canId > 0x7FF;
    frame.dlc = quint8(bytes.size());
    frame.data = bytes;
    frame.direction = 0;
    frame.channel = 0;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fputs("usage: isotpcat TXID RXID HEX\n", stderr);
        return 1;
    }

    WorkbenchManager workbench;
    workbench.frameSender = [](quint32 id, bool, QByteArray data) {
        printLine("{\"canId\": " + QByteArray::number(id) + ", \"data\": \"" + data.toHex().toUpper() + "\"}");
        return true;
    };
    workbench.setConnection(true, false, 0);

    bool done = false;
    int exitCode = 1;
    QObject::connect(&workbench, &WorkbenchManager::udsLog, [&](const QString &message) {
        if (workbench.isUdsBusy() || done)
            return;
        done = true;
        const QByteArray response = workbench.lastUdsResponse();
        const bool positive = !response.isEmpty() && quint8(response.at(0)) != 0x7F;
        exitCode = positive ? 0 : 1;
        printLine("{\"result\": " + jsonString(message) + ", \"response\": \"" + response.toHex().toUpper() + "\"}");
        QCoreApplication::exit(exitCode);
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false); // the peer went quiet for good; the client's timers decide
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        QList<CanFrame> batch;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            CanFrame frame;
            if (!line.isEmpty() && frameFromJson(line, frame))
                batch.append(frame);
            else if (!line.isEmpty())
                std::fprintf(stderr, "isotpcat: ignored input line: %s\n", line.constData());
        }
        if (!batch.isEmpty())
            workbench.receiveFrames(batch);
    });

    workbench.request(args.at(1), args.at(2), false, args.at(3), kTimeoutMs);
    if (done)
        return exitCode; // refused before anything was sent
    return app.exec();
}
