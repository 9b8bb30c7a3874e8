#include "texttracereader.h"

#include "ascformat.h"
#include "trcformat.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <limits>

namespace TextTrace {

namespace {

constexpr quint64 kMaxU64 = std::numeric_limits<quint64>::max();

int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return 99;
}

// Digits of the base only (no sign, no prefix, no blank); the value must not exceed max.
bool parseUnsigned(QStringView text, int base, quint64 max, quint64 &value)
{
    if (text.isEmpty())
        return false;
    quint64 v = 0;
    for (QChar c : text) {
        const int d = digitValue(c);
        if (d >= base)
            return false;
        if (v > (max - quint64(d)) / quint64(base))
            return false;
        v = v * quint64(base) + quint64(d);
    }
    value = v;
    return true;
}

bool decimalDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    }
    return true;
}

// The base comment ("// BRIVET_BASE_US=" or ";$BRIVET_BASE_US=") sets the base for good.
bool baseComment(QStringView line, State &state)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    quint64 value = 0;
    if (!parseUnsigned(line.mid(eq + 1), 10, kMaxU64, value))
        return false;
    state.base = value;
    state.baseCommentSeen = true;
    return true;
}

} // namespace

void split(QStringView line, Words &words)
{
    words.clear();
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !line[i].isSpace())
            ++i;
        words.append(line.mid(start, i - start));
    }
}

bool timeOffset(QStringView text, quint64 base, int digits, quint64 &result)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    const qsizetype dot = text.indexOf(QLatin1Char('.'), i);
    const QStringView whole = dot < 0 ? text.mid(i) : text.mid(i, dot - i);
    const QStringView fraction = dot < 0 ? QStringView() : text.mid(dot + 1);
    if (!decimalDigits(whole) || (dot >= 0 && !decimalDigits(fraction)))
        return false;
    quint64 integer = 0;
    if (!parseUnsigned(whole, 10, kMaxU64, integer))
        return false;
    quint64 scale = 1;
    quint64 part = 0;
    for (int d = 0; d < digits; ++d) {
        scale *= 10;
        part = part * 10 + (d < fraction.size() ? quint64(fraction[d].unicode() - '0') : 0);
    }
    if (integer > (kMaxU64 - part) / scale)
        return false;
    const quint64 value = integer * scale + part;
    if (negative) {
        if (value > base)
            return false;
        result = base - value;
    } else {
        if (value > kMaxU64 - base)
            return false;
        result = base + value;
    }
    return true;
}

QString offsetText(quint64 us, int digits)
{
    quint64 scale = 1;
    for (int d = 0; d < digits; ++d)
        scale *= 10;
    return QString::number(us / scale) + QLatin1Char('.')
        + QStringLiteral("%1").arg(us % scale, digits, 10, QLatin1Char('0'));
}

bool parseId(QStringView word, CanFrame &frame, bool trcRule, int numberBase)
{
    bool extended = false;
    if (word.endsWith(QLatin1Char('x'), Qt::CaseInsensitive)) {
        extended = true;
        word.chop(1);
    }
    quint64 value = 0;
    if (!parseUnsigned(word, numberBase, 0xFFFFFFFFu, value)) {
        frame.canId = 0;
        return false;
    }
    if (trcRule && (word.size() > 4 || value > 0x7FF))
        extended = true;
    frame.canId = quint32(value);
    frame.isExtended = extended;
    return true;
}

bool number(QStringView word, quint32 &result, int numberBase)
{
    quint64 value = 0;
    if (!parseUnsigned(word, numberBase, 0xFFFFFFFFu, value)) {
        result = 0;
        return false;
    }
    result = quint32(value);
    return true;
}

bool channelWord(QStringView word, CanFrame &frame)
{
    quint32 value = 0;
    if (!number(word, value, 10) || value < 1 || value > 256)
        return false;
    frame.channel = qint32(value - 1);
    return true;
}

bool payload(const Words &words, int first, int count, CanFrame &frame, int numberBase)
{
    if (frame.isRtr) {
        frame.data.clear();
        return true;
    }
    if (count > 64 || count < 0 || first < 0 || words.size() < qsizetype(first) + count)
        return false;
    QByteArray data(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const QStringView word = words[first + i];
        quint32 value = 0;
        if ((numberBase == 16 && word.size() != 2) || !number(word, value, numberBase) || value > 255)
            return false;
        data[i] = char(value);
    }
    frame.data = data;
    return true;
}

CanTraceResult readText(const QString &path, bool isAsc)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return CanTraceResult::failure(CanTraceIo::tr("无法打开数据文件：") + file.errorString());
    return readText(file, isAsc, kTraceFrameLimit);
}

