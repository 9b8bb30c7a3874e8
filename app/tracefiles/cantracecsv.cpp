#include "tracefiles/cantracecsv.h"

#include "shell/regularfile.h"
#include "tracefiles/earlywriteback.h"
#include "tracefiles/orderedruns.h"
#include "tracefiles/texttracereader.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QVarLengthArray>
#include <QtAlgorithms>
#include <QtEndian>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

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

inline char16_t unit(QChar c) { return c.unicode(); }
inline char16_t unit(char c) { return uchar(c); }
inline bool blank(QChar c) { return c.isSpace(); }
inline bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The fields of a row: UTF-16 views of a row outside ASCII, byte views of an ASCII row.
using TextFields = QVarLengthArray<QStringView, 16>;
using ByteFields = QVarLengthArray<QByteArrayView, 16>;

template<typename View>
inline bool parseDecimal(View text, quint64 &value, quint64 max = std::numeric_limits<quint64>::max())
{
    if (text.isEmpty())
        return false;
    // Up to 19 digits cannot wrap: the bound is checked once at the end.
    if (text.size() <= 19) {
        quint64 v = 0;
        for (auto c : text) {
            const quint64 d = quint64(unit(c)) - '0';
            if (d > 9)
                return false;
            v = v * 10 + d;
        }
        if (v > max)
            return false;
        value = v;
        return true;
    }
    // v * 10 + d stays within max while v is below max / 10, or equal to it with d up to max % 10.
    const quint64 limit = max / 10;
    const quint64 lastDigit = max % 10;
    quint64 v = 0;
    for (auto c : text) {
        const char16_t u = unit(c);
        if (u < '0' || u > '9')
            return false;
        const quint64 d = u - '0';
        if (v > limit || (v == limit && d > lastDigit))
            return false;
        v = v * 10 + d;
    }
    value = v;
    return true;
}

struct HexTable
{
    qint8 value[128];
    constexpr HexTable() : value()
    {
        for (int c = 0; c < 128; ++c)
            value[c] = c >= '0' && c <= '9' ? qint8(c - '0')
                : c >= 'a' && c <= 'f'      ? qint8(c - 'a' + 10)
                : c >= 'A' && c <= 'F'      ? qint8(c - 'A' + 10)
                                            : qint8(-1);
    }
};
constexpr HexTable kHex;

int hexDigit(char16_t u)
{
    return u < 128 ? kHex.value[u] : -1;
}

