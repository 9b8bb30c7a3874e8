.pragma library
.import "../BitTiming.js" as BitTiming

// What the device dialog's action button does, says and allows, and which hint stands
// beside it, as pure functions of the dialog's state, so that one table shows every case.
// The state is a plain object: { tab, connected, scanning, upgrading, fdCancelling,
// validNominal, validData, fdMode, dataBitrate, fdMessage, operationMessage }.

var generalTab = 0
var canScanTab = 1
var fdScanTab = 2

// The CAN FD scan's final status codes.
var fdMatched = 0x10
var fdArbitrationOnly = 0x11
var fdUnconfirmed = 0x12
var fdCancelled = 0x13

// The call the button makes: "connect", "disconnect", "startCanScan", "startFdScan",
// "cancelFdScan", or "none" when it is disabled.
function action(state) {
    if (state.upgrading)
        return "none"
    if (state.tab === generalTab) {
        if (state.scanning)
            return "none"
        if (state.connected)
            return "disconnect"
        return state.validNominal && state.validData ? "connect" : "none"
    }
    if (state.scanning)
        return state.tab === fdScanTab && !state.fdCancelling ? "cancelFdScan" : "none"
    return state.tab === fdScanTab ? "startFdScan" : "startCanScan"
}

// The button's label: "connect", "disconnect", "start", "cancel" or "busy". A firmware
// update disables the button but keeps its label.
function label(state) {
    if (state.tab === generalTab)
        return state.connected ? "disconnect" : "connect"
    if (!state.scanning)
        return "start"
    if (state.tab === fdScanTab && !state.fdCancelling)
        return "cancel"
    return "busy"
}

// The hint beside the button: "upgrading", "scanning", "fdMessage", "operationMessage",
// "chooseData", "connected" or "disconnected". Each tab shows its own message: the CAN FD
// tab the scan's, the others the device's.
function hint(state) {
    if (state.upgrading)
        return "upgrading"
    var fdOwn = state.tab === fdScanTab
    if (state.scanning)
        return fdOwn && state.fdMessage.length > 0 ? "fdMessage" : "scanning"
    if (fdOwn ? state.fdMessage.length > 0 : state.operationMessage.length > 0)
        return fdOwn ? "fdMessage" : "operationMessage"
    if (state.tab === generalTab && state.fdMode && state.dataBitrate === 0 && !state.connected)
        return "chooseData"
    return state.connected ? "connected" : "disconnected"
}

// What the fill button takes over on this tab: "fd", "classic" or "none".
function fill(tab, scanning, fdNominal, detectedKbps) {
    if (scanning)
        return "none"
    if (tab === fdScanTab && fdNominal)
        return "fd"
    if (tab === canScanTab && detectedKbps > 0)
        return "classic"
    return "none"
}

// A finished CAN FD scan: "matched", "arbitrationOnly", "unconfirmed", "cancelled" or
// "failed".
function fdOutcome(status) {
    switch (Number(status)) {
    case fdMatched:
        return "matched"
    case fdArbitrationOnly:
        return "arbitrationOnly"
    case fdUnconfirmed:
        return "unconfirmed"
    case fdCancelled:
        return "cancelled"
    default:
        return "failed"
    }
}

function rateOf(timing) {
    return timing && timing.bitrate !== undefined ? Number(timing.bitrate) : 0
}

// The rows a CAN FD progress report adds after the `tested` candidates already shown: one
// for each candidate up to the report's, only the report's own with its rates (when it has
// both), and "matched" marks that one confirmed. A row's result is "confirmed",
// "unconfirmed" or "unreported".
function fdCandidateRows(tested, report, matched) {
    var reported = Number(report.tested) || 0
    var nominalRate = rateOf(report.nominal)
    var dataRate = rateOf(report.data)
    var rows = []
    for (var i = tested + 1; i <= reported; ++i) {
        var timed = i === reported && nominalRate !== 0 && dataRate !== 0
        rows.push({ nominal: timed ? BitTiming.kbpsText(nominalRate) : "—",
                    dataRate: timed ? BitTiming.kbpsText(dataRate) : "—",
                    result: timed ? (matched ? "confirmed" : "unconfirmed") : "unreported",
                    confirmed: matched && timed })
    }
    return rows
}
