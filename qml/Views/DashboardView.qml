import QtQuick

// Stands in for the dashboard page until it is built; the host binds exactly this interface.
Item {
    id: root
    objectName: "dashboardView"
    required property color panelColor
    required property color textColor
    required property color primaryBlue
    required property color successGreen
    required property color rxColor
    required property color txColor
    required property color extColor
    property var messageModel: null
    property bool aggregateMode: false
    property var aggregateTrace: null

    signal connectionRequired()

    Text {
        anchors.centerIn: parent
        text: "DashboardView"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: root.txColor
    }
}
