/*
 * Checks the rules for chart rows and settings, mostly through tables that pair an input with the
 * exact message expected, where an empty message means accepted. Each case starts from the
 * fixture's valid row and settings and changes a few fields, so the message can be traced to that
 * change. The tables also fix the order of the checks, because only the first fault is reported.
 * Further tests cover default rows, the English translation and the text that describes a signal's
 * position.
 */
#include "chartfixture.h"
#include "chartparameters.h"

#include <QTranslator>
#include <QtTest>

using ChartTest::row;
using ChartTest::settings;

namespace {

// Expected texts are spelled out in the source language, which applies as long as no translator is
// installed.
const QString kRowPrefix = QStringLiteral("第 %1 行：");
const QString kSettings = QStringLiteral(
    "采样/显示设置无效：间隔 0–60000 ms，刷新 16–1000 ms，缓存 1–600 秒、100–100000 点，时间窗不能超过缓存时长");
const QString kInteger = QStringLiteral("整数参数或枚举超出有效范围");
const QString kId = QStringLiteral("CAN ID 无效或超出所选帧类型范围");
const QString kFloat = QStringLiteral("浮点支持 IEEE 754 的 16/32/64 位，必须从字节边界开始（起始位 0）");
const QString kLogic = QStringLiteral("逻辑值应为位宽范围内的无符号十进制整数");
const QString kColour = QStringLiteral("曲线颜色或显示开关无效");
const QString kSwitches = QStringLiteral("显示开关格式无效");
const QString kYRange = QStringLiteral("纵轴下限必须小于上限，且范围必须为有限数值");

// Row numbers in messages count from 1, while list indexes count from 0.
QString inRow(int n, const QString &message)
{
    return kRowPrefix.arg(n) + message;
}

// Applies the same changes to every row; the index passed on is what lets the fixture tell the
// rows apart.
QVariantList rows(int n, const QVariantMap &changes = {})
{
    QVariantList list;
    for (int i = 0; i < n; ++i)
        list << row(changes, i);
    return list;
}

} // namespace

