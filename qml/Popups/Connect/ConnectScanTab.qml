import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet
import "ConnectText.js" as ConnectText
import "../../palette.js" as Palette

// A detection tab: the rates tried so far with their outcome, confirmed ones highlighted.
// The classic and the CAN FD detection share it with their own rows.
ColumnLayout {
    id: scan

    required property var results
    required property string countText
    required property color textColor
    required property color txColor
    required property color primaryBlue
    required property color inputBgColor
    required property color borderColor

    // Shows the newest row once the rows have been laid out anew.
    function showLatest() {
        resultList.forceLayout()
        resultList.positionViewAtEnd()
    }

    spacing: 8

    Text {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 15
        Layout.rightMargin: 15
        text: qsTranslate("ConnectDialog", "静默监听 · 请让对端持续发送报文")
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.body
        wrapMode: Text.Wrap
        color: scan.txColor
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 15
        Layout.rightMargin: 15

        Text {
            Layout.fillWidth: true
            text: qsTranslate("ConnectDialog", "已测试的波特率")
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.field
            font.bold: true
            color: scan.textColor
        }
        Text {
            objectName: "scanCount"
            text: scan.countText
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            color: scan.txColor
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 15
        Layout.rightMargin: 15
        Layout.bottomMargin: 4
        radius: Palette.radius.card
        color: scan.inputBgColor
        border.width: 1
        border.color: scan.borderColor
        clip: true

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 1
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                spacing: 0

                ConnectResultCell { text: qsTranslate("ConnectDialog", "仲裁段 (kbit/s)"); strong: true; color: scan.txColor }
                ConnectResultCell { text: qsTranslate("ConnectDialog", "数据段 (kbit/s)"); strong: true; color: scan.txColor }
                ConnectResultCell { text: qsTranslate("ConnectDialog", "检测状态"); strong: true; color: scan.txColor }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: scan.borderColor
            }
            ListView {
                id: resultList

                objectName: "scanResultList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: scan.results
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: WorkbenchScrollBar {}

                delegate: Rectangle {
                    id: resultRow

                    required property int index
                    required property string nominal
                    required property string dataRate
                    required property string result
                    required property bool confirmed
                    readonly property color cellColor: confirmed ? scan.primaryBlue : scan.textColor

                    width: ListView.view.width
                    height: Math.max(36, rowCells.implicitHeight + 8)
                    color: confirmed ? Qt.rgba(scan.primaryBlue.r, scan.primaryBlue.g, scan.primaryBlue.b, 0.13)
                                     : "transparent"

                    RowLayout {
                        id: rowCells

                        anchors.fill: parent
                        spacing: 0

                        ConnectResultCell {
                            text: resultRow.nominal
                            strong: resultRow.confirmed
                            color: resultRow.cellColor
                        }
                        ConnectResultCell {
                            text: resultRow.dataRate
                            strong: resultRow.confirmed
                            color: resultRow.cellColor
                        }
                        ConnectResultCell {
                            objectName: "scanResultText"
                            text: ConnectText.scanStatus(resultRow.result)
                            strong: resultRow.confirmed
                            color: resultRow.cellColor
                        }
                    }
                }
            }
        }
    }
}
