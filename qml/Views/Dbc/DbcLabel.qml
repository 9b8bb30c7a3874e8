import QtQuick
import brivet
import "../../palette.js" as Palette

// The page's plain 12 px text, in the text colour unless told otherwise.
Text {
    required property DbcLook look
    font.pixelSize: Palette.fontSize.body
    color: look.textColor
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
}
