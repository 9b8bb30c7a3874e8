#pragma once

#include <QByteArray>
#include <QString>

// Chooses the text encoding of a DBC file and decodes it, refusing invalid input
// rather than replacing it: UTF-32 and UTF-16 by their byte-order marks, else UTF-8
// with or without its mark, else GB18030 when there is no mark at all.
class DbcTextDecoder
{
public:
    struct Result
    {
        bool ok = false;
        QString text;      // without any byte-order mark
        QString encoding;  // "UTF-32", "UTF-16", "UTF-8" or "GB18030 / GBK"
    };

    static Result decode(const QByteArray &bytes);

    // Strict GB18030 (GBK is a subset); false for any invalid or truncated sequence,
    // and when this build has no GB18030 codec.
    static bool decodeGb18030(const QByteArray &bytes, QString *text);

private:
    static bool decodeUtf32(const uchar *p, qsizetype n, bool bigEndian, QString *text);
    static bool decodeUtf16(const uchar *p, qsizetype n, bool bigEndian, QString *text);
    static bool decodeUtf8(const QByteArray &bytes, QString *text);
};
