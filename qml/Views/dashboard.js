.pragma library
.import "../palette.js" as Palette
.import "../sourcetexts.js" as Texts

// The dashboard's rules as pure functions: trace colours and texts, the toolbar's layout
// thresholds, the send fields' regrouping and caret, and the send form's defaults.

// --- Trace list ---------------------------------------------------------------------------

var statusColours = { 1: "successGreen", 2: Palette.fixed.txFailedColor, 3: Palette.fixed.txNotSentColor,
                      4: Palette.fixed.txAwaitingColor }

// The direction cell: received rows in rxColor, transmitted rows by their result.
function directionColour(dir, status, palette) {
    if (dir === "Rx")
        return palette.rxColor
    var entry = statusColours[status]
    if (entry === undefined)
        return palette.txColor
    return entry === "successGreen" ? palette.successGreen : entry
}

// Green only for the exact classic standard data frame.
function typeColour(type, successGreen, extColor) {
    return type === Texts.standardFrame ? successGreen : extColor
}

function parseColour(text) {
    var hex = String(text).replace("#", "")
    if (hex.length === 8)
        hex = hex.substring(2)
    return [parseInt(hex.substring(0, 2), 16), parseInt(hex.substring(2, 4), 16), parseInt(hex.substring(4, 6), 16)]
}

function hexByte(value) {
    var text = Math.max(0, Math.min(255, value)).toString(16)
    return text.length < 2 ? "0" + text : text
}

// normal + (highlight - normal) * s per channel, rounded half up.
function blendColour(normal, highlight, strength) {
    var n = parseColour(normal)
    var h = parseColour(highlight)
    var out = "#"
    for (var i = 0; i < 3; ++i)
        out += hexByte(Math.round(n[i] + (h[i] - n[i]) * strength))
    return out
}

function escapeMarkup(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
}

// The grouped data cell: bytes with a non-zero strength wrapped in their blended colour.
// Without data or highlights the text comes back unchanged.
function highlightedData(data, strengths, normal, highlight) {
    if (data === undefined || data === null || data === "")
        return data === undefined || data === null ? "" : data
    if (strengths === undefined || strengths === null || strengths.length === undefined || strengths.length === 0)
        return data
    var bytes = String(data).split(" ")
    var limit = Math.min(bytes.length, strengths.length)
    for (var i = 0; i < bytes.length; ++i) {
        var s = i < limit ? Number(strengths[i]) : 0
        if (s !== 0 && !isNaN(s))
            bytes[i] = "<font color=\"" + blendColour(normal, highlight, s) + "\">" + escapeMarkup(bytes[i]) + "</font>"
        else
            bytes[i] = escapeMarkup(bytes[i])
    }
    return bytes.join(" ")
}

// The clipboard text of a row: the untranslated direction, the translated type, tabs between.
function copyRowText(target, typeText) {
    return [target.timeStr, target.direction, target.channel, target.canId, typeText, target.dlc,
            target.dataHex].join("\t")
}

function valueOr(value, fallback) {
    return value === undefined || value === null || value === "" ? fallback : value
}

// The context menu's target from a row's roles, with the fallbacks for missing roles.
function targetFromRow(row) {
    return {
        timeStr: valueOr(row.time, ""),
        direction: valueOr(row.transferText, ""),
        channel: String(valueOr(row.ch, "1")),
        canId: valueOr(row.canId, "0x000"),
        typeStr: valueOr(row.type, Texts.standardFrame),
        dlc: valueOr(row.dlc, 8),
        dataHex: valueOr(row.data, ""),
        isExt: row.isExtended === true,
        isRtr: row.isRtr === true
    }
}

// The row number in plain digits: a number handed on as a double would otherwise print as
// "1e+06" from a million up.
function rowNumberText(seq) {
    if (seq === undefined || seq === null || seq === "")
        return ""
    var n = Number(seq)
    return isFinite(n) ? n.toFixed(0) : String(seq)
}

// The width of every column but the data column: the seven fixed columns, the grouped
// view's frame count, and the gaps between all shown columns.
function fixedColumnsWidth(widths, grouped, spacing) {
    var total = 0
    for (var i = 0; i < 7; ++i)
        total += widths[i]
    if (grouped)
        total += widths[7]
    var columns = grouped ? 9 : 8
    return total + (columns - 1) * spacing
}

