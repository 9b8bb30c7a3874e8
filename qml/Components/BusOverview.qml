import QtQuick

// Stands in for the bus overview of the side menu until it is built; it reads the device
// manager and the window's palette itself.
Item {
    objectName: "busOverview"
    implicitHeight: 120

    Text {
        anchors.centerIn: parent
        text: "BusOverview"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: typeof window !== "undefined" && window.txColor !== undefined ? window.txColor : "#8B949E"
    }
}
