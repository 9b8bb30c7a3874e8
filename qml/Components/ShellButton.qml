import QtQuick
import QtQuick.Controls
import "../mainwindow.js" as Shell
import "../palette.js" as Palette

// Buttons of the popups: neutral (close), secondary (check again, browse, cancel),
// green action and primary.
Button {
    id: shellButton
    property string kind: "neutral"
    readonly property bool accent: kind === "green" || kind === "primary"
    implicitHeight: 32
    horizontalPadding: 6
    hoverEnabled: true
    font.pixelSize: Palette.fontSize.body
    font.bold: accent
    background: Rectangle {
        radius: Palette.radius.control
        color: {
            if (!shellButton.enabled)
                return window.surfaces.neutralButton
            if (shellButton.kind === "green")
                return shellButton.hovered ? Shell.fixedColours.actionGreenHover : Shell.fixedColours.actionGreen
            if (shellButton.kind === "primary")
                return shellButton.hovered ? Qt.lighter(window.primaryBlue, 1.15) : window.primaryBlue
            if (shellButton.kind === "secondary")
                return shellButton.hovered ? window.surfaces.secondaryHover : window.surfaces.secondaryButton
            return shellButton.hovered ? window.surfaces.secondaryHover : window.surfaces.neutralButton
        }
        border.width: shellButton.kind === "secondary" ? window.surfaces.secondaryBorderWidth
                    : shellButton.kind === "neutral" ? window.surfaces.neutralBorderWidth : 0
        border.color: window.surfaces.secondaryBorder
    }
    contentItem: Text {
        text: shellButton.text
        font: shellButton.font
        color: !shellButton.enabled ? window.txColor : shellButton.accent ? Palette.fixed.onAccent : window.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
