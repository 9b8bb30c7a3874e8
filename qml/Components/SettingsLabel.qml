import QtQuick
import QtQuick.Layouts

// A row label of the settings dialog.
Text {
    font.pixelSize: 13
    color: window.txColor
    Layout.preferredHeight: 32
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
    Layout.maximumWidth: 180
}
