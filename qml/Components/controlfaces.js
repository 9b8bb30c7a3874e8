.pragma library
.import "../palette.js" as Palette

// Faces, borders and label colours of the themed controls as pure functions of their state,
// so that one table shows every case. Light is theme 1; themes 0 and 2 share the dark pairs.

var dangerRed = Palette.fixed.dangerRed

function isLight(theme) {
    return theme === 1
}

// The controls' own colours, which the window's palette properties do not carry.
function fixedColours(theme) {
    var c = Palette.lightOrDark(theme).controls
    return {
        restBorder: c.restBorder,
        restFace: c.restFace,
        hoverFace: c.hoverFace,
        pressedFace: c.pressedFace,
        highlightRow: c.highlightRow,
        placeholder: c.placeholder
    }
}

function restBorder(theme) {
    return fixedColours(theme).restBorder
}

// Any role but "normal" draws an accent button.
function isAccent(role) {
    return role !== "normal"
}

function buttonAccent(role, primaryBlue) {
    return role === "danger" ? dangerRed : primaryBlue
}

// The first rule that applies: disabled, then accent, then the normal faces.
function buttonFace(enabled, role, pressed, hovered, theme, accent) {
    var fixed = fixedColours(theme)
    if (!enabled)
        return fixed.restFace
    if (isAccent(role)) {
        if (pressed)
            return Qt.darker(accent, 1.2)
        if (hovered)
            return Qt.lighter(accent, 1.2)
        return accent
    }
    return stepFace(pressed, hovered, theme)
}

function buttonBorder(enabled, role, visualFocus, theme, accent, primaryBlue) {
    if (visualFocus)
        return primaryBlue
    if (enabled && isAccent(role))
        return accent
    return fixedColours(theme).restBorder
}

function buttonLabelColor(enabled, role, textColor, txColor) {
    if (!enabled)
        return txColor
    return isAccent(role) ? Palette.fixed.onAccent : textColor
}

// Normal buttons and spin-box steps share these faces.
function stepFace(pressed, hovered, theme) {
    var fixed = fixedColours(theme)
    if (pressed)
        return fixed.pressedFace
    if (hovered)
        return fixed.hoverFace
    return fixed.restFace
}

// A step is disabled at its end of the range.
function stepSignColor(boxEnabled, stepEnabled, textColor, txColor) {
    return boxEnabled && stepEnabled ? textColor : txColor
}

function fieldTextColor(enabled, textColor, txColor) {
    return enabled ? textColor : txColor
}

function fieldBorder(focused, theme, primaryBlue) {
    return focused ? primaryBlue : fixedColours(theme).restBorder
}

function scrollHandleOpacity(size, active, hovered) {
    if (size >= 1)
        return 0
    return active || hovered ? 0.7 : 0.3
}

function scrollHandleColor(pressed, primaryBlue, txColor) {
    return pressed ? primaryBlue : txColor
}

// The themed combo list: its rows plus the padding, at most 240 px.
function comboPopupHeight(rowCount, rowHeight) {
    return Math.min(rowCount * rowHeight + 8, 240)
}

// "Consolas" where it exists, else the usual monospaced families; looked up once.
var typedFamily = ""

function typedFontFamily() {
    if (typedFamily === "")
        typedFamily = chooseTypedFamily(Qt.fontFamilies())
    return typedFamily
}

function chooseTypedFamily(available) {
    var wanted = ["Consolas", "DejaVu Sans Mono", "Liberation Mono"]
    for (var i = 0; i < wanted.length; ++i) {
        if (available.indexOf(wanted[i]) >= 0)
            return wanted[i]
    }
    return "monospace"
}
