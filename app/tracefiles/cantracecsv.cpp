#include "cantracecsv.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include <limits>

namespace {

// Longest line the reader accepts; real rows are far below 1 KiB.
constexpr qsizetype kMaxLineLength = 65536;
constexpr quint64 kMaxHours = 5124095575ull;  // the largest clock time that fits 64-bit microseconds
const char kHeader[] = "Timestamp(us),Direction,Channel,CAN ID,Type,DLC,Data,RawDLC";

const QRegularExpression &clockPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+):([0-5]\\d):([0-5]\\d)(?:\\.(\\d{1,6}))?$"));
    return pattern;
}

const QStringList &keys()
{
    static const QStringList list = {
        QStringLiteral("timestamp(us)"), QStringLiteral("direction"), QStringLiteral("channel"),
        QStringLiteral("canid"), QStringLiteral("type"), QStringLiteral("dlc"),
        QStringLiteral("data"), QStringLiteral("rawdlc"), QStringLiteral("count"),
    };
    return list;
}

bool parseDecimal(QStringView text, quint64 &value, quint64 max = std::numeric_limits<quint64>::max())
{
    if (text.isEmpty())
        return false;
    quint64 v = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < '0' || u > '9')
            return false;
        if (v > (max - (u - '0')) / 10)
            return false;
        v = v * 10 + (u - '0');
    }
    value = v;
    return true;
}

int hexDigit(char16_t u)
{
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

bool parseHex32(QStringView text, quint32 &value)
{
    if (text.isEmpty())
        return false;
    quint64 v = 0;
    for (QChar c : text) {
        const int d = hexDigit(c.unicode());
        if (d < 0)
            return false;
        v = v * 16 + quint64(d);
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = quint32(v);
    return true;
}

void writeFrameFields(QTextStream &out, const CanFrame &frame)
{
    out << QString::number(frame.timestampUs) << (frame.direction == 1 ? ",Tx," : ",Rx,")
        << QString::number(frame.channel + 1) << ",0x" << QString::number(frame.canId, 16).toUpper() << ','
        << CanTraceCsv::frameType(frame) << ',' << QString::number(frame.dlc) << ','
        << QString::fromLatin1(frame.data.toHex(' ').toUpper()) << ',' << QString::number(frame.rawDlc);
}

// Both CSV files: UTF-8 with a byte order mark, the header (and its end), one row per item.
template<typename Row, typename RowWriter>
CanTraceResult writeRows(const QString &path, const QList<Row> &rows, const char *headerEnd, RowWriter writeRow)
{
    if (rows.isEmpty())
        return CanTraceResult::failure(CanTraceCsv::tr("没有可导出的报文"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return CanTraceResult::failure(CanTraceCsv::tr("保存数据失败：%1").arg(file.errorString()));
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    out.setGenerateByteOrderMark(true);
    out << kHeader << headerEnd;
    for (const Row &row : rows)
        writeRow(out, row);
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit())
        return CanTraceResult::failure(CanTraceCsv::tr("保存数据失败：%1").arg(file.errorString()));
    return CanTraceResult::written(rows.size());
}

bool splitCsv(const QString &line, QList<QString> &fields)
{
    QString buffer;
    bool inQuotes = false;
    bool closed = false;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && line[i + 1] == QLatin1Char('"')) {
                    buffer += c;
                    ++i;
                } else {
                    inQuotes = false;
                    closed = true;
                }
            } else {
                buffer += c;
            }
        } else if (c == QLatin1Char(',')) {
            fields.append(buffer.trimmed());
            buffer.clear();
            closed = false;
        } else if (closed) {
            if (!c.isSpace())
                return false;
        } else if (c == QLatin1Char('"')) {
            if (!buffer.trimmed().isEmpty())
                return false;
            buffer.clear();
            inQuotes = true;
        } else {
            buffer += c;
        }
    }
    if (inQuotes)
        return false;
    fields.append(buffer.trimmed());
    return true;
}

bool isAggregateHeader(const QHash<QString, int> &columns)
{
    if (columns.size() != keys().size())
        return false;
    for (const QString &key : keys()) {
        if (!columns.contains(key))
            return false;
    }
    return true;
}

// The index of the column of the latest listed alias that is present, or -1.
int lookup(const QHash<QString, int> &columns, std::initializer_list<const char *> aliases)
{
    int index = -1;
    for (const char *alias : aliases)
        index = columns.value(QLatin1String(alias), index);
    return index;
}

} // namespace

