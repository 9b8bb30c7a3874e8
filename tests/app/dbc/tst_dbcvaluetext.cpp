// The value texts of decoded rows are exactly QString::number(value, 'g', 12).

#include "dbcvaluetext.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

// Holds the formatter to Qt's own result, first on chosen values whose text is written out, then
// on a large random sample.
class TestDbcValueText : public QObject
{
    Q_OBJECT

private slots:
    void table_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::addRow("0.1 + 0.2") << 0.1 + 0.2 << "0.3";
        QTest::addRow("1e15") << 1e15 << "1e+15";
        QTest::addRow("-40") << -40.0 << "-40";
        QTest::addRow("12.5") << 12.5 << "12.5";
        QTest::addRow("negative zero") << -0.0 << "0";
        // The 'g' format turns to an exponent below 0.0001, which is why the next row is still
        // written plainly.
        QTest::addRow("1e-5") << 1e-5 << "1e-05";
        QTest::addRow("0.0001") << 0.0001 << "0.0001";
        QTest::addRow("twelve digits") << 123456789012.0 << "123456789012";
        // Thirteen integer digits exceed the precision of twelve, so the exponent form appears and
        // the final 3 is rounded away.
        QTest::addRow("thirteen digits") << 1234567890123.0 << "1.23456789012e+12";
        // Exact ties at the twelfth digit round away from zero, as Qt does.
        QTest::addRow("tie, integer part") << 804452930476.5 << "804452930477";
        QTest::addRow("negative tie") << -804452930476.5 << "-804452930477";
        QTest::addRow("tie after the point") << 35045298893.25 << "35045298893.3";
        // The literal has no exact double and becomes 2^64, one more than the largest unsigned
        // 64-bit integer.
        QTest::addRow("2^64") << 18446744073709551615.0 << "1.84467440737e+19";
        QTest::addRow("infinity") << std::numeric_limits<double>::infinity() << "inf";
        QTest::addRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-inf";
        QTest::addRow("smallest subnormal") << 5e-324 << "4.94065645841e-324";
    }

    void table()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(DbcValueText::text(value), text);
        // Checks the table itself against Qt, so a wrong expectation can be told from a wrong
        // formatter.
        QCOMPARE(QString::number(value, 'g', 12), text);
    }

    void notANumber()
    {
        QCOMPARE(DbcValueText::text(std::nan("")), QString::number(std::nan(""), 'g', 12));
    }

    // Bit patterns of every magnitude, scaled raw values as signals give them, and ties.
    void matchesQtEverywhere()
    {
        // The fixed seed repeats the same values on every run, so a failure can be reproduced.
        QRandomGenerator random(77);
        const double factors[] = {1, 0.5, 0.1, 0.01, 0.001, 1e-5, 0.25, 0.125, 3.9062e-3, 10, -2};
        const double offsets[] = {0, -40, 0.5, -1000, 273.15};
        auto check = [](double v) {
            const QString ours = DbcValueText::text(v);
            const QString qt = QString::number(v, 'g', 12);
            // QFAIL returns from the lambda only, so the loop goes on to the next value. Seventeen
            // digits identify the double exactly.
            if (ours != qt)
                QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3").arg(v, 0, 'g', 17).arg(ours, qt)));
        };
        for (int i = 0; i < 300000; ++i) {
            const quint64 bits = random.generate64();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            if (std::isfinite(v))
                check(v);
            // The random shift spreads the raw values over all bit lengths instead of leaving
            // nearly all of them huge.
            const qint64 raw = qint64(random.generate64() >> random.bounded(64));
            check(double(raw) * factors[random.bounded(int(std::size(factors)))]
                  + offsets[random.bounded(int(std::size(offsets)))]);
            check(double(random.bounded(1u << 30)) + 0.5);
            // 44 random bits over four stay exact in a double. Twelve integer digits with .5, or
            // eleven with .25, lie exactly between two twelve-digit texts.
            check(double(random.generate64() >> 20) / 4.0);
        }
    }
};

QTEST_GUILESS_MAIN(TestDbcValueText)
#include "tst_dbcvaluetext.moc"