template<typename View>
bool parseHex32(View text, quint32 &value)
{
    if (text.isEmpty())
        return false;
    quint64 v = 0;
    for (auto c : text) {
        const int d = hexDigit(unit(c));
        if (d < 0)
            return false;
        v = v * 16 + quint64(d);
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = quint32(v);
    return true;
}

QString toText(QStringView text) { return text.toString(); }
QString toText(QByteArrayView text) { return QString::fromLatin1(text); }

// ASCII case-insensitive equality with a lower-case name.
bool sameName(QByteArrayView text, QByteArrayView lowerName)
{
    if (text.size() != lowerName.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if ((text[i] | 0x20) != lowerName[i])
            return false;
    }
    return true;
}

// The direction: Rx or Tx in any case, or a Chinese word that holds 接收 or 发送.
struct Direction
{
    bool rx = false;
    bool tx = false;
    int txStatus = TxStatus::Sent;
};

Direction direction(QStringView dir)
{
    Direction d;
    if (dir.compare(QLatin1String("Rx"), Qt::CaseInsensitive) == 0 || dir.contains(QStringLiteral("接收"))) {
        d.rx = true;
    } else if (dir.compare(QLatin1String("Tx"), Qt::CaseInsensitive) == 0 || dir.contains(QStringLiteral("发送"))) {
        d.tx = true;
        d.txStatus = dir.contains(QStringLiteral("失败")) ? TxStatus::SendFailed
            : dir.contains(QStringLiteral("中"))           ? TxStatus::AwaitingAck
                                                           : TxStatus::Sent;
    }
    return d;
}

Direction direction(QByteArrayView dir)
{
    Direction d;
    d.rx = sameName(dir, "rx");
    d.tx = !d.rx && sameName(dir, "tx");
    return d;
}

// The type flags: each name anywhere in the field, in any case (Chinese names as well).
void typeFlags(QStringView type, CanFrame &frame)
{
    frame.isExtended = type.contains(QLatin1String("Ext"), Qt::CaseInsensitive) || type.contains(QStringLiteral("扩展"));
    frame.isFd = type.contains(QLatin1String("FD"), Qt::CaseInsensitive);
    frame.isRtr = type.contains(QLatin1String("RTR"), Qt::CaseInsensitive) || type.contains(QStringLiteral("远程"));
    frame.isBrs = type.contains(QLatin1String("BRS"), Qt::CaseInsensitive);
    frame.isEsi = type.contains(QLatin1String("ESI"), Qt::CaseInsensitive);
    frame.isError = type.contains(QLatin1String("Err"), Qt::CaseInsensitive) || type.contains(QStringLiteral("错误"));
}

// The same search in one pass over an ASCII field.
void typeFlags(QByteArrayView type, CanFrame &frame)
{
    if (type == QByteArrayView("Std"))
        return;
    if (type == QByteArrayView("Ext")) {
        frame.isExtended = true;
        return;
    }
    const qsizetype n = type.size();
    const char *t = type.data();
    const auto at = [&](qsizetype i, const char *lower) {
        for (qsizetype k = 0; lower[k]; ++k) {
            if (i + k >= n || (t[i + k] | 0x20) != lower[k])
                return false;
        }
        return true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        switch (t[i] | 0x20) {
        case 'e':
            frame.isExtended = frame.isExtended || at(i, "ext");
            frame.isEsi = frame.isEsi || at(i, "esi");
            frame.isError = frame.isError || at(i, "err");
            break;
        case 'f':
            frame.isFd = frame.isFd || at(i, "fd");
            break;
        case 'r':
            frame.isRtr = frame.isRtr || at(i, "rtr");
            break;
        case 'b':
            frame.isBrs = frame.isBrs || at(i, "brs");
            break;
        default:
            break;
        }
    }
}

// The data field: hex digits with blanks anywhere, decoded straight into the frame's bytes.
template<typename View>
bool hexData(View text, QByteArray &data)
{
    const qsizetype n = text.size();
    // The written form first: pairs of digits with one space between.
    if ((n + 1) % 3 == 0) {
        QByteArray bytes((n + 1) / 3, Qt::Uninitialized);
        char *out = bytes.data();
        bool plain = true;
        for (qsizetype i = 0; i < n && plain; i += 3) {
            const int high = hexDigit(unit(text[i]));
            const int low = hexDigit(unit(text[i + 1]));
            plain = high >= 0 && low >= 0 && (i + 2 == n || unit(text[i + 2]) == ' ');
            *out++ = char(high * 16 + low);
        }
        if (plain) {
            data = std::move(bytes);
            return true;
        }
    }
    qsizetype digits = 0;
    bool ok = true;
    for (auto c : text) {
        if (blank(c))
            continue;
        ok = ok && hexDigit(unit(c)) >= 0;
        ++digits;
    }
    if (!ok || digits % 2 != 0)
        return false;
    if (digits == 0)
        return true;
    QByteArray bytes(digits / 2, Qt::Uninitialized);
    char *out = bytes.data();
    int high = -1;
    for (auto c : text) {
        if (blank(c))
            continue;
        const int d = hexDigit(unit(c));
        if (high < 0) {
            high = d;
        } else {
            *out++ = char(high * 16 + d);
            high = -1;
        }
    }
    data = std::move(bytes);
    return true;
}

struct Columns
{
    int time = -1, dir = -1, channel = -1, id = -1, type = -1, dlc = -1, data = -1, status = -1, rawDlc = -1;
};

// One row's frame; every check runs, and the message of the last one that fails is returned.
template<typename View, typename Fields>
QString parseRow(const Fields &fields, const Columns &col, CanFrame &frame)
{
    QString message;
    const View time = fields[col.time];
    if (!parseDecimal(time, frame.timestampUs)) {
        const QString clock = toText(time);
        const QRegularExpressionMatch m = clockPattern().match(clock);
        quint64 hours = 0;
        if (m.hasMatch() && parseDecimal(m.capturedView(1), hours) && hours <= kMaxHours) {
            const quint64 minutes = m.capturedView(2).toULongLong();
            const quint64 seconds = m.capturedView(3).toULongLong();
            const QString fraction = m.captured(4).leftJustified(6, QLatin1Char('0'));
            frame.timestampUs = (hours * 3600 + minutes * 60 + seconds) * 1000000 + fraction.toULongLong();
        } else {
            message = CanTraceCsv::tr("时间格式错误");
        }
    }

    const Direction dir = direction(fields[col.dir]);
    if (dir.rx) {
        frame.direction = 0;
    } else if (dir.tx) {
        frame.direction = 1;
        frame.status = dir.txStatus;
    } else {
        message = CanTraceCsv::tr("方向必须是 Rx 或 Tx");
    }

    quint64 channel = 0;
    if (parseDecimal(fields[col.channel], channel, 1000) && channel >= 1 && channel <= 256)
        frame.channel = qint32(channel - 1);
    else
        message = CanTraceCsv::tr("通道必须在 1 到 256 之间");

    View id = fields[col.id];
    if (id.size() >= 2 && unit(id[0]) == '0' && (unit(id[1]) | 0x20) == 'x')
        id = id.sliced(2);
    if (!parseHex32(id, frame.canId))
        message = CanTraceCsv::tr("CAN ID 格式错误");

    typeFlags(fields[col.type], frame);
    if (frame.canId > (frame.isExtended ? 0x1FFFFFFFu : 0x7FFu))
        message = CanTraceCsv::tr("CAN ID 超出帧类型范围");

    quint64 length = 0;
    if (!parseDecimal(fields[col.dlc], length, 1000)) {
        length = 0;
        message = CanTraceCsv::tr("DLC 超出范围");
    } else if (length > (frame.isFd ? 64u : 8u)) {
        message = CanTraceCsv::tr("DLC 超出范围");
    } else {
        frame.dlc = quint8(length);
    }

    if (col.rawDlc >= 0 && !fields[col.rawDlc].isEmpty()) {
        quint64 raw = 0;
        if (parseDecimal(fields[col.rawDlc], raw, 1000) && (raw <= 15 || raw == 255))
            frame.rawDlc = quint8(raw);
        else
            message = CanTraceCsv::tr("原始 DLC 编码无效");
    }

    if (!hexData(fields[col.data], frame.data))
        message = CanTraceCsv::tr("数据必须是完整的十六进制字节");

    if (quint64(frame.data.size()) != length && !(frame.isRtr && frame.data.isEmpty()))
        message = CanTraceCsv::tr("数据长度与 DLC 不一致");

    if (col.status >= 0 && frame.direction == 1) {
        quint64 status = 0;
        if (parseDecimal(fields[col.status], status, 1000) && status <= 4)
            frame.status = int(status);
        else
            message = CanTraceCsv::tr("发送状态必须在 0 到 4 之间");
    }
    return message;
}

// "Std" or "Ext" and then each flag, as frameType() spells them.
char *putType(char *out, const CanFrame &frame)
{
    using TextTrace::put;
    out = frame.isExtended ? put(out, "Ext") : put(out, "Std");
    if (frame.isError) out = put(out, " Error");
    if (frame.isFd) out = put(out, " FD");
    if (frame.isRtr) out = put(out, " RTR");
    if (frame.isBrs) out = put(out, " BRS");
    if (frame.isEsi) out = put(out, " ESI");
    return out;
}

char *putSigned(char *out, qint32 value)
{
    if (value < 0) {
        *out++ = '-';
        return TextTrace::putDecimal(out, quint64(-qint64(value)));
    }
    return TextTrace::putDecimal(out, quint64(value));
}

// The longest row apart from its data bytes, which take three characters each.
constexpr qsizetype kMaxRowBesideData = 160;

char *putFrameFields(char *out, const CanFrame &frame)
{
    using namespace TextTrace;
    out = putDecimal(out, frame.timestampUs);
    out = frame.direction == 1 ? put(out, ",Tx,") : put(out, ",Rx,");
    // The channel is written as the int sum it always was, wrapping at the top.
    out = putSigned(out, qint32(quint32(frame.channel) + 1u));
    out = put(out, ",0x");
    out = putHex(out, frame.canId, 1);
    *out++ = ',';
    out = putType(out, frame);
    *out++ = ',';
    out = putDecimal(out, frame.dlc);
    *out++ = ',';
    out = putHexBytes(out, frame.data);
    *out++ = ',';
    return putDecimal(out, frame.rawDlc);
}

const CanFrame &frameOf(const CanFrame &frame) { return frame; }
const CanFrame &frameOf(const CanTraceAggregateRow &row) { return row.frame; }

// Both CSV files: UTF-8 with a byte order mark, the header (and its end), one row per item.
// Runs of rows are formatted on several threads, each into a buffer of its own that later runs
// reuse, and written in their order: the same bytes as one row after the other.
template<typename Row, typename RowWriter>
CanTraceResult writeRows(const QString &path, const QList<Row> &rows, const char *headerEnd, RowWriter writeRow)
{
    if (rows.isEmpty())
        return CanTraceResult::failure(CanTraceCsv::tr("没有可导出的报文"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return CanTraceResult::failure(CanTraceCsv::tr("保存数据失败：%1").arg(file.errorString()));
    auto failed = [&file] {
        return CanTraceResult::failure(CanTraceCsv::tr("保存数据失败：%1").arg(file.errorString()));
    };
    char header[sizeof(kHeader) + 64];
    char *end = TextTrace::put(header, "\xEF\xBB\xBF");
    end = TextTrace::putText(end, kHeader, qsizetype(sizeof(kHeader) - 1));
    end = TextTrace::putText(end, headerEnd, qsizetype(std::strlen(headerEnd)));
    if (file.write(header, end - header) != end - header)
        return failed();

    constexpr qsizetype kRun = 8192;
    const auto formatRun = [&rows, &writeRow](qsizetype first, QByteArray *buffer) {
        const qsizetype last = qMin(first + kRun, rows.size());
        qsizetype need = 0;
        for (qsizetype i = first; i < last; ++i)
            need += kMaxRowBesideData + 3 * frameOf(rows.at(i)).data.size();
        if (buffer->size() < need)
            *buffer = QByteArray(need, Qt::Uninitialized);
        char *const begin = buffer->data();
        char *out = begin;
        for (qsizetype i = first; i < last; ++i)
            out = writeRow(out, rows.at(i));
        return qsizetype(out - begin);
    };
    QThreadPool pool;
    pool.setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 8));
    const qsizetype window = 2 * qsizetype(pool.maxThreadCount());
    std::vector<QByteArray> buffers(static_cast<size_t>(window));
    std::deque<QPair<QFuture<qsizetype>, QByteArray *>> queue;
    EarlyWriteback writeback(file);
    qsizetype next = 0;
    qsizetype runs = 0;
    bool ok = true;
    while (next < rows.size() || !queue.empty()) {
        // The oldest run in flight is `window` runs back, so the buffer taken was written out.
        while (ok && next < rows.size() && qsizetype(queue.size()) < window) {
            QByteArray *buffer = &buffers[size_t(runs++ % window)];
            queue.push_back({QtConcurrent::run(&pool, formatRun, next, buffer), buffer});
            next += kRun;
        }
        if (queue.empty())
            break;
        const qsizetype used = queue.front().first.result();
        const QByteArray *buffer = queue.front().second;
        queue.pop_front();
        if (ok) {
            ok = file.write(buffer->constData(), used) == used;
            writeback.written(used);
        }
    }
    if (!ok || !file.commit())
        return failed();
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

QByteArrayView trimmedField(const char *begin, const char *end)
{
    while (begin < end && blank(*begin))
        ++begin;
    while (end > begin && blank(end[-1]))
        --end;
    return QByteArrayView(begin, end - begin);
}

// The top bit of each byte of a word that is zero, and of no other.
inline quint64 zeroBytes(quint64 word)
{
    constexpr quint64 kLow = 0x7F7F7F7F7F7F7F7Full;
    return ~(((word & kLow) + kLow) | word | kLow);
}

enum class RowScan {
    Split,   // ASCII without quotes: the fields are split
    Quoted,  // a quote: splitCsv it once the row is known to be ASCII
    Wide,    // a byte outside ASCII
};

// Most rows are ASCII without a quote: fields end at each comma. Eight bytes at a time: a first
// pass checks the bytes and counts the commas, a second writes the fields in place.
RowScan splitPlain(QByteArrayView line, ByteFields &fields)
{
    const char *const text = line.data();
    const qsizetype n = line.size();
    const qsizetype whole = n & ~qsizetype(7);
    qsizetype commas = 0;
    for (qsizetype i = 0; i < whole; i += 8) {
        quint64 word;
        std::memcpy(&word, text + i, 8);
        if (word & 0x8080808080808080ull)
            return RowScan::Wide;
        if (zeroBytes(word ^ 0x2222222222222222ull))
            return RowScan::Quoted;
        commas += qPopulationCount(zeroBytes(word ^ 0x2C2C2C2C2C2C2C2Cull));
    }
    for (qsizetype i = whole; i < n; ++i) {
        if (uchar(text[i]) >= 0x80)
            return RowScan::Wide;
        if (text[i] == '"')
            return RowScan::Quoted;
        commas += text[i] == ',';
    }
    fields.resize(commas + 1);
    QByteArrayView *out = fields.data();
    const char *start = text;
    for (qsizetype i = 0; i < whole; i += 8) {
        const quint64 word = qFromLittleEndian<quint64>(text + i);
        for (quint64 bits = zeroBytes(word ^ 0x2C2C2C2C2C2C2C2Cull); bits; bits &= bits - 1) {
            const char *const at = text + i + qCountTrailingZeroBits(bits) / 8;
            *out++ = trimmedField(start, at);
            start = at + 1;
        }
    }
    for (qsizetype i = whole; i < n; ++i) {
        if (text[i] == ',') {
            *out++ = trimmedField(start, text + i);
            start = text + i + 1;
        }
    }
    *out = trimmedField(start, text + n);
    return RowScan::Split;
}

// splitCsv on an ASCII row, with fields as views into the row; a quoted field with a doubled
// quote is unquoted into storage, reserved once so that the views into it stay valid.
bool splitCsv(QByteArrayView line, ByteFields &fields, QByteArray &storage)
{
    fields.clear();
    storage.clear();
    const char *p = line.data();
    const qsizetype n = line.size();
    qsizetype i = 0;
    for (;;) {
        const qsizetype start = i;
        while (i < n && blank(p[i]))
            ++i;
        if (i < n && p[i] == '"') {
            const qsizetype first = ++i;
            bool doubled = false;
            for (;;) {
                if (i >= n)
                    return false;
                if (p[i] == '"') {
                    if (i + 1 < n && p[i + 1] == '"') {
                        doubled = true;
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            QByteArrayView content(p + first, i - first);
            ++i;
            while (i < n && blank(p[i]))
                ++i;
            if (i < n && p[i] != ',')
                return false;
            if (doubled) {
                if (storage.capacity() < n)
                    storage.reserve(n);
                const qsizetype from = storage.size();
                for (qsizetype k = 0; k < content.size(); ++k) {
                    storage.append(content[k]);
                    if (content[k] == '"')
                        ++k;
                }
                content = QByteArrayView(storage.constData() + from, storage.size() - from);
            }
            fields.append(content.trimmed());
        } else {
            // A quote after other text in an unquoted field is an error.
            while (i < n && p[i] != ',') {
                if (p[i] == '"')
                    return false;
                ++i;
            }
            fields.append(QByteArrayView(p + start, i - start).trimmed());
        }
        if (i >= n)
            return true;
        ++i;
    }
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

// A run of ASCII rows, copied out of the line reader and parsed on a worker while the next rows
// are read; the runs are taken back in their order.
struct CsvRun
{
    qint64 firstLine = 0;
    QByteArray text;             // the rows, one after the other
    std::vector<qsizetype> ends; // where each row ends in text
    // Parsed: the frames of the rows before the first that fails, and that failure.
    QList<CanFrame> frames;
    qint64 failedLine = 0;       // 0: none failed
    QString message;
};

void parseCsvRun(CsvRun &run, const Columns &col, int highest)
{
    ByteFields fields;
    QByteArray storage;
    run.frames.reserve(qsizetype(run.ends.size()));
    qsizetype start = 0;
    for (size_t i = 0; i < run.ends.size(); ++i) {
        const QByteArrayView raw(run.text.constData() + start, run.ends[i] - start);
        start = run.ends[i];
        const RowScan scan = splitPlain(raw, fields);
        // A blank row has one field, and it is empty.
        if (scan == RowScan::Split && fields.size() == 1 && fields[0].isEmpty())
            continue;
        QString message;
        CanFrame frame;
        if ((scan == RowScan::Quoted && !splitCsv(raw, fields, storage)) || fields.size() <= highest)
            message = CanTraceCsv::tr("列数或引号格式错误");
        else
            message = parseRow<QByteArrayView>(fields, col, frame);
        if (!message.isEmpty()) {
            run.failedLine = run.firstLine + qint64(i);
            run.message = message;
            return;
        }
        run.frames.append(std::move(frame));
    }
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
    return writeRows(path, frames, "\n", [](char *out, const CanFrame &frame) {
        out = putFrameFields(out, frame);
        *out++ = '\n';
        return out;
    });
}

CanTraceResult CanTraceCsv::writeAggregate(const QString &path, const QList<CanTraceAggregateRow> &rows)
{
    return writeRows(path, rows, ",Count\n", [](char *out, const CanTraceAggregateRow &row) {
        out = putFrameFields(out, row.frame);
        *out++ = ',';
        out = TextTrace::putDecimal(out, row.count);
        *out++ = '\n';
        return out;
    });
}

CanTraceResult CanTraceCsv::read(const QString &path, AggregateSummaries policy)
{
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return CanTraceResult::failure(tr("打开数据失败：%1").arg(file.reason()));
    return read(file.file(), policy, kTraceFrameLimit);
}

CanTraceResult CanTraceCsv::read(QIODevice &device, AggregateSummaries policy, qint64 frameLimit)
{
    TextTrace::LineReader reader(device, kMaxLineLength);
    qint64 lineNumber = 0;
    QByteArrayView raw;
    QString line;
    QList<QString> fields;

    // The header is the first line that is not blank.
    bool haveHeader = false;
    while (reader.next(raw)) {
        ++lineNumber;
        if (reader.tooLong())
            return CanTraceResult::failure(tr("CSV 表头格式错误"));
        reader.text(raw, line);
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

    Columns col;
    col.time = lookup(columns, {"time", "timestamp", "timestamp(us)"});
    col.dir = lookup(columns, {"dir", "direction"});
    col.channel = lookup(columns, {"ch", "channel"});
    col.id = lookup(columns, {"id", "canid"});
    col.type = lookup(columns, {"type"});
    col.dlc = lookup(columns, {"dlc"});
    col.data = lookup(columns, {"data(hex)", "data"});
    col.status = lookup(columns, {"status"});
    col.rawDlc = lookup(columns, {"rawdlc"});
    if (col.time < 0 || col.dir < 0 || col.channel < 0 || col.id < 0 || col.type < 0 || col.dlc < 0 || col.data < 0)
        return CanTraceResult::failure(tr("CSV 缺少时间、方向、通道、CAN ID、类型、DLC 或数据列"));
    const int highest = std::max({col.time, col.dir, col.channel, col.id, col.type, col.dlc, col.data, col.status,
                                  col.rawDlc});

    QList<CanFrame> frames;
    auto lineFailure = [&](qint64 number, const QString &message) {
        return CanTraceResult::failure(tr("CSV 第 %1 行：%2").arg(number).arg(message));
    };
    // ASCII rows in runs parsed on a pool; the rows of each, as they come back in order.
    constexpr qsizetype kRunLines = 16384;
    std::optional<CanTraceResult> failed;
    OrderedRuns<CsvRun> runs([col, highest](CsvRun &run) { parseCsvRun(run, col, highest); },
                             [&](CsvRun &run) {
                                 if (failed)
                                     return;
                                 for (CanFrame &frame : run.frames) {
                                     if (frames.size() >= frameLimit) {
                                         failed = CanTraceResult::failure(tr("CSV 超过 1000 万帧上限"));
                                         return;
                                     }
                                     frames.append(std::move(frame));
                                 }
                                 if (run.failedLine > 0)
                                     failed = lineFailure(run.failedLine, run.message);
                             });
    // Every run in flight taken back, before a row read here or the end of the read.
    const auto drain = [&] {
        runs.drain();
        return !failed;
    };

    TextFields textFields;
    while (reader.next(raw)) {
        ++lineNumber;
        if (!reader.tooLong() && TextTrace::isAscii(raw)) {
            CsvRun *filling = runs.filling();
            if (!filling) {
                filling = &runs.startRun();
                filling->firstLine = lineNumber;
                filling->text.reserve(kRunLines * 64);
                filling->ends.reserve(size_t(kRunLines));
            }
            filling->text.append(raw);
            filling->ends.push_back(filling->text.size());
            if (qsizetype(filling->ends.size()) >= kRunLines) {
                runs.submit();
                // A failure in a run taken back ends the read there.
                if (failed) {
                    drain();
                    return *failed;
                }
            }
            continue;
        }
        if (!drain())
            return *failed;
        if (reader.tooLong())
            return lineFailure(lineNumber, tr("列数或引号格式错误"));

        // A row outside ASCII is taken as its UTF-16 text, as its blanks and Chinese names need.
        CanFrame frame;
        reader.text(raw, line);
        if (line.trimmed().isEmpty())
            continue;
        fields.clear();
        if (!splitCsv(line, fields) || fields.size() <= highest)
            return lineFailure(lineNumber, tr("列数或引号格式错误"));
        textFields.clear();
        for (const QString &field : std::as_const(fields))
            textFields.append(field);
        const QString message = parseRow<QStringView>(textFields, col, frame);
        if (!message.isEmpty())
            return lineFailure(lineNumber, message);
        if (frames.size() >= frameLimit)
            return CanTraceResult::failure(tr("CSV 超过 1000 万帧上限"));
        frames.append(std::move(frame));
    }
    if (!drain())
        return *failed;
    if (reader.failed())
        return CanTraceResult::failure(tr("读取 CSV 失败"));
    if (frames.isEmpty())
        return CanTraceResult::failure(tr("CSV 中没有可导入的报文"));
    return CanTraceResult::read(std::move(frames));
}
