.pragma library

// The DBC page's rules as pure functions: search, send rows and their length checks, the
// receive window's batch cut, and the column and layout figures.

var fdLengths = [0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64]

// The search text as it is matched: blanks at both ends removed, lower case.
function normalizedQuery(text) {
    return String(text === undefined || text === null ? "" : text).trim().toLowerCase()
}

// A message map is shown for an empty query, or when its name, its "idHex" or its decimal
// identifier contains the query (all compared in lower case).
function messageMatches(message, query) {
    if (query === "")
        return true
    if (String(message.name).toLowerCase().indexOf(query) >= 0)
        return true
    if (String(message.idHex).toLowerCase().indexOf(query) >= 0)
        return true
    return String(message.id).indexOf(query) >= 0
}

// The rows the message list shows for a query, in file order: each message map that matches,
// with "expanded" from expandedIds (keyed by the decimal identifier). The measured widths a
// message carries ("nameWidth", "idWidth", "dlcWidth") go with it.
function filteredRows(messages, query, expandedIds) {
    var rows = []
    for (var i = 0; i < messages.length; ++i) {
        var m = messages[i]
        if (!messageMatches(m, query))
            continue
        rows.push({ id: m.id, name: m.name, idHex: m.idHex, dlc: m.dlc, comment: m.comment,
                    isExtended: m.isExtended, expanded: expandedIds[String(m.id)] === true,
                    nameWidth: m.nameWidth || 0, idWidth: m.idWidth || 0, dlcWidth: m.dlcWidth || 0 })
    }
    return rows
}

// The message list's columns for the shown rows: each column as wide as its header or its
// widest cell (widths measured once per load and carried by the rows), the signal name
// column as wide as the widest signal name of an expanded row (signalWidths: the widest of
// each message by decimal identifier, null or absent where it has no signals), all within
// their caps.
function columnWidths(rows, headers, signalWidths) {
    var name = headers.name, id = headers.id, dlc = headers.dlc, signalName = 0
    var expandedSignals = false
    for (var i = 0; i < rows.length; ++i) {
        var r = rows[i]
        name = Math.max(name, r.nameWidth)
        id = Math.max(id, r.idWidth)
        dlc = Math.max(dlc, r.dlcWidth)
        var widest = r.expanded ? signalWidths[String(r.id)] : null
        if (typeof widest !== "number")
            continue
        signalName = Math.max(signalName, widest)
        expandedSignals = true
    }
    var w = fittedWidths(name, id, dlc, signalName)
    w.hasExpandedSignals = expandedSignals
    return w
}

// Why a message cannot join the send list ("length": more than 64 bytes, "duplicate": already
// listed), or "".
function addRefusal(listRows, message) {
    if (!dlcSupported(message.dlc))
        return "length"
    for (var i = 0; i < listRows.length; ++i) {
        if (listRows[i].id === message.id)
            return "duplicate"
    }
    return ""
}

// Why a start is refused before the rows are looked at, in this order: "connect" (no device),
// "bus" (the chosen bus is not the link's mode), "fields" (an interval or the count is not a
// whole number from 1 up); or "".
function startRefusal(connected, chosenFd, linkFd, fieldsAcceptable) {
    if (!connected)
        return "connect"
    if (chosenFd !== linkFd)
        return "bus"
    if (!fieldsAcceptable)
        return "fields"
    return ""
}

// The initial data text of a send row: dlc pairs "00" separated by single blanks.
function initialData(dlc) {
    var n = Math.max(0, Number(dlc) || 0)
    var parts = []
    for (var i = 0; i < n; ++i)
        parts.push("00")
    return parts.join(" ")
}

function dlcSupported(dlc) {
    return dlc >= 0 && dlc <= 64
}

function isFdLength(dlc) {
    return fdLengths.indexOf(Number(dlc)) >= 0
}

// Send rows from the send list's rows (in list order): all of them, or the selected ones.
// Answers { error: "" | "classic" | "fd", rows: [...] }; the first row of a wrong length
// for the chosen bus refuses the whole attempt. Rows left out are not examined.
function buildSendRows(listRows, all, fd) {
    var rows = []
    for (var i = 0; i < listRows.length; ++i) {
        var r = listRows[i]
        if (!all && !r.selected)
            continue
        var dlc = Number(r.dlc)
        if (!fd && dlc > 8)
            return { error: "classic", rows: [] }
        if (fd && !isFdLength(dlc))
            return { error: "fd", rows: [] }
        rows.push({ id: r.id, dlc: dlc, isExtended: r.isExtended === true, isFd: fd, data: String(r.data) })
    }
    return { error: "", rows: rows }
}

// Column widths from the measured extremes (the caps of the message list).
function fittedWidths(nameWidth, idWidth, dlcWidth, signalWidth) {
    return {
        name: Math.ceil(Math.min(300, nameWidth)),
        id: Math.ceil(idWidth),
        dlc: Math.ceil(dlcWidth),
        signalName: Math.ceil(Math.min(360, Math.max(100, signalWidth)))
    }
}

// Preferred width of the message list: min(520, page width - 540), within 260..900.
function messageListWidth(pageWidth) {
    return Math.max(260, Math.min(900, Math.min(520, pageWidth - 540)))
}

// Minimum width of the message list beside frame panes that need framesMinimum of a split
// splitWidth wide (6 px handle): 260 px, less only where the panes' English headers, the
// whole identifiers, types and formats and a long-running device's timestamps need the room
// at 1024 px, never below 160 px (the list's own columns then scroll sideways).
function messageListMinimum(splitWidth, framesMinimum) {
    return Math.max(160, Math.min(260, splitWidth - 6 - framesMinimum))
}

// Preferred height of the send window: min(230, round(0.45 x split height)), at least 120.
function sendWindowHeight(splitHeight) {
    return Math.max(120, Math.min(230, Math.round(0.45 * splitHeight)))
}

// The signal row's description after the comment.
function signalDescription(sig) {
    var text = String(sig.comment === undefined ? "" : sig.comment)
    if (text !== "")
        text += "  ·  "
    return text
}

function byteOrderName(order) {
    return Number(order) === 1 ? "Intel" : "Motorola"
}
