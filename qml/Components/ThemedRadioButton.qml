import QtQuick
import QtQuick.Controls
import "../palette.js" as Palette

// A radio button in the window's palette.
RadioButton {
    id: themedRadio
    font.pixelSize: Palette.fontSize.field
    spacing: 10
    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: themedRadio.leftPadding
        y: themedRadio.topPadding + (themedRadio.availableHeight - height) / 2
        radius: width / 2
        color: window.bgColor
        border.width: 1
        border.color: themedRadio.checked ? window.primaryBlue : window.surfaces.inputBorder
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: width / 2
            visible: themedRadio.checked
            color: window.primaryBlue
        }
    }
    contentItem: Text {
        text: themedRadio.text
        font: themedRadio.font
        color: window.textColor
        verticalAlignment: Text.AlignVCenter
        leftPadding: themedRadio.indicator.width + themedRadio.spacing
        elide: Text.ElideRight
    }
}
