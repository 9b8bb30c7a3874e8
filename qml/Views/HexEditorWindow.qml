import QtQuick

// Stands in for the hex data editor until it is built.
Item {
    objectName: "hexEditorWindow"

    Text {
        anchors.centerIn: parent
        text: "HexEditorWindow"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: typeof window !== "undefined" && window.txColor !== undefined ? window.txColor : "#8B949E"
    }
}
