import QtQuick
import "palette.js" as Palette
import "qrc:/qt/qml/brivet/qml/sourcetexts.js" as Texts

// Test root for controls and pages: give it `id: window` in the test file. It carries the
// main window's palette and global state, which the files under test read through that id.
Item {
    width: 900
    height: 600

    property int currentTheme: 1
    readonly property color bgColor: Palette.colour(currentTheme, "bgColor")
    readonly property color panelColor: Palette.colour(currentTheme, "panelColor")
    readonly property color titleBarColor: Palette.colour(currentTheme, "titleBarColor")
    readonly property color textColor: Palette.colour(currentTheme, "textColor")
    readonly property color txColor: Palette.colour(currentTheme, "txColor")
    readonly property color primaryBlue: Palette.colour(currentTheme, "primaryBlue")
    readonly property color successGreen: Palette.colour(currentTheme, "successGreen")
    readonly property color rxColor: Palette.colour(currentTheme, "rxColor")
    readonly property color extColor: Palette.colour(currentTheme, "extColor")
    readonly property bool english: typeof AppConfig !== "undefined" && AppConfig !== null && AppConfig.language === 1

    function frameTypeText(type) {
        if (typeof type !== "string")
            return ""
        var suffix = ""
        var base = type
        if (type.endsWith(Texts.rtrSuffix)) {
            base = type.slice(0, type.length - Texts.rtrSuffix.length)
            suffix = Texts.rtrSuffix
        }
        return qsTranslate("CanFrameDisplay", base) + suffix
    }

    Rectangle {
        anchors.fill: parent
        color: parent.bgColor
        z: -1
    }
}
