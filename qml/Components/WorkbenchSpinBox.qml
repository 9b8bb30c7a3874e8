import QtQuick
import "../palette.js" as Palette
import QtQuick.Controls.Basic
import "controlfaces.js" as Faces

SpinBox {
    id: control

    implicitWidth: 140
    implicitHeight: 30
    leftPadding: 30
    rightPadding: 30
    editable: true

    contentItem: TextInput {
        text: control.displayText
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        font.family: Faces.typedFontFamily()
        font.pixelSize: Palette.fontSize.field
        color: Faces.fieldTextColor(control.enabled, window.textColor, window.txColor)
        selectionColor: window.primaryBlue
        selectedTextColor: Palette.fixed.onAccent
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: Qt.ImhDigitsOnly
        selectByMouse: true
        clip: true
    }

    down.indicator: Rectangle {
        objectName: "spinDown"
        x: 0
        height: control.height
        implicitWidth: 26
        implicitHeight: 30
        radius: Palette.radius.control
        border.width: 1
        border.color: Faces.restBorder(window.currentTheme)
        color: Faces.stepFace(control.down.pressed, control.down.hovered, window.currentTheme)

        Text {
            anchors.centerIn: parent
            text: "−"
            font.pixelSize: Palette.fontSize.emphasis
            color: Faces.stepSignColor(control.enabled, parent.enabled, window.textColor, window.txColor)
        }
    }

    up.indicator: Rectangle {
        objectName: "spinUp"
        x: control.width - width
        height: control.height
        implicitWidth: 26
        implicitHeight: 30
        radius: Palette.radius.control
        border.width: 1
        border.color: Faces.restBorder(window.currentTheme)
        color: Faces.stepFace(control.up.pressed, control.up.hovered, window.currentTheme)

        Text {
            anchors.centerIn: parent
            text: "+"
            font.pixelSize: Palette.fontSize.emphasis
            color: Faces.stepSignColor(control.enabled, parent.enabled, window.textColor, window.txColor)
        }
    }

    background: Rectangle {
        radius: Palette.radius.control
        color: window.bgColor
        border.width: 1
        border.color: Faces.fieldBorder(control.activeFocus, window.currentTheme, window.primaryBlue)
    }
}
