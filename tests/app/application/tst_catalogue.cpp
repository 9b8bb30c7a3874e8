// The compiled English catalogue as the application loads it: sample keys of the back end's
// and the user interface's contexts translate.
#include <QTranslator>
#include <QtTest>

// Looks up Chinese source texts in the compiled English catalogue and compares the results with
// the expected English. Each row gives a context, a source text and its translation, and
// translates() asks a translator of its own that is never installed in the application.
class tst_Catalogue : public QObject
{
    Q_OBJECT

private slots:
    void translates_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        QTest::addRow("frame type") << QByteArray("CanFrameDisplay") << QStringLiteral("标准帧")
                                    << QStringLiteral("Standard Frame");
        QTest::addRow("ready") << QByteArray("Main") << QStringLiteral("就绪") << QStringLiteral("Ready");
        QTest::addRow("connected") << QByteArray("Main") << QStringLiteral("设备已连接")
                                   << QStringLiteral("Device connected");
        QTest::addRow("arbitration, trailing blank") << QByteArray("Main") << QStringLiteral("仲裁 ")
                                                     << QStringLiteral("Arbitration ");
        // Source and translation are equal here, yet the row still detects a missing entry:
        // QTranslator returns an empty string for an unknown key, not the source text.
        QTest::addRow("window title") << QByteArray("Main") << QStringLiteral("Ostrilo") << QStringLiteral("Ostrilo");
        QTest::addRow("title bar") << QByteArray("CustomTitleBar") << QStringLiteral("连接")
                                   << QStringLiteral("Connect");
        QTest::addRow("rate, leading blank") << QByteArray("StatusMetrics") << QStringLiteral(" 帧/s")
                                             << QStringLiteral(" fps");
    }
    void translates()
    {
        QFETCH(QByteArray, context);
        QFETCH(QString, source);
        QFETCH(QString, english);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/brivet_en.qm")));
        // The context and the source both select the entry, so a text moved to another context
        // fails here too. Blanks count in the comparison.
        QCOMPARE(translator.translate(context.constData(), source.toUtf8().constData()), english);
    }
};

QTEST_MAIN(tst_Catalogue)
#include "tst_catalogue.moc"
