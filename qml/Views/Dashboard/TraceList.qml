import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../dashboard.js" as Dash
import "../../palette.js" as Palette

// The trace's column header and list of rows. The page owns following and the history
// paging: the list reports the user's moves, wheel turns and row presses, and positions
// itself where the page asks.
ColumnLayout {
    id: traceList

    required property var theme
    required property var model
    required property bool aggregateMode
    required property bool autoScroll
    required property var columnWidths
    required property int columnSpacing
    // The width of every column but the data column, gaps included.
    required property real fixedColumnsWidth
    // A frame type's text as the window shows it.
    required property var typeText
    readonly property alias count: messageListView.count
    readonly property alias currentIndex: messageListView.currentIndex
    // The user holds the list: dragging it or its scroll bar.
    readonly property bool holding: messageListView.dragging || traceScrollBar.pressed

    // The user moved the list himself; following stops.
    signal userMoved()
    signal wheelTurned(real pixels)
    signal rowMenuRequested(int row, var target, Item item, real x, real y)

    function clearSelection() { messageListView.currentIndex = -1 }
    function showEnd() { messageListView.positionViewAtEnd() }

    // After a history page: its end when it came from above, its start when from below.
    function showPage(anchor) {
        messageListView.forceLayout()
        if (anchor < 0)
            messageListView.positionViewAtEnd()
        else
            messageListView.positionViewAtBeginning()
    }

    // Scrolls by `pixels` towards the older rows and tells where the list stood before.
    function scrollBy(pixels) {
        messageListView.cancelFlick()
        var minimum = messageListView.originY
        var maximum = minimum + Math.max(0, messageListView.contentHeight - messageListView.height)
        var step = Dash.scrollStep(pixels, messageListView.contentY, minimum, maximum)
        messageListView.contentY = step.contentY
        return step
    }

    spacing: 8

    Row {
        id: traceHeader
        objectName: "traceHeader"
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: traceScrollBar.width + 13
        spacing: traceList.columnSpacing
        readonly property real dataWidth: Math.max(0, width - traceList.fixedColumnsWidth)

        Repeater {
            model: [qsTranslate("DashboardView", "序号"), qsTranslate("DashboardView", "时间戳"),
                    qsTranslate("DashboardView", "传输方向"), qsTranslate("DashboardView", "通道"), "CAN ID",
                    qsTranslate("DashboardView", "类型"), "DLC"]
            delegate: Text {
                required property var modelData
                required property int index
                objectName: "traceHeader" + index
                width: traceList.columnWidths[index]
                text: modelData
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.body
                color: traceList.theme.txColor
                elide: Text.ElideRight
            }
        }
        Text {
            objectName: "traceHeader7"
            width: traceHeader.dataWidth
            text: qsTranslate("DashboardView", "数据 (HEX)")
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            color: traceList.theme.txColor
            elide: Text.ElideRight
        }
        Text {
            objectName: "traceFrameCountHeader"
            visible: traceList.aggregateMode
            width: traceList.columnWidths[7]
            text: qsTranslate("DashboardView", "帧数")
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            color: traceList.theme.txColor
            horizontalAlignment: Text.AlignRight
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: traceList.theme.panelBorderColor
    }

    // The list is a whole number of rows high: scrolled to its newest row, a list of any
    // other height shows a sliver of a row right under the header.
    Item {
        id: traceListArea
        Layout.fillWidth: true
        Layout.fillHeight: true
        readonly property real rowPitch: 26 + messageListView.spacing

        ListView {
            id: messageListView
            objectName: "traceListView"
            width: parent.width
            height: Math.min(parent.height, Math.max(traceListArea.rowPitch - spacing,
                     Math.floor((parent.height + spacing) / traceListArea.rowPitch)
                     * traceListArea.rowPitch - spacing))
            clip: true
            reuseItems: true
            // One list height of rows is kept ready beyond the visible ones for the user's
            // scrolling. While the list follows the bus nobody scrolls it, and refilling that
            // reserve after every refresh costs the window a frame of its own in which nothing
            // visible changes; the reserve returns when following stops.
            cacheBuffer: traceList.autoScroll ? 0 : Math.max(0, height)
            spacing: 2
            model: traceList.model
            currentIndex: -1
            highlightFollowsCurrentItem: false
            boundsBehavior: Flickable.StopAtBounds
            readonly property real rowWidth: Math.max(0, width - traceScrollBar.width - 5)

            onMovementStarted: traceList.userMoved()

            ScrollBar.vertical: ScrollBar {
                id: traceScrollBar
                objectName: "traceScrollBar"
                policy: ScrollBar.AlwaysOn
                width: 14
                padding: 3
                minimumSize: messageListView.height > 0 ? Math.min(1, 40 / messageListView.height) : 0
                hoverEnabled: true
                onPressedChanged: {
                    if (pressed)
                        traceList.userMoved()
                }
                contentItem: Rectangle {
                    implicitWidth: 8
                    radius: Palette.radius.control
                    color: traceScrollBar.pressed ? traceList.theme.txColor
                           : traceScrollBar.hovered ? traceList.theme.scrollHandleHoverColor
                           : traceList.theme.scrollHandleColor
                }
                background: Rectangle {
                    radius: Palette.radius.control
                    color: traceList.theme.inputBgColor
                    border.width: 1
                    border.color: traceList.theme.borderColor
                }
            }

            delegate: TraceRow {
                id: row
                theme: traceList.theme
                width: messageListView.rowWidth
                aggregateMode: traceList.aggregateMode
                columnWidths: traceList.columnWidths
                columnSpacing: traceList.columnSpacing
                fixedColumnsWidth: traceList.fixedColumnsWidth
                typeText: traceList.typeText
                selected: ListView.isCurrentItem
                onRowPressed: function(button, x, y) {
                    messageListView.currentIndex = row.index
                    if (button === Qt.RightButton)
                        traceList.rowMenuRequested(row.index, row.target(), row, x, y)
                }
            }

            // The page turns the wheel itself: it freezes the live rows and pages into the
            // history at the ends; dragging and flicking stay with the list.
            MouseArea {
                objectName: "traceWheelArea"
                anchors.fill: parent
                anchors.rightMargin: traceScrollBar.width
                acceptedButtons: Qt.NoButton
                onWheel: function(wheel) {
                    var distance = Dash.wheelDistance(wheel.pixelDelta.y, wheel.angleDelta.y)
                    if (distance === 0) {
                        wheel.accepted = false
                        return
                    }
                    wheel.accepted = true
                    traceList.wheelTurned(distance)
                }
            }
        }
    }
}
