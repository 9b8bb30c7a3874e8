import QtQuick
import QtTest
import "qrc:/qt/qml/brivet/qml/Views/chartplot.js" as Plot
import "qrc:/qt/qml/brivet/qml/Views/chartsettings.js" as Rules

// The pure rules of the chart page and the configuration dialog, by table.
TestCase {
    name: "ChartRules"

    function test_plot_rect_data() {
        return [
            { tag: "488x265", w: 488, h: 265, cw: 400, ch: 200, empty: false },
            { tag: "88 wide", w: 88, h: 265, cw: 0, ch: 200, empty: true },
            { tag: "65 high", w: 488, h: 65, cw: 400, ch: 0, empty: true },
            { tag: "smallest", w: 89, h: 66, cw: 1, ch: 1, empty: false }
        ]
    }
    function test_plot_rect(data) {
        var r = Plot.plotRect(data.w, data.h)
        compare(r.x0, 72)
        compare(r.y0, 15)
        compare(r.cw, data.cw)
        compare(r.ch, data.ch)
        compare(r.empty, data.empty)
    }

    function test_ticks() {
        var r = Plot.plotRect(488, 265)
        var xs = Plot.timeTicks(r, 0, 10)
        compare(xs.length, 11)
        compare(xs[0].x, 72)
        compare(xs[10].x, 472)
        compare(xs.map(function (t) { return t.label }), ["0.0", "", "2.0", "", "4.0", "", "6.0", "", "8.0", "", "10.0"])
        var ys = Plot.valueTicks(r, -0.05, 1.05)
        compare(ys.length, 9)
        compare(ys[0].label, "1.050")
        compare(ys[8].label, "-0.0500")
        compare(ys[8].y, 215)
        compare(Plot.valueTicks(r, 0, 100000)[0].label, "1.000e+5")
        compare(Plot.valueTicks(r, 0, 1.234e-7)[0].label, "1.234e-7")
    }

    function test_mapping_data() {
        return [
            { tag: "origin", t: 0, y: 100, px: 72, py: 15 },
            { tag: "middle", t: 5, y: 50, px: 272, py: 115 },
            { tag: "end", t: 10, y: 0, px: 472, py: 215 },
            { tag: "above", t: 2.5, y: 150, px: 172, py: -85 }
        ]
    }
    function test_mapping(data) {
        var r = Plot.plotRect(488, 265)
        compare(Plot.mapX(r, data.t, 0, 10), data.px)
        compare(Plot.mapY(r, data.y, 0, 100), data.py)
    }

    function test_series_path_data() {
        var a = { x: 0, y: 100, segment: 1 }, b = { x: 5, y: 50, segment: 1 }, c = { x: 10, y: 0, segment: 2 }
        return [
            { tag: "line", points: [a, b], style: 0, path: [["M", 72, 15], ["L", 272, 115]] },
            { tag: "step", points: [a, b], style: 1, path: [["M", 72, 15], ["L", 272, 15], ["L", 272, 115]] },
            { tag: "scatter path", points: [a, b], style: 2, path: [["M", 72, 15], ["L", 272, 115]] },
            { tag: "segment break", points: [a, b, c], style: 1,
              path: [["M", 72, 15], ["L", 272, 15], ["L", 272, 115], ["M", 472, 215]] },
            { tag: "single", points: [b], style: 0, path: [["M", 272, 115]] },
            { tag: "empty", points: [], style: 0, path: [] }
        ]
    }
    function test_series_path(data) {
        compare(Plot.seriesPath(Plot.plotRect(488, 265), data.points, data.style, 0, 10, 0, 100), data.path)
    }

    function test_axis_input_data() {
        return [
            { tag: "empty", low: "", high: "1", ok: false },
            { tag: "blank", low: "1", high: "  ", ok: false },
            { tag: "text", low: "abc", high: "1", ok: false },
            { tag: "equal", low: "1", high: "1", ok: false },
            { tag: "infinite", low: "0", high: "Infinity", ok: false },
            { tag: "exponent with blanks", low: " 1e2 ", high: "1e3", ok: true, lowValue: 100, highValue: 1000 },
            { tag: "hex", low: "-1", high: "0x10", ok: true, lowValue: -1, highValue: 16 }
        ]
    }
    function test_axis_input(data) {
        var r = Plot.parseAxis(data.low, data.high)
        compare(r.ok, data.ok)
        if (data.ok) {
            compare(r.low, data.lowValue)
            compare(r.high, data.highValue)
        }
    }

    function test_texts() {
        compare(Plot.rewriteMessage("已停止采集，采集数据保留"), "已停止记录，记录数据保留")
        compare(Plot.rewriteMessage("Recording stopped"), "Recording stopped")
        compare(Plot.valueText(true, 12.3456789, "km/h", "-"), "12.3457 km/h")
        compare(Plot.valueText(false, 1, "V", "等待数据"), "等待数据")
        compare(Plot.timeIndex(20), -1)
        compare(Plot.timeIndex("30"), 2)
        compare(Plot.chosenTimeRange(3, "30"), 30)
        compare(Plot.chosenTimeRange(0, 30), 5)
        compare(Plot.stateName(false, false, 3), "disconnected")
        compare(Plot.stateName(true, false, 0), "noTrack")
        compare(Plot.stateName(true, false, 1), "paused")
        compare(Plot.stateName(true, true, 1), "recording")
        compare(Plot.sameKeys(["a", "b"], [{ key: "a" }, { key: "b" }]), true)
        compare(Plot.sameKeys(["a", "b"], [{ key: "b" }, { key: "a" }]), false)
        compare(Plot.sameKeys(["a"], [{ key: "a" }, { key: "b" }]), false)
    }

    function test_button_states_data() {
        return [
            { tag: "none of 3", sel: -1, count: 3, s: { add: true, duplicate: false, remove: false, moveUp: false, moveDown: false, clear: true, editor: false } },
            { tag: "stale 5 of 3", sel: 5, count: 3, s: { add: true, duplicate: false, remove: false, moveUp: false, moveDown: false, clear: true, editor: false } },
            { tag: "first", sel: 0, count: 3, s: { add: true, duplicate: true, remove: true, moveUp: false, moveDown: true, clear: true, editor: true } },
            { tag: "last", sel: 2, count: 3, s: { add: true, duplicate: true, remove: true, moveUp: true, moveDown: false, clear: true, editor: true } },
            { tag: "full", sel: 4, count: 16, s: { add: false, duplicate: false, remove: true, moveUp: true, moveDown: true, clear: true, editor: true } },
            { tag: "empty", sel: -1, count: 0, s: { add: true, duplicate: false, remove: false, moveUp: false, moveDown: false, clear: false, editor: false } }
        ]
    }
    function test_button_states(data) {
        compare(Rules.buttonStates(data.sel, data.count), data.s)
    }

    function tr(text) { return text }
    function test_summary_data() {
        var base = { startByte: 0, startBit: 0, bits: 16, endian: 0, type: 0, factor: 1, offset: 0, logicValue: 1 }
        function row(extra) { var r = {}; for (var k in base) r[k] = base[k]; for (var e in extra) r[e] = extra[e]; return r }
        return [
            { tag: "none", row: null, text: "添加或选择一个参数，设置其解析方式" },
            { tag: "template", row: row({}), text: "读取 Byte 0～1 · 起始位 0 · 小端 · 无符号 16 位 · 结果 = 原始值 × 1 + (0)" },
            { tag: "one byte as texts", row: row({ startByte: "3", bits: "8", factor: "0.5", offset: "-40", endian: 1, type: 1 }),
              text: "读取 Byte 3 · 起始位 0 · 大端 · 有符号 8 位 · 结果 = 原始值 × 0.5 + (-40)" },
            { tag: "logic", row: row({ type: 3, bits: 1, startBit: 4, logicValue: "1" }),
              text: "读取 Byte 0 · 起始位 4 · 小端 · 逻辑 1 位 · 等于 1 时为 1，否则为 0" },
            { tag: "bits missing", row: row({ bits: "" }), text: "请完善数据解析设置" },
            { tag: "bits text", row: row({ bits: "abc" }), text: "请完善数据解析设置" }
        ]
    }
    function test_summary(data) {
        compare(Rules.summary(data.row, tr), data.text)
    }

    function test_bytes() {
        var row = { startByte: "3", startBit: 0, bits: 16, dataLength: 8 }
        compare([2, 3, 4, 5].map(function (i) { return Rules.coversByte(row, i) }), [false, true, true, false])
        row.bits = 8
        compare([3, 4].map(function (i) { return Rules.coversByte(row, i) }), [true, false])
        compare(Rules.byteCount({ dataLength: "80" }), 64)
        compare(Rules.byteCount({ dataLength: -2 }), 0)
        compare(Rules.byteCount({ dataLength: "x" }), 0)
        compare(Rules.byteCount(null), 0)
        compare(Rules.idText("0x1A"), "0x1A")
        compare(Rules.idText("201"), "0x201")
    }

    function test_plain_row() {
        var row = { key: "k1", source: "s", name: "A", unit: "", factor: "2", offset: 0, logicValue: 1, startByte: 0, startBit: 0,
                    bits: 16, dataLength: 8, idHex: "1A", protocol: 0, frameType: 0, endian: 0, type: 0,
                    color: "#2F81F7", lineWidth: 2, style: 0, visible: true, channel: 0 }
        var copy = Rules.plainRow(row)
        compare(Object.keys(copy).length, 19)
        compare(copy.channel, -1)
        compare(copy.key, undefined)
        compare(copy.source, undefined)
        compare(copy.factor, "2")
        compare(copy.visible, true)
    }
}
