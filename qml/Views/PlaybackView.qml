import QtQuick

// Stands in for the playback page until it is built.
Item {
    objectName: "playbackView"

    Text {
        anchors.centerIn: parent
        text: "PlaybackView"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: typeof window !== "undefined" && window.txColor !== undefined ? window.txColor : "#8B949E"
    }
}
