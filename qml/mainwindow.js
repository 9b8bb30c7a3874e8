.pragma library
.import "palette.js" as Palette
.import "sourcetexts.js" as Texts

// Pure decisions of the main window, kept out of Main.qml so that tables can test them.
// Texts are passed in already translated: this file has no translation context of its own.

// The five colours that change with the theme (0 dark grey, 1 light, 2 extra dark).
function themePalette(theme) {
    var w = Palette.theme(theme).window
    return { bgColor: w.bgColor, panelColor: w.panelColor, titleBarColor: w.titleBarColor,
             textColor: w.textColor, txColor: w.txColor }
}

// The colours every theme shares.
var fixedColours = {
    primaryBlue: Palette.fixed.primaryBlue,
    successGreen: Palette.fixed.successGreen,
    rxColor: Palette.fixed.rxColor,
    extColor: Palette.fixed.extColor,
    closeHover: Palette.fixed.closeHover,
    actionGreen: Palette.fixed.actionGreen,
    actionGreenHover: Palette.fixed.actionGreenHover
}

// Surface colours of the shell and its popups: one value for the light theme 1 and one
// shared by the two dark themes.
function surfaceColours(theme) {
    var s = Palette.lightOrDark(theme).surfaces
    var copy = {}
    for (var name in s)
        copy[name] = s[name]
    return copy
}

// The size the window opens at on a screen whose usable area is areaWidth x areaHeight:
// the preferred size, held to the area, and maximised on an area below the minimum (the
// window cannot be smaller than its minimum, so it takes the whole screen instead).
function openingSize(areaWidth, areaHeight, preferredWidth, preferredHeight, minimumWidth, minimumHeight) {
    if (!(areaWidth > 0) || !(areaHeight > 0))
        return { width: preferredWidth, height: preferredHeight, maximised: false }
    if (areaWidth < minimumWidth || areaHeight < minimumHeight)
        return { width: minimumWidth, height: minimumHeight, maximised: true }
    return { width: Math.min(preferredWidth, areaWidth), height: Math.min(preferredHeight, areaHeight),
             maximised: false }
}

// Side-menu entry -> page of the stack; -1 for the two separators.
var entryPages = [0, 1, 2, -1, 3, 4, -1, 5]

function pageForEntry(entry) {
    if (entry < 0 || entry >= entryPages.length)
        return -1
    return entryPages[entry]
}

// The status line: the last message, else the connection default.
function statusText(lastMessage, connected, connectedText, readyText) {
    if (lastMessage !== undefined && lastMessage !== null && String(lastMessage) !== "")
        return String(lastMessage)
    return connected ? connectedText : readyText
}

// The bus-parameter text: in English only the first of each Chinese piece is replaced
// (a string pattern in replace() matches once).
function busParameterText(status, english, arbitrationText, dataText) {
    var text = status === undefined || status === null ? "" : String(status)
    if (!english)
        return text
    return text.replace(Texts.arbitrationPiece, arbitrationText).replace(Texts.dataPhasePiece, dataText)
}

function busParameterMaxWidth(windowWidth) {
    return windowWidth < 1200 ? 150 : 300
}

// A frame type text split into the part that is translated and the untranslated " RTR".
// Null for a value that is not a string.
function splitFrameType(type) {
    if (typeof type !== "string")
        return null
    var suffix = Texts.rtrSuffix
    if (type.length >= suffix.length && type.slice(type.length - suffix.length) === suffix)
        return { base: type.slice(0, type.length - suffix.length), suffix: suffix }
    return { base: type, suffix: "" }
}

// What the title bar's connect button does: a running firmware update only ever opens
// the connection dialog, so that the update's device is never pulled away here.
function connectAction(firmwareBusy, connected) {
    if (firmwareBusy)
        return "dialog"
    return connected ? "disconnect" : "dialog"
}

// Where the platform cannot place windows itself (Wayland), moving and resizing are
// handed to the compositor.
function usesSystemWindowOps(pluginName) {
    return String(pluginName).indexOf("wayland") === 0
}

// A help entry's text split at its first blank into the icon and the label.
function splitHelpText(text) {
    var s = text === undefined || text === null ? "" : String(text)
    var blank = s.indexOf(" ")
    if (blank < 0)
        return { icon: "", label: s }
    return { icon: s.slice(0, blank), label: s.slice(blank + 1) }
}

// Export name filter index -> format suffix handed to the file manager.
var exportSuffixes = ["csv", "asc", "blf", "trc", "brvt"]

function exportSuffix(filterIndex) {
    if (filterIndex >= 0 && filterIndex < exportSuffixes.length)
        return exportSuffixes[filterIndex]
    return exportSuffixes[0]
}

// The cache size from the start of the field's decimal digits. A text without leading
// digits keeps the stored value; a number beyond the int range is held at its top
// instead of wrapping into a negative size.
function cacheFramesValue(text, storedValue) {
    var match = /^[0-9]+/.exec(text === undefined || text === null ? "" : String(text))
    if (!match)
        return storedValue
    var value = parseInt(match[0], 10)
    return Math.min(value, 2147483647)
}

// The recording name pattern as the user writes it ("CAN_yyyyMMdd_HHmmss") and as Qt's date
// format reads it ("'CAN_'yyyyMMdd_HHmmss"): only the date and time letters y M d H h m s z
// are fields; every other run of characters is quoted, so that the "A" of "CAN" does not
// become "PM".
var patternFieldLetters = "yMdHhmsz"

function patternForQt(text) {
    var s = text === undefined || text === null ? "" : String(text)
    var out = ""
    var literal = ""
    for (var i = 0; i < s.length; ++i) {
        var c = s.charAt(i)
        if (patternFieldLetters.indexOf(c) >= 0) {
            if (literal !== "")
                out += "'" + literal.replace(/'/g, "''") + "'"
            literal = ""
            out += c
        } else {
            literal += c
        }
    }
    if (literal !== "")
        out += "'" + literal.replace(/'/g, "''") + "'"
    return out
}

// The stored Qt pattern shown as the user writes it: quotes dropped, a doubled quote one quote.
function patternForDisplay(pattern) {
    var s = pattern === undefined || pattern === null ? "" : String(pattern)
    var out = ""
    var quoted = false
    for (var i = 0; i < s.length; ++i) {
        var c = s.charAt(i)
        if (c === "'") {
            if (s.charAt(i + 1) === "'") {
                out += "'"
                ++i
            } else {
                quoted = !quoted
            }
        } else {
            out += c
        }
    }
    return out
}

// The record name field: an automatic name is shown as the user writes it and stored as Qt's
// pattern; a fixed name is shown and stored as typed.
function recordNameShown(autoName, stored) {
    return autoName ? patternForDisplay(stored) : String(stored === undefined || stored === null ? "" : stored)
}

function recordNameStored(autoName, typed) {
    return autoName ? patternForQt(typed) : String(typed === undefined || typed === null ? "" : typed)
}

// The language selector's row for a stored language: English is 1, anything else Chinese.
function languageIndex(language) {
    return language === 1 ? 1 : 0
}

// What the export button does: the grouped view (display mode 1) asks whether the whole trace
// or only the grouped results are wanted; otherwise the whole trace is exported.
function exportAction(displayMode) {
    return displayMode === 1 ? "menu" : "full"
}

// A bit-rate result nobody can see (the connect dialog closed, the window hidden or
// minimised) is acknowledged at once instead of after the next frame.
function baudResultUnseen(dialogVisible, windowVisible, minimised) {
    return !dialogVisible || !windowVisible || minimised
}
