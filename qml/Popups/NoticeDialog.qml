import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet
import "../palette.js" as Palette

// The notice box: a title, a plain text and OK.
Dialog {
    id: notice
    property string text: ""
    title: qsTranslate("Main", "操作提示")
    modal: true
    // The box takes the keyboard while it shows: Return and Enter accept it as OK does, and
    // no key reaches the page behind. Without it the box stayed open under a pressed Enter,
    // and the next click anywhere only closed it.
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, Overlay.overlay.width - 80)
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: window.panelColor
        radius: Palette.radius.panel
        border.width: 1
        border.color: window.surfaces.popupBorder
    }
    header: Text {
        text: notice.title
        leftPadding: 20
        topPadding: 16
        font.pixelSize: Palette.fontSize.large
        font.bold: true
        color: window.textColor
    }
    contentItem: Text {
        objectName: "helpErrorText"
        text: notice.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Palette.fontSize.field
        color: window.textColor
    }
    footer: Item {
        implicitHeight: 56
        ShellButton {
            objectName: "helpErrorOk"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            width: 80
            kind: "primary"
            text: qsTranslate("Main", "确定")
            focus: true
            Keys.onReturnPressed: notice.accept()
            Keys.onEnterPressed: notice.accept()
            onClicked: notice.accept()
        }
    }
}
