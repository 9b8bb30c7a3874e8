// The DBC file reader: encodings, the BO_, SG_ and CM_ lines, line handling.

#include "dbcparser.h"
#include "dbctestutil.h"

#include <QStringEncoder>
#include <QtTest>

using namespace DbcTest;

namespace {

// Gives a row's text the type of its column. Qt Test stores a plain literal streamed into a row as
// a QString, which would not match a column declared as QByteArray. The copy ends at the first
// zero byte, so texts with embedded zeros have to be built another way.
QByteArray utf8(const char *text)
{
    return QByteArray(text);
}

// The WriteBom flag makes the encoder put the byte order mark in front of the text, so rows that
// add broken units append them to the result and leave the mark in place.
QByteArray encode(QStringConverter::Encoding encoding, const QString &text)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// One message with one signal; the unit and the signal comment carry the text under test.
QByteArray body(const QByteArray &unit, const QByteArray &comment)
{
    // The pieces are joined as raw bytes and everything outside the two arguments is ASCII. A row
    // can therefore put GBK or Windows-1252 bytes into the unit or the comment while the rest of
    // the file still parses. Identifier 100 and signal name S are what encodings() looks up
    // afterwards.
    return "VERSION \"\"\r\n\r\nBO_ 100 M: 8 X\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"" + unit + "\" X\r\n\r\nCM_ SG_ 100 S \""
        + comment + "\";\r\n";
}

// Builds the same file as text by going through UTF-8 and back, so the UTF-16 and UTF-32 rows
// share the template of body(). Both arguments have to be real text here; raw bytes of another
// encoding belong in body().
QString bodyText(const QString &unit, const QString &comment)
{
    return QString::fromUtf8(body(unit.toUtf8(), comment.toUtf8()));
}

// One line per message: decimal identifier, width, name, byte count, transmitter, comment and
// its signals with their comments, in the parser's order.
QString dump(const DbcParser &p)
{
    QStringList lines;
    // Walks messageOrder rather than messagesById, so the output also pins the order of the
    // messages.
    for (quint32 id : p.messageOrder) {
        const DbcMessage *m = p.message(id);
        // An identifier that is in the order list but has no record shows up as a line of its own,
        // which makes the comparison fail with a readable difference instead of a null access.
        if (!m) {
            lines << QStringLiteral("missing %1").arg(id);
            continue;
        }
        QStringList sigs;
        for (const QString &name : m->signalOrder) {
            // The record is looked up by name, so a name that occurs twice in signalOrder is
            // printed twice with the same record.
            const DbcSignal s = m->signalsByName.value(name);
            sigs << (s.comment.isEmpty() ? name : name + QLatin1Char('{') + s.comment + QLatin1Char('}'));
        }
        // The prefix X or S carries the width, because the stored identifier no longer holds bit
        // 31. Transmitter, comment and signals go into one arg() call, which replaces its markers
        // in a single pass: a percent sign followed by a digit inside a transmitter or comment is
        // not taken for a marker.
        lines << QStringLiteral("%1%2 %3 %4 tx=%5 cm=%6 [%7]")
                     .arg(m->isExtended ? QStringLiteral("X") : QStringLiteral("S"))
                     .arg(m->id)
                     .arg(m->name)
                     .arg(m->dlc)
                     .arg(m->transmitter, m->comment, sigs.join(QLatin1Char(',')));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without the suffix, which then runs once per row and reads the row
// with QFETCH. The column names and types in such a pair must agree.
class TestDbcParser : public QObject
{
    Q_OBJECT

private slots:
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("encoding");  // of the debug line; empty: none written
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("comment");

        const QString speed = QStringLiteral("车速");
        // The two characters of speed in GBK, two bytes each. They are not valid UTF-8, so the
        // rows using them cannot pass as UTF-8.
        const QByteArray gbkSpeed = QByteArray::fromHex("b3b5cbd9");
        const QByteArray bom = QByteArray::fromHex("efbbbf");

        QTest::addRow("UTF-8 without BOM") << body("km/h", speed.toUtf8()) << true << "UTF-8" << "km/h" << speed;
        QTest::addRow("UTF-8 with BOM") << bom + body("km/h", speed.toUtf8()) << true << "UTF-8" << "km/h" << speed;
        QTest::addRow("UTF-16LE with BOM") << encode(QStringConverter::Utf16LE, bodyText("°C", speed)) << true
                                          << "UTF-16" << "°C" << speed;
        QTest::addRow("UTF-16BE with BOM") << encode(QStringConverter::Utf16BE, bodyText("°C", speed)) << true
                                          << "UTF-16" << "°C" << speed;
        // The added character lies above U+FFFF: one unit in UTF-32, but a surrogate pair in a
        // QString. The row checks that such a value survives the conversion.
        QTest::addRow("UTF-32LE with BOM") << encode(QStringConverter::Utf32LE, bodyText("°C", speed + "𝄞"))
                                          << true << "UTF-32" << "°C" << speed + "𝄞";
        QTest::addRow("UTF-32BE with BOM") << encode(QStringConverter::Utf32BE, bodyText("°C", speed)) << true
                                          << "UTF-32" << "°C" << speed;
        // The UTF-16 text's first character U+0000 completes the UTF-32 mark; its units
        // then read as values above U+10FFFF.
        QTest::addRow("FF FE 00 00 then UTF-16LE")
            << QByteArray::fromHex("fffe0000") + encode(QStringConverter::Utf16LE, bodyText("u", "c")).mid(2)
            << false << "" << "" << "";
        QTest::addRow("GBK comment without BOM") << body("km/h", gbkSpeed) << true << "GB18030 / GBK" << "km/h"
                                                << speed;
        // The mark commits the file to UTF-8. The same comment bytes are accepted as GB18030 in
        // the row above, but behind a mark there is no fallback and the load is refused.
        QTest::addRow("UTF-8 BOM plus GBK") << bom + body("km/h", gbkSpeed) << false << "" << "" << "";
        // The extra byte leaves half a 16-bit unit at the end.
        QTest::addRow("odd-length UTF-16") << encode(QStringConverter::Utf16LE, bodyText("u", "c")) + 'A' << false
                                          << "" << "" << "";
        QByteArray unpaired = encode(QStringConverter::Utf16LE, bodyText("u", "c"));
        unpaired.append(QByteArray::fromHex("00d84100"));  // D800 then 'A'
        QTest::addRow("UTF-16 unpaired high surrogate") << unpaired << false << "" << "" << "";
        QByteArray lowFirst = encode(QStringConverter::Utf16BE, bodyText("u", "c"));
        // Big-endian DC00, the second half of a surrogate pair with no first half before it.
        lowFirst.append(QByteArray::fromHex("dc00"));
        QTest::addRow("UTF-16 lone low surrogate") << lowFirst << false << "" << "" << "";
        // The bytes 00 00 11 00 read little-endian give 0x00110000, one above the highest code
        // point U+10FFFF.
        QTest::addRow("UTF-32 value 0x110000")
            << encode(QStringConverter::Utf32LE, bodyText("u", "c")) + QByteArray::fromHex("00001100") << false << ""
            << "" << "";
        // D800 is a surrogate, which is not a valid character in UTF-32 even though the number is
        // below the upper limit.
        QTest::addRow("UTF-32 code point D800")
            << encode(QStringConverter::Utf32BE, bodyText("u", "c")) + QByteArray::fromHex("0000d800") << false << ""
            << "" << "";
        // E8 opens a three-byte UTF-8 sequence whose last byte is absent, so UTF-8 fails at the
        // very end. The same two bytes are a complete double-byte character in GB18030. They stand
        // after the last line end, so unit and comment are unaffected.
        QTest::addRow("UTF-8 cut at the end, valid GB18030")
            << body("km/h", "c") + QByteArray::fromHex("e8bd") << true << "GB18030 / GBK" << "km/h" << "c";
        // No bytes are valid UTF-8, so the encoding is logged, yet the load fails because there is
        // no message. This is the row with ok false and an encoding given, which encodings()
        // expects as NoMessage rather than Encoding.
        QTest::addRow("empty file") << QByteArray() << false << "UTF-8" << "" << "";
        // Neither UTF-8 nor GB18030: Windows-1252, which reads every byte.
        QTest::addRow("° and / as B0 2F") << body(QByteArray::fromHex("b02f"), "c") << true << "Windows-1252"
                                          << QStringLiteral("°/") << "c";
        // E4 is a lead byte in both UTF-8 and GB18030 and nothing follows it, so both fail and the
        // file is read as Windows-1252.
        QTest::addRow("ends with a lone E4") << body("u", "c") + QByteArray::fromHex("e4") << true << "Windows-1252"
                                             << "u" << "c";
        // The unit B0 2F rules out GB18030, so the comment bytes are read as Windows-1252. 80, 82
        // and 99 map to characters far from their byte values, 81 has none and comes out as
        // U+0081. fromHex() skips the blanks between the pairs.
        QTest::addRow("Windows-1252 comment: € ‚ ™ and the unassigned 81")
            << body(QByteArray::fromHex("b02f"), QByteArray::fromHex("80 82 99 81 e9")) << true << "Windows-1252"
            << QStringLiteral("°/") << QStringLiteral("\u20ac\u201a\u2122\u0081\u00e9");
        // 43 is a valid second byte after B0, so the pair is one GB18030 character. GB18030 is
        // tried before Windows-1252, and the unit becomes that character instead of a degree sign
        // and a C.
        QTest::addRow("°C as B0 43 reads as GB18030") << body(QByteArray::fromHex("b043"), "c") << true
                                                      << "GB18030 / GBK" << QStringLiteral("癈") << "c";
        QTest::addRow("UTF-8 BOM plus B0 2F") << bom + body(QByteArray::fromHex("b02f"), "c") << false << "" << ""
                                              << "";
    }

    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(QString, encoding);
        QFETCH(QString, unit);
        QFETCH(QString, comment);

        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("e.dbc"), bytes);
        QVERIFY(!path.isEmpty());
        // Created before load() so that the lines load() writes are in the capture when the checks
        // below count them.
        LogCapture log;
        DbcParser parser;
        QCOMPARE(parser.load(path), ok);
        QCOMPARE(log.debugAfter(QStringLiteral("DBC text encoding:")), encoding);
        // Separates the two ways a row can fail: no encoding fits (no encoding line is written),
        // or the text was decoded but holds no message. The expected warning count and the failure
        // value both follow from this.
        const bool encodingRefused = !ok && encoding.isEmpty();
        QCOMPARE(log.warningsContaining(QStringLiteral("DBC text encoding is invalid or unsupported:")),
                 encodingRefused ? 1 : 0);
        // Windows-1252 accepts every byte, so choosing it proves nothing about the file. The
        // parser has to say so once, and must not say it for the other encodings.
        QCOMPARE(log.warningsContaining(QStringLiteral("read as Windows-1252:")),
                 encoding == QLatin1String("Windows-1252") ? 1 : 0);
        QCOMPARE(parser.failure, ok ? DbcParser::Failure::None
                                    : encodingRefused ? DbcParser::Failure::Encoding : DbcParser::Failure::NoMessage);
        if (encodingRefused)
            QVERIFY(log.warnings.last().endsWith(path));
        // A failed load has to leave the parser empty, and there is no message to look at further
        // down.
        if (!ok) {
            QVERIFY(parser.messagesById.isEmpty());
            QVERIFY(parser.messageOrder.isEmpty());
            return;
        }
        const DbcMessage *m = parser.message(100);
        QVERIFY(m);
        QCOMPARE(m->signalsByName.value(QStringLiteral("S")).unit, unit);
        QCOMPARE(m->signalsByName.value(QStringLiteral("S")).comment, comment);
    }

