import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "ConnectText.js" as ConnectText
import "../../palette.js" as Palette

// A sample-point list; an empty one reads "无合适配置" and cannot be opened.
WorkbenchComboBox {
    id: combo

    required property var timings
    required property color textColor
    required property color highlightColor

    Layout.fillWidth: true
    Layout.preferredHeight: 30
    model: timings
    textRole: "text"
    enabled: count > 0
    displayText: count > 0 ? ConnectText.samplePoint(currentText) : qsTranslate("ConnectDialog", "无合适配置")
    // The first entry (detected, else Auto) each time the list changes.
    onModelChanged: currentIndex = count > 0 ? 0 : -1
    Component.onCompleted: currentIndex = count > 0 ? 0 : -1
    delegate: ItemDelegate {
        id: row

        required property var modelData
        required property int index

        width: combo.width
        height: 30
        highlighted: combo.highlightedIndex === index
        contentItem: Text {
            text: ConnectText.samplePoint(row.modelData.text)
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            font.bold: combo.currentIndex === row.index
            color: combo.textColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: Palette.radius.control
            color: row.highlighted ? combo.highlightColor : "transparent"
        }
    }
}
