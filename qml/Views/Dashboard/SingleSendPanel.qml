import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../dashboard.js" as Dash
import "../../palette.js" as Palette

// The single-frame panel: the form row, the increment boxes, the burst's count and interval,
// its elapsed time, Send and Stop. Send while disconnected shows the hint and asks the window
// to point at the connection.
ColumnLayout {
    id: panel

    required property var theme
    required property var backend
    required property bool fdSendMode
    required property bool narrow
    required property bool english
    readonly property bool connected: backend !== null && backend.isConnected
    property alias form: singleForm

    signal connectionRequired()
    signal hexEditorRequested(var field)

    function showConnectionHint() {
        sendConnectionHint.close()
        sendConnectionHint.open()
    }

    function send() {
        if (!connected) {
            showConnectionHint()
            connectionRequired()
            return
        }
        var norm = backend.formatCanFrameInput(singleForm.idText, singleForm.isExt(), singleForm.isRtr(),
                                               singleForm.lengthValue(), singleForm.dataText)
        singleForm.takeNormalised(norm)
        var burst = Dash.burstRequest(norm, {
            incrementId: incIdBox.checked, incrementData: incDataBox.checked, count: singleSendCount.text,
            interval: singleSendInterval.text, brs: fdSendMode && singleForm.brs
        })
        backend.startBurstSend(burst.idHex, burst.isExt, burst.isRtr, burst.dlc, burst.dataHex, burst.incrementId,
                               burst.incrementData, burst.count, burst.interval, burst.brs)
    }

    // A trace row's frame into the form: its identifier and format always, the rest unless
    // it is a remote frame the CAN FD form cannot send.
    function takeTarget(target) {
        singleForm.setIdText(Dash.stripHexPrefix(target.canId))
        singleForm.setFormat(target.isExt)
        if (Dash.remoteRefused(fdSendMode, target.isRtr))
            return
        singleForm.setType(target.isRtr)
        singleForm.brs = false
        singleForm.selectedLength = Dash.lengthEntry(singleForm.lengths, target.dlc)
        singleForm.setDataText(target.dataHex)
        if (backend) {
            var norm = backend.formatCanFrameInput(singleForm.idText, target.isExt, target.isRtr,
                                                   singleForm.lengthValue(), singleForm.dataText)
            singleForm.takeNormalised(norm)
        }
    }

    spacing: 8

    Connections {
        target: panel.backend
        ignoreUnknownSignals: true
        function onConnectionStateChanged(connected) {
            if (!connected)
                singleForm.brs = false
        }
    }

    SendFormRow {
        id: singleForm
        theme: panel.theme
        fdSendMode: panel.fdSendMode
        narrow: panel.narrow
        kind: 0
        initialId: "0123"
        initialData: "00 00 00 00 00 00 00 00"
        onHexEditorRequested: function(field) { panel.hexEditorRequested(field) }
    }

    // 8 px apart on a narrow page would leave the English row 10 px wider than the
    // panel at 1024 px; 6 px hold it.
    RowLayout {
        Layout.fillWidth: true
        spacing: panel.narrow ? (panel.english ? 6 : 8) : 12

        SmallCheck {
            id: incIdBox
            objectName: "singleIncrementId"
            theme: panel.theme
            box: 14
            labelSize: Palette.fontSize.body
            text: qsTranslate("DashboardView", "ID 递增")
        }
        SmallCheck {
            id: incDataBox
            objectName: "singleIncrementData"
            theme: panel.theme
            box: 14
            labelSize: Palette.fontSize.body
            text: qsTranslate("DashboardView", "数据递增")
            enabled: singleForm.dataShown
        }
        Rectangle {
            width: 1
            height: 16
            color: panel.theme.borderColor
        }
        Text {
            text: qsTranslate("DashboardView", "发送次数:")
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            color: panel.theme.txColor
        }
        SendField {
            id: singleSendCount
            objectName: "singleSendCount"
            theme: panel.theme
            text: "1"
            implicitHeight: 28
            validator: IntValidator { bottom: 0; top: 1000000 }
            Layout.preferredWidth: panel.narrow ? 60 : 80
            Layout.preferredHeight: 28
        }
        Text {
            text: qsTranslate("DashboardView", "间隔(ms):")
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            color: panel.theme.txColor
        }
        SendField {
            id: singleSendInterval
            objectName: "singleSendInterval"
            theme: panel.theme
            text: "1"
            implicitHeight: 28
            validator: IntValidator { bottom: 0; top: 60000 }
            Layout.preferredWidth: 50
            Layout.preferredHeight: 28
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "singleSendElapsed"
            // On a narrow page the English row has no room for the prefix; the time alone
            // stands, the prefix in its tool tip.
            readonly property bool bare: panel.narrow && panel.english
            text: (bare ? "" : qsTranslate("DashboardView", "发送耗时 "))
                  + (panel.backend ? panel.backend.burstElapsedText : "00:00:00.000")
            HoverHandler { id: elapsedHover }
            ToolTip.visible: bare && elapsedHover.hovered
            ToolTip.text: qsTranslate("DashboardView", "发送耗时 ")
            textFormat: Text.PlainText
            font.family: panel.theme.monoFamily
            font.pixelSize: Palette.fontSize.small
            color: panel.theme.txColor
        }
        Button {
            id: sendBtn
            objectName: "singleSendButton"
            readonly property bool bursting: panel.backend !== null && panel.backend.isBurstSending
            text: bursting ? qsTranslate("DashboardView", "发送中…") : qsTranslate("DashboardView", "发送 🚀")
            enabled: !bursting
            hoverEnabled: true
            Layout.preferredWidth: 80
            Layout.preferredHeight: 30
            contentItem: Text {
                text: sendBtn.text
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.body
                font.bold: true
                color: sendBtn.enabled ? panel.theme.onAccentColor : panel.theme.txColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: Palette.radius.control
                color: !sendBtn.enabled ? panel.theme.panelBorderColor
                       : sendBtn.pressed ? Qt.darker(panel.theme.primaryBlue, 1.2)
                       : sendBtn.hovered ? Qt.lighter(panel.theme.primaryBlue, 1.2) : panel.theme.primaryBlue
            }
            onClicked: panel.send()

            ToolTip {
                id: sendConnectionHint
                objectName: "sendConnectionHint"
                text: qsTranslate("DashboardView", "设备未连接，请先点击顶部的“连接”")
                timeout: 3000
            }
        }
        Button {
            id: singleStopBtn
            objectName: "singleStopButton"
            text: qsTranslate("DashboardView", "停止 ⏹")
            enabled: sendBtn.bursting
            hoverEnabled: true
            Layout.preferredWidth: 80
            Layout.preferredHeight: 30
            readonly property color face: !enabled ? panel.theme.btnNormalColor
                                          : pressed ? Qt.darker(panel.theme.dangerColor, 1.2)
                                          : hovered ? Qt.lighter(panel.theme.dangerColor, 1.2) : panel.theme.dangerColor
            contentItem: Text {
                text: singleStopBtn.text
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.body
                font.bold: true
                color: singleStopBtn.enabled ? panel.theme.onAccentColor : panel.theme.txColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: Palette.radius.control
                color: singleStopBtn.face
                border.width: 1
                border.color: singleStopBtn.enabled ? singleStopBtn.face : panel.theme.borderColor
            }
            onClicked: {
                if (panel.backend)
                    panel.backend.stopBurstSend(true)
            }
        }
    }
    Item { Layout.fillHeight: true }
}
