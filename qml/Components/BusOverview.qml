import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "controlfaces.js" as Faces
import "../palette.js" as Palette

// The adapter's bus health at the foot of the side menu: the 120-ohm termination switch,
// bus state, error counters, the last protocol error and the five busiest identifiers, with
// the detailed popup. Everything is bound to "UsbBackend" and follows it live; without it
// the card shows the disconnected state.
Frame {
    id: card
    objectName: "busOverview"

    readonly property bool backendPresent: typeof UsbBackend !== "undefined" && UsbBackend !== null
    readonly property var currentStats: backendPresent && UsbBackend.stats ? UsbBackend.stats : null
    readonly property bool lightTheme: window.currentTheme === 1
    readonly property var colours: Palette.lightOrDark(window.currentTheme).busCard
    readonly property color borderColor: colours.borderColor
    readonly property color inactiveColor: colours.inactiveColor
    readonly property var diagnostic: backendPresent && UsbBackend.canDiagnosticStatus !== undefined
                                      ? UsbBackend.canDiagnosticStatus : null
    readonly property bool connected: backendPresent && UsbBackend.isConnected
    readonly property bool hasDiagnostic: connected && diagnostic !== null && diagnostic !== undefined
                                          && diagnostic.received === true
    readonly property bool terminationOn: backendPresent && UsbBackend.terminalResistorEnabled
    readonly property var busStateValue: hasDiagnostic ? diagnostic.bus_state : undefined
    readonly property string busStateText: {
        if (!connected)
            return qsTr("未连接")
        if (!hasDiagnostic)
            return qsTr("等待上报")
        switch (Number(busStateValue)) {
        case 0: return qsTr("正常")
        case 1: return qsTr("告警")
        case 2: return qsTr("被动错误")
        case 3: return qsTr("离线")
        }
        return qsTr("状态未知")
    }
    readonly property color busStateColor: {
        if (!connected || !hasDiagnostic)
            return window.txColor
        const state = Number(busStateValue)
        if (state >= 2)
            return colours.errorColor
        if (state === 1)
            return colours.warningColor
        return window.successGreen
    }
    readonly property bool hasLastError: hasDiagnostic && diagnostic.last_error_code !== undefined
                                         && Number(diagnostic.last_error_code) !== 0
    readonly property var top5: currentStats && currentStats.top5List ? currentStats.top5List : []

    function recentErrorText() {
        if (!hasDiagnostic || diagnostic.last_error_code === undefined)
            return qsTr("未上报")
        const code = Number(diagnostic.last_error_code)
        switch (code) {
        case 0: return qsTr("无")
        case 1: return qsTr("位填充错误")
        case 2: return qsTr("格式错误")
        case 3: return qsTr("ACK错误")
        case 4: return qsTr("隐性位错误")
        case 5: return qsTr("显性位错误")
        case 6: return qsTr("CRC错误")
        case 7: return qsTr("软件设置")
        }
        return qsTr("错误码 ") + code
    }

    function counterText(field) {
        return hasDiagnostic && diagnostic[field] !== undefined ? String(diagnostic[field]) : "—"
    }

    padding: 6

    background: Rectangle {
        color: card.colours.cardColor
        border.width: 1
        border.color: card.colours.cardBorder
        radius: Palette.radius.card
    }

    contentItem: ColumnLayout {
        spacing: 6

        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.topMargin: 2
            Layout.bottomMargin: 2
            text: qsTr("总线概览")
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            font.bold: true
            elide: Text.ElideRight
            color: window.textColor
        }

        // Termination
        // 40 px high; an English label that does not fit the card's width takes a second line.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: Math.max(40, terminationLabel.implicitHeight + 16)
            color: window.panelColor
            radius: Palette.radius.card
            border.width: 1
            border.color: card.borderColor

            RowLayout {
                anchors.fill: parent
                anchors.margins: 8
                spacing: 4

                Text {
                    id: terminationLabel
                    Layout.fillWidth: true
                    text: qsTr("120Ω 终端电阻")
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.small
                    font.bold: true
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: window.textColor
                }

                Text {
                    objectName: "terminalResistorStatusText"
                    text: card.terminationOn ? qsTr("已接入") : qsTr("已断开")
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.caption
                    color: terminationSwitch.enabled && card.terminationOn ? window.successGreen : window.txColor
                }

                Switch {
                    id: terminationSwitch

                    objectName: "terminalResistorSwitch"
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 20
                    padding: 0
                    spacing: 0
                    enabled: card.connected
                    checked: card.terminationOn
                    onToggled: {
                        if (card.backendPresent)
                            UsbBackend.setTerminalResistor(checked)
                    }

                    // The drawing follows the manager's state, not `checked`: the switch moves
                    // only once the manager reports the new state.
                    indicator: Rectangle {
                        objectName: "terminalResistorTrack"
                        implicitWidth: 32
                        implicitHeight: 18
                        y: (terminationSwitch.height - height) / 2
                        radius: height / 2
                        color: !terminationSwitch.enabled ? card.colours.disabledTrack
                                                          : (card.terminationOn ? window.primaryBlue
                                                                                : card.inactiveColor)

                        Rectangle {
                            objectName: "terminalResistorThumb"
                            width: 14
                            height: 14
                            radius: height / 2
                            y: 2
                            x: card.terminationOn ? parent.width - width - 2 : 2
                            color: terminationSwitch.enabled ? card.colours.thumbColor : card.colours.disabledThumb

                            Behavior on x {
                                NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                            }
                        }
                    }
                    contentItem: Item {}

                    Connections {
                        target: card.backendPresent ? UsbBackend : null
                        function onTerminalResistorChanged(enabled) {
                            terminationSwitch.checked = enabled
                        }
                    }
                }
            }
        }

        // Bus state
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: busColumn.implicitHeight + 20
            color: window.panelColor
            radius: Palette.radius.card
            border.width: 1
            border.color: card.borderColor

            ColumnLayout {
                id: busColumn

                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 10
                spacing: 6

                Text {
                    objectName: "busStateSummary"
                    Layout.fillWidth: true
                    text: qsTr("总线状态：") + card.busStateText
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.body
                    font.bold: true
                    wrapMode: Text.Wrap
                    color: card.busStateColor
                }

                // Side by side, or one under the other when three-digit counters do not fit.
                GridLayout {
                    Layout.fillWidth: true
                    columns: txCount.implicitWidth + rxCount.implicitWidth + 6 > busColumn.width ? 1 : 3
                    columnSpacing: 6
                    rowSpacing: 6

                    Text {
                        id: txCount

                        objectName: "busTxErrorCount"
                        text: qsTr("TX错误：") + card.counterText("tx_error_count")
                        textFormat: Text.PlainText
                        font.pixelSize: Palette.fontSize.small
                        color: window.textColor
                    }
                    Item {
                        Layout.fillWidth: true
                        visible: parent.columns === 3
                    }
                    Text {
                        id: rxCount

                        objectName: "busRxErrorCount"
                        text: qsTr("RX错误：") + card.counterText("rx_error_count")
                        textFormat: Text.PlainText
                        font.pixelSize: Palette.fontSize.small
                        color: window.textColor
                    }
                }

                Text {
                    id: errorSummary

                    objectName: "busErrorSummary"
                    Layout.fillWidth: true
                    text: qsTr("最近错误：") + card.recentErrorText()
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.small
                    elide: Text.ElideRight
                    color: card.hasLastError ? card.colours.errorColor : window.txColor

                    HoverHandler { id: errorHover }
                    ToolTip.visible: errorHover.hovered
                    ToolTip.delay: 400
                    ToolTip.text: errorSummary.text
                }

                Button {
                    id: detailsButton

                    objectName: "showCanDiagnosticDetails"
                    Layout.fillWidth: true
                    implicitHeight: 26
                    padding: 0
                    hoverEnabled: true
                    text: qsTr("查看详细诊断 >")
                    onClicked: diagnosticPopup.open()
                    contentItem: Text {
                        text: detailsButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: Palette.fontSize.small
                        color: window.primaryBlue
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    background: Rectangle {
                        radius: Palette.radius.control
                        color: detailsButton.hovered ? card.colours.detailsHover : "transparent"
                    }
                }
            }
        }

        // The five busiest identifiers
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: topColumn.implicitHeight + 20
            color: window.panelColor
            radius: Palette.radius.card
            border.width: 1
            border.color: card.borderColor

            ColumnLayout {
                id: topColumn

                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 10
                spacing: 6

                Text {
                    Layout.fillWidth: true
                    text: qsTr("活跃 ID (TOP 5)")
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.body
                    font.bold: true
                    elide: Text.ElideRight
                    color: window.textColor
                }

                Repeater {
                    model: 5

                    Text {
                        required property int index

                        objectName: "topIdRow" + index
                        Layout.fillWidth: true
                        text: card.top5.length > index ? String(card.top5[index]) : "---  -  0%"
                        textFormat: Text.PlainText
                        font.family: Faces.typedFontFamily()
                        font.pixelSize: Palette.fontSize.small
                        elide: Text.ElideRight
                        color: window.textColor
                    }
                }
            }
        }
    }

    CanDiagnosticDialog {
        id: diagnosticPopup

        diagnostic: card.diagnostic
        connected: card.connected
        busStateText: card.busStateText
        recentErrorText: card.recentErrorText()
        busStateColor: card.busStateColor
    }
}
