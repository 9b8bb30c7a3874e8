import QtQuick
import "../palette.js" as Palette
import QtQuick.Controls.Basic
import "controlfaces.js" as Faces

// No scrolling of its own: pages put it in a ScrollView with WorkbenchScrollBars.
TextArea {
    id: control

    padding: 10
    selectByMouse: true
    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
    font.family: Faces.typedFontFamily()
    font.pixelSize: Palette.fontSize.field
    color: Faces.fieldTextColor(enabled, window.textColor, window.txColor)
    placeholderTextColor: window.txColor
    selectionColor: window.primaryBlue
    selectedTextColor: Palette.fixed.onAccent

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        radius: Palette.radius.control
        color: window.bgColor
        border.width: 1
        border.color: Faces.fieldBorder(control.activeFocus, window.currentTheme, window.primaryBlue)
    }
}
