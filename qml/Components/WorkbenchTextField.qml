import QtQuick
import QtQuick.Controls.Basic
import "controlfaces.js" as Faces

TextField {
    id: control

    implicitHeight: 30
    padding: 6
    selectByMouse: true
    font.family: Faces.typedFontFamily()
    font.pixelSize: 13
    color: Faces.fieldTextColor(enabled, window.textColor, window.txColor)
    placeholderTextColor: Faces.fixedColours(window.currentTheme).placeholder
    selectionColor: window.primaryBlue
    selectedTextColor: "#FFFFFF"

    background: Rectangle {
        implicitWidth: 200
        radius: 4
        color: window.bgColor
        border.width: 1
        border.color: Faces.fieldBorder(control.activeFocus, window.currentTheme, window.primaryBlue)
    }
}
