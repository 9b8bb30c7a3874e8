.pragma library
.import "../sourcetexts.js" as Texts

// The chart configuration dialog's rules as pure functions: the selection predicate, the
// enabled states of the row buttons, the covered bytes, the parsing summary and the copying
// of draft rows into plain maps for the manager.

var maxRows = 16
var rowKeys = ["name", "unit", "factor", "offset", "logicValue", "startByte", "startBit", "bits",
               "dataLength", "idHex", "protocol", "frameType", "endian", "type", "color", "lineWidth",
               "style", "visible"]
var textSettings = ["sampleIntervalMs", "refreshMs", "retentionSeconds", "maxSamples", "timeRange",
                    "yMinimum", "yMaximum"]
var typeNames = Texts.valueTypeNames

function hasSelection(selectedRow, count) {
    return selectedRow >= 0 && selectedRow < count
}

function buttonStates(selectedRow, count) {
    var selected = hasSelection(selectedRow, count)
    return {
        add: count < maxRows,
        duplicate: selected && count < maxRows,
        remove: selected,
        moveUp: selected && selectedRow > 0,
        moveDown: selected && selectedRow < count - 1,
        clear: count > 0,
        editor: selected
    }
}

// The last payload byte a bit field reads.
function lastByte(row) {
    return Number(row.startByte) + Math.floor((Number(row.startBit) + Number(row.bits) - 1) / 8)
}

function coversByte(row, index) {
    if (!row)
        return false
    return index >= Number(row.startByte) && index <= lastByte(row)
}

function byteCount(row) {
    if (!row)
        return 0
    var n = Number(row.dataLength)
    if (!isFinite(n))
        return 0
    return Math.max(0, Math.min(64, Math.floor(n)))
}

// "0x" and the identifier without any prefix of its own.
function idText(idHex) {
    return "0x" + String(idHex === undefined ? "" : idHex).replace(/^0[xX]/, "")
}

// `tr(text)` translates a fixed text of the dialog.
function summary(row, tr) {
    if (!row)
        return tr("添加或选择一个参数，设置其解析方式")
    var start = Number(row.startByte)
    var bit = Number(row.startBit)
    var bits = Number(row.bits)
    if (!isFinite(start + bit + bits) || bits < 1)
        return tr("请完善数据解析设置")
    var end = start + Math.floor((bit + bits - 1) / 8)
    var text = tr("读取 Byte ") + start
    if (end !== start)
        text += "～" + end
    text += tr(" · 起始位 ") + bit + " · " + (Number(row.endian) === 0 ? tr("小端") : tr("大端"))
    var type = Number(row.type)
    text += " · " + tr(typeNames[type] !== undefined ? typeNames[type] : typeNames[0]) + " " + bits + tr(" 位")
    if (type === 3)
        text += tr(" · 等于 ") + row.logicValue + tr(" 时为 1，否则为 0")
    else
        text += tr(" · 结果 = 原始值 × ") + row.factor + " + (" + row.offset + ")"
    return text
}

// A new plain map of the 18 keys; the interface has one channel, so no channel filter.
function plainRow(row) {
    var copy = {}
    for (var i = 0; i < rowKeys.length; ++i)
        copy[rowKeys[i]] = row[rowKeys[i]]
    copy.channel = -1
    return copy
}

function fieldText(value) {
    return value === undefined || value === null ? "" : String(value)
}
