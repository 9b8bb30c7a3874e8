import QtQuick
import QtTest
import brivet
import "../common"
import "qrc:/qt/qml/brivet/qml/Views/dbcpage.js" as Page

// The DBC page over the real manager: receive cap and scrolling, search, the send list,
// the checks of a start, the status line, disconnects, enabled states while sending,
// column caps, receive rows and saving.
PaletteRoot {
    id: window
    width: 1200
    height: 760

    DbcParserView {
        id: page
        anchors.fill: parent
        panelColor: window.panelColor
        txColor: window.txColor
        successGreen: window.successGreen
    }

    SignalSpy { id: statusSpy; target: page; signalName: "statusMessage" }

    // Engine1A is 0x1A = 26; Cfg1aStatus carries "1a" only in its name.
    readonly property string fixture: [
        'BO_ 26 Engine1A: 8 ECU',
        ' SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] "km/h" X',
        ' SG_ Gear : 16|4@1+ (1,0) [0|15] "" X',
        'CM_ SG_ 26 Speed "车速";',
        'BO_ 2147484000 Body: 8 BCM',
        ' SG_ Door : 7|8@0- (1,0) [0|0] "" X',
        'BO_ 256 Cfg1aStatus: 4 X',
        ' SG_ Mode : 0|8@1+ (1,0) [0|0] "" X',
        'BO_ 300 Twelve: 12 X',
        'BO_ 301 Ten: 10 X',
        'BO_ 302 Empty: 0 X',
        'BO_ 303 Huge: 70 X',
        ''].join("\n")

    TestCase {
        id: testCase
        name: "DbcPage"
        when: windowShown

        function item(name) {
            const found = findChild(page, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function model(name) { return item(name) }

        function loadFixture(text) {
            const path = DbcProbe.writeDbc("page.dbc", text === undefined ? window.fixture : text)
            verify(DbcBackend.loadDbc(path))
        }

        function indexOfMessage(name) {
            const m = model("messageModel")
            for (let i = 0; i < m.count; ++i)
                if (m.get(i).name === name)
                    return i
            return -1
        }

        function addByName(name) {
            const index = indexOfMessage(name)
            verify(index >= 0, "message " + name + " not shown")
            page.addMessage(index)
        }

        function shownNames() {
            const m = model("messageModel")
            const names = []
            for (let i = 0; i < m.count; ++i)
                names.push(m.get(i).name)
            return names
        }

        function receiveTimes() {
            const m = model("receiveModel")
            const times = []
            for (let i = 0; i < m.count; ++i)
                times.push(m.get(i).time)
            return times
        }

        function sentIds() {
            return DbcProbe.sentRows.map(function (r) { return r.id })
        }

        // Runs a started schedule to its end, one timer step at a time.
        function runSchedule() {
            let guard = 0
            while (DbcProbe.step() && ++guard < 200) { }
            tryVerify(function () { return !DbcBackend.sending })
        }

        function connect(canFd) {
            UsbBackend.isCanFd = canFd === true
            UsbBackend.isConnected = true
        }

        function init() {
            if (Harness.translatorInstalled)
                Harness.setLanguage(0)
            Harness.resetAll()
            DbcProbe.reset()
            AppConfig.maxCacheFrames = 100000
            window.width = 1200
            item("searchField").text = ""
            item("busSelector").currentIndex = 0
            item("frameInterval").text = "10"
            item("cycleInterval").text = "10"
            item("cycleCount").text = "1"
            page.lastStatusMessage = ""
            statusSpy.clear()
        }

        function cleanup() {
            DbcBackend.stopSending()
        }

        // ---- Receive window ----

        function test_receiveCap_data() {
            return [
                { tag: "10 then 2 under cap 4", cap: 4, batches: [10, 2],
                  after: [["1600", "1700", "1800", "1900"], ["1800", "1900", "2000", "2100"]] },
                { tag: "cap 0 keeps the newest", cap: 0, batches: [3, 2], after: [["1200"], ["2100"]] },
                { tag: "cap -5 keeps the newest", cap: -5, batches: [3], after: [["1200"]] },
                { tag: "under the cap all stay", cap: 100, batches: [2, 1], after: [["1000", "1100"], ["1000", "1100", "2000"]] }
            ]
        }

        function test_receiveCap(data) {
            loadFixture()
            AppConfig.maxCacheFrames = data.cap
            for (let b = 0; b < data.batches.length; ++b) {
                Feeder.feedRun(data.batches[b], 26, 1000 + 1000 * b)
                compare(receiveTimes(), data.after[b], "after batch " + b)
                verify(item("statusLine").text.indexOf("接收缓存：" + data.after[b].length + " 帧") >= 0,
                       item("statusLine").text)
            }
        }

        function test_receiveScrollsToEnd() {
            loadFixture()
            const view = item("receiveListView")
            Feeder.feedRun(60, 26, 1000)
            tryVerify(function () { return view.contentHeight > view.height && view.atYEnd })
            view.contentY = 0
            verify(!view.atYEnd)
            Feeder.feedRun(2, 26, 9000)
            tryVerify(function () { return view.atYEnd })
            compare(model("receiveModel").get(model("receiveModel").count - 1).time, "9100")
        }

        function test_hiddenPageShowsTheEndWhenShownAgain() {
            loadFixture()
            const view = item("receiveListView")
            Feeder.feedRun(60, 26, 1000)
            tryVerify(function () { return view.atYEnd })
            view.contentY = 0
            page.visible = false
            Feeder.feedRun(30, 26, 9000)
            compare(view.contentY, 0)
            page.visible = true
            tryVerify(function () { return view.atYEnd })
            compare(model("receiveModel").get(model("receiveModel").count - 1).time, "11900")
            const lastIndex = model("receiveModel").count - 1
            tryVerify(function () { return view.itemAtIndex(lastIndex) !== null })
            compare(view.itemAtIndex(lastIndex).model.time, "11900")
        }

        function test_lowerCapTakesEffectWithNextBatch() {
            loadFixture()
            Feeder.feedRun(6, 26, 1000)
            compare(model("receiveModel").count, 6)
            AppConfig.maxCacheFrames = 3
            compare(model("receiveModel").count, 6)
            Feeder.feedRun(1, 26, 5000)
            compare(receiveTimes(), ["1400", "1500", "5000"])
        }

        function test_receiveRows() {
            loadFixture()
            Feeder.feed([{ id: 0x160, extended: true, data: "0102030405060708", ts: 10 },
                         { id: 300, data: "000102030405060708090A0B", ts: 20 }])
            const view = item("receiveListView")
            view.forceLayout()
            tryVerify(function () { return view.itemAtIndex(1) !== null && view.itemAtIndex(1).model.time === "20" })
            const decodedRow = view.itemAtIndex(0)
            const plainRow = view.itemAtIndex(1)
            verify(decodedRow.decoded !== "")
            compare(plainRow.decoded, "")
            verify(decodedRow.height > plainRow.height)
            const typeCell = findChild(decodedRow, "receiveTypeCell")
            compare(typeCell.text, window.frameTypeText("扩展帧"))
            Harness.setLanguage(1)
            compare(typeCell.text, "Extended Frame")
        }

        // ---- Search ----

        function test_search_data() {
            return [
                { tag: "hex with blanks", query: " 1A ", names: ["Engine1A", "Cfg1aStatus"] },
                { tag: "prefixed hex", query: "0x1a", names: ["Engine1A"] },
                { tag: "upper hex", query: "1A", names: ["Engine1A", "Cfg1aStatus"] },
                { tag: "decimal", query: "26", names: ["Engine1A"] },
                { tag: "name any case", query: "CFG1A", names: ["Cfg1aStatus"] },
                { tag: "extended id", query: "160", names: ["Body"] },
                { tag: "nothing", query: "zzz", names: [] },
                { tag: "empty lists all in file order", query: "",
                  names: ["Engine1A", "Body", "Cfg1aStatus", "Twelve", "Ten", "Empty", "Huge"] }
            ]
        }

        function test_search(data) {
            loadFixture()
            item("searchField").text = data.query
            compare(shownNames(), data.names)
        }

        function test_expandedSurvivesSearchAndLoadCollapses() {
            loadFixture()
            page.toggleMessage(indexOfMessage("Engine1A"))
            verify(model("messageModel").get(indexOfMessage("Engine1A")).expanded)
            item("searchField").text = "Body"
            compare(shownNames(), ["Body"])
            item("searchField").text = ""
            verify(model("messageModel").get(indexOfMessage("Engine1A")).expanded)
            verify(!model("messageModel").get(indexOfMessage("Body")).expanded)

            addByName("Body")
            Feeder.feedRun(2, 26, 1000)
            compare(model("sendModel").count, 1)
            compare(model("receiveModel").count, 2)
            statusSpy.clear()
            loadFixture()
            for (let i = 0; i < model("messageModel").count; ++i)
                verify(!model("messageModel").get(i).expanded)
            compare(model("sendModel").count, 0)
            compare(model("receiveModel").count, 0)
            compare(statusSpy.count, 1)
            compare(statusSpy.signalArguments[0][0], "已加载：page.dbc")
            verify(item("statusLine").text.indexOf("已加载：page.dbc") === 0)
        }

        function test_failedLoadChangesOnlyTheText() {
            loadFixture()
            addByName("Body")
            DbcBackend.loadDbc(DbcProbe.writeDbc("bad.dbc", "nothing here\n"))
            compare(model("sendModel").count, 1)
            compare(shownNames().length, 7)
            compare(page.lastStatusMessage, "加载失败：文件中没有有效的 DBC 消息")
        }

        // ---- Send list ----

        function test_addMessage_data() {
            return [
                { tag: "8 bytes", names: ["Engine1A"], text: "已添加发送消息：Engine1A", count: 1,
                  data: "00 00 00 00 00 00 00 00" },
                { tag: "DLC 0 gives empty data", names: ["Empty"], text: "已添加发送消息：Empty", count: 1, data: "" },
                { tag: "12 bytes", names: ["Twelve"], text: "已添加发送消息：Twelve", count: 1,
                  data: "00 00 00 00 00 00 00 00 00 00 00 00" },
                { tag: "duplicate", names: ["Body", "Body"], text: "该消息已在发送列表中", count: 1,
                  data: "00 00 00 00 00 00 00 00" },
                { tag: "above 64 bytes", names: ["Huge"], text: "不支持该消息的数据长度", count: 0, data: undefined }
            ]
        }

        function test_addMessage(data) {
            loadFixture()
            for (let i = 0; i < data.names.length; ++i)
                addByName(data.names[i])
            compare(model("sendModel").count, data.count)
            compare(page.lastStatusMessage, data.text)
            compare(statusSpy.signalArguments[statusSpy.count - 1][0], data.text)
            if (data.count > 0) {
                const row = model("sendModel").get(0)
                compare(row.data, data.data)
                compare(row.selected, true)
                compare(row.name, data.names[0])
            }
        }

        function test_addOutOfRangeDoesNothing() {
            loadFixture()
            statusSpy.clear()
            page.addMessage(-1)
            page.addMessage(99)
            compare(model("sendModel").count, 0)
            compare(statusSpy.count, 0)
        }

        function test_sendMenuRemovesAndClears() {
            loadFixture()
            addByName("Engine1A")
            addByName("Body")
            addByName("Empty")
            statusSpy.clear()
            page.menuIndex = 1
            item("removeSendItem").triggered()
            compare(model("sendModel").count, 2)
            compare(model("sendModel").get(1).name, "Empty")
            page.menuIndex = 7
            item("removeSendItem").triggered()
            compare(model("sendModel").count, 2)
            item("clearSendItem").triggered()
            compare(model("sendModel").count, 0)
            compare(statusSpy.count, 0)
        }

        // ---- Start checks ----

        function test_startSend_data() {
            return [
                { tag: "not connected", connected: false, fd: false, bus: 0, rows: ["Engine1A"],
                  text: "请先连接 CAN 设备", sent: [] },
                { tag: "CAN-FD chosen on a classic link, before the fields", connected: true, fd: false, bus: 1,
                  frame: "", rows: ["Engine1A"], text: "所选总线与设备连接模式不一致，请修改总线选择或重新连接设备", sent: [] },
                { tag: "CAN chosen on an FD link", connected: true, fd: true, bus: 0, frame: "",
                  rows: ["Engine1A"], text: "所选总线与设备连接模式不一致，请修改总线选择或重新连接设备", sent: [] },
                { tag: "empty frame interval", connected: true, fd: false, bus: 0, frame: "", rows: ["Engine1A"],
                  text: "帧间隔、循环间隔和循环次数必须为大于 0 的整数", sent: [] },
                { tag: "zero repeat count", connected: true, fd: false, bus: 0, count: "0", rows: ["Engine1A"],
                  text: "帧间隔、循环间隔和循环次数必须为大于 0 的整数", sent: [] },
                { tag: "nothing ticked", connected: true, fd: false, bus: 0, rows: ["Engine1A"], ticked: [false],
                  text: "请选择发送消息，并填写大于 0 的间隔和循环次数", sent: [] },
                { tag: "ticked 12 bytes on CAN", connected: true, fd: false, bus: 0, rows: ["Engine1A", "Twelve"],
                  text: "经典 CAN 的数据长度不能超过 8 字节", sent: [] },
                { tag: "unticked 12 bytes on CAN", connected: true, fd: false, bus: 0, rows: ["Engine1A", "Twelve"],
                  ticked: [true, false], text: "DBC 发送调度完成，实际发送结果请查看设备收发记录", run: true, sent: [26],
                  isFd: false },
                { tag: "Send All examines unticked rows", connected: true, fd: false, bus: 0, all: true,
                  rows: ["Engine1A", "Twelve"], ticked: [true, false], text: "经典 CAN 的数据长度不能超过 8 字节", sent: [] },
                { tag: "10 bytes on CAN-FD", connected: true, fd: true, bus: 1, rows: ["Twelve", "Ten"],
                  text: "CAN-FD 数据长度必须为 0–8、12、16、20、24、32、48 或 64 字节", sent: [] },
                { tag: "Start hands over ticked rows in order", connected: true, fd: false, bus: 0,
                  rows: ["Body", "Engine1A", "Cfg1aStatus"], ticked: [true, false, true],
                  text: "DBC 发送调度完成，实际发送结果请查看设备收发记录", run: true, sent: [352, 256], isFd: false },
                { tag: "Send All hands over every row in order", connected: true, fd: true, bus: 1, all: true,
                  rows: ["Twelve", "Body", "Engine1A"], ticked: [false, true, false],
                  text: "DBC 发送调度完成，实际发送结果请查看设备收发记录", run: true, sent: [300, 352, 26], isFd: true },
                { tag: "bad data text", connected: true, fd: false, bus: 0, rows: ["Engine1A"], data: ["00 11 2"],
                  text: "发送数据必须是与 DLC 字节数一致的十六进制数据", sent: [] }
            ]
        }

        function test_startSend(data) {
            loadFixture()
            for (let i = 0; i < data.rows.length; ++i)
                addByName(data.rows[i])
            const send = model("sendModel")
            if (data.ticked !== undefined)
                for (let i = 0; i < data.ticked.length; ++i)
                    send.setProperty(i, "selected", data.ticked[i])
            if (data.data !== undefined)
                for (let i = 0; i < data.data.length; ++i)
                    send.setProperty(i, "data", data.data[i])
            if (data.connected)
                connect(data.fd)
            item("busSelector").currentIndex = data.bus
            if (data.frame !== undefined)
                item("frameInterval").text = data.frame
            if (data.count !== undefined)
                item("cycleCount").text = data.count
            statusSpy.clear()

            page.startSend(data.all === true)
            if (data.run)
                runSchedule()
            compare(page.lastStatusMessage, data.text)
            compare(statusSpy.signalArguments[statusSpy.count - 1][0], data.text)
            compare(sentIds(), data.sent)
            for (let i = 0; i < DbcProbe.sentRows.length; ++i) {
                const r = DbcProbe.sentRows[i]
                compare(r.isFd, data.isFd)
                compare(r.data, Page.initialData(r.dlc))
            }
            if (data.sent.length === 0)
                verify(!DbcBackend.sending)
        }

        function test_startReportsOnlyWhenAccepted() {
            loadFixture()
            addByName("Engine1A")
            connect(false)
            statusSpy.clear()
            page.startSend(false)
            verify(DbcBackend.sending)
            compare(statusSpy.count, 1)
            compare(statusSpy.signalArguments[0][0], "正在发送 DBC 消息…")
            item("stopButton").clicked()
            verify(!DbcBackend.sending)
            compare(page.lastStatusMessage, "DBC 发送调度已停止")
        }

        // ---- Status line ----

        function test_statusPrecedence() {
            compare(page.statusText, "请加载 DBC 文件")
            loadFixture()
            compare(page.statusText, "已加载：page.dbc")
            page.lastStatusMessage = ""
            compare(page.statusText, "已加载：page.dbc")
            addByName("Engine1A")
            compare(page.statusText, "已添加发送消息：Engine1A")
            connect(false)
            page.startSend(false)
            page.lastStatusMessage = ""
            compare(page.statusText, "正在发送 DBC 消息…")
            page.report("x")
            compare(page.statusText, "x")
            compare(statusSpy.signalArguments[statusSpy.count - 1][0], "x")
            verify(item("statusLine").text.indexOf("x  | 接收缓存：0 帧（保存当前缓存）") === 0)
        }

        function test_languageChangeEmptiesTheText() {
            loadFixture()
            compare(page.lastStatusMessage, "已加载：page.dbc")
            Harness.setLanguage(1)
            compare(page.lastStatusMessage, "")
            compare(page.statusText, "Loaded: page.dbc")
            page.report("y")
            Harness.setLanguage(0)
            compare(page.statusText, "已加载：page.dbc")
        }

        // ---- Connection ----

        function test_disconnectReports_data() {
            return [{ tag: "idle", sending: false }, { tag: "while sending", sending: true }]
        }

        function test_disconnectReports(data) {
            loadFixture()
            addByName("Engine1A")
            connect(false)
            statusSpy.clear()
            if (data.sending) {
                page.startSend(false)
                verify(DbcBackend.sending)
            }
            const sendingAtReport = []
            const recorder = function () { sendingAtReport.push(DbcBackend.sending) }
            page.statusMessage.connect(recorder)
            UsbBackend.isConnected = false
            page.statusMessage.disconnect(recorder)
            compare(page.lastStatusMessage, "设备已断开，DBC 发送已停止")
            compare(sendingAtReport, [false])
            // A new connection ends the report: the line follows the connection again.
            UsbBackend.isConnected = true
            compare(page.lastStatusMessage, "")
            compare(page.statusText, "已加载：page.dbc")
        }

        // ---- Enabled states ----

        function test_enabledStates() {
            loadFixture()
            compare(item("startButton").enabled, false)
            compare(item("saveButton").enabled, false)
            addByName("Engine1A")
            compare(item("sendAllButton").enabled, false)
            connect(false)
            compare(item("sendAllButton").enabled, true)
            compare(item("startButton").enabled, true)
            compare(item("stopButton").enabled, false)
            Feeder.feedRun(1, 26, 1000)
            compare(item("saveButton").enabled, true)

            page.startSend(false)
            verify(DbcBackend.sending)
            const off = ["loadButton", "busSelector", "frameInterval", "cycleInterval", "cycleCount", "sendAllButton",
                         "startButton", "addToSendItem", "removeSendItem", "clearSendItem", "sendSelect", "sendData"]
            for (let i = 0; i < off.length; ++i)
                compare(item(off[i]).enabled, false, off[i])
            const on = ["stopButton", "searchField", "saveButton"]
            for (let i = 0; i < on.length; ++i)
                compare(item(on[i]).enabled, true, on[i])
            page.toggleMessage(0)
            verify(model("messageModel").get(0).expanded)
            item("searchField").text = "Body"
            compare(shownNames(), ["Body"])

            DbcBackend.stopSending()
            for (let i = 0; i < off.length; ++i)
                compare(item(off[i]).enabled, true, off[i])
            compare(item("stopButton").enabled, false)
        }

        // ---- Columns ----

        function test_columnCaps() {
            const longName = "M" + "x".repeat(200)
            const longSignal = "S" + "y".repeat(200)
            loadFixture(['BO_ 10 ' + longName + ': 8 X', ' SG_ ' + longSignal + ' : 0|8@1+ (1,0) [0|0] "" X',
                         'BO_ 11 Short: 8 X', ' SG_ A : 0|8@1+ (1,0) [0|0] "" X', 'BO_ 12 Bare: 8 X', ''].join("\n"))
            compare(page.messageNameWidth, 300)
            verify(!page.hasExpandedSignals)
            verify(page.idColumnX === page.messageNameWidth)
            verify(page.commentColumnX === page.dlcColumnX + page.messageDlcWidth)

            page.toggleMessage(2)
            verify(!page.hasExpandedSignals, "a message without signals")
            page.toggleMessage(1)
            verify(page.hasExpandedSignals)
            verify(page.signalNameWidth >= 100)
            const shortWidth = page.signalNameWidth
            page.toggleMessage(0)
            compare(page.signalNameWidth, 360)
            verify(page.signalNameWidth > shortWidth)
            item("searchField").text = "Short"
            compare(page.signalNameWidth, shortWidth)
            verify(page.messageNameWidth < 300)
            item("searchField").text = "Bare"
            verify(!page.hasExpandedSignals)
            compare(page.signalNameWidth, 100)
        }

        function test_compactLayout_data() {
            return [{ tag: "wide", width: 1200, compact: false, spacing: 10, field: 65, start: 110 },
                    { tag: "narrow", width: 860, compact: true, spacing: 7, field: 48, start: 76 }]
        }

        function test_compactLayout(data) {
            window.width = data.width
            compare(page.compactLayout, data.compact)
            compare(page.frameColumnSpacing, data.spacing)
            tryCompare(item("frameInterval"), "width", data.field)
            // The specified width, or what "▶ 开始发送" needs where that is more (compact 76 px).
            tryCompare(item("startButton"), "width", Math.max(data.start, item("startButton").implicitWidth))
        }

        // ---- Saving ----

        function test_saveWritesEveryRow() {
            loadFixture()
            Feeder.feed([{ id: 26, data: "0100020000000000", ts: 5 }, { id: 0x160, extended: true, ts: 6,
                           data: "FF00000000000000" }, { id: 302, data: "", ts: 7 }])
            compare(model("receiveModel").count, 3)
            const url = DbcProbe.fileUrl("rows.csv")
            page.saveTo(url)
            compare(page.lastStatusMessage, "接收数据已保存")
            const lines = DbcProbe.readLines(url)
            compare(lines.length, 4)
            compare(lines[0], "Timestamp(us),Name,Direction,Channel,CAN ID,Type,Format,DLC,Data,Signals")
            compare(lines[1], '"5","Engine1A","Rx","0","1A","标准帧","CAN","8","01 00 02 00 00 00 00 00","Speed=0.1 km/h; Gear=2 "')
            compare(lines[2].indexOf('"6","Body","Rx","0","160","扩展帧"'), 0)
            compare(lines[3], '"7","Empty","Rx","0","12E","标准帧","CAN","0","",""')
        }
    }
}
