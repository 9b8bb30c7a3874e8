import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../palette.js" as Palette
import "../Components/controlfaces.js" as Faces
import "workbenchpage.js" as Page

// Page 5: form and console of the UDS client. The field texts go to Workbench unchanged:
// all validation and all protocol work happen there.
Item {
    id: udsDiagnosticView
    objectName: "udsDiagnosticView"

    readonly property int logLimit: 300
    readonly property var neutral: Page.neutralColours(window.currentTheme)
    readonly property bool busy: Workbench.udsBusy
    // Listed here so the catalogue catches them; the combo box shows them translated.
    readonly property var formatModel: [QT_TRANSLATE_NOOP("UdsDiagnosticView", "标准帧（11 位）"),
                                        QT_TRANSLATE_NOOP("UdsDiagnosticView", "扩展帧（29 位）")]

    function appendLog(message) {
        logs.append({ line: Page.logLine(new Date().toLocaleTimeString(), message) })
        if (logs.count > logLimit)
            logs.remove(0)
        logView.positionViewAtEnd()
    }

    function sendRequest() {
        Workbench.request(tx.text, rx.text, format.currentIndex === 1, payload.text, Page.commitSpinBox(timeout))
    }

    ListModel { id: logs; objectName: "udsLogs" }

    Connections {
        target: Workbench
        function onUdsLog(message) { udsDiagnosticView.appendLog(message) }
    }

    Rectangle {
        anchors.fill: parent
        radius: Palette.radius.panel
        color: window.panelColor

        ScrollView {
            id: pageScroll
            objectName: "pageScroll"
            anchors.fill: parent
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ScrollBar.vertical: WorkbenchScrollBar {
                parent: pageScroll
                x: pageScroll.width - width
                height: pageScroll.availableHeight
            }

            ColumnLayout {
                id: form
                width: pageScroll.availableWidth
                spacing: 10

                // The margins as spacers, so the scrolled height includes them.
                Item { Layout.preferredHeight: 6 }

                Text {
                    Layout.leftMargin: 16
                    text: qsTr("UDS 诊断")
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.pageTitle
                    font.bold: true
                    color: window.textColor
                }

                Text {
                    objectName: "udsHelpText"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    text: qsTr("经典 CAN · ISO-TP 普通寻址 · 当前连接通道\n支持 11/29 位 ID、单帧及多帧收发；填写 UDS 载荷，无需手动添加 PCI。填充字节为 00。")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Palette.fontSize.body
                    lineHeight: 1.2
                    color: window.txColor
                }

                GridLayout {
                    id: udsFieldGrid
                    objectName: "udsFieldGrid"
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 8
                    enabled: !udsDiagnosticView.busy

                    Text {
                        text: qsTr("请求 ID（HEX）")
                        textFormat: Text.PlainText
                        font.pixelSize: Palette.fontSize.body
                        color: window.textColor
                    }
                    WorkbenchTextField {
                        id: tx
                        objectName: "tx"
                        Layout.preferredWidth: 200
                        text: "7E0"
                    }
                    Text {
                        text: qsTr("响应 ID（HEX）")
                        textFormat: Text.PlainText
                        font.pixelSize: Palette.fontSize.body
                        color: window.textColor
                    }
                    WorkbenchTextField {
                        id: rx
                        objectName: "rx"
                        Layout.preferredWidth: 200
                        text: "7E8"
                    }
                    Text {
                        text: qsTr("帧格式")
                        textFormat: Text.PlainText
                        font.pixelSize: Palette.fontSize.body
                        color: window.textColor
                    }
                    WorkbenchComboBox {
                        id: format
                        objectName: "format"
                        Layout.preferredWidth: 200
                        translationContext: "UdsDiagnosticView"
                        model: udsDiagnosticView.formatModel
                        currentIndex: 0
                    }
                    Text {
                        text: qsTr("响应超时（ms）")
                        textFormat: Text.PlainText
                        font.pixelSize: Palette.fontSize.body
                        color: window.textColor
                    }
                    WorkbenchSpinBox {
                        id: timeout
                        objectName: "timeout"
                        Layout.preferredWidth: 200
                        from: 100
                        to: 10000
                        stepSize: 100
                        value: 1000
                        editable: true
                        // Plain digits: no group separator in a count or a time.
                        textFromValue: function(value) { return String(value) }
                        valueFromText: function(text) { var typed = Page.parseCount(text); return isNaN(typed) ? value : typed }
                    }
                }

                Flow {
                    id: udsShortcutRow
                    objectName: "udsShortcutRow"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 8
                    enabled: !udsDiagnosticView.busy

                    WorkbenchButton {
                        id: udsShortcut10
                        objectName: "udsShortcut10"
                        text: qsTr("10 会话控制")
                        onClicked: payload.text = "10 03"
                    }
                    WorkbenchButton {
                        id: udsShortcut22
                        objectName: "udsShortcut22"
                        text: qsTr("22 读取 DID")
                        onClicked: payload.text = "22 F1 90"
                    }
                    WorkbenchButton {
                        id: udsShortcut19
                        objectName: "udsShortcut19"
                        text: qsTr("19 读取 DTC")
                        onClicked: payload.text = "19 02 FF"
                    }
                    WorkbenchButton {
                        id: udsShortcut14
                        objectName: "udsShortcut14"
                        text: qsTr("14 清除 DTC")
                        onClicked: payload.text = "14 FF FF FF"
                    }
                    WorkbenchButton {
                        id: udsShortcut3E
                        objectName: "udsShortcut3E"
                        text: qsTr("3E 会话保持")
                        onClicked: payload.text = "3E 00"
                    }
                }

                ScrollView {
                    id: payloadScroll
                    objectName: "payloadScroll"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.preferredHeight: 85
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    ScrollBar.vertical: WorkbenchScrollBar {
                        parent: payloadScroll
                        x: payloadScroll.width - width
                        height: payloadScroll.availableHeight
                    }

                    WorkbenchTextArea {
                        id: payload
                        objectName: "payload"
                        text: "22 F1 90"
                        font.family: Faces.typedFontFamily()
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        readOnly: udsDiagnosticView.busy
                    }
                }

                Flow {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 8

                    WorkbenchButton {
                        id: udsSendButton
                        objectName: "udsSendButton"
                        role: "primary"
                        text: qsTr("发送请求")
                        enabled: UsbBackend.isConnected && !UsbBackend.isCanFd && !Workbench.udsBusy
                                 && !Workbench.scriptRunning
                        onClicked: udsDiagnosticView.sendRequest()
                    }
                    WorkbenchButton {
                        id: udsCancelButton
                        objectName: "udsCancelButton"
                        role: "danger"
                        text: qsTr("取消")
                        enabled: Workbench.udsBusy
                        onClicked: Workbench.cancelRequest()
                    }
                    WorkbenchButton {
                        id: udsClearLogButton
                        objectName: "udsClearLogButton"
                        text: qsTr("清空日志")
                        onClicked: logs.clear()
                    }
                }

                Text {
                    id: udsStatusText
                    objectName: "udsStatusText"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    text: Workbench.udsBusy ? qsTr("等待 ECU 响应…")
                        : !UsbBackend.isConnected ? qsTr("请先连接设备")
                        : UsbBackend.isCanFd ? qsTr("请切换至经典 CAN 模式")
                        : qsTr("就绪 · 快捷服务只填充载荷，点击发送请求执行")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Palette.fontSize.body
                    color: window.txColor
                }

                Rectangle {
                    objectName: "udsLogPanel"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.preferredHeight: 200
                    radius: Palette.radius.control
                    color: window.bgColor
                    border.width: 1
                    border.color: udsDiagnosticView.neutral.border

                    ListView {
                        id: logView
                        objectName: "logView"
                        anchors.fill: parent
                        anchors.margins: 6
                        clip: true
                        model: logs
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: WorkbenchScrollBar {}

                        delegate: Text {
                            required property string line
                            width: ListView.view.width - 10
                            text: line
                            textFormat: Text.PlainText
                            wrapMode: Text.WrapAnywhere
                            font.family: Faces.typedFontFamily()
                            font.pixelSize: Palette.fontSize.body
                            color: window.textColor
                        }
                    }
                }

                Item { Layout.preferredHeight: 6 }
            }
        }
    }
}
