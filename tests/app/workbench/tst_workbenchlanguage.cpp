// Sentences are translated when they are produced, in the context "WorkbenchManager".
#include "workbenchrig.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

// One manager lives through the installing of a translator, so sentences from before and after it
// can be compared in one list.
class tst_WorkbenchLanguage : public QObject
{
    Q_OBJECT

private slots:
    void sentencesFollowTheInstalledCatalogue()
    {
        WorkbenchRig rig;
        rig.workbench.setConnection(false, false, 0);
        QVERIFY(!rig.workbench.runScript("SEND 1 STD", 1)); // before: the source text
        {
            QTranslator translator;
            // The catalogue is read from the test's own resources; load returns false if it is not
            // built in.
            QVERIFY(translator.load(QStringLiteral(":/i18n/brivet_en.qm")));
            QVERIFY(QCoreApplication::installTranslator(&translator));
            // The same call on the same manager now gives English, so the text is looked up for
            // each message and not kept from construction.
            QVERIFY(!rig.workbench.runScript("SEND 1 STD", 1));
            QVERIFY(!rig.workbench.request("7E0", "7E8", false, "22 F1 90", 1000));
            // Connected again, so the next two calls get past the connection check and reach the
            // line and repeat checks.
            rig.workbench.setConnection(true, false, 0);
            QVERIFY(!rig.workbench.runScript("SEND 800 STD", 1));
            QVERIFY(!rig.workbench.runScript("WAIT 1", 0));
            QCoreApplication::removeTranslator(&translator);
        }
        // Compared after the translator is gone: the logged strings keep the language they were
        // produced in.
        QCOMPARE(rig.scriptLines, (QStringList{
                                      QStringLiteral("设备未连接"),
                                      QStringLiteral("Device disconnected"),
                                      QStringLiteral("Invalid line 1. Use SEND ID STD|EXT bytes or WAIT milliseconds. "
                                                     "Check the ID and length."),
                                      QStringLiteral("Use 1–10000 repeats and a script no larger than 1 MiB"),
                                  }));
        QCOMPARE(rig.udsLines,
                 QStringList{QStringLiteral("Connect in Classical CAN mode with ISO-TP normal addressing")});
    }
};

QTEST_GUILESS_MAIN(tst_WorkbenchLanguage)
#include "tst_workbenchlanguage.moc"
