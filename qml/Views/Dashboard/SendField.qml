import QtQuick
import QtQuick.Controls.Basic
import "../dashboard.js" as Dash
import "../../palette.js" as Palette

// A send field: typed text in the monospaced face, placeholder in the page's colour; with
// `regroup` the hex digits are kept in pairs as they are typed.
TextField {
    id: sendField

    required property var theme
    property bool regroup: false
    property bool regrouping: false

    implicitHeight: 30
    leftPadding: 6
    rightPadding: 6
    selectByMouse: true
    font.family: theme.monoFamily
    font.pixelSize: Palette.fontSize.body
    color: enabled ? theme.textColor : theme.txColor
    placeholderTextColor: theme.placeholderColor
    selectionColor: theme.primaryBlue
    selectedTextColor: theme.onAccentColor
    background: Rectangle {
        radius: Palette.radius.control
        color: sendField.theme.inputBgColor
        border.width: 1
        border.color: sendField.activeFocus ? sendField.theme.primaryBlue : sendField.theme.borderColor
    }
    onTextChanged: {
        if (!regroup || regrouping)
            return
        var result = Dash.regroupHex(text, cursorPosition)
        if (result === null)
            return
        regrouping = true
        text = result.text
        cursorPosition = result.cursor
        regrouping = false
    }
}
