import QtQuick
import QtTest
import brivet

// Pictures of the main window in both languages and the three themes, of every popup, the
// notice box, the settings tabs and the file dialogs, written into the build tree for a
// person to look at. Only their writing is checked here: a pixel test cannot tell glyph
// boxes from glyphs.
TestCase {
    id: testCase
    name: "Screenshots"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    property var win: null
    readonly property var languages: [{ code: "zh", value: 0 }, { code: "en", value: 1 }]

    function initTestCase() {
        Qt.application.version = "1.0.5"
    }

    function init() {
        Harness.resetAll()
        Harness.resetSettings()
        win = createTemporaryObject(mainComponent, testCase)
        verify(win !== null)
        tryVerify(function () { return win.visible && win.contentItem.width > 0 })
    }

    function cleanup() {
        AppConfig.language = 0
        win = null
    }

    function item(name) {
        const found = findChild(win.contentItem, name) || findChild(win, name)
        verify(found !== null, "no item " + name)
        return found
    }

    // Reads a written picture back, which proves that the file is there and whole.
    Component {
        id: imageProbe
        Image {
            cache: false
        }
    }

    function save(target, name) {
        waitForRendering(win.contentItem)
        const path = Harness.screenshotPath(name + ".png")
        const image = grabImage(target)
        verify(image.width > 0 && image.height > 0, name)
        image.save(path)
        const probe = createTemporaryObject(imageProbe, testCase, { source: "file://" + path })
        tryCompare(probe, "status", Image.Ready)
        compare(probe.sourceSize.width, image.width)
    }

    function connectedScene() {
        UsbBackend.isConnected = true
        UsbBackend.isCanFd = true
        UsbBackend.canfdStatusStr = "仲裁 500K(80%) | 数据 2M(75%)"
        UsbBackend.stats.rxRate = 1500
        UsbBackend.stats.txRate = 20
        UsbBackend.stats.busLoad = 37
        UsbBackend.stats.rxCount = 1234567
        UsbBackend.stats.txCount = 4321
    }

    function test_mainWindow_data() {
        let rows = []
        for (const lang of languages)
            for (const theme of [0, 1, 2])
                rows.push({ tag: lang.code + " theme " + theme, language: lang.value, code: lang.code, theme: theme })
        return rows
    }

    function test_mainWindow(data) {
        AppConfig.language = data.language
        win.currentTheme = data.theme
        connectedScene()
        UsbBackend.statusMessageUpdated(data.language === 1 ? "Connected at 500 kbit/s, CAN FD 2 Mbit/s"
                                                            : "已连接：500 kbit/s，CAN FD 2 Mbit/s")
        save(win.contentItem, "main-" + data.code + "-theme" + data.theme)
    }

    function test_narrowWindowElides() {
        connectedScene()
        UsbBackend.canfdStatusStr = "仲裁 1M(87.5%) | 数据 8M(75%) | 仲裁 1M(87.5%) | 数据 8M(75%)"
        UsbBackend.statusMessageUpdated("一条非常长的状态消息，".repeat(12))
        win.width = 1024
        win.height = 600
        item("mainTitleBar").viewClicked()
        item("viewPopup").close()
        save(win.contentItem, "main-zh-narrow")
        win.leftPanelExpanded = false
        tryCompare(item("sideMenu"), "width", 0)
        save(win.contentItem, "main-zh-collapsed")
        AppConfig.language = 1
        const notes = item("releaseNotesPopup")
        notes.open()
        tryVerify(function () { return notes.opened })
        save(win.contentItem, "popup-release-notes-en-narrow")
    }

    function popupScenes() {
        return [
            { name: "view", popup: "viewPopup" },
            { name: "theme", popup: "themePopup" },
            { name: "help", popup: "helpPopup" },
            { name: "release-notes", popup: "releaseNotesPopup" },
            { name: "about", popup: "aboutPopup" },
            { name: "update-checking", popup: "updatePopup" },
            { name: "update-new-version", popup: "updatePopup",
              setup: function () {
                  updateManager.hasNewVersion = true
                  updateManager.remoteVersionName = "1.0.6"
                  updateManager.releaseNotesZh = "1、新增报文统计导出。\n2、修复若干显示问题。\n3、优化启动速度。\n4、更多改进。"
                  updateManager.releaseNotesEn = "1. Frame statistics export.\n2. Display fixes.\n3. Faster start.\n4. More."
                  updateManager.updateMessage(win.english ? "A new version is available." : "发现新版本 1.0.6。")
              } },
            { name: "update-downloading", popup: "updatePopup",
              setup: function () {
                  updateManager.hasNewVersion = true
                  updateManager.remoteVersionName = "1.0.6"
                  updateManager.downloading = true
                  updateManager.downloadProgress = 42
                  updateManager.downloadSpeed = "1.2 MB/s"
                  updateManager.updateMessage(win.english ? "Downloading the application…" : "正在下载PC软件...")
              } },
            { name: "firmware-idle", popup: "mcuUpdatePopup",
              setup: function () {
                  mcuUpdater.remoteVersion = "v1.2.0"
                  mcuUpdater.currentVersion = "v1.1.3"
                  mcuUpdater.hasNewMcuVersion = true
              } },
            { name: "firmware-busy", popup: "mcuUpdatePopup",
              setup: function () {
                  mcuUpdater.remoteVersion = "v1.2.0"
                  mcuUpdater.currentVersion = "v1.1.3"
                  mcuUpdater.hasNewMcuVersion = true
                  mcuUpdater.isBusy = true
                  mcuUpdater.canCancel = true
                  mcuUpdater.progress = 63
                  mcuUpdater.statusMessage(win.english ? "Writing firmware block 63 of 100…" : "正在写入固件数据包 63/100...")
              } },
            { name: "settings-system", popup: "settingsPopup", tab: 0 },
            { name: "settings-logging", popup: "settingsPopup", tab: 1 },
            { name: "settings-recording", popup: "settingsPopup", tab: 2 }
        ]
    }

    function test_popups_data() {
        let rows = []
        for (const lang of languages)
            for (const theme of [1, 0])
                for (const scene of popupScenes())
                    rows.push({ tag: lang.code + " theme " + theme + " " + scene.name, language: lang.value,
                                code: lang.code, theme: theme, scene: scene })
        return rows
    }

    function test_popups(data) {
        AppConfig.language = data.language
        win.currentTheme = data.theme
        UsbBackend.isConnected = true
        if (data.scene.setup)
            data.scene.setup()
        const popup = item(data.scene.popup)
        popup.open()
        if (data.scene.tab !== undefined)
            popup.currentTab = data.scene.tab
        tryVerify(function () { return popup.opened })
        // The whole window: the popup over the dimmed window, as the user sees it.
        save(win.contentItem, "popup-" + data.scene.name + "-" + data.code + "-theme" + data.theme)
    }

    function test_noticeBox_data() {
        return languages.map(function (lang) { return { tag: lang.code, language: lang.value, code: lang.code } })
    }

    function test_noticeBox(data) {
        AppConfig.language = data.language
        FileManager.operationFailed(data.language === 1 ? "Wait for the current read or write to finish"
                                                        : "正在读写数据，请等待完成")
        const notice = item("helpErrorDialog")
        tryVerify(function () { return notice.opened })
        save(win.contentItem, "notice-" + data.code)
    }

    function test_fileDialogs_data() {
        let rows = []
        for (const lang of languages) {
            rows.push({ tag: lang.code + " import", language: lang.value, code: lang.code, which: "import" })
            rows.push({ tag: lang.code + " export", language: lang.value, code: lang.code, which: "export" })
            rows.push({ tag: lang.code + " grouped export", language: lang.value, code: lang.code, which: "grouped" })
            rows.push({ tag: lang.code + " export menu", language: lang.value, code: lang.code, which: "menu" })
        }
        return rows
    }

    function test_fileDialogs(data) {
        AppConfig.language = data.language
        // Lets the toolkit's posted language change reach its dialog before it is shown.
        wait(0)
        if (data.which === "menu") {
            AppConfig.traceDisplayMode = 1
            const menu = item("traceExportMenu")
            menu.popup(win.contentItem, 600, 60)
            tryVerify(function () { return menu.opened })
            save(win.contentItem, "dialog-export-menu-" + data.code)
            menu.close()
            return
        }
        const dialog = item(data.which === "import" ? "importDialog" : "exportDialog")
        if (data.which === "import")
            dialog.openForDisplay()
        else
            win.openTraceExport(data.which === "grouped")
        tryVerify(function () { return dialog.visible })
        save(win.contentItem, "dialog-" + data.which + "-" + data.code)
        dialog.close()
        tryVerify(function () { return !dialog.visible })
    }
}