class TestChartParameters : public QObject
{
    Q_OBJECT

private slots:
    void validation_data()
    {
        QTest::addColumn<QVariantList>("rows");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("message");

        // Row count, names and refreshMs are all wrong here. Getting the count message shows that
        // the count is checked before the settings and the rows.
        QVariantList broken17 = rows(17, {{"name", ""}});
        QTest::addRow("17 rows before any settings check") << broken17 << settings({{"refreshMs", 1}}) << QStringLiteral("最多配置 16 个参数");
        QTest::addRow("16 rows") << rows(16) << settings() << QString();
        QTest::addRow("no rows") << QVariantList() << settings() << QString();
        // The time window may equal the retention but not exceed it: 61 against 60 fails, 60
        // against 60 passes.
        QTest::addRow("timeRange above retention") << rows(1) << settings({{"timeRange", 61}, {"retentionSeconds", 60}}) << kSettings;
        QTest::addRow("timeRange equal to retention") << rows(1) << settings({{"timeRange", 60}, {"retentionSeconds", 60}}) << QString();
        QTest::addRow("refreshMs 15") << rows(1) << settings({{"refreshMs", 15}}) << kSettings;
        QTest::addRow("maxSamples 100001") << rows(1) << settings({{"maxSamples", 100001}}) << kSettings;
        // The fixture helper can only change or add keys, so a lambda called on the spot removes
        // one. A missing key is refused, not replaced by a default.
        QTest::addRow("sampleIntervalMs missing") << rows(1) << [] { QVariantMap s = settings(); s.remove("sampleIntervalMs"); return s; }() << kSettings;
        QTest::addRow("Y limits equal") << rows(1) << settings({{"yMinimum", 5}, {"yMaximum", 5}}) << kYRange;
        // Both limits are finite, but their difference, 2e308, is above the largest double (about
        // 1.8e308) and becomes infinite.
        QTest::addRow("Y difference overflows") << rows(1) << settings({{"yMinimum", -1e308}, {"yMaximum", 1e308}}) << kYRange;
        QTest::addRow("Y limit not a number") << rows(1) << settings({{"yMinimum", "low"}}) << kYRange;
        QTest::addRow("Y limits checked with autoscale on") << rows(1) << settings({{"yMinimum", 10}, {"yMaximum", 1}, {"autoScale", true}}) << kYRange;
        QTest::addRow("showGrid missing") << rows(1) << [] { QVariantMap s = settings(); s.remove("showGrid"); return s; }() << kSwitches;
        QTest::addRow("blank name") << rows(1, {{"name", "   "}}) << settings() << inRow(1, QStringLiteral("名称不能为空"));
        // A string converts to an empty map, so the row is reported as one without a name.
        QTest::addRow("row not a map") << QVariantList{QStringLiteral("row")} << settings() << inRow(1, QStringLiteral("名称不能为空"));
        // Surrounding blanks and the 0x prefix are accepted, and 7FF is the largest 11-bit
        // identifier. The extended cases below test the 29-bit limit, 1FFFFFFF, the same way.
        QTest::addRow("id 0x7ff with blanks") << rows(1, {{"idHex", " 0x7ff "}}) << settings() << QString();
        QTest::addRow("id 800 standard") << rows(1, {{"idHex", "800"}}) << settings() << inRow(1, kId);
        QTest::addRow("id 1FFFFFFF extended") << rows(1, {{"idHex", "1FFFFFFF"}, {"frameType", 1}}) << settings() << QString();
        QTest::addRow("id 20000000 extended") << rows(1, {{"idHex", "20000000"}, {"frameType", 1}}) << settings() << inRow(1, kId);
        // The value is just 1, yet nine digits are refused: the length of the text counts too.
        QTest::addRow("id of nine digits") << rows(1, {{"idHex", "000000001"}, {"frameType", 1}}) << settings() << inRow(1, kId);
        QTest::addRow("id 0x alone") << rows(1, {{"idHex", "0x"}}) << settings() << inRow(1, kId);
        QTest::addRow("id with a blank inside") << rows(1, {{"idHex", "1 2"}}) << settings() << inRow(1, kId);
        // Twelve bytes pass for protocols 0 and 2, while protocol 1 stops at 8.
        QTest::addRow("dataLength 12 protocol 0") << rows(1, {{"dataLength", 12}, {"protocol", 0}}) << settings() << QString();
        QTest::addRow("dataLength 12 protocol 2") << rows(1, {{"dataLength", 12}, {"protocol", 2}}) << settings() << QString();
        QTest::addRow("dataLength 12 protocol 1") << rows(1, {{"dataLength", 12}, {"protocol", 1}}) << settings() << inRow(1, QStringLiteral("CAN 数据长度最多为 8 字节"));
        QTest::addRow("dataLength 10") << rows(1, {{"dataLength", 10}}) << settings() << inRow(1, QStringLiteral("CAN-FD 数据长度应为 0–8、12、16、20、24、32、48 或 64"));
        QTest::addRow("dataLength 0") << rows(1, {{"dataLength", 0}}) << settings() << inRow(1, kInteger);
        QTest::addRow("channel 2") << rows(1, {{"channel", 2}}) << settings() << inRow(1, kInteger);
        // Starting at byte 7, the signal would end at bit 56 + 16 = 72 of 64. From byte 6 it ends
        // at 48 + 16 = 64 and just fits.
        QTest::addRow("startByte 7, 16 bits in 8 bytes") << rows(1, {{"startByte", 7}}) << settings() << inRow(1, QStringLiteral("所选位范围超出数据长度"));
        QTest::addRow("startByte 6 fits") << rows(1, {{"startByte", 6}}) << settings() << QString();
        QTest::addRow("float of 24 bits") << rows(1, {{"type", 2}, {"bits", 24}}) << settings() << inRow(1, kFloat);
        QTest::addRow("float at bit 1") << rows(1, {{"type", 2}, {"startBit", 1}}) << settings() << inRow(1, kFloat);
        QTest::addRow("float of 32 bits") << rows(1, {{"type", 2}, {"bits", 32}}) << settings() << QString();
        // The text converts to a double without error, so a successful conversion is not enough
        // and the result must be finite as well.
        QTest::addRow("factor not finite") << rows(1, {{"factor", "inf"}}) << settings() << inRow(1, QStringLiteral("缩放和偏移必须是有限数值"));
        QTest::addRow("offset text") << rows(1, {{"offset", "abc"}}) << settings() << inRow(1, QStringLiteral("缩放和偏移必须是有限数值"));
        // Four bits hold 0 to 15, so 15 is the last value accepted and 16 the first refused.
        QTest::addRow("logic 15 in 4 bits") << rows(1, {{"type", 3}, {"bits", 4}, {"logicValue", "15"}}) << settings() << QString();
        QTest::addRow("logic 16 in 4 bits") << rows(1, {{"type", 3}, {"bits", 4}, {"logicValue", "16"}}) << settings() << inRow(1, kLogic);
        QTest::addRow("logic -1") << rows(1, {{"type", 3}, {"bits", 4}, {"logicValue", "-1"}}) << settings() << inRow(1, kLogic);
        // This is 2^64 - 1. It passes only if the text is read as unsigned 64-bit and the width
        // limit doesn't overflow at 64 bits.
        QTest::addRow("logic max u64 in 64 bits") << rows(1, {{"type", 3}, {"bits", 64}, {"logicValue", "18446744073709551615"}}) << settings() << QString();
        // Logic text is judged for type 3 alone; other types may carry anything there.
        QTest::addRow("non-numeric logic, type 0") << rows(1, {{"type", 0}, {"logicValue", "on"}}) << settings() << QString();
        QTest::addRow("colour of five digits") << rows(1, {{"color", "#12345"}}) << settings() << inRow(1, kColour);
        QTest::addRow("colour red") << rows(1, {{"color", "red"}}) << settings() << QString();
        // A switch must be a real bool, although numeric fields may arrive as text.
        QTest::addRow("visible as text") << rows(1, {{"visible", "true"}}) << settings() << inRow(1, kColour);
        // Row 1 has a colour fault, which is checked late, and row 2 an empty name, checked early.
        // Row 1 wins, so each row is checked to its end before the next one starts.
        QVariantList firstRowWins = rows(2);
        firstRowWins[0] = row({{"color", "nope"}});
        firstRowWins[1] = row({{"name", ""}, {"bits", 0}}, 1);
        QTest::addRow("row 1's fault before row 2's") << firstRowWins << settings() << inRow(1, kColour);
        // Within a row the integer ranges come before the colour, so bits 0 is what gets reported.
        QVariantList secondRow = rows(2);
        secondRow[1] = row({{"bits", 0}, {"color", "nope"}}, 1);
        QTest::addRow("row 2's first fault") << secondRow << settings() << inRow(2, kInteger);
    }
    // The fetched variables hide the helper functions of the same names inside this body.
    void validation()
    {
        QFETCH(QVariantList, rows);
        QFETCH(QVariantMap, settings);
        QFETCH(QString, message);
        QCOMPARE(ChartParameters::validate(rows, settings), message);
    }

