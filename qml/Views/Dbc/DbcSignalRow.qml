import QtQuick
import QtQuick.Controls.Basic
import brivet
import "../dbcpage.js" as Page

// One signal of an expanded message: its name, then its comment, start bit, width and byte
// order; the tooltip holds the rest. Its texts are translated in the page's context.
Rectangle {
    id: signalRow
    required property int index
    required property var modelData
    required property DbcLook look
    required property real signalNameWidth
    height: 30
    color: signalMouse.containsMouse ? look.hoverColor : index % 2 === 0 ? look.zebraColor : "transparent"

    DbcLabel {
        look: signalRow.look
        x: 34
        height: parent.height
        width: signalRow.signalNameWidth - 40
        text: signalRow.modelData.name
        color: window.primaryBlue
        elide: Text.ElideRight
    }
    DbcLabel {
        look: signalRow.look
        x: signalRow.signalNameWidth + 6
        height: parent.height
        width: parent.width - x - 4
        color: signalRow.look.txColor
        elide: Text.ElideRight
        text: Page.signalDescription(signalRow.modelData) + "bit "
              + signalRow.modelData.startBit + " / " + signalRow.modelData.length
              + qsTranslate("DbcParserView", "位 / ") + Page.byteOrderName(signalRow.modelData.byteOrder)
    }
    DbcDashedGuide { x: signalRow.signalNameWidth; height: parent.height; lineColor: signalRow.look.guideColor }
    MouseArea {
        id: signalMouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        ToolTip.visible: containsMouse
        ToolTip.delay: 400
        ToolTip.text: signalRow.modelData.name + "\n" + signalRow.modelData.comment
                      + qsTranslate("DbcParserView", "\n起始位: ") + signalRow.modelData.startBit
                      + qsTranslate("DbcParserView", "  位宽: ") + signalRow.modelData.length + "\n"
                      + (signalRow.modelData.signed ? qsTranslate("DbcParserView", "有符号")
                                                    : qsTranslate("DbcParserView", "无符号"))
                      + qsTranslate("DbcParserView", "  单位: ") + signalRow.modelData.unit
                      + qsTranslate("DbcParserView", "\n物理值 = 原始值 × ") + signalRow.modelData.factor
                      + " + " + signalRow.modelData.offset
                      + qsTranslate("DbcParserView", "\n范围: ") + signalRow.modelData.minimum + " ~ "
                      + signalRow.modelData.maximum
    }
}
