// The real executable, copied into a folder of its own, on the simulated adapter without a
// display: it connects, shows traffic, saves a screenshot and closes, in both languages, and
// prints no warning on the way in or out.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class tst_ApplicationSmoke : public QObject
{
    Q_OBJECT

private slots:
    void smoke_data()
    {
        QTest::addColumn<int>("language");
        QTest::addRow("zh") << 0;
        QTest::addRow("en") << 1;
    }
    void smoke()
    {
        QFETCH(int, language);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = dir.filePath(QStringLiteral("appbrivet"));
        QVERIFY(QFile::copy(QStringLiteral(BRIVET_APP_EXECUTABLE), exe));
        {
            QSettings ini(dir.filePath(QStringLiteral("Ostrilo.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("System/Language"), language);
            // The start-up update check stays on this machine.
            ini.setValue(QStringLiteral("Update/LastPcCheckDate"), QDate::currentDate());
        }
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Offscreen, on the test's own screen where one is configured: the platform's default
        // 800 x 600 screen is below the window's minimum, where it opens maximised.
        const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   platform.startsWith(QLatin1String("offscreen")) ? platform : QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("BRIVET_USB_BACKEND"), QStringLiteral("sim"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Every message carries its kind, so warnings are told apart from the SDK's log lines.
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}|%{category}|%{message}"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));

        const QString shot = dir.filePath(QStringLiteral("smoke.png"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(dir.path());
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(exe, {QStringLiteral("--smoke-screenshot"), shot});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        const bool finished = app.waitForFinished(25000);
        const QString output = QString::fromUtf8(app.readAll());
        if (!finished) {
            app.kill();
            app.waitForFinished();
        }
        QVERIFY2(finished, qPrintable(output));

        QStringList problems;
        for (const QString &line : output.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("warning|")) || line.startsWith(QLatin1String("critical|"))
                || line.startsWith(QLatin1String("fatal|")) || line.startsWith(QLatin1String("smoke: failed")))
                problems << line;
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() == 0, qPrintable(output));

        // The steps ran in their order.
        qsizetype at = 0;
        for (const char *step : {"first frame shown", "connected", "frames in the live trace", "receive rate shown",
                                 "screenshot saved", "disconnected"}) {
            const qsizetype next = output.indexOf(QStringLiteral("smoke: %1 after").arg(QLatin1String(step)), at);
            QVERIFY2(next >= 0, step);
            at = next;
        }

        const QImage image(shot);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 1024 && image.height() >= 600);
        // Kept in the build tree for a person to look at.
        const QString kept = QStringLiteral(BRIVET_SMOKE_OUTPUT_DIR "/smoke-%1.png")
                                 .arg(QLatin1String(QTest::currentDataTag()));
        QFile::remove(kept);
        QVERIFY(QFile::copy(shot, kept));
        // The history cache is gone with the application.
        QVERIFY(QDir(dir.filePath(QStringLiteral("trace-cache")))
                    .entryList({QStringLiteral("session-*.trace")}, QDir::Files)
                    .isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_ApplicationSmoke)
#include "tst_applicationsmoke.moc"
