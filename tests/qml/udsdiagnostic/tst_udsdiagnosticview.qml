import QtQuick
import QtTest
import brivet
import "../common"

// The UDS page against the Workbench and UsbBackend fakes.
PaletteRoot {
    id: window
    width: 900
    height: 820

    UdsDiagnosticView {
        id: page
        anchors.fill: parent
    }

    TestCase {
        name: "UdsDiagnosticView"
        when: windowShown

        readonly property string readyText: "就绪 · 快捷服务只填充载荷，点击发送请求执行"
        readonly property var fieldNames: ["tx", "rx", "format", "timeout"]
        readonly property var shortcutNames: ["udsShortcut10", "udsShortcut22", "udsShortcut19", "udsShortcut14",
                                              "udsShortcut3E"]

        function item(name) {
            var found = findChild(page, name)
            verify(found !== null, name)
            return found
        }
        function click(target) {
            tryVerify(function() { return target.visible && target.width > 0 }, 1000)
            item("pageScroll").contentItem.contentY = 0
            waitForItemPolished(target)
            if (!isInView(target)) {
                var flick = item("pageScroll").contentItem
                var y = target.mapToItem(flick.contentItem, 0, 0).y
                flick.contentY = Math.max(0, Math.min(y - 20, flick.contentHeight - flick.height))
            }
            mouseClick(target)
        }
        function isInView(target) {
            var scroll = item("pageScroll")
            var p = target.mapToItem(scroll, 0, 0)
            return p.y >= 0 && p.y + target.height <= scroll.height
        }
        function logLines() {
            var model = item("udsLogs")
            var lines = []
            for (var i = 0; i < model.count; ++i)
                lines.push(model.get(i).line)
            return lines
        }
        function typeInto(input, text) {
            input.forceActiveFocus()
            input.selectAll()
            if (text.length === 0)
                keyClick(Qt.Key_Delete)
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function init() {
            Harness.resetAll()
            Harness.setLanguage(0)
            window.currentTheme = 1
            item("udsLogs").clear()
            item("tx").text = "7E0"
            item("rx").text = "7E8"
            item("format").currentIndex = 0
            item("timeout").value = 1000
            item("payload").text = "22 F1 90"
            item("pageScroll").contentItem.contentY = 0
        }
        function cleanup() {
            Harness.setLanguage(0)
        }

        function test_initial_form() {
            compare(item("tx").text, "7E0")
            compare(item("rx").text, "7E8")
            compare(item("format").currentIndex, 0)
            compare(item("format").model, ["标准帧（11 位）", "扩展帧（29 位）"])
            compare(item("format").displayText, "标准帧（11 位）")
            var timeout = item("timeout")
            compare([timeout.value, timeout.from, timeout.to, timeout.stepSize, timeout.editable],
                    [1000, 100, 10000, 100, true])
            compare(timeout.contentItem.text, "1000", "no group separator in a time")
            compare(item("payload").text, "22 F1 90")
            compare(item("logView").height, 200 - 12, "the log panel is 200 px with its inner margins")
        }

        function test_enabling_and_status_data() {
            return [
                { tag: "disconnected", connected: false, fd: false, busy: false, script: false,
                  send: false, cancel: false, form: true, status: "请先连接设备" },
                { tag: "disconnected, CAN FD", connected: false, fd: true, busy: false, script: false,
                  send: false, cancel: false, form: true, status: "请先连接设备" },
                { tag: "classic", connected: true, fd: false, busy: false, script: false,
                  send: true, cancel: false, form: true, status: readyText },
                { tag: "CAN FD", connected: true, fd: true, busy: false, script: false,
                  send: false, cancel: false, form: true, status: "请切换至经典 CAN 模式" },
                { tag: "busy", connected: true, fd: false, busy: true, script: false,
                  send: false, cancel: true, form: false, status: "等待 ECU 响应…" },
                { tag: "busy, CAN FD", connected: true, fd: true, busy: true, script: false,
                  send: false, cancel: true, form: false, status: "等待 ECU 响应…" },
                { tag: "script running", connected: true, fd: false, busy: false, script: true,
                  send: false, cancel: false, form: true, status: readyText }
            ]
        }
        function test_enabling_and_status(data) {
            UsbBackend.isCanFd = data.fd
            UsbBackend.isConnected = data.connected
            Workbench.udsBusy = data.busy
            Workbench.scriptRunning = data.script
            compare(item("udsSendButton").enabled, data.send, "send")
            compare(item("udsCancelButton").enabled, data.cancel, "cancel")
            verify(item("udsClearLogButton").enabled, "clear")
            for (var i = 0; i < fieldNames.length; ++i)
                compare(item(fieldNames[i]).enabled, data.form, fieldNames[i])
            for (var j = 0; j < shortcutNames.length; ++j)
                compare(item(shortcutNames[j]).enabled, data.form, shortcutNames[j])
            compare(item("payload").readOnly, !data.form, "payload")
            compare(item("udsStatusText").text, data.status)
            // The form follows a transaction that ends by itself.
            Workbench.udsBusy = false
            for (var k = 0; k < fieldNames.length; ++k)
                verify(item(fieldNames[k]).enabled, fieldNames[k])
            verify(!item("payload").readOnly)
            verify(!item("udsCancelButton").enabled)
        }

        function test_send_passes_the_texts_unchanged_data() {
            return [
                { tag: "extended, odd digits, typed timeout", tx: "  7e0 ", rx: "", format: 1, payload: "22 F1 9",
                  timeout: "2500", expected: ["  7e0 ", "", true, "22 F1 9", 2500] },
                { tag: "standard", tx: "7E0", rx: "7E8", format: 0, payload: "10 03", timeout: "",
                  expected: ["7E0", "7E8", false, "10 03", 1000] },
                { tag: "timeout beyond the range", tx: "18DA10F1", rx: "18DAF110", format: 1, payload: "3E 00",
                  timeout: "20000", expected: ["18DA10F1", "18DAF110", true, "3E 00", 10000] }
            ]
        }
        function test_send_passes_the_texts_unchanged(data) {
            UsbBackend.isConnected = true
            typeInto(item("tx"), data.tx)
            typeInto(item("rx"), data.rx)
            item("format").currentIndex = data.format
            item("payload").text = data.payload
            if (data.timeout.length > 0)
                typeInto(item("timeout").contentItem, data.timeout)
            // Without a focus change, so the typed timeout is committed by the page itself.
            item("udsSendButton").clicked()
            compare(Workbench.callCount("request"), 1)
            compare(Workbench.lastArgs("request"), data.expected)
        }

        function test_cancel_calls_cancel() {
            UsbBackend.isConnected = true
            Workbench.udsBusy = true
            click(item("udsCancelButton"))
            compare(Workbench.callNames(), ["cancelRequest"])
        }

        function test_shortcuts_data() {
            return [
                { tag: "10", name: "udsShortcut10", label: "10 会话控制", payload: "10 03" },
                { tag: "22", name: "udsShortcut22", label: "22 读取 DID", payload: "22 F1 90" },
                { tag: "19", name: "udsShortcut19", label: "19 读取 DTC", payload: "19 02 FF" },
                { tag: "14", name: "udsShortcut14", label: "14 清除 DTC", payload: "14 FF FF FF" },
                { tag: "3E", name: "udsShortcut3E", label: "3E 会话保持", payload: "3E 00" }
            ]
        }
        function test_shortcuts(data) {
            UsbBackend.isConnected = true
            item("payload").text = "2E F1 90 01 02 # edited"
            var button = item(data.name)
            compare(button.text, data.label)
            click(button)
            compare(item("payload").text, data.payload)
            compare(Workbench.callLog.length, 0, "a shortcut sends nothing")
        }

        function test_log_keeps_the_newest_300_at_the_end() {
            Workbench.udsLog("请求：22 F1 90")
            verify(/^\S.*  请求：22 F1 90$/.test(logLines()[0]), logLines()[0])
            for (var i = 2; i <= 301; ++i)
                Workbench.udsLog("line " + i)
            var view = item("logView")
            compare(view.count, 300)
            var lines = logLines()
            verify(lines[0].endsWith("  line 2"), lines[0])
            verify(lines[299].endsWith("  line 301"), lines[299])
            tryVerify(function() { return view.atYEnd }, 2000)
            click(item("udsClearLogButton"))
            compare(view.count, 0)
        }

        function test_language_switch() {
            verify(Harness.catalogueLoaded)
            UsbBackend.isConnected = true
            UsbBackend.isCanFd = true
            Workbench.udsLog("请求：22 F1 90")
            Harness.setLanguage(1)
            var format = item("format")
            format.currentIndex = 1
            compare(format.displayText, "Extended (29-bit)")
            compare(format.currentText, "扩展帧（29 位）", "the model keeps the source texts")
            compare(item("udsStatusText").text, "Switch to Classical CAN mode")
            compare(item("udsSendButton").text, "Send Request")
            verify(logLines()[0].endsWith("  请求：22 F1 90"), "old lines keep their language")
            UsbBackend.isCanFd = false
            click(item("udsSendButton"))
            compare(Workbench.lastArgs("request")[2], true)
        }

        function test_no_horizontal_scrolling() {
            window.width = 420
            var scroll = item("pageScroll")
            tryVerify(function() { return scroll.contentWidth === scroll.availableWidth })
            verify(scroll.contentItem.contentWidth <= scroll.width)
            window.width = 900
        }

        function test_theme_data() {
            return [
                { tag: "dark grey", theme: 0, border: "#30363D" },
                { tag: "light", theme: 1, border: "#D0D7DE" },
                { tag: "extra dark", theme: 2, border: "#30363D" }
            ]
        }
        function test_theme(data) {
            window.currentTheme = data.theme
            var panel = findChild(page, "udsLogPanel")
            verify(Qt.colorEqual(panel.border.color, data.border), String(panel.border.color))
            verify(Qt.colorEqual(panel.color, window.bgColor))
        }

        function test_screenshots_data() {
            var rows = []
            var langs = ["zh", "en"]
            var themes = [{ name: "light", value: 1 }, { name: "dark", value: 0 }]
            for (var l = 0; l < 2; ++l)
                for (var t = 0; t < 2; ++t)
                    for (var r = 0; r < 2; ++r)
                        rows.push({ tag: langs[l] + "_" + themes[t].name + (r ? "_running" : "_idle"),
                                    english: l === 1, theme: themes[t].value, running: r === 1 })
            return rows
        }
        function test_screenshots(data) {
            Harness.setLanguage(data.english ? 1 : 0)
            window.currentTheme = data.theme
            UsbBackend.isConnected = true
            if (data.running) {
                item("payload").text = "2E F1 90 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11"
                Workbench.udsLog(qsTranslate("WorkbenchManager", "请求：") + "22 F1 90")
                Workbench.udsLog(qsTranslate("WorkbenchManager", "7F / 78：ECU 正在处理，继续等待"))
                Workbench.udsLog(qsTranslate("WorkbenchManager", "正响应：")
                                 + "62 F1 90 42 52 56 2D 44 45 4D 4F 2D 45 43 55 2D 30 30 31 0A")
                Workbench.udsLog(qsTranslate("WorkbenchManager", "请求：") + item("payload").text)
                Workbench.udsBusy = true
            }
            // Button faces fade for 100 ms; the picture is taken once the accent face is there.
            var accent = data.running ? item("udsCancelButton") : item("udsSendButton")
            var red = data.running
            tryVerify(function() { return Qt.colorEqual(accent.background.color, red ? "#E81123" : "#2F81F7") }, 2000)
            var image = grabImage(page)
            image.save(Harness.screenshotPath("udsdiagnostic_" + data.tag + ".png"))
            compare(image.width, page.width)
        }
    }
}
