.pragma library
.import "../palette.js" as Palette

// The playback page's rules as pure functions: button states and the Play action, the
// speed choices and their labels, the column widths and the button faces.

var speedChoices = [0.5, 1.0, 1.5, 2.0, 5.0, 10.0]
var initialSpeedIndex = 1

// Timestamp, direction, channel, identifier, frame type, DLC; the data column takes the rest.
var fixedColumnWidths = [130, 60, 60, 95, 110, 45]
var redStop = Palette.fixed.errorRed

function fixedColumnsWidth() {
    var sum = 0
    for (var i = 0; i < fixedColumnWidths.length; ++i)
        sum += fixedColumnWidths[i]
    return sum
}

function dataColumnWidth(rowWidth) {
    return Math.max(0, rowWidth - fixedColumnsWidth())
}

// The frame-type column keeps its width unless the longest type text of the language needs
// more ("CAN FD Standard", "Standard Frame RTR"); the data column gives up what it takes.
var typeColumn = 4

function columnWidths(typeTextWidth) {
    var widths = fixedColumnWidths.slice()
    if (typeTextWidth > widths[typeColumn])
        widths[typeColumn] = Math.ceil(typeTextWidth)
    return widths
}

function columnWidth(widths, index, rowWidth) {
    if (index < widths.length)
        return widths[index]
    var sum = 0
    for (var i = 0; i < widths.length; ++i)
        sum += widths[i]
    return Math.max(0, rowWidth - sum)
}

// The shortest form of the number (0.5, 1, 1.5, 2, 5, 10) and the translated suffix.
function speedNumberText(value) {
    return String(Number(value))
}

function speedLabel(value, suffix) {
    return speedNumberText(value) + suffix
}

function playEnabled(playing, paused) {
    return !playing || paused
}

function pauseEnabled(playing, paused) {
    return playing && !paused
}

function stopEnabled(playing) {
    return playing
}

// What a click on Play does: "none" without a file, "resume" while paused, else "start".
function playAction(fileText, paused) {
    if (fileText === undefined || fileText === null || String(fileText).length === 0)
        return "none"
    return paused ? "resume" : "start"
}

function isLight(theme) {
    return theme === 1
}

function colours(theme) {
    return Palette.lightOrDark(theme).playback
}

function borderColour(theme) {
    return colours(theme).borderColor
}

function buttonColour(theme) {
    return colours(theme).buttonColor
}

function buttonHoverColour(theme) {
    return colours(theme).buttonHoverColor
}

// Each face is {face, border, borderWidth, text, bold}.
function playFace(enabled, theme, palette) {
    if (enabled)
        return { face: palette.successGreen, border: palette.successGreen, borderWidth: 0, text: Palette.fixed.onAccent, bold: true }
    return { face: borderColour(theme), border: borderColour(theme), borderWidth: 0, text: palette.txColor, bold: false }
}

function pauseFace(enabled, hovered, theme, palette) {
    if (enabled)
        return { face: hovered ? buttonHoverColour(theme) : buttonColour(theme), border: borderColour(theme),
                 borderWidth: 1, text: palette.textColor, bold: true }
    return { face: "transparent", border: borderColour(theme), borderWidth: 1, text: palette.txColor, bold: false }
}

function stopFace(enabled, theme, palette) {
    if (enabled)
        return { face: "transparent", border: redStop, borderWidth: 1, text: redStop, bold: true }
    return { face: "transparent", border: borderColour(theme), borderWidth: 1, text: palette.txColor, bold: false }
}

// Rows alternate the button colour (even) and the input background (odd).
function rowColour(index, theme, inputBackground) {
    return index % 2 === 0 ? buttonColour(theme) : inputBackground
}
