// Every file dialog of the real main window on the simulated adapter, used as a person does:
// a click on the page's button, keys typed into the dialog's name field, Enter or a click on its
// accept button, and for an existing file the question and both answers. Each case is checked
// by the file that was written or the text that was read. Then the keyboard cases: a click into
// a field that holds one long unbroken line focuses it, and a Space typed there never presses
// the button clicked before. Pictures of every dialog in both languages, light and dark.
#include "realwindowfixture.h"

#include "brivetmanager.h"
#include "cantraceio.h"
#include "chartconfigfile.h"
#include "chartparameters.h"
#include "dbcmanager.h"
#include "realtimechartmanager.h"
#include "simulatedfirmware.h"
#include "workbenchmanager.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QQuickItem *findItem(QQuickItem *item, const std::function<bool(QQuickItem *)> &test)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (test(item))
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, test))
            return found;
    }
    return nullptr;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Key presses for every character, as a keyboard sends them (ASCII only).
void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(window, Qt::Key_Return);
        else
            QTest::keyClick(window, c.toLatin1());
    }
}

} // namespace

class tst_FileDialogsRealWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<RealWindowFixture> f;
    QTemporaryDir m_files; // the folder the dialogs open in: the working folder

    // A shown item of that objectName anywhere in the window, popups and dialogs included.
    QQuickItem *shown(const QString &name) const
    {
        return findItem(f->window()->contentItem(),
                        [&](QQuickItem *i) { return i->objectName() == name; });
    }
    QQuickItem *nameField() const { return shown(QStringLiteral("fileNameTextField")); }
    // The accept button of the dialog that is shown: the button reading that label.
    QQuickItem *dialogButton(const QString &label) const
    {
        QQuickItem *field = nameField();
        QQuickItem *popup = field;
        while (popup && popup->parentItem() && popup->parentItem()->parentItem() != f->window()->contentItem())
            popup = popup->parentItem();
        return findItem(popup, [&](QQuickItem *i) {
            return i->property("text").toString() == label && i->metaObject()->indexOfSignal("clicked()") >= 0;
        });
    }

    bool openDialog(const char *dialog, QQuickItem *opener)
    {
        QObject *d = f->object(QLatin1String(dialog));
        // The page enables its button once it has something to save.
        if (!d || !opener || !QTest::qWaitFor([opener] { return opener->isEnabled(); }, 10000) || !f->click(opener))
            return false;
        return QTest::qWaitFor([d] { return d->property("visible").toBool(); }, 5000);
    }

    // Types into the focused name field as the keyboard does.
    bool typeName(const QString &name)
    {
        QQuickItem *field = nullptr;
        if (!QTest::qWaitFor([&] { return (field = nameField()) && field->hasActiveFocus(); }, 5000))
            return false;
        typeText(f->window(), name);
        return field->property("text").toString() == name;
    }

    // The page of a dialog, its opener and the text the file must begin with ("" for the
    // script, whose file is exactly the editor's text).
    struct SaveDialog
    {
        int nav;
        int stack;
        const char *opener;
        const char *suffix;
        const char *begins;
        const char *within; // a popup the opener sits in, opened first by its own button
    };
    static SaveDialog saveDialog(const QString &name)
    {
        if (name == QLatin1String("saveScript"))
            return {4, 3, "scriptSaveButton", "can", "", nullptr};
        if (name == QLatin1String("saveDialog"))
            return {1, 1, "saveButton", "csv", "\xEF\xBB\xBFTimestamp(us),Name,Direction", nullptr};
        if (name == QLatin1String("csvDialog"))
            return {2, 2, "chartExportButton", "csv", "\xEF\xBB\xBF" "CaptureTime(s),HardwareTimestamp(us)", nullptr};
        if (name == QLatin1String("chartExportDialog"))
            return {2, 2, "导出配置", "json", "{", "chartConfigureButton"};
        return {0, 0, "exportBtn", "csv", "", nullptr};
    }

    // Opens that open dialog by its page's button, clicks the file in its list and then Open.
    bool pickFile(const char *dialog, int nav, int stack, const char *opener, const QString &fileName)
    {
        if (!f->showPage(nav, stack) || !openDialog(dialog, f->item(QLatin1String(opener))))
            return false;
        return pickShown(dialog, fileName);
    }
    bool pickShown(const char *dialog, const QString &fileName)
    {
        QQuickItem *top = f->window()->contentItem();
        const auto entry = [&] {
            return findItem(top, [&](QQuickItem *i) {
                return i->objectName().startsWith(QLatin1String("fileDialogDelegate"))
                    && i->property("fileName").toString() == fileName;
            });
        };
        // Qt's list moves to the row it remembers once the folder is read; a click before that
        // lands elsewhere, and a person would click again on the highlighted wrong row.
        bool picked = false;
        for (int attempt = 0; attempt < 3 && !picked; ++attempt) {
            QQuickItem *row = nullptr;
            if (!QTest::qWaitFor([&] { return (row = entry()) != nullptr; }, 5000))
                return false;
            if (!f->click(row))
                return false;
            // The list may lay its rows out anew meanwhile: the row is looked up at every poll.
            picked = QTest::qWaitFor([&] {
                QQuickItem *now = entry();
                return now && now->property("highlighted").toBool();
            }, 1000);
        }
        QQuickItem *open = nullptr;
        if (!picked || !QTest::qWaitFor([&] { return (open = shownButton(QStringLiteral("打开"))) && open->isEnabled(); }, 5000))
            return false;
        QObject *d = f->object(QLatin1String(dialog));
        return f->click(open) && QTest::qWaitFor([d] { return !d->property("visible").toBool(); }, 5000);
    }
    QQuickItem *shownButton(const QString &label) const
    {
        return findItem(f->window()->contentItem(), [&](QQuickItem *i) {
            return i->property("text").toString() == label && i->metaObject()->indexOfSignal("clicked()") >= 0
                && i->parentItem() && i->parentItem()->parentItem()
                && QByteArray(i->parentItem()->parentItem()->metaObject()->className()) == "QQuickListView";
        });
    }

    // The keyboard is in a text field (the location field, once Ctrl+L has opened it).
    bool typingPlace() const
    {
        QQuickItem *focus = f->window()->activeFocusItem();
        return focus && focus->metaObject()->indexOfProperty("selectedText") >= 0;
    }
    // Ctrl+L in the open dialog. On a loaded machine the dialog can take the shortcut only after
    // its first frames: a key that came too early is pressed again, as a user would.
    bool openLocationField()
    {
        for (int attempt = 0; attempt < 3 && !typingPlace(); ++attempt) {
            QTest::keyClick(f->window(), Qt::Key_L, Qt::ControlModifier);
            // Checked by the loop, which presses again if the wait ran out.
            (void)QTest::qWaitFor([this] { return typingPlace(); }, 3000);
        }
        return typingPlace();
    }
    // A trace of that many frames of one identifier, 100 us apart.
    bool writeTrace(const QString &name, int count, quint32 canId)
    {
        QList<CanFrame> frames;
        for (int i = 0; i < count; ++i) {
            CanFrame frame;
            frame.timestampUs = 1000 + quint64(i) * 100;
            frame.canId = canId;
            frame.dlc = 2;
            frame.data = QByteArray::fromHex("0A0B");
            frames << frame;
        }
        return CanTraceIo::write(m_files.filePath(name), frames).ok();
    }

    // A file written into the dialog's folder while it is open, once its list shows it.
    bool fileArrives(QQuickItem *list, const QString &name)
    {
        const int rows = list->property("count").toInt();
        return writeFile(m_files.filePath(name), "x\n")
            && QTest::qWaitFor([&] { return list->property("count").toInt() > rows; }, 10000);
    }

    int batches() const { return f->firmware().receivedBatchCount(); }

    QQuickItem *buttonReading(const QString &text) const
    {
        return findItem(f->window()->contentItem(), [&](QQuickItem *i) {
            return i->property("text").toString() == text && i->metaObject()->indexOfSignal("clicked()") >= 0;
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(QDir::setCurrent(m_files.path()));
        f = std::make_unique<RealWindowFixture>();
        QVERIFY2(f->start(), qPrintable(f->error()));
        QVERIFY(f->connectThroughTheDialog());
    }
    void cleanupTestCase() { f.reset(); }

    // Each open dialog, with a file clicked in its list: the page shows what the file holds.
    void openDialogsPickAFile()
    {
        QVERIFY(writeFile(m_files.filePath("picked.can"), "SEND 321 STD 0A\n"));
        QVERIFY(pickFile("openScript", 4, 3, "scriptImportButton", "picked.can"));
        QTRY_COMPARE(f->item(QStringLiteral("editor"))->property("text").toString(), QStringLiteral("SEND 321 STD 0A\n"));

        QVERIFY(writeFile(m_files.filePath("demo.dbc"),
                          "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n"
                          "BO_ 256 DemoCounter: 8 ECU\n SG_ Counter : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n"));
        QVERIFY(pickFile("loadDialog", 1, 1, "loadButton", "demo.dbc"));
        QTRY_VERIFY(f->dbc().property("loaded").toBool());
        QCOMPARE(f->dbc().property("filePath").toString(), m_files.filePath("demo.dbc"));

        // The chart page's configuration import sits in its settings dialog.
        QVariantMap track = ChartParameters::defaultParameter(0);
        track.insert(QStringLiteral("idHex"), QStringLiteral("100"));
        QVERIFY(writeFile(m_files.filePath("chart.json"), ChartConfigFile::serialise({track}, ChartParameters::defaultSettings())));
        QVERIFY(f->showPage(2, 2));
        QVERIFY(f->click(f->item(QStringLiteral("chartConfigureButton"))));
        QQuickItem *import = nullptr;
        QTRY_VERIFY((import = buttonReading(QStringLiteral("导入配置"))));
        QVERIFY(openDialog("chartImportDialog", import));
        QVERIFY(pickShown("chartImportDialog", QStringLiteral("chart.json")));
        QTRY_COMPARE(shown(QStringLiteral("chartMessage"))->property("text").toString(),
                     QStringLiteral("配置已导入草稿；点击应用后生效。"));
        QVERIFY(f->click(shown(QStringLiteral("chartApplyConfiguration"))));
        QTRY_COMPARE(f->charts().configuration().size(), 1);
        QCOMPARE(f->charts().configuration().constFirst().toMap().value(QStringLiteral("idHex")).toString(),
                 QStringLiteral("100"));

        QVERIFY(writeFile(m_files.filePath("replay.csv"), "x\n"));
        QVERIFY(pickFile("playbackFileDialog", 5, 4, "browseButton", "replay.csv"));
        // A plain path, never a "file:" URL.
        QTRY_COMPARE(f->item(QStringLiteral("fileField"))->property("text").toString(), m_files.filePath("replay.csv"));
    }

    // The settings dialog's folder pickers, with a folder clicked in the list: its field shows
    // the plain path.
    void settingsFolderPickers_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("browse");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("tab");
        QTest::addRow("log folder") << "logFolderDialog" << "logBrowseButton" << "logPathField" << 1;
        QTest::addRow("recording folder") << "recordFolderDialog" << "recordBrowseButton" << "recordPathField" << 2;
    }
    void settingsFolderPickers()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, browse);
        QFETCH(QString, field);
        QFETCH(int, tab);
        QVERIFY(QDir(m_files.path()).mkpath(QStringLiteral("logs %1").arg(tab)));
        QObject *settings = f->object(QStringLiteral("settingsPopup"));
        QVERIFY(f->click(f->item(QStringLiteral("settingsBtn"))));
        QTRY_VERIFY(settings->property("opened").toBool());
        QVERIFY(f->click(shown(QStringLiteral("settingsTab%1").arg(tab))));
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = shown(browse)));
        // The log folder is chosen only once logging is on.
        if (!button->isEnabled())
            QVERIFY(f->click(shown(QStringLiteral("logEnableCheck"))));
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(openDialog(dialog.toLatin1().constData(), button));
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = findItem(f->window()->contentItem(), [&](QQuickItem *i) {
            return i->objectName().startsWith(QLatin1String("folderDialogDelegate"))
                && i->property("fileName").toString() == QStringLiteral("logs %1").arg(tab);
        })));
        QVERIFY(f->click(entry));
        QQuickItem *choose = nullptr;
        QTRY_VERIFY((choose = shownButton(QStringLiteral("选择文件夹"))) && choose->isEnabled());
        QVERIFY(f->click(choose));
        QObject *d = f->object(dialog);
        QTRY_VERIFY(!d->property("visible").toBool());
        QTRY_COMPARE(shown(field)->property("text").toString(), m_files.filePath(QStringLiteral("logs %1").arg(tab)));
        QVERIFY(f->click(shown(QStringLiteral("settingsCancelButton"))));
        QTRY_VERIFY(!settings->property("visible").toBool());
    }

    // Every save dialog, by keys typed into its name field.
    void saveDialogsByTypedNames_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("typed");    // %1: the dialog's folder, %2: another folder, %s: suffix
        QTest::addColumn<QString>("written");  // the file that must be written
        QTest::addColumn<bool>("exists");      // the file is there before
        QTest::addColumn<QString>("answer");   // to the question: "replace", "keep", or none
        QTest::addColumn<bool>("byEnter");     // Enter in the name field, else a click on Save
        QTest::addColumn<int>("language");     // 0 Chinese, 1 English
        for (const char *dialog : {"saveScript", "saveDialog", "exportDialog", "csvDialog", "chartExportDialog"}) {
            const QString d = QLatin1String(dialog);
            QTest::addRow("%s: English, new name, Save clicked", dialog)
                << d << "english.%s" << "%1/english.%s" << false << "" << false << 1;
            QTest::addRow("%s: English, existing file, replaced", dialog)
                << d << "english old.%s" << "%1/english old.%s" << true << "replace" << true << 1;
            QTest::addRow("%s: new name, Enter", dialog) << d << "new.%s" << "%1/new.%s" << false << "" << true << 0;
            QTest::addRow("%s: new name, Save clicked", dialog) << d << "clicked.%s" << "%1/clicked.%s" << false << "" << false << 0;
            QTest::addRow("%s: absolute path", dialog) << d << "%2/abs.%s" << "%2/abs.%s" << false << "" << true << 0;
            QTest::addRow("%s: name without suffix", dialog) << d << "plain" << "%1/plain.%s" << false << "" << true << 0;
            QTest::addRow("%s: existing file, replaced", dialog) << d << "old.%s" << "%1/old.%s" << true << "replace" << true << 0;
            QTest::addRow("%s: existing file, kept", dialog) << d << "kept.%s" << "%1/kept.%s" << true << "keep" << false << 0;
        }
    }
    void saveDialogsByTypedNames()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(bool, exists);
        QFETCH(QString, answer);
        QFETCH(bool, byEnter);
        QFETCH(int, language);
        const SaveDialog page = saveDialog(dialog);
        QVERIFY(f->setLook(language, 0));
        const QString saveLabel = language ? QStringLiteral("Save") : QStringLiteral("保存");
        const QString cancelLabel = language ? QStringLiteral("Cancel") : QStringLiteral("取消");
        QTemporaryDir other;
        const auto place = [&](QString s) {
            return s.replace("%1", m_files.path()).replace("%2", other.path()).replace("%s", QLatin1String(page.suffix));
        };
        typed = place(typed);
        written = place(written);
        QFile::remove(written);
        const QByteArray old = "old contents\n";
        if (exists)
            QVERIFY(writeFile(written, old));

        QVERIFY(f->showPage(page.nav, page.stack));
        QString script;
        if (dialog == QLatin1String("saveScript")) {
            QQuickItem *editor = f->item(QStringLiteral("editor"));
            QVERIFY(f->click(editor));
            QTRY_VERIFY(editor->hasActiveFocus());
            QTest::keyClick(f->window(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(f->window(), Qt::Key_Delete);
            script = QStringLiteral("SEND 123 STD 01 02\n# %1\n").arg(QString::fromLatin1(QTest::currentDataTag()).section(':', 1).trimmed());
            typeText(f->window(), script);
            QCOMPARE(editor->property("text").toString(), script);
        } else if (dialog == QLatin1String("saveDialog")) {
            QVERIFY(f->dbc().property("loaded").toBool());
            auto *rows = qobject_cast<QAbstractItemModel *>(f->object(QStringLiteral("receiveModel")));
            QTRY_VERIFY_WITH_TIMEOUT(rows && rows->rowCount() > 0, 10000);
        } else if (dialog == QLatin1String("csvDialog")) {
            if (!f->charts().isRunning())
                QVERIFY(f->click(f->item(QStringLiteral("chartStartButton"))));
            QTRY_VERIFY_WITH_TIMEOUT(f->charts().sampleCount() > 0, 10000);
        }

        QQuickItem *opener = f->item(QLatin1String(page.opener));
        if (page.within) {
            QVERIFY(f->click(f->item(QLatin1String(page.within))));
            QTRY_VERIFY((opener = findItem(f->window()->contentItem(), [&](QQuickItem *i) {
                return i->property("text").toString() == QCoreApplication::translate("RawChartSettings", page.opener)
                    && i->metaObject()->indexOfSignal("clicked()") >= 0;
            })));
        }
        QVERIFY(openDialog(dialog.toLatin1().constData(), opener));
        QQuickItem *save = nullptr;
        QTRY_VERIFY((save = dialogButton(saveLabel)));
        QVERIFY(typeName(typed));
        QVERIFY(save->isEnabled());
        if (byEnter)
            QTest::keyClick(f->window(), Qt::Key_Return);
        else
            QVERIFY(f->click(save));
        QObject *d = f->object(dialog);
        if (!answer.isEmpty()) {
            QQuickItem *button = nullptr;
            QTRY_VERIFY((button = shown(answer == "replace" ? "replaceFileButton" : "keepFileButton")));
            QCOMPARE(readFile(written), old);
            QVERIFY(f->click(button));
        }
        if (answer == "keep") {
            // Back in the dialog with the old file untouched; then cancelled.
            QTRY_VERIFY(d->property("visible").toBool());
            QCOMPARE(readFile(written), old);
            QQuickItem *cancel = nullptr;
            QTRY_VERIFY((cancel = dialogButton(cancelLabel)));
            QVERIFY(f->click(cancel));
            QTRY_VERIFY(!d->property("visible").toBool());
            QCOMPARE(readFile(written), old);
            if (page.within)
                QVERIFY(f->click(shown(QStringLiteral("chartCancelConfiguration"))));
            return;
        }
        QTRY_VERIFY(!d->property("visible").toBool());
        if (page.within)
            QVERIFY(f->click(shown(QStringLiteral("chartCancelConfiguration"))));
        if (!script.isEmpty()) {
            QTRY_COMPARE(readFile(written), script.toUtf8());
        } else if (*page.begins) {
            QTRY_VERIFY2(readFile(written).startsWith(page.begins), readFile(written).left(80).constData());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(readFile(written) != old && readFile(written) != "<missing>" && !readFile(written).isEmpty(), 10000);
        }
    }

    // A click into a field holding one long unbroken line focuses it wherever it lands, and a
    // Space typed there changes the text and presses none of the buttons clicked before.
    void longLineFieldsTakeTheKeyboard_data()
    {
        QTest::addColumn<int>("nav");
        QTest::addColumn<int>("stack");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("button"); // clicked before, then Space must not press it
        QTest::addRow("UDS payload after Send") << 7 << 5 << "payload" << "udsSendButton";
        QTest::addRow("script editor after Run") << 4 << 3 << "editor" << "scriptRunButton";
    }
    void longLineFieldsTakeTheKeyboard()
    {
        QFETCH(int, nav);
        QFETCH(int, stack);
        QFETCH(QString, field);
        QFETCH(QString, button);
        QVERIFY(f->showPage(nav, stack));
        QQuickItem *input = f->item(field);
        QQuickItem *press = f->item(button);
        QVERIFY(input && press);
        // One unbroken line, longer than the field is wide.
        QVERIFY(f->click(input));
        QTRY_VERIFY(input->hasActiveFocus());
        QTest::keyClick(f->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f->window(), Qt::Key_Delete);
        const QString line = field == QLatin1String("payload") ? QStringLiteral("22F190") + QString(300, QLatin1Char('0'))
                                                               : QStringLiteral("SEND 123 STD 01#") + QString(300, QLatin1Char('x'));
        typeText(f->window(), line);
        QCOMPARE(input->property("text").toString(), line);

        QVERIFY(press->isEnabled());
        QVERIFY(f->click(press));
        QTRY_VERIFY_WITH_TIMEOUT(!f->workbench().isScriptRunning() && !f->workbench().isUdsBusy(), 15000);
        QVERIFY(!press->hasActiveFocus());
        QTRY_VERIFY(press->isEnabled());

        // Into the field near its lower right corner, where the end of the line shows.
        const QPoint at = input->mapToScene(QPointF(input->width() - 12, input->height() - 8)).toPoint();
        QTest::mouseClick(f->window(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(input->hasActiveFocus());
        const int before = batches();
        const QString text = input->property("text").toString();
        QTest::keyClick(f->window(), Qt::Key_Space);
        QTest::keyClick(f->window(), Qt::Key_Space);
        QCOMPARE(input->property("text").toString().size(), text.size() + 2);
        // What a press would have sent is queued at once; nothing arrives.
        QTest::qWait(300);
        QCOMPARE(batches(), before);
        QVERIFY(!f->workbench().isScriptRunning() && !f->workbench().isUdsBusy());
    }

    // Each open dialog with a file typed (its path in the location field, which Ctrl+L opens)
    // and with a file clicked in its list: the page shows what that file holds.
    void openDialogsTypedOrPicked_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("typed");
        for (const char *dialog : {"openScript", "loadDialog", "playbackFileDialog", "importDialog"}) {
            QTest::addRow("%s: picked", dialog) << QString::fromLatin1(dialog) << false;
            QTest::addRow("%s: typed", dialog) << QString::fromLatin1(dialog) << true;
        }
        // Its list is long by now and scrolled; its file was picked in openDialogsPickAFile.
        QTest::addRow("chartImportDialog: typed") << QStringLiteral("chartImportDialog") << true;
    }
    void openDialogsTypedOrPicked()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, typed);
        // A picked file sorts first, so its row shows without scrolling the list.
        const QString how = typed ? QStringLiteral("typed") : QStringLiteral("0 picked");
        QString name;
        QQuickItem *opener = nullptr;
        if (dialog == QLatin1String("openScript")) {
            name = how + QStringLiteral(".can");
            QVERIFY(writeFile(m_files.filePath(name), "SEND 456 STD 0B\n# " + how.toUtf8() + '\n'));
            QVERIFY(f->showPage(4, 3));
            opener = f->item(QStringLiteral("scriptImportButton"));
        } else if (dialog == QLatin1String("loadDialog")) {
            name = how + QStringLiteral(" bus.dbc");
            QVERIFY(writeFile(m_files.filePath(name),
                              "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n"
                              "BO_ 256 DemoCounter: 8 ECU\n SG_ Counter : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n"));
            QVERIFY(f->showPage(1, 1));
            opener = f->item(QStringLiteral("loadButton"));
        } else if (dialog == QLatin1String("playbackFileDialog")) {
            name = how + QStringLiteral(" replay.asc");
            QVERIFY(writeFile(m_files.filePath(name), "x\n"));
            QVERIFY(f->showPage(5, 4));
            opener = f->item(QStringLiteral("browseButton"));
        } else if (dialog == QLatin1String("importDialog")) {
            name = how + QStringLiteral(".brvt");
            QVERIFY(writeTrace(name, typed ? 3 : 5, 0x321));
            QVERIFY(f->showPage(0, 0));
            opener = f->item(QStringLiteral("importBtn"));
        } else {
            name = how + QStringLiteral(" chart.json");
            QVariantMap track = ChartParameters::defaultParameter(0);
            track.insert(QStringLiteral("idHex"), QStringLiteral("100"));
            track.insert(QStringLiteral("name"), how);
            QVERIFY(writeFile(m_files.filePath(name), ChartConfigFile::serialise({track}, ChartParameters::defaultSettings())));
            QVERIFY(f->showPage(2, 2));
            QVERIFY(f->click(f->item(QStringLiteral("chartConfigureButton"))));
            QTRY_VERIFY((opener = buttonReading(QStringLiteral("导入配置"))));
        }
        QVERIFY(openDialog(dialog.toLatin1().constData(), opener));
        if (typed) {
            QTRY_VERIFY(shownButton(QStringLiteral("打开")));
            QVERIFY(openLocationField());
            QTest::keyClick(f->window(), Qt::Key_A, Qt::ControlModifier);
            typeText(f->window(), m_files.filePath(name));
            QTest::keyClick(f->window(), Qt::Key_Return);
            QObject *d = f->object(dialog);
            QTRY_VERIFY(!d->property("visible").toBool());
        } else {
            QVERIFY(pickShown(dialog.toLatin1().constData(), name));
        }

        if (dialog == QLatin1String("openScript")) {
            QTRY_COMPARE(f->item(QStringLiteral("editor"))->property("text").toString(),
                         QStringLiteral("SEND 456 STD 0B\n# %1\n").arg(how));
        } else if (dialog == QLatin1String("loadDialog")) {
            QTRY_COMPARE(f->dbc().property("filePath").toString(), m_files.filePath(name));
            QVERIFY(f->dbc().property("loaded").toBool());
        } else if (dialog == QLatin1String("playbackFileDialog")) {
            QTRY_COMPARE(f->item(QStringLiteral("fileField"))->property("text").toString(), m_files.filePath(name));
        } else if (dialog == QLatin1String("importDialog")) {
            QTRY_VERIFY2_WITH_TIMEOUT(f->window()->property("lastMessage").toString().contains(
                                          QStringLiteral("已导入 %1 帧报文").arg(typed ? 3 : 5)),
                                      qPrintable(f->window()->property("lastMessage").toString()), 10000);
        } else {
            QTRY_COMPARE(shown(QStringLiteral("chartMessage"))->property("text").toString(),
                         QStringLiteral("配置已导入草稿；点击应用后生效。"));
            QVERIFY(f->click(shown(QStringLiteral("chartCancelConfiguration"))));
        }
    }

    // Pictures of every dialog and of the replace question in both languages, light and dark.
    void picturesOfTheDialogs_data()
    {
        RealWindowFixture::addLookRows();
    }
    void picturesOfTheDialogs()
    {
        QFETCH(int, language);
        QFETCH(int, theme);
        QVERIFY(f->setLook(language, theme));
        struct Shot { const char *dialog; int nav; int stack; const char *opener; };
        const Shot shots[] = {{"saveScript", 4, 3, "scriptSaveButton"}, {"openScript", 4, 3, "scriptImportButton"},
                              {"saveDialog", 1, 1, "saveButton"}, {"loadDialog", 1, 1, "loadButton"},
                              {"playbackFileDialog", 5, 4, "browseButton"}, {"exportDialog", 0, 0, "exportBtn"},
                              {"importDialog", 0, 0, "importBtn"}, {"csvDialog", 2, 2, "chartExportButton"}};
        const QString tag = QLatin1String(QTest::currentDataTag());
        QVERIFY(writeFile(m_files.filePath("existing.can"), "x"));
        for (const Shot &shot : shots) {
            QVERIFY(f->showPage(shot.nav, shot.stack));
            QVERIFY2(openDialog(shot.dialog, f->item(QLatin1String(shot.opener))), shot.dialog);
            QObject *d = f->object(QLatin1String(shot.dialog));
            QTest::qWait(200);
            QVERIFY(!f->screenshot(QStringLiteral("filedialog_%1_%2").arg(QLatin1String(shot.dialog), tag)).isEmpty());
            if (QLatin1String(shot.dialog) == QLatin1String("saveScript")) {
                QVERIFY(typeName(QStringLiteral("existing.can")));
                QTest::keyClick(f->window(), Qt::Key_Return);
                QQuickItem *keep = nullptr;
                QTRY_VERIFY((keep = shown(QStringLiteral("keepFileButton"))));
                QVERIFY(!f->screenshot(QStringLiteral("filedialog_replacequestion_%1").arg(tag)).isEmpty());
                QVERIFY(f->click(keep));
                QTRY_VERIFY(d->property("visible").toBool());
            }
            QVERIFY(QMetaObject::invokeMethod(d, "close"));
            QTRY_VERIFY(!d->property("visible").toBool());
        }
        QVERIFY(f->setLook(0, 0));
    }

    // The folder changes while a path is typed into an open dialog: Qt's list moves back to the
    // file picked last and takes the keyboard. The path keeps it, with what was typed so far,
    // and Enter opens the typed file, not the list's.
    void typedPathWhileTheFolderChanges()
    {
        // Rows that sort before every other file, so that they show unscrolled; the picked one is
        // not the first, so that the list visibly moves back to it.
        QVERIFY(writeFile(m_files.filePath(QStringLiteral("- first.csv")), "x\n"));
        QVERIFY(writeTrace(QStringLiteral("- picked.brvt"), 6, 0x123));
        const QString typed = m_files.filePath(QStringLiteral("z typed.brvt"));
        QVERIFY(writeTrace(QStringLiteral("z typed.brvt"), 4, 0x123));
        QVERIFY(pickFile("importDialog", 0, 0, "importBtn", QStringLiteral("- picked.brvt")));
        QTRY_VERIFY(f->window()->property("lastMessage").toString().contains(QStringLiteral("已导入 6 帧报文")));

        QVERIFY(openDialog("importDialog", f->item(QStringLiteral("importBtn"))));
        QTRY_VERIFY(shownButton(QStringLiteral("打开")));
        QQuickItem *list = shown(QStringLiteral("fileDialogListView"));
        QVERIFY(list);
        QVERIFY(openLocationField());
        QTest::keyClick(f->window(), Qt::Key_A, Qt::ControlModifier);
        const int half = typed.size() / 2;
        typeText(f->window(), typed.left(half));
        QVERIFY(fileArrives(list, QStringLiteral("- new.csv")));
        QVERIFY(typingPlace());
        QCOMPARE(f->window()->activeFocusItem()->property("text").toString(), typed.left(half));
        typeText(f->window(), typed.mid(half));
        QTest::keyClick(f->window(), Qt::Key_Return);
        QTRY_VERIFY(!f->object(QStringLiteral("importDialog"))->property("visible").toBool());
        QTRY_VERIFY2_WITH_TIMEOUT(f->window()->property("lastMessage").toString().contains(QStringLiteral("已导入 4 帧报文")),
                                  qPrintable(f->window()->property("lastMessage").toString()), 10000);
    }
};

QTEST_MAIN(tst_FileDialogsRealWindow)
#include "tst_filedialogsrealwindow.moc"
