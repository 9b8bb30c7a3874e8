import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import "../../palette.js" as Palette

// One of the two bus modes.
RadioButton {
    id: radio

    required property color textColor
    required property color txColor
    required property color accentColor

    spacing: 6
    padding: 0
    indicator: Rectangle {
        x: radio.leftPadding
        y: (radio.height - height) / 2
        implicitWidth: 16
        implicitHeight: 16
        radius: Palette.radius.panel
        color: "transparent"
        border.width: 1.5
        border.color: radio.checked ? radio.accentColor : radio.txColor
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: Palette.radius.control
            color: radio.accentColor
            visible: radio.checked
        }
    }
    contentItem: Text {
        leftPadding: radio.indicator.width + radio.spacing
        text: radio.text
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.body
        color: radio.textColor
        verticalAlignment: Text.AlignVCenter
    }
}
