// The byte line reader of the text formats against the UTF-8 text stream it replaces.

#include "textlinereader.h"
#include "texttracereader.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTextStream>
#include <QtTest>

namespace {

// The pieces random texts are made of: the line breaks, marks and broken sequences a stream
// treats specially, among ordinary words.
const QList<QByteArray> &pieces()
{
    static const QList<QByteArray> list = {
        "1 0.250 DT", " ", "\t", ",", "\"", "\n", "\r\n", "\r", "\r\r\n", "\xEF\xBB\xBF", "\xE6\x8E\xA5\xE6\x94\xB6",
        "\xE3\x80\x80", "\xC2\xA0", "\xE6\x8E", "\xC3", "\xFF", "\xF0\x9F\x98\x80", "\xF0\x9F\x98", "\x0B",
        "\x1C", QByteArray(1, '\0'), "AA BB", "0x7FF",
    };
    return list;
}

QByteArray randomText(QRandomGenerator &random, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += pieces()[random.bounded(int(pieces().size()))];
    return text;
}

// Short lines, then piece starting that many bytes before the end of the reader's first block.
QByteArray atBlockEnd(const QByteArray &piece, int before)
{
    const int start = (1 << 20) - before;
    QByteArray text = (QByteArray(99, 'x') + '\n').repeated(start / 100);
    text += QByteArray(start - text.size(), 'y');
    return text + piece + "\nend\n";
}

QStringList streamLines(const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(mode);
    QTextStream stream(&buffer);
    stream.setEncoding(QStringConverter::Utf8);
    QStringList lines;
    QString line;
    while (stream.readLineInto(&line))
        lines << line;
    return lines;
}

QStringList readerLines(const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(mode);
    TextTrace::LineReader reader(buffer, TextTrace::kMaxLineLength);
    QStringList lines;
    QByteArrayView line;
    while (reader.next(line))
        lines << reader.text(line);
    return lines;
}

} // namespace

class TestTextLineReader : public QObject
{
    Q_OBJECT

private slots:
    void linesAsTheTextStream_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("last line without a break") << QByteArray("a\nb");
        QTest::addRow("mark, then CR LF") << QByteArray("\xEF\xBB\xBF" "a\r\nb\r\n");
        QTest::addRow("mark inside the text stays") << QByteArray("a\n\xEF\xBB\xBF" "b\n");
        QTest::addRow("sequence cut by the break") << QByteArray("\xE6\x8E\nx\n");
        QTest::addRow("sequence cut by the end") << QByteArray("a\xC3");
        QTest::addRow("last line only a cut sequence") << QByteArray("a\n\xF0\x9F\x98");
        QTest::addRow("carriage return inside a sequence") << QByteArray("\xE6\r\x8E\xA5\n");
        QTest::addRow("UTF-16 with its mark") << QByteArray("\xFF\xFE" "a\0\r\0\n\0\xA5\x63\n\0", 12);
        QTest::addRow("UTF-16 big-endian with its mark") << QByteArray("\xFE\xFF\0a\0\n\0b", 8);
        // A sequence or a line break cut by the end of the reader's block.
        QTest::addRow("sequence across blocks") << atBlockEnd("\xE6\x8E\xA5", 1);
        QTest::addRow("sequence across blocks, later byte") << atBlockEnd("\xE6\x8E\xA5", 2);
        QTest::addRow("CR LF across blocks") << atBlockEnd("\r\n", 1);
        QRandomGenerator random(2718);
        for (int i = 0; i < 200; ++i)
            QTest::addRow("random %d", i) << randomText(random, int(random.bounded(40)));
    }
    void linesAsTheTextStream()
    {
        QFETCH(QByteArray, bytes);
        for (const QIODevice::OpenMode mode : {QIODevice::OpenMode(QIODevice::ReadOnly), QIODevice::ReadOnly | QIODevice::Text})
            QVERIFY2(readerLines(bytes, mode) == streamLines(bytes, mode), bytes.toHex().constData());
    }

    void lineCap()
    {
        // The cap counts characters: three-byte characters up to it pass, one more does not.
        const QByteArray wide = QByteArray("\xE6\x8E\xA5").repeated(TextTrace::kMaxLineLength);
        for (const auto &[bytes, tooLong] : {std::pair{wide + "\nok\n", false}, std::pair{wide + "x\nok\n", true},
                                             std::pair{QByteArray(10 * 1024 * 1024, ','), true}}) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            TextTrace::LineReader reader(buffer, TextTrace::kMaxLineLength);
            QByteArrayView line;
            QVERIFY(reader.next(line));
            QCOMPARE(reader.tooLong(), tooLong);
        }
    }

    void readFailure()
    {
        // A device that fails is no end of the file.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        TextTrace::LineReader reader(buffer, TextTrace::kMaxLineLength);
        QByteArrayView line;
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::read (QBuffer): WriteOnly device");
        QVERIFY(!reader.next(line));
        QVERIFY(reader.failed());
    }
};

QTEST_GUILESS_MAIN(TestTextLineReader)
#include "tst_textlinereader.moc"
