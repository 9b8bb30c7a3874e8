import QtQuick
import QtQuick.Controls

// Stands in for the bus diagnostic popup until it is built.
Popup {
    objectName: "canDiagnosticDialog"
    width: 480
    height: 360
    modal: true
    anchors.centerIn: Overlay.overlay

    Text {
        anchors.centerIn: parent
        text: "CanDiagnosticDialog"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: typeof window !== "undefined" && window.txColor !== undefined ? window.txColor : "#8B949E"
    }
}
