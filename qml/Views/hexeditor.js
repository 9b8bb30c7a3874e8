.pragma library

// The hex editor's text rules as pure functions: which characters count, how the digits are
// laid out (pairs, eight bytes to a line), the two side columns, where the caret goes after a
// re-layout and what Apply hands back.

var digitsPerLine = 16

function isHexDigit(ch) {
    return /^[0-9A-Fa-f]$/.test(ch)
}

// The hex digits of any text, in order and upper-cased; everything else is dropped.
function hexDigits(str) {
    if (str === undefined || str === null)
        return ""
    return String(str).replace(/[^0-9A-Fa-f]/g, "").toUpperCase()
}

// Pairs separated by one blank, a line break in place of the blank after every 16 digits,
// nothing after the last digit; an odd last digit stands alone.
function layoutDigits(digits) {
    var out = ""
    for (var i = 0; i < digits.length; i += 2) {
        if (i > 0)
            out += (i % digitsPerLine === 0) ? "\n" : " "
        out += digits.substr(i, 2)
    }
    return out
}

function formatToHexBlock(str) {
    return layoutDigits(hexDigits(str))
}

// The offset column and the decoded-text column of a hex text: one line per run of 16
// digits, each ending with a line break; the decoded column takes complete pairs only.
function sidePanels(text) {
    var digits = hexDigits(text)
    var offsets = ""
    var ascii = ""
    for (var start = 0; start < digits.length; start += digitsPerLine) {
        var offset = (start / 2).toString(16).toUpperCase()
        while (offset.length < 8)
            offset = "0" + offset
        offsets += offset + "\n"
        var run = digits.substr(start, digitsPerLine)
        for (var i = 0; i + 1 < run.length; i += 2) {
            var code = parseInt(run.substr(i, 2), 16)
            ascii += (code >= 32 && code <= 126) ? String.fromCharCode(code) : "."
        }
        ascii += "\n"
    }
    return { offsets: offsets, ascii: ascii }
}

// How many hex digits stand before `position` in `text`.
function digitsBefore(text, position) {
    var count = 0
    var end = Math.min(position, text.length)
    for (var i = 0; i < end; ++i) {
        if (isHexDigit(text.charAt(i)))
            ++count
    }
    return count
}

// The caret position right behind the n-th digit of `text`: 0 for n = 0, the end of the
// text when n reaches its last digit; a separator after the n-th digit stays after the caret.
function positionAfterDigits(text, n) {
    if (n <= 0)
        return 0
    var count = 0
    for (var i = 0; i < text.length; ++i) {
        if (isHexDigit(text.charAt(i))) {
            ++count
            if (count === n)
                return count === hexDigits(text).length ? text.length : i + 1
        }
    }
    return text.length
}

// The re-layout of an edited text: the new text and where the caret goes, or null when
// the text is already laid out (the caret then stays where it is).
function relayout(text, cursor) {
    var laidOut = formatToHexBlock(text)
    if (laidOut === text)
        return null
    return { text: laidOut, cursor: positionAfterDigits(laidOut, digitsBefore(text, cursor)) }
}

// Where a digit typed in overwrite mode lands: the first character at or after the cursor
// that is no blank or line break, or -1 at the end of the text (the digit is then inserted).
function overwriteIndex(text, cursor) {
    for (var i = Math.max(0, cursor); i < text.length; ++i) {
        var ch = text.charAt(i)
        if (ch !== " " && ch !== "\n" && ch !== "\r" && ch !== "\t")
            return i
    }
    return -1
}

// The single hex digit a key types, upper-cased, or "" for any other key.
function typedDigit(keyText) {
    if (keyText === undefined || keyText === null)
        return ""
    var upper = String(keyText).toUpperCase()
    return upper.length === 1 && isHexDigit(upper) ? upper : ""
}

// What Apply emits: line breaks as blanks, runs of white space as one blank, both ends trimmed.
function saveText(text) {
    return String(text).replace(/\s+/g, " ").trim()
}
