// The real main window, built the way the program builds it, on the program's own simulated
// adapter and its demo bus: two chart tracks configured through the chart dialog's controls
// (the signed level of 0x120 and the float sine of the CAN FD frame 0x310), recorded until both
// carry the demo's values and show on the canvas, exported to CSV through the page's export
// dialog, saved to a configuration file and loaded back through the dialog, and pictures of the
// page and the dialog in both languages, light and dark. Items are found by objectName (a few
// unnamed buttons by their text) and clicked at their centres; every wait is bounded and checked.
#include "appconfig.h"
#include "brivetmanager.h"
#include "cantracehistory.h"
#include "realtimechartmanager.h"
#include "runapplication.h"
#include "windowdriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <set>

namespace {

// Limit in milliseconds for one wait. Waits for collected samples or for drawn colours poll up to
// four times as long, 60000 ms.
constexpr int kStepMs = 15000;
// Enough of both tracks to see their shapes: over a second of the level, well over of the sine.
constexpr size_t kLevelSamples = 30;
constexpr size_t kSineSamples = 60;

// A visible button by its label, for the few the dialog leaves unnamed.
QQuickItem *findButton(QQuickItem *from, const QString &text)
{
    // The match is exact and on the displayed text, so callers must first set the language their
    // label is written in. The type is tested before the text because labels and other items have
    // a text property as well.
    if (from->isVisible() && from->inherits("QQuickAbstractButton") && from->property("text").toString() == text)
        return from;
    // Depth first: the first match in child order wins, so a label has to be unique among the
    // visible buttons.
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findButton(child, text))
            return found;
    }
    // A null result is caught by click(), which verifies its target before using it.
    return nullptr;
}

// The demo's level: -500 to +500 in steps of 100.
bool isLevel(double v)
{
    // The remainder is compared exactly, which holds because multiples of 100 are exact in a
    // double. -300 leaves -0.0, which equals 0 and passes; 250 leaves 50 and fails.
    return v >= -500 && v <= 500 && std::fmod(v, 100.0) == 0;
}

// The demo's sine: 20 +- 5.
bool isSine(double v)
{
    // Only the range is tested, so a constant 20 would pass. tracksCarryTheDemo() covers that case
    // by counting distinct values.
    return v >= 15 && v <= 25;
}

} // namespace

// Operates the main window with clicks and keys and checks the outcome both in the controls and in
// the manager objects behind them. The slots share one window and one chart manager and depend on
// their declared order: the first connects and creates the two tracks, the second starts
// recording, and the export pauses and resumes it. The picture slots then need a running
// recording, and the last slot replaces the configuration and records again. Track 0 is the level
// and track 1 the sine throughout.
class tst_ChartEndToEnd : public QObject
{
    Q_OBJECT

public:
    explicit tst_ChartEndToEnd(QString pictures) : m_pictures(std::move(pictures)) {}

private:
    QString m_pictures;
    QTemporaryDir m_dir;
    // The window and the three objects below stay null until initTestCase() finds them, and
    // cleanupTestCase() tests the three for null before using them.
    QQuickWindow *m_window = nullptr;
    BrivetManager *m_manager = nullptr;
    AppConfig *m_config = nullptr;
    RealtimeChartManager *m_charts = nullptr;
    // Texts of the chart manager's operationMessage signal, in order of arrival. Slots clear the
    // list before an action, so comparing it with a one-entry list also proves that nothing else
    // was reported.
    QStringList m_messages;

    // Searches the visual tree below the window's content item. object() goes through the QObject
    // children instead, which also reaches things that are not items, such as the dialogs and the
    // draft.
    QQuickItem *item(const char *name) const
    {
        return WindowDriver::findItem(m_window->contentItem(), QLatin1String(name));
    }
    QObject *object(const char *name) const { return m_window->findChild<QObject *>(QLatin1String(name)); }
    QObject *dialog() const { return object("settingsDialog"); }
    QString localFile(const QString &name) const { return m_dir.filePath(name); }

    // A disabled control ignores the mouse, so without the check on enabled a click would have no
    // effect and the failure would only appear later as a timeout in some other wait.
    void click(QQuickItem *target)
    {
        QVERIFY(target);
        QVERIFY2(target->isEnabled(), qPrintable(target->objectName()));
        WindowDriver::click(m_window, target);
    }

