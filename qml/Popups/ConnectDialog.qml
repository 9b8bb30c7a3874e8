import QtQuick
import QtQuick.Controls

// Stands in for the connection dialog until it is built; the host opens it and hands it
// the results of a bit-rate scan.
Popup {
    id: root
    objectName: "connectDialog"
    required property color panelColor
    required property color primaryBlue
    required property color textColor
    required property color successGreen
    required property color txColor

    width: 480
    height: 560
    modal: true
    anchors.centerIn: Overlay.overlay
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function appendScanResult(baud, status) {
    }

    background: Rectangle {
        color: root.panelColor
        border.color: root.txColor
        radius: 6
    }

    Text {
        anchors.centerIn: parent
        text: "ConnectDialog"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: root.textColor
    }
}
