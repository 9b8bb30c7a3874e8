import QtQuick
import QtTest
import brivet
import "../common"

// The CAN FD detection of the connection dialog end to end: the real device manager opens
// the simulated adapter and starts the scan; what the adapter answers reaches the dialog's
// rows and its message.
PaletteRoot {
    id: window

    width: 900
    height: 640

    ConnectDialog {
        id: dialog

        panelColor: window.panelColor
        primaryBlue: window.primaryBlue
        textColor: window.textColor
        successGreen: window.successGreen
        txColor: window.txColor
    }

    TestCase {
        name: "ConnectDialogOnTheSimulatedAdapter"
        when: windowShown

        function child(name) {
            const found = findChild(dialog.contentItem, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function startFdScan() {
            dialog.open()
            tryVerify(function () { return dialog.opened })
            mouseClick(child("connectTabFdScan"))
            compare(dialog.currentTab, 2)
            mouseClick(child("connectionAction"))
        }

        function cleanup() {
            tryVerify(function () { return !UsbBackend.baudScanning }, 10000)
            dialog.close()
            tryVerify(function () { return !dialog.visible })
        }

        // The adapter refuses the start: the SDK's result for its status is in the message at once.
        function test_refusedStart_data() {
            return [
                { tag: "status 1", status: 1, message: "启动 CAN FD 波特率扫描失败（-1）" },
                { tag: "status 3, busy", status: 3, message: "启动 CAN FD 波特率扫描失败（-4）" },
                { tag: "status 4", status: 4, message: "启动 CAN FD 波特率扫描失败（3）" }
            ]
        }

        function test_refusedStart(data) {
            SimAdapter.scriptFdScan(data.status, 0x10, 1)
            startFdScan()
            tryCompare(dialog, "fdMessage", data.message, 10000)
            compare(child("connectionStatusHint").text, data.message)
            verify(!UsbBackend.baudScanning)
            verify(!UsbBackend.isConnected)
            compare(dialog.fdScanModel.count, 0)
            compare(child("connectionAction").text, "开始识别")
        }

        function test_acceptedScan_data() {
            return [
                // The final report repeats the last candidate number, so it adds no confirmed row;
                // the rates are filled in all the same.
                { tag: "matched", final: 0x10, message: "", nominal: true, data: true,
                  last: ["500", "2000", "未确认组合"] },
                { tag: "arbitration only", final: 0x11,
                  message: "请让对端发送带 BRS 的 CAN FD 报文后重试，或手动选择数据波特率。", nominal: true,
                  data: false, last: ["500", "—", "仅确认仲裁段"] },
                { tag: "not confirmed", final: 0x12, message: "未确认波特率", nominal: false, data: false }
            ]
        }

        function test_acceptedScan(data) {
            SimAdapter.scriptFdScan(0, data.final, 2)
            startFdScan()
            tryVerify(function () { return UsbBackend.baudScanning }, 10000)
            compare(child("connectionAction").text, "取消识别")
            // The final report ends the scan and releases the adapter.
            tryVerify(function () { return !UsbBackend.baudScanning }, 10000)
            compare(dialog.fdMessage, data.message)
            compare(dialog.fdNominal !== null, data.nominal)
            compare(dialog.fdData !== null, data.data)
            compare(dialog.fdTested, 2)
            compare(dialog.fdTotal, 2)
            if (data.last !== undefined) {
                const row = dialog.fdScanModel.get(dialog.fdScanModel.count - 1)
                compare([row.nominal, row.dataRate, row.result], data.last)
            }
            if (data.nominal) {
                mouseClick(child("fillDetectedBaud"))
                compare(dialog.currentTab, 0)
                verify(dialog.fdMode)
                compare(dialog.nominalTiming.text, "识别 (80.00%)")
                compare(dialog.validData, data.data)
            }
        }
    }
}
