import QtQuick
import QtQuick.Controls

ScrollBar {
}
