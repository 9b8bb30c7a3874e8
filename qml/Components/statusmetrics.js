.pragma library

// The status bar's figures. Totals are grouped the en_US way in every language; rates and
// the bus load are plain digits. A missing statistics object counts as 0.

function figure(stats, name) {
    if (stats === null || stats === undefined)
        return 0
    var value = stats[name]
    return value === undefined || value === null ? 0 : value
}

function countText(value) {
    return Number(value).toLocaleString(Qt.locale("en_US"), 'f', 0)
}

function plainText(value) {
    return String(Math.round(Number(value)))
}
