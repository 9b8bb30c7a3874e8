import QtQuick
import QtQuick.Controls.Basic
import brivet
import "../../palette.js" as Palette

// A button of the DBC page: plain, primary (filled) or stop (red under the pointer).
Button {
    id: pageButton
    required property DbcLook look
    property bool primary: false
    property bool stop: false
    implicitHeight: 30
    font.pixelSize: Palette.fontSize.body
    font.bold: primary
    hoverEnabled: true
    contentItem: Text {
        text: pageButton.text
        font: pageButton.font
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: pageButton.primary ? (pageButton.enabled ? Palette.fixed.onAccent : pageButton.look.txColor)
             : !pageButton.enabled ? pageButton.look.txColor
             : pageButton.stop && pageButton.hovered ? pageButton.look.dangerColor : pageButton.look.textColor
    }
    background: Rectangle {
        radius: Palette.radius.chip
        color: pageButton.primary ? (pageButton.enabled ? (pageButton.hovered ? Qt.lighter(window.primaryBlue, 1.12)
                                                                              : window.primaryBlue)
                                                        : pageButton.look.buttonFace)
             : pageButton.hovered && pageButton.enabled ? pageButton.look.buttonHover : pageButton.look.buttonFace
        border.width: 1
        border.color: pageButton.stop && pageButton.hovered && pageButton.enabled ? pageButton.look.dangerColor
                    : pageButton.primary && pageButton.enabled ? window.primaryBlue : pageButton.look.borderColor
        opacity: pageButton.enabled ? 1 : 0.6
    }
}
