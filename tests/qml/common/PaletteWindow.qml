import QtQuick
import QtQuick.Window
import "palette.js" as Palette
import "qrc:/qt/qml/brivet/qml/sourcetexts.js" as Texts

// The same palette on a real top-level window, for files that move or resize `window`
// itself (the title bar). Declare it with `id: window` inside the test's root item.
Window {
    width: 1000
    height: 600
    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
    color: bgColor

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
}
