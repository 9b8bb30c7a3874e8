import QtQuick
import QtQuick.Controls
import "../palette.js" as Palette

// The common frame of the application popups.
Popup {
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: window.panelColor
        radius: Palette.radius.panel
        border.width: 1
        border.color: window.surfaces.popupBorder
    }
}
