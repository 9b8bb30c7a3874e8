import QtQuick
import QtTest
import brivet
import "../common"

// The connection dialog against the fake manager: timing lists, the arguments it connects
// and listens with, the action button and status hint states, classic and CAN FD results,
// filling them back and its lifecycle.
PaletteRoot {
    id: window

    width: 900
    height: 640

    Component {
        id: dialogComponent

        ConnectDialog {
            panelColor: window.panelColor
            primaryBlue: window.primaryBlue
            textColor: window.textColor
            successGreen: window.successGreen
            txColor: window.txColor
        }
    }

    Connections {
        id: connectOnToggle

        property bool enabled: false

        target: UsbBackend
        function onCalled(name, args) {
            if (connectOnToggle.enabled && name === "toggleConnection")
                UsbBackend.isConnected = true
        }
    }

    TestCase {
        id: testCase

        name: "ConnectDialog"
        when: windowShown

        property var dialog: null

        function init() {
            Harness.resetAll()
            Harness.setLanguage(0)
            connectOnToggle.enabled = false
            dialog = createTemporaryObject(dialogComponent, window)
            verify(dialog !== null)
        }

        function cleanupTestCase() {
            Harness.setLanguage(0)
        }

        function child(name) {
            const found = findChild(dialog.contentItem, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function openDialog() {
            dialog.open()
            tryVerify(function () { return dialog.opened })
        }

        function action() {
            return child("connectionAction")
        }

        function setCustomArbitration(text) {
            dialog.arbitrationInput.currentIndex = dialog.arbitrationInput.presetRates.length
            dialog.arbitrationInput.customText = text
        }

        function selectArbitrationPreset(text) {
            dialog.arbitrationInput.currentIndex = dialog.arbitrationInput.presetRates.indexOf(text)
        }

        function rows(model) {
            const out = []
            for (let i = 0; i < model.count; ++i) {
                const r = model.get(i)
                out.push([r.nominal, r.dataRate, r.result, r.confirmed])
            }
            return out
        }

        function timing(bitrate, brp, bs1, bs2, sjw) {
            return { bitrate: bitrate, brp: brp, bs1: bs1, bs2: bs2, sjw: sjw }
        }

        function report(status, tested, total, nominal, data) {
            return { status: status, tested: tested, total: total,
                     nominal: nominal === undefined ? timing(0, 0, 0, 0, 0) : nominal,
                     data: data === undefined ? timing(0, 0, 0, 0, 0) : data }
        }

        // ---- Timing lists and summaries ----

        function test_timingLists_data() {
            return [
                { tag: "preset 1000", preset: "1000", count: 33, shown: "自动 (80.00%)", enabled: true },
                { tag: "preset 666", preset: "666", count: -1, shown: "自动 (80.00%)", enabled: true,
                  summary: "666.667 kbit/s" },
                { tag: "custom 666", custom: "666", count: 0, shown: "无合适配置", enabled: false,
                  summary: "666 kbit/s" },
                { tag: "custom 500.", custom: "500.", count: 0, shown: "无合适配置", enabled: false,
                  summary: "请输入大于 0 且不超过 1000 kbit/s 的波特率" },
                { tag: "custom empty", custom: "", count: 0, shown: "无合适配置", enabled: false,
                  summary: "请输入大于 0 且不超过 1000 kbit/s 的波特率" },
                { tag: "custom above the maximum", custom: "1000.5", count: 0, shown: "无合适配置", enabled: false },
                { tag: "custom 5", custom: "5", count: -1, shown: "自动 (80.00%)", enabled: true, summary: "5 kbit/s" }
            ]
        }

        function test_timingLists(data) {
            if (data.preset !== undefined)
                selectArbitrationPreset(data.preset)
            else
                setCustomArbitration(data.custom)
            const combo = child("comboSamplePoint")
            if (data.count >= 0)
                compare(combo.count, data.count)
            compare(combo.displayText, data.shown)
            compare(combo.enabled, data.enabled)
            compare(combo.currentIndex, data.enabled ? 0 : -1)
            compare(dialog.validNominal, data.enabled)
            compare(action().enabled, data.enabled, "Connect needs a timing")
            if (data.summary !== undefined)
                compare(dialog.arbitrationInput.summary, data.summary)
        }

        function test_sampleIndexReturnsToAutoOnEveryRateChange() {
            const combo = child("comboSamplePoint")
            combo.currentIndex = 5
            selectArbitrationPreset("500")
            compare(combo.currentIndex, 0)
            compare(dialog.nominalTiming.text, "自动 (80.00%)")
        }

        function test_summaryText_data() {
            return [
                { tag: "CAN", fd: false, version: "",
                  text: "标准: 1000 kbit/s · 采样点 自动 (80.00%)" },
                { tag: "CAN FD", fd: true, version: "",
                  text: "标准: 1000 kbit/s · 采样点 自动 (80.00%)\n数据: 2000 kbit/s · 采样点 自动 (80.00%)" },
                { tag: "with the device version", fd: false, version: "BRIVET-I V1.0.7",
                  text: "标准: 1000 kbit/s · 采样点 自动 (80.00%)\n设备版本: BRIVET-I V1.0.7" }
            ]
        }

        function test_summaryText(data) {
            dialog.fdMode = data.fd
            UsbBackend.deviceVersion = data.version
            compare(child("connectionSummary").text, data.text)
        }

        function test_summaryInEnglish() {
            Harness.setLanguage(1)
            dialog.fdMode = true
            UsbBackend.deviceVersion = "获取设备信息失败或超时"
            compare(child("connectionSummary").text,
                    "Arbitration: 1000 kbit/s · Sample point Auto (80.00%)\nData: 2000 kbit/s · Sample point Auto (80.00%)"
                    + "\nDevice version: Could not read device information or the request timed out")
        }

        function test_dataInputFollowsTheMode() {
            openDialog()
            const dataCombo = child("dataBaud")
            const dataPoint = child("comboDataSamplePoint")
            verify(!dataCombo.enabled)
            verify(!dataPoint.enabled)
            mouseClick(child("canFdModeRadio"))
            verify(dialog.fdMode)
            verify(dataCombo.enabled)
            verify(dataPoint.enabled)
            // Switching back keeps both rates.
            mouseClick(child("canModeRadio"))
            verify(!dialog.fdMode)
            compare(dialog.dataInput.bitrate, 2000000)
            compare(dialog.arbitrationInput.bitrate, 1000000)
        }

        // ---- Connecting ----

        function test_toggleConnectionArguments_data() {
            return [
                { tag: "preset 1000", setup: function () {},
                  args: [false, 0, 1000000, 3, 15, 4, 4, 0, 0, 0, 0, 0] },
                { tag: "custom 1000 sends SJW - 1", setup: function () { setCustomArbitration("1000") },
                  args: [false, 0, 1000000, 3, 15, 4, 3, 0, 0, 0, 0, 0] },
                { tag: "custom entry with BS2 1 sends SJW 0", setup: function () {
                    setCustomArbitration("1000")
                    child("comboSamplePoint").currentIndex = 1 // 93.33% (BRP:4 BS1:13 BS2:1 SJW:1)
                  }, args: [false, 0, 1000000, 4, 13, 1, 0, 0, 0, 0, 0, 0] },
                { tag: "preset computed entry keeps its SJW", setup: function () {
                    child("comboSamplePoint").currentIndex = 4 // 86.67% (BRP:4 BS1:12 BS2:2 SJW:2)
                  }, args: [false, 0, 1000000, 4, 12, 2, 2, 0, 0, 0, 0, 0] },
                { tag: "CAN FD preset data rate keeps its SJW", setup: function () {
                    dialog.fdMode = true
                    selectArbitrationPreset("500")
                  }, args: [true, 0, 500000, 6, 15, 4, 4, 2000000, 2, 11, 3, 3] },
                { tag: "CAN FD custom data rate", setup: function () {
                    dialog.fdMode = true
                    dialog.dataInput.currentIndex = 4
                    dialog.dataInput.customText = "5000"
                  }, args: [true, 0, 1000000, 3, 15, 4, 4, 5000000, 1, 9, 2, 1] },
                { tag: "detected entry sends SJW - 1", setup: function () {
                    dialog.arbitrationInput.setDetected(timing(500000, 6, 11, 4, 3))
                  }, args: [false, 0, 500000, 6, 11, 4, 2, 0, 0, 0, 0, 0] }
            ]
        }

        function test_toggleConnectionArguments(data) {
            openDialog()
            data.setup()
            mouseClick(action())
            compare(UsbBackend.callCount("toggleConnection"), 1)
            compare(UsbBackend.lastArgs("toggleConnection"), data.args)
            compare(dialog.operationMessage, "正在连接设备…")
            // The fake stays disconnected, so the popup stays open.
            verify(dialog.visible)
        }

        function test_closesOnceConnected() {
            openDialog()
            connectOnToggle.enabled = true
            mouseClick(action())
            compare(UsbBackend.callCount("toggleConnection"), 1)
            tryVerify(function () { return !dialog.visible })
        }

        function test_invalidTimingsCallNothing_data() {
            return [
                { tag: "no arbitration timing", setup: function () { setCustomArbitration("666") } },
                { tag: "CAN FD without a data rate", setup: function () {
                    dialog.fdMode = true
                    dialog.dataInput.currentIndex = -1
                } }
            ]
        }

        function test_invalidTimingsCallNothing(data) {
            openDialog()
            data.setup()
            verify(!action().enabled)
            mouseClick(action())
            dialog.runAction()
            compare(UsbBackend.callLog.length, 0)
        }

        function test_disconnect() {
            UsbBackend.isConnected = true
            openDialog()
            mouseClick(action())
            compare(UsbBackend.callNames(), ["disconnectDevice"])
        }

        // ---- Action button ----

        function test_actionState_data() {
            return [
                { tag: "general, disconnected", tab: 0, text: "连接设备", enabled: true },
                { tag: "general, disconnected, invalid", tab: 0, invalid: true, text: "连接设备", enabled: false },
                { tag: "general, disconnected, scanning", tab: 0, scanning: true, text: "连接设备", enabled: false },
                { tag: "general, disconnected, upgrading", tab: 0, upgrading: true, text: "连接设备", enabled: false },
                { tag: "general, connected", tab: 0, connected: true, text: "断开设备", enabled: true },
                { tag: "general, connected, invalid", tab: 0, connected: true, invalid: true, text: "断开设备",
                  enabled: true },
                { tag: "general, connected, upgrading", tab: 0, connected: true, upgrading: true, text: "断开设备",
                  enabled: false },
                { tag: "CAN scan idle", tab: 1, text: "开始识别", enabled: true },
                { tag: "CAN scan idle, invalid", tab: 1, invalid: true, text: "开始识别", enabled: true },
                { tag: "CAN scan idle, upgrading", tab: 1, upgrading: true, text: "开始识别", enabled: false },
                { tag: "CAN scan running", tab: 1, scanning: true, text: "识别中…", enabled: false },
                { tag: "CAN FD scan idle", tab: 2, text: "开始识别", enabled: true },
                { tag: "CAN FD scan running", tab: 2, scanning: true, text: "取消识别", enabled: true },
                { tag: "CAN FD scan running, upgrading", tab: 2, scanning: true, upgrading: true, text: "取消识别",
                  enabled: false },
                { tag: "CAN FD scan cancelling", tab: 2, scanning: true, cancelling: true, text: "识别中…",
                  enabled: false }
            ]
        }

        function test_actionState(data) {
            dialog.currentTab = data.tab
            UsbBackend.isConnected = !!data.connected
            UsbBackend.baudScanning = !!data.scanning
            mcuUpdater.isBusy = !!data.upgrading
            dialog.fdCancelling = !!data.cancelling
            if (data.invalid)
                setCustomArbitration("")
            compare(action().text, data.text)
            compare(action().enabled, data.enabled)
        }

        function test_actionColours_data() {
            return [
                { tag: "connect", connected: false, colour: "#2F81F7" },
                { tag: "disconnect", connected: true, colour: "#E81123" }
            ]
        }

        function test_actionColours(data) {
            UsbBackend.isConnected = data.connected
            openDialog()
            const button = action()
            // Items of a popup are grabbed through the window that shows them, once laid out.
            grabImage(window)
            const point = button.mapToItem(window, 4, button.height / 2)
            const pixel = grabImage(window).pixel(point.x, point.y)
            verify(Qt.colorEqual(pixel, data.colour), "pixel " + pixel)
        }

        function test_cancelDuringFdScan_data() {
            return [
                { tag: "accepted", result: true, cancelling: true, message: "正在取消识别…", text: "识别中…" },
                { tag: "not confirmed", result: false, cancelling: false, message: "取消未确认，等待扫描结果。",
                  text: "取消识别" }
            ]
        }

        function test_cancelDuringFdScan(data) {
            dialog.currentTab = 2
            UsbBackend.baudScanning = true
            UsbBackend.setFakeResult("cancelFdBaudScan", data.result)
            openDialog()
            mouseClick(action())
            compare(UsbBackend.callNames(), ["cancelFdBaudScan"])
            compare(dialog.fdCancelling, data.cancelling)
            compare(dialog.fdMessage, data.message)
            compare(child("connectionStatusHint").text, data.message)
            compare(action().text, data.text)
        }

        function test_startDetection_data() {
            return [
                { tag: "CAN, preset 500", tab: 1, setup: function () { selectArbitrationPreset("500") },
                  call: "startBaudScan", args: [true, 0, 500000, 6, 15, 4, 4] },
                { tag: "CAN, custom 250", tab: 1, setup: function () { setCustomArbitration("250") },
                  call: "startBaudScan", args: [true, 0, 250000, 12, 15, 4, 3] },
                { tag: "CAN, no valid timing listens at 1000k", tab: 1, setup: function () { setCustomArbitration("") },
                  call: "startBaudScan", args: [true, 0, 1000000, 3, 15, 4, 4] },
                { tag: "CAN FD, preset 500", tab: 2, setup: function () { selectArbitrationPreset("500") },
                  call: "startFdBaudScan", args: [0, 500000, 6, 15, 4, 4] },
                { tag: "CAN FD, no valid timing listens at 1000k", tab: 2,
                  setup: function () { setCustomArbitration("666") },
                  call: "startFdBaudScan", args: [0, 1000000, 3, 15, 4, 4] }
            ]
        }

        function test_startDetection(data) {
            data.setup()
            // Results of an earlier detection of the same kind are cleared at the start.
            dialog.appendScanResult("500 kbps", "识别成功")
            dialog.appendFdCandidate(report(0, 1, 4, timing(500000, 6, 15, 4, 4), timing(2000000, 2, 11, 3, 3)), false)
            dialog.fdNominal = timing(500000, 6, 15, 4, 4)
            dialog.fdMessage = "old"
            dialog.operationMessage = "old"
            openDialog()
            dialog.currentTab = data.tab
            mouseClick(action())
            compare(UsbBackend.callNames(), [data.call])
            compare(UsbBackend.lastArgs(data.call), data.args)
            if (data.tab === 1) {
                compare(dialog.scanResultModel.count, 0)
                compare(dialog.detectedKbps, 0)
                compare(dialog.operationMessage, "")
                compare(dialog.fdScanModel.count, 1, "the CAN FD rows stay")
            } else {
                compare(dialog.fdScanModel.count, 0)
                compare(dialog.fdNominal, null)
                compare(dialog.fdTested, 0)
                compare(dialog.fdTotal, 0)
                compare(dialog.fdMessage, "")
                compare(dialog.scanResultModel.count, 1, "the classic rows stay")
            }
        }

        // ---- Status hint ----

        function test_statusHint_data() {
            return [
                { tag: "upgrading beats everything", upgrading: true, scanning: true, tab: 2, fdMessage: "fd",
                  text: "固件升级中，连接操作暂不可用" },
                { tag: "scanning on tab 2 with a message", scanning: true, tab: 2, fdMessage: "fd", text: "fd" },
                { tag: "scanning on tab 2 without a message", scanning: true, tab: 2,
                  text: "正在识别波特率，请让总线持续发送报文…" },
                { tag: "scanning on tab 1 ignores its message", scanning: true, tab: 1, operation: "op",
                  text: "正在识别波特率，请让总线持续发送报文…" },
                { tag: "tab 0 message", tab: 0, operation: "op", fd: true, noData: true, text: "op" },
                { tag: "tab 1 message", tab: 1, operation: "op", text: "op" },
                { tag: "tab 2 message", tab: 2, fdMessage: "fd", operation: "op", text: "fd" },
                { tag: "tab 2 ignores the operation message", tab: 2, operation: "op",
                  text: "设备未连接，可直接识别波特率，无需先连接" },
                { tag: "CAN FD without a data rate", tab: 0, fd: true, noData: true, text: "请选择数据波特率。" },
                { tag: "CAN FD without a data rate, connected", tab: 0, fd: true, noData: true, connected: true,
                  text: "设备已连接" },
                { tag: "CAN FD without a data rate on tab 1", tab: 1, fd: true, noData: true,
                  text: "设备未连接，可直接识别波特率，无需先连接" },
                { tag: "connected", tab: 0, connected: true, text: "设备已连接" },
                { tag: "disconnected", tab: 0, text: "设备未连接，可直接识别波特率，无需先连接" }
            ]
        }

        function test_statusHint(data) {
            dialog.currentTab = data.tab
            dialog.fdMode = !!data.fd
            if (data.noData)
                dialog.dataInput.currentIndex = -1
            dialog.fdMessage = data.fdMessage === undefined ? "" : data.fdMessage
            dialog.operationMessage = data.operation === undefined ? "" : data.operation
            UsbBackend.isConnected = !!data.connected
            UsbBackend.baudScanning = !!data.scanning
            mcuUpdater.isBusy = !!data.upgrading
            compare(child("connectionStatusHint").text, data.text)
        }

        function test_statusMessagesOnlyWhileVisible() {
            UsbBackend.statusMessageUpdated("while closed")
            compare(dialog.operationMessage, "")
            openDialog()
            UsbBackend.statusMessageUpdated("成功关闭设备")
            compare(dialog.operationMessage, "成功关闭设备")
            dialog.currentTab = 1
            compare(child("connectionStatusHint").text, "成功关闭设备")
        }

        // ---- Classic results ----

        function test_classicSuccess() {
            openDialog()
            dialog.currentTab = 1
            const fill = child("fillDetectedBaud")
            verify(!fill.visible)
            dialog.appendScanResult("500 kbps", "识别成功")
            compare(rows(dialog.scanResultModel), [["500", "—", "识别成功", true]])
            compare(dialog.detectedKbps, 500)
            verify(fill.visible)
            compare(fill.text, "填入基本设置")
            compare(child("scanCount").text, "1")
            // Not on the CAN FD tab.
            dialog.currentTab = 2
            verify(!fill.visible)
        }

        function test_classicRowsAndMessages_data() {
            return [
                { tag: "failed rate", baud: "250 kbps", status: "未检测到有效报文",
                  rows: [["250", "—", "未检测到有效报文", false]], message: "", kbps: 0 },
                { tag: "scan end", baud: "扫描结束", status: "未找到波特率，请确认总线持续有报文",
                  rows: [], message: "未找到波特率，请确认总线持续有报文", kbps: 0 },
                { tag: "not started", baud: "扫描未开始", status: "打开设备失败，未发送自动识别指令",
                  rows: [], message: "打开设备失败，未发送自动识别指令", kbps: 0 },
                { tag: "unknown status", baud: "扫描结束", status: "未知状态 0x0a", rows: [],
                  message: "未知状态 0x0a", kbps: 0 }
            ]
        }

        function test_classicRowsAndMessages(data) {
            dialog.appendScanResult(data.baud, data.status)
            compare(rows(dialog.scanResultModel), data.rows)
            compare(dialog.operationMessage, data.message)
            compare(dialog.detectedKbps, data.kbps)
        }

        function test_unknownStatusInEnglish() {
            Harness.setLanguage(1)
            dialog.appendScanResult("扫描结束", "未知状态 0x0a")
            compare(dialog.operationMessage, "Unknown status 0x0a")
            compare(dialog.scanText("扫描已取消"), "Scan canceled")
        }

        function test_languageSwitchRetranslatesOnlyClassicRows() {
            openDialog()
            dialog.currentTab = 1
            dialog.appendScanResult("500 kbps", "识别成功")
            dialog.appendFdCandidate(report(0, 1, 2, timing(500000, 6, 15, 4, 4), timing(2000000, 2, 11, 3, 3)), false)
            const list = child("scanResultList")
            tryVerify(function () { return findChild(list, "scanResultText") !== null })
            compare(findChild(list, "scanResultText").text, "识别成功")
            Harness.setLanguage(1)
            compare(findChild(list, "scanResultText").text, "Bitrate detected")
            dialog.currentTab = 2
            tryVerify(function () {
                const cell = findChild(list, "scanResultText")
                return cell !== null && cell.text === "未确认组合"
            }, 5000, "CAN FD rows keep the language they were made in")
        }

        // ---- CAN FD results ----

        function test_fdCandidatesFillGaps() {
            dialog.appendFdCandidate(report(0, 3, 5, timing(500000, 6, 15, 4, 4), timing(2000000, 2, 11, 3, 3)), false)
            compare(rows(dialog.fdScanModel), [
                ["—", "—", "未回报候选速率", false],
                ["—", "—", "未回报候选速率", false],
                ["500", "2000", "未确认组合", false]
            ])
            compare(dialog.fdTested, 3)
            compare(dialog.fdTotal, 5)
            // A candidate without both rates has no timings.
            dialog.appendFdCandidate(report(0, 4, 5, timing(500000, 6, 15, 4, 4)), false)
            compare(rows(dialog.fdScanModel)[3], ["—", "—", "未回报候选速率", false])
            // A report that goes back adds nothing.
            dialog.appendFdCandidate(report(0, 2, 5, timing(500000, 6, 15, 4, 4), timing(2000000, 2, 11, 3, 3)), false)
            compare(dialog.fdScanModel.count, 4)
            compare(dialog.fdTested, 4)
            dialog.currentTab = 2
            compare(child("scanCount").text, "4 / 5")
        }

        function test_finishFdScan_data() {
            const nominal = timing(500000, 6, 15, 4, 4)
            const data = timing(2000000, 2, 11, 3, 3)
            return [
                { tag: "0x10 matched", report: report(0x10, 2, 2, nominal, data), message: "", nominal: true,
                  data: true, last: ["500", "2000", "已确认", true],
                  hint: "设备未连接，可直接识别波特率，无需先连接", fill: "填入基本设置" },
                { tag: "0x11 partial keeps its guidance", report: report(0x11, 2, 2, nominal, timing(0, 0, 0, 0, 0)),
                  message: "请让对端发送带 BRS 的 CAN FD 报文后重试，或手动选择数据波特率。", nominal: true,
                  data: false, last: ["500", "—", "仅确认仲裁段", true], fill: "仅填入仲裁波特率" },
                { tag: "0x12", report: report(0x12, 2, 2), message: "未确认波特率", nominal: false, data: false },
                { tag: "0x13", report: report(0x13, 1, 2), message: "识别已取消", nominal: false, data: false },
                { tag: "0x14", report: report(0x14, 2, 2, nominal, data), message: "CAN FD 扫描失败（20）",
                  nominal: false, data: false, last: ["500", "2000", "未确认组合", false] },
                { tag: "an error", report: { error: "启动 CAN FD 波特率扫描失败（-1）" },
                  message: "启动 CAN FD 波特率扫描失败（-1）", nominal: false, data: false, rows: 0 }
            ]
        }

        function test_finishFdScan(data) {
            openDialog()
            dialog.currentTab = 2
            dialog.fdCancelling = true
            dialog.fdMessage = "正在取消识别…"
            dialog.appendFdCandidate(report(0, 1, 2, timing(500000, 6, 15, 4, 4), timing(1000000, 3, 15, 4, 4)),
                                     false)
            UsbBackend.fdBaudFinished(data.report)
            compare(dialog.fdCancelling, false)
            compare(dialog.fdMessage, data.message)
            compare(dialog.fdNominal !== null, data.nominal)
            compare(dialog.fdData !== null, data.data)
            if (data.last !== undefined) {
                const all = rows(dialog.fdScanModel)
                compare(all[all.length - 1], data.last)
            }
            if (data.rows !== undefined)
                compare(dialog.fdScanModel.count, 1 + data.rows)
            compare(child("connectionStatusHint").text,
                    data.hint !== undefined ? data.hint : data.message)
            const fill = child("fillDetectedBaud")
            compare(fill.visible, data.fill !== undefined)
            if (data.fill !== undefined)
                compare(fill.text, data.fill)
        }

        function test_fdProgressThroughTheManager() {
            UsbBackend.fdBaudProgress(report(0, 2, 3, timing(500000, 6, 15, 4, 4), timing(2000000, 2, 11, 3, 3)))
            compare(rows(dialog.fdScanModel).length, 2)
            compare(dialog.fdTested, 2)
        }

        // ---- Filling a result in ----

        function test_fillCanFdResult() {
            openDialog()
            dialog.currentTab = 2
            UsbBackend.fdBaudFinished(report(0x10, 1, 1, timing(666667, 6, 11, 3, 3), timing(2000000, 2, 11, 3, 3)))
            dialog.operationMessage = "old"
            mouseClick(child("fillDetectedBaud"))
            compare(dialog.currentTab, 0)
            verify(dialog.fdMode)
            compare(dialog.operationMessage, "")
            // 666667 is no preset: the custom field takes it, with the detected entry first.
            compare(dialog.arbitrationInput.custom, true)
            compare(dialog.arbitrationInput.customText, "666.667")
            compare(dialog.arbitrationInput.bitrate, 666667)
            compare(child("comboSamplePoint").currentIndex, 0)
            compare(dialog.nominalTiming.text, "识别 (80.00%)")
            compare(dialog.nominalTiming.detected, true)
            compare(child("dataBaud").currentIndex, 1)
            compare(dialog.dataTiming.text, "识别 (80.00%)")
            mouseClick(action())
            compare(UsbBackend.lastArgs("toggleConnection"), [true, 0, 666667, 6, 11, 3, 2, 2000000, 2, 11, 3, 2])
        }

        function test_fillPartialCanFdResult() {
            openDialog()
            dialog.currentTab = 2
            UsbBackend.fdBaudFinished(report(0x11, 1, 1, timing(500000, 6, 15, 4, 4), timing(0, 0, 0, 0, 0)))
            mouseClick(child("fillDetectedBaud"))
            compare(dialog.currentTab, 0)
            verify(dialog.fdMode)
            compare(child("arbitrationBaud").currentIndex, 4)
            compare(child("dataBaud").currentIndex, -1)
            compare(child("dataBaud").displayText, "请选择数据波特率")
            compare(dialog.dataInput.summary, "待选择")
            compare(child("comboDataSamplePoint").currentIndex, -1)
            verify(!action().enabled)
            compare(child("connectionStatusHint").text, "请选择数据波特率。")
        }

        function test_fillClassicResult_data() {
            return [
                { tag: "preset 500", baud: "500 kbps", index: 4, bitrate: 500000 },
                { tag: "33 is no preset", baud: "33 kbps", index: 7, bitrate: 250000 }
            ]
        }

        function test_fillClassicResult(data) {
            openDialog()
            dialog.fdMode = true
            selectArbitrationPreset("250")
            dialog.arbitrationInput.detectedTiming = timing(250000, 12, 15, 4, 4)
            dialog.currentTab = 1
            dialog.appendScanResult(data.baud, "识别成功")
            mouseClick(child("fillDetectedBaud"))
            compare(dialog.currentTab, 0)
            verify(!dialog.fdMode)
            compare(dialog.arbitrationInput.detectedTiming, null)
            compare(child("arbitrationBaud").currentIndex, data.index)
            compare(dialog.arbitrationInput.bitrate, data.bitrate)
            compare(child("comboSamplePoint").currentIndex, 0)
            compare(dialog.nominalTiming.text, "自动 (80.00%)")
        }

        function test_fillDoesNothingWhileScanning() {
            dialog.currentTab = 1
            dialog.appendScanResult("500 kbps", "识别成功")
            UsbBackend.baudScanning = true
            dialog.applyDetectedBaud()
            compare(dialog.currentTab, 1)
            verify(!child("fillDetectedBaud").enabled)
        }

        // ---- Lifecycle ----

        function test_openingReturnsToTheGeneralTab_data() {
            return [
                { tag: "idle", scanning: false, tab: 0 },
                { tag: "a detection runs", scanning: true, tab: 2 }
            ]
        }

        function test_openingReturnsToTheGeneralTab(data) {
            dialog.currentTab = 2
            dialog.operationMessage = "old"
            UsbBackend.baudScanning = data.scanning
            openDialog()
            compare(dialog.currentTab, data.tab)
            compare(dialog.operationMessage, "")
        }

        function test_tabsFollowClicksAndLockWhileScanning() {
            openDialog()
            mouseClick(child("connectTabFdScan"))
            compare(dialog.currentTab, 2)
            mouseClick(child("connectTabCanScan"))
            compare(dialog.currentTab, 1)
            UsbBackend.baudScanning = true
            const names = ["connectTabGeneral", "connectTabCanScan", "connectTabFdScan"]
            for (let i = 0; i < names.length; ++i)
                verify(!child(names[i]).enabled, names[i])
            mouseClick(child("connectTabGeneral"))
            compare(dialog.currentTab, 1)
        }

        function test_closingDuringAScanCancelsNothing_data() {
            return [
                { tag: "by the footer button", close: function () { mouseClick(child("closeDeviceDialog")) } },
                { tag: "by the title button", close: function () { mouseClick(child("connectDialogCloseButton")) } },
                { tag: "by Escape", close: function () { keyClick(Qt.Key_Escape) } }
            ]
        }

        function test_closingDuringAScanCancelsNothing(data) {
            openDialog()
            dialog.currentTab = 2
            mouseClick(action())
            UsbBackend.baudScanning = true
            data.close()
            tryVerify(function () { return !dialog.visible })
            compare(UsbBackend.callNames(), ["startFdBaudScan"])
            // Results keep arriving while it is closed.
            UsbBackend.fdBaudProgress(report(0, 1, 2, timing(500000, 6, 15, 4, 4), timing(2000000, 2, 11, 3, 3)))
            UsbBackend.fdBaudFinished(report(0x10, 2, 2, timing(500000, 6, 15, 4, 4), timing(2000000, 2, 11, 3, 3)))
            dialog.appendScanResult("500 kbps", "识别成功")
            compare(dialog.fdScanModel.count, 2)
            verify(dialog.fdNominal !== null)
            compare(dialog.scanResultModel.count, 1)
            UsbBackend.baudScanning = false
            openDialog()
            compare(dialog.currentTab, 0)
            compare(dialog.fdScanModel.count, 2, "rows last until the next start")
        }

        function test_refreshOnlyLogs() {
            openDialog()
            mouseClick(child("refreshDevices"))
            compare(UsbBackend.callLog.length, 0)
        }
    }
}
