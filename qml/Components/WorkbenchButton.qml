import QtQuick
import "../palette.js" as Palette
import QtQuick.Controls.Basic
import "controlfaces.js" as Faces

// The shared push button: "normal" is quiet, any other role ("primary", "danger") an accent.
Button {
    id: control

    property string role: "normal"
    property color accent: Faces.buttonAccent(role, window.primaryBlue)
    readonly property bool accentButton: Faces.isAccent(role)

    implicitHeight: 30
    implicitWidth: Math.max(80, implicitContentWidth + 24)
    padding: 6
    horizontalPadding: 12
    hoverEnabled: true
    // A click does not leave the keyboard on the button, so a later Space or Enter cannot press
    // it again; Tab still reaches it.
    focusPolicy: Qt.TabFocus

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.body
        font.bold: control.accentButton
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: Faces.buttonLabelColor(control.enabled, control.role, window.textColor, window.txColor)
    }

    background: Rectangle {
        radius: Palette.radius.control
        border.width: 1
        border.color: Faces.buttonBorder(control.enabled, control.role, control.visualFocus,
                                         window.currentTheme, control.accent, window.primaryBlue)
        color: Faces.buttonFace(control.enabled, control.role, control.pressed, control.hovered,
                                window.currentTheme, control.accent)
    }
}
