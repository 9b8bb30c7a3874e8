// The real main window, built the way the program builds it, on the program's own simulated
// adapter and its demo bus: a recording made with the dashboard's Record button, the live trace
// exported to every format through the export dialog and imported back through the import
// dialog, the recording replayed on the playback page, and pictures of that page in both
// languages, light and dark. Items are found by objectName and clicked at their centres; every
// wait is bounded and checked, and the recording ends by its frame count, not by time.
#include "appconfig.h"
#include "brivetmanager.h"
#include "canmessagemodel.h"
#include "cantracehistory.h"
#include "cantraceio.h"
#include "datarecorder.h"
#include "datareplayer.h"
#include "filemanager.h"
#include "runapplication.h"
#include "windowdriver.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Frames the recording must hold before it is stopped: a few seconds of the demo bus.
constexpr qulonglong kRecordedFrames = 1500;
constexpr int kStepMs = 15000;

// What a trace file keeps of a frame in every format.
struct Kept
{
    quint32 canId;
    bool extended;
    bool fd;
    QByteArray data;
    friend bool operator==(const Kept &a, const Kept &b)
    {
        return a.canId == b.canId && a.extended == b.extended && a.fd == b.fd && a.data == b.data;
    }
};

QList<Kept> kept(const QList<CanFrame> &frames)
{
    QList<Kept> out;
    out.reserve(frames.size());
    for (const CanFrame &f : frames)
        out.append({f.canId, f.isExtended, f.isFd, f.data});
    return out;
}

} // namespace

class tst_RecordingEndToEnd : public QObject
{
    Q_OBJECT

public:
    explicit tst_RecordingEndToEnd(QString pictures) : m_pictures(std::move(pictures)) {}

private:
    QString m_pictures;
    QTemporaryDir m_dir;
    QQuickWindow *m_window = nullptr;
    BrivetManager *m_manager = nullptr;
    AppConfig *m_config = nullptr;
    FileManager *m_files = nullptr;
    QStringList m_succeeded;
    QStringList m_failed;
    QStringList m_replayFailures;
    QString m_recording;
    QList<Kept> m_liveFrames;
    QList<CanFrame> m_recorded;

    QQuickItem *item(const char *name) const
    {
        return WindowDriver::findItem(m_window->contentItem(), QLatin1String(name));
    }
    QObject *object(const char *name) const { return m_window->findChild<QObject *>(QLatin1String(name)); }

    void click(QQuickItem *target)
    {
        QVERIFY(target);
        QVERIFY2(target->isEnabled(), qPrintable(target->objectName()));
        WindowDriver::click(m_window, target);
    }

