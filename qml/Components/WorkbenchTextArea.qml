import QtQuick
import QtQuick.Controls

TextArea {
}