// A wheel turn in pixels: the touchpad's own pixels, else 84 px a notch.
function wheelDistance(pixelDeltaY, angleDeltaY) {
    if (pixelDeltaY !== 0)
        return pixelDeltaY
    return angleDeltaY / 120 * 84
}

// A scroll by `pixels` towards the older rows within [minimum, maximum], and whether the
// list stood at either end before it.
function scrollStep(pixels, contentY, minimum, maximum) {
    return {
        contentY: Math.max(minimum, Math.min(maximum, contentY - pixels)),
        atStart: contentY <= minimum + 1,
        atEnd: contentY >= maximum - 1
    }
}

// The history page a turn at an end asks for: -1 the older one, 1 the newer one, 0 none.
// Older frames exist before the first shown; newer ones only while history is shown.
function historyPageTurn(pixels, step, store) {
    if (!store || store.historyBusy)
        return 0
    if (pixels > 0 && step.atStart && store.viewFirstSequence > 1)
        return -1
    if (pixels < 0 && step.atEnd && store.historyMode && store.viewLastSequence < store.totalFrames)
        return 1
    return 0
}

// --- Filter editors -----------------------------------------------------------------------

// The filter proxy's answer to Apply: its refusal, or "" when the rules were taken.
function filterMessage(answer) {
    return answer === undefined || answer === null ? "" : String(answer)
}

// The hardware editor's state from the adapter's filter: a failed read leaves it unknown
// with the error; a read one gives the mode, the adapter's rule limit and editable rules.
function hardwareFilterState(config) {
    if (config.error !== undefined)
        return { known: false, errorText: config.error, whitelist: false, limit: 0, rules: [] }
    var rules = config.rules !== undefined ? config.rules : []
    var rows = []
    for (var i = 0; i < rules.length; ++i)
        rows.push({ extended: rules[i].extended === true, canId: String(rules[i].canId), mask: String(rules[i].mask) })
    return { known: true, errorText: "", whitelist: config.whitelist === true,
             limit: config.limit !== undefined ? config.limit : 0, rules: rows }
}

// A rule added by the user: a standard identifier with the full 11-bit mask.
function newHardwareRule() {
    return { extended: false, canId: "", mask: "7FF" }
}

// The outcome of Apply: written (with the mode the adapter took), or refused with its text.
// A refusal of the rules themselves wrote nothing and keeps the list as typed; any other
// failure leaves the adapter's state unknown (stale).
function hardwareApplyOutcome(result) {
    if (result.error !== undefined)
        return { written: false, errorText: result.error, stale: result.rule === undefined, whitelist: false }
    return { written: true, errorText: "", stale: false, whitelist: result.whitelist === true }
}

// --- Toolbar ------------------------------------------------------------------------------

// The filter row's fixed part: both selectors (at least their compact or full width, wider
// where a translated entry needs it), both filter buttons and the five 6 px gaps between the
// search field, the four controls and the row's filler.
function selectorWidth(compact, fitWidth) {
    return Math.max(compact ? 80 : 105, fitWidth === undefined ? 0 : Math.ceil(fitWidth))
}

function fixedFilterWidth(compact, softwareButtonWidth, hardwareButtonWidth, directionFit, typeFit) {
    return selectorWidth(compact, directionFit) + selectorWidth(compact, typeFit)
           + softwareButtonWidth + hardwareButtonWidth + 5 * 6
}

function twoRows(width, fixedWidth, actionWidth, groupGap) {
    return width < fixedWidth + 100 + actionWidth + groupGap
}

function searchWidth(width, fixedWidth, twoRowLayout, actionWidth, groupGap) {
    return Math.min(250, Math.max(100, width - fixedWidth - (twoRowLayout ? 0 : actionWidth + groupGap)))
}

var typeFilterCodes = [0, 1, 2, 7]

// --- Send workbench -----------------------------------------------------------------------

var classicLengths = ["0", "1", "2", "3", "4", "5", "6", "7", "8"]
var fdLengths = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "12", "16", "20", "24", "32", "48", "64"]

function lengthList(fd) {
    return fd ? fdLengths : classicLengths
}

// The entry a length selects: the exact one, else the largest legal length below it (a
// CAN FD length on the classic form takes "8"), so a length is always selected.
function lengthEntry(list, length) {
    var wanted = parseInt(length, 10)
    if (isNaN(wanted))
        return "8"
    var exact = list.indexOf(String(wanted))
    if (exact >= 0)
        return list[exact]
    var best = list[0]
    for (var i = 0; i < list.length; ++i) {
        if (parseInt(list[i], 10) <= wanted)
            best = list[i]
    }
    return best
}

