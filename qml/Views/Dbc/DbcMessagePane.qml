import QtQuick
import QtQuick.Controls.Basic
import brivet
import "../../palette.js" as Palette

// The message list: one row per shown message (name, identifier, length, comment), opened by a
// double click onto its signal rows; a right click asks for the row's menu. The columns are as
// wide as the page measured; the pane scrolls sideways where they need more room than it has.
// Its texts are translated in the page's context.
DbcGroupPanel {
    id: pane
    // The shown messages: id, name, idHex, dlc, comment, expanded.
    required property var messages
    // Answers the signal maps of a message: signalMap(id).
    required property QtObject signalSource
    required property real nameWidth
    required property real idWidth
    required property real dlcWidth
    required property real signalNameWidth
    required property bool hasExpandedSignals
    readonly property real idColumnX: nameWidth
    readonly property real dlcColumnX: idColumnX + idWidth
    readonly property real commentColumnX: dlcColumnX + dlcWidth

    signal toggleRequested(int index)
    signal menuRequested(int index)

    title: qsTranslate("DbcParserView", "消息列表 (右键添加发送)")

    Flickable {
        id: messagePane
        objectName: "messagePane"
        anchors.fill: parent
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        // The last column holds at least its header, which scrolls with the rows.
        contentWidth: Math.max(width, pane.commentColumnX + Math.max(140, Math.ceil(commentHeader.implicitWidth) + 12),
                               pane.hasExpandedSignals ? pane.signalNameWidth + 160 : 0)
        contentHeight: height
        clip: true
        ScrollBar.horizontal: ScrollBar {
            objectName: "messageHScroll"
            policy: messagePane.contentWidth > messagePane.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Rectangle {
            id: messageHeader
            objectName: "messageHeader"
            width: messagePane.contentWidth
            height: 28
            color: window.bgColor
            radius: Palette.radius.control
            DbcLabel {
                look: pane.look
                x: 26
                anchors.verticalCenter: parent.verticalCenter
                width: pane.nameWidth - 26
                text: qsTranslate("DbcParserView", "信号名称")
                color: pane.look.txColor
                elide: Text.ElideRight
            }
            DbcLabel { look: pane.look; x: pane.idColumnX + 6; anchors.verticalCenter: parent.verticalCenter; text: "ID(Hex)"; color: pane.look.txColor }
            DbcLabel { look: pane.look; x: pane.dlcColumnX + 6; anchors.verticalCenter: parent.verticalCenter; text: "DLC"; color: pane.look.txColor }
            DbcLabel {
                id: commentHeader
                look: pane.look
                x: pane.commentColumnX + 6
                anchors.verticalCenter: parent.verticalCenter
                text: qsTranslate("DbcParserView", "注释 / 信号属性")
                color: pane.look.txColor
            }
            DbcDashedGuide { x: pane.idColumnX; height: parent.height; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: pane.dlcColumnX; height: parent.height; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: pane.commentColumnX; height: parent.height; lineColor: pane.look.guideColor }
        }

        ListView {
            id: dbcMessageList
            objectName: "dbcMessageList"
            y: messageHeader.height
            width: messagePane.contentWidth
            height: messagePane.height - messageHeader.height
                    - (messagePane.contentWidth > messagePane.width ? 14 : 0)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: pane.messages
            ScrollBar.vertical: messageVScroll
            delegate: Column {
                id: messageDelegate
                required property int index
                required property var model
                width: dbcMessageList.width

                Rectangle {
                    width: parent.width
                    height: 32
                    color: rowMouse.containsMouse ? pane.look.hoverColor
                         : messageDelegate.index % 2 === 1 ? pane.look.zebraColor : "transparent"
                    DbcChevron {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        expanded: messageDelegate.model.expanded
                        lineColor: pane.look.txColor
                    }
                    DbcLabel {
                        look: pane.look
                        x: 26
                        height: parent.height
                        width: pane.nameWidth - 32
                        text: messageDelegate.model.name
                        elide: Text.ElideRight
                    }
                    DbcLabel {
                        look: pane.look
                        x: pane.idColumnX + 6
                        height: parent.height
                        width: pane.idWidth - 8
                        text: messageDelegate.model.idHex
                        font.family: pane.look.monoFamily
                    }
                    DbcLabel {
                        look: pane.look
                        x: pane.dlcColumnX + 6
                        height: parent.height
                        width: pane.dlcWidth - 8
                        text: String(messageDelegate.model.dlc)
                    }
                    DbcLabel {
                        look: pane.look
                        x: pane.commentColumnX + 6
                        height: parent.height
                        width: parent.width - x - 4
                        text: messageDelegate.model.comment
                        color: pane.look.txColor
                        elide: Text.ElideRight
                    }
                    DbcDashedGuide { x: pane.idColumnX; height: parent.height; lineColor: pane.look.guideColor }
                    DbcDashedGuide { x: pane.dlcColumnX; height: parent.height; lineColor: pane.look.guideColor }
                    DbcDashedGuide { x: pane.commentColumnX; height: parent.height; lineColor: pane.look.guideColor }
                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onDoubleClicked: function (mouse) {
                            if (mouse.button === Qt.LeftButton)
                                pane.toggleRequested(messageDelegate.index)
                        }
                        onClicked: function (mouse) {
                            if (mouse.button === Qt.RightButton)
                                pane.menuRequested(messageDelegate.index)
                        }
                        ToolTip.visible: containsMouse
                        ToolTip.delay: 600
                        ToolTip.text: messageDelegate.model.name + " / " + messageDelegate.model.idHex + "\n"
                                      + messageDelegate.model.comment
                                      + qsTranslate("DbcParserView", "\n双击展开/收起信号；右键添加发送")
                    }
                }

                Repeater {
                    model: messageDelegate.model.expanded ? pane.signalSource.signalMap(messageDelegate.model.id) : []
                    delegate: DbcSignalRow {
                        width: messageDelegate.width
                        look: pane.look
                        signalNameWidth: pane.signalNameWidth
                    }
                }
            }
        }
    }

    // Stays at the right edge of the visible part however far the pane is scrolled.
    ScrollBar {
        id: messageVScroll
        objectName: "messageVScroll"
        anchors.right: parent.right
        y: messageHeader.height
        height: dbcMessageList.height
        orientation: Qt.Vertical
    }
}