    // Opens a file dialog with its button, with path as its initial choice and the filter at
    // filterIndex (none when negative). The toolkit's dialog takes its choice from its own
    // fields at accept, so the file is given before it opens.
    void chooseFile(QObject *dialog, QQuickItem *button, const QString &path, int filterIndex)
    {
        QVERIFY(dialog);
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(QFileInfo(path).path()));
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(path));
        if (filterIndex >= 0) {
            QObject *nameFilter = dialog->property("selectedNameFilter").value<QObject *>();
            QVERIFY(nameFilter);
            nameFilter->setProperty("index", filterIndex);
        }
        click(button);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), kStepMs);
        // What accept hands over is the dialog's own choice, so it must show this file.
        QCOMPARE(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(path));
    }

    QString localFile(const QString &name) const { return m_dir.filePath(name); }

    void savePicture(const QString &name) { WindowDriver::savePicture(m_window, m_pictures, name, kStepMs); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_window = WindowDriver::mainWindow();
        QVERIFY(m_window);
        const auto published = [this](const char *name) { return WindowDriver::published(m_window, name); };
        m_manager = qobject_cast<BrivetManager *>(published("UsbBackend"));
        m_config = qobject_cast<AppConfig *>(published("AppConfig"));
        m_files = qobject_cast<FileManager *>(published("FileManager"));
        QVERIFY(m_manager && m_config && m_files);
        QVERIFY(m_manager->recorder() && m_manager->replayer());

        m_config->setLanguage(0);
        m_config->setTraceDisplayMode(0);
        QVERIFY(QDir().mkpath(localFile(QStringLiteral("records"))));
        m_config->setRecordPath(localFile(QStringLiteral("records")));
        m_config->setRecordAutoName(true);
        m_window->setProperty("currentTheme", 1);
        m_window->resize(1400, 860);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));

        connect(m_files, &FileManager::operationSucceeded, this, [this](const QString &m) { m_succeeded << m; });
        connect(m_files, &FileManager::operationFailed, this, [this](const QString &m) { m_failed << m; });
        connect(m_manager->replayer(), &DataReplayer::operationFailed, this,
                [this](const QString &m) { m_replayFailures << m; });
    }

    void cleanupTestCase()
    {
        if (m_manager && m_manager->recorder()->isRecording())
            m_manager->recorder()->stopRecording();
        if (m_manager && m_manager->isConnected())
            m_manager->disconnectDevice();
        if (m_config) {
            m_config->setLanguage(0);
            m_config->setRecordPath(AppConfig::defaultRecordPath());
        }
    }

    // Connect through the dialog, record with the dashboard's button until the recording holds
    // enough frames, stop it, and disconnect from the title bar.
    void recordTheDemoBus()
    {
        click(item("connectBtn"));
        QObject *popup = object("connectPopup");
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), kStepMs);
        click(item("connectTabGeneral"));
        // CAN FD mode: the demo sends its CAN FD frames only to a CAN FD channel.
        click(item("canFdModeRadio"));
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("fdMode").toBool(), kStepMs);
        click(item("connectionAction"));
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->isConnected(), kStepMs);
        QVERIFY(m_manager->isCanFd());
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), kStepMs);
        CanMessageModel *live = m_manager->model();
        QTRY_VERIFY_WITH_TIMEOUT(live->totalFrames() > 0, kStepMs);

        DataRecorder *recorder = m_manager->recorder();
        QQuickItem *record = item("recordButton");
        QVERIFY(record);
        QCOMPARE(record->property("text").toString(), QStringLiteral("⏺ 录制"));
        click(record);
        QTRY_VERIFY_WITH_TIMEOUT(recorder->isRecording(), kStepMs);
        QCOMPARE(record->property("text").toString(), QStringLiteral("⏹ 停录"));
        m_recording = recorder->filePath();
        QVERIFY2(m_recording.startsWith(localFile(QStringLiteral("records"))), qPrintable(m_recording));
        QVERIFY(m_recording.endsWith(QStringLiteral(".brvt")));

        // Every batch after the start reaches the recorder and the live trace alike.
        const qulonglong atStart = live->totalFrames();
        QTRY_VERIFY_WITH_TIMEOUT(live->totalFrames() >= atStart + kRecordedFrames, 4 * kStepMs);
        click(record);
        QTRY_VERIFY_WITH_TIMEOUT(!recorder->isRecording(), kStepMs);
        QCOMPARE(record->property("text").toString(), QStringLiteral("⏺ 录制"));

        click(item("connectBtn"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isConnected(), kStepMs);

        const CanTraceResult read = CanTraceIo::read(m_recording);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QVERIFY(read.frames.size() >= qsizetype(kRecordedFrames));
        QVERIFY(qulonglong(read.frames.size()) <= live->totalFrames());
        bool classic = false;
        bool fd = false;
        for (const CanFrame &f : read.frames) {
            classic |= !f.isFd;
            fd |= f.isFd;
        }
        QVERIFY(classic && fd);
        m_recorded = read.frames;
    }

    void exportAndImportEveryFormat_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("suffix");
        // In the order of the export dialog's filters.
        QTest::addRow("csv") << 0 << QStringLiteral("csv");
        QTest::addRow("asc") << 1 << QStringLiteral("asc");
        QTest::addRow("blf") << 2 << QStringLiteral("blf");
        QTest::addRow("trc") << 3 << QStringLiteral("trc");
        QTest::addRow("brvt") << 4 << QStringLiteral("brvt");
    }
    // The same live trace goes out in every format; each file comes back with every frame.
    void exportAndImportEveryFormat()
    {
        QFETCH(int, filter);
        QFETCH(QString, suffix);
        QVERIFY(!m_recording.isEmpty());
        QVERIFY(!m_manager->isConnected());
        CanMessageModel *live = m_manager->model();
        if (m_liveFrames.isEmpty())
            m_liveFrames = kept(live->snapshotFrames());
        const qulonglong total = qulonglong(m_liveFrames.size());
        QVERIFY(total >= kRecordedFrames);

        // After an earlier row's import the live trace is that file's, which holds the same frames.
        QCOMPARE(live->totalFrames(), total);

        QObject *exportDialog = object("exportDialog");
        QVERIFY(exportDialog);
        m_succeeded.clear();
        m_failed.clear();
        const QString exported = localFile(QStringLiteral("live.") + suffix);
        chooseFile(exportDialog, item("exportBtn"), exported, filter);
        QCOMPARE(exportDialog->property("defaultSuffix").toString(), suffix);
        QVERIFY(QMetaObject::invokeMethod(exportDialog, "accept"));
        QTRY_VERIFY_WITH_TIMEOUT(!exportDialog->property("visible").toBool(), kStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_files->isBusy() && (!m_succeeded.isEmpty() || !m_failed.isEmpty()), 4 * kStepMs);
        QVERIFY2(m_failed.isEmpty(), qPrintable(m_failed.join(QLatin1Char('\n'))));
        QCOMPARE(m_succeeded, QStringList{QStringLiteral("已导出 %1 帧报文").arg(total)});
        QVERIFY(QFileInfo(exported).size() > 0);

        QObject *importDialog = object("importDialog");
        QVERIFY(importDialog);
        m_succeeded.clear();
        chooseFile(importDialog, item("importBtn"), exported, -1);
        QVERIFY(QMetaObject::invokeMethod(importDialog, "accept"));
        QTRY_VERIFY_WITH_TIMEOUT(!importDialog->property("visible").toBool(), kStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_files->isBusy() && (!m_succeeded.isEmpty() || !m_failed.isEmpty()), 4 * kStepMs);
        QVERIFY2(m_failed.isEmpty(), qPrintable(m_failed.join(QLatin1Char('\n'))));
        QCOMPARE(m_succeeded, QStringList{QStringLiteral("已导入 %1 帧报文").arg(total)});
        QCOMPARE(live->totalFrames(), total);
        QVERIFY(kept(live->snapshotFrames()) == m_liveFrames);
    }

    // The recording played on the playback page to its end, at ten times its pace.
    void replayTheRecording()
    {
        QVERIFY(!m_recorded.isEmpty());
        click(item("navEntry5"));
        QQuickItem *page = item("playbackPage");
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->isVisible(), kStepMs);

        QObject *dialog = object("playbackFileDialog");
        QVERIFY(dialog);
        chooseFile(dialog, item("browseButton"), m_recording, -1);
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kStepMs);
        // The field shows the plain local path.
        QCOMPARE(item("fileField")->property("text").toString(), m_recording);

        QQuickItem *speed = item("speedBox");
        QVERIFY(speed);
        speed->setProperty("currentIndex", 5);
        QCOMPARE(speed->property("speed").toDouble(), 10.0);

        DataReplayer *replayer = m_manager->replayer();
        QSignalSpy finished(replayer, &DataReplayer::playbackFinished);
        QQuickItem *play = item("playButton");
        click(play);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 4 * kStepMs);
        QVERIFY2(m_replayFailures.isEmpty(), qPrintable(m_replayFailures.join(QLatin1Char('\n'))));
        const int n = int(m_recorded.size());
        QTRY_COMPARE_WITH_TIMEOUT(item("progressText")->property("text").toString(),
                                  QStringLiteral("进度: %1 / %1 帧").arg(n), kStepMs);
        QVERIFY(!page->property("isPlaying").toBool());
        QVERIFY(play->isEnabled());
        QVERIFY(!item("pauseButton")->isEnabled());
        QVERIFY(!item("stopButton")->isEnabled());

        CanMessageModel *played = replayer->model();
        QCOMPARE(played->totalFrames(), qulonglong(n));
        QVERIFY(kept(played->snapshotFrames()) == kept(m_recorded));
        QQuickItem *table = item("playbackTraceTable");
        QVERIFY(table);
        QTRY_COMPARE_WITH_TIMEOUT(table->property("count").toInt(), played->rowCount(), kStepMs);
        QVERIFY(table->property("count").toInt() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(table->property("atYEnd").toBool(), kStepMs);
    }

    void picturesOfThePlaybackPage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("playText");
        QTest::addColumn<QString>("file");
        QTest::addRow("zh light") << 0 << 1 << QStringLiteral("▶ 播放") << QStringLiteral("playback-zh-light.png");
        QTest::addRow("zh dark") << 0 << 2 << QStringLiteral("▶ 播放") << QStringLiteral("playback-zh-dark.png");
        QTest::addRow("en light") << 1 << 1 << QStringLiteral("▶ Play") << QStringLiteral("playback-en-light.png");
        QTest::addRow("en dark") << 1 << 0 << QStringLiteral("▶ Play") << QStringLiteral("playback-en-dark.png");
    }
    void picturesOfThePlaybackPage()
    {
        QFETCH(int, language);
        QFETCH(int, theme);
        QFETCH(QString, playText);
        QFETCH(QString, file);
        QVERIFY(item("playbackPage"));
        m_config->setLanguage(language);
        m_window->setProperty("currentTheme", theme);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->property("english").toBool(), language == 1, kStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(item("playButton")->property("text").toString(), playText, kStepMs);
        const int n = int(m_recorded.size());
        const QString progress = language == 1 ? QStringLiteral("Progress: %1 / %1 frames").arg(n)
                                               : QStringLiteral("进度: %1 / %1 帧").arg(n);
        QTRY_COMPARE_WITH_TIMEOUT(item("progressText")->property("text").toString(), progress, kStepMs);
        savePicture(file);
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir cache;
    CanTraceHistory::setDefaultFoldersForTesting(cache.filePath(QStringLiteral("trace-cache")), QString());
    int status = 1;
    tst_RecordingEndToEnd test(QStringLiteral(BRIVET_PICTURE_DIR));
    const int result = runApplication(argc, argv, mainWindowUrl(), [&] {
        status = QTest::qExec(&test, argc, argv);
        QCoreApplication::exit(0);
    });
    return result != 0 ? result : status;
}

#include "tst_recordingendtoend.moc"
