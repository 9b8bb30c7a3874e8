import QtQuick

// Stands in for the DBC page until it is built; the host binds exactly this interface.
Item {
    id: root
    objectName: "dbcParserView"
    required property color panelColor
    required property color txColor
    required property color successGreen

    signal statusMessage(string message)

    Text {
        anchors.centerIn: parent
        text: "DbcParserView"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: root.txColor
    }
}
