import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../../palette.js" as Palette

// The receive window: the decoded rows of received frames under a header of columns, each
// row with its signal values under it when the database knows the message. The newest row is
// followed. Its texts are translated in the page's context.
DbcGroupPanel {
    id: pane
    // Rows of time, name, dir, canId, type, format, dlc, data, decoded; rowsAppended() when
    // a batch came.
    required property var rows
    required property real columnSpacing
    // What the columns need at least, side by side.
    readonly property real minimumTotal: receiveHeaderRow.minimumTotal
    property bool scrollPending: false

    title: qsTranslate("DbcParserView", "接收窗口")

    TextMetrics { id: timeMetrics; font.pixelSize: Palette.fontSize.body; text: "99999999999" }
    FontMetrics { id: uiFontMetrics; font.pixelSize: Palette.fontSize.body }
    FontMetrics { id: monoFontMetrics; font.pixelSize: Palette.fontSize.body; font.family: pane.look.monoFamily }
    // The widest of the texts a column shows, + 2 px: it must stand whole.
    function widest(metrics, texts) {
        let w = 0
        for (let i = 0; i < texts.length; ++i)
            w = Math.max(w, metrics.advanceWidth(texts[i]))
        return Math.ceil(w) + 2
    }

    // The widest timestamp shown since the page was built: the device's microsecond count
    // outgrows any fixed number of digits on a machine that runs long enough.
    property real widestTime: 0

    Connections {
        target: pane.rows
        function onRowsAppended() {
            pane.scrollPending = true
            // The newest row carries the largest count; one measurement per batch.
            const newest = pane.rows.get(pane.rows.count - 1).time
            pane.widestTime = Math.max(pane.widestTime, uiFontMetrics.advanceWidth(newest))
        }
    }

    // The newest row is brought into view once per drawn frame, however many batches came
    // since the last one, and not at all while the page is hidden: a scroll lays the rows
    // out at once, which nobody sees more often than the window draws. Shown again, the
    // page's first frame starts at the end.
    Connections {
        target: pane.Window.window
        enabled: pane.scrollPending && pane.visible
        function onAfterAnimating() {
            pane.scrollPending = false
            receiveListView.positionViewAtEnd()
        }
    }

    RowLayout {
        id: receiveHeaderRow
        readonly property real minimumTotal: rxTime.minimumWidth + rxName.minimumWidth + rxDir.minimumWidth
            + rxId.minimumWidth + rxType.minimumWidth + rxFormat.minimumWidth + rxDlc.minimumWidth
            + rxData.minimumWidth + 7 * spacing
        width: parent.width
        height: 26
        spacing: pane.columnSpacing
        // The microsecond count grows past the 80 px within the first three
        // hours; the column holds eleven digits (about 27 hours) and any longer count shown.
        DbcHeaderCell { id: rxTime; look: pane.look; text: qsTranslate("DbcParserView", "时间标识")
                        preferred: Math.max(80, content)
                        content: Math.ceil(Math.max(timeMetrics.advanceWidth, pane.widestTime)) + 4 }
        DbcHeaderCell { id: rxName; look: pane.look; text: qsTranslate("DbcParserView", "消息名称"); preferred: 100 }
        DbcHeaderCell { id: rxDir; look: pane.look; text: qsTranslate("DbcParserView", "传输方向"); preferred: 60 }
        // An extended identifier has eight digits.
        DbcHeaderCell { id: rxId; look: pane.look; text: qsTranslate("DbcParserView", "帧ID"); preferred: 60
                        content: pane.widest(monoFontMetrics, ["18FF1234"]) }
        // Wider where the translated type needs it and the pane has the room.
        DbcHeaderCell { id: rxType; look: pane.look; text: qsTranslate("DbcParserView", "帧类型")
                        preferred: Math.max(70, Math.ceil(Math.max(
                            uiFontMetrics.advanceWidth(window.frameTypeText("扩展帧")),
                            uiFontMetrics.advanceWidth(window.frameTypeText("CAN-FD 扩展帧")))) + 4)
                        content: pane.widest(uiFontMetrics, [window.frameTypeText("扩展帧"), window.frameTypeText("标准帧")]) }
        DbcHeaderCell { id: rxFormat; look: pane.look; text: qsTranslate("DbcParserView", "帧格式"); preferred: 85
                        content: pane.widest(uiFontMetrics, ["CAN-FD"]) }
        DbcHeaderCell { id: rxDlc; look: pane.look; text: "DLC"; preferred: 40 }
        DbcHeaderCell { id: rxData; look: pane.look; text: qsTranslate("DbcParserView", "数据"); preferred: 100; last: true }
    }
    Repeater {
        model: [rxName, rxDir, rxId, rxType, rxFormat, rxDlc, rxData]
        DbcDashedGuide {
            required property Item modelData
            x: modelData.x - pane.columnSpacing / 2
            height: 26
            lineColor: pane.look.guideColor
        }
    }
    Rectangle { y: 26; width: parent.width; height: 1; color: pane.look.borderColor }

    ListView {
        id: receiveListView
        objectName: "receiveListView"
        y: 27
        width: parent.width
        height: Math.floor(parent.height - y)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: pane.rows
        // Every batch scrolls rows out at the top and in at the bottom; pooled
        // rows keep their guides' canvases instead of building them anew.
        reuseItems: true
        ScrollBar.vertical: ScrollBar { objectName: "receiveScroll" }
        delegate: Item {
            id: receiveRow
            required property int index
            required property var model
            readonly property string decoded: model.decoded
            width: receiveListView.width
            height: decoded !== "" ? 50 : 28

            Rectangle {
                anchors.fill: parent
                color: receiveMouse.containsMouse ? pane.look.hoverColor
                     : receiveRow.index % 2 === 1 ? pane.look.zebraColor : "transparent"
            }
            Item {
                width: parent.width
                height: 26
                DbcLabel { look: pane.look; x: rxTime.x; width: rxTime.width; height: parent.height; text: receiveRow.model.time; elide: Text.ElideRight }
                DbcLabel { look: pane.look; x: rxName.x; width: rxName.width; height: parent.height; text: receiveRow.model.name; elide: Text.ElideRight }
                DbcLabel { look: pane.look; x: rxDir.x; width: rxDir.width; height: parent.height; text: receiveRow.model.dir; elide: Text.ElideRight }
                DbcLabel {
                    look: pane.look
                    x: rxId.x; width: rxId.width; height: parent.height
                    text: receiveRow.model.canId; font.family: pane.look.monoFamily; elide: Text.ElideRight
                }
                DbcLabel {
                    objectName: "receiveTypeCell"
                    look: pane.look
                    x: rxType.x; width: rxType.width; height: parent.height
                    text: window.frameTypeText(receiveRow.model.type); elide: Text.ElideRight
                }
                DbcLabel { look: pane.look; x: rxFormat.x; width: rxFormat.width; height: parent.height; text: receiveRow.model.format; elide: Text.ElideRight }
                DbcLabel { look: pane.look; x: rxDlc.x; width: rxDlc.width; height: parent.height; text: String(receiveRow.model.dlc); elide: Text.ElideRight }
                // Cut at the right where the column is narrow; the tooltip holds it whole.
                DbcLabel {
                    objectName: "receiveData"
                    look: pane.look
                    x: rxData.x; width: rxData.width; height: parent.height
                    text: receiveRow.model.data; font.family: pane.look.monoFamily; elide: Text.ElideRight
                }
            }
            DbcDashedGuide { x: rxName.x - pane.columnSpacing / 2; height: 26; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: rxDir.x - pane.columnSpacing / 2; height: 26; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: rxId.x - pane.columnSpacing / 2; height: 26; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: rxType.x - pane.columnSpacing / 2; height: 26; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: rxFormat.x - pane.columnSpacing / 2; height: 26; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: rxDlc.x - pane.columnSpacing / 2; height: 26; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: rxData.x - pane.columnSpacing / 2; height: 26; lineColor: pane.look.guideColor }
            DbcLabel {
                objectName: "receiveDecoded"
                look: pane.look
                y: 24
                x: 4
                width: parent.width - 8
                height: 24
                visible: receiveRow.decoded !== ""
                text: receiveRow.decoded
                color: pane.look.successGreen
                elide: Text.ElideRight
            }
            MouseArea {
                id: receiveMouse
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
                ToolTip.visible: containsMouse
                ToolTip.delay: 500
                // Built only under the pointer: rows change on every frame of a busy bus.
                ToolTip.text: containsMouse ? receiveRow.model.data + "\n" + receiveRow.decoded : ""
            }
        }
    }
}
