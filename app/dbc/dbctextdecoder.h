#pragma once

#include <QByteArray>
#include <QString>

// Chooses the text encoding of a DBC file and decodes it, refusing invalid input
// rather than replacing it: UTF-32 and UTF-16 by their byte-order marks, else UTF-8
// with or without its mark, else GB18030 when there is no mark at all, else Windows-1252,
// which reads every byte (the Western files of the usual DBC tools).
class DbcTextDecoder
{
public:
    struct Result
    {
        bool ok = false;
        QString text;      // without any byte-order mark
        QString encoding;  // "UTF-32", "UTF-16", "UTF-8", "GB18030 / GBK" or kWindows1252
    };
    static inline const QString kWindows1252 = QStringLiteral("Windows-1252");

    static Result decode(const QByteArray &bytes);

    // Strict GB18030 (GBK is a subset); false for any invalid or truncated sequence,
    // and when this build has no GB18030 codec.
    static bool decodeGb18030(const QByteArray &bytes, QString *text);
    // Every byte is a character: 0x80..0x9F by the code page's table (its five unassigned
    // bytes as the C1 controls of the same value, as Windows reads them), the rest as Latin-1.
    static QString decodeWindows1252(const QByteArray &bytes);

private:
    static bool decodeUtf32(const uchar *p, qsizetype n, bool bigEndian, QString *text);
    static bool decodeUtf16(const uchar *p, qsizetype n, bool bigEndian, QString *text);
    static bool decodeUtf8(const QByteArray &bytes, QString *text);
};
