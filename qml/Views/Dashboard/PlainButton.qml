import QtQuick
import QtQuick.Controls.Basic
import "../../palette.js" as Palette

// A plain button of the dashboard: quiet face, border, text in the page's colours.
Button {
    id: plain

    required property var theme
    property int fontSize: Palette.fontSize.body
    property bool boldText: false

    hoverEnabled: true
    implicitHeight: 30
    contentItem: Text {
        text: plain.text
        textFormat: Text.PlainText
        font.pixelSize: plain.fontSize
        font.bold: plain.boldText
        color: plain.enabled ? plain.theme.textColor : plain.theme.txColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: Palette.radius.control
        color: plain.hovered || plain.pressed ? plain.theme.btnHoverColor : plain.theme.btnNormalColor
        border.width: 1
        border.color: plain.theme.borderColor
    }
}
