import QtQuick

// Stands in for the chart settings until it is built.
Item {
    objectName: "rawChartSettings"

    Text {
        anchors.centerIn: parent
        text: "RawChartSettings"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: typeof window !== "undefined" && window.txColor !== undefined ? window.txColor : "#8B949E"
    }
}
