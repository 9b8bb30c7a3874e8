import QtQuick

// Stands in for the script sender page until it is built.
Item {
    objectName: "scriptSendView"

    Text {
        anchors.centerIn: parent
        text: "ScriptSendView"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: typeof window !== "undefined" && window.txColor !== undefined ? window.txColor : "#8B949E"
    }
}
