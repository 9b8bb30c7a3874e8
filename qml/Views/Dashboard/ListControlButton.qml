import QtQuick
import QtQuick.Controls.Basic
import "../../palette.js" as Palette

// A control-column button of the send lists: Send All on the accent, Stop and Clear quiet
// with a red hover.
Button {
    id: control

    required property var theme
    property bool accentFace: false
    property string glyph: ""
    readonly property color labelColour: !enabled ? theme.txColor
                                         : accentFace ? theme.onAccentColor
                                         : hovered ? theme.dangerHoverColor : theme.textColor

    hoverEnabled: true
    implicitHeight: 28
    contentItem: Row {
        spacing: 3
        Item { width: Math.max(0, (control.availableWidth - iconText.width - labelText.width - 3) / 2); height: 1 }
        Text {
            id: iconText
            text: control.glyph
            font.pixelSize: Palette.fontSize.caption
            color: control.labelColour
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: labelText
            text: control.text
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.small
            font.bold: true
            color: control.labelColour
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: Palette.radius.control
        color: control.accentFace
               ? (!control.enabled ? control.theme.panelBorderColor
                  : control.pressed ? Qt.darker(control.theme.primaryBlue, 1.2)
                  : control.hovered ? Qt.lighter(control.theme.primaryBlue, 1.2) : control.theme.primaryBlue)
               : (control.hovered ? control.theme.btnHoverColor : control.theme.btnNormalColor)
        border.width: control.accentFace ? 0 : 1
        border.color: control.hovered ? control.theme.dangerHoverColor : control.theme.borderColor
    }
}
