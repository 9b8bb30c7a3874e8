import QtQuick

Rectangle {
    height: 48
}
