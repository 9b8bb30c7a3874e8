import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import "../../palette.js" as Palette

// One tab of the device dialog, as wide as its bold label so that selecting a tab never
// moves the others.
Button {
    id: tab

    required property bool selected
    required property color textColor
    required property color txColor
    required property color borderColor
    required property color btnNormalColor
    required property color btnHoverColor

    implicitWidth: boldLabel.advanceWidth + 20
    implicitHeight: 32
    hoverEnabled: true

    TextMetrics {
        id: boldLabel

        font.pixelSize: Palette.fontSize.body
        font.bold: true
        text: tab.text
    }
    contentItem: Text {
        text: tab.text
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.body
        font.bold: tab.selected
        color: tab.enabled || tab.selected ? tab.textColor : tab.txColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: Palette.radius.control
        color: tab.selected ? tab.btnNormalColor : (tab.hovered && tab.enabled ? tab.btnHoverColor : "transparent")
        border.width: tab.selected ? 1 : 0
        border.color: tab.borderColor
    }
}
