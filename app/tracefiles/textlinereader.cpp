#include "tracefiles/textlinereader.h"

#include <QIODevice>

#include <cstring>

namespace TextTrace {

LineReader::LineReader(QIODevice &device, qsizetype maxLength)
    : m_device(device)
    , m_maxLength(maxLength)
{
}

bool LineReader::fill()
{
    constexpr qsizetype kChunk = 1 << 20;
    if (m_atEnd)
        return false;
    if (m_begin > 0) {
        const qsizetype rest = m_end - m_begin;
        if (rest > 0)
            std::memmove(m_buffer.data(), m_buffer.constData() + m_begin, size_t(rest));
        m_begin = 0;
        m_end = rest;
    }
    QByteArray raw;
    if (m_buffer.size() < m_end + kChunk)
        m_buffer.resize(m_end + kChunk);
    char *out = m_buffer.data() + m_end;
    if (m_transcoder) {
        raw.resize(kChunk);
        out = raw.data();
    }
    // As a text stream does, the device's text mode is applied to the decoded text, not the bytes.
    m_textMode = m_device.isTextModeEnabled();
    if (m_textMode)
        m_device.setTextModeEnabled(false);
    const qint64 got = m_device.read(out, kChunk);
    if (m_textMode)
        m_device.setTextModeEnabled(true);
    if (got <= 0) {
        m_failed = got < 0;
        m_atEnd = true;
        return false;
    }
    qsizetype skip = 0;
    if (!m_started) {
        m_started = true;
        // A byte order mark at the start chooses the encoding.
        const auto encoding = QStringConverter::encodingForData(QByteArrayView(out, got));
        if (encoding == QStringConverter::Utf8) {
            skip = 3;
        } else if (encoding) {
            m_transcoder.emplace(*encoding);
            raw = QByteArray(out, got);
            out = raw.data();
        }
    }
    if (!m_transcoder) {
        const qsizetype kept = m_textMode ? stripCarriageReturns(out + skip, got - skip) : got - skip;
        if (skip > 0)
            std::memmove(out, out + skip, size_t(kept));
        m_end += kept;
        return true;
    }
    QString text = m_transcoder->decode(QByteArrayView(out, got));
    if (m_textMode)
        text.remove(QLatin1Char('\r'));
    const QByteArray utf8 = text.toUtf8();
    if (m_buffer.size() < m_end + utf8.size())
        m_buffer.resize(m_end + utf8.size());
    std::memcpy(m_buffer.data() + m_end, utf8.constData(), size_t(utf8.size()));
    m_end += utf8.size();
    return true;
}

// Text mode drops every carriage return of the decoded text. One after a byte outside ASCII is
// kept here, as it also ends a cut multi-byte sequence, and text() drops it after decoding.
qsizetype LineReader::stripCarriageReturns(char *data, qsizetype size)
{
    char *write = data;
    const char *read = data;
    const char *const end = data + size;
    char previous = m_lastByte;
    while (read < end) {
        const auto *cr = static_cast<const char *>(std::memchr(read, '\r', size_t(end - read)));
        const char *const stop = cr ? cr : end;
        if (stop > read) {
            previous = stop[-1];
            std::memmove(write, read, size_t(stop - read));
            write += stop - read;
        }
        if (!cr)
            break;
        if (uchar(previous) >= 0x80)
            *write++ = '\r';
        previous = '\r';
        read = cr + 1;
    }
    m_lastByte = previous;
    return write - data;
}

bool LineReader::next(QByteArrayView &line)
{
    m_tooLong = false;
    // More bytes than this are more characters than the limit, whatever they encode.
    const qsizetype byteLimit = 3 * m_maxLength + 3;
    qsizetype scanned = 0;
    for (;;) {
        const char *begin = m_buffer.constData() + m_begin;
        const auto *lineEnd = static_cast<const char *>(std::memchr(begin + scanned, '\n', size_t(m_end - m_begin - scanned)));
        if (lineEnd) {
            line = QByteArrayView(begin, lineEnd - begin);
            m_begin += line.size() + 1;
            m_terminated = true;
            break;
        }
        scanned = m_end - m_begin;
        if (scanned > byteLimit) {
            line = QByteArrayView(begin, scanned);
            m_begin = m_end;
            m_tooLong = true;
            return true;
        }
        if (!fill()) {
            if (m_begin >= m_end)
                return false;
            line = QByteArrayView(m_buffer.constData() + m_begin, m_end - m_begin);
            m_begin = m_end;
            m_terminated = false;
            break;
        }
    }
    // A last line outside ASCII keeps it until it is decoded: it ends a cut sequence there.
    if (line.endsWith('\r') && (m_terminated || isAscii(line)))
        line.chop(1);
    // A last line of only a cut sequence decodes to nothing, and the stream ends before it.
    if (!m_terminated && !isAscii(line) && decoded(line).isEmpty())
        return false;
    if (line.size() > m_maxLength && text(line).size() > m_maxLength)
        m_tooLong = true;
    return true;
}

QString LineReader::decoded(QByteArrayView line) const
{
    // A mark inside the text stays a character. A sequence cut by the line break is one
    // replacement character per byte; one cut by the end of the file is dropped.
    using Flag = QStringConverter::Flag;
    QStringDecoder decoder(QStringConverter::Utf8,
                           m_terminated ? Flag::Stateless | Flag::ConvertInitialBom : Flag::ConvertInitialBom);
    QString text = decoder(line);
    if (m_textMode)
        text.remove(QLatin1Char('\r'));
    return text;
}

void LineReader::text(QByteArrayView line, QString &out) const
{
    if (isAscii(line)) {
        out.resize(line.size());
        QChar *wide = out.data();
        for (char c : line)
            *wide++ = QLatin1Char(c);
        return;
    }
    out = decoded(line);
    // The stream drops a carriage return that ends its text, one before a dropped cut sequence too.
    if (!m_terminated && out.endsWith(QLatin1Char('\r')))
        out.chop(1);
}

QString LineReader::text(QByteArrayView line) const
{
    QString out;
    text(line, out);
    return out;
}

} // namespace TextTrace
