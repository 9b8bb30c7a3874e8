import QtQuick
import QtQuick.Controls
import "../palette.js" as Palette

// A check box in the window's palette.
CheckBox {
    id: themedCheck
    font.pixelSize: Palette.fontSize.field
    spacing: 10
    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: themedCheck.leftPadding
        y: themedCheck.topPadding + (themedCheck.availableHeight - height) / 2
        radius: Palette.radius.tight
        color: themedCheck.checked ? window.primaryBlue : window.bgColor
        border.width: 1
        border.color: themedCheck.checked ? window.primaryBlue : window.surfaces.inputBorder
        Text {
            anchors.centerIn: parent
            visible: themedCheck.checked
            text: "✓"
            font.pixelSize: Palette.fontSize.body
            font.bold: true
            color: Palette.fixed.onAccent
        }
    }
    contentItem: Text {
        text: themedCheck.text
        font: themedCheck.font
        color: window.textColor
        verticalAlignment: Text.AlignVCenter
        leftPadding: themedCheck.indicator.width + themedCheck.spacing
        elide: Text.ElideRight
    }
}