    // Uses the same three columns as the validation table, because the test body is shared. The
    // cases show which types a field may arrive in.
    void typeStrictness_data()
    {
        QTest::addColumn<QVariantList>("rows");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("message");
        QTest::addRow("settings as texts") << rows(1) << settings({{"refreshMs", "50"}, {"retentionSeconds", "600"}, {"timeRange", " 12 "}}) << QString();
        // Text in decimal or exponent form counts as an integer when its value is whole: 16.0 and
        // 1.6e1 pass, 50.5 doesn't.
        QTest::addRow("refresh 16.0") << rows(1) << settings({{"refreshMs", "16.0"}}) << QString();
        QTest::addRow("refresh 1.6e1") << rows(1) << settings({{"refreshMs", "1.6e1"}}) << QString();
        QTest::addRow("refresh 50.5") << rows(1) << settings({{"refreshMs", "50.5"}}) << kSettings;
        QTest::addRow("refresh abc") << rows(1) << settings({{"refreshMs", "abc"}}) << kSettings;
        QTest::addRow("refresh empty text") << rows(1) << settings({{"refreshMs", ""}}) << kSettings;
        QTest::addRow("autoScale 1") << rows(1) << settings({{"autoScale", 1}}) << kSwitches;
        QTest::addRow("autoScale text") << rows(1) << settings({{"autoScale", "true"}}) << kSwitches;
        // The leniency runs one way: a bool serves as the number 1, but above, the number 1
        // doesn't serve as a bool.
        QTest::addRow("protocol true reads as 1") << rows(1, {{"protocol", true}}) << settings() << QString();
        QTest::addRow("row fields as texts") << rows(1, {{"startByte", "2"}, {"factor", "0.5"}, {"bits", "16"}}) << settings() << QString();
    }
    // QFETCH reads from the data of the running test function, so the borrowed body gets this
    // test's own table.
    void typeStrictness() { validation(); }

