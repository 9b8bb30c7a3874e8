import QtQuick
import QtQuick.Window
import QtTest
import brivet

// The application popups: help menu, update and firmware popups, view and theme popups,
// release notes and About, and how popups close.
TestCase {
    id: testCase
    name: "Popups"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    property var win: null
    // What the window showed at the moment a fake was called, for ordering checks.
    property var seenAtCall: []

    Connections {
        target: updateManager
        function onCalled(name, args) {
            testCase.seenAtCall.push({ name: "updateManager." + name,
                                       updatePopup: testCase.findChild(testCase.win, "updatePopup").visible })
        }
    }
    Connections {
        target: mcuUpdater
        function onCalled(name, args) {
            testCase.seenAtCall.push({ name: "mcuUpdater." + name,
                                       mcuPopup: testCase.findChild(testCase.win, "mcuUpdatePopup").visible })
        }
    }

    function initTestCase() {
        Qt.application.version = "1.0.5"
    }

    function init() {
        Harness.resetAll()
        Harness.resetSettings()
        seenAtCall = []
        win = createTemporaryObject(mainComponent, testCase)
        verify(win !== null)
        tryVerify(function () { return win.visible && win.contentItem.width > 0 })
    }

    function cleanup() {
        win = null
    }

    function item(name, root) {
        const found = root === undefined ? (findChild(win.contentItem, name) || findChild(win, name))
                                         : findChild(root, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function popupItem(popupName, name) {
        return item(name, item(popupName).contentItem)
    }

    function openPopup(name) {
        const popup = item(name)
        popup.open()
        tryVerify(function () { return popup.opened })
        waitForRendering(popup.contentItem)
        return popup
    }

    // ---- Help menu ----

    function test_helpMenuActions_data() {
        return [
            { tag: "guide opened", entry: "helpGuide", guide: true, connected: false,
              helpOpen: false, opens: "", notice: "", calls: ["FileManager.openHelpDocument"] },
            { tag: "guide failed", entry: "helpGuide", guide: false, connected: false,
              helpOpen: true, opens: "", notice: "", calls: ["FileManager.openHelpDocument"] },
            { tag: "app update", entry: "helpAppUpdate", guide: true, connected: false,
              helpOpen: false, opens: "updatePopup", notice: "", calls: ["updateManager.checkPcUpdate"] },
            { tag: "firmware without device", entry: "helpFirmwareUpdate", guide: true, connected: false,
              helpOpen: false, opens: "", notice: "请先打开 BRIVET 设备。", calls: [] },
            { tag: "firmware with device", entry: "helpFirmwareUpdate", guide: true, connected: true,
              helpOpen: false, opens: "mcuUpdatePopup", notice: "",
              calls: ["mcuUpdater.checkMcuUpdate", "mcuUpdater.checkMcuVersion"] },
            { tag: "release notes", entry: "helpReleaseNotes", guide: true, connected: false,
              helpOpen: false, opens: "releaseNotesPopup", notice: "", calls: [] },
            { tag: "about", entry: "helpAbout", guide: true, connected: false,
              helpOpen: false, opens: "aboutPopup", notice: "", calls: [] }
        ]
    }

    function test_helpMenuActions(data) {
        FileManager.setFakeResult("openHelpDocument", data.guide)
        UsbBackend.isConnected = data.connected
        // The dashboard reads the hardware filter on the turn after a connect.
        tryVerify(function() { return !data.connected || UsbBackend.callCount("readHardwareFilter") > 0 })
        Harness.clearJournal()
        const help = openPopup("helpPopup")
        mouseClick(popupItem("helpPopup", data.entry))
        compare(help.visible, data.helpOpen)
        for (const name of ["updatePopup", "mcuUpdatePopup", "releaseNotesPopup", "aboutPopup"])
            compare(item(name).visible, name === data.opens, name)
        const notice = item("helpErrorDialog")
        compare(notice.visible, data.notice !== "")
        if (data.notice !== "")
            compare(notice.text, data.notice)
        compare(Harness.journal, data.calls)
    }

    function test_popupsOpenBeforeTheirChecksStart() {
        mouseClick(popupItem(openPopup("helpPopup").objectName, "helpAppUpdate"))
        compare(seenAtCall.length, 1)
        compare(seenAtCall[0].name, "updateManager.checkPcUpdate")
        compare(seenAtCall[0].updatePopup, true)

        seenAtCall = []
        UsbBackend.isConnected = true
        mouseClick(popupItem(openPopup("helpPopup").objectName, "helpFirmwareUpdate"))
        compare(seenAtCall.map(function (c) { return c.name }),
                ["mcuUpdater.checkMcuUpdate", "mcuUpdater.checkMcuVersion"])
        verify(seenAtCall.every(function (c) { return c.mcuPopup }))
    }

    function test_helpEntriesSplitIconAndLabel() {
        const entry = popupItem(openPopup("helpPopup").objectName, "helpReleaseNotes")
        compare(entry.parts.icon, "▤")
        compare(entry.parts.label, "版本更新记录")
        AppConfig.language = 1
        compare(entry.parts.icon, "▤")
        compare(entry.parts.label, "Release Notes")
        AppConfig.language = 0
    }

    // ---- Application update popup ----

    function test_updatePopupGeometry_data() {
        return [
            { tag: "nothing new", hasNew: false, downloading: false, height: 220, notes: false,
              updateNow: false, second: "关闭" },
            { tag: "new version", hasNew: true, downloading: false, height: 336, notes: true,
              updateNow: true, second: "关闭" },
            { tag: "downloading", hasNew: true, downloading: true, height: 220, notes: false,
              updateNow: false, second: "取消下载" }
        ]
    }

    function test_updatePopupGeometry(data) {
        const popup = openPopup("updatePopup")
        updateManager.hasNewVersion = data.hasNew
        updateManager.downloading = data.downloading
        compare(popup.width, 360)
        compare(popup.height, data.height)
        compare(popupItem("updatePopup", "updateReleaseNotes").visible, data.notes)
        compare(popupItem("updatePopup", "updateDownloadGroup").visible, data.downloading)
        compare(popupItem("updatePopup", "updateNowButton").visible, data.updateNow)
        const second = popupItem("updatePopup", "updateCloseButton")
        compare(second.text, data.second)

        Harness.clearJournal()
        waitForRendering(popup.contentItem)
        if (data.updateNow) {
            mouseClick(popupItem("updatePopup", "updateNowButton"))
            compare(Harness.journal, ["updateManager.startDownload"])
            Harness.clearJournal()
        }
        mouseClick(second)
        if (data.downloading) {
            compare(Harness.journal, ["updateManager.cancelDownload"])
            compare(popup.visible, true)
        } else {
            compare(Harness.journal, [])
            compare(popup.visible, false)
        }
    }

    function test_updateDownloadLine() {
        openPopup("updatePopup")
        updateManager.downloading = true
        updateManager.downloadProgress = 42
        updateManager.downloadSpeed = "1.2 MB/s"
        compare(popupItem("updatePopup", "updateDownloadText").text, "正在下载... 42%    1.2 MB/s")
        compare(popupItem("updatePopup", "updateProgressBar").value, 42)
    }

    function test_updateStatusTextPersists() {
        const popup = openPopup("updatePopup")
        const status = popupItem("updatePopup", "updateStatusText")
        compare(status.text, "正在连接服务器获取最新版本信息...")
        updateManager.updateMessage("第一条")
        compare(status.text, "第一条")
        updateManager.updateMessage("正在连接服务器获取上位机版本信息...")
        compare(status.text, "正在连接服务器获取上位机版本信息...")
        popup.close()
        tryVerify(function () { return !popup.visible })
        updateManager.updateMessage("关闭时收到")
        openPopup("updatePopup")
        compare(status.text, "关闭时收到")
    }

    // A TLS error names its cause at its end: the status wraps to show it whole, never "…".
    function test_updateStatusTextShowsALongErrorWhole() {
        openPopup("updatePopup")
        const status = popupItem("updatePopup", "updateStatusText")
        const error = "获取版本信息失败: SSL handshake failed: The certificate is self-signed, and untrusted; "
                      + "the issuer certificate of a locally looked up certificate could not be found "
                      + "(https://updates.example.invalid:8443/brivet/version.json)"
        updateManager.updateMessage(error)
        compare(status.text, error)
        compare(status.elide, Text.ElideNone)
        verify(status.lineCount > 2)
        verify(!status.truncated)
    }

    function test_updateVersions() {
        openPopup("updatePopup")
        compare(popupItem("updatePopup", "updateCurrentVersion").text, "V1.0.5")
        compare(popupItem("updatePopup", "updateRemoteVersion").text, "--")
        updateManager.remoteVersionName = "1.0.6"
        compare(popupItem("updatePopup", "updateRemoteVersion").text, "1.0.6")
    }

    function test_releaseNotesByLanguage_data() {
        return [
            { tag: "chinese", language: 0, zh: "修复若干问题", en: "Fixes", expected: "修复若干问题" },
            { tag: "english", language: 1, zh: "修复若干问题", en: "Fixes", expected: "Fixes" },
            { tag: "chinese missing", language: 0, zh: "", en: "Fixes", expected: "服务器未提供此语言的更新说明。" },
            { tag: "english missing", language: 1, zh: "修复若干问题", en: "",
              expected: "Release notes are unavailable in this language." }
        ]
    }

    function test_releaseNotesByLanguage(data) {
        AppConfig.language = data.language
        updateManager.hasNewVersion = true
        updateManager.releaseNotesZh = data.zh
        updateManager.releaseNotesEn = data.en
        openPopup("updatePopup")
        const notes = popupItem("updatePopup", "updateReleaseNotesText")
        compare(notes.text, data.expected)
        compare(notes.textFormat, TextEdit.PlainText)
        compare(notes.readOnly, true)
        AppConfig.language = 0
    }

    function test_automaticUpdateOpensOnce() {
        const popup = item("updatePopup")
        const spy = createTemporaryObject(spyComponent, testCase, { target: popup, signalName: "aboutToShow" })
        updateManager.automaticUpdateAvailable()
        compare(popup.visible, true)
        compare(spy.count, 1)
        tryVerify(function () { return popup.opened })
        updateManager.automaticUpdateAvailable()
        compare(spy.count, 1)
        compare(popup.visible, true)
        compare(Harness.journal, [], "the popup starts nothing by itself")
    }

    function test_serverTextShowsLiterally() {
        const markup = "<a href='http://example.invalid'>x</a><img src='http://example.invalid/i.png'>"
        updateManager.remoteVersionName = markup
        updateManager.updateMessage(markup)
        openPopup("updatePopup")
        for (const name of ["updateStatusText", "updateRemoteVersion"]) {
            const label = popupItem("updatePopup", name)
            compare(label.textFormat, Text.PlainText, name)
            compare(label.text, markup, name)
        }
        mcuUpdater.remoteVersion = markup
        mcuUpdater.currentVersion = markup
        mcuUpdater.isBusy = true
        mcuUpdater.statusMessage(markup)
        openPopup("mcuUpdatePopup")
        for (const name of ["mcuRemoteVersion", "mcuCurrentVersion", "mcuStatusText"]) {
            const label = popupItem("mcuUpdatePopup", name)
            compare(label.textFormat, Text.PlainText, name)
            compare(label.text, markup, name)
        }
    }

    // ---- Firmware popup ----

    function test_firmwareStatusText_data() {
        return [
            { tag: "busy shows the last message", busy: true, checking: true, remote: "v2.0.0", current: "v1.0.0",
              hasNew: true, expected: "正在写入固件 40%" },
            { tag: "checking", busy: false, checking: true, remote: "v2.0.0", current: "v1.0.0", hasNew: true,
              expected: "正在检测版本信息..." },
            { tag: "no server version shows the updater's last word", busy: false, checking: false, remote: "",
              current: "v1.0.0", hasNew: false, expected: "正在写入固件 40%" },
            { tag: "no device version", busy: false, checking: false, remote: "v2.0.0", current: "", hasNew: false,
              expected: "正在获取 MCU 当前版本..." },
            { tag: "newer firmware", busy: false, checking: false, remote: "v2.0.0", current: "v1.0.0", hasNew: true,
              expected: "发现新版本，可进行在线升级。" },
            { tag: "up to date, idle message not shown", busy: false, checking: false, remote: "v1.0.0",
              current: "v1.0.0", hasNew: false, expected: "当前已是最新版本。" }
        ]
    }

    function test_firmwareStatusText(data) {
        openPopup("mcuUpdatePopup")
        mcuUpdater.isBusy = data.busy
        mcuUpdater.checking = data.checking
        mcuUpdater.remoteVersion = data.remote
        mcuUpdater.currentVersion = data.current
        mcuUpdater.hasNewMcuVersion = data.hasNew
        mcuUpdater.statusMessage("正在写入固件 40%")
        compare(item("mcuUpdatePopup").upgradeStatus, "正在写入固件 40%", "always stored")
        compare(popupItem("mcuUpdatePopup", "mcuStatusText").text, data.expected)
        compare(popupItem("mcuUpdatePopup", "mcuProgressGroup").visible, data.busy)
        compare(popupItem("mcuUpdatePopup", "mcuRemoteVersion").text, data.remote === "" ? "--" : data.remote)
        compare(popupItem("mcuUpdatePopup", "mcuCurrentVersion").text, data.current === "" ? "--" : data.current)
    }

    function test_firmwareCloseButton_data() {
        return [
            { tag: "idle", busy: false, canCancel: false, text: "关闭", enabled: true },
            { tag: "cancellable", busy: true, canCancel: true, text: "取消升级", enabled: true },
            { tag: "commit phase", busy: true, canCancel: false, text: "处理中…", enabled: false }
        ]
    }

    function test_firmwareCloseButton(data) {
        const popup = openPopup("mcuUpdatePopup")
        mcuUpdater.isBusy = data.busy
        mcuUpdater.canCancel = data.canCancel
        const button = popupItem("mcuUpdatePopup", "mcuCloseButton")
        compare(button.text, data.text)
        compare(button.enabled, data.enabled)
        Harness.clearJournal()
        mouseClick(button)
        if (!data.busy) {
            compare(popup.visible, false)
            compare(Harness.journal, [])
        } else if (data.canCancel) {
            compare(popup.visible, true)
            compare(Harness.journal, ["mcuUpdater.cancelUpgrade"])
        } else {
            compare(Harness.journal, [], "a disabled button does nothing")
            compare(popup.visible, true)
        }
    }

    function test_firmwareProgress() {
        openPopup("mcuUpdatePopup")
        mcuUpdater.isBusy = true
        mcuUpdater.progress = 37
        compare(popupItem("mcuUpdatePopup", "mcuProgressText").text, "37%")
        compare(popupItem("mcuUpdatePopup", "mcuProgressBar").value, 0.37)
    }

    function test_firmwareCheckAgain() {
        const popup = openPopup("mcuUpdatePopup")
        mcuUpdater.statusMessage("旧消息")
        const button = popupItem("mcuUpdatePopup", "mcuCheckAgainButton")
        mcuUpdater.checking = true
        compare(button.enabled, false)
        mcuUpdater.checking = false
        mcuUpdater.isBusy = true
        compare(button.enabled, false)
        mcuUpdater.isBusy = false
        compare(button.enabled, true)
        Harness.clearJournal()
        mouseClick(button)
        compare(popup.upgradeStatus, "")
        compare(Harness.journal, ["mcuUpdater.checkMcuUpdate", "mcuUpdater.checkMcuVersion"])
    }

    function test_firmwareOutcomeStays_data() {
        return [
            { tag: "failed, with the reason", success: false, message: "MCU固件下载失败：timeout",
              expected: "MCU固件下载失败：timeout" },
            { tag: "cancelled", success: false, message: "已取消固件下载，可重新开始升级。",
              expected: "已取消固件下载，可重新开始升级。" },
            { tag: "success, with the new version", success: true, message: "升级成功",
              expected: "升级成功\n新固件版本：v2.0.0" }
        ]
    }

    function test_firmwareOutcomeStays(data) {
        const popup = openPopup("mcuUpdatePopup")
        mcuUpdater.checking = false
        mcuUpdater.remoteVersion = "v2.0.0"
        mcuUpdater.currentVersion = "v1.0.0"
        mcuUpdater.hasNewMcuVersion = true
        mcuUpdater.isBusy = true
        mcuUpdater.statusMessage(data.message)
        mcuUpdater.upgradeFinished(data.success, data.message)
        mcuUpdater.isBusy = false
        const status = popupItem("mcuUpdatePopup", "mcuStatusText")
        compare(status.text, data.expected)
        // The device reports back after the restart: the outcome stays.
        mcuUpdater.currentVersion = "v2.0.0"
        mcuUpdater.hasNewMcuVersion = false
        compare(status.text, data.expected)
        popup.close()
        tryVerify(function () { return !popup.visible })
        compare(popup.outcome, "", "closing ends it")
        openPopup("mcuUpdatePopup")
        compare(status.text, "当前已是最新版本。")
        popup.close()
    }

    function test_firmwareUpgrade() {
        const popup = openPopup("mcuUpdatePopup")
        const button = popupItem("mcuUpdatePopup", "mcuUpgradeButton")
        compare(button.visible, false)
        mcuUpdater.hasNewMcuVersion = true
        compare(button.visible, true)
        mcuUpdater.checking = true
        compare(button.enabled, false)
        mcuUpdater.checking = false
        compare(button.enabled, true)
        Harness.clearJournal()
        mouseClick(button)
        compare(popup.upgradeStatus, "正在准备升级...")
        compare(Harness.journal, ["mcuUpdater.startOnlineUpgrade"])
    }

    // ---- View and theme popups ----

    function test_viewPopupBindsBothWays_data() {
        return [
            { tag: "navigation", check: "showNavigationCheck", property: "leftPanelExpanded" },
            { tag: "bus overview", check: "showBusOverviewCheck", property: "busOverviewVisible" }
        ]
    }

    function test_viewPopupBindsBothWays(data) {
        openPopup("viewPopup")
        const check = popupItem("viewPopup", data.check)
        compare(check.checked, true)
        mouseClick(check)
        compare(win[data.property], false)
        mouseClick(check)
        compare(win[data.property], true)
        // A change made elsewhere still reaches the check box after the user toggled it.
        win[data.property] = false
        compare(check.checked, false)
        win[data.property] = true
        compare(check.checked, true)
    }

    function test_busOverviewFollowsTheView() {
        const overview = item("busOverview")
        verify(overview.visible)
        openPopup("viewPopup")
        mouseClick(popupItem("viewPopup", "showBusOverviewCheck"))
        compare(overview.visible, false)
    }

    function test_themePopup() {
        openPopup("themePopup")
        const radios = [0, 1, 2].map(function (i) { return popupItem("themePopup", "themeRadio" + i) })
        compare(radios.map(function (r) { return r.checked }), [false, true, false])
        mouseClick(radios[2])
        compare(win.currentTheme, 2)
        verify(Qt.colorEqual(win.bgColor, "#0D1117"))
        mouseClick(radios[0])
        compare(win.currentTheme, 0)
        compare(radios.map(function (r) { return r.checked }), [true, false, false])
        win.currentTheme = 1
        compare(radios.map(function (r) { return r.checked }), [false, true, false])
    }

    // ---- Closing never cancels work ----

    function test_closing_data() {
        const names = ["viewPopup", "themePopup", "helpPopup", "releaseNotesPopup", "aboutPopup",
                       "updatePopup", "mcuUpdatePopup", "settingsPopup"]
        let rows = []
        for (const name of names) {
            rows.push({ tag: name + " by Escape", popup: name, how: "escape" })
            rows.push({ tag: name + " by a press outside", popup: name, how: "outside" })
        }
        return rows
    }

    function test_closing(data) {
        updateManager.downloading = true
        mcuUpdater.isBusy = true
        mcuUpdater.canCancel = true
        const popup = openPopup(data.popup)
        Harness.clearJournal()
        if (data.how === "escape") {
            win.requestActivate()
            tryVerify(function () { return win.active })
            keyClick(Qt.Key_Escape)
        }
        else
            mouseClick(win.contentItem, 3, win.height - 3)
        tryVerify(function () { return !popup.visible })
        compare(Harness.journal, [], "closing cancels nothing")
        // Reopened, it shows the running state.
        openPopup(data.popup)
        verify(popup.visible)
    }

    function test_popupSizes_data() {
        return [
            { tag: "view", popup: "viewPopup", width: 300, height: 220 },
            { tag: "theme", popup: "themePopup", width: 300, height: 260 },
            { tag: "help", popup: "helpPopup", width: 260, height: 312 },
            { tag: "about", popup: "aboutPopup", width: 480, height: 360 },
            { tag: "firmware", popup: "mcuUpdatePopup", width: 420, height: 280 },
            { tag: "settings", popup: "settingsPopup", width: 500, height: 480 }
        ]
    }

    function test_popupSizes(data) {
        const popup = openPopup(data.popup)
        compare(popup.width, data.width)
        compare(popup.height, data.height)
        compare(popup.modal, true)
        // Centred in the window.
        const origin = popup.contentItem.mapToItem(win.contentItem, 0, 0)
        fuzzyCompare(popup.x + popup.width / 2, win.width / 2, 1)
        fuzzyCompare(popup.y + popup.height / 2, win.height / 2, 1)
    }

    // ---- Release notes and About ----

    function test_releaseNotes() {
        const popup = openPopup("releaseNotesPopup")
        compare(popup.width, 400)
        compare(popupItem("releaseNotesPopup", "releaseNotesCurrentVersion").text, "当前版本 v1.0.5")
        const versions = [0, 1, 2, 3, 4].map(function (i) {
            return item("releaseNoteVersion", popupItem("releaseNotesPopup", "releaseNote" + i)).text
        })
        compare(versions, ["v1.0.5", "v1.0.4", "v1.0.3", "v1.0.2", "v1.0.1"])
        const first = item("releaseNoteText", popupItem("releaseNotesPopup", "releaseNote0")).text
        compare(first.split("\n").length, 4)
        compare(first.split("\n")[3], "BRIVET SDK 改用静态链接。")
        // As high as its content.
        verify(popup.height >= popup.implicitHeight - 1)
        compare(findChild(popup.contentItem, "releaseNotesClose").Accessible.name, "关闭")

        AppConfig.language = 1
        compare(popupItem("releaseNotesPopup", "releaseNotesCurrentVersion").text, "Current version v1.0.5")
        compare(item("releaseNoteText", popupItem("releaseNotesPopup", "releaseNote4")).text,
                "1. Added an English-language interface.")
        AppConfig.language = 0
    }

    function test_releaseNotesFitASmallWindow() {
        AppConfig.language = 1
        win.height = win.minimumHeight
        const popup = openPopup("releaseNotesPopup")
        verify(popup.implicitHeight > win.height - 40, "the English notes are taller than the room")
        compare(popup.height, win.height - 40)
        const scroll = popupItem("releaseNotesPopup", "releaseNotesScroll")
        verify(scroll.contentHeight > scroll.height)
        const last = popupItem("releaseNotesPopup", "releaseNote4")
        scroll.contentY = scroll.contentHeight - scroll.height
        verify(last.mapToItem(scroll, 0, last.height).y <= scroll.height, "the last note scrolls into view")
        AppConfig.language = 0
    }

    function clickLink(label) {
        // Find a point over the link text and click it.
        for (let x = 1; x < label.width; x += 3) {
            if (label.linkAt(x, label.height / 2) !== "") {
                mouseClick(label, x, label.height / 2)
                return
            }
        }
        fail("no link in " + label.objectName)
    }

    function test_aboutLinks() {
        openPopup("aboutPopup")
        compare(popupItem("aboutPopup", "aboutVersion").text, "版本: V1.0.5")
        clickLink(popupItem("aboutPopup", "aboutWebsite"))
        tryCompare(Harness, "openedUrls", ["https://" + win.companyWebsite])
        clickLink(popupItem("aboutPopup", "aboutSupport"))
        tryCompare(Harness, "openedUrls", ["https://" + win.companyWebsite, "mailto:" + win.supportEmail])
    }

    // ---- The notice box takes the keyboard and gives the window back whole ----

    function test_noticeClosesByKeyAndLeavesTheTitleBarWorking_data() {
        return [
            { tag: "closed with Return", how: "key", key: Qt.Key_Return },
            { tag: "closed with the keypad Enter", how: "key", key: Qt.Key_Enter },
            { tag: "closed with Space on OK", how: "key", key: Qt.Key_Space },
            { tag: "closed with Escape", how: "key", key: Qt.Key_Escape },
            { tag: "closed with a click on OK", how: "click" }
        ]
    }

    function test_noticeClosesByKeyAndLeavesTheTitleBarWorking(data) {
        win.requestActivate()
        tryVerify(function () { return win.active })
        const notice = item("helpErrorDialog")
        FileManager.operationFailed("无法读取文件 a.asc")
        tryVerify(function () { return notice.opened })
        waitForRendering(notice.contentItem)
        if (data.how === "key")
            keyClick(data.key)
        else
            mouseClick(item("helpErrorOk", notice.footer))
        tryVerify(function () { return !notice.visible }, 5000, "the box closes")

        // The very first press on the title bar reaches its drag area.
        const bar = item("titleDragArea")
        mousePress(bar, 100, 10)
        verify(bar.pressed, "the press is not taken by the closed box")
        compare(item("mainTitleBar").clickPos, Qt.point(100, 10))
        mouseRelease(bar, 100, 10)

        // And the first click on a title-bar button does what it says.
        mouseClick(item("settingsBtn"))
        verify(item("settingsPopup").visible, "the first click opens the settings")
    }
}
