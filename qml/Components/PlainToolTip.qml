import QtQuick
import QtQuick.Controls

// A tool tip that never renders outside text as rich text.
ToolTip {
    id: plainTip
    delay: 400
    contentItem: Text {
        text: plainTip.text
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: window.textColor
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: window.panelColor
        border.width: 1
        border.color: window.surfaces.popupBorder
        radius: 4
    }
}