QString CanTraceCsv::frameType(const CanFrame &frame)
{
    QString text = frame.isExtended ? QStringLiteral("Ext") : QStringLiteral("Std");
    if (frame.isError) text += QStringLiteral(" Error");
    if (frame.isFd) text += QStringLiteral(" FD");
    if (frame.isRtr) text += QStringLiteral(" RTR");
    if (frame.isBrs) text += QStringLiteral(" BRS");
    if (frame.isEsi) text += QStringLiteral(" ESI");
    return text;
}

CanTraceResult CanTraceCsv::write(const QString &path, const QList<CanFrame> &frames)
{
    return writeRows(path, frames, "\n", [](QTextStream &out, const CanFrame &frame) {
        writeFrameFields(out, frame);
        out << '\n';
    });
}

CanTraceResult CanTraceCsv::writeAggregate(const QString &path, const QList<CanTraceAggregateRow> &rows)
{
    return writeRows(path, rows, ",Count\n", [](QTextStream &out, const CanTraceAggregateRow &row) {
        writeFrameFields(out, row.frame);
        out << ',' << QString::number(row.count) << '\n';
    });
}

CanTraceResult CanTraceCsv::read(const QString &path, AggregateSummaries policy)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return CanTraceResult::failure(tr("打开数据失败：%1").arg(file.errorString()));
    return read(file, policy, kTraceFrameLimit);
}