// Hex digits in upper-case pairs separated by one blank, an odd last digit alone.
function groupPairs(digits) {
    var out = []
    for (var i = 0; i < digits.length; i += 2)
        out.push(digits.substr(i, 2))
    return out.join(" ")
}

function hexDigitsOf(text) {
    return String(text).replace(/[^0-9A-Fa-f]/g, "").toUpperCase()
}

function isHexDigit(ch) {
    return /^[0-9A-Fa-f]$/.test(ch)
}

// Right behind the n-th digit; the start for 0, the end after the last digit.
function caretAfterDigits(text, n) {
    if (n <= 0)
        return 0
    var count = 0
    var total = hexDigitsOf(text).length
    for (var i = 0; i < text.length; ++i) {
        if (isHexDigit(text.charAt(i)) && ++count === n)
            return count === total ? text.length : i + 1
    }
    return text.length
}

// A send field after an edit: its regrouped text and caret, or null when nothing changes.
function regroupHex(text, cursor) {
    var grouped = groupPairs(hexDigitsOf(text))
    if (grouped === text)
        return null
    var before = hexDigitsOf(String(text).substring(0, Math.max(0, cursor))).length
    return { text: grouped, cursor: caretAfterDigits(grouped, before) }
}

function wholeNumber(text) {
    var trimmed = String(text === undefined || text === null ? "" : text).trim()
    if (!/^[0-9]+$/.test(trimmed))
        return NaN
    return parseInt(trimmed, 10)
}

// An empty or zero count sends a burst of 10000.
function burstCount(text) {
    var value = wholeNumber(text)
    return isNaN(value) || value === 0 ? 10000 : value
}

function burstInterval(text) {
    var value = wholeNumber(text)
    return isNaN(value) ? 0 : value
}

// A list's period or delay: empty or 0 gives the default, then at least 1.
function listTiming(text, fallback) {
    var value = wholeNumber(text)
    if (isNaN(value) || value === 0)
        value = fallback
    return Math.max(1, value)
}

// A list's period or delay when none is typed: 100 ms periodic, 10 ms in a sequence.
function defaultListTiming(periodic) {
    return periodic ? 100 : 10
}

// A remote frame cannot be sent while the adapter runs CAN FD.
function remoteRefused(fd, isRtr) {
    return fd === true && isRtr === true
}

// The burst the Send button starts: the frame as the back end normalised it, the increment
// boxes, the count and interval as typed (with their defaults), BRS only where asked.
function burstRequest(norm, options) {
    return {
        idHex: norm.idHex, isExt: norm.isExt, isRtr: norm.isRtr, dlc: norm.dlc, dataHex: norm.dataHex,
        incrementId: options.incrementId === true, incrementData: options.incrementData === true,
        count: burstCount(options.count), interval: burstInterval(options.interval), brs: options.brs === true
    }
}

// The row a send list shows for a task the back end took: the identifier as the back end
// shows it, the format and type keys, the timing as period or delay. The task id is kept
// as given; a stand-in back end answers 0.
function taskListRow(taskId, norm, frame, periodic, timing) {
    return {
        taskId: Number(taskId), canId: norm.displayId, format: frame.isExt ? Texts.extendedFrame : Texts.standardFrame,
        type: frame.isRtr ? Texts.remoteFrame : Texts.dataFrame, brs: frame.brs === true, dlc: String(norm.dlc), data: norm.dataHex,
        cycle: periodic ? timing : 0, delay: periodic ? 0 : timing, active: true
    }
}

function stripHexPrefix(id) {
    return String(id === undefined || id === null ? "" : id).replace(/^0[xX]/, "")
}

// A target's length for the list adders: 8 when it gives 0 or nothing.
function listLength(dlc) {
    var value = parseInt(dlc, 10)
    return isNaN(value) || value === 0 ? 8 : value
}

// The send lists' badges: short English labels, or the first two characters of the text.
function formatBadge(format, english) {
    if (english)
        return format === Texts.extendedFrame ? "Ext" : "Std"
    return String(format).substring(0, 2)
}

function typeBadge(type, english) {
    if (english)
        return type === Texts.remoteFrame ? "RTR" : "Data"
    return String(type).substring(0, 2)
}