    void byteOrderMarksBeyondTheFirst_data()
    {
        QTest::addColumn<int>("marks");
        QTest::addColumn<QString>("expected");
        QTest::addRow("one") << 1 << "S1 First 8 tx=X cm= []\nS2 Second 8 tx=X cm= []";
        QTest::addRow("two: the second is removed by hand") << 2 << "S1 First 8 tx=X cm= []\nS2 Second 8 tx=X cm= []";
        // Only one extra mark is removed; the third hides the first line's keyword.
        QTest::addRow("three: the first line is lost") << 3 << "S2 Second 8 tx=X cm= []";
    }

    void byteOrderMarksBeyondTheFirst()
    {
        QFETCH(int, marks);
        QFETCH(QString, expected);
        // Each repetition adds another three-byte mark in front of the first BO_ line; the second
        // BO_ line is the control that parses in every row.
        const QByteArray text = QByteArray::fromHex("efbbbf").repeated(marks) + "BO_ 1 First: 8 X\nBO_ 2 Second: 8 X\n";
        LogCapture log;
        const DbcParser p = parse(text);
        QCOMPARE(log.debugAfter(QStringLiteral("DBC text encoding:")), QStringLiteral("UTF-8"));
        QCOMPARE(dump(p), expected);
    }

    void unreadableFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("absent.dbc"));
        LogCapture log;
        // The parser is filled first, so that the checks after the failed load show old messages
        // being dropped and not merely a parser that was empty from the start.
        DbcParser p = parse("BO_ 1 M: 8 X\n");
        QVERIFY(!p.messagesById.isEmpty());
        QVERIFY(!p.load(path));
        QCOMPARE(log.warningsContaining(QStringLiteral("DBC打开失败:") + QLatin1Char(' ') + path), 1);
        QVERIFY(p.messagesById.isEmpty());
        // -1 stands for no current message. The member is 64 bits wide, so the value cannot
        // collide with a 32-bit identifier.
        QCOMPARE(p.currentMessageId, qint64(-1));
    }

    void loadCountsMessages()
    {
        LogCapture log;
        // Three BO_ lines but two identifiers: the second BO_ 1 replaces the first, and the logged
        // number counts messages, not lines.
        DbcParser p = parse("BO_ 1 A: 8 X\nBO_ 2 B: 8 X\nBO_ 1 A2: 8 X\n");
        QCOMPARE(log.debugAfter(QStringLiteral("DBC加载完成:")), QStringLiteral("fixture 消息数量: 2"));
        DbcParser none = parse("VERSION \"\"\nBU_: X\n");
        QVERIFY(none.messagesById.isEmpty());
        // The capture now holds the output of two loads, so the last line is taken to get the
        // second one. The count line is written even when it is zero.
        QCOMPARE(log.debug.last(), QStringLiteral("DBC加载完成: fixture 消息数量: 0"));
    }

    void messageLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("widthWarnings");

        // 2147484000 is 2^31 + 352. Bit 31 marks the message as extended and is removed, leaving
        // 352, which is 0x160.
        QTest::addRow("bit 31: extended 0x160") << utf8("BO_ 2147484000 M: 8 X\n") << "X352 M 8 tx=X cm= []" << 0;
        // Bit 31 is clear, so the message is standard and keeps the low 11 bits: 2048 is 0x800,
        // whose low 11 bits are 0.
        QTest::addRow("2048: standard 0") << utf8("BO_ 2048 M: 8 X\n") << "S0 M 8 tx=X cm= []" << 0;
        // 3221225472 is 0xC0000000. Bit 31 makes it extended, and bit 30 lies outside the 29
        // identifier bits, so 0 remains.
        QTest::addRow("independent-signal pseudo message")
            << utf8("BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n")
            << "X0 VECTOR__INDEPENDENT_SIG_MSG 0 tx=Vector__XXX cm= []" << 0;
        // The skipped message's signals and comment reach nothing, not the message above.
        QTest::addRow("identifier of 2^32: its SG_ lines are in no message")
            << utf8("BO_ 100 Prev: 8 X\n SG_ P : 0|8@1+ (1,0) [0|0] \"\" X\n"
                    "BO_ 4294967296 M: 8 X\n SG_ A : 8|8@1+ (1,0) [0|0] \"\" X\n SG_ B : 16|8@1+ (1,0) [0|0] \"\" X\n"
                    "CM_ SG_ 4294967296 A \"lost\";\nCM_ SG_ 100 A \"lost too\";\n")
            << "S100 Prev 8 tx=X cm= [P]" << 0;
        QTest::addRow("name with a colon: no match, its SG_ lines are in no message")
            << utf8("BO_ 200 Prev: 8 X\n SG_ P : 0|8@1+ (1,0) [0|0] \"\" X\n"
                    "BO_ 100 A:B: 8 X\n SG_ A : 8|8@1+ (1,0) [0|0] \"\" X\n")
            << "S200 Prev 8 tx=X cm= [P]" << 0;
        QTest::addRow("the next good BO_ line owns SG_ lines again")
            << utf8("BO_ 99999999999 Bad: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\nBO_ 5 Good: 8 X\n"
                    " SG_ G : 0|8@1+ (1,0) [0|0] \"\" X\n")
            << "S5 Good 8 tx=X cm= [G]" << 0;
        // Blanks inside the transmitter stay, those around it go.
        QTest::addRow("transmitter is the trimmed rest") << utf8("BO_ 100 M: 8   Node A  \n")
                                                         << "S100 M 8 tx=Node A cm= []" << 0;
        // An unusable byte count becomes 0 and the message is kept, unlike an identifier that does
        // not fit, which drops the whole line.
        QTest::addRow("byte count that does not fit 32 bits") << utf8("BO_ 100 M: 99999999999 X\n")
                                                              << "S100 M 0 tx=X cm= []" << 0;
        // The second definition replaces the whole record, so signal Old and the comment from the
        // first one are gone, while the place in the order stays that of the first.
        QTest::addRow("defined twice: first place, second record")
            << utf8("BO_ 100 A: 8 X\n SG_ Old : 0|8@1+ (1,0) [0|0] \"\" X\nCM_ BO_ 100 \"old\";\nBO_ 7 Other: 2 X\n"
                    "BO_ 100 B: 4 Y\n SG_ New : 0|8@1+ (1,0) [0|0] \"\" X\nCM_ BO_ 100 \"new\";\n")
            << "S100 B 4 tx=Y cm=new [New]\nS7 Other 2 tx=X cm= []" << 0;
        // 256 and 2147483904 (2^31 + 256) both reduce to 256, the key of the message table. The
        // width is not part of the key, so the later definition takes over the entry and a warning
        // tells of it.
        QTest::addRow("standard then extended 0x100: one entry, one warning")
            << utf8("BO_ 256 Std: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\nBO_ 1 One: 1 X\n"
                    "BO_ 2147483904 Ext: 4 Y\n SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\n")
            << "X256 Ext 4 tx=Y cm= [B]\nS1 One 1 tx=X cm= []" << 1;
        QTest::addRow("extended then standard 0x100: one entry, one warning")
            << utf8("BO_ 2147483904 Ext: 4 Y\nBO_ 256 Std: 8 X\n") << "S256 Std 8 tx=X cm= []" << 1;
        QTest::addRow("lower-case keyword") << utf8("bo_ 100 M: 8 X\nBO_ 1 N: 8 X\n") << "S1 N 8 tx=X cm= []" << 0;
        // The line starts with the same letters as a message line but is none. If it reset the
        // current message, the SG_ line after it would be lost.
        QTest::addRow("BO_TX_BU_ keeps the current message")
            << utf8("BO_ 100 M: 8 X\nBO_TX_BU_ 100 : A;\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n")
            << "S100 M 8 tx=X cm= [S]" << 0;
    }

    void messageLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        QFETCH(int, widthWarnings);
        LogCapture log;
        const DbcParser p = parse(text);
        QCOMPARE(dump(p), expected);
        // A repeated identifier must not be entered into the order list a second time; otherwise
        // the list would be longer than the table.
        QCOMPARE(p.messageOrder.size(), p.messagesById.size());
        QCOMPARE(log.warningsContaining(QStringLiteral("of the same number")), widthWarnings);
        // Signal lines below a skipped message are well formed, so they are dropped without a
        // complaint about their syntax.
        QCOMPARE(log.warningsContaining(QStringLiteral("无法解析DBC信号")), 0);
    }

    void widthWarningNamesBothDefinitions()
    {
        LogCapture log;
        // The result is not needed; the test reads what the load wrote to the log. Both numbers
        // appear there as 0x100, because bit 31 is already removed, and the words standard and
        // extended tell them apart.
        parse("BO_ 256 StdMsg: 8 X\nBO_ 2147483904 ExtMsg: 4 Y\n");
        QCOMPARE(log.warningsContaining(QStringLiteral("of the same number")), 1);
        const QString w = log.warnings.filter(QStringLiteral("of the same number")).first();
        QVERIFY2(w.contains(QStringLiteral("standard message 0x100 \"StdMsg\"")), qPrintable(w));
        QVERIFY2(w.contains(QStringLiteral("extended message 0x100 \"ExtMsg\"")), qPrintable(w));
    }

    void skippedMessageLineResetsTheCurrentMessage()
    {
        DbcParser p = parse("BO_ 1 M: 8 X\n");
        QCOMPARE(p.currentMessageId, qint64(1));
        // The line parsers are called directly to watch currentMessageId, the state that links a
        // BO_ line to the SG_ lines below it. A skipped BO_ line, whether for its number or its
        // syntax, has to set it back to -1; a stale value would hand the following signals to the
        // message before.
        p.parseMessageLine(QStringLiteral("BO_ 4294967296 M: 8 X"));
        QCOMPARE(p.currentMessageId, qint64(-1));
        p.parseMessageLine(QStringLiteral("BO_ 2 N: 8 X"));
        QCOMPARE(p.currentMessageId, qint64(2));
        p.parseMessageLine(QStringLiteral("BO_ 3 A:B: 8 X"));
        QCOMPARE(p.currentMessageId, qint64(-1));
        // Started after the skipped BO_ lines, so that the check for an empty list judges the
        // signal line alone.
        LogCapture log;
        p.parseSignalLine(QStringLiteral("SG_ S : 0|8@1+ (1,0) [0|0] \"\" X"));
        // Message 2 was the last good one and is where the signal would land if the reset were
        // missing.
        QVERIFY(p.message(2)->signalOrder.isEmpty());
        QVERIFY(log.warnings.isEmpty());
    }

    void signalLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("order");
        // name|start|length|order|signed|factor|offset|min|max|unit of the last record
        QTest::addColumn<QString>("fields");
        QTest::addColumn<bool>("logged");

        // Byte order 0 follows the @ and the minus sign after it means signed, which gives 0|1 in
        // the expected fields. The receivers at the end of the line are not among the checked
        // fields.
        QTest::addRow("all ten groups, Motorola signed")
            << R"(SG_ Speed : 7|16@0- (0.01,-40) [-40|615.35] "km/h" ECU1,ECU2)" << QStringList{"Speed"}
            << "Speed|7|16|0|1|0.01|-40|-40|615.35|km/h" << false;
        // Without any blank between the parts the line does not match: no signal is added and one
        // warning quotes the line.
        QTest::addRow("Intel unsigned, spaced out")
            << R"(SG_ A:0|1@1+(1,0)[0|1]"")" << QStringList() << "" << true;
        QTest::addRow("spacing the expression allows")
            << R"(SG_   A  :  0|1@1+   (  2 , 3 )   [  4 | 5 ]   "x"   X)" << QStringList{"A"}
            << "A|0|1|1|0|2|3|4|5|x" << false;
        QTest::addRow("multiplexor M") << R"(SG_ Mux M : 0|8@1+ (1,0) [0|0] "" X)" << QStringList{"Mux"}
                                       << "Mux|0|8|1|0|1|0|0|0|" << false;
        QTest::addRow("multiplexed m0") << R"(SG_ A m0 : 8|8@1+ (1,0) [0|0] "" X)" << QStringList{"A"}
                                        << "A|8|8|1|0|1|0|0|0|" << false;
        QTest::addRow("extended multiplexing m12M") << R"(SG_ B m12M : 8|8@1+ (1,0) [0|0] "" X)"
                                                    << QStringList{"B"} << "B|8|8|1|0|1|0|0|0|" << false;
        QTest::addRow("unit with blanks kept verbatim") << R"(SG_ T : 0|8@1+ (1,0) [0|0] " deg C " X)"
                                                        << QStringList{"T"} << "T|0|8|1|0|1|0|0|0| deg C " << false;
        QTest::addRow("unit without quotes") << R"(SG_ T : 0|8@1+ (1,0) [0|0] km X)" << QStringList() << ""
                                             << true;
        // The factor accepts an exponent with leading zeros and prints back as 1e-05. Text that is
        // no number does not reject the line; the value becomes 0.
        QTest::addRow("factor 1E-005; non-numeric offset gives 0")
            << R"(SG_ F : 0|8@1+ (1E-005,abc) [0|0] "" X)" << QStringList{"F"} << "F|0|8|1|0|1e-05|0|0|0|"
            << false;
        // 2147483647 is the largest 32-bit signed value and passes unchanged. The next row is one
        // higher, no longer fits and gives 0, with the signal still added.
        QTest::addRow("start bit 2147483647 kept") << R"(SG_ H : 2147483647|64@1+ (1,0) [0|0] "" X)"
                                                   << QStringList{"H"} << "H|2147483647|64|1|0|1|0|0|0|" << false;
        QTest::addRow("start bit 2147483648 gives 0") << R"(SG_ H : 2147483648|8@1+ (1,0) [0|0] "" X)"
                                                      << QStringList{"H"} << "H|0|8|1|0|1|0|0|0|" << false;
    }

    void signalLines()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, order);
        QFETCH(QString, fields);
        QFETCH(bool, logged);
        // A signal line needs a current message, which this BO_ line provides; parseSignalLine()
        // then adds to message 1.
        DbcParser p = parse("BO_ 1 M: 8 X\n");
        LogCapture log;
        p.parseSignalLine(line);
        const DbcMessage *m = p.message(1);
        QCOMPARE(m->signalOrder, order);
        QCOMPARE(log.warningsContaining(QStringLiteral("无法解析DBC信号: ") + line), logged ? 1 : 0);
        // A rejected line must leave neither a name in the order list nor a record in the table.
        if (order.isEmpty()) {
            QVERIFY(m->signalsByName.isEmpty());
            return;
        }
        const DbcSignal s = m->signalsByName.value(order.last());
        // Joining the ten values into one string lets a single comparison show every field that
        // differs. QString::number() prints six significant digits, so a row's numbers have to be
        // exact within that.
        const QString actual = QStringList{s.name, QString::number(s.startBit), QString::number(s.length),
                                           QString::number(s.byteOrder), QString::number(int(s.isSigned)),
                                           QString::number(s.factor), QString::number(s.offset),
                                           QString::number(s.minimum), QString::number(s.maximum), s.unit}
                                   .join(QLatin1Char('|'));
        QCOMPARE(actual, fields);
        QVERIFY(s.comment.isEmpty());
    }

    // Until the first BO_ line there is no current message, so the signal is dropped, and it must
    // not be attached to the message that follows.
    void signalBeforeAnyMessageIsSkippedSilently()
    {
        LogCapture log;
        const DbcParser p = parse(" SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\nBO_ 1 M: 8 X\n");
        QCOMPARE(dump(p), QStringLiteral("S1 M 8 tx=X cm= []"));
        QVERIFY(log.warnings.isEmpty());
    }

    void repeatedSignalName()
    {
        const DbcParser p = parse("BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"a\" X\n SG_ T : 8|8@1+ (1,0) [0|0] \"\" X\n"
                                  " SG_ S : 16|4@0- (2,0) [0|0] \"b\" X\n");
        const DbcMessage *m = p.message(1);
        // The order list keeps one entry per SG_ line while the table keeps one record per name,
        // so the sizes are 3 and 2 and the last S wins. The outer parentheses keep the macro from
        // splitting its argument at the commas.
        QCOMPARE(m->signalOrder, (QStringList{"S", "T", "S"}));
        QCOMPARE(m->signalsByName.size(), 2);
        QCOMPARE(m->signalsByName.value("S").startBit, 16);
        QCOMPARE(m->signalsByName.value("S").unit, QStringLiteral("b"));
    }

    void commentLines_data()
    {
        QTest::addColumn<QByteArray>("comments");
        QTest::addColumn<QString>("expected");
        // Two messages, so that a comment reaching the wrong one shows. E is 2^31 + 256 and
        // appears as X256.
        const QByteArray head = "BO_ 100 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\nBO_ 2147483904 E: 8 X\n";
        QTest::addRow("message and signal") << head + "CM_ BO_ 100 \"msg\";\nCM_ SG_ 100 S \"sig\";\n"
                                            << "S100 M 8 tx=X cm=msg [S{sig}]\nX256 E 8 tx=X cm= []";
        // Backslashes are not interpreted: the one before the closing quote stays in the text and
        // does not stop that quote from ending the comment.
        QTest::addRow("inner escapes and backslashes kept raw")
            << head + R"(CM_ BO_ 100 "a \"quoted\" c:\path\";)" + "\n"
            << R"(S100 M 8 tx=X cm=a \"quoted\" c:\path\ [S])" "\nX256 E 8 tx=X cm= []";
        QTest::addRow("text after the semicolon ignored") << head + "CM_ SG_ 100 S \"sig\"  ;  trailing \"x\"\n"
                                                          << "S100 M 8 tx=X cm= [S{sig}]\nX256 E 8 tx=X cm= []";
        // The comment runs to the last quote that has a semicolon after it, so the inner quote and
        // semicolon become part of the text.
        QTest::addRow("greedy up to the last quote before a semicolon")
            << head + "CM_ BO_ 100 \"a\"; \"b\";\n" << "S100 M 8 tx=X cm=a\"; \"b [S]\nX256 E 8 tx=X cm= []";
        // Input is handled line by line. The first line has no closing quote and is skipped, and
        // the line after it has no keyword, so neither part is stored.
        QTest::addRow("multi-line comment skipped, continuation not read")
            << head + "CM_ BO_ 100 \"first\nsecond\";\nCM_ SG_ 100 S \"line one\n line two\";\n"
            << "S100 M 8 tx=X cm= [S]\nX256 E 8 tx=X cm= []";
        QTest::addRow("node, environment and general comments skipped")
            << head + "CM_ BU_ X \"node\";\nCM_ EV_ V \"env\";\nCM_ \"general\";\n"
            << "S100 M 8 tx=X cm= [S]\nX256 E 8 tx=X cm= []";
        // 4294967396 is 2^32 + 100. Cut to 32 bits it would be 100 and the comment would land on
        // message M.
        QTest::addRow("identifier of 2^32 or more skipped, not wrapped")
            << head + "CM_ BO_ 4294967396 \"wrapped\";\nCM_ SG_ 4294967396 S \"wrapped\";\n"
            << "S100 M 8 tx=X cm= [S]\nX256 E 8 tx=X cm= []";
        QTest::addRow("bit 31 reaches the extended message") << head + "CM_ BO_ 2147483904 \"ext\";\n"
                                                             << "S100 M 8 tx=X cm= [S]\nX256 E 8 tx=X cm=ext []";
        // The first line names a known message without that signal, the second an unknown message.
        // Neither may create an entry.
        QTest::addRow("unknown signal skipped") << head + "CM_ SG_ 100 Nope \"x\";\nCM_ SG_ 7 S \"x\";\n"
                                                << "S100 M 8 tx=X cm= [S]\nX256 E 8 tx=X cm= []";
    }

    void commentLines()
    {
        QFETCH(QByteArray, comments);
        QFETCH(QString, expected);
        LogCapture log;
        QCOMPARE(dump(parse(comments)), expected);
        QCOMPARE(log.warningsContaining(QStringLiteral("无法解析DBC信号")), 0);
    }

    void commentAboveItsDefinitionIsLost()
    {
        // A comment is attached when its line is read and is not kept for later, so the record
        // must already exist. The BO_ and SG_ lines further down start with empty comments.
        const DbcParser p = parse("CM_ BO_ 1 \"early\";\nCM_ SG_ 1 S \"early\";\nBO_ 1 M: 8 X\n"
                                  " SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n");
        QCOMPARE(dump(p), QStringLiteral("S1 M 8 tx=X cm= [S]"));
    }

    void lineHandling_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::addRow("CRLF") << utf8("BO_ 1 M: 8 X\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"u\" X\r\nCM_ BO_ 1 \"c\";\r\n")
                              << "S1 M 8 tx=X cm=c [S]";
        QTest::addRow("tab indentation") << utf8("\tBO_ 1 M: 8 X\n\t\tSG_ S : 0|8@1+ (1,0) [0|0] \"u\" X\n")
                                         << "S1 M 8 tx=X cm= [S]";
        QTest::addRow("lower-case keywords skipped")
            << utf8("BO_ 1 M: 8 X\n sg_ S : 0|8@1+ (1,0) [0|0] \"u\" X\ncm_ BO_ 1 \"c\";\n") << "S1 M 8 tx=X cm= []";
        // The carriage return leaves the SG_ text in the middle of the VAL_ line, where it is not
        // seen as a keyword, so the message gets no signal.
        QTest::addRow("a lone CR ends no line")
            << utf8("BO_ 1 M: 8 X\n VAL_ 1 S 0 \"a\" ;\r SG_ S : 0|8@1+ (1,0) [0|0] \"u\" X\n") << "S1 M 8 tx=X cm= []";
        QTest::addRow("no line end at the end") << utf8("BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"u\" X")
                                                << "S1 M 8 tx=X cm= [S]";
        // The keyword must be followed by a space; a tab or further letters do not count. The tab
        // after BO_ therefore hides message 2, and the one after CM_ hides the comment.
        QTest::addRow("keyword without its blank")
            << utf8("BO_ 1 M: 8 X\nSG_MUL_VAL_ 1 S M 0-0;\nBO_\t2 T: 8 X\nCM_\tBO_ 1 \"c\";\n") << "S1 M 8 tx=X cm= []";
    }

    void lineHandling()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        QCOMPARE(dump(parse(text)), expected);
    }

    // SIG_VALTYPE_ sets how a signal's bits read; the marks M and mN make simple multiplexing,
    // SG_MUL_VAL_ and other marks extended multiplexing. Lines naming no known signal change nothing.
    void valueTypesAndMultiplexing_data()
    {
        QTest::addColumn<QByteArray>("lines");     // after the message
        QTest::addColumn<QString>("signalsRead");  // name:valueType:multiplexer:branch per signal
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("warnings");
        // What the SG_ lines alone give: Mux is the multiplexer, A and B belong to branches 0 and
        // 1, and -1 means no branch. Rows that must change nothing in the signals expect this
        // string again.
        const QString plain = QStringLiteral("Mux:0:1:-1 A:0:0:0 B:0:0:1 F:0:0:-1 D:0:0:-1");
        QTest::addRow("none") << QByteArray() << plain << false << 0;
        QTest::addRow("single and double")
            << QByteArray("SIG_VALTYPE_ 1 F : 1;\nSIG_VALTYPE_ 1 D:2;\n")
            << "Mux:0:1:-1 A:0:0:0 B:0:0:1 F:1:0:-1 D:2:0:-1" << false << 0;
        // F has 32 bits and D has 64, so the types are the wrong way round: type 2 needs 64 bits
        // and type 1 needs 32. Each line costs one warning and both signals keep type 0.
        QTest::addRow("widths that do not fit stay integers")
            << QByteArray("SIG_VALTYPE_ 1 F : 2;\nSIG_VALTYPE_ 1 D : 1;\n") << plain << false << 2;
        // An unknown message or signal is passed over silently; the one warning comes from type 7
        // on the known signal F.
        QTest::addRow("unknown message, signal or type")
            << QByteArray("SIG_VALTYPE_ 2 F : 1;\nSIG_VALTYPE_ 1 G : 1;\nSIG_VALTYPE_ 1 F : 7;\n") << plain << false
            << 1;
        // The line sets the flag of the message and leaves the branch of A as its mark gave it.
        QTest::addRow("extended multiplexing") << QByteArray("SG_MUL_VAL_ 1 A Mux 0-0;\n") << plain << true << 0;
        QTest::addRow("SG_MUL_VAL_ of another message") << QByteArray("SG_MUL_VAL_ 2 A Mux 0-0;\n") << plain << false
                                                        << 0;
    }
    void valueTypesAndMultiplexing()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, signalsRead);
        QFETCH(bool, extended);
        QFETCH(int, warnings);
        LogCapture log;
        // The appended lines follow the definitions because they refer to signals that must
        // already be known. A and F share start bit 8 and width 32, but F is signed and unmarked.
        const DbcParser p = parse("BO_ 1 M: 16 X\n SG_ Mux M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                  " SG_ A m0 : 8|32@1+ (1,0) [0|0] \"\" X\n SG_ B m1 : 8|16@1- (1,0) [0|0] \"\" X\n"
                                  " SG_ F : 8|32@1- (1,0) [0|0] \"\" X\n SG_ D : 64|64@0+ (1,0) [0|0] \"\" X\n"
                                  + lines);
        const DbcMessage *m = p.message(1);
        QVERIFY(m);
        QStringList read;
        for (const QString &name : m->signalOrder) {
            const DbcSignal s = m->signalsByName.value(name);
            read << QStringLiteral("%1:%2:%3:%4").arg(name).arg(s.valueType).arg(int(s.isMultiplexer)).arg(s.multiplexValue);
        }
        QCOMPARE(read.join(' '), signalsRead);
        QCOMPARE(m->extendedMultiplexing, extended);
        QCOMPARE(log.warningsContaining(QStringLiteral("is not read; the signal stays an integer")), warnings);
        // Everything else of the records is as the SG_ lines give it.
        QCOMPARE(m->signalsByName.value("A").length, 32);
        QCOMPARE(m->signalsByName.value("F").isSigned, true);
    }

    void multiplexMarks_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("multiplexer");
        QTest::addColumn<qint64>("branch");
        QTest::addColumn<bool>("extended");
        QTest::addRow("M") << "M" << true << qint64(-1) << false;
        QTest::addRow("m0") << "m0" << false << qint64(0) << false;
        QTest::addRow("m255") << "m255" << false << qint64(255) << false;
        // A mark that is both branch and multiplexer is recorded as neither. The signal looks
        // unmarked, and the flag on the message is the sign that its multiplexing is not the
        // simple kind. The two rows below give the same result for marks of unknown form.
        QTest::addRow("m12M") << "m12M" << false << qint64(-1) << true;
        QTest::addRow("Mx") << "Mx" << false << qint64(-1) << true;
        QTest::addRow("m alone") << "m" << false << qint64(-1) << true;
    }
    void multiplexMarks()
    {
        QFETCH(QString, mark);
        QFETCH(bool, multiplexer);
        QFETCH(qint64, branch);
        QFETCH(bool, extended);
        const DbcParser p = parse("BO_ 1 M: 8 X\n SG_ S " + mark.toLatin1() + " : 0|8@1+ (1,0) [0|0] \"\" X\n");
        const DbcSignal s = p.message(1)->signalsByName.value("S");
        QCOMPARE(s.isMultiplexer, multiplexer);
        QCOMPARE(s.multiplexValue, branch);
        QCOMPARE(p.message(1)->extendedMultiplexing, extended);
        // The mark stands between name and colon; start bit and length must come out the same
        // whichever mark is there.
        QCOMPARE(s.startBit, 0);
        QCOMPARE(s.length, 8);
    }

    void copiesAreIndependent()
    {
        DbcParser a = parse("BO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n");
        // The copy is taken before the changes. One change then alters a signal inside an existing
        // message and the other adds a message, so sharing at either level would show in the dump
        // of b.
        const DbcParser b = a;
        a.parseCommentLine(QStringLiteral("CM_ SG_ 1 S \"changed\";"));
        a.parseMessageLine(QStringLiteral("BO_ 2 N: 8 X"));
        QCOMPARE(dump(b), QStringLiteral("S1 M 8 tx=X cm= [S]"));
        QCOMPARE(dump(a), QStringLiteral("S1 M 8 tx=X cm= [S{changed}]\nS2 N 8 tx=X cm= []"));
        a.clear();
        QVERIFY(a.messagesById.isEmpty() && a.messageOrder.isEmpty());
        QCOMPARE(a.currentMessageId, qint64(-1));
        QVERIFY(!a.containsMessage(1));
        // Clearing a must not empty b, and message 2, added to a after the copy, must not appear
        // in it.
        QVERIFY(b.containsMessage(1));
        QVERIFY(!b.message(2));
    }
};

// Runs the tests without a GUI application object, so no display is needed. The include below
// brings in the generated meta-object code, required because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestDbcParser)
#include "tst_dbcparser.moc"
