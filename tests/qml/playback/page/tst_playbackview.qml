import QtQuick
import QtQuick.Dialogs
import QtTest
import brivet
import "../../common"

// The playback page over the fake replayer: button states and the replayer calls they make,
// the speed box, progress, the trace list, colours per theme, the file dialog and English.
PaletteRoot {
    id: window

    width: 1000
    height: 640

    Component {
        id: pageComponent

        PlaybackView {
            width: window.width
            height: window.height
        }
    }

    TestCase {
        id: test
        name: "PlaybackView"
        when: windowShown

        property var page: null
        readonly property var replayer: UsbBackend.replayer

        function init() {
            Harness.resetAll()
            Harness.setLanguage(0)
            window.currentTheme = 1
            page = createTemporaryObject(pageComponent, window)
            verify(page !== null)
        }

        function item(name) {
            const found = findChild(page, name)
            verify(found !== null, "no item " + name)
            return found
        }

        // The fake's log as short texts: "start|<file>|<speed>", "pause", "resume", "stop", "speed|<x>".
        function calls() {
            const out = []
            const log = replayer.callLog
            for (let i = 0; i < log.length; ++i) {
                const entry = log[i]
                if (entry.name === "startPlayback")
                    out.push("start|" + entry.args[0] + "|" + String(entry.args[1]))
                else if (entry.name === "pausePlayback")
                    out.push("pause")
                else if (entry.name === "resumePlayback")
                    out.push("resume")
                else if (entry.name === "stopPlayback")
                    out.push("stop")
                else if (entry.name === "setSpeed")
                    out.push("speed|" + String(entry.args[0]))
                else
                    out.push(entry.name)
            }
            return out
        }

        function compareColour(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), (what || "colour") + ": " + actual + " is not " + expected)
        }

        function compareState(state) {
            const play = item("playButton")
            const pause = item("pauseButton")
            const stop = item("stopButton")
            compare(page.isPlaying, state !== "idle", "isPlaying")
            compare(page.isPaused, state === "paused", "isPaused")
            compare(play.enabled, state !== "playing", "Play enabled")
            compare(pause.enabled, state === "playing", "Pause enabled")
            compare(stop.enabled, state !== "idle", "Stop enabled")
            compare(play.text, state === "paused" ? "▶ 继续" : "▶ 播放")
        }

        function chooseSpeed(index) {
            const box = item("speedBox")
            mouseClick(box)
            tryVerify(function () { return box.popup.opened })
            const list = box.popup.contentItem
            tryVerify(function () { return list.itemAtIndex(index) !== null })
            mouseClick(list.itemAtIndex(index))
            tryVerify(function () { return !box.popup.visible })
        }

        function runStep(step) {
            if (step === "play")
                mouseClick(item("playButton"))
            else if (step === "pause")
                mouseClick(item("pauseButton"))
            else if (step === "stop")
                mouseClick(item("stopButton"))
            else if (step === "finish")
                replayer.playbackFinished()
            else if (step === "refuse")
                replayer.setFakeResult("startPlayback", false)
            else if (step.startsWith("choose:"))
                page.acceptFile(step.slice(7))
            else if (step.startsWith("speed:"))
                chooseSpeed(Number(step.slice(6)))
            else
                fail("unknown step " + step)
        }

        function test_initialState() {
            compareState("idle")
            compare(item("speedBox").displayText, "1 倍速")
            compare(item("progressText").text, "进度: 0 / 0 帧")
            compare(item("fileField").text, "")
            compare(item("fileField").placeholderText, "请选择 BRVT / CSV / ASC / BLF / TRC 数据文件")
            verify(item("fileField").readOnly)
            compare(item("playbackTraceTable").model, replayer.model)
            compare(calls(), [])
        }

        function test_buttons_data() {
            const a = "file:///T/a.brvt"
            const startA = "start|" + a + "|1"
            return [
                { tag: "empty field, Play", file: "", steps: ["play"], calls: [], state: "idle" },
                { tag: "Play starts", file: a, steps: ["play"], calls: [startA], state: "playing" },
                { tag: "refused start", file: a, steps: ["refuse", "play"], calls: [startA], state: "idle" },
                { tag: "Pause", file: a, steps: ["play", "pause"], calls: [startA, "pause"], state: "paused" },
                { tag: "Play while paused resumes", file: a, steps: ["play", "pause", "play"],
                  calls: [startA, "pause", "resume"], state: "playing" },
                { tag: "Stop while playing", file: a, steps: ["play", "stop"], calls: [startA, "stop"], state: "idle" },
                { tag: "Stop while paused", file: a, steps: ["play", "pause", "stop"],
                  calls: [startA, "pause", "stop"], state: "idle" },
                { tag: "finished while playing", file: a, steps: ["play", "finish"], calls: [startA], state: "idle" },
                { tag: "finished while paused", file: a, steps: ["play", "pause", "finish"],
                  calls: [startA, "pause"], state: "idle" },
                { tag: "finished while idle", file: a, steps: ["finish"], calls: [], state: "idle" },
                { tag: "Play right after Stop refused", file: a, steps: ["play", "stop", "refuse", "play"],
                  calls: [startA, "stop", startA], state: "idle" },
                { tag: "Play after a start refused, then accepted", file: a, steps: ["refuse", "play"],
                  calls: [startA], state: "idle" },
                { tag: "new file while playing", file: a, steps: ["play", "choose:file:///T/b.csv"],
                  calls: [startA, "stop"], state: "playing", field: "file:///T/b.csv" },
                { tag: "new file while playing, then finished", file: a,
                  steps: ["play", "choose:file:///T/b.csv", "finish"], calls: [startA, "stop"], state: "idle",
                  field: "file:///T/b.csv" },
                { tag: "new file while idle", file: a, steps: ["choose:file:///T/c d#1 数据.trc", "play"],
                  calls: ["stop", "start|file:///T/c d#1 数据.trc|1"], state: "playing",
                  field: "file:///T/c d#1 数据.trc" },
                { tag: "speed 2, then Play", file: a, steps: ["speed:3", "play"],
                  calls: ["speed|2", "start|" + a + "|2"], state: "playing", speedText: "2 倍速" },
                { tag: "speed changed while playing", file: a, steps: ["play", "speed:5"],
                  calls: [startA, "speed|10"], state: "playing", speedText: "10 倍速" },
                { tag: "speed 0.5 while paused", file: a, steps: ["play", "pause", "speed:0"],
                  calls: [startA, "pause", "speed|0.5"], state: "paused", speedText: "0.5 倍速" }
            ]
        }

        function test_buttons(data) {
            if (data.file !== "")
                page.acceptFile(data.file)
            replayer.resetFake()
            for (let i = 0; i < data.steps.length; ++i)
                runStep(data.steps[i])
            compare(calls(), data.calls)
            compareState(data.state)
            compare(item("fileField").text, data.field !== undefined ? data.field : data.file)
            compare(item("speedBox").displayText, data.speedText !== undefined ? data.speedText : "1 倍速")
        }

        // Every Play that does not play says why on the page; a file that cannot be read
        // leaves no frames of the previous file in the table.
        function test_outcomeShown_data() {
            return [
                { tag: "Play without a file", file: "", refuse: "", late: "", expected: "请先选择回放文件。", rows: 3 },
                { tag: "refused at the start", file: "file:///T/a.txt", refuse: "回放支持 BRVT、CSV、ASC、BLF 和 TRC 文件",
                  late: "", expected: "回放支持 BRVT、CSV、ASC、BLF 和 TRC 文件", rows: 0 },
                { tag: "unreadable once started", file: "file:///T/bad.asc", refuse: "",
                  late: "ASC 文件第 3 行无法解析", expected: "ASC 文件第 3 行无法解析", rows: 0 },
                { tag: "a good start says nothing", file: "file:///T/a.brvt", refuse: "", late: "", expected: "",
                  rows: 3 }
            ]
        }
        function test_outcomeShown(data) {
            replayer.addFrames(3)
            tryCompare(item("playbackTraceTable"), "count", 3)
            page.outcome = "earlier"
            if (data.file !== "")
                page.acceptFile(data.file)
            if (data.refuse !== "")
                replayer.setFakeResult("startPlayback", false)
            mouseClick(item("playButton"))
            // The replayer reports a refusal from inside startPlayback, a bad file later.
            if (data.refuse !== "")
                replayer.operationFailed(data.refuse)
            if (data.late !== "")
                replayer.operationFailed(data.late)
            const line = findChild(page, "playbackOutcome")
            compare(line.visible, data.expected !== "")
            compare(line.text, data.expected)
            tryCompare(item("playbackTraceTable"), "count", data.rows)
        }

        function test_newFileResetsProgress() {
            page.acceptFile("file:///T/a.brvt")
            mouseClick(item("playButton"))
            replayer.progressUpdated(7, 9)
            compare(item("progressText").text, "进度: 7 / 9 帧")
            page.acceptFile("file:///T/b.csv")
            compare(item("progressText").text, "进度: 0 / 0 帧")
            verify(page.isPlaying)
        }

        function test_speedChoices() {
            const box = item("speedBox")
            compare(box.width, 100)
            compare(box.height, 32)
            mouseClick(box)
            tryVerify(function () { return box.popup.opened })
            const list = box.popup.contentItem
            const shown = []
            for (let i = 0; i < box.count; ++i) {
                tryVerify(function () { return list.itemAtIndex(i) !== null })
                shown.push(list.itemAtIndex(i).contentItem.text)
            }
            compare(shown, ["0.5 倍速", "1 倍速", "1.5 倍速", "2 倍速", "5 倍速", "10 倍速"])
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return !box.popup.visible })
            compare(calls(), [])
        }

        function test_progress_data() {
            return [
                { tag: "some", current: 5, total: 10, text: "进度: 5 / 10 帧" },
                { tag: "end", current: 10, total: 10, text: "进度: 10 / 10 帧" },
                { tag: "large", current: 9999999, total: 10000000, text: "进度: 9999999 / 10000000 帧" }
            ]
        }

        function test_progress(data) {
            replayer.progressUpdated(data.current, data.total)
            compare(item("progressText").text, data.text)
            compare(item("progressText").color, window.primaryBlue)
            compare(item("progressText").font.pixelSize, 13)
        }

        function rowCells(list, row) {
            const delegate = list.itemAtIndex(row)
            verify(delegate !== null, "no row " + row)
            const out = []
            for (let c = 0; c < 7; ++c) {
                const cell = findChild(delegate, "playbackCell" + c)
                verify(cell !== null, "no cell " + c)
                out.push(cell)
            }
            return out
        }

        function test_listFollowsTheModel() {
            const list = item("playbackTraceTable")
            compare(list.count, 0)
            replayer.addFrames(3)
            compare(list.count, 3)
            tryVerify(function () { return list.itemAtIndex(2) !== null })
            // Enough rows to scroll: the list stands at its end after every count change.
            for (let round = 0; round < 3; ++round) {
                replayer.addFrames(40)
                compare(list.count, 3 + 40 * (round + 1))
                tryVerify(function () { return list.contentHeight > list.height && list.contentY > 0 })
                tryVerify(function () { return list.atYEnd })
            }
        }

        function test_cells_data() {
            return [
                { tag: "standard data frame",
                  frame: { canId: 0x123, data: "11 22 33", channel: 0, timestampUs: 1500000 },
                  dir: "Rx", ch: "1", canId: "0X123", type: "标准帧", dlc: "3", data: "11 22 33" },
                { tag: "extended remote frame sent",
                  frame: { canId: 0x18DAF110, isExtended: true, isRtr: true, dlc: 8, direction: 1, status: 1 },
                  dir: "Tx", ch: "1", canId: "0X18DAF110", type: "扩展帧 RTR", dlc: "8", data: "" },
                { tag: "CAN FD frame",
                  frame: { canId: 0x7FF, isFd: true, data: "00112233445566778899AABB", channel: 1 },
                  dir: "Rx", ch: "2", canId: "0X7FF", type: "CAN-FD 标准帧", dlc: "12",
                  data: "00 11 22 33 44 55 66 77 88 99 AA BB" }
            ]
        }

        function test_cells(data) {
            replayer.addFrameMaps([data.frame])
            const list = item("playbackTraceTable")
            compare(list.count, 1)
            tryVerify(function () { return list.itemAtIndex(0) !== null })
            const cells = rowCells(list, 0)
            verify(cells[0].text.length > 0, "time shown")
            compare(cells[1].text, data.dir)
            compare(cells[2].text, data.ch)
            compare(cells[3].text, data.canId)
            compare(cells[4].text, data.type)
            compare(cells[5].text, data.dlc)
            compare(cells[6].text, data.data)
            const widths = [130, 60, 60, 95, 110, 45]
            for (let c = 0; c < 6; ++c)
                compare(cells[c].width, widths[c], "width of column " + c)
            compare(cells[6].width, list.width - 500)
            for (let c = 0; c < 7; ++c) {
                compare(cells[c].font.pixelSize, 12)
                compare(cells[c].color, window.textColor)
                compare(cells[c].elide, Text.ElideRight)
                compare(cells[c].verticalAlignment, Text.AlignVCenter)
            }
        }

        function test_englishCells() {
            Harness.setLanguage(1)
            replayer.addFrameMaps([{ canId: 0x18DAF110, isExtended: true, isRtr: true, dlc: 8 }])
            const list = item("playbackTraceTable")
            tryVerify(function () { return list.itemAtIndex(0) !== null })
            const type = rowCells(list, 0)[4].text
            verify(type.endsWith(" RTR"), type)
            compare(type, qsTranslate("CanFrameDisplay", "扩展帧") + " RTR")
            verify(type !== "扩展帧 RTR")
        }

        // The three buttons keep 80 px and grow for a longer text, in both languages and states.
        function test_buttonTextsWhole_data() {
            return [{ tag: "zh", language: 0 }, { tag: "en", language: 1 }]
        }
        function test_buttonTextsWhole(data) {
            Harness.setLanguage(data.language)
            page.acceptFile("file:///T/a.brvt")
            for (const state of ["idle", "playing", "paused"]) {
                if (state === "playing")
                    mouseClick(item("playButton"))
                else if (state === "paused")
                    mouseClick(item("pauseButton"))
                for (const name of ["playButton", "pauseButton", "stopButton"]) {
                    const button = item(name)
                    verify(button.width >= 80, name)
                    verify(!button.contentItem.truncated, state + " " + name + " " + button.text)
                }
            }
            Harness.setLanguage(0)
        }

        function test_headers() {
            const texts = []
            for (let c = 0; c < 7; ++c) {
                const header = item("playbackHeader" + c)
                texts.push(header.text)
                compare(header.font.pixelSize, 12)
                compare(header.color, window.txColor)
            }
            compare(texts, ["时间戳", "方向", "通道", "CAN ID", "帧类型", "DLC", "数据 (HEX)"])
            compare(item("playbackHeader").height, 28)
            compare(item("playbackTraceBox").radius, 4)
            verify(item("playbackTraceBox").clip)
        }

        function test_rowColours_data() {
            return [{ tag: "light", theme: 1, even: "#EAECEF" }, { tag: "dark grey", theme: 0, even: "#21262D" },
                    { tag: "extra dark", theme: 2, even: "#21262D" }]
        }

        function test_rowColours(data) {
            window.currentTheme = data.theme
            replayer.addFrames(2)
            const list = item("playbackTraceTable")
            tryVerify(function () { return list.itemAtIndex(1) !== null })
            compareColour(list.itemAtIndex(0).color, data.even)
            compare(list.itemAtIndex(1).color, window.bgColor)
            compare(list.itemAtIndex(0).height, 27)
        }

        function test_dataColumnWidth_data() {
            return [{ tag: "wide", width: 900, data: 900 - 16 * 2 - 2 - 500 },
                    { tag: "narrower than 500", width: 400, data: 0 }]
        }

        function test_dataColumnWidth(data) {
            page.width = data.width
            replayer.addFrames(1)
            const list = item("playbackTraceTable")
            tryVerify(function () { return list.itemAtIndex(0) !== null })
            tryCompare(list, "width", data.width - 16 * 2 - 2)
            compare(rowCells(list, 0)[6].width, data.data)
            compare(item("playbackHeader6").width, data.data)
        }

        // The English type texts are longer than the Chinese ones the column was sized for:
        // the column grows to the longest of them and the data column gives the room up.
        function test_englishTypeColumn_data() {
            return [
                { tag: "remote frame", frame: { canId: 0x123, isRtr: true, dlc: 8 }, type: "Standard Frame RTR" },
                { tag: "extended remote frame", frame: { canId: 0x18DAF110, isExtended: true, isRtr: true, dlc: 8 },
                  type: "Extended Frame RTR" },
                { tag: "CAN FD frame", frame: { canId: 0x7FF, isFd: true, data: "0011" }, type: "CAN FD Standard" },
                { tag: "CAN FD extended frame", frame: { canId: 0x18FF1234, isFd: true, isExtended: true, data: "00" },
                  type: "CAN FD Extended" }
            ]
        }

        function test_englishTypeColumn(data) {
            Harness.setLanguage(1)
            replayer.addFrameMaps([data.frame])
            const list = item("playbackTraceTable")
            tryVerify(function () { return list.itemAtIndex(0) !== null })
            const cells = rowCells(list, 0)
            compare(cells[4].text, data.type)
            verify(!cells[4].truncated, data.type + " shown whole")
            verify(cells[4].width > 110)
            compare(item("playbackHeader4").width, cells[4].width)
            const widths = [130, 60, 60, 95, 45]
            const others = [0, 1, 2, 3, 5]
            for (let i = 0; i < others.length; ++i)
                compare(cells[others[i]].width, widths[i], "width of column " + others[i])
            compare(cells[6].width, list.width - 390 - cells[4].width)
            compare(item("playbackHeader6").width, cells[6].width)
        }

        // Faces per theme and state: the light pair for theme 1, the dark pair for 0 and 2.
        function test_colours_data() {
            const rows = []
            const themes = [{ theme: 1, border: "#D0D7DE", button: "#EAECEF", hover: "#D0D7DE" },
                            { theme: 0, border: "#30363D", button: "#21262D", hover: "#30363D" },
                            { theme: 2, border: "#30363D", button: "#21262D", hover: "#30363D" }]
            for (let i = 0; i < themes.length; ++i) {
                const t = themes[i]
                rows.push({ tag: "idle, theme " + t.theme, theme: t.theme, playing: false, border: t.border,
                            button: t.button, hover: t.hover })
                rows.push({ tag: "playing, theme " + t.theme, theme: t.theme, playing: true, border: t.border,
                            button: t.button, hover: t.hover })
            }
            return rows
        }

        function test_colours(data) {
            window.currentTheme = data.theme
            compare(page.color, window.panelColor)
            compare(page.radius, 8)
            compareColour(page.borderColor, data.border)
            compareColour(page.buttonColor, data.button)
            compareColour(page.buttonHoverColor, data.hover)
            compare(item("playbackTraceBox").color, window.bgColor)
            compareColour(item("playbackTraceBox").border.color, data.border)
            compare(item("fileField").placeholderTextColor, window.txColor)
            if (data.playing) {
                page.acceptFile("file:///T/a.brvt")
                mouseClick(item("playButton"))
                verify(page.isPlaying)
            }
            const play = item("playButton")
            const pause = item("pauseButton")
            const stop = item("stopButton")
            for (const b of [play, pause, stop]) {
                compare(b.width, 80)
                compare(b.height, 32)
            }
            if (data.playing) {
                // Play disabled, Pause and Stop enabled.
                compareColour(play.background.color, data.border)
                compare(play.contentItem.color, window.txColor)
                compare(play.contentItem.font.bold, false)
                compareColour(pause.background.color, data.button)
                compareColour(pause.background.border.color, data.border)
                verify(pause.background.border.width > 0)
                compare(pause.contentItem.font.bold, true)
                compareColour(stop.background.border.color, "#F85149")
                compareColour(stop.contentItem.color, "#F85149")
                compare(stop.contentItem.font.bold, true)
                mouseMove(pause, pause.width / 2, pause.height / 2)
                tryCompare(pause.background, "color", Qt.color(data.hover))
            } else {
                compare(play.background.color, window.successGreen)
                compareColour(play.contentItem.color, "#FFFFFF")
                compare(play.contentItem.font.bold, true)
                compareColour(pause.background.color, "transparent")
                compare(pause.contentItem.font.bold, false)
                compare(pause.contentItem.color, window.txColor)
                compareColour(stop.background.border.color, data.border)
                compare(stop.contentItem.color, window.txColor)
                compare(stop.contentItem.font.bold, false)
            }
        }

        function test_fileDialog() {
            const dialog = item("playbackFileDialog")
            compare(dialog.title, "选择回放日志文件")
            compare(dialog.fileMode, FileDialog.OpenFile)
            compare(dialog.nameFilters, ["CAN 数据文件 (*.brvt *.csv *.asc *.blf *.trc)", "所有文件 (*)"])
            compare(dialog.options & FileDialog.DontUseNativeDialog, 0)
            dialog.parentWindow = window.Window.window
            dialog.selectedFile = Qt.resolvedUrl("tst_playbackview.qml")
            mouseClick(item("browseButton"))
            tryVerify(function () { return dialog.visible })
            dialog.accept()
            tryVerify(function () { return !dialog.visible })
            compare(item("fileField").text, Qt.resolvedUrl("tst_playbackview.qml").toString())
            compare(calls(), ["stop"])
            compare(item("progressText").text, "进度: 0 / 0 帧")
        }

        function test_english() {
            Harness.setLanguage(1)
            verify(window.english)
            compare(item("playButton").text, "▶ Play")
            compare(item("pauseButton").text, "⏸ Pause")
            compare(item("stopButton").text, "⏹ Stop")
            compare(item("speedBox").displayText, "1×")
            compare(item("speedLabel").text, "  ·  Speed:")
            replayer.progressUpdated(5, 10)
            compare(item("progressText").text, "Progress: 5 / 10 frames")
            compare(item("playbackHeading").text, "Offline Trace")
            compare(item("playbackEngineHeading").text, "Offline Playback")
            compare(item("fileField").placeholderText, "Select a BRVT, CSV, ASC, BLF or TRC file")
            compare(item("browseButton").text, "Browse…")
            const headers = []
            for (let c = 0; c < 7; ++c)
                headers.push(item("playbackHeader" + c).text)
            compare(headers, ["Timestamp", "Direction", "Channel", "CAN ID", "Frame Type", "DLC", "Data (HEX)"])
            page.acceptFile("file:///T/a.brvt")
            mouseClick(item("playButton"))
            mouseClick(item("pauseButton"))
            compare(item("playButton").text, "▶ Resume")
            const dialog = item("playbackFileDialog")
            compare(dialog.title, "Select Trace for Playback")
            compare(dialog.nameFilters, ["CAN Data (*.brvt *.csv *.asc *.blf *.trc)", "All Files (*)"])
            verify((dialog.options & FileDialog.DontUseNativeDialog) !== 0)
            Harness.setLanguage(0)
            compare(item("playButton").text, "▶ 继续")
            verify((dialog.options & FileDialog.DontUseNativeDialog) === 0)
        }
    }
}
