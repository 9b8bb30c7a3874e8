import QtQuick
import QtQuick.Layouts
import "../../palette.js" as Palette

// One cell of the detection results, a third of the row.
Text {
    property bool strong: false

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    textFormat: Text.PlainText
    font.pixelSize: Palette.fontSize.body
    font.bold: strong
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    wrapMode: Text.Wrap
}
