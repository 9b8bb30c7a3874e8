.pragma library
.import "../sourcetexts.js" as Texts

// Bit timings of the adapter's CAN controller as pure functions of the rate, so that one
// table shows every case. Texts are the untranslated source texts; the dialog translates
// what it shows.

var canClockHz = 60000000

// Half up; every value here is positive.
function roundHalfUp(value) {
    return Math.round(value)
}

// A sample point with two decimals, half up.
function percentText(value) {
    return (Math.round(value * 100) / 100).toFixed(2)
}

// Rate text in kbit/s to bit/s: 0 for anything but digits with an optional point and one
// to three decimals, or outside 1..maximum. The preset "666" is the controller's 60 MHz / 90.
function baudRateBps(text, isCustom, maximum) {
    var trimmed = String(text === undefined || text === null ? "" : text).trim()
    if (!/^[0-9]+(\.[0-9]{1,3})?$/.test(trimmed))
        return 0
    var bps = (!isCustom && trimmed === "666") ? roundHalfUp(canClockHz / 90)
                                                : roundHalfUp(parseFloat(trimmed) * 1000)
    return bps > 0 && bps <= maximum ? bps : 0
}

// A rate in bit/s as a plain number of kbit/s: 666667 gives "666.667".
function kbpsText(bps) {
    return String(bps / 1000)
}

function entryText(sp, brp, bs1, bs2, sjw) {
    return percentText(sp) + "% (BRP:" + brp + " BS1:" + bs1 + " BS2:" + bs2 + " SJW:" + sjw + ")"
}

function compareEntries(a, b) {
    if (a.spValue !== b.spValue)
        return b.spValue - a.spValue
    if (a.brp !== b.brp)
        return a.brp - b.brp
    if (a.bs2 !== b.bs2)
        return a.bs2 - b.bs2
    return a.bs1 - b.bs1
}

// Every timing that meets the rate exactly with a sample point of at least 50 %, best
// sample point first.
function computedTimings(bps) {
    var list = []
    if (!(bps > 0))
        return list
    for (var bs2 = 1; bs2 <= 8; ++bs2) {
        for (var bs1 = 1; bs1 <= 16; ++bs1) {
            var quanta = 1 + bs1 + bs2
            var brp = roundHalfUp(canClockHz / (quanta * bps))
            if (brp < 1 || brp > 1024)
                continue
            if (roundHalfUp(canClockHz / (quanta * brp)) !== bps)
                continue
            var sp = (1 + bs1) * 100 / quanta
            if (sp < 50)
                continue
            var sjw = Math.min(4, bs2)
            list.push({ text: entryText(sp, brp, bs1, bs2, sjw), spValue: sp, brp: brp, bs1: bs1, bs2: bs2,
                        sjw: sjw })
        }
    }
    list.sort(compareEntries)
    return list
}

// The first entry whose sample point lies nearest to 80 %; ties keep the earlier one.
function autoIndex(list) {
    var best = -1
    var bestDistance = 0
    for (var i = 0; i < list.length; ++i) {
        var distance = Math.abs(list[i].spValue - 80)
        if (best < 0 || distance < bestDistance) {
            best = i
            bestDistance = distance
        }
    }
    return best
}

// The timing list of a rate: the Auto entry ("自动 (80.00%)") in front of the computed ones.
function calculateSamplePoints(bps) {
    var list = computedTimings(bps)
    var best = autoIndex(list)
    if (best < 0)
        return list
    var chosen = list[best]
    var auto = { text: Texts.autoTimingPrefix + percentText(chosen.spValue) + "%)", spValue: chosen.spValue, brp: chosen.brp,
                 bs1: chosen.bs1, bs2: chosen.bs2, sjw: chosen.sjw, auto: true }
    return [auto].concat(list)
}

function detectedSamplePoint(timing) {
    var bs1 = Number(timing.bs1)
    var bs2 = Number(timing.bs2)
    return 100 * (1 + bs1) / (1 + bs1 + bs2)
}

// The entry of a detected timing map; `label` is the shown text with %1 for the sample point.
function detectedEntry(timing, label) {
    return { text: String(label).replace("%1", percentText(detectedSamplePoint(timing))), brp: Number(timing.brp),
             bs1: Number(timing.bs1), bs2: Number(timing.bs2), sjw: Number(timing.sjw), detected: true }
}

// What a rate input lists: a detected entry first when the detected map is for this rate.
function timingsFor(bps, detected, detectedLabel) {
    var list = calculateSamplePoints(bps)
    if (detected && bps > 0 && Number(detected.bitrate) === bps)
        return [detectedEntry(detected, detectedLabel)].concat(list)
    return list
}

// The SJW handed to the manager: one lower for a custom rate and for a detected entry,
// the computed value for a preset. Never below 0: a reported width of 0 stays 0.
function wireSjw(timing, isCustom) {
    if (!timing)
        return 0
    var sjw = Number(timing.sjw)
    if (isCustom || timing.detected === true)
        return Math.max(0, sjw - 1)
    return sjw
}

// The text a preset list holds for a detected rate, or "" when none matches.
function presetIndex(presetRates, kbpsTextValue) {
    for (var i = 0; i < presetRates.length; ++i)
        if (presetRates[i] === kbpsTextValue)
            return i
    return -1
}

// Leading integer of a classic result such as "500 kbps"; 0 when there is none.
function leadingInteger(text) {
    var match = /^\s*([0-9]+)/.exec(String(text))
    return match ? parseInt(match[1], 10) : 0
}

// A classic result's rate without its unit: "500 kbps" gives "500".
function stripKbps(text) {
    return String(text).replace(/\s*kbps$/, "")
}

function beginsWithDigit(text) {
    return /^[0-9]/.test(String(text))
}
