// The whole start-up and exit in one process: a main window that cannot be created ends the run
// with -1 and schedules no start-up check; one that loads gets exactly one check, from the
// running event loop.
#include "cantracehistory.h"
#include "runapplication.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class tst_RunApplication : public QObject
{
    Q_OBJECT

public:
    tst_RunApplication(int argc, char **argv) : m_argc(argc), m_argv(argv) {}

private:
    int m_argc;
    char **m_argv;
    QTemporaryDir m_dir;

    int run(const QUrl &url, int &checks, int &loopLevelAtCheck)
    {
        return runApplication(m_argc, m_argv, url, [&] {
            ++checks;
            loopLevelAtCheck = int(QThread::currentThread()->loopLevel());
            // Leave through the loop, so a second scheduled check would still be seen.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        });
    }

private slots:
    void initTestCase()
    {
        CanTraceHistory::setDefaultFoldersForTesting(m_dir.filePath(QStringLiteral("trace-cache")), QString());
    }

    void brokenMainWindowEndsWithMinusOne_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addRow("syntax error") << QByteArray("import QtQuick\nWindow { visible: true\n");
        QTest::addRow("unknown type") << QByteArray("import QtQuick\nNoSuchWindowType {}\n");
    }
    void brokenMainWindowEndsWithMinusOne()
    {
        QFETCH(QByteArray, source);
        const QString path = m_dir.filePath(QStringLiteral("Broken.qml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(source);
        file.close();

        int checks = 0;
        int level = -1;
        QCOMPARE(run(QUrl::fromLocalFile(path), checks, level), -1);
        QCOMPARE(checks, 0);
    }

    void mainWindowGetsOneStartupCheck()
    {
        int checks = 0;
        int level = -1;
        QCOMPARE(run(mainWindowUrl(), checks, level), 0);
        QCOMPARE(checks, 1);
        QVERIFY(level >= 1);
    }
};

int main(int argc, char **argv)
{
    // The run builds its own application object, so the test has none.
    tst_RunApplication test(argc, argv);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runapplication.moc"
