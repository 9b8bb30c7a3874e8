import QtQuick
import brivet
import "../../palette.js" as Palette

// A titled, bordered panel; what it holds fills the room under the title.
Rectangle {
    id: panel
    required property DbcLook look
    property alias title: groupTitle.text
    default property alias content: groupBody.data
    color: look.panelColor
    radius: Palette.radius.panel
    border.width: 1
    border.color: look.borderColor
    Text {
        id: groupTitle
        x: 10
        y: 6
        // A long English title takes a second line rather than run past the border.
        width: parent.width - 2 * x
        wrapMode: Text.Wrap
        font.pixelSize: Palette.fontSize.field
        font.bold: true
        color: panel.look.textColor
        textFormat: Text.PlainText
    }
    Item {
        id: groupBody
        anchors.fill: parent
        anchors.topMargin: Math.max(28, groupTitle.y + groupTitle.height + 5)
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        anchors.bottomMargin: 6
        clip: true
    }
}
