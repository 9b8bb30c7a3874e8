import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../../palette.js" as Palette

// The device dialog's footer: the status hint, Close, the fill button of a detection and the
// action button. The hint stands beside the buttons, or on a line of its own above them
// when it would need more than two lines there.
GridLayout {
    id: footer

    required property string hintText
    required property bool fillShown
    required property bool fillEnabled
    required property string fillText
    required property string actionText
    required property bool actionEnabled
    required property bool actionDanger
    required property color txColor
    required property color primaryBlue
    required property color dangerColor
    required property color onAccentColor

    readonly property real hintRoom: width - closeButton.width - (fillButton.visible ? fillButton.width
                                                                                     + columnSpacing : 0)
                                     - actionButton.width - 2 * columnSpacing
    readonly property bool stacked: hintMetrics.advanceWidth > 2 * hintRoom
    // The room the footer asks of the dialog: one row of buttons, or the hint above them.
    readonly property real neededHeight: stacked ? hint.implicitHeight + 32 + rowSpacing + 24 : 76

    signal closeRequested()
    signal fillRequested()
    signal actionRequested()

    columns: 4
    columnSpacing: 12
    rowSpacing: 8

    TextMetrics {
        id: hintMetrics

        font: hint.font
        text: hint.text
    }

    Text {
        id: hint

        objectName: "connectionStatusHint"
        Layout.row: 0
        Layout.column: 0
        Layout.columnSpan: footer.stacked ? 4 : 1
        Layout.fillWidth: true
        Layout.fillHeight: !footer.stacked
        text: footer.hintText
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.body
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        color: footer.txColor
    }

    Item {
        Layout.row: 1
        Layout.column: 0
        Layout.fillWidth: true
        visible: footer.stacked
    }

    WorkbenchButton {
        id: closeButton

        objectName: "closeDeviceDialog"
        Layout.row: footer.stacked ? 1 : 0
        Layout.column: 1
        Layout.preferredWidth: Math.max(65, implicitWidth)
        Layout.preferredHeight: 32
        text: qsTranslate("ConnectDialog", "关闭")
        onClicked: footer.closeRequested()
    }

    WorkbenchButton {
        id: fillButton

        objectName: "fillDetectedBaud"
        Layout.row: footer.stacked ? 1 : 0
        Layout.column: 2
        Layout.preferredHeight: 32
        visible: footer.fillShown
        enabled: footer.fillEnabled
        text: footer.fillText
        onClicked: footer.fillRequested()
    }

    Button {
        id: actionButton

        objectName: "connectionAction"
        Layout.row: footer.stacked ? 1 : 0
        Layout.column: 3
        Layout.preferredWidth: Math.max(100, implicitContentWidth + 24)
        Layout.preferredHeight: 32
        enabled: footer.actionEnabled
        text: footer.actionText
        onClicked: footer.actionRequested()
        contentItem: Text {
            text: actionButton.text
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            font.bold: true
            color: footer.onAccentColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: Palette.radius.control
            color: footer.actionDanger ? footer.dangerColor : footer.primaryBlue
            opacity: actionButton.enabled ? 1 : 0.5
        }
    }
}
