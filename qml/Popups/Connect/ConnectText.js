.pragma library
.import "../../sourcetexts.js" as Texts

// The device dialog's shown forms of the texts that the timing functions and the device
// manager hand over as untranslated source texts.

// A sample-point entry: "自动 (80.00%)" and the empty list's "无合适配置" are translated, the
// timings themselves are not.
function samplePoint(value) {
    var text = String(value === undefined || value === null ? "" : value)
    if (text.indexOf(Texts.autoTimingPrefix) === 0)
        return qsTranslate("ConnectDialog", "自动 (") + text.slice(Texts.autoTimingPrefix.length)
    if (text === Texts.autoTiming)
        return qsTranslate("ConnectDialog", "自动")
    if (text === Texts.noSuitableTiming)
        return qsTranslate("ConnectDialog", "无合适配置")
    return text
}

// A classic detection's status; an unknown code keeps its number.
function scanStatus(value) {
    var text = String(value === undefined || value === null ? "" : value)
    var unknown = Texts.unknownStatusPrefix
    if (text.indexOf(unknown) === 0)
        return qsTranslate("ConnectDialog", "未知状态 0x%1").arg(text.slice(unknown.length))
    return qsTranslate("BaudScanDisplay", text)
}