CanTraceResult readText(QIODevice &device, bool isAsc, qint64 frameLimit)
{
    QTextStream stream(&device);
    stream.setEncoding(QStringConverter::Utf8);
    State state;
    state.isAsc = isAsc;
    const QString format = isAsc ? QStringLiteral("ASC") : QStringLiteral("TRC");
    auto invalidLine = [&] {
        return CanTraceResult::failure(
            CanTraceIo::tr("%1 第 %2 行：时间、通道、ID、帧类型或 DLC/数据长度无效")
                .arg(format)
                .arg(state.lineNumber));
    };

    QList<CanFrame> frames;
    QString buffer;
    Words words;
    while (stream.readLineInto(&buffer, kMaxLineLength + 1)) {
        ++state.lineNumber;
        // A longer line would otherwise be read whole into memory, however large.
        if (buffer.size() > kMaxLineLength)
            return invalidLine();
        const QStringView line = QStringView(buffer).trimmed();
        if (line.isEmpty())
            continue;
        if (isAsc && AscFormat::headerLine(line, state))
            continue;

        if (line.startsWith(QLatin1String(";$FILEVERSION=")) || line.startsWith(QLatin1String(";$COLUMNS="))
            || line.startsWith(QLatin1String(";$STARTTIME="))) {
            QString error;
            if (!TrcFormat::headerLine(line, state, error))
                return CanTraceResult::failure(error);
            continue;
        }
        if (line.startsWith(QLatin1String("// BRIVET_BASE_US="))
            || line.startsWith(QLatin1String(";$BRIVET_BASE_US="))) {
            if (!baseComment(line, state))
                return CanTraceResult::failure(CanTraceIo::tr("文件开始时间无效"));
            continue;
        }
        if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1String("//")))
            continue;

        split(line, words);
        const QChar first = words[0][0];
        if (!first.isDigit() && first != QLatin1Char('-') && first != QLatin1Char('+'))
            continue;

        CanFrame frame;
        QString error;
        const LineKind kind = isAsc ? AscFormat::frameLine(words, state, frame)
                                    : TrcFormat::frameLine(words, state, frame, error);
        if (kind == LineKind::Skip)
            continue;
        if (kind == LineKind::Failed)
            return CanTraceResult::failure(error);
        frame.status = frame.direction ? TxStatus::Sent : TxStatus::Received;
        if (kind == LineKind::Invalid || quint32(frame.channel) > 255 || !validFrame(frame))
            return invalidLine();
        if (frames.size() >= frameLimit)
            return CanTraceResult::failure(isAsc ? CanTraceIo::tr("ASC 超过 1000 万帧上限")
                                                 : CanTraceIo::tr("TRC 超过 1000 万帧上限"));
        frames.append(std::move(frame));
    }
    if (stream.status() != QTextStream::Ok)
        return CanTraceResult::failure(CanTraceIo::tr("读取数据文件失败"));
    if (frames.isEmpty())
        return CanTraceResult::failure(CanTraceIo::tr("文件中没有 CAN 报文"));
    return CanTraceResult::read(std::move(frames));
}

char *putDecimal(char *out, quint64 value)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

char *putHex(char *out, quint32 value, int width)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char digits[8];
    int n = 0;
    do {
        digits[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int pad = n; pad < width; ++pad)
        *out++ = '0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

char *putOffset(char *out, quint64 us, int digits)
{
    quint64 scale = 1;
    for (int d = 0; d < digits; ++d)
        scale *= 10;
    out = putDecimal(out, us / scale);
    *out++ = '.';
    quint64 fraction = us % scale;
    for (int d = digits - 1; d >= 0; --d) {
        out[d] = char('0' + fraction % 10);
        fraction /= 10;
    }
    return out + digits;
}

char *putHexBytes(char *out, const QByteArray &data)
{
    static const char kDigits[] = "0123456789ABCDEF";
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0)
            *out++ = ' ';
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 0xF];
    }
    return out;
}

CanTraceResult writeText(const QString &path, const QList<CanFrame> &frames, const HeaderWriter &header,
                         const LineWriter &line)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return CanTraceResult::failure(CanTraceIo::tr("保存失败：") + file.errorString());

    quint64 base = 0;
    if (!frames.isEmpty()) {
        quint64 minimum = frames.first().timestampUs;
        for (const CanFrame &frame : frames)
            minimum = qMin(minimum, frame.timestampUs);
        base = minimum / 1000 * 1000;
    }
    QByteArray headerText;
    {
        QTextStream out(&headerText, QIODevice::WriteOnly);
        out.setEncoding(QStringConverter::Utf8);
        header(out, base);
    }
    if (file.write(headerText) != headerText.size())
        return CanTraceResult::failure(CanTraceIo::tr("保存失败：") + file.errorString());

    // Lines are formatted into a block that is written a block at a time.
    constexpr qsizetype kBlock = 1 << 20;
    QByteArray block(kBlock + kMaxWrittenLine + 1, Qt::Uninitialized);
    char *const begin = block.data();
    char *end = begin;
    for (const CanFrame &frame : frames) {
        const int code = CanTraceIo::dlcCode(frame);
        if (code < 0 || quint32(frame.channel) > 255 || !validFrame(frame))
            return CanTraceResult::failure(
                CanTraceIo::tr("报文属性或 CAN FD 数据长度无效，无法导出标准记录文件"));
        end = line(end, frame, code, base);
        *end++ = '\n';
        if (end - begin >= kBlock) {
            if (file.write(begin, end - begin) != end - begin)
                return CanTraceResult::failure(CanTraceIo::tr("保存失败：") + file.errorString());
            end = begin;
        }
    }
    if (end > begin && file.write(begin, end - begin) != end - begin)
        return CanTraceResult::failure(CanTraceIo::tr("保存失败：") + file.errorString());
    if (!file.commit())
        return CanTraceResult::failure(CanTraceIo::tr("保存失败：") + file.errorString());
    return CanTraceResult::written(frames.size());
}

} // namespace TextTrace
