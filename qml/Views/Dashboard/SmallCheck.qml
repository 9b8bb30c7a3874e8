import QtQuick
import QtQuick.Controls.Basic
import "../../palette.js" as Palette

// A check box with the small square indicator of the send lists and forms.
CheckBox {
    id: check

    required property var theme
    property int box: 12
    property int labelSize: Palette.fontSize.small

    hoverEnabled: true
    padding: 0
    spacing: 4
    indicator: Rectangle {
        implicitWidth: check.box
        implicitHeight: check.box
        x: 0
        y: (check.height - height) / 2
        radius: check.box > 12 ? Palette.radius.tight : Palette.radius.hairline
        color: check.checked ? check.theme.primaryBlue : "transparent"
        border.width: 1
        border.color: check.checked ? check.theme.primaryBlue : check.theme.txColor
        Text {
            anchors.centerIn: parent
            visible: check.checked
            text: "✔"
            color: check.theme.onAccentColor
            font.pixelSize: check.box > 12 ? Palette.fontSize.caption : 9
        }
    }
    contentItem: Text {
        leftPadding: check.box + 4
        text: check.text
        textFormat: Text.PlainText
        font.pixelSize: check.labelSize
        color: check.enabled ? check.theme.textColor : check.theme.txColor
        verticalAlignment: Text.AlignVCenter
    }
}
