import QtQuick
import QtQuick.Controls.Basic
import brivet
import "../../palette.js" as Palette

// A whole number from 1 up; the border turns red while the text is not one.
TextField {
    id: numberField
    required property DbcLook look
    font.family: look.monoFamily
    font.pixelSize: Palette.fontSize.body
    color: look.textColor
    selectByMouse: true
    implicitHeight: 28
    leftPadding: 6
    rightPadding: 6
    validator: IntValidator { bottom: 1; top: 2147483647 }
    background: Rectangle {
        radius: Palette.radius.control
        color: window.bgColor
        border.width: 1
        border.color: numberField.activeFocus ? window.primaryBlue
                    : numberField.acceptableInput ? numberField.look.borderColor : numberField.look.dangerColor
        opacity: numberField.enabled ? 1 : 0.6
    }
}
