import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import "../../palette.js" as Palette

// The device dialog's title and its close button.
Item {
    id: bar

    required property color textColor
    required property color dangerColor
    required property color onAccentColor

    signal closeRequested()

    implicitHeight: 48

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        text: qsTranslate("ConnectDialog", "设备管理")
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.large
        font.bold: true
        color: bar.textColor
    }

    Button {
        id: titleClose

        objectName: "connectDialogCloseButton"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        hoverEnabled: true
        onClicked: bar.closeRequested()
        contentItem: Text {
            text: "✕"
            font.pixelSize: Palette.fontSize.emphasis
            color: titleClose.hovered ? bar.onAccentColor : bar.textColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: Palette.radius.control
            color: titleClose.hovered ? bar.dangerColor : "transparent"
        }
    }
}
