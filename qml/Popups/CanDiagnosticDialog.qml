import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../palette.js" as Palette

// The adapter's last bus report in detail: bus state, last protocol error with its raw
// code, TEC and REC. The bus overview card binds every property, so the content follows the
// device manager while the popup is open.
Popup {
    id: popup
    objectName: "canDiagnosticDialog"

    property var diagnostic: null
    property bool connected: false
    property string busStateText: qsTr("等待上报")
    property string recentErrorText: qsTr("未上报")
    property color busStateColor: window.txColor
    readonly property bool hasReport: connected && diagnostic !== null && diagnostic !== undefined
                                      && diagnostic.received === true
    readonly property bool lightTheme: window.currentTheme === 1
    readonly property var colours: Palette.lightOrDark(window.currentTheme).diagnostic

    function enumText(field, label) {
        if (!hasReport || diagnostic[field] === undefined)
            return qsTr("未上报")
        return label + "（" + Number(diagnostic[field]) + "）"
    }

    function fieldText(field) {
        if (!hasReport || diagnostic[field] === undefined)
            return qsTr("未上报")
        return String(diagnostic[field])
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(480, parent.width - 32) : 480
    height: parent ? Math.min(330, parent.height - 32) : 330
    padding: 16
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: window.panelColor
        radius: Palette.radius.panel
        border.width: 1
        border.color: popup.colours.borderColor
    }

    component DiagnosticRow: RowLayout {
        id: row

        required property string label
        required property string field
        property string value: ""
        property color valueColor: window.textColor

        Layout.fillWidth: true
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: row.label
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.field
            elide: Text.ElideRight
            color: window.txColor
        }
        Text {
            objectName: "diagValue_" + row.field
            text: row.value
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.field
            color: row.valueColor
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        RowLayout {
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                text: qsTr("CAN 详细诊断")
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.title
                font.bold: true
                elide: Text.ElideRight
                color: window.textColor
            }
            Button {
                id: titleClose

                objectName: "canDiagnosticCloseButton"
                flat: true
                implicitWidth: 30
                hoverEnabled: true
                text: "✕"
                onClicked: popup.close()
                contentItem: Text {
                    text: titleClose.text
                    font.pixelSize: Palette.fontSize.emphasis
                    color: window.textColor
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: Palette.radius.control
                    color: titleClose.hovered ? popup.colours.titleCloseHover : "transparent"
                }
            }
        }

        Text {
            objectName: "canDiagnosticExplanation"
            Layout.fillWidth: true
            text: !popup.connected ? qsTr("设备未连接。")
                                   : (popup.hasReport ? qsTr("显示最近一次 MCU 主动上报的状态，变化时自动更新。")
                                                      : qsTr("尚未收到 MCU 诊断上报。"))
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            wrapMode: Text.Wrap
            color: window.txColor
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: rows.implicitHeight + 24
            color: popup.colours.sectionColor
            border.width: 1
            border.color: popup.colours.sectionBorder
            radius: Palette.radius.chip

            ColumnLayout {
                id: rows

                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 12
                spacing: 12

                DiagnosticRow {
                    label: qsTr("总线状态")
                    field: "bus_state"
                    value: popup.enumText(field, popup.busStateText)
                    valueColor: popup.busStateColor
                }
                DiagnosticRow {
                    label: qsTr("最近协议错误 / 原始码")
                    field: "last_error_code"
                    value: popup.enumText(field, popup.recentErrorText)
                }
                DiagnosticRow {
                    label: qsTr("TX 错误计数 (TEC)")
                    field: "tx_error_count"
                    value: popup.fieldText(field)
                }
                DiagnosticRow {
                    label: qsTr("RX 错误计数 (REC)")
                    field: "rx_error_count"
                    value: popup.fieldText(field)
                }
            }
        }

        Text {
            Layout.fillWidth: true
            text: qsTr("总线状态：0 正常 · 1 告警 · 2 被动错误 · 3 离线")
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.small
            wrapMode: Text.Wrap
            color: window.txColor
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Text {
                Layout.fillWidth: true
                text: qsTr("TEC / REC 是硬件错误计数，不代表失败帧数。")
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.small
                wrapMode: Text.Wrap
                color: window.txColor
            }
            Button {
                id: closeButton

                objectName: "canDiagnosticClose"
                implicitWidth: 72
                hoverEnabled: true
                text: qsTr("关闭")
                onClicked: popup.close()
                contentItem: Text {
                    text: closeButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.body
                    color: window.textColor
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: Palette.rowHeight.control
                    radius: Palette.radius.control
                    color: closeButton.hovered ? popup.colours.buttonHoverColor : popup.colours.buttonColor
                    border.width: 1
                    border.color: popup.colours.buttonBorder
                }
            }
        }
    }
}
