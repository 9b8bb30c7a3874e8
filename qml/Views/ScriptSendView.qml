import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Dialogs
import brivet
import "../palette.js" as Palette
import "../Components/controlfaces.js" as Faces
import "workbenchpage.js" as Page

// Page 3: editor and console of the script sender. Every check, file operation and send
// happens in Workbench; the page passes texts and URLs and shows the answers.
Item {
    id: scriptSendView
    objectName: "scriptSendView"

    readonly property string exampleScript: qsTr("# 发送两条标准 CAN 报文\nSEND 123 STD 01 02 03 04\nWAIT 100\nSEND 456 STD AA BB CC DD\nWAIT 100")
    // A plain value: a binding would follow the retranslation and spoil the comparison.
    property string previousExampleScript
    readonly property int logLimit: 500
    readonly property var neutral: Page.neutralColours(window.currentTheme)

    Component.onCompleted: {
        editor.text = exampleScript
        previousExampleScript = exampleScript
    }
    onExampleScriptChanged: {
        if (editor.text === previousExampleScript)
            editor.text = exampleScript
        previousExampleScript = exampleScript
    }

    function appendLog(message) {
        logs.append({ line: Page.logLine(new Date().toLocaleTimeString(), message) })
        if (logs.count > logLimit)
            logs.remove(0)
        logView.positionViewAtEnd()
    }

    ListModel { id: logs; objectName: "scriptLogs" }

    Connections {
        target: Workbench
        function onScriptLoaded(source) { editor.text = source }
        function onScriptLog(message) { scriptSendView.appendLog(message) }
    }

    TypedFileDialog {
        id: openScript
        objectName: "openScript"
        title: qsTr("导入脚本")
        nameFilters: [qsTr("CAN 脚本 (*.txt *.can)"), qsTr("所有文件 (*)")]
        options: window.english ? FileDialog.DontUseNativeDialog : 0
        onFileChosen: file => Workbench.loadScript(file)
    }

    TypedFileDialog {
        id: saveScript
        objectName: "saveScript"
        title: qsTr("保存脚本")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "can"
        nameFilters: [qsTr("CAN 脚本 (*.can)"), qsTr("文本文件 (*.txt)")]
        options: window.english ? FileDialog.DontUseNativeDialog : 0
        onFileChosen: file => Workbench.saveScript(file, editor.text)
    }

    Rectangle {
        anchors.fill: parent
        radius: Palette.radius.panel
        color: window.panelColor

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 16
            spacing: 10

            Text {
                text: qsTr("脚本发送")
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.pageTitle
                font.bold: true
                color: window.textColor
            }

            RowLayout {
                spacing: 8
                WorkbenchButton {
                    id: scriptImportButton
                    objectName: "scriptImportButton"
                    text: qsTr("导入脚本")
                    enabled: !Workbench.scriptRunning
                    onClicked: openScript.open()
                }
                WorkbenchButton {
                    id: scriptSaveButton
                    objectName: "scriptSaveButton"
                    text: qsTr("保存脚本")
                    onClicked: saveScript.open()
                }
            }

            Text {
                objectName: "scriptHelpText"
                Layout.fillWidth: true
                text: qsTr("内置 CAN 指令脚本 · 使用当前连接通道\nSEND 十六进制ID STD|EXT 数据字节；WAIT 毫秒（1–600000）；# 开头为注释。发送间隔至少 10 ms。")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Palette.fontSize.body
                lineHeight: 1.2
                color: window.txColor
            }

            ScrollView {
                id: editorScroll
                objectName: "editorScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 100
                ScrollBar.vertical: WorkbenchScrollBar {
                    parent: editorScroll
                    x: editorScroll.width - width
                    height: editorScroll.availableHeight
                    active: editorScroll.ScrollBar.horizontal.active
                }
                ScrollBar.horizontal: WorkbenchScrollBar {
                    parent: editorScroll
                    y: editorScroll.height - height
                    width: editorScroll.availableWidth
                    active: editorScroll.ScrollBar.vertical.active
                }

                WorkbenchTextArea {
                    id: editor
                    objectName: "editor"
                    font.family: Faces.typedFontFamily()
                    font.pixelSize: Palette.fontSize.field
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    selectByMouse: true
                    readOnly: Workbench.scriptRunning
                }
            }

            Flow {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    height: Palette.rowHeight.control
                    text: qsTr("循环次数")
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Palette.fontSize.body
                    color: window.textColor
                }
                WorkbenchSpinBox {
                    id: repeats
                    objectName: "repeats"
                    from: 1
                    to: 10000
                    value: 1
                    editable: true
                    // Plain digits: no group separator in a count or a time.
                    textFromValue: function(value) { return String(value) }
                    valueFromText: function(text) { var typed = Page.parseCount(text); return isNaN(typed) ? value : typed }
                    enabled: !Workbench.scriptRunning
                }
                WorkbenchButton {
                    id: scriptRunButton
                    objectName: "scriptRunButton"
                    role: "primary"
                    text: qsTr("▶ 运行脚本")
                    enabled: UsbBackend.isConnected && !Workbench.scriptRunning && !Workbench.udsBusy
                    onClicked: Workbench.runScript(editor.text, Page.commitSpinBox(repeats))
                }
                WorkbenchButton {
                    id: scriptStopButton
                    objectName: "scriptStopButton"
                    role: "danger"
                    text: qsTr("■ 停止")
                    enabled: Workbench.scriptRunning
                    onClicked: Workbench.stopScript()
                }
                WorkbenchButton {
                    id: scriptClearLogButton
                    objectName: "scriptClearLogButton"
                    text: qsTr("清空日志")
                    onClicked: logs.clear()
                }
            }

            Text {
                id: scriptStatusText
                objectName: "scriptStatusText"
                Layout.fillWidth: true
                // Says why Run is disabled: no device, or a UDS request still open.
                text: Workbench.scriptRunning ? qsTr("正在执行")
                      : !UsbBackend.isConnected ? qsTr("请先连接设备")
                      : Workbench.udsBusy ? qsTr("UDS 诊断请求进行中，完成或取消后可运行脚本")
                      : qsTr("就绪")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Palette.fontSize.body
                color: window.txColor
            }

            Rectangle {
                objectName: "scriptLogPanel"
                Layout.fillWidth: true
                Layout.preferredHeight: 170
                radius: Palette.radius.control
                color: window.bgColor
                border.width: 1
                border.color: scriptSendView.neutral.border

                ListView {
                    id: logView
                    objectName: "logView"
                    anchors.fill: parent
                    anchors.margins: 6
                    clip: true
                    model: logs
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: WorkbenchScrollBar {}

                    delegate: Text {
                        required property string line
                        width: ListView.view.width - 10
                        text: line
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font.family: Faces.typedFontFamily()
                        font.pixelSize: Palette.fontSize.body
                        color: window.textColor
                    }
                }
            }
        }
    }
}
