import QtQuick
import QtQuick.Layouts
import "../palette.js" as Palette

// A row label of the settings dialog.
Text {
    font.pixelSize: Palette.fontSize.field
    color: window.txColor
    Layout.preferredHeight: 32
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
    Layout.maximumWidth: 180
}
