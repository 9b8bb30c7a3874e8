import QtQuick
import QtQuick.Controls
import "../palette.js" as Palette

// What the export button offers in the grouped view: the whole trace or the grouped results.
Menu {
    id: traceExportMenu

    // true: only the grouped view's current results.
    signal exportRequested(bool aggregateOnly)

    onAboutToShow: currentIndex = 0
    background: Rectangle {
        implicitWidth: 180
        color: window.panelColor
        radius: Palette.radius.control
        border.width: 1
        border.color: window.surfaces.popupBorder
    }
    delegate: MenuItem {
        id: exportItem
        hoverEnabled: true
        contentItem: Text {
            text: exportItem.text
            font.pixelSize: Palette.fontSize.field
            color: window.textColor
            verticalAlignment: Text.AlignVCenter
            leftPadding: 4
        }
        background: Rectangle {
            color: exportItem.highlighted ? window.surfaces.hover : "transparent"
            radius: Palette.radius.control
        }
    }
    Action {
        objectName: "exportFullTrace"
        text: qsTranslate("Main", "完整报文")
        onTriggered: traceExportMenu.exportRequested(false)
    }
    Action {
        objectName: "exportGroupedResults"
        text: qsTranslate("Main", "当前聚合结果")
        onTriggered: traceExportMenu.exportRequested(true)
    }
}
