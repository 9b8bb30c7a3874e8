import QtQuick
import QtTest
import brivet

// The settings dialog over the real AppConfig on a temporary INI file.
TestCase {
    id: testCase
    name: "SettingsDialog"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }
    // Declared once: the settings object lives through the whole file.
    SignalSpy {
        id: configSpy
        target: AppConfig
        signalName: "configChanged"
    }
    SignalSpy {
        id: modeSpy
        target: AppConfig
        signalName: "traceDisplayModeChanged"
    }

    property var win: null
    property var popup: null
    // AppConfig as it read at each configChanged, with what the open dialog showed then.
    property var readings: []
    property bool recording: false

    Connections {
        target: AppConfig
        function onConfigChanged() {
            if (!testCase.recording)
                return
            testCase.readings.push({
                cache: AppConfig.maxCacheFrames,
                timestamp: AppConfig.timestampFormat,
                language: AppConfig.language,
                logEnabled: AppConfig.logEnabled,
                logPath: AppConfig.logPath,
                autoName: AppConfig.recordAutoName,
                pattern: AppConfig.recordNamePattern,
                recordPath: AppConfig.recordPath,
                mode: AppConfig.traceDisplayMode,
                dialogOpen: testCase.popup.visible,
                dialogTitle: testCase.field("settingsPopupTitle").text,
                navEntry: testCase.findChild(testCase.win.contentItem, "navEntry0").text
            })
        }
    }

    // The settings start from their defaults without a new AppConfig, so that the language
    // switch stays connected ahead of the recorder above, as in the program.
    function resetStoredSettings() {
        AppConfig.maxCacheFrames = 100000
        AppConfig.timestampFormat = 0
        AppConfig.traceDisplayMode = 0
        AppConfig.language = 0
        AppConfig.logEnabled = false
        AppConfig.logPath = defaults.logPath
        AppConfig.recordPath = defaults.recordPath
        AppConfig.recordAutoName = true
        AppConfig.recordNamePattern = defaults.pattern
    }

    property var defaults: null

    function initTestCase() {
        defaults = { logPath: AppConfig.logPath, recordPath: AppConfig.recordPath, pattern: AppConfig.recordNamePattern }
    }

    function init() {
        Harness.resetAll()
        resetStoredSettings()
        configSpy.clear()
        modeSpy.clear()
        readings = []
        recording = false
        win = createTemporaryObject(mainComponent, testCase)
        verify(win !== null)
        tryVerify(function () { return win.visible && win.contentItem.width > 0 })
        popup = findChild(win, "settingsPopup")
        verify(popup !== null)
    }

    function cleanup() {
        recording = false
        if (popup)
            popup.close()
        win = null
    }

    function field(name) {
        const found = findChild(popup.contentItem, name)
        verify(found !== null, "no field " + name)
        return found
    }

    function openDialog() {
        item("mainTitleBar").settingsClicked()
        tryVerify(function () { return popup.opened })
    }

    function item(name) {
        const found = findChild(win.contentItem, name) || findChild(win, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function closeDialog() {
        popup.close()
        tryVerify(function () { return !popup.visible })
    }

    function storeSample() {
        AppConfig.maxCacheFrames = 4321
        AppConfig.timestampFormat = 2
        AppConfig.traceDisplayMode = 1
        AppConfig.language = 0
        AppConfig.logEnabled = true
        AppConfig.logPath = "/var/tmp/logs"
        AppConfig.recordPath = "/var/tmp/records/"
        AppConfig.recordAutoName = false
        AppConfig.recordNamePattern = "run_yyyy"
    }

    function test_openingLoadsAllNineValues() {
        storeSample()
        const changes = configSpy
        changes.clear()
        openDialog()
        compare(changes.count, 0, "opening writes nothing")
        compare(field("cacheField").text, "4321")
        compare(field("tsFormatCombo").currentIndex, 2)
        compare(field("traceDisplayCombo").currentIndex, 1)
        compare(field("langCombo").currentIndex, 0)
        compare(field("logEnableCheck").checked, true)
        compare(field("logPathField").text, "/var/tmp/logs")
        compare(field("recordPathField").text, "/var/tmp/records/")
        compare(field("recordAutoNameCheck").checked, false)
        compare(field("recordNameField").text, "run_yyyy")
        compare(field("logPathField").readOnly, true)
        compare(field("recordPathField").readOnly, true)
    }

    // The automatic name shows as the user writes it and is stored in Qt's quoted form.
    function test_automaticNamePatternAsWritten() {
        AppConfig.recordAutoName = true
        AppConfig.recordNamePattern = "'CAN_'yyyyMMdd_HHmmss"
        openDialog()
        compare(field("recordNameField").text, "CAN_yyyyMMdd_HHmmss")
        field("recordNameField").text = "Line_A_yyyyMMdd"
        mouseClick(field("settingsSaveButton"))
        compare(AppConfig.recordNamePattern, "'Line_A_'yyyyMMdd")
        tryVerify(function () { return !popup.visible })
        openDialog()
        compare(field("recordNameField").text, "Line_A_yyyyMMdd")
    }

    function test_saveWritesInOrder() {
        const oldLogPath = AppConfig.logPath
        const oldRecordPath = AppConfig.recordPath
        openDialog()
        UsbBackend.statusMessageUpdated("旧消息")
        field("cacheField").text = "5000"
        field("tsFormatCombo").currentIndex = 1
        field("langCombo").currentIndex = 1
        field("logEnableCheck").checked = true
        field("logPathField").text = "/srv/logs"
        field("recordAutoNameCheck").checked = false
        field("recordNameField").text = "bench"
        field("recordPathField").text = "/srv/rec/"
        field("traceDisplayCombo").currentIndex = 1
        const modeChanges = modeSpy
        modeChanges.clear()
        recording = true
        mouseClick(field("settingsSaveButton"))
        recording = false

        compare(readings.length, 8, "every writer but the display mode's announces itself")
        compare(modeChanges.count, 1)
        // Step by step: each reading has the values written so far and the old ones after.
        compare(readings[0].cache, 5000)
        compare(readings[0].timestamp, 0)
        compare(readings[1].timestamp, 1)
        compare(readings[1].language, 0)
        compare(readings[2].language, 1)
        compare(readings[2].logEnabled, false)
        compare(readings[2].mode, 0, "the display mode is written last")
        compare(readings[3].logEnabled, true)
        compare(readings[3].logPath, oldLogPath)
        compare(readings[4].logPath, "/srv/logs")
        compare(readings[4].autoName, true)
        compare(readings[5].autoName, false)
        compare(readings[5].pattern, "'CAN_'yyyyMMdd_HHmmss")
        compare(readings[6].pattern, "bench")
        compare(readings[6].recordPath, oldRecordPath)
        compare(readings[7].recordPath, "/srv/rec/")
        compare(readings[7].mode, 0)
        compare(AppConfig.traceDisplayMode, 1)

        // The language switched during the save, while the dialog was still open. QML hears
        // a signal before the C++ switch does, so the switch shows from the next write on.
        compare(readings[1].dialogTitle, "软件设置")
        compare(readings[3].dialogOpen, true)
        compare(readings[3].dialogTitle, "Settings")
        compare(readings[3].navEntry, "Dashboard")
        tryVerify(function () { return !popup.visible })
        compare(item("statusBarText").text, "Ready", "the status line is cleared")
        AppConfig.language = 0
    }

    function test_unchangedDisplayModeRebuildsNothing() {
        openDialog()
        const modeChanges = modeSpy
        modeChanges.clear()
        const changes = configSpy
        changes.clear()
        mouseClick(field("settingsSaveButton"))
        compare(changes.count, 8)
        compare(modeChanges.count, 0)
    }

    function test_timestampFormatAppliesAtOnce() {
        AppConfig.recordNamePattern = "stored"
        openDialog()
        const changes = configSpy
        changes.clear()
        const combo = field("tsFormatCombo")
        // Keys go to the active window.
        win.requestActivate()
        tryVerify(function () { return win.active })
        combo.forceActiveFocus()
        keyClick(Qt.Key_Down)
        compare(combo.currentIndex, 1)
        compare(AppConfig.timestampFormat, 1, "written by the pick itself")
        compare(changes.count, 1)
        field("recordNameField").text = "edited"
        mouseClick(field("settingsCancelButton"))
        tryVerify(function () { return !popup.visible })
        compare(AppConfig.timestampFormat, 1, "kept after Cancel")
        compare(AppConfig.recordNamePattern, "stored")
        compare(changes.count, 1)
        openDialog()
        compare(field("recordNameField").text, "stored", "unsaved edits are dropped")
        compare(field("tsFormatCombo").currentIndex, 1)
        compare(changes.count, 1, "opening writes nothing")
    }

    function test_cacheTextWithoutDigits() {
        AppConfig.maxCacheFrames = 800
        openDialog()
        field("cacheField").text = "many"
        mouseClick(field("settingsSaveButton"))
        compare(AppConfig.maxCacheFrames, 800, "a text without leading digits keeps the stored size")
    }

    function test_folderChoiceFillsTheField_data() {
        return [
            { tag: "log folder", dialog: "logFolderDialog", field: "logPathField", button: "logBrowseButton", tab: 1 },
            { tag: "recording folder", dialog: "recordFolderDialog", field: "recordPathField",
              button: "recordBrowseButton", tab: 2 }
        ]
    }

    function test_folderChoiceFillsTheField(data) {
        openDialog()
        popup.currentTab = data.tab
        const before = data.field === "logPathField" ? AppConfig.logPath : AppConfig.recordPath
        field("logEnableCheck").checked = true
        const dialog = findChild(win, data.dialog)
        verify(dialog !== null)
        if (Qt.platform.os !== "windows")
            verify(dialog.options !== 0, "the toolkit's own dialog")
        // A preset choice of an existing folder "a b", taken when the dialog opens.
        const folder = String(folderFixture) + "/a%20b"
        const path = decodeURIComponent(folder.replace(/^file:\/\//, ""))
        verify(path.endsWith("/a b"))
        dialog.currentFolder = folderFixture
        dialog.selectedFolder = folder
        waitForRendering(popup.contentItem)
        mouseClick(field(data.button))
        tryVerify(function () { return dialog.visible })
        dialog.accept()
        tryVerify(function () { return !dialog.visible })
        compare(field(data.field).text, path)
        compare(data.field === "logPathField" ? AppConfig.logPath : AppConfig.recordPath, before,
                "only Save & Apply stores it")
        mouseClick(field("settingsSaveButton"))
        compare(data.field === "logPathField" ? AppConfig.logPath : AppConfig.recordPath, path)
    }

    function test_autoNameChangesTheLabel() {
        openDialog()
        popup.currentTab = 2
        const check = field("recordAutoNameCheck")
        compare(check.checked, true)
        compare(field("recordNameLabel").text, "文件名格式")
        mouseClick(check)
        compare(check.checked, false)
        compare(field("recordNameLabel").text, "文件名")
    }

    function test_loggingOffDimsThePathButSavesIt() {
        AppConfig.logEnabled = false
        AppConfig.logPath = "/opt/logs"
        openDialog()
        popup.currentTab = 1
        const row = field("logPathRow")
        compare(field("logEnableCheck").checked, false)
        compare(row.enabled, false)
        compare(row.opacity, 0.5)
        compare(field("logBrowseButton").enabled, false)
        mouseClick(field("logEnableCheck"))
        compare(row.enabled, true)
        compare(row.opacity, 1)
        mouseClick(field("logEnableCheck"))
        field("logPathField").text = "/opt/other"
        mouseClick(field("settingsSaveButton"))
        compare(AppConfig.logEnabled, false)
        compare(AppConfig.logPath, "/opt/other")
    }

    function test_tabPersists() {
        openDialog()
        compare(popup.currentTab, 0)
        mouseClick(field("settingsTab2"))
        compare(popup.currentTab, 2)
        verify(field("recordingTab").visible)
        closeDialog()
        openDialog()
        compare(popup.currentTab, 2)
        verify(field("recordingTab").visible)
        verify(!field("systemTab").visible)
    }

    function test_linuxDefaultsAreAbsolute() {
        if (Qt.platform.os === "windows")
            skip("Windows keeps its drive paths")
        openDialog()
        const log = field("logPathField").text
        const record = field("recordPathField").text
        // What a fresh settings file gave at the start of this file.
        compare(log, defaults.logPath)
        compare(record, defaults.recordPath)
        compare(log.charAt(0), "/")
        compare(record.charAt(0), "/")
        verify(log.endsWith("/BRIVET_Logs"), log)
        verify(record.endsWith("/BRIVET/Records/"), record)
        compare(field("cacheField").text, "100000")
        compare(field("recordAutoNameCheck").checked, true)
    }

    function test_listsShowTranslatedTexts() {
        openDialog()
        compare(field("tsFormatCombo").displayText, "绝对时间 (系统)")
        compare(field("langCombo").textAt(1), "English")
        AppConfig.language = 1
        compare(field("tsFormatCombo").displayText, "Absolute Time (system)")
        compare(field("tsFormatCombo").currentText, "绝对时间 (系统)", "the stored text stays the source")
        field("langCombo").currentIndex = 1
        compare(field("langCombo").displayText, "English")
        AppConfig.language = 0
    }

    // The English labels are wider than the Chinese ones; the dialog grows by the
    // difference, so the path fields keep the room they have in Chinese and show the
    // default folder whole.
    function test_englishPathFieldsKeepTheirRoom() {
        AppConfig.recordPath = "/home/engineer/BRIVET/Records/"
        AppConfig.logPath = "/home/engineer/BRIVET_Logs"
        let chinese = {}
        for (const language of [0, 1]) {
            AppConfig.language = language
            openDialog()
            for (const tab of [1, 2]) {
                mouseClick(field("settingsTab" + tab))
                const name = tab === 1 ? "logPathField" : "recordPathField"
                const path = field(name)
                waitForRendering(path)
                if (language === 0) {
                    chinese[name] = path.width
                } else {
                    verify(path.width >= chinese[name] - 1,
                           name + " " + path.width + " px in English against " + chinese[name] + " in Chinese")
                }
                verify(path.contentWidth <= path.width - path.leftPadding - path.rightPadding,
                       name + " shows " + path.text + " whole")
                const row = path.parent
                verify(row.mapToItem(popup.contentItem, row.width, 0).x <= popup.width - 20 + 0.5, "inside the margin")
            }
            closeDialog()
        }
        AppConfig.language = 0
        openDialog()
        compare(popup.width, 500, "the Chinese dialog keeps its size")
        closeDialog()
    }
}
