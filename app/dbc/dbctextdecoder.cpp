/*
 * Turns raw file bytes into text by trying encodings from the firmest evidence to the loosest. A
 * byte-order mark settles UTF-32 or UTF-16; otherwise decode() tries UTF-8, GB18030 and
 * Windows-1252, each only after the one before it failed. The bool helpers report invalid input by
 * returning false. The two written by hand touch the output only on success, while the codec-based
 * ones may leave partial text, which decode() overwrites or clears.
 */
#include "dbc/dbctextdecoder.h"

#include <QStringDecoder>

namespace {

// Unicode ends here; a larger value could not be written as a surrogate pair either.
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool isSurrogate(char32_t c)
{
    // These values exist only as halves of UTF-16 pairs, so a UTF-32 unit holding one is invalid.
    return c >= 0xD800 && c <= 0xDFFF;
}

} // namespace

DbcTextDecoder::Result DbcTextDecoder::decode(const QByteArray &bytes)
{
    Result result;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    // Longest mark first: FF FE 00 00 is UTF-32 even where UTF-16 text starts with U+0000.
    if (n >= 4 && ((p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0)
                   || (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF))) {
        result.encoding = QStringLiteral("UTF-32");
        // Only the big-endian mark starts with a zero byte, so p[0] tells the byte order; the mark
        // itself is skipped.
        result.ok = decodeUtf32(p + 4, n - 4, p[0] == 0, &result.text);
    } else if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        result.encoding = QStringLiteral("UTF-16");
        result.ok = decodeUtf16(p + 2, n - 2, p[0] == 0xFE, &result.text);
    } else {
        result.encoding = QStringLiteral("UTF-8");
        result.ok = decodeUtf8(bytes, &result.text);
        // A UTF-8 mark commits the file to UTF-8: an invalid sequence after it makes decode() fail
        // instead of trying the fallbacks.
        const bool hasMark = n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
        if (!result.ok && !hasMark) {
            result.encoding = QStringLiteral("GB18030 / GBK");
            // Has to be tried before Windows-1252, which cannot fail and would end the search.
            result.ok = decodeGb18030(bytes, &result.text);
        }
        if (!result.ok && !hasMark) {
            result.encoding = kWindows1252;
            result.text = decodeWindows1252(bytes);
            result.ok = true;
        }
    }
    if (!result.ok) {
        result.text.clear();
        return result;
    }
    // Some writers put the mark twice; one more is dropped, so the first line keeps its keyword.
    if (result.text.startsWith(QChar(0xFEFF)))
        result.text.remove(0, 1);
    return result;
}

bool DbcTextDecoder::decodeGb18030(const QByteArray &bytes, QString *text)
{
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return false;
    *text = decoder.decode(bytes);
    // The conversion runs when the result is assigned to the string, so the error state is read
    // only after that.
    return !decoder.hasError();
}

QString DbcTextDecoder::decodeWindows1252(const QByteArray &bytes)
{
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D,
        0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
        0x0153, 0x009D, 0x017E, 0x0178,
    };
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes.at(i));
        // Byte 0x80 takes kHigh[0] and 0x9F takes kHigh[31]; the bytes outside that range equal
        // their code points.
        out[i] = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
    }
    return text;
}

// Qt's UTF-32 decoder lets surrogates and values above U+10FFFF through, so this one is by hand.
bool DbcTextDecoder::decodeUtf32(const uchar *p, qsizetype n, bool bigEndian, QString *text)
{
    // The loop reads four bytes at a time and relies on this to stay inside the buffer.
    if (n % 4 != 0)
        return false;
    QString out;
    out.reserve(n / 4);
    for (qsizetype i = 0; i < n; i += 4) {
        const char32_t c = bigEndian
            ? (char32_t(p[i]) << 24 | char32_t(p[i + 1]) << 16 | char32_t(p[i + 2]) << 8 | p[i + 3])
            : (char32_t(p[i + 3]) << 24 | char32_t(p[i + 2]) << 16 | char32_t(p[i + 1]) << 8 | p[i]);
        if (c > kMaxCodePoint || isSurrogate(c))
            return false;
        // U+1F600, for example, does not fit one QChar and becomes the pair D83D DE00.
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    *text = out;
    return true;
}

// Qt's UTF-16 decoder accepts an odd byte count and unpaired surrogates; this one refuses both.
bool DbcTextDecoder::decodeUtf16(const uchar *p, qsizetype n, bool bigEndian, QString *text)
{
    if (n % 2 != 0)
        return false;
    const qsizetype units = n / 2;
    QString out(units, Qt::Uninitialized);
    QChar *dst = out.data();
    // True between a high surrogate and the low one that must follow it directly.
    bool expectLow = false;
    for (qsizetype i = 0; i < units; ++i) {
        // The bytes 41 00 give 0x0041 in little-endian and 0x4100 in big-endian order.
        const char16_t u = bigEndian ? char16_t(p[2 * i] << 8 | p[2 * i + 1]) : char16_t(p[2 * i + 1] << 8 | p[2 * i]);
        if (QChar::isHighSurrogate(u)) {
            if (expectLow)
                return false;
            expectLow = true;
        } else if (QChar::isLowSurrogate(u)) {
            if (!expectLow)
                return false;
            expectLow = false;
        } else if (expectLow) {
            return false;
        }
        dst[i] = QChar(u);
    }
    // The text ended on a high surrogate whose partner never came.
    if (expectLow)
        return false;
    *text = out;
    return true;
}

// Stateless, so a sequence cut off at the end of the file counts as invalid.
bool DbcTextDecoder::decodeUtf8(const QByteArray &bytes, QString *text)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}