CanTraceResult CanTraceCsv::read(QIODevice &device, AggregateSummaries policy, qint64 frameLimit)
{
    QTextStream in(&device);
    in.setEncoding(QStringConverter::Utf8);
    qint64 lineNumber = 0;
    QString line;
    QList<QString> fields;

    // The header is the first line that is not blank.
    bool haveHeader = false;
    while (in.readLineInto(&line, kMaxLineLength + 1)) {
        ++lineNumber;
        if (line.size() > kMaxLineLength)
            return CanTraceResult::failure(tr("CSV 表头格式错误"));
        if (line.trimmed().isEmpty())
            continue;
        if (!splitCsv(line, fields))
            return CanTraceResult::failure(tr("CSV 表头格式错误"));
        haveHeader = true;
        break;
    }
    QHash<QString, int> columns;
    for (int i = 0; i < fields.size(); ++i)
        columns.insert(fields[i].trimmed().toLower().remove(QLatin1Char(' ')), i);
    if (haveHeader && policy == RejectAggregateSummaries && isAggregateHeader(columns))
        return CanTraceResult::failure(tr("这是聚合结果 CSV，请导入通过“完整报文”导出的文件。"));

    const int colTime = lookup(columns, {"time", "timestamp", "timestamp(us)"});
    const int colDir = lookup(columns, {"dir", "direction"});
    const int colChannel = lookup(columns, {"ch", "channel"});
    const int colId = lookup(columns, {"id", "canid"});
    const int colType = lookup(columns, {"type"});
    const int colDlc = lookup(columns, {"dlc"});
    const int colData = lookup(columns, {"data(hex)", "data"});
    const int colStatus = lookup(columns, {"status"});
    const int colRawDlc = lookup(columns, {"rawdlc"});
    if (colTime < 0 || colDir < 0 || colChannel < 0 || colId < 0 || colType < 0 || colDlc < 0 || colData < 0)
        return CanTraceResult::failure(tr("CSV 缺少时间、方向、通道、CAN ID、类型、DLC 或数据列"));
    const int highest = std::max({colTime, colDir, colChannel, colId, colType, colDlc, colData, colStatus, colRawDlc});

    QList<CanFrame> frames;
    while (in.readLineInto(&line, kMaxLineLength + 1)) {
        ++lineNumber;
        auto lineFailure = [&](const QString &message) {
            return CanTraceResult::failure(tr("CSV 第 %1 行：%2").arg(lineNumber).arg(message));
        };
        if (line.size() > kMaxLineLength)
            return lineFailure(tr("列数或引号格式错误"));
        if (line.trimmed().isEmpty())
            continue;
        fields.clear();
        if (!splitCsv(line, fields) || fields.size() <= highest)
            return lineFailure(tr("列数或引号格式错误"));

        CanFrame frame;
        QString message;
        // Every check runs; the message of the last one that fails is reported.
        const QString &time = fields[colTime];
        if (!parseDecimal(time, frame.timestampUs)) {
            const QRegularExpressionMatch m = clockPattern().match(time);
            quint64 hours = 0;
            if (m.hasMatch() && parseDecimal(m.capturedView(1), hours) && hours <= kMaxHours) {
                const quint64 minutes = m.capturedView(2).toULongLong();
                const quint64 seconds = m.capturedView(3).toULongLong();
                const QString fraction = m.captured(4).leftJustified(6, QLatin1Char('0'));
                frame.timestampUs = (hours * 3600 + minutes * 60 + seconds) * 1000000 + fraction.toULongLong();
            } else {
                message = tr("时间格式错误");
            }
        }

        const QString &dir = fields[colDir];
        if (dir.compare(QLatin1String("Rx"), Qt::CaseInsensitive) == 0 || dir.contains(QStringLiteral("接收"))) {
            frame.direction = 0;
        } else if (dir.compare(QLatin1String("Tx"), Qt::CaseInsensitive) == 0 || dir.contains(QStringLiteral("发送"))) {
            frame.direction = 1;
            frame.status = dir.contains(QStringLiteral("失败")) ? TxStatus::SendFailed
                : dir.contains(QStringLiteral("中"))            ? TxStatus::AwaitingAck
                                                                : TxStatus::Sent;
        } else {
            message = tr("方向必须是 Rx 或 Tx");
        }

        quint64 channel = 0;
        if (parseDecimal(fields[colChannel], channel, 1000) && channel >= 1 && channel <= 256)
            frame.channel = qint32(channel - 1);
        else
            message = tr("通道必须在 1 到 256 之间");

        QStringView id = fields[colId];
        if (id.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            id = id.mid(2);
        if (!parseHex32(id, frame.canId))
            message = tr("CAN ID 格式错误");

        const QString &type = fields[colType];
        frame.isExtended = type.contains(QLatin1String("Ext"), Qt::CaseInsensitive) || type.contains(QStringLiteral("扩展"));
        frame.isFd = type.contains(QLatin1String("FD"), Qt::CaseInsensitive);
        frame.isRtr = type.contains(QLatin1String("RTR"), Qt::CaseInsensitive) || type.contains(QStringLiteral("远程"));
        frame.isBrs = type.contains(QLatin1String("BRS"), Qt::CaseInsensitive);
        frame.isEsi = type.contains(QLatin1String("ESI"), Qt::CaseInsensitive);
        frame.isError = type.contains(QLatin1String("Err"), Qt::CaseInsensitive) || type.contains(QStringLiteral("错误"));
        if (frame.canId > (frame.isExtended ? 0x1FFFFFFFu : 0x7FFu))
            message = tr("CAN ID 超出帧类型范围");

        quint64 length = 0;
        if (!parseDecimal(fields[colDlc], length, 1000)) {
            length = 0;
            message = tr("DLC 超出范围");
        } else if (length > (frame.isFd ? 64u : 8u)) {
            message = tr("DLC 超出范围");
        } else {
            frame.dlc = quint8(length);
        }

        if (colRawDlc >= 0 && !fields[colRawDlc].isEmpty()) {
            quint64 raw = 0;
            if (parseDecimal(fields[colRawDlc], raw, 1000) && (raw <= 15 || raw == 255))
                frame.rawDlc = quint8(raw);
            else
                message = tr("原始 DLC 编码无效");
        }

        QByteArray hex;
        hex.reserve(fields[colData].size());
        bool hexOk = true;
        for (QChar c : std::as_const(fields[colData])) {
            if (c.isSpace())
                continue;
            if (hexDigit(c.unicode()) < 0)
                hexOk = false;
            hex.append(char(c.unicode() & 0x7F));
        }
        if (!hexOk || hex.size() % 2 != 0)
            message = tr("数据必须是完整的十六进制字节");
        else
            frame.data = QByteArray::fromHex(hex);

        if (quint64(frame.data.size()) != length && !(frame.isRtr && frame.data.isEmpty()))
            message = tr("数据长度与 DLC 不一致");

        if (colStatus >= 0 && frame.direction == 1) {
            quint64 status = 0;
            if (parseDecimal(fields[colStatus], status, 1000) && status <= 4)
                frame.status = int(status);
            else
                message = tr("发送状态必须在 0 到 4 之间");
        }

        if (!message.isEmpty())
            return lineFailure(message);
        if (frames.size() >= frameLimit)
            return CanTraceResult::failure(tr("CSV 超过 1000 万帧上限"));
        frames.append(std::move(frame));
    }
    if (in.status() != QTextStream::Ok)
        return CanTraceResult::failure(tr("读取 CSV 失败"));
    if (frames.isEmpty())
        return CanTraceResult::failure(tr("CSV 中没有可导入的报文"));
    return CanTraceResult::read(std::move(frames));
}
