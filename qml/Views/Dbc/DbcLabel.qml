import QtQuick
import brivet

// The page's plain 12 px text, in the text colour unless told otherwise.
Text {
    required property DbcLook look
    font.pixelSize: 12
    color: look.textColor
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
}
