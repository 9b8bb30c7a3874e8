// The interface language switch: when it installs or removes the English catalogue and when it
// retranslates, and that QML made after the start-up switch is English from its first frame.
#include "appconfig.h"
#include "languageswitch.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopedPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {
// Looks up a string whose source text is Chinese. With no translation installed, translate()
// returns the source text itself, so the result shows which language the application is really
// using.
QString standardFrame()
{
    return QCoreApplication::translate("CanFrameDisplay", "标准帧");
}
} // namespace

class tst_LanguageSwitch : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;
    // Returns the path of a fresh settings file holding the given language. The counter is
    // incremented before use, so the first call gives settings-1.ini and no case inherits
    // another's values. The QSettings object is destroyed on return, which writes the file before
    // the caller's AppConfig opens it.
    QString ini(int language)
    {
        const QString path = m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++m_files));
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("System/Language"), language);
        return path;
    }

private slots:
    // A retranslation is expected exactly where installedBefore and installedAfter differ. Going
    // from not installed to installed with language 1 gives one, while language 1 with the
    // catalogue already in place gives none.
    void matrix_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("catalogue");
        QTest::addColumn<bool>("installedBefore");
        QTest::addColumn<bool>("installedAfter");
        QTest::addColumn<int>("retranslations");
        QTest::addRow("Chinese stays Chinese") << 0 << true << false << false << 0;
        QTest::addRow("English installs") << 1 << true << false << true << 1;
        // English is wanted here but cannot be provided, so the flag must stay false and nothing
        // is retranslated.
        QTest::addRow("English without catalogue") << 1 << false << false << false << 0;
        // Language 1 alone selects English in this table; 0, 2 and -1 count as Chinese.
        QTest::addRow("2 is Chinese") << 2 << true << false << false << 0;
        QTest::addRow("English stays English") << 1 << true << true << true << 0;
        QTest::addRow("Chinese removes") << 0 << true << true << false << 1;
        QTest::addRow("2 removes") << 2 << true << true << false << 1;
        QTest::addRow("-1 is Chinese") << -1 << true << false << false << 0;
    }
    void matrix()
    {
        QFETCH(int, language);
        QFETCH(bool, catalogue);
        QFETCH(bool, installedBefore);
        QFETCH(bool, installedAfter);
        QFETCH(int, retranslations);

        AppConfig config(nullptr, ini(language));
        QTranslator translator;
        if (catalogue)
            QVERIFY(translator.load(QStringLiteral(":/i18n/brivet_en.qm")));
        bool installed = installedBefore;
        // Brings the application into the state that the flag claims before the switch is called.
        if (installedBefore)
            QCoreApplication::installTranslator(&translator);
        int count = 0;
        // The flag goes in as the current state and comes back as the new one; the return value
        // tells whether anything changed.
        const bool changed = switchLanguage(*qApp, translator, config, catalogue, installed, [&] { ++count; });

        QCOMPARE(installed, installedAfter);
        QCOMPARE(count, retranslations);
        QCOMPARE(changed, retranslations > 0);
        // Checks a real lookup as well, since the flag alone would not show that the translator
        // took effect.
        QCOMPARE(standardFrame(), installedAfter ? QStringLiteral("Standard Frame") : QStringLiteral("标准帧"));
        // The application object outlives the row, so a translator left installed would make the
        // next row start in English.
        QCoreApplication::removeTranslator(&translator);
    }

    // English, then Chinese, then emissions that change nothing, then English again.
    void followsEveryConfigChanged()
    {
        AppConfig config(nullptr, ini(1));
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/brivet_en.qm")));
        const bool catalogue = true;
        bool installed = false;
        int count = 0;
        {
            // The inner block limits the life of the context, so that the last language change
            // happens after it is destroyed.
            QObject context;
            connectLanguageSwitch(*qApp, translator, config, context, catalogue, installed, [&] { ++count; });
            QVERIFY(installed);
            // The settings already say English, so connecting applies the language at once, before
            // any change is signalled.
            QCOMPARE(count, 1);

            config.setLanguage(0);
            QVERIFY(!installed);
            QCOMPARE(count, 2);
            QCOMPARE(standardFrame(), QStringLiteral("标准帧"));

            // The same language again, an unrelated setting, and 2, which is still Chinese: the
            // count must stay at 2.
            config.setLanguage(0);
            config.setTimestampFormat(1);
            config.setLanguage(2);
            QCOMPARE(count, 2);

            config.setLanguage(1);
            QVERIFY(installed);
            QCOMPARE(count, 3);
            QCOMPARE(standardFrame(), QStringLiteral("Standard Frame"));
        }
        // The switch ends with its context.
        config.setLanguage(0);
        // The settings now say Chinese, yet the catalogue stays installed and the count stays at
        // 3, because nothing is listening.
        QVERIFY(installed);
        QCOMPARE(count, 3);
        QCoreApplication::removeTranslator(&translator);
    }

    // qsTr() takes its context from the file name, so the first row needs Main.qml to find its
    // entry. qsTranslate() names its context itself, so the file name does not matter there.
    void englishFromTheFirstEvaluation_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("english");
        QTest::addRow("window text") << QStringLiteral("Main.qml") << QStringLiteral("qsTr(\"就绪\")")
                                     << QStringLiteral("Ready");
        QTest::addRow("back-end context") << QStringLiteral("Probe.qml")
                                          << QStringLiteral("qsTranslate(\"CanFrameDisplay\", \"标准帧\")")
                                          << QStringLiteral("Standard Frame");
    }
    void englishFromTheFirstEvaluation()
    {
        QFETCH(QString, file);
        QFETCH(QString, expression);
        QFETCH(QString, english);

        AppConfig config(nullptr, ini(1));
        QTranslator translator;
        const bool catalogue = translator.load(QStringLiteral(":/i18n/brivet_en.qm"));
        QVERIFY(catalogue);
        bool installed = false;
        QQmlEngine engine;
        int retranslations = 0;
        connectLanguageSwitch(*qApp, translator, config, engine, catalogue, installed, [&] {
            ++retranslations;
            engine.retranslate();
        });
        // The single retranslation is over before the component exists, so it cannot be what turns
        // the probe's text English.
        QCOMPARE(retranslations, 1);

        // Records every value the text takes, the first one included.
        QQmlComponent component(&engine);
        // The completion handler records the value even if no change was signalled. The URL only
        // gives the component its name; the content comes from this string, passed as UTF-8 so
        // that the Chinese source text still matches the catalogue.
        component.setData(QStringLiteral("import QtQuick\nQtObject {\n"
                                         "  property string text: %1\n"
                                         "  property var seen: []\n"
                                         "  onTextChanged: seen.push(text)\n"
                                         "  Component.onCompleted: seen.push(text)\n}\n")
                              .arg(expression)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/probe/") + file));
        QScopedPointer<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));
        const QStringList seen = probe->property("seen").toStringList();
        // Without this check an empty list would pass the loop below unnoticed.
        QVERIFY(!seen.isEmpty());
        // The same value may be recorded twice, by the change handler and on completion, so the
        // values are compared and not their number.
        for (const QString &value : seen)
            QCOMPARE(value, english);
        QCoreApplication::removeTranslator(&translator);
    }
};

QTEST_MAIN(tst_LanguageSwitch)
#include "tst_languageswitch.moc"
