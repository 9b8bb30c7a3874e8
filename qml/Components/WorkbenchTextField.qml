import QtQuick
import "../palette.js" as Palette
import QtQuick.Controls.Basic
import "controlfaces.js" as Faces

TextField {
    id: control

    implicitHeight: 30
    padding: 6
    selectByMouse: true
    font.family: Faces.typedFontFamily()
    font.pixelSize: Palette.fontSize.field
    color: Faces.fieldTextColor(enabled, window.textColor, window.txColor)
    placeholderTextColor: Faces.fixedColours(window.currentTheme).placeholder
    selectionColor: window.primaryBlue
    selectedTextColor: Palette.fixed.onAccent

    background: Rectangle {
        implicitWidth: 200
        radius: Palette.radius.control
        color: window.bgColor
        border.width: 1
        border.color: Faces.fieldBorder(control.activeFocus, window.currentTheme, window.primaryBlue)
    }
}
