import QtQuick
import QtTest
import brivet
import "../common"

// The bus overview card and its diagnostic popup against the fake manager: texts and
// colours per state, the busiest identifiers, the termination switch that moves only with
// the manager, and the popup's opening, closing, size and live content.
PaletteRoot {
    id: window

    width: 900
    height: 640

    BusOverview {
        id: card

        x: 10
        y: 10
        width: 200
    }

    Item {
        id: smallParent

        width: 300
        height: 200
    }

    TestCase {
        id: testCase

        name: "BusOverview"
        when: windowShown

        readonly property var popup: cardItem("canDiagnosticDialog")

        function init() {
            Harness.resetAll()
            Harness.setLanguage(0)
            window.currentTheme = 1
        }

        function cleanup() {
            if (popup.visible) {
                popup.close()
                tryVerify(function () { return !popup.visible })
            }
        }

        function cardItem(name) {
            const found = findChild(card, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function popupItem(name) {
            const found = findChild(popup.contentItem, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function sameColour(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " instead of " + expected)
        }

        function openPopup() {
            mouseClick(cardItem("showCanDiagnosticDetails"))
            tryVerify(function () { return popup.opened })
        }

        function report(state, error, tec, rec) {
            return { received: true, bus_state: state, last_error_code: error, tx_error_count: tec,
                     rx_error_count: rec, base_time_us: 1000 }
        }

        // ---- States ----

        function test_states_data() {
            const txColor = "#57606A"
            const green = "#3FB950"
            const red = "#E5484D"
            return [
                { tag: "no device", connected: false, map: report(3, 4, 10, 20), state: "未连接", stateColour: txColor,
                  tx: "TX错误：—", rx: "RX错误：—", error: "未上报", errorColour: txColor, switchOn: false,
                  explanation: "设备未连接。", rows: ["未上报", "未上报", "未上报", "未上报"] },
                { tag: "connected, no report", connected: true, map: {}, state: "等待上报", stateColour: txColor,
                  tx: "TX错误：—", rx: "RX错误：—", error: "未上报", errorColour: txColor, switchOn: true,
                  explanation: "尚未收到 MCU 诊断上报。", rows: ["未上报", "未上报", "未上报", "未上报"] },
                { tag: "received not exactly true", connected: true, map: { received: 1, bus_state: 0 },
                  state: "等待上报", stateColour: txColor, tx: "TX错误：—", rx: "RX错误：—", error: "未上报",
                  errorColour: txColor, switchOn: true, explanation: "尚未收到 MCU 诊断上报。",
                  rows: ["未上报", "未上报", "未上报", "未上报"] },
                { tag: "bus 3, error 4", connected: true, map: report(3, 4, 255, 12), state: "离线", stateColour: red,
                  tx: "TX错误：255", rx: "RX错误：12", error: "隐性位错误", errorColour: red, switchOn: true,
                  explanation: "显示最近一次 MCU 主动上报的状态，变化时自动更新。",
                  rows: ["离线（3）", "隐性位错误（4）", "255", "12"] },
                { tag: "bus 7", connected: true, map: report(7, 0, 0, 0), state: "状态未知", stateColour: red,
                  tx: "TX错误：0", rx: "RX错误：0", error: "无", errorColour: txColor, switchOn: true,
                  explanation: "显示最近一次 MCU 主动上报的状态，变化时自动更新。",
                  rows: ["状态未知（7）", "无（0）", "0", "0"] },
                { tag: "bus 2", connected: true, map: report(2, 6, 130, 0), state: "被动错误", stateColour: red,
                  tx: "TX错误：130", rx: "RX错误：0", error: "CRC错误", errorColour: red, switchOn: true,
                  explanation: "显示最近一次 MCU 主动上报的状态，变化时自动更新。",
                  rows: ["被动错误（2）", "CRC错误（6）", "130", "0"] },
                { tag: "error 9", connected: true, map: report(0, 9, 1, 2), state: "正常", stateColour: green,
                  tx: "TX错误：1", rx: "RX错误：2", error: "错误码 9", errorColour: red, switchOn: true,
                  explanation: "显示最近一次 MCU 主动上报的状态，变化时自动更新。",
                  rows: ["正常（0）", "错误码 9（9）", "1", "2"] },
                { tag: "error 0", connected: true, map: report(0, 0, 0, 0), state: "正常", stateColour: green,
                  tx: "TX错误：0", rx: "RX错误：0", error: "无", errorColour: txColor, switchOn: true,
                  explanation: "显示最近一次 MCU 主动上报的状态，变化时自动更新。",
                  rows: ["正常（0）", "无（0）", "0", "0"] },
                { tag: "bus 1", connected: true, map: report(1, 1, 96, 3), state: "告警", stateColour: "#C47F00",
                  tx: "TX错误：96", rx: "RX错误：3", error: "位填充错误", errorColour: red, switchOn: true,
                  explanation: "显示最近一次 MCU 主动上报的状态，变化时自动更新。",
                  rows: ["告警（1）", "位填充错误（1）", "96", "3"] },
                { tag: "bus 0", connected: true, map: report(0, 3, 0, 0), state: "正常", stateColour: green,
                  tx: "TX错误：0", rx: "RX错误：0", error: "ACK错误", errorColour: red, switchOn: true,
                  explanation: "显示最近一次 MCU 主动上报的状态，变化时自动更新。",
                  rows: ["正常（0）", "ACK错误（3）", "0", "0"] }
            ]
        }

        function test_states(data) {
            UsbBackend.isConnected = data.connected
            UsbBackend.canDiagnosticStatus = data.map
            const state = cardItem("busStateSummary")
            compare(state.text, "总线状态：" + data.state)
            sameColour(state.color, data.stateColour, "bus state")
            compare(cardItem("busTxErrorCount").text, data.tx)
            compare(cardItem("busRxErrorCount").text, data.rx)
            const error = cardItem("busErrorSummary")
            compare(error.text, "最近错误：" + data.error)
            sameColour(error.color, data.errorColour, "last error")
            compare(cardItem("terminalResistorSwitch").enabled, data.switchOn)
            if (!data.switchOn)
                sameColour(cardItem("terminalResistorTrack").color, "#E0E4E8", "disabled track")

            openPopup()
            compare(popupItem("canDiagnosticExplanation").text, data.explanation)
            const fields = ["bus_state", "last_error_code", "tx_error_count", "rx_error_count"]
            for (let i = 0; i < fields.length; ++i)
                compare(popupItem("diagValue_" + fields[i]).text, data.rows[i], fields[i])
            sameColour(popupItem("diagValue_bus_state").color, data.stateColour, "popup bus state")
        }

        function test_englishTexts() {
            Harness.setLanguage(1)
            UsbBackend.isConnected = true
            UsbBackend.canDiagnosticStatus = report(2, 4, 130, 0)
            compare(cardItem("busStateSummary").text, "Bus state: Error passive")
            compare(cardItem("busErrorSummary").text, "Last error: Recessive bit error")
            compare(cardItem("busTxErrorCount").text, "TX errors: 130")
            openPopup()
            compare(popupItem("diagValue_bus_state").text, "Error passive（2）")
            UsbBackend.canDiagnosticStatus = report(0, 12, 0, 0)
            compare(cardItem("busErrorSummary").text, "Last error: Error code 12")
        }

        function test_themedColours_data() {
            return [
                { tag: "light", theme: 1, border: "#D0D7DE", inactive: "#D0D7DE", disabledTrack: "#E0E4E8",
                  disabledThumb: "#F0F2F5" },
                { tag: "dark grey", theme: 0, border: "#2C313C", inactive: "#444851", disabledTrack: "#21262D",
                  disabledThumb: "#484F58" },
                { tag: "darkest", theme: 2, border: "#2C313C", inactive: "#444851", disabledTrack: "#21262D",
                  disabledThumb: "#484F58" }
            ]
        }

        function test_themedColours(data) {
            window.currentTheme = data.theme
            sameColour(card.borderColor, data.border, "border")
            sameColour(card.inactiveColor, data.inactive, "inactive")
            sameColour(cardItem("terminalResistorTrack").color, data.disabledTrack, "disabled track")
            sameColour(cardItem("terminalResistorThumb").color, data.disabledThumb, "disabled thumb")
            UsbBackend.isConnected = true
            sameColour(cardItem("terminalResistorTrack").color, data.inactive, "enabled track, off")
            sameColour(cardItem("terminalResistorThumb").color, "#FFFFFF", "enabled thumb")
        }

        // ---- The five busiest identifiers ----

        function test_top5_data() {
            return [
                { tag: "none", list: [], rows: ["---  -  0%", "---  -  0%", "---  -  0%", "---  -  0%", "---  -  0%"] },
                { tag: "two", list: ["0x123  -  60%", "0x7DF  -  40%"],
                  rows: ["0x123  -  60%", "0x7DF  -  40%", "---  -  0%", "---  -  0%", "---  -  0%"] },
                { tag: "five", list: ["a", "b", "c", "d", "e"], rows: ["a", "b", "c", "d", "e"] }
            ]
        }

        function test_top5(data) {
            UsbBackend.stats.top5List = data.list
            for (let i = 0; i < 5; ++i)
                compare(cardItem("topIdRow" + i).text, data.rows[i], "row " + i)
        }

        // ---- Termination switch ----

        function test_failedSwitchRevertsWithoutMoving() {
            UsbBackend.isConnected = true
            const control = cardItem("terminalResistorSwitch")
            const track = cardItem("terminalResistorTrack")
            const thumb = cardItem("terminalResistorThumb")
            const x = thumb.x
            compare(x, 2)
            mouseClick(control)
            compare(UsbBackend.callNames(), ["setTerminalResistor"])
            compare(UsbBackend.lastArgs("setTerminalResistor"), [true])
            compare(control.checked, true, "the switch follows the user")
            sameColour(track.color, card.inactiveColor, "the drawing follows the manager")
            compare(cardItem("terminalResistorStatusText").text, "已断开")
            // The manager re-announces the old state.
            UsbBackend.terminalResistorChanged(false)
            compare(control.checked, false)
            sameColour(track.color, card.inactiveColor, "track")
            wait(0)
            compare(thumb.x, x)
        }

        function test_successfulSwitchMoves() {
            UsbBackend.isConnected = true
            const control = cardItem("terminalResistorSwitch")
            const thumb = cardItem("terminalResistorThumb")
            mouseClick(control)
            UsbBackend.terminalResistorEnabled = true
            compare(control.checked, true)
            sameColour(cardItem("terminalResistorTrack").color, window.primaryBlue, "track")
            tryCompare(thumb, "x", 32 - 14 - 2)
            const status = cardItem("terminalResistorStatusText")
            compare(status.text, "已接入")
            sameColour(status.color, window.successGreen, "status")
            // Switched off by the manager, for example at a disconnect.
            UsbBackend.terminalResistorEnabled = false
            compare(control.checked, false)
            tryCompare(thumb, "x", 2)
        }

        function test_onButDisabledReadsInTheSecondaryColour() {
            UsbBackend.terminalResistorEnabled = true
            const status = cardItem("terminalResistorStatusText")
            compare(status.text, "已接入")
            sameColour(status.color, window.txColor, "status while disconnected")
            sameColour(cardItem("terminalResistorTrack").color, "#E0E4E8", "disabled track")
            mouseClick(cardItem("terminalResistorSwitch"))
            compare(UsbBackend.callCount("setTerminalResistor"), 0)
        }

        // ---- Popup ----

        function test_popupOpensAndCloses_data() {
            return [
                { tag: "Escape", close: function () { keyClick(Qt.Key_Escape) } },
                { tag: "press outside", close: function () { mouseClick(window, 880, 620) } },
                { tag: "title button", close: function () { mouseClick(popupItem("canDiagnosticCloseButton")) } },
                { tag: "close button", close: function () { mouseClick(popupItem("canDiagnosticClose")) } }
            ]
        }

        function test_popupOpensAndCloses(data) {
            UsbBackend.isConnected = true
            UsbBackend.canDiagnosticStatus = report(1, 0, 5, 6)
            verify(!popup.visible)
            openPopup()
            compare(popup.width, 480)
            compare(popup.height, 330)
            data.close()
            tryVerify(function () { return !popup.visible })
            // Opening and closing change nothing else.
            compare(UsbBackend.callLog.length, 0)
            compare(cardItem("busStateSummary").text, "总线状态：告警")
        }

        function test_popupSizeClamps_data() {
            return [
                { tag: "small parent", parent: smallParent, width: 268, height: 168 },
                { tag: "no parent", parent: null, width: 480, height: 330 }
            ]
        }

        function test_popupSizeClamps(data) {
            const original = popup.parent
            popup.parent = data.parent
            compare(popup.width, data.width)
            compare(popup.height, data.height)
            popup.parent = original
            compare(popup.width, 480)
            compare(popup.height, 330)
        }

        function test_popupUpdatesLive() {
            UsbBackend.isConnected = true
            UsbBackend.canDiagnosticStatus = report(0, 0, 0, 0)
            openPopup()
            const state = popupItem("diagValue_bus_state")
            compare(state.text, "正常（0）")
            UsbBackend.canDiagnosticStatus = report(2, 5, 140, 7)
            compare(state.text, "被动错误（2）")
            sameColour(state.color, "#E5484D", "bus state")
            compare(popupItem("diagValue_last_error_code").text, "显性位错误（5）")
            compare(popupItem("diagValue_tx_error_count").text, "140")
            UsbBackend.isConnected = false
            compare(state.text, "未上报")
            compare(popupItem("canDiagnosticExplanation").text, "设备未连接。")
        }

        function test_missingFieldReadsNoReport() {
            UsbBackend.isConnected = true
            UsbBackend.canDiagnosticStatus = { received: true, bus_state: 1 }
            openPopup()
            compare(popupItem("diagValue_bus_state").text, "告警（1）")
            compare(popupItem("diagValue_last_error_code").text, "未上报")
            compare(popupItem("diagValue_tx_error_count").text, "未上报")
            compare(cardItem("busTxErrorCount").text, "TX错误：—")
            compare(cardItem("busErrorSummary").text, "最近错误：未上报")
        }
    }
}
