import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../mainwindow.js" as Shell
import "../palette.js" as Palette

// The 48 px header row: title, close button and the separator under it.
Item {
    id: header
    property string title: ""
    property Popup popup: null
    property string closeObjectName: ""
    property string titleObjectName: ""
    Layout.fillWidth: true
    Layout.preferredHeight: 48
    implicitHeight: 48

    Text {
        objectName: header.titleObjectName
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 20 - 52
        text: header.title
        font.pixelSize: Palette.fontSize.large
        font.bold: true
        color: window.textColor
        elide: Text.ElideRight
    }
    Button {
        id: headerClose
        objectName: header.closeObjectName
        width: 32
        height: 32
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        hoverEnabled: true
        Accessible.name: qsTranslate("Main", "关闭")
        background: Rectangle {
            radius: Palette.radius.control
            color: headerClose.hovered ? Shell.fixedColours.closeHover : "transparent"
        }
        contentItem: Text {
            text: "✕"
            font.pixelSize: Palette.fontSize.emphasis
            color: headerClose.hovered ? Palette.fixed.onAccent : window.textColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: if (header.popup) header.popup.close()
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: window.surfaces.headerSeparator
    }
}

