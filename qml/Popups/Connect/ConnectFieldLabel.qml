import QtQuick
import QtQuick.Layouts
import "../../palette.js" as Palette

// A label of the general settings' form; outside CAN FD mode the data labels are dimmed.
Text {
    required property color textColor
    required property color dimmedColor
    property bool dimmed: false

    // Longer English labels widen the label column rather than being cut.
    Layout.preferredWidth: Math.max(130, implicitWidth)
    Layout.preferredHeight: 30
    textFormat: Text.PlainText
    font.pixelSize: Palette.fontSize.body
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
    color: dimmed ? dimmedColor : textColor
}