    // Replaces the whole content of a field by keyboard, so the field's own input handling takes
    // part. Text must be Latin-1, since each character is sent as its Latin-1 code; the callers
    // pass plain ASCII.
    void typeInto(const char *name, const QString &text)
    {
        QQuickItem *field = item(name);
        QVERIFY2(field, name);
        click(field);
        // Keys are sent to the window, which hands them to the item with active focus. Typing
        // before the focus arrives would put the text into another control.
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), kStepMs);
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
        // Catches characters that the field refused or altered, such as a digit rejected by a
        // validator.
        QCOMPARE(field->property("text").toString(), text);
    }

    // Opens the combo box's list and clicks the entry at index.
    void choose(const char *name, int index)
    {
        QQuickItem *combo = item(name);
        QVERIFY2(combo, name);
        QObject *popup = combo->property("popup").value<QObject *>();
        QVERIFY(popup);
        click(combo);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), kStepMs);
        // The popup's content item is the list view, and that view's own content item is the
        // parent of the entries. Both levels are needed to reach an entry that can be clicked.
        auto *list = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(list);
        auto *content = list->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        QQuickItem *entry = nullptr;
        // Evaluated again on each poll, because the entries may be created only after the popup
        // has opened.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (QQuickItem *child : content->childItems()) {
                // Entries are matched by their index property, not by their position among the
                // children. The isValid() test matters for index 0: a child without that property
                // gives an invalid variant, whose toInt() is 0, and would be taken for the first
                // entry.
                if (child->isVisible() && child->property("index").isValid() && child->property("index").toInt() == index)
                    entry = child;
            }
            return entry != nullptr;
        }(), kStepMs);
        click(entry);
        // The popup has to be gone before the next click, which could otherwise land on the popup
        // instead of the control below it.
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), kStepMs);
        QCOMPARE(combo->property("currentIndex").toInt(), index);
    }

    // Waits for opened, not visible: a popup is visible as soon as its enter transition starts,
    // but opened only when that has ended and its controls have stopped moving.
    void openDialog()
    {
        click(item("chartConfigureButton"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->property("opened").toBool(), kStepMs);
    }

    // visible stays true during the exit transition, so once it is false the page can be clicked
    // again.
    void closeDialog()
    {
        click(item("chartCancelConfiguration"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog()->property("visible").toBool(), kStepMs);
    }

    // Opens a file dialog with its button, with path as its initial choice. The toolkit's
    // dialog takes its choice from its own fields at accept, so the file is given before it opens.
    void chooseFile(QObject *fileDialog, QQuickItem *button, const QString &path)
    {
        QVERIFY(fileDialog);
        fileDialog->setProperty("currentFolder", QUrl::fromLocalFile(QFileInfo(path).path()));
        fileDialog->setProperty("selectedFile", QUrl::fromLocalFile(path));
        click(button);
        QTRY_VERIFY_WITH_TIMEOUT(fileDialog->property("visible").toBool(), kStepMs);
        // Confirms that the choice survived the opening, since accept takes whatever the dialog
        // holds at that moment.
        QCOMPARE(fileDialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(path));
        // accept is called by name because the dialog is known here only as a QObject.
        // invokeMethod() returns false if there is no such method. What the page does with the
        // file is not awaited here; callers wait for a message or for the draft to change.
        QVERIFY(QMetaObject::invokeMethod(fileDialog, "accept"));
        QTRY_VERIFY_WITH_TIMEOUT(!fileDialog->property("visible").toBool(), kStepMs);
    }

    // The index follows the order in which the rows were added in the chart dialog: 0 for the
    // level, 1 for the sine. Importing the saved configuration keeps that order.
    const ChartTrack &track(int i) const { return m_charts->trackRecords().at(i); }

    // Polled while recording. The minimum counts come from the caller, but the distinct values are
    // fixed: at least 3 levels and 10 sine values, so a track stuck on one value never passes
    // however many samples it gathers.
    bool tracksCarryTheDemo(size_t levelCount, size_t sineCount) const
    {
        // Has to come first, as track(0) and track(1) below require both records to exist.
        if (m_charts->trackRecords().size() != 2)
            return false;
        const auto &level = track(0).samples;
        const auto &sine = track(1).samples;
        std::set<double> levels;
        std::set<double> sines;
        for (const ChartSample &s : level)
            levels.insert(s.value);
        for (const ChartSample &s : sine)
            sines.insert(s.value);
        return level.size() >= levelCount && sine.size() >= sineCount && levels.size() >= 3 && sines.size() >= 10;
    }

    // Checked over every sample: what the demo sends, decoded, and nothing else.
    void verifyDemoValues()
    {
        // A wrong decoding shows up here. The level -500 is 0xFE0C in 16 bits; read as unsigned it
        // would be 65036, which isLevel() rejects.
        for (const ChartSample &s : track(0).samples)
            QVERIFY2(isLevel(s.value), qPrintable(QString::number(s.value)));
        for (const ChartSample &s : track(1).samples)
            QVERIFY2(isSine(s.value), qPrintable(QString::number(s.value)));
    }

    // Pixels of the canvas in a colour, with a tolerance for anti-aliasing.
    int canvasPixels(const QImage &image, const QColor &colour) const
    {
        QQuickItem *canvas = item("chartCanvas");
        // -1 and not 0, because hiddenLevelLeavesTheSine() expects exactly 0 pixels of the hidden
        // colour. A missing canvas must fail that comparison as well as the "more than 50" ones.
        if (!canvas)
            return -1;
        // Scene coordinates are used directly as pixel positions in the image. The intersection
        // keeps pixelColor() inside the image when part of the canvas lies beyond it.
        const QRect r = canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height())).toRect()
                            .intersected(image.rect());
        int n = 0;
        // bottom() and right() of a QRect are the last row and column inside it, hence the
        // inclusive limits.
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The differences of the three channels are added: 10 + 15 + 14 = 39 still counts
                // as the colour, 40 no longer does.
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                        + std::abs(c.blue() - colour.blue()) < 40)
                    ++n;
            }
        }
        return n;
    }

    bool faceSettled(QQuickItem *button, int theme) const { return WindowDriver::faceSettled(m_window, button, theme); }

    QImage drawnWindow() { return WindowDriver::drawnWindow(m_window, kStepMs); }
    void savePicture(const QString &name) { WindowDriver::savePicture(m_window, m_pictures, name, kStepMs); }

    // The pointer rests on the page's heading, so no control shows its hover face or tool tip.
    void parkPointer()
    {
        QQuickItem *page = item("chartPage");
        QVERIFY(page);
        // Horizontally centred, 16 units below the top of the page. The waits below are needed
        // because the hover state changes only once the move has been delivered; a picture taken
        // earlier could still show a highlighted button.
        QTest::mouseMove(m_window, page->mapToScene(QPointF(page->width() / 2, 16)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(!item("chartStartButton")->property("hovered").toBool(), kStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(!item("chartConfigureButton")->property("hovered").toBool(), kStepMs);
    }

    // Language 0 is Chinese and 1 English; theme 1 is light, while the picture rows named dark
    // pass 0 or 2. Only the language change is awaited here, so slots that take a picture call
    // faceSettled() for the theme.
    void setLook(int language, int theme)
    {
        m_config->setLanguage(language);
        m_window->setProperty("currentTheme", theme);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->property("english").toBool(), language == 1, kStepMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_window = WindowDriver::mainWindow();
        QVERIFY(m_window);
        const auto published = [this](const char *name) { return WindowDriver::published(m_window, name); };
        // qobject_cast gives null both for a missing object and for one of another class, so the
        // single check below covers both cases.
        m_manager = qobject_cast<BrivetManager *>(published("UsbBackend"));
        m_config = qobject_cast<AppConfig *>(published("AppConfig"));
        m_charts = qobject_cast<RealtimeChartManager *>(published("ChartBackend"));
        QVERIFY(m_manager && m_config && m_charts);
        connect(m_charts, &RealtimeChartManager::operationMessage, this, [this](const QString &m) { m_messages << m; });

        // A fixed starting point: the labels compared in the next slots are Chinese, and the first
        // picture is saved under a light name and checked against theme 1.
        m_config->setLanguage(0);
        m_window->setProperty("currentTheme", 1);
        m_window->resize(1400, 860);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    // Runs after failed slots too, so nothing is assumed about the state they left. Recording
    // stops before the adapter is disconnected, and the language returns to the value set in
    // initTestCase().
    void cleanupTestCase()
    {
        if (m_charts)
            m_charts->stop();
        if (m_manager && m_manager->isConnected())
            m_manager->disconnectDevice();
        if (m_config)
            m_config->setLanguage(0);
    }

    // Connected through the connection dialog; two tracks added and edited in the chart dialog.
    void configureTwoTracks()
    {
        click(item("connectBtn"));
        QObject *popup = object("connectPopup");
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), kStepMs);
        click(item("connectTabGeneral"));
        // CAN FD mode: the sine travels in a CAN FD frame, which a classic channel never sees.
        click(item("canFdModeRadio"));
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("fdMode").toBool(), kStepMs);
        click(item("connectionAction"));
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->isConnected(), kStepMs);
        QVERIFY(m_manager->isCanFd());
        // The popup must have closed before the navigation entry is clicked. The chart manager's
        // own connected state is awaited separately, since the start button and the recording
        // belong to it and not to the adapter's manager.
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), kStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_charts->isConnected(), kStepMs);

        click(item("navEntry2"));
        QQuickItem *page = item("chartPage");
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->isVisible(), kStepMs);
        QVERIFY(m_charts->trackRecords().isEmpty());
        // Connected but without tracks, recording cannot be started. recordAndPlot() later waits
        // for the same button to become enabled.
        QVERIFY(!item("chartStartButton")->isEnabled());

        openDialog();
        // The signed level of 0x120: bytes 0-1 of a classic 8-byte frame.
        click(item("chartAddParameter"));
        // The fields edit the selected row, so typing has to wait until the added row is selected.
        // Otherwise the second parameter's values could overwrite the first.
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->property("selectedRow").toInt(), 0, kStepMs);
        typeInto("chartField_name", QStringLiteral("Level"));
        typeInto("chartField_unit", QStringLiteral("mV"));
        typeInto("chartField_idHex", QStringLiteral("120"));
        typeInto("chartField_dataLength", QStringLiteral("8"));
        typeInto("chartField_startByte", QStringLiteral("0"));
        typeInto("chartField_bits", QStringLiteral("16"));
        // Entry 1 is the signed type. The track's type is the same number, as the checks after
        // applying show.
        choose("chartChoice_type", 1);

        // The float of the CAN FD frame 0x310: bytes 0-3 of 12, CAN FD only.
        click(item("chartAddParameter"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->property("selectedRow").toInt(), 1, kStepMs);
        typeInto("chartField_name", QStringLiteral("Sine"));
        typeInto("chartField_unit", QStringLiteral("V"));
        typeInto("chartField_idHex", QStringLiteral("310"));
        typeInto("chartField_dataLength", QStringLiteral("12"));
        // No start byte is typed for this row. The export slot verifies that it is 0, which the
        // new row has to supply by itself.
        typeInto("chartField_bits", QStringLiteral("32"));
        choose("chartChoice_type", 2);
        click(item("chartProtocolToggle"));
        // The protocol choice can be found only after the toggle has been clicked, so its
        // appearance is awaited before it is used.
        QTRY_VERIFY_WITH_TIMEOUT(item("chartChoice_protocol"), kStepMs);
        choose("chartChoice_protocol", 2);
        // Entry 2 of the type together with 32 bits must read as "float 32" in the summary, which
        // ties the chosen index to its meaning.
        QVERIFY2(item("chartParsingSummary")->property("text").toString().contains(QStringLiteral("浮点 32")),
                 qPrintable(item("chartParsingSummary")->property("text").toString()));

        m_messages.clear();
        click(item("chartApplyConfiguration"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog()->property("visible").toBool(), kStepMs);
        QCOMPARE(m_charts->trackRecords().size(), 2);
        const ChartTrack &level = track(0);
        // The identifier is typed as hexadecimal text: "120" must become 0x120, which is 288, and
        // not decimal 120.
        QCOMPARE(level.id, 0x120u);
        QCOMPARE(level.config.value(QStringLiteral("name")).toString(), QStringLiteral("Level"));
        QCOMPARE(level.dataLength, 8);
        QCOMPARE(level.bits, 16);
        QCOMPARE(level.type, 1);
        const ChartTrack &sine = track(1);
        QCOMPARE(sine.id, 0x310u);
        QCOMPARE(sine.config.value(QStringLiteral("name")).toString(), QStringLiteral("Sine"));
        QCOMPARE(sine.dataLength, 12);
        QCOMPARE(sine.bits, 32);
        QCOMPARE(sine.type, 2);
        QCOMPARE(sine.protocol, 2);
        QTRY_VERIFY_WITH_TIMEOUT(item("chartCard_1"), kStepMs);
        // The text says that the card is waiting for data: applying the tracks does not start the
        // recording, so no sample exists yet.
        QTRY_COMPARE_WITH_TIMEOUT(item("chartValue_0")->property("text").toString(), QStringLiteral("等待数据"), kStepMs);
    }

    // Started with the page's button; both tracks fill with the demo's values and are drawn.
    void recordAndPlot()
    {
        QVERIFY(m_charts->trackRecords().size() == 2);
        QQuickItem *startButton = item("chartStartButton");
        QTRY_VERIFY_WITH_TIMEOUT(startButton->isEnabled(), kStepMs);
        QCOMPARE(startButton->property("text").toString(), QStringLiteral("开始记录"));
        click(startButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_charts->isRunning(), kStepMs);
        QCOMPARE(startButton->property("text").toString(), QStringLiteral("暂停记录"));
        QCOMPARE(item("chartStateIndicator")->property("text").toString(), QStringLiteral("● 正在记录上报数据"));

        // Waits for content, not for a fixed time: both minimum counts and enough distinct values,
        // within 60 seconds.
        QVERIFY(QTest::qWaitFor([this] { return tracksCarryTheDemo(kLevelSamples, kSineSamples); }, 4 * kStepMs));
        verifyDemoValues();

        // The cards show the newest values; the canvas holds both colours.
        QTRY_VERIFY_WITH_TIMEOUT(item("chartValue_0")->property("text").toString().endsWith(QStringLiteral(" mV")), kStepMs);
        // The blank before the unit matters: "mV" also ends in "V", but " mV" does not end in "
        // V", so the level's unit cannot pass for the sine's.
        QTRY_VERIFY_WITH_TIMEOUT(item("chartValue_1")->property("text").toString().endsWith(QStringLiteral(" V")), kStepMs);
        const QColor levelColour(track(0).config.value(QStringLiteral("color")).toString());
        const QColor sineColour(track(1).config.value(QStringLiteral("color")).toString());
        // Equal colours would make the pixel counts below meaningless, since each curve would be
        // counted for the other as well.
        QVERIFY(levelColour.isValid() && sineColour.isValid() && levelColour != sineColour);
        QImage image;
        // Draws the window anew on each poll, because the samples may be stored before the canvas
        // has painted them. A null image counts as not ready yet.
        QVERIFY(QTest::qWaitFor([&] {
            image = drawnWindow();
            return !image.isNull() && canvasPixels(image, levelColour) > 50 && canvasPixels(image, sineColour) > 50;
        }, 4 * kStepMs));
        parkPointer();
        QVERIFY(faceSettled(item("chartConfigureButton"), 1));
        savePicture(QStringLiteral("chart-page-zh-light.png"));
    }

    // Paused, exported through the page's dialog, and resumed into a second run.
    void exportTheCsv()
    {
        QVERIFY(m_charts->isRunning());
        // Paused first, so that the sample counts read below still hold when the file is written
        // and its rows are counted.
        click(item("chartStartButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_charts->isRunning(), kStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(item("chartStateIndicator")->property("text").toString(), QStringLiteral("● 记录已暂停"), kStepMs);
        const int samples = m_charts->sampleCount();
        QVERIFY(samples > 0);
        // The file lists the level's samples first and then the sine's, so this count marks the
        // border between the two groups.
        const size_t levelRows = track(0).samples.size();

        m_messages.clear();
        const QString path = localFile(QStringLiteral("chart.csv"));
        chooseFile(object("csvDialog"), item("chartExportButton"), path);
        QTRY_VERIFY_WITH_TIMEOUT(!m_messages.isEmpty(), kStepMs);
        QCOMPARE(m_messages, QStringList{QStringLiteral("已导出当前缓存，含原始值、物理值及字节配置")});
        QTRY_COMPARE_WITH_TIMEOUT(item("chartStatusText")->property("text").toString(), m_messages.first(), kStepMs);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith('\n'));
        QVERIFY(!bytes.contains('\r'));
        // Drops the three bytes of the UTF-8 mark and the final line feed. With the line feed left
        // in, split() would return an empty last line and the row count would be one too high.
        const QList<QByteArray> lines = bytes.mid(3).chopped(1).split('\n');
        QCOMPARE(lines.first(), QByteArray("CaptureTime(s),HardwareTimestamp(us),Segment,Channel,CAN ID,Name,Unit,"
                                           "Raw,Value,StartByte,StartBit,Bits,Endian,Type,Factor,Offset,LogicValue"));
        QCOMPARE(lines.size() - 1, samples);
        double lastTime = -1;
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines.at(i).split(',');
            QCOMPARE(f.size(), 17);
            const bool isLevelRow = size_t(i) <= levelRows;
            // Time runs forward only within a track. With 30 level rows, rows 1 to 30 are the
            // level and row 31 is the first of the sine, which starts again at an earlier time; -1
            // lets it pass.
            if (i == int(levelRows) + 1)
                lastTime = -1;
            const double t = f.at(0).toDouble();
            QVERIFY(t >= lastTime);
            lastTime = t;
            // Segment 1 is the first run. The recording has been paused but not yet resumed, so no
            // row may carry another number.
            QCOMPARE(f.at(2), QByteArray("1"));
            QCOMPARE(f.at(3), QByteArray("0"));
            QCOMPARE(f.at(4), isLevelRow ? QByteArray("\"120\"") : QByteArray("\"310\""));
            QCOMPARE(f.at(5), isLevelRow ? QByteArray("\"Level\"") : QByteArray("\"Sine\""));
            QCOMPARE(f.at(6), isLevelRow ? QByteArray("\"mV\"") : QByteArray("\"V\""));
            const double value = f.at(8).toDouble();
            if (isLevelRow) {
                QVERIFY2(isLevel(value), f.at(8).constData());
                // A signed field with factor 1: the raw text is the value.
                QCOMPARE(f.at(7), '"' + f.at(8) + '"');
                // Columns StartByte to LogicValue: start byte 0, start bit 0, 16 bits, little
                // endian, type 1, factor 1, offset 0, logic value 1.
                QCOMPARE(f.mid(9), (QList<QByteArray>{"0", "0", "16", "LE", "1", "1", "0", "1"}));
            } else {
                QVERIFY2(isSine(value), f.at(8).constData());
                QCOMPARE(f.mid(9), (QList<QByteArray>{"0", "0", "32", "LE", "2", "1", "0", "1"}));
            }
        }

        // A second run continues the same time axis.
        click(item("chartStartButton"));
        QTRY_VERIFY_WITH_TIMEOUT(m_charts->isRunning(), kStepMs);
        // More samples than before the pause means that resuming appends to the kept ones.
        // Recording stays on, as the picture slots require.
        QTRY_VERIFY_WITH_TIMEOUT(m_charts->sampleCount() > samples, kStepMs);
    }

    void picturesOfThePage_data()
    {
        // Light in Chinese is missing from these rows because recordAndPlot() already saved it.
        // The row's name becomes part of the file name: "en dark" gives chart-page-en-dark.png.
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("startText");
        QTest::addRow("zh dark") << 0 << 2 << QStringLiteral("暂停记录");
        QTest::addRow("en light") << 1 << 1 << QStringLiteral("Pause Recording");
        QTest::addRow("en dark") << 1 << 0 << QStringLiteral("Pause Recording");
    }
    // Recording on, in a second run; the level steps and the sine keep coming.
    void picturesOfThePage()
    {
        QFETCH(int, language);
        QFETCH(int, theme);
        QFETCH(QString, startText);
        QVERIFY(m_charts->isRunning());
        setLook(language, theme);
        QTRY_COMPARE_WITH_TIMEOUT(item("chartStartButton")->property("text").toString(), startText, kStepMs);
        const int before = m_charts->sampleCount();
        // The count must rise after the switch, which shows that changing language and theme does
        // not interrupt the recording.
        QTRY_VERIFY_WITH_TIMEOUT(m_charts->sampleCount() > before, kStepMs);
        verifyDemoValues();
        parkPointer();
        QVERIFY(faceSettled(item("chartConfigureButton"), theme));
        savePicture(QStringLiteral("chart-page-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    }

    // The level hidden with its card's check box: still recorded, no longer drawn, and the
    // automatic axis follows the sine alone, whose shape then shows.
    void hiddenLevelLeavesTheSine()
    {
        QVERIFY(m_charts->isRunning());
        setLook(0, 1);
        QQuickItem *page = item("chartPage");
        // The axis limits checked below follow the data only while automatic scaling is on.
        QVERIFY(page->property("autoScale").toBool());
        QQuickItem *check = item("chartVisible_0");
        QVERIFY(check && check->property("checked").toBool());
        click(check);
        QTRY_VERIFY_WITH_TIMEOUT(!track(0).visible, kStepMs);
        // The sine spans 15 to 25, so limits within 14 and 26 leave room for a margin of 1 on each
        // side. A level of up to 500 in either direction could not fit into that range.
        QTRY_VERIFY_WITH_TIMEOUT(page->property("yMinimum").toDouble() >= 14
                                     && page->property("yMaximum").toDouble() <= 26, kStepMs);
        const size_t levels = track(0).samples.size();
        QTRY_VERIFY_WITH_TIMEOUT(track(0).samples.size() > levels, kStepMs);
        verifyDemoValues();

        const QColor levelColour(track(0).config.value(QStringLiteral("color")).toString());
        const QColor sineColour(track(1).config.value(QStringLiteral("color")).toString());
        QImage image;
        QVERIFY(QTest::qWaitFor([&] {
            image = drawnWindow();
            // Zero pixels of the level's colour anywhere on the canvas, while the sine is still
            // drawn. The second condition keeps an empty canvas from passing.
            return !image.isNull() && canvasPixels(image, levelColour) == 0 && canvasPixels(image, sineColour) > 50;
        }, 4 * kStepMs));
        parkPointer();
        QVERIFY(faceSettled(item("chartConfigureButton"), 1));
        savePicture(QStringLiteral("chart-page-sine-only-zh-light.png"));

        // Shown again, so that the later slots find both tracks visible.
        click(item("chartVisible_0"));
        QTRY_VERIFY_WITH_TIMEOUT(track(0).visible, kStepMs);
    }

    void picturesOfTheDialog_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("applyText");
        QTest::addRow("zh light") << 0 << 1 << QStringLiteral("应用配置");
        QTest::addRow("zh dark") << 0 << 2 << QStringLiteral("应用配置");
        QTest::addRow("en light") << 1 << 1 << QStringLiteral("Apply Configuration");
        QTest::addRow("en dark") << 1 << 0 << QStringLiteral("Apply Configuration");
    }
    // The dialog over the running page, on the second track's decoding.
    void picturesOfTheDialog()
    {
        QFETCH(int, language);
        QFETCH(int, theme);
        QFETCH(QString, applyText);
        setLook(language, theme);
        openDialog();
        click(item("chartParameter_1"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog()->property("selectedRow").toInt(), 1, kStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(item("chartApplyConfiguration")->property("text").toString(), applyText, kStepMs);
        // The fields follow the selection: 310 shows that the second track's values have replaced
        // the first's before the picture is taken.
        QTRY_COMPARE_WITH_TIMEOUT(item("chartField_idHex")->property("text").toString(), QStringLiteral("310"), kStepMs);
        QVERIFY(faceSettled(item("chartCancelConfiguration"), theme));
        savePicture(QStringLiteral("chart-dialog-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
        // Each row has to leave the dialog closed, because the next one opens it again with the
        // button on the page.
        closeDialog();
    }

    // Saved with the dialog's export, the draft emptied, loaded with its import and applied.
    void saveAndLoadTheConfiguration()
    {
        setLook(0, 1);
        // Kept for the comparison after loading. The draft in the dialog must start with the same
        // two rows.
        const QVariantList applied = m_charts->configuration();
        QCOMPARE(applied.size(), 2);
        openDialog();
        QObject *draft = object("chartDraft");
        QVERIFY(draft);
        QCOMPARE(draft->property("count").toInt(), 2);

        m_messages.clear();
        const QString path = localFile(QStringLiteral("chart.json"));
        chooseFile(object("chartExportDialog"), findButton(m_window->contentItem(), QStringLiteral("导出配置")), path);
        QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{QStringLiteral("配置已导出")}, kStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(item("chartMessage")->property("text").toString(), QStringLiteral("配置已导出"), kStepMs);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Unreadable JSON gives a null document and so an empty object, which then fails at the
        // format check.
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(saved.value(QLatin1String("format")).toString(), QStringLiteral("brivet-raw-chart"));
        QCOMPARE(saved.value(QLatin1String("version")).toInt(), 1);
        const QJsonArray rows = saved.value(QLatin1String("parameters")).toArray();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).toObject().value(QLatin1String("idHex")).toString(), QStringLiteral("120"));
        QCOMPARE(rows.at(1).toObject().value(QLatin1String("idHex")).toString(), QStringLiteral("310"));
        QCOMPARE(rows.at(1).toObject().value(QLatin1String("name")).toString(), QStringLiteral("Sine"));
        QVERIFY(saved.value(QLatin1String("settings")).isObject());

        // Emptied so that only the import can bring the two rows back; otherwise a failed import
        // would go unnoticed. The buttons are found by their Chinese labels, which is why the slot
        // sets the language first.
        click(findButton(m_window->contentItem(), QStringLiteral("清空")));
        QTRY_COMPARE_WITH_TIMEOUT(draft->property("count").toInt(), 0, kStepMs);
        QVERIFY(item("chartEmptyText"));

        chooseFile(object("chartImportDialog"), findButton(m_window->contentItem(), QStringLiteral("导入配置")), path);
        QTRY_COMPARE_WITH_TIMEOUT(draft->property("count").toInt(), 2, kStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(item("chartMessage")->property("text").toString(),
                                  QStringLiteral("配置已导入草稿；点击应用后生效。"), kStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(item("chartField_name")->property("text").toString(), QStringLiteral("Level"), kStepMs);

        // Applying pauses the recording and starts from empty caches with the loaded tracks.
        click(item("chartApplyConfiguration"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog()->property("visible").toBool(), kStepMs);
        QVERIFY(!m_charts->isRunning());
        QCOMPARE(m_charts->sampleCount(), 0);
        // The whole configuration is compared, so any setting lost or changed on its way through
        // the file fails here, not only those checked one by one below.
        QCOMPARE(m_charts->configuration(), applied);
        QCOMPARE(m_charts->trackRecords().size(), 2);
        QCOMPARE(track(0).id, 0x120u);
        QCOMPARE(track(0).type, 1);
        QCOMPARE(track(1).id, 0x310u);
        QCOMPARE(track(1).type, 2);
        QCOMPARE(track(1).protocol, 2);

        // And the loaded tracks record the demo again.
        click(item("chartStartButton"));
        QTRY_VERIFY_WITH_TIMEOUT(m_charts->isRunning(), kStepMs);
        // The caches were emptied by applying, so these samples are new. Lower counts suffice, but
        // the distinct values are still required: ten sine samples pass only if no two of them are
        // equal.
        QVERIFY(QTest::qWaitFor([this] { return tracksCarryTheDemo(5, 10); }, 4 * kStepMs));
        verifyDemoValues();
    }
};

int main(int argc, char **argv)
{
    // Declared before the application runs, so the folder outlives it and is removed when main()
    // returns. The history's default folder is redirected before runApplication() builds anything.
    QTemporaryDir cache;
    CanTraceHistory::setDefaultFoldersForTesting(cache.filePath(QStringLiteral("trace-cache")), QString());
    // Stays 1 if the callback is never called, so a run without any tests cannot count as a
    // success.
    int status = 1;
    tst_ChartEndToEnd test(QStringLiteral(BRIVET_PICTURE_DIR));
    const int result = runApplication(argc, argv, mainWindowUrl(), [&] {
        status = QTest::qExec(&test, argc, argv);
        QCoreApplication::exit(0);
    });
    // The application's own failure goes first. If it ends with 0 and two tests failed, qExec()
    // has returned 2 and that becomes the exit code.
    return result != 0 ? result : status;
}

#include "tst_chartendtoend.moc"
