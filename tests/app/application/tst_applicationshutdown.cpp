// Leaving the application while everything runs: connected to the simulated adapter, a
// recording open, the history worker busy with a page request. The normal teardown must end
// the recording with a readable file and remove the history cache; the sanitizer builds run
// this to catch a use after free or a leak on the way out.
#include "cantraceio.h"
#include "cantracehistory.h"
#include "runapplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_ApplicationShutdown : public QObject
{
    Q_OBJECT

public:
    tst_ApplicationShutdown(int argc, char **argv) : m_argc(argc), m_argv(argv) {}

private:
    int m_argc;
    char **m_argv;

private slots:
    void quitWithLiveWorkers()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString cache = dir.filePath(QStringLiteral("trace-cache"));
        const QString records = dir.filePath(QStringLiteral("records"));
        QVERIFY(QDir().mkpath(records));
        CanTraceHistory::setDefaultFoldersForTesting(cache, QString());

        // Quits from inside a timer tick while frames arrive; exits with 3 if the traffic never
        // comes (bounded by the tick count).
        const QString qml = QStringLiteral(R"(
import QtQuick
Window {
    visible: true
    width: 320; height: 200
    property int ticks: 0
    Component.onCompleted: UsbBackend.toggleConnection(false, 0, 500000, 6, 15, 4, 4)
    Timer {
        interval: 10; repeat: true; running: true
        onTriggered: {
            ++ticks
            if (ticks > 1500) { Qt.exit(3); return }
            if (!UsbBackend.isConnected || UsbBackend.model.totalFrames < 300)
                return
            if (!UsbBackend.recorder.recording) {
                if (!UsbBackend.recorder.startRecording("%1", false, "shutdown.brvt"))
                    Qt.exit(4)
                return
            }
            if (UsbBackend.model.totalFrames < 600)
                return
            UsbBackend.model.showHistoryAt(1)
            Qt.quit()
        }
    }
}
)").arg(records);
        const QString path = dir.filePath(QStringLiteral("Shutdown.qml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(qml.toUtf8());
        file.close();

        const int result = runApplication(m_argc, m_argv, QUrl::fromLocalFile(path));
        CanTraceHistory::resetDefaultFoldersForTesting();
        QCOMPARE(result, 0);

        const QStringList recorded = QDir(records).entryList(QDir::Files);
        QCOMPARE(recorded.size(), 1);
        const CanTraceResult read = CanTraceIo::read(QDir(records).filePath(recorded.first()));
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QVERIFY(read.count > 0);
        QVERIFY(QDir(cache).entryList({QStringLiteral("session-*.trace")}, QDir::Files).isEmpty());
    }
};

int main(int argc, char **argv)
{
    qputenv("BRIVET_USB_BACKEND", "sim");
    tst_ApplicationShutdown test(argc, argv);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_applicationshutdown.moc"
