#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringConverter>

#include <cstring>
#include <optional>

class QIODevice;

namespace TextTrace {

// Lines of a text file as bytes, as a UTF-8 text stream would give them: an initial byte order
// mark skipped (a UTF-16 or UTF-32 one turns the rest into UTF-8 first), the line break and one
// carriage return before it dropped, the last line with or without a break.
class LineReader
{
public:
    LineReader(QIODevice &device, qsizetype maxLength);

    // The next line, valid until the next call; false at the end or when the device fails.
    bool next(QByteArrayView &line);
    // The line given has more than maxLength characters (and may be cut).
    bool tooLong() const { return m_tooLong; }
    // The device reported an error; the lines before it were given.
    bool failed() const { return m_failed; }
    // The text of the line given, decoded as the stream would, into out (its storage reused).
    void text(QByteArrayView line, QString &out) const;
    QString text(QByteArrayView line) const;

private:
    bool fill();
    QString decoded(QByteArrayView line) const;
    qsizetype stripCarriageReturns(char *data, qsizetype size);

    QIODevice &m_device;
    qsizetype m_maxLength;
    QByteArray m_buffer;
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
    bool m_started = false;
    bool m_atEnd = false;
    bool m_failed = false;
    bool m_tooLong = false;
    bool m_terminated = true;
    bool m_textMode = false;
    char m_lastByte = 0;
    std::optional<QStringDecoder> m_transcoder;
};

inline bool isAscii(QByteArrayView text)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    // Eight bytes at a time while there are eight.
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; p < end; ++p) {
        if (uchar(*p) >= 0x80)
            return false;
    }
    return true;
}

} // namespace TextTrace
