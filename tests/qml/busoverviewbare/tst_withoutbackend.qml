import QtQuick
import QtTest
import brivet
import "../common"

// Without "UsbBackend" the card shows the disconnected state, its popup explains that no
// device is connected, and neither says a word to the engine's warning log.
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

    TestCase {
        name: "BusOverviewWithoutBackend"
        when: windowShown

        function item(root, name) {
            const found = findChild(root, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function test_disconnectedRendering() {
            verify(typeof UsbBackend === "undefined")
            compare(item(card, "busStateSummary").text, "总线状态：未连接")
            compare(item(card, "busTxErrorCount").text, "TX错误：—")
            compare(item(card, "busRxErrorCount").text, "RX错误：—")
            compare(item(card, "busErrorSummary").text, "最近错误：未上报")
            compare(item(card, "terminalResistorStatusText").text, "已断开")
            verify(!item(card, "terminalResistorSwitch").enabled)
            for (let i = 0; i < 5; ++i)
                compare(item(card, "topIdRow" + i).text, "---  -  0%")
            grabImage(card)

            mouseClick(item(card, "showCanDiagnosticDetails"))
            const popup = item(card, "canDiagnosticDialog")
            tryVerify(function () { return popup.opened })
            compare(item(popup.contentItem, "canDiagnosticExplanation").text, "设备未连接。")
            compare(item(popup.contentItem, "diagValue_bus_state").text, "未上报")
            grabImage(window)
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return !popup.visible })

            compare(EngineWarnings.messages, [])
        }

        // A warning of the engine is counted: the control that shows the count can fail.
        function test_warningsAreCounted() {
            const before = EngineWarnings.count
            ignoreWarning(new RegExp("ReferenceError: notDefinedAnywhere"))
            const broken = Qt.createQmlObject("import QtQuick; Item { property int v: notDefinedAnywhere }", window)
            verify(broken !== null)
            tryVerify(function () { return EngineWarnings.count > before })
            broken.destroy()
            EngineWarnings.clear()
        }
    }
}
