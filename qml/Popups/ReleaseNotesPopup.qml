import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet
import "../palette.js" as Palette

// The release notes, newest first, under the running version.
AppPopup {
    id: releaseNotesPopup

    // The window's height less a margin: taller notes scroll.
    required property real maximumHeight

    width: 400
    height: Math.min(implicitHeight, maximumHeight)

    // Newest first; each line is its own translatable text.
    readonly property var entries: [
        { version: "v1.0.5", lines: [
            qsTranslate("Main", "新增 CAN 和 CAN FD 波特率检测页，检测结果可填入基本设置。"),
            qsTranslate("Main", "新增硬件滤波，支持全收和白名单。报文工具栏可自动分行。"),
            qsTranslate("Main", "CAN FD 支持逐帧设置 BRS，经典 CAN 远程帧保留请求 DLC。"),
            qsTranslate("Main", "BRIVET SDK 改用静态链接。")] },
        { version: "v1.0.4", lines: [
            qsTranslate("Main", "1、新增 CAN 和 CAN FD 自定义波特率，兼容旧固件的波特率设置回包。"),
            qsTranslate("Main", "2、修复首次发送因回执超时失败后，后续报文无法发送的问题。"),
            qsTranslate("Main", "3、修正周期、列表、DBC、脚本发送和 UDS 诊断的发送失败反馈。")] },
        { version: "v1.0.3", lines: [
            qsTranslate("Main", "1、优化 WebUSB 底层代码。"),
            qsTranslate("Main", "2、优化发送失败后的 USB 重连，减少手动拔插。")] },
        { version: "v1.0.2", lines: [
            qsTranslate("Main", "1、新增报文聚合显示。"),
            qsTranslate("Main", "2、新增自动检查升级。")] },
        { version: "v1.0.1", lines: [
            qsTranslate("Main", "1、新增英文界面。")] }
    ]

    contentItem: ColumnLayout {
        spacing: 0
        PopupHeader {
            title: qsTranslate("Main", "版本更新记录")
            popup: releaseNotesPopup
            closeObjectName: "releaseNotesClose"
        }
        // As high as the notes, but never taller than the window: the rest scrolls.
        Flickable {
            id: notesFlick
            objectName: "releaseNotesScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: notesBody.implicitHeight + 40
            contentHeight: notesBody.implicitHeight + 40
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: WorkbenchScrollBar {}

            ColumnLayout {
                id: notesBody
                x: 20
                y: 20
                width: notesFlick.width - 40
                spacing: 14
                Text {
                    objectName: "releaseNotesCurrentVersion"
                    Layout.fillWidth: true
                    text: qsTranslate("Main", "当前版本 v%1").arg(Qt.application.version)
                    font.pixelSize: Palette.fontSize.field
                    color: window.txColor
                }
                Repeater {
                    model: releaseNotesPopup.entries
                    delegate: ColumnLayout {
                        required property int index
                        required property var modelData
                        objectName: "releaseNote" + index
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            objectName: "releaseNoteVersion"
                            text: modelData.version
                            font.pixelSize: Palette.fontSize.emphasis
                            font.bold: true
                            color: window.textColor
                        }
                        Text {
                            objectName: "releaseNoteText"
                            Layout.fillWidth: true
                            text: modelData.lines.join("\n")
                            textFormat: Text.PlainText
                            font.pixelSize: Palette.fontSize.field
                            color: window.textColor
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }
}
