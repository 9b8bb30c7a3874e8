import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../../palette.js" as Palette

// The DBC page's toolbar: load a file, the bus the send list goes on, the message search and
// saving the receive window. Its texts are translated in the page's context.
Rectangle {
    id: toolbar
    required property DbcLook look
    required property bool sending
    required property string fileText
    required property bool canSave
    // The chosen bus is CAN FD.
    readonly property bool canFd: busSelector.currentIndex === 1
    readonly property alias searchText: searchField.text

    signal loadRequested()
    signal saveRequested()

    radius: Palette.radius.panel
    color: look.panelColor
    border.width: 1
    border.color: look.borderColor

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        DbcButton {
            objectName: "loadButton"
            look: toolbar.look
            text: qsTranslate("DbcParserView", "加载 DBC")
            Layout.preferredWidth: 100
            enabled: !toolbar.sending
            onClicked: toolbar.loadRequested()
        }
        DbcLabel { look: toolbar.look; text: "DBC:"; color: toolbar.look.txColor }
        DbcLabel {
            objectName: "fileLabel"
            look: toolbar.look
            text: toolbar.fileText
            elide: Text.ElideMiddle
            Layout.minimumWidth: 76
            Layout.maximumWidth: 180
            Layout.preferredWidth: Math.min(180, Math.max(76, implicitWidth))
        }
        Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 22; color: toolbar.look.borderColor }
        DbcLabel { look: toolbar.look; text: qsTranslate("DbcParserView", "总线:") }
        ComboBox {
            id: busSelector
            objectName: "busSelector"
            Layout.preferredWidth: 98
            implicitHeight: 28
            model: ["CAN", "CAN-FD"]
            enabled: !toolbar.sending
            font.pixelSize: Palette.fontSize.body
            palette.dark: toolbar.look.indicatorColor
            contentItem: Text {
                leftPadding: 8
                text: busSelector.displayText
                font: busSelector.font
                color: busSelector.enabled ? toolbar.look.textColor : toolbar.look.txColor
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
            }
            background: Rectangle {
                radius: Palette.radius.control
                color: window.bgColor
                border.width: 1
                border.color: busSelector.activeFocus ? window.primaryBlue : toolbar.look.borderColor
            }
            // The open list in the page's colours: the style's white list stood out of the dark theme.
            delegate: ItemDelegate {
                id: busEntry
                required property var modelData
                required property int index
                width: busSelector.width
                highlighted: busSelector.highlightedIndex === index
                font.pixelSize: Palette.fontSize.body
                contentItem: Text {
                    text: busEntry.modelData
                    font.pixelSize: Palette.fontSize.body
                    font.bold: busSelector.currentIndex === busEntry.index
                    color: toolbar.look.textColor
                    verticalAlignment: Text.AlignVCenter
                    textFormat: Text.PlainText
                }
                background: Rectangle { color: busEntry.highlighted ? toolbar.look.hoverColor : "transparent" }
            }
            popup.background: Rectangle {
                color: toolbar.look.panelColor
                border.width: 1
                border.color: toolbar.look.borderColor
            }
        }
        Item { Layout.fillWidth: true }
        TextField {
            id: searchField
            objectName: "searchField"
            Layout.preferredWidth: 220
            Layout.minimumWidth: 150
            Layout.maximumWidth: 220
            implicitHeight: 28
            font.pixelSize: Palette.fontSize.body
            color: toolbar.look.textColor
            placeholderText: qsTranslate("DbcParserView", "搜索消息名称 / CAN ID")
            placeholderTextColor: toolbar.look.txColor
            selectByMouse: true
            background: Rectangle {
                radius: Palette.radius.control
                color: window.bgColor
                border.width: 1
                border.color: searchField.activeFocus ? window.primaryBlue : toolbar.look.borderColor
            }
        }
        DbcButton {
            objectName: "saveButton"
            look: toolbar.look
            text: qsTranslate("DbcParserView", "保存接收数据")
            Layout.preferredWidth: 110
            enabled: toolbar.canSave
            onClicked: toolbar.saveRequested()
        }
    }
}
