// The word split of the text formats: ASCII lines as bytes, as their UTF-16 text splits.

#include "texttracereader.h"

#include <QRandomGenerator>
#include <QtTest>

class TestTextTraceReader : public QObject
{
    Q_OBJECT

private slots:
    void splitAsTheText()
    {
        // Any ASCII line splits into the words its UTF-16 text does.
        QRandomGenerator random(31);
        static const char kBiased[] = "  \t\r\x0B\x0C\n\x1C\x1F!-0a";
        for (int i = 0; i < 5000; ++i) {
            QByteArray line(int(random.bounded(40)), Qt::Uninitialized);
            for (char &c : line)
                c = random.bounded(2) ? kBiased[random.bounded(int(sizeof(kBiased) - 1))] : char(random.bounded(128));
            const QString text = QString::fromLatin1(line);
            TextTrace::Words words;
            TextTrace::split(text, words);
            TextTrace::ByteWords byteWords;
            TextTrace::split(line, byteWords);
            QStringList expected;
            for (QStringView word : std::as_const(words))
                expected << word.toString();
            QStringList actual;
            for (QByteArrayView word : std::as_const(byteWords))
                actual << QString::fromLatin1(word);
            QCOMPARE(actual, expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestTextTraceReader)
#include "tst_texttracereader.moc"
