import QtQuick
import QtQuick.Window
import QtTest
import brivet
import "../common"
import "qrc:/qt/qml/brivet/qml/titlebar.js" as TitleBar

// The title bar moves the window it sits in, so `window` is a real top-level window here.
Item {
    id: root

    PaletteWindow {
        id: window

        x: 40
        y: 40
        width: 1000
        height: 500

        CustomTitleBar {
            id: bar

            width: parent.width
            height: 48
            titleBarColor: window.titleBarColor
            primaryBlue: window.primaryBlue
            textColor: window.textColor
            successGreen: window.successGreen
        }
    }

    SignalSpy { id: signalSpy; target: bar }
    SignalSpy { id: startMoveSpy; target: bar; signalName: "startMove" }
    SignalSpy { id: openedSpy; target: hint; signalName: "opened" }
    SignalSpy { id: closedSpy; target: hint; signalName: "closed" }

    Connections {
        id: events

        property var log: []
        property bool hintVisibleAtConnect: true

        target: bar
        function onConnectClicked() { events.hintVisibleAtConnect = hint.visible; events.log.push("connectClicked") }
        function onStartMove() { events.log.push("startMove") }
        function onMinimize() { events.log.push("minimize") }
        function onMaximize() { events.log.push("maximize") }
        function onClose() { events.log.push("close") }
    }

    readonly property var hint: findBarChild("connectionHint")

    function findBarChild(name) {
        return testCase.findChild(bar, name)
    }

    TestCase {
        id: testCase

        name: "CustomTitleBar"
        when: windowShown

        readonly property string platform: Qt.platform.pluginName

        function init() {
            Harness.resetAll()
            Harness.restoreContextProperty("UsbBackend")
            Harness.setLanguage(0)
            bar.platformName = platform
            window.currentTheme = 1
            window.x = 40
            window.y = 40
            window.width = 1000
            window.height = 500
            if (hint)
                hint.close()
            events.log = []
            events.hintVisibleAtConnect = true
            mouseMove(bar, bar.width / 2, 400 - 1)
        }

        function cleanupTestCase() {
            Harness.setLanguage(0)
        }

        function screenWidth() {
            return bar.Screen.width
        }

        function snapHeight() {
            return Math.min(bar.Screen.desktopAvailableHeight, bar.Screen.height)
        }

        // ---- pure functions

        function test_snap_data() {
            var single = { L: 0, T: 0, W: 1920, avail: 1040, screenH: 1080 }
            var second = { L: 1920, T: 0, W: 1920, avail: 1040, screenH: 1080 }
            // Two 1080-px screens stacked: the virtual desktop's available height spans both.
            var stacked = { L: 0, T: 1080, W: 1920, avail: 2120, screenH: 1080 }
            function row(tag, gx, s, expected) {
                return { tag: tag, gx: gx, L: s.L, T: s.T, W: s.W, avail: s.avail, screenH: s.screenH,
                         expected: expected }
            }
            return [
                row("L + 15 snaps left", 15, single, { x: 0, y: 0, width: 960, height: 1040 }),
                row("L + 16 does not", 16, single, null),
                row("left of the screen snaps left", -30, single, { x: 0, y: 0, width: 960, height: 1040 }),
                row("L + W - 15 snaps right", 1905, single, { x: 960, y: 0, width: 960, height: 1040 }),
                row("L + W - 16 does not", 1904, single, null),
                row("middle does not", 960, single, null),
                row("second screen left edge", 1935, second, { x: 1920, y: 0, width: 960, height: 1040 }),
                row("second screen L + 16", 1936, second, null),
                row("second screen right edge", 3825, second, { x: 2880, y: 0, width: 960, height: 1040 }),
                row("first screen's right edge is not the second's", 1905, second,
                    { x: 1920, y: 0, width: 960, height: 1040 }),
                row("stacked screens keep the screen's own height", 10, stacked,
                    { x: 0, y: 1080, width: 960, height: 1080 }),
                row("stacked screens right half", 1910, stacked, { x: 960, y: 1080, width: 960, height: 1080 })
            ]
        }

        function test_snap(data) {
            var height = TitleBar.snapHeight(data.avail, data.screenH)
            var result = TitleBar.snap(data.gx, data.L, data.T, data.W, height)
            compare(result, data.expected)
        }

        // A half below the window's minimum keeps the minimum, against its own screen edge.
        function test_snap_keeps_the_minimum_data() {
            return [
                { tag: "1600 wide, left", gx: 5, W: 1600, H: 860,
                  expected: { x: 0, y: 0, width: 1024, height: 860 } },
                { tag: "1600 wide, right", gx: 1595, W: 1600, H: 860,
                  expected: { x: 576, y: 0, width: 1024, height: 860 } },
                { tag: "low screen keeps the minimum height", gx: 5, W: 2560, H: 560,
                  expected: { x: 0, y: 0, width: 1280, height: 600 } },
                { tag: "wide enough halves stay halves", gx: 2555, W: 2560, H: 1400,
                  expected: { x: 1280, y: 0, width: 1280, height: 1400 } }
            ]
        }
        function test_snap_keeps_the_minimum(data) {
            compare(TitleBar.snap(data.gx, 0, 0, data.W, data.H, 1024, 600), data.expected)
        }

        function test_snap_height_data() {
            return [
                { tag: "single screen with a task bar", avail: 1040, screen: 1080, height: 1040 },
                { tag: "single screen without a task bar", avail: 1080, screen: 1080, height: 1080 },
                { tag: "stacked screens", avail: 2120, screen: 1080, height: 1080 },
                { tag: "smaller screen beside a taller one", avail: 1400, screen: 900, height: 900 }
            ]
        }

        function test_snap_height(data) {
            compare(TitleBar.snapHeight(data.avail, data.screen), data.height)
        }

        function test_drag_position() {
            compare(TitleBar.dragPosition(500, 300, 100, 10), { x: 400, y: 290 })
            compare(TitleBar.dragPosition(2000, -50, 100, 10), { x: 1900, y: -60 })
        }

        function test_platform_choice_data() {
            return [
                { tag: "wayland", name: "wayland", system: true },
                { tag: "wayland-egl", name: "wayland-egl", system: true },
                { tag: "xcb", name: "xcb", system: false },
                { tag: "offscreen", name: "offscreen", system: false },
                { tag: "windows", name: "windows", system: false },
                { tag: "empty", name: "", system: false }
            ]
        }

        function test_platform_choice(data) {
            compare(TitleBar.usesSystemMove(data.name), data.system)
            bar.platformName = data.name
            compare(bar.systemMove, data.system)
        }

        // ---- layout

        function test_layout() {
            compare(bar.implicitHeight, 48)
            var logo = findBarChild("titleLogo")
            compare(logo.height, 38)
            compare(logo.width, 38 * 1072 / 1039)
            compare(logo.sourceClipRect, Qt.rect(91, 107, 1072, 1039))
            compare(logo.status, Image.Ready)
            var name = findBarChild("titleName")
            compare(name.text, "Ostrilo")
            compare(name.font.pixelSize, 14)
            verify(name.font.bold)
            verify(name.mapToItem(bar, 0, 0).x + name.width <= 200)
            var buttons = ["minimizeBtn", "maximizeBtn", "closeBtn"].map(findBarChild)
            for (var i = 0; i < 3; ++i) {
                compare(buttons[i].width, 46)
                compare(buttons[i].height, 48)
                compare(buttons[i].mapToItem(bar, 0, 0).x, bar.width - 46 * (3 - i))
            }
            compare(findBarChild("maximizeBtn").contentItem.font.pixelSize, 16)
            compare(findBarChild("closeBtn").contentItem.font.pixelSize, 14)
            var tools = ["connectBtn", "importBtn", "exportBtn", "settingsBtn", "viewBtn", "themeBtn", "helpBtn"]
            var previousRight = 200
            for (var j = 0; j < tools.length; ++j) {
                var b = findBarChild(tools[j])
                var left = b.mapToItem(bar, 0, 0).x
                compare(b.height, 32)
                compare(b.mapToItem(bar, 0, 0).y, 8, tools[j] + " centred vertically")
                verify(left >= previousRight, tools[j] + " after its neighbour")
                if (j > 0)
                    compare(left - previousRight, 5, "5 px apart")
                previousRight = left + b.width
            }
            verify(previousRight <= bar.width - 3 * 46)
            // Centred in the free space, 50 px to the left.
            var first = findBarChild("connectBtn").mapToItem(bar, 0, 0).x
            var space = bar.width - 200 - 3 * 46
            compare(first - 200, Math.max(0, (space - (previousRight - first)) / 2 - 50))
        }

        // ---- moving and snapping

        function test_drag_moves_from_the_first_move() {
            mousePress(bar, 100, 10)
            compare(bar.clickPos, Qt.point(100, 10))
            var global = bar.mapToGlobal(130, 25)
            mouseMove(bar, 130, 25)
            compare(window.x, global.x - 100)
            compare(window.y, global.y - 10)
            global = bar.mapToGlobal(160, 12)
            mouseMove(bar, 160, 12)
            compare(window.x, global.x - 100)
            compare(window.y, global.y - 10)
            var at = Qt.point(window.x, window.y)
            mouseRelease(bar, 160, 12)
            compare(Qt.point(window.x, window.y), at, "released away from the edges")
            compare(window.width, 1000, "a drag sets the position only")
            compare(window.height, 500)
            compare(events.log, [])
        }

        function test_click_near_an_edge_snaps_data() {
            // A press point on the name, so the drag area gets it; windowX puts it at the
            // wanted global x.
            return [
                { tag: "left edge exactly", offset: 15, side: "left", y: 20 },
                { tag: "left edge, other y", offset: 15, side: "left", y: 3 },
                { tag: "left, one pixel in", offset: 16, side: "none", y: 20 },
                { tag: "right edge exactly", offset: -15, side: "right", y: 20 },
                { tag: "right edge, other y", offset: -15, side: "right", y: 44 },
                { tag: "right, one pixel in", offset: -16, side: "none", y: 20 }
            ]
        }

        function test_click_near_an_edge_snaps(data) {
            var W = screenWidth()
            verify(W > 0)
            var L = bar.Screen.virtualX
            var pressX = 150
            var targetGlobal = data.offset > 0 ? L + data.offset : L + W + data.offset
            // The window's frame-free position equals its content position here.
            window.x = targetGlobal - pressX
            compare(bar.mapToGlobal(pressX, 0).x, targetGlobal)
            mouseClick(bar, pressX, data.y)
            if (data.side === "none") {
                compare(window.x, targetGlobal - pressX)
                compare(window.width, 1000)
                return
            }
            compare(window.x, data.side === "left" ? L : L + W / 2)
            compare(window.y, bar.Screen.virtualY)
            compare(window.width, W / 2)
            compare(window.height, snapHeight())
        }

        function test_buttons_neither_move_nor_snap_data() {
            return [
                { tag: "connect", button: "connectBtn", signal: "connectClicked" },
                { tag: "import", button: "importBtn", signal: "importClicked" },
                { tag: "export", button: "exportBtn", signal: "exportClicked" },
                { tag: "settings", button: "settingsBtn", signal: "settingsClicked" },
                { tag: "view", button: "viewBtn", signal: "viewClicked" },
                { tag: "theme", button: "themeBtn", signal: "themeClicked" },
                { tag: "help", button: "helpBtn", signal: "helpClicked" },
                { tag: "minimise", button: "minimizeBtn", signal: "minimize" },
                { tag: "maximise", button: "maximizeBtn", signal: "maximize" },
                { tag: "close", button: "closeBtn", signal: "close" }
            ]
        }

        function test_buttons_neither_move_nor_snap(data) {
            var button = findBarChild(data.button)
            verify(button !== null)
            signalSpy.clear()
            signalSpy.signalName = data.signal
            startMoveSpy.clear()
            // Put the button's centre 5 px from the screen's left edge.
            var centre = button.mapToItem(bar, button.width / 2, button.height / 2)
            window.x = bar.Screen.virtualX + 5 - centre.x
            var before = Qt.rect(window.x, window.y, window.width, window.height)
            mousePress(button, button.width / 2, button.height / 2)
            mouseMove(button, button.width / 2 + 10, button.height / 2 + 3)
            mouseMove(button, button.width / 2 + 20, button.height / 2 + 5)
            compare(Qt.rect(window.x, window.y, window.width, window.height), before, "no drag")
            mouseRelease(button, button.width / 2 + 20, button.height / 2 + 5)
            compare(Qt.rect(window.x, window.y, window.width, window.height), before, "no snap")
            compare(signalSpy.count, 1)
            compare(startMoveSpy.count, 0)
        }

        function test_double_click_has_no_action() {
            var before = Qt.rect(window.x, window.y, window.width, window.height)
            mouseDoubleClickSequence(bar, 120, 20)
            compare(Qt.rect(window.x, window.y, window.width, window.height), before)
            compare(events.log, [])
        }

        function test_wayland_hands_the_press_to_the_host() {
            bar.platformName = "wayland"
            window.x = bar.Screen.virtualX + 5 - 150
            var before = Qt.rect(window.x, window.y, window.width, window.height)
            mousePress(bar, 150, 20)
            compare(events.log, ["startMove"])
            mouseMove(bar, 200, 30)
            mouseRelease(bar, 150, 20)
            compare(Qt.rect(window.x, window.y, window.width, window.height), before, "no own drag or snap")
            compare(events.log, ["startMove"])
            mouseClick(findBarChild("importBtn"))
            compare(events.log, ["startMove"], "buttons still do not move")
        }

        // ---- connect button and hint

        function test_hint_restarts_on_every_request() {
            verify(hint !== null)
            compare(hint.timeout, 3000)
            compare(hint.text, "点击这里连接设备后再发送")
            var opened = openedSpy
            var closed = closedSpy
            opened.clear()
            closed.clear()
            bar.showConnectionHint()
            tryVerify(function() { return hint.opened })
            compare(opened.count, 1)
            compare(closed.count, 0)
            bar.showConnectionHint()
            tryVerify(function() { return opened.count === 2 })
            compare(closed.count, 1, "closed and opened again, so the timeout starts anew")
            verify(hint.visible)
            var connect = findBarChild("connectBtn")
            compare(hint.y, connect.height + 6)
        }

        function test_connect_click_closes_the_hint_first() {
            bar.showConnectionHint()
            tryVerify(function() { return hint.opened })
            mouseClick(findBarChild("connectBtn"))
            compare(events.log, ["connectClicked"])
            compare(events.hintVisibleAtConnect, false)
            verify(!hint.visible)
        }

        function test_connect_button_states_data() {
            return [
                { tag: "disconnected", backend: true, connected: false, label: "连接", face: "transparent",
                  text: "text" },
                { tag: "connected", backend: true, connected: true, label: "断开", face: "#E81123", text: "white" },
                { tag: "without UsbBackend", backend: false, connected: true, label: "连接", face: "transparent",
                  text: "text" }
            ]
        }

        function test_connect_button_states(data) {
            UsbBackend.isConnected = data.connected
            if (!data.backend)
                Harness.hideContextProperty("UsbBackend")
            var connect = findBarChild("connectBtn")
            compare(connect.text, data.label)
            compare(connect.isConnected, data.connected && data.backend)
            verify(Qt.colorEqual(connect.background.color, data.face))
            var label = connect.contentItem.children[1]
            verify(Qt.colorEqual(label.color, data.text === "white" ? "#FFFFFF" : window.textColor))
            mouseClick(connect)
            compare(events.log, ["connectClicked"], "a click emits whatever the state")
            Harness.restoreContextProperty("UsbBackend")
        }

        function test_hover_faces_data() {
            return [
                { tag: "tool button light", theme: 1, button: "importBtn", face: "tint", glyph: "text" },
                { tag: "tool button dark", theme: 0, button: "themeBtn", face: "tint", glyph: "text" },
                { tag: "minimise", theme: 1, button: "minimizeBtn", face: "tint", glyph: "text" },
                { tag: "maximise dark", theme: 2, button: "maximizeBtn", face: "tint", glyph: "text" },
                { tag: "close", theme: 1, button: "closeBtn", face: "#E81123", glyph: "#FFFFFF" }
            ]
        }

        function test_hover_faces(data) {
            window.currentTheme = data.theme
            var button = findBarChild(data.button)
            verify(Qt.colorEqual(button.background.color, "transparent"))
            mouseMove(button, button.width / 2, button.height / 2)
            tryVerify(function() { return button.hovered })
            var tint = Qt.rgba(window.textColor.r, window.textColor.g, window.textColor.b, 0.1)
            verify(Qt.colorEqual(button.background.color, data.face === "tint" ? tint : data.face))
            var glyph = button.contentItem.children.length > 0 ? button.contentItem.children[0] : button.contentItem
            verify(Qt.colorEqual(glyph.color, data.glyph === "text" ? window.textColor : data.glyph))
            verify(Qt.colorEqual(bar.color, window.titleBarColor))
        }

        function test_english_labels() {
            Harness.setLanguage(1)
            var names = ["connectBtn", "importBtn", "exportBtn", "settingsBtn", "viewBtn", "themeBtn", "helpBtn"]
            compare(names.map(function(n) { return findBarChild(n).text }),
                    ["Connect", "Import", "Export", "Settings", "View", "Theme", "Help"])
            UsbBackend.isConnected = true
            compare(findBarChild("connectBtn").text, "Disconnect")
            compare(hint.text, "Connect a device here before sending")
            compare(findBarChild("titleName").text, "Ostrilo")
            compare(["minimizeBtn", "maximizeBtn", "closeBtn"].map(function(n) { return findBarChild(n).glyph }),
                    ["—", "☐", "✕"])
            compare(names.map(function(n) { return findBarChild(n).iconText }),
                    ["🔗", "📥", "📤", "⚙️", "🖥️", "🎨", "❓"])
        }

        // ---- pictures for a person to look at

        function test_screenshots_data() {
            return [
                { tag: "zh light", language: 0, theme: 1, connected: false },
                { tag: "zh dark", language: 0, theme: 0, connected: true },
                { tag: "en light", language: 1, theme: 1, connected: true },
                { tag: "en extra dark", language: 1, theme: 2, connected: false }
            ]
        }

        function test_screenshots(data) {
            Harness.setLanguage(data.language)
            window.currentTheme = data.theme
            UsbBackend.isConnected = data.connected
            bar.showConnectionHint()
            tryVerify(function() { return hint.opened })
            var file = "titlebar_" + (data.language === 1 ? "en" : "zh") + "_theme" + data.theme + ".png"
            var image = grabImage(window.contentItem)
            // save() throws when the file cannot be written.
            image.save(Harness.screenshotPath(file))
            compare(image.width, window.width)
        }
    }
}
