import QtQuick
import QtTest
import "qrc:/qt/qml/brivet/qml/Popups/BitTiming.js" as BitTiming

// The bit-timing functions of the connection dialog, by table.
TestCase {
    name: "BitTiming"

    function entry(list, brp, bs1, bs2) {
        for (let i = 0; i < list.length; ++i)
            if (!list[i].auto && list[i].brp === brp && list[i].bs1 === bs1 && list[i].bs2 === bs2)
                return list[i]
        return null
    }

    function test_samplePoints_data() {
        return [
            { tag: "1000k", bps: 1000000, computed: 32, auto: "自动 (80.00%)", brp: 3, bs1: 15, bs2: 4, sjw: 4 },
            { tag: "5000k", bps: 5000000, computed: 12, auto: "自动 (83.33%)", brp: 1, bs1: 9, bs2: 2, sjw: 2 },
            { tag: "666667", bps: 666667, computed: -1, auto: "自动 (80.00%)", brp: 6, bs1: 11, bs2: 3, sjw: 3 },
            { tag: "500k", bps: 500000, computed: -1, auto: "自动 (80.00%)", brp: 6, bs1: 15, bs2: 4, sjw: 4 },
            { tag: "666000 has none", bps: 666000, computed: 0 },
            { tag: "0 has none", bps: 0, computed: 0 }
        ]
    }

    function test_samplePoints(data) {
        const list = BitTiming.calculateSamplePoints(data.bps)
        if (data.computed === 0) {
            compare(list.length, 0)
            return
        }
        if (data.computed > 0)
            compare(list.length, data.computed + 1, "the computed entries and Auto in front")
        const auto = list[0]
        compare(auto.text, data.auto)
        compare([auto.brp, auto.bs1, auto.bs2, auto.sjw], [data.brp, data.bs1, data.bs2, data.sjw])
        // Auto is a copy of the first computed entry with that timing.
        const same = entry(list, data.brp, data.bs1, data.bs2)
        verify(same !== null)
        compare(same.sjw, auto.sjw)
        // Every entry meets the rate exactly and samples at 50 % or later.
        for (let i = 1; i < list.length; ++i) {
            const e = list[i]
            const q = 1 + e.bs1 + e.bs2
            compare(Math.round(60000000 / (q * e.brp)), data.bps, e.text)
            verify(e.spValue >= 50, e.text)
            compare(e.sjw, Math.min(4, e.bs2), e.text)
        }
    }

    function test_orderAt1000k() {
        const list = BitTiming.calculateSamplePoints(1000000)
        // Sample point descending, then BRP, BS2 and BS1 ascending.
        for (let i = 2; i < list.length; ++i) {
            const a = list[i - 1]
            const b = list[i]
            const ordered = a.spValue > b.spValue
                || (a.spValue === b.spValue && (a.brp < b.brp
                    || (a.brp === b.brp && (a.bs2 < b.bs2 || (a.bs2 === b.bs2 && a.bs1 < b.bs1)))))
            verify(ordered, a.text + " before " + b.text)
        }
        // Four entries sample at exactly 80 %; Auto takes the first of them.
        const eighty = list.slice(1).filter(function (e) { return e.text.startsWith("80.00%") })
        compare(eighty.length, 4)
        compare(eighty[0].text, "80.00% (BRP:3 BS1:15 BS2:4 SJW:4)")
        compare(list[1].text, "93.33% (BRP:4 BS1:13 BS2:1 SJW:1)")
    }

    function test_fiveKbitAdmitsBrp923() {
        const list = BitTiming.calculateSamplePoints(5000)
        const wide = list.filter(function (e) { return !e.auto && e.brp === 923 })
        verify(wide.length > 0)
        for (let i = 0; i < wide.length; ++i)
            compare(1 + wide[i].bs1 + wide[i].bs2, 13)
        verify(entry(list, 923, 9, 3) !== null)
        compare(entry(list, 923, 9, 3).text, "76.92% (BRP:923 BS1:9 BS2:3 SJW:3)")
    }

    function test_baudRateBps_data() {
        return [
            { tag: "preset 1000", text: "1000", custom: false, max: 1000000, bps: 1000000 },
            { tag: "preset 666", text: "666", custom: false, max: 1000000, bps: 666667 },
            { tag: "custom 666", text: "666", custom: true, max: 1000000, bps: 666000 },
            { tag: "custom 500.", text: "500.", custom: true, max: 1000000, bps: 0 },
            { tag: "custom empty", text: "", custom: true, max: 1000000, bps: 0 },
            { tag: "blanks around", text: " 250 ", custom: true, max: 1000000, bps: 250000 },
            { tag: "above the arbitration maximum", text: "1000.5", custom: true, max: 1000000, bps: 0 },
            { tag: "three decimals", text: "0.125", custom: true, max: 1000000, bps: 125 },
            { tag: "four decimals", text: "0.1255", custom: true, max: 1000000, bps: 0 },
            { tag: "666.667", text: "666.667", custom: true, max: 1000000, bps: 666667 },
            { tag: "data 5000", text: "5000", custom: false, max: 5000000, bps: 5000000 },
            { tag: "data 5000.001", text: "5000.001", custom: true, max: 5000000, bps: 0 },
            { tag: "zero", text: "0", custom: true, max: 1000000, bps: 0 },
            { tag: "sign", text: "-5", custom: true, max: 1000000, bps: 0 },
            { tag: "letters", text: "5k", custom: true, max: 1000000, bps: 0 }
        ]
    }

    function test_baudRateBps(data) {
        compare(BitTiming.baudRateBps(data.text, data.custom, data.max), data.bps)
    }

    function test_kbpsText_data() {
        return [
            { tag: "666667", bps: 666667, text: "666.667" },
            { tag: "500000", bps: 500000, text: "500" },
            { tag: "125", bps: 125, text: "0.125" }
        ]
    }

    function test_kbpsText(data) {
        compare(BitTiming.kbpsText(data.bps), data.text)
    }

    function test_wireSjw_data() {
        return [
            { tag: "preset entry", timing: { sjw: 4 }, custom: false, sjw: 4 },
            { tag: "custom entry", timing: { sjw: 4 }, custom: true, sjw: 3 },
            { tag: "custom entry with BS2 1", timing: { sjw: 1 }, custom: true, sjw: 0 },
            { tag: "detected entry of a preset", timing: { sjw: 3, detected: true }, custom: false, sjw: 2 },
            { tag: "detected width 0 stays 0", timing: { sjw: 0, detected: true }, custom: false, sjw: 0 },
            { tag: "no entry", timing: null, custom: false, sjw: 0 }
        ]
    }

    function test_wireSjw(data) {
        compare(BitTiming.wireSjw(data.timing, data.custom), data.sjw)
    }

    function test_detectedEntryFirstOnlyForItsRate_data() {
        return [
            { tag: "same rate", bps: 500000, first: "识别 (80.00%)", extra: 1 },
            { tag: "other rate", bps: 250000, first: "自动 (80.00%)", extra: 0 }
        ]
    }

    function test_detectedEntryFirstOnlyForItsRate(data) {
        const detected = { bitrate: 500000, brp: 6, bs1: 15, bs2: 4, sjw: 4 }
        const list = BitTiming.timingsFor(data.bps, detected, "识别 (%1%)")
        compare(list[0].text, data.first)
        compare(list.length, BitTiming.calculateSamplePoints(data.bps).length + data.extra)
        if (data.extra) {
            compare(list[0].detected, true)
            compare([list[0].brp, list[0].bs1, list[0].bs2, list[0].sjw], [6, 15, 4, 4])
        }
    }

    function test_classicResultTexts() {
        compare(BitTiming.stripKbps("500 kbps"), "500")
        compare(BitTiming.stripKbps("33kbps"), "33")
        compare(BitTiming.leadingInteger("500 kbps"), 500)
        compare(BitTiming.leadingInteger("扫描结束"), 0)
        verify(BitTiming.beginsWithDigit("5 kbps"))
        verify(!BitTiming.beginsWithDigit("扫描结束"))
    }
}
