import QtQuick
import QtQuick.Window
import QtTest
import brivet

// The main window shell against the fakes: status line, display acknowledgement, the
// connect button, navigation, the grip, the palette and the bus-parameter text.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    property var win: null

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function createWindow() {
        const w = createTemporaryObject(mainComponent, testCase)
        verify(w !== null, "Main.qml must load against the fakes")
        tryVerify(function () { return w.visible && w.contentItem.width > 0 })
        return w
    }

    function init() {
        Harness.resetAll()
        Harness.resetSettings()
        win = createWindow()
    }

    function cleanup() {
        for (const name of ["UsbBackend", "FileManager", "mcuUpdater", "updateManager"])
            Harness.restoreContextProperty(name)
        win = null
    }

    function item(name, root) {
        const found = root === undefined ? (findChild(win.contentItem, name) || findChild(win, name))
                                         : findChild(root, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function statusText() {
        return item("statusBarText").text
    }

    // ---- Status line ----

    function test_statusLine_data() {
        return [
            { tag: "device manager message", source: "usb", message: "USB 设备已打开" },
            { tag: "file job failure", source: "fileFailed", message: "无法读取文件 a.asc" },
            { tag: "file job success", source: "fileSucceeded", message: "已导入 12 帧" },
            { tag: "DBC page message", source: "dbc", message: "DBC 已加载" },
            { tag: "import start text", source: "startText", message: "正在读取数据…" }
        ]
    }

    function test_statusLine(data) {
        const notice = item("helpErrorDialog")
        switch (data.source) {
        case "usb": UsbBackend.statusMessageUpdated(data.message); break
        case "fileFailed": FileManager.operationFailed(data.message); break
        case "fileSucceeded": FileManager.operationSucceeded(data.message); break
        case "dbc": item("dbcPage").statusMessage(data.message); break
        case "startText":
            const dialog = item("importDialog")
            // A preset selection, taken when the dialog opens; it must exist.
            dialog.selectedFile = Qt.resolvedUrl("tst_mainwindow.qml")
            dialog.openForDisplay()
            tryVerify(function () { return dialog.visible })
            dialog.accept()
            break
        }
        compare(win.lastMessage, data.message)
        compare(statusText(), data.message)
        // Only a file job's failure opens the notice box, with the same text.
        compare(notice.visible, data.source === "fileFailed")
        if (data.source === "fileFailed")
            compare(item("helpErrorText", notice.contentItem.parent).text, data.message)

        // A later message replaces it; there is no history.
        UsbBackend.statusMessageUpdated("下一条")
        compare(statusText(), "下一条")
    }

    function test_emptyMessageShowsTheDefault_data() {
        return [
            { tag: "disconnected", connected: false, expected: "就绪" },
            { tag: "connected", connected: true, expected: "设备已连接" }
        ]
    }

    function test_emptyMessageShowsTheDefault(data) {
        UsbBackend.statusMessageUpdated("旧消息")
        UsbBackend.isConnected = data.connected
        UsbBackend.statusMessageUpdated("")
        compare(statusText(), data.expected)
    }

    function test_languageSwitchClearsTheStatusLine() {
        UsbBackend.statusMessageUpdated("旧消息")
        AppConfig.language = 1
        compare(win.english, true)
        compare(win.lastMessage, "")
        compare(statusText(), "Ready")
        UsbBackend.statusMessageUpdated("another")
        AppConfig.language = 0
        compare(statusText(), "就绪")
        // A write that keeps the language keeps the message.
        UsbBackend.statusMessageUpdated("保留")
        AppConfig.language = 0
        compare(statusText(), "保留")
    }

    function test_withoutBackendTheStatusReadsReady() {
        Harness.hideContextProperty("UsbBackend")
        const bare = createWindow()
        compare(findChild(bare.contentItem, "statusBarText").text, "就绪")
        compare(findChild(bare.contentItem, "busParameterGroup").visible, false)
    }

    // ---- Display acknowledgement ----

    function finishCalls() {
        return UsbBackend.callLog.filter(function (c) { return c.name === "finishBaudScanAfterDisplay" })
                                 .map(function (c) { return c.args[0] })
    }

    function test_ackWithDialogClosed() {
        UsbBackend.baudScanResultDisplayRequested(7)
        // Finished at once, but the call itself waits for the next turn of the event loop.
        compare(win.pendingBaudResultToken, 0)
        compare(finishCalls().length, 0)
        tryVerify(function () { return finishCalls().length === 1 })
        compare(finishCalls(), [7])
    }

    function test_ackTwoTokensInARow() {
        UsbBackend.baudScanResultDisplayRequested(1)
        UsbBackend.baudScanResultDisplayRequested(2)
        tryVerify(function () { return finishCalls().length === 2 })
        compare(finishCalls(), [1, 2])
        wait(0)
        compare(finishCalls().length, 2)
    }

    function test_ackWithDialogOpenWaitsForAPreparedFrame() {
        const dialog = item("connectPopup")
        dialog.open()
        verify(dialog.visible)
        UsbBackend.baudScanResultDisplayRequested(5)
        compare(win.pendingBaudResultToken, 5)
        compare(win.baudResultFramePrepared, false)
        // A swap without an animation pass before it shows nothing new.
        win.frameSwapped()
        compare(win.pendingBaudResultToken, 5)
        win.afterAnimating()
        compare(win.baudResultFramePrepared, true)
        compare(finishCalls().length, 0)
        win.frameSwapped()
        compare(win.pendingBaudResultToken, 0)
        compare(win.baudResultFramePrepared, false)
        compare(finishCalls().length, 0, "never called from inside the frame signal")
        tryVerify(function () { return finishCalls().length === 1 })
        compare(finishCalls(), [5])
        // Later frames acknowledge nothing more.
        win.afterAnimating()
        win.frameSwapped()
        wait(0)
        compare(finishCalls(), [5])
    }

    function test_ackWithDialogOpenOnARealFrame() {
        item("connectPopup").open()
        UsbBackend.baudScanResultDisplayRequested(9)
        // Anything that changes the scene makes the window render a frame.
        UsbBackend.statusMessageUpdated("波特率识别: 500 kbps 识别成功")
        tryVerify(function () { return finishCalls().length === 1 })
        compare(finishCalls(), [9])
    }

    function test_ackWhenTheWindowIsHidden() {
        item("connectPopup").open()
        win.hide()
        // The window reports its new visibility on the next turn of the event loop.
        tryVerify(function () { return win.visibility === Window.Hidden })
        UsbBackend.baudScanResultDisplayRequested(3)
        compare(win.pendingBaudResultToken, 0, "no frame can show the row")
        tryVerify(function () { return finishCalls().length === 1 })
        compare(finishCalls(), [3])
    }

    function test_ackWhenTheWindowHidesWhileWaiting() {
        item("connectPopup").open()
        UsbBackend.baudScanResultDisplayRequested(4)
        compare(win.pendingBaudResultToken, 4)
        win.hide()
        // Announced on the next turn of the event loop, not by a frame.
        tryCompare(win, "pendingBaudResultToken", 0)
        tryVerify(function () { return finishCalls().length === 1 })
        compare(finishCalls(), [4])
    }

    function test_ackWhenTheWindowIsMinimisedWhileWaiting() {
        item("connectPopup").open()
        UsbBackend.baudScanResultDisplayRequested(6)
        compare(win.pendingBaudResultToken, 6)
        // The platform reports the new state through visibilityChanged.
        win.visibilityChanged(Window.Minimized)
        compare(win.pendingBaudResultToken, 0)
        tryVerify(function () { return finishCalls().length === 1 })
        compare(finishCalls(), [6])
    }

    // ---- Connect button ----

    function test_connectButton_data() {
        return [
            { tag: "firmware update running while connected", busy: true, connected: true,
              dialog: true, disconnects: 0 },
            { tag: "firmware update running while disconnected", busy: true, connected: false,
              dialog: true, disconnects: 0 },
            { tag: "connected", busy: false, connected: true, dialog: false, disconnects: 1 },
            { tag: "disconnected", busy: false, connected: false, dialog: true, disconnects: 0 }
        ]
    }

    function test_connectButton(data) {
        mcuUpdater.isBusy = data.busy
        UsbBackend.isConnected = data.connected
        item("mainTitleBar").connectClicked()
        compare(item("connectPopup").visible, data.dialog)
        compare(UsbBackend.callCount("disconnectDevice"), data.disconnects)
        compare(UsbBackend.callCount("toggleConnection"), 0)
    }

    function test_connectionRequiredRaisesTheHint() {
        const spy = createTemporaryObject(spyComponent, testCase, { target: item("mainTitleBar"),
                                                                   signalName: "showConnectionHint" })
        item("dashboardPage").connectionRequired()
        compare(spy.count, 1)
    }

    // ---- Navigation ----

    function test_navigation_data() {
        return [
            { tag: "dashboard", entry: 0, page: 0 },
            { tag: "dbc", entry: 1, page: 1 },
            { tag: "charts", entry: 2, page: 2 },
            { tag: "script", entry: 4, page: 3 },
            { tag: "playback", entry: 5, page: 4 },
            { tag: "uds", entry: 7, page: 5 }
        ]
    }

    function test_navigation(data) {
        const stack = item("mainStack")
        compare(stack.currentIndex, 0, "page 0 at start")
        if (data.page === 0)
            mouseClick(item("navEntry2"))
        const entry = item("navEntry" + data.entry)
        mouseClick(entry)
        compare(stack.currentIndex, data.page)
        verify(entry.current)
        for (let i = 0; i < 8; ++i) {
            if (i !== data.entry)
                compare(item("navEntry" + i).current, false)
        }
    }

    function test_separatorsCannotBeChosen_data() {
        return [{ tag: "first", entry: 3 }, { tag: "second", entry: 6 }]
    }

    function test_separatorsCannotBeChosen(data) {
        const stack = item("mainStack")
        mouseClick(item("navEntry5"))
        compare(stack.currentIndex, 4)
        const separator = item("navEntry" + data.entry)
        compare(separator.enabled, false)
        compare(separator.height, 7)
        mouseClick(separator)
        compare(stack.currentIndex, 4)
        compare(separator.current, false)
    }

    function test_collapseHandle() {
        const handle = item("collapseHandle")
        const glyph = item("collapseHandleGlyph")
        const menu = item("sideMenu")
        compare(glyph.text, "◀")
        mouseClick(handle)
        compare(win.leftPanelExpanded, false)
        compare(glyph.text, "▶")
        tryCompare(menu, "width", 0)
        // Still inside the window and clickable with the menu at 0 px.
        verify(handle.mapToItem(win.contentItem, 0, 0).x >= 0)
        mouseClick(handle)
        compare(win.leftPanelExpanded, true)
        compare(glyph.text, "◀")
        tryCompare(menu, "width", 200)
    }

    // The bus overview runs past the menu's bottom in a low window; the handle then shows,
    // inside the menu, and it hides where everything fits.
    function test_sideMenuShowsWhenItScrolls_data() {
        return [
            { tag: "600 px high", height: 600, scrolls: true },
            { tag: "1000 px high", height: 1000, scrolls: false }
        ]
    }

    function test_sideMenuShowsWhenItScrolls(data) {
        win.height = data.height
        const menu = item("sideMenu")
        const bar = item("sideMenuScrollBar")
        tryCompare(menu, "height", data.height - 48 - 32)
        waitForRendering(menu)
        compare(bar.size < 1, data.scrolls)
        compare(bar.visible && bar.contentItem.opacity > 0, data.scrolls)
        const right = bar.mapToItem(menu, bar.width, 0).x
        verify(right <= menu.width, "the handle stays inside the menu")
    }

    // ---- Grip ----

    function test_gripClampsInward() {
        const grip = item("resizeGripArea")
        mousePress(grip, 9, 16)
        mouseMove(grip, 9 - 2000, 16 - 2000, -1, Qt.LeftButton)
        mouseRelease(grip, 9 - 2000, 16 - 2000)
        compare(win.width, 1024)
        compare(win.height, 600)
    }

    function test_gripGrowsByThePointerDelta() {
        const grip = item("resizeGripArea")
        const w = win.width
        const h = win.height
        mousePress(grip, 9, 16)
        mouseMove(grip, 9 + 50, 16 + 30, -1, Qt.LeftButton)
        compare(win.width, w + 50)
        compare(win.height, h + 30)
        mouseRelease(grip, 9 + 50, 16 + 30)
    }

    // ---- Palette, bus parameters, frame types ----

    function test_palette_data() {
        return [
            { tag: "theme 0", theme: 0, bg: "#1E1E1E", panel: "#252526", title: "#2D2D30", text: "#D4D4D4", tx: "#8B949E" },
            { tag: "theme 1", theme: 1, bg: "#F3F4F6", panel: "#FFFFFF", title: "#E4E5E8", text: "#24292F", tx: "#57606A" },
            { tag: "theme 2", theme: 2, bg: "#0D1117", panel: "#161B22", title: "#10141D", text: "#C9D1D9", tx: "#8B949E" }
        ]
    }

    function test_palette(data) {
        compare(win.currentTheme, 1, "theme 1 at every start")
        win.currentTheme = data.theme
        verify(Qt.colorEqual(win.bgColor, data.bg))
        verify(Qt.colorEqual(win.color, data.bg))
        verify(Qt.colorEqual(win.panelColor, data.panel))
        verify(Qt.colorEqual(win.titleBarColor, data.title))
        verify(Qt.colorEqual(win.textColor, data.text))
        verify(Qt.colorEqual(win.txColor, data.tx))
        verify(Qt.colorEqual(win.primaryBlue, "#2F81F7"))
        verify(Qt.colorEqual(win.successGreen, "#3FB950"))
        verify(Qt.colorEqual(win.rxColor, "#58A6FF"))
        verify(Qt.colorEqual(win.extColor, "#D2A8FF"))
        // The bands follow through bindings.
        verify(Qt.colorEqual(item("applicationStatusBar").color, data.title))
        verify(Qt.colorEqual(item("sideMenu").color, data.panel))
    }

    function test_busParameterText_data() {
        return [
            { tag: "chinese", language: 0, status: "仲裁 500K(80%) | 数据 2M(75%)", expected: "仲裁 500K(80%) | 数据 2M(75%)" },
            { tag: "english", language: 1, status: "仲裁 500K(80%) | 数据 2M(75%)",
              expected: "Arbitration 500K(80%) | Data 2M(75%)" },
            { tag: "english classic", language: 1, status: "500K(87.5%)", expected: "500K(87.5%)" }
        ]
    }

    function test_busParameterText(data) {
        const group = item("busParameterGroup")
        UsbBackend.canfdStatusStr = data.status
        compare(group.visible, false, "hidden while disconnected")
        UsbBackend.isConnected = true
        AppConfig.language = data.language
        compare(group.visible, true)
        compare(item("busParameterText").text, data.expected)
        AppConfig.language = 0
    }

    function test_busParameterElision_data() {
        return [
            { tag: "1199 px", width: 1199, max: 150 },
            { tag: "1200 px", width: 1200, max: 300 }
        ]
    }

    function test_busParameterElision(data) {
        const longText = "仲裁 1M(87.5%) | 数据 8M(75%) | 仲裁 1M(87.5%) | 数据 8M(75%) | 仲裁 1M(87.5%) | 数据 8M(75%)"
        UsbBackend.isConnected = true
        UsbBackend.canfdStatusStr = longText
        win.width = data.width
        const text = item("busParameterText")
        tryVerify(function () { return text.width > 0 && text.width <= data.max })
        verify(text.width > data.max - 20, "uses the room it has")
        verify(text.truncated, "elided")
        compare(text.text, longText)

        const tip = item("busParameterToolTip")
        mouseMove(text, 10, text.height / 2)
        tryVerify(function () { return tip.visible })
        compare(tip.text, longText)
    }

    function test_statusToolTipShowsTheWholeText() {
        const longText = "很长的状态消息 ".repeat(60)
        UsbBackend.statusMessageUpdated(longText)
        const text = item("statusBarText")
        tryVerify(function () { return text.truncated })
        const tip = item("statusBarToolTip")
        waitForRendering(text)
        mouseMove(text, 20, text.height / 2)
        tryVerify(function () { return tip.visible })
        compare(tip.text, longText)
    }

    function test_frameTypeText_data() {
        return [
            { tag: "number", language: 1, type: 3, expected: "" },
            { tag: "undefined", language: 1, type: undefined, expected: "" },
            { tag: "remote in english", language: 1, type: "标准帧 RTR", expected: "Standard Frame RTR" },
            { tag: "error frame in english", language: 1, type: "错误帧", expected: "Error Frame" },
            { tag: "remote in chinese", language: 0, type: "标准帧 RTR", expected: "标准帧 RTR" }
        ]
    }

    function test_frameTypeText(data) {
        AppConfig.language = data.language
        compare(win.frameTypeText(data.type), data.expected)
        AppConfig.language = 0
    }

    // ---- Outside text stays plain ----

    function test_outsideTextIsPlain() {
        const markup = "<b>bold</b><img src='http://example.invalid/x.png'>"
        UsbBackend.isConnected = true
        UsbBackend.canfdStatusStr = markup
        UsbBackend.statusMessageUpdated(markup)
        compare(statusText(), markup)
        for (const name of ["statusBarText", "busParameterText"])
            compare(item(name).textFormat, Text.PlainText, name)
        FileManager.operationFailed(markup)
        const notice = item("helpErrorText", item("helpErrorDialog").contentItem.parent)
        compare(notice.textFormat, Text.PlainText)
        compare(notice.text, markup)
    }

    // ---- Title-bar commands that open popups ----

    function test_titleBarOpensItsPopups_data() {
        return [
            { tag: "settings", signal: "settingsClicked", popup: "settingsPopup" },
            { tag: "view", signal: "viewClicked", popup: "viewPopup" },
            { tag: "theme", signal: "themeClicked", popup: "themePopup" },
            { tag: "help", signal: "helpClicked", popup: "helpPopup" }
        ]
    }

    function test_titleBarOpensItsPopups(data) {
        const popup = item(data.popup)
        compare(popup.visible, false)
        item("mainTitleBar")[data.signal]()
        compare(popup.visible, true)
    }
}
