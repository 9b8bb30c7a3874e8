import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 1440
    height: 800
    minimumWidth: 1024
    minimumHeight: 600
    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
    title: "Ostrilo"
}
