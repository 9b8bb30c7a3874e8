.pragma library
.import "../palette.js" as Palette

// Helpers shared by the script page and the UDS page.

// Light is theme 1; themes 0 and 2 share the dark neutral colours.
function neutralColours(theme) {
    return {
        border: Palette.lightOrDark(theme).workbench.border
    }
}

// One log line: the time of day as the locale writes it, two blanks, the message.
function logLine(time, message) {
    return time + "  " + message
}

// The digits of a typed count; NaN when there are none.
function parseCount(text) {
    var digits = String(text).replace(/[^0-9]/g, "")
    return digits.length > 0 ? parseInt(digits, 10) : NaN
}

// An editable spin box takes typed text only on Enter or focus loss; a button that reads
// the value first takes what is typed, kept inside the box's range. Text that is no number
// leaves the value as it was.
function commitSpinBox(box) {
    var typed = box.contentItem ? String(box.contentItem.text) : ""
    var value = NaN
    try {
        value = box.valueFromText(typed, box.locale)
    } catch (error) {
        value = NaN
    }
    if (typeof value === "number" && isFinite(value))
        box.value = Math.max(box.from, Math.min(box.to, Math.round(value)))
    // Shows the kept value again where the typed text was cut to the range.
    if (box.contentItem && String(box.contentItem.text) !== box.displayText)
        box.contentItem.text = Qt.binding(function() { return box.displayText })
    return box.value
}
