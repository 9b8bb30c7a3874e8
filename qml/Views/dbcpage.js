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
