import QtQuick

// Stands in for the live chart page until it is built; the host binds exactly this interface.
Item {
    id: root
    objectName: "realtimeChartView"
    required property color panelColor
    required property color txColor
    required property color successGreen
    property int currentTheme: 0

    Text {
        anchors.centerIn: parent
        text: "RealtimeChartView"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: root.txColor
    }
}
