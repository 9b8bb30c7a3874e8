import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../mainwindow.js" as Shell
import "../palette.js" as Palette

// A help entry: the icon before the first blank in an 18 px cell, then the label.
Button {
    id: helpButton
    readonly property var parts: Shell.splitHelpText(text)
    Layout.fillWidth: true
    Layout.preferredHeight: 36
    implicitHeight: 36
    flat: true
    hoverEnabled: true
    leftPadding: 10
    background: Rectangle {
        radius: Palette.radius.control
        color: helpButton.hovered ? window.surfaces.hover : "transparent"
    }
    contentItem: Row {
        spacing: 4
        Text {
            width: 18
            height: parent.height
            text: helpButton.parts.icon
            font.pixelSize: Palette.fontSize.field
            color: window.textColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            height: parent.height
            width: helpButton.availableWidth - 22
            text: helpButton.parts.label
            font.pixelSize: Palette.fontSize.field
            color: window.textColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
}

// A trace file dialog. On Linux it is always the toolkit's own dialog; on Windows in
