import QtQuick
import "../palette.js" as Palette
import QtQuick.Controls.Basic
import "controlfaces.js" as Faces

ScrollBar {
    id: control

    padding: 2

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: Palette.radius.tight
        color: Faces.scrollHandleColor(control.pressed, window.primaryBlue, window.txColor)
        opacity: Faces.scrollHandleOpacity(control.size, control.active, control.hovered)
    }

    background: Item {}
}
