import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "hexeditor.js" as Hex
import "../palette.js" as Palette
import "../Components/controlfaces.js" as Faces

// The payload editor: offsets, the bytes eight to a line and their characters, with insert
// and overwrite typing. Its colours are fixed; it does not follow the main window's theme.
Window {
    id: root
    objectName: "hexEditorWindow"

    property string hexData: ""
    property bool isOverwriteMode: false
    readonly property string monoFamily: Faces.typedFontFamily()
    // Set while the hex column is being rewritten, so the change handler does not re-enter.
    property bool relayingOut: false

    signal saveData(string newData)

    title: qsTr("Hex 数据高级编辑")
    width: 490
    height: 400
    flags: Qt.Window
    modality: Qt.ApplicationModal
    color: Palette.hexEditor.windowColor

    function formatToHexBlock(str) {
        return Hex.formatToHexBlock(str)
    }

    function updateSidePanels() {
        var panels = Hex.sidePanels(hexArea.text)
        offsetArea.text = panels.offsets
        asciiArea.text = panels.ascii
    }

    // Every change of the hex column: lay the digits out again, keep the caret behind the
    // same digit, and rebuild the side columns.
    function relayoutHexArea() {
        if (relayingOut)
            return
        relayingOut = true
        var result = Hex.relayout(hexArea.text, hexArea.cursorPosition)
        if (result !== null) {
            hexArea.text = result.text
            hexArea.cursorPosition = result.cursor
        }
        relayingOut = false
        updateSidePanels()
    }

    // Insert toggles the mode; in overwrite mode a hex digit replaces the next digit after the
    // cursor. Returns whether the key was consumed.
    function handleHexKey(key, keyText) {
        if (key === Qt.Key_Insert) {
            isOverwriteMode = !isOverwriteMode
            return true
        }
        if (!isOverwriteMode)
            return false
        var digit = Hex.typedDigit(keyText)
        if (digit === "")
            return false
        var text = hexArea.text
        var index = Hex.overwriteIndex(text, hexArea.cursorPosition)
        if (index < 0)
            return false
        hexArea.text = text.substring(0, index) + digit + text.substring(index + 1)
        hexArea.cursorPosition = index + 1
        return true
    }

    function cancel() {
        root.close()
    }

    function apply() {
        root.saveData(Hex.saveText(hexArea.text))
        root.close()
    }

    onVisibleChanged: {
        if (!visible)
            return
        relayingOut = true
        hexArea.text = formatToHexBlock(hexData)
        hexArea.cursorPosition = hexArea.length
        relayingOut = false
        updateSidePanels()
        hexArea.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 10

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 15

            Repeater {
                model: [
                    { label: "Offset(h)", width: 90, align: Text.AlignHCenter },
                    { label: "00 01 02 03 04 05 06 07", width: 220, align: Text.AlignLeft },
                    { label: "Decoded text", width: 110, align: Text.AlignLeft }
                ]
                delegate: Text {
                    required property var modelData
                    width: modelData.width
                    text: modelData.label
                    textFormat: Text.PlainText
                    horizontalAlignment: modelData.align
                    font.family: root.monoFamily
                    font.pixelSize: Palette.fontSize.large
                    font.bold: true
                    color: Palette.hexEditor.labelColor
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Palette.hexEditor.editorColor
            border.color: Palette.hexEditor.borderColor
            border.width: 1
            radius: Palette.radius.control
            clip: true

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.topMargin: 5
                anchors.bottomMargin: 5
                spacing: 15

                TextArea {
                    id: offsetArea
                    objectName: "offsetArea"
                    width: 90
                    height: parent.height
                    readOnly: true
                    selectByMouse: true
                    padding: 0
                    background: null
                    font.family: root.monoFamily
                    font.pixelSize: Palette.fontSize.large
                    color: Palette.hexEditor.offsetColor
                    horizontalAlignment: TextEdit.AlignHCenter
                    textFormat: TextEdit.PlainText
                }

                TextArea {
                    id: hexArea
                    objectName: "hexArea"
                    width: 220
                    height: parent.height
                    selectByMouse: true
                    padding: 0
                    background: null
                    font.family: root.monoFamily
                    font.pixelSize: Palette.fontSize.large
                    color: Palette.hexEditor.textColor
                    selectionColor: Palette.hexEditor.selectionColor
                    selectedTextColor: Palette.hexEditor.selectedTextColor
                    wrapMode: TextEdit.NoWrap
                    horizontalAlignment: TextEdit.AlignLeft
                    textFormat: TextEdit.PlainText
                    focus: true

                    Keys.onPressed: function(event) {
                        if (root.handleHexKey(event.key, event.text))
                            event.accepted = true
                    }
                    onTextChanged: root.relayoutHexArea()
                }

                TextArea {
                    id: asciiArea
                    objectName: "asciiArea"
                    width: 110
                    height: parent.height
                    readOnly: true
                    selectByMouse: true
                    padding: 0
                    background: null
                    font.family: root.monoFamily
                    font.pixelSize: Palette.fontSize.large
                    color: Palette.hexEditor.labelColor
                    horizontalAlignment: TextEdit.AlignLeft
                    textFormat: TextEdit.PlainText
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 0

            Text {
                objectName: "hexModeIndicator"
                text: root.isOverwriteMode ? qsTr("OVR (改写)") : qsTr("INS (插入)")
                textFormat: Text.PlainText
                color: root.isOverwriteMode ? Palette.hexEditor.overwriteColor : Palette.hexEditor.labelColor
                font.pixelSize: Palette.fontSize.field
                font.bold: true
                Layout.rightMargin: 20
                Layout.alignment: Qt.AlignVCenter
            }

            Button {
                id: cancelButton
                objectName: "hexCancelButton"
                text: qsTr("取消")
                implicitHeight: 32
                Layout.rightMargin: 10
                contentItem: Text {
                    text: cancelButton.text
                    textFormat: Text.PlainText
                    color: Palette.hexEditor.textColor
                    font.pixelSize: Palette.fontSize.field
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 80
                    radius: Palette.radius.control
                    color: cancelButton.pressed ? Palette.hexEditor.cancelPressed : Palette.hexEditor.cancelColor
                    border.color: Palette.hexEditor.borderColor
                    border.width: 1
                }
                onClicked: root.cancel()
            }

            Button {
                id: applyButton
                objectName: "hexApplyButton"
                text: qsTr("确认并应用")
                implicitHeight: 32
                contentItem: Text {
                    text: applyButton.text
                    textFormat: Text.PlainText
                    color: Palette.hexEditor.applyText
                    font.pixelSize: Palette.fontSize.field
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 100
                    radius: Palette.radius.control
                    color: applyButton.pressed ? Palette.hexEditor.applyPressed : Palette.hexEditor.applyColor
                }
                onClicked: root.apply()
            }
        }
    }
}
