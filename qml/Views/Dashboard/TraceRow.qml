import QtQuick
import QtQuick.Controls.Basic
import "../dashboard.js" as Dash
import "../../palette.js" as Palette

// One row of the trace list: plain texts in fixed columns over the zebra colour; the
// grouped view adds the frame count and shows changed bytes in their highlight.
Rectangle {
    id: traceRow

    required property int index
    required property var seq
    required property var time
    required property var timeFull
    required property var dir
    required property var status
    required property var transferText
    required property var statusHint
    required property var ch
    required property var canId
    required property var type
    required property var dlc
    required property var model
    required property var isExtended
    required property var isRtr
    required property var byteHighlights
    required property var frameCount

    required property var theme
    required property bool aggregateMode
    required property var columnWidths
    required property int columnSpacing
    required property real fixedColumnsWidth
    required property var typeText
    required property bool selected
    readonly property bool highlighted: selected || rowMouse.containsMouse

    signal rowPressed(int button, real x, real y)

    function target() {
        return Dash.targetFromRow({
            time: time, transferText: transferText, ch: ch, canId: canId, type: type, dlc: dlc,
            data: model.data, isExtended: isExtended, isRtr: isRtr
        })
    }

    height: 26
    radius: Palette.radius.control
    // No colour of a row fades. A reused or shifted delegate shows another row, and while the
    // list follows the bus the row under a resting pointer changes with every refresh: a fade
    // of the zebra, hover or selection colour would keep the window drawing all the time.
    color: highlighted ? "transparent" : (index % 2 === 0 ? theme.zebraColor1 : theme.zebraColor2)

    Rectangle {
        objectName: "traceRowHighlight"
        visible: traceRow.highlighted
        anchors.fill: parent
        radius: parent.radius
        color: traceRow.selected ? traceRow.theme.rowSelectedColor : traceRow.theme.rowHoverColor
        border.width: traceRow.selected ? 1 : 0
        border.color: traceRow.theme.rowSelectedBorderColor
    }

    Rectangle {
        visible: traceRow.selected
        x: 2
        width: 3
        height: parent.height - 6
        anchors.verticalCenter: parent.verticalCenter
        radius: 1.5
        color: traceRow.theme.primaryBlue
    }

    MouseArea {
        id: rowMouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: function(mouse) { traceRow.rowPressed(mouse.button, mouse.x, mouse.y) }
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: traceRow.columnSpacing

        Text {
            objectName: "traceRow0"
            width: traceRow.columnWidths[0]
            height: parent.height
            text: Dash.rowNumberText(traceRow.seq)
            textFormat: Text.PlainText
            font.family: traceRow.theme.monoFamily
            font.pixelSize: Palette.fontSize.field
            font.bold: traceRow.selected
            color: traceRow.selected ? traceRow.theme.primaryBlue : traceRow.theme.txColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        Text {
            objectName: "traceRow1"
            width: traceRow.columnWidths[1]
            height: parent.height
            text: traceRow.time !== undefined ? traceRow.time : ""
            textFormat: Text.PlainText
            font.family: traceRow.theme.monoFamily
            font.pixelSize: Palette.fontSize.field
            color: traceRow.theme.textColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            HoverHandler { id: timeHover }
            ToolTip.visible: timeHover.hovered
            ToolTip.delay: 400
            ToolTip.text: (traceRow.timeFull !== undefined ? traceRow.timeFull : "")
                          + qsTranslate("DashboardView", "  (时:分:秒.毫秒.微秒)")
        }
        Text {
            objectName: "traceRow2"
            width: traceRow.columnWidths[2]
            height: parent.height
            text: traceRow.transferText !== undefined ? qsTranslate("CanFrameDisplay", traceRow.transferText) : ""
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.field
            color: Dash.directionColour(traceRow.dir, traceRow.status, traceRow.theme)
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            HoverHandler { id: directionHover }
            ToolTip.visible: directionHover.hovered
            ToolTip.delay: 400
            ToolTip.text: traceRow.statusHint !== undefined ? qsTranslate("CanFrameDisplay", traceRow.statusHint) : ""
        }
        Text {
            objectName: "traceRow3"
            width: traceRow.columnWidths[3]
            height: parent.height
            text: traceRow.ch !== undefined ? traceRow.ch : ""
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.field
            color: traceRow.theme.textColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        Text {
            objectName: "traceRow4"
            width: traceRow.columnWidths[4]
            height: parent.height
            text: traceRow.canId !== undefined ? traceRow.canId : ""
            textFormat: Text.PlainText
            font.family: traceRow.theme.monoFamily
            font.pixelSize: Palette.fontSize.field
            font.bold: true
            color: traceRow.selected ? traceRow.theme.primaryBlue : traceRow.theme.textColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        Text {
            objectName: "traceRow5"
            width: traceRow.columnWidths[5]
            height: parent.height
            text: traceRow.typeText(traceRow.type)
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.field
            color: Dash.typeColour(traceRow.type, traceRow.theme.successGreen, traceRow.theme.extColor)
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        Text {
            objectName: "traceRow6"
            width: traceRow.columnWidths[6]
            height: parent.height
            text: traceRow.dlc !== undefined ? traceRow.dlc : ""
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.field
            color: traceRow.theme.textColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        Text {
            id: dataCell
            objectName: "traceRow7"
            width: Math.max(0, traceRow.width - 16 - traceRow.fixedColumnsWidth)
            height: parent.height
            text: traceRow.aggregateMode
                  ? Dash.highlightedData(traceRow.model.data, traceRow.byteHighlights, traceRow.theme.aggregateDataColor,
                                         traceRow.theme.byteHighlightColor)
                  : (traceRow.model.data !== undefined ? traceRow.model.data : "")
            textFormat: traceRow.aggregateMode ? Text.StyledText : Text.PlainText
            font.family: traceRow.theme.monoFamily
            font.pixelSize: Palette.fontSize.field
            color: traceRow.aggregateMode ? traceRow.theme.aggregateDataColor : traceRow.theme.textColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            // The other columns keep their fixed widths, so on a narrow window the bytes that do
            // not fit are shown whole when the pointer rests on them.
            HoverHandler { id: dataHover; enabled: dataCell.truncated }
            readonly property bool wholeShown: ToolTip.visible
            ToolTip.visible: dataHover.hovered && dataCell.truncated
            ToolTip.delay: 400
            ToolTip.text: traceRow.model.data !== undefined ? traceRow.model.data : ""
        }
        Text {
            objectName: "traceFrameCount"
            visible: traceRow.aggregateMode
            width: traceRow.columnWidths[7]
            height: parent.height
            text: traceRow.frameCount !== undefined && traceRow.frameCount !== null ? traceRow.frameCount : ""
            textFormat: Text.PlainText
            font.family: traceRow.theme.monoFamily
            font.pixelSize: Palette.fontSize.field
            color: traceRow.theme.textColor
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
        }
    }
}
