import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../../palette.js" as Palette

// The send list: one row per message to send, ticked to go with Start, with its data as hex
// bytes to edit; a right click asks for the row's menu. The list's model is the page's; edits
// are handed back as signals. Its texts are translated in the page's context.
DbcGroupPanel {
    id: pane
    // Rows of id, name, idHex, dlc, isExtended, comment, data, selected.
    required property var rows
    required property real columnSpacing
    required property bool sending
    // What the columns need at least, side by side.
    readonly property real minimumTotal: sendHeaderRow.minimumTotal

    signal menuRequested(int index)
    signal selectedEdited(int index, bool selected)
    signal dataEdited(int index, string data)

    title: qsTranslate("DbcParserView", "发送窗口")

    FontMetrics { id: uiFontMetrics; font.pixelSize: Palette.fontSize.body }
    FontMetrics { id: monoFontMetrics; font.pixelSize: Palette.fontSize.body; font.family: pane.look.monoFamily }
    readonly property real monoCharWidth: monoFontMetrics.advanceWidth("0")
    // The widest of the texts a column shows, + 2 px: it must stand whole.
    function widest(metrics, texts) {
        let w = 0
        for (let i = 0; i < texts.length; ++i)
            w = Math.max(w, metrics.advanceWidth(texts[i]))
        return Math.ceil(w) + 2
    }

    RowLayout {
        id: sendHeaderRow
        readonly property real minimumTotal: txSelect.minimumWidth + txName.minimumWidth + txId.minimumWidth
            + txFormat.minimumWidth + txDlc.minimumWidth + txComment.minimumWidth + txData.minimumWidth
            + 6 * spacing
        width: parent.width
        height: 26
        spacing: pane.columnSpacing
        DbcHeaderCell { id: txSelect; look: pane.look; text: qsTranslate("DbcParserView", "选择发送"); preferred: 60 }
        DbcHeaderCell { id: txName; look: pane.look; text: qsTranslate("DbcParserView", "名称"); preferred: 90 }
        // An extended identifier has eight digits.
        DbcHeaderCell { id: txId; look: pane.look; text: "ID(Hex)"; preferred: 70
                        content: pane.widest(monoFontMetrics, ["0X18FF1234"]) }
        DbcHeaderCell { id: txFormat; look: pane.look; text: qsTranslate("DbcParserView", "帧类型格式")
                        preferred: Math.max(85, Math.ceil(uiFontMetrics.advanceWidth(
                            qsTranslate("DbcParserView", "扩展数据帧"))) + 4)
                        content: pane.widest(uiFontMetrics, [qsTranslate("DbcParserView", "扩展数据帧"),
                                                             qsTranslate("DbcParserView", "标准数据帧")]) }
        DbcHeaderCell { id: txDlc; look: pane.look; text: "DLC"; preferred: 40 }
        DbcHeaderCell { id: txComment; look: pane.look; text: qsTranslate("DbcParserView", "注释"); preferred: 100 }
        DbcHeaderCell { id: txData; look: pane.look; text: qsTranslate("DbcParserView", "数据"); preferred: 100; last: true }
    }
    Repeater {
        model: [txName, txId, txFormat, txDlc, txComment, txData]
        DbcDashedGuide {
            required property Item modelData
            x: modelData.x - pane.columnSpacing / 2
            height: 26
            lineColor: pane.look.guideColor
        }
    }
    Rectangle { y: 26; width: parent.width; height: 1; color: pane.look.borderColor }

    ListView {
        id: sendListView
        objectName: "sendListView"
        y: 27
        width: parent.width
        height: Math.floor(parent.height - y)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: pane.rows
        ScrollBar.vertical: ScrollBar { objectName: "sendScroll" }
        delegate: Rectangle {
            id: sendRow
            required property int index
            required property var model
            // The cells stand on a first line of this height. The data stands in its column
            // where it fits on one line; a longer one takes a line of its own under the cells,
            // across the row, wrapped at the blanks between bytes, so that every byte shows.
            readonly property real lineHeight: 36
            readonly property bool dataBelow: Math.ceil(dataField.text.length * pane.monoCharWidth)
                + dataField.leftPadding + dataField.rightPadding > txData.width - 4
            width: sendListView.width
            height: dataBelow ? lineHeight - 4 + dataField.height + 4 : lineHeight
            color: sendRow.index % 2 === 1 ? pane.look.zebraColor : "transparent"

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: pane.menuRequested(sendRow.index)
            }
            DbcDashedGuide { x: txName.x - pane.columnSpacing / 2; height: sendRow.lineHeight; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: txId.x - pane.columnSpacing / 2; height: sendRow.lineHeight; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: txFormat.x - pane.columnSpacing / 2; height: sendRow.lineHeight; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: txDlc.x - pane.columnSpacing / 2; height: sendRow.lineHeight; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: txComment.x - pane.columnSpacing / 2; height: sendRow.lineHeight; lineColor: pane.look.guideColor }
            DbcDashedGuide { x: txData.x - pane.columnSpacing / 2; height: sendRow.lineHeight; lineColor: pane.look.guideColor }
            CheckBox {
                id: selectBox
                objectName: "sendSelect"
                x: txSelect.x
                y: (sendRow.lineHeight - height) / 2
                checked: sendRow.model.selected
                enabled: !pane.sending
                onToggled: pane.selectedEdited(sendRow.index, checked)
                indicator: Rectangle {
                    implicitWidth: 16
                    implicitHeight: 16
                    x: selectBox.leftPadding
                    y: (selectBox.height - height) / 2
                    radius: Palette.radius.tight
                    color: selectBox.checked ? window.primaryBlue : window.bgColor
                    border.width: 1
                    border.color: selectBox.checked ? window.primaryBlue : pane.look.borderColor
                    opacity: selectBox.enabled ? 1 : 0.5
                    Text {
                        anchors.centerIn: parent
                        text: "✓"
                        visible: selectBox.checked
                        color: Palette.fixed.onAccent
                        font.pixelSize: Palette.fontSize.body
                        font.bold: true
                    }
                }
            }
            DbcLabel {
                look: pane.look
                x: txName.x; width: txName.width; height: sendRow.lineHeight
                text: sendRow.model.name; elide: Text.ElideRight
            }
            DbcLabel {
                look: pane.look
                x: txId.x; width: txId.width; height: sendRow.lineHeight
                text: sendRow.model.idHex; font.family: pane.look.monoFamily; elide: Text.ElideRight
            }
            DbcLabel {
                look: pane.look
                x: txFormat.x; width: txFormat.width; height: sendRow.lineHeight; elide: Text.ElideRight
                text: sendRow.model.isExtended ? qsTranslate("DbcParserView", "扩展数据帧")
                                               : qsTranslate("DbcParserView", "标准数据帧")
            }
            DbcLabel {
                look: pane.look
                x: txDlc.x; width: txDlc.width; height: sendRow.lineHeight
                text: String(sendRow.model.dlc)
            }
            DbcLabel {
                look: pane.look
                x: txComment.x; width: txComment.width; height: sendRow.lineHeight
                text: sendRow.model.comment; color: pane.look.txColor; elide: Text.ElideRight
            }
            TextArea {
                id: dataField
                objectName: "sendData"
                x: sendRow.dataBelow ? 4 : txData.x
                y: sendRow.dataBelow ? sendRow.lineHeight - 4 : (sendRow.lineHeight - height) / 2
                width: sendRow.dataBelow ? parent.width - 8 : Math.max(40, parent.width - x - 4)
                topPadding: 7
                bottomPadding: 7
                implicitHeight: Math.max(28, contentHeight + topPadding + bottomPadding)
                text: sendRow.model.data
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                font.family: pane.look.monoFamily
                font.pixelSize: Palette.fontSize.body
                color: pane.look.textColor
                placeholderText: qsTranslate("DbcParserView", "十六进制数据")
                placeholderTextColor: pane.look.txColor
                selectByMouse: true
                enabled: !pane.sending
                // One line of bytes, however long: Enter adds no line break.
                Keys.onReturnPressed: event => event.accepted = true
                Keys.onEnterPressed: event => event.accepted = true
                onTextChanged: {
                    if (text !== sendRow.model.data)
                        pane.dataEdited(sendRow.index, text)
                }
                background: Rectangle {
                    radius: Palette.radius.control
                    color: window.bgColor
                    border.width: 1
                    border.color: dataField.activeFocus ? window.primaryBlue : pane.look.borderColor
                    opacity: dataField.enabled ? 1 : 0.6
                }
            }
        }
    }
}
