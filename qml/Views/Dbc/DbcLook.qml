import QtQuick

// The colours and the fixed-width font the DBC page hands to its parts; the page binds each
// one from its own colour block.
QtObject {
    property color textColor
    property color txColor
    property color panelColor
    property color successGreen
    property color borderColor
    property color guideColor
    property color buttonFace
    property color buttonHover
    property color zebraColor
    property color hoverColor
    property color dangerColor
    property color indicatorColor
    property string monoFamily
}
