import QtQuick
import QtQuick.Controls

// The common frame of the application popups.
Popup {
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: window.panelColor
        radius: 8
        border.width: 1
        border.color: window.surfaces.popupBorder
    }
}