    // The name always follows the index, while the colour index is held within 0 to 15: index 20
    // gets the colour of 15, and -1 that of 0.
    void defaultParameter_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("color");
        QTest::addRow("0") << 0 << QStringLiteral("参数1") << QStringLiteral("#2F81F7");
        QTest::addRow("3") << 3 << QStringLiteral("参数4") << QStringLiteral("#A371F7");
        QTest::addRow("15") << 15 << QStringLiteral("参数16") << QStringLiteral("#C45D14");
        QTest::addRow("20") << 20 << QStringLiteral("参数21") << QStringLiteral("#C45D14");
        QTest::addRow("-1") << -1 << QStringLiteral("参数0") << QStringLiteral("#2F81F7");
    }
    void defaultParameter()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, color);
        const QVariantMap r = ChartParameters::defaultParameter(index);
        QCOMPARE(r.size(), 19);
        QCOMPARE(r.value("name").toString(), name);
        QCOMPARE(r.value("color").toString(), color);
        QCOMPARE(r.value("idHex").toString(), QStringLiteral("201"));
        // As text, a logic value keeps all 64 bits; a double would round large ones.
        QCOMPARE(r.value("logicValue").typeId(), int(QMetaType::QString));
        QCOMPARE(r.value("visible").typeId(), int(QMetaType::Bool));
        QCOMPARE(r.value("channel").toInt(), -1);
        // A default row has to pass validation as it stands, even for the indexes outside the
        // palette.
        QCOMPARE(ChartParameters::validate({r}, ChartParameters::defaultSettings()), QString());
    }

    void englishCatalogue()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/brivet_en.qm")));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // Both texts are fetched while the translator is installed. It is removed before the
        // compares, because a failing QCOMPARE returns at once and would skip the removal.
        const QString name = ChartParameters::defaultParameter(20).value("name").toString();
        const QString fault = ChartParameters::validate(rows(1, {{"idHex", "800"}}), settings());
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(name, QStringLiteral("Parameter 21"));
        QCOMPARE(fault, QStringLiteral("Row 1: Invalid CAN ID or ID out of range for the selected frame type"));
    }

    void sourceText()
    {
        // Bit 4 plus 12 bits ends at bit 16, so the signal covers two bytes, 2 to 3.
        QCOMPARE(ChartParameters::sourceText(2, 4, 12, 1), QStringLiteral("Byte 2\u20133 / bit 4 / 12 位 / BE"));
        QCOMPARE(ChartParameters::sourceText(0, 0, 16, 0), QStringLiteral("Byte 0\u20131 / bit 0 / 16 位 / LE"));
    }
};

// Installing a translator needs an application object, which this macro creates.
QTEST_MAIN(TestChartParameters)
#include "tst_chartparameters.moc"
