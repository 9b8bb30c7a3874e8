import QtQuick
import QtQuick.Dialogs
import QtTest
import brivet
import "../common"

// The script page against the Workbench and UsbBackend fakes.
PaletteRoot {
    id: window
    width: 900
    height: 720

    ScriptSendView {
        id: page
        anchors.fill: parent
    }

    TestCase {
        name: "ScriptSendView"
        when: windowShown

        readonly property string exampleZh: "# 发送两条标准 CAN 报文\nSEND 123 STD 01 02 03 04\nWAIT 100\nSEND 456 STD AA BB CC DD\nWAIT 100"
        readonly property string exampleEn: "# Send two standard CAN frames\nSEND 123 STD 01 02 03 04\nWAIT 100\nSEND 456 STD AA BB CC DD\nWAIT 100"

        function item(name) {
            var found = findChild(page, name)
            verify(found !== null, name)
            return found
        }
        function click(target) {
            tryVerify(function() { return target.visible && target.width > 0 }, 1000)
            mouseClick(target)
        }
        function logLines() {
            var model = item("scriptLogs")
            var lines = []
            for (var i = 0; i < model.count; ++i)
                lines.push(model.get(i).line)
            return lines
        }
        function typeInto(spin, text) {
            var input = spin.contentItem
            input.forceActiveFocus()
            input.selectAll()
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function init() {
            Harness.resetAll()
            Harness.setLanguage(0)
            window.currentTheme = 1
            page.visible = true
            item("scriptLogs").clear()
            item("editor").text = page.exampleScript
            item("repeats").value = 1
        }
        function cleanup() {
            Harness.setLanguage(0)
        }

        function test_enabling_and_status_data() {
            return [
                { tag: "disconnected", connected: false, fd: false, running: false, busy: false,
                  run: false, stop: false, editable: true, status: "请先连接设备" },
                { tag: "connected", connected: true, fd: false, running: false, busy: false,
                  run: true, stop: false, editable: true, status: "就绪" },
                { tag: "running", connected: true, fd: false, running: true, busy: false,
                  run: false, stop: true, editable: false, status: "正在执行" },
                { tag: "UDS busy says why Run is off", connected: true, fd: false, running: false, busy: true,
                  run: false, stop: false, editable: true, status: "UDS 诊断请求进行中，完成或取消后可运行脚本" },
                { tag: "disconnected while UDS busy", connected: false, fd: false, running: false, busy: true,
                  run: false, stop: false, editable: true, status: "请先连接设备" },
                { tag: "CAN FD", connected: true, fd: true, running: false, busy: false,
                  run: true, stop: false, editable: true, status: "就绪" }
            ]
        }
        function test_enabling_and_status(data) {
            UsbBackend.isCanFd = data.fd
            UsbBackend.isConnected = data.connected
            Workbench.scriptRunning = data.running
            Workbench.udsBusy = data.busy
            compare(item("scriptRunButton").enabled, data.run, "run")
            compare(item("scriptStopButton").enabled, data.stop, "stop")
            compare(item("scriptImportButton").enabled, data.editable, "import")
            compare(item("repeats").enabled, data.editable, "repeat count")
            compare(item("editor").readOnly, !data.editable, "editor")
            verify(item("scriptSaveButton").enabled, "save")
            verify(item("scriptClearLogButton").enabled, "clear")
            compare(item("scriptStatusText").text, data.status)
            // A script that ends by itself gives the controls back.
            Workbench.scriptRunning = false
            Workbench.udsBusy = false
            compare(item("scriptRunButton").enabled, data.connected)
            verify(!item("scriptStopButton").enabled)
            verify(item("scriptImportButton").enabled)
            verify(!item("editor").readOnly)
        }

        function test_run_passes_the_editor_text_and_count() {
            UsbBackend.isConnected = true
            item("editor").text = "SEND 1 STD\nWAIT 5"
            item("repeats").value = 3
            click(item("scriptRunButton"))
            compare(Workbench.callCount("runScript"), 1)
            compare(Workbench.lastArgs("runScript"), ["SEND 1 STD\nWAIT 5", 3])
        }

        function test_typed_count_reaches_run_data() {
            var rows = [
                { tag: "7 without Enter", typed: "7", expected: 7 },
                { tag: "0 kept at the bottom", typed: "0", expected: 1 },
                { tag: "20000 kept at the top", typed: "20000", expected: 10000 },
                { tag: "10000 at the top", typed: "10000", expected: 10000 }
            ]
            // A click moves the focus, which commits the box; a click that leaves the focus
            // where it is must use the typed count too.
            var both = []
            for (var i = 0; i < rows.length; ++i) {
                both.push({ tag: rows[i].tag + ", click", typed: rows[i].typed, expected: rows[i].expected, mouse: true })
                both.push({ tag: rows[i].tag + ", focus kept", typed: rows[i].typed, expected: rows[i].expected,
                            mouse: false })
            }
            return both
        }
        function test_typed_count_reaches_run(data) {
            UsbBackend.isConnected = true
            var spin = item("repeats")
            typeInto(spin, data.typed)
            if (data.mouse)
                click(item("scriptRunButton"))
            else
                item("scriptRunButton").clicked()
            var args = Workbench.lastArgs("runScript")
            compare(args.length, 2)
            compare(args[1], data.expected)
            compare(spin.value, data.expected)
            compare(spin.contentItem.text, String(data.expected), "the box shows what was run")
        }

        function test_stop_calls_stop() {
            UsbBackend.isConnected = true
            Workbench.scriptRunning = true
            click(item("scriptStopButton"))
            compare(Workbench.callNames(), ["stopScript"])
        }

        function test_dialogs_data() {
            return [
                { tag: "import, Chinese", dialog: "openScript", button: "scriptImportButton", english: false,
                  call: "loadScript" },
                { tag: "save, Chinese", dialog: "saveScript", button: "scriptSaveButton", english: false,
                  call: "saveScript" },
                { tag: "import, English", dialog: "openScript", button: "scriptImportButton", english: true,
                  call: "loadScript" },
                { tag: "save, English", dialog: "saveScript", button: "scriptSaveButton", english: true,
                  call: "saveScript" }
            ]
        }
        function test_dialogs(data) {
            Harness.setLanguage(data.english ? 1 : 0)
            var dialog = item(data.dialog)
            compare((dialog.options & FileDialog.DontUseNativeDialog) !== 0, data.english)
            item("editor").text = "SEND 2 STD 01"
            dialog.parentWindow = window.Window.window
            // The dialog takes a preset selection when it opens; an import needs a file that exists.
            var file = data.call === "loadScript" ? String(Qt.resolvedUrl("tst_scriptsendview.qml"))
                                                  : "file:///tmp/brivet-script.can"
            dialog.selectedFile = file
            click(item(data.button))
            tryVerify(function() { return dialog.visible }, 2000)
            dialog.accept()
            tryVerify(function() { return !dialog.visible }, 2000)
            compare(Workbench.callCount(data.call), 1)
            var args = Workbench.lastArgs(data.call)
            compare(String(args[0]), file)
            if (data.call === "saveScript")
                compare(args[1], "SEND 2 STD 01")
            else
                compare(args.length, 1)
        }

        function test_dialog_titles_and_filters() {
            compare(item("openScript").title, "导入脚本")
            compare(item("openScript").nameFilters, ["CAN 脚本 (*.txt *.can)", "所有文件 (*)"])
            compare(item("saveScript").title, "保存脚本")
            compare(item("saveScript").nameFilters, ["CAN 脚本 (*.can)", "文本文件 (*.txt)"])
            compare(item("saveScript").defaultSuffix, "can")
            compare(item("saveScript").fileMode, FileDialog.SaveFile)
        }

        function test_import_replaces_an_edited_script() {
            item("editor").text = "SEND 7 STD 07 # mine"
            Workbench.scriptLoaded("SEND 1 STD 01\nWAIT 10")
            compare(item("editor").text, "SEND 1 STD 01\nWAIT 10")
            compare(Workbench.callCount("loadScript"), 0)
        }

        function test_log_line_ends_with_two_blanks_and_the_message() {
            Workbench.scriptLog("脚本已启动（发送日志表示已入队，硬件回执见仪表盘）")
            Workbench.scriptLog("循环 1 / 1 · 行 1 · 已入队 1ffffff  ")
            var lines = logLines()
            compare(lines.length, 2)
            verify(/^\S.*  脚本已启动（发送日志表示已入队，硬件回执见仪表盘）$/.test(lines[0]), lines[0])
            verify(lines[1].endsWith("  循环 1 / 1 · 行 1 · 已入队 1ffffff  "), lines[1])
            verify(lines[1].length > "  循环 1 / 1 · 行 1 · 已入队 1ffffff  ".length, "a time comes first")
        }

        function test_log_keeps_the_newest_500_at_the_end() {
            for (var i = 1; i <= 501; ++i)
                Workbench.scriptLog("line " + i)
            var view = item("logView")
            compare(view.count, 500)
            var lines = logLines()
            verify(lines[0].endsWith("  line 2"), lines[0])
            verify(lines[499].endsWith("  line 501"), lines[499])
            tryVerify(function() { return view.atYEnd }, 2000)
            click(item("scriptClearLogButton"))
            compare(view.count, 0)
        }

        function test_log_survives_page_runs_and_connection_changes() {
            Workbench.scriptLog("first")
            Workbench.scriptLog("second")
            page.visible = false
            Workbench.scriptLog("while hidden")
            page.visible = true
            UsbBackend.isConnected = true
            Workbench.scriptRunning = true
            Workbench.scriptRunning = false
            UsbBackend.isConnected = false
            var lines = logLines()
            compare(lines.length, 3)
            verify(lines[2].endsWith("  while hidden"))
        }

        function test_language_switch_data() {
            return [
                { tag: "untouched example follows", text: null, expected: "en" },
                { tag: "edited script stays", text: "SEND 5 STD 05", expected: "SEND 5 STD 05" },
                { tag: "emptied editor stays", text: "", expected: "" }
            ]
        }
        function test_language_switch(data) {
            verify(Harness.catalogueLoaded)
            var editor = item("editor")
            compare(editor.text, exampleZh)
            if (data.text !== null)
                editor.text = data.text
            Workbench.scriptLog("脚本已导入")
            Harness.setLanguage(1)
            compare(editor.text, data.expected === "en" ? exampleEn : data.expected)
            compare(item("scriptStatusText").text, "Connect a device first")
            compare(item("scriptRunButton").text, "▶ Run Script")
            verify(logLines()[0].endsWith("  脚本已导入"), "old lines keep their language")
            // Back again: an untouched English example returns to Chinese too.
            Harness.setLanguage(0)
            compare(editor.text, data.expected === "en" ? exampleZh : data.expected)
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
            var panel = item("scriptLogPanel")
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
            Workbench.scriptRunning = data.running
            item("editor").text = page.exampleScript
            if (data.running) {
                Workbench.scriptLog(qsTranslate("WorkbenchManager", "脚本已启动（发送日志表示已入队，硬件回执见仪表盘）"))
                for (var i = 1; i <= 12; ++i)
                    Workbench.scriptLog(qsTranslate("WorkbenchManager", "循环 %1 / %2 · 行 %3 · 已入队 %4  %5")
                                        .arg(Math.ceil(i / 2)).arg(6).arg(i % 2 ? 2 : 4)
                                        .arg(i % 2 ? "123" : "456").arg(i % 2 ? "01 02 03 04" : "AA BB CC DD"))
            }
            // Button faces fade for 100 ms; the picture is taken once the accent face is there.
            var accent = data.running ? item("scriptStopButton") : item("scriptRunButton")
            var red = data.running
            tryVerify(function() { return Qt.colorEqual(accent.background.color, red ? "#E81123" : "#2F81F7") }, 2000)
            var image = grabImage(page)
            image.save(Harness.screenshotPath("scriptsend_" + data.tag + ".png"))
            compare(image.width, page.width)
        }
    }
}
