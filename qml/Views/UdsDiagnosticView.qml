import QtQuick

// Stands in for the UDS page until it is built.
Item {
    objectName: "udsDiagnosticView"

    Text {
        anchors.centerIn: parent
        text: "UdsDiagnosticView"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: typeof window !== "undefined" && window.txColor !== undefined ? window.txColor : "#8B949E"
    }
}
