import QtQuick
import QtQuick.Controls
import "../palette.js" as Palette

// A tool tip that never renders outside text as rich text.
ToolTip {
    id: plainTip
    delay: 400
    contentItem: Text {
        text: plainTip.text
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.body
        color: window.textColor
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: window.panelColor
        border.width: 1
        border.color: window.surfaces.popupBorder
        radius: Palette.radius.control
    }
}
