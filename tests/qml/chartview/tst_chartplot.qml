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

    // A recording stand-in for the Context2D: the lines each stroke draws and the dots each fill
    // draws.
    function recorder() {
        var r = { strokes: [], fills: [], path: [], pen: null }
        r.beginPath = function () { r.path = []; r.pen = null }
        r.moveTo = function (x, y) { r.pen = [x, y] }
        r.lineTo = function (x, y) { r.path.push([r.pen[0], r.pen[1], x, y]); r.pen = [x, y] }
        r.arc = function (x, y, radius) { r.path.push([x, y, radius]); r.pen = null }
        r.stroke = function () { r.strokes.push(r.path.slice()) }
        r.fill = function () { r.fills.push(r.path.slice()) }
        return r
    }
    // drawSeries over the points' columns, typed as the manager hands them over.
    function draw(ctx, rect, points, style, width) {
        var x = new Float64Array(points.length), y = new Float64Array(points.length)
        var segment = new Int32Array(points.length)
        for (var n = 0; n < points.length; ++n) {
            x[n] = points[n].x
            y[n] = points[n].y
            segment[n] = points[n].segment
        }
        Plot.drawSeries(ctx, rect, x, y, segment, style, width, 0, 10, 0, 100)
    }
    function test_draw_series_data() {
        var many = [], runs = []
        for (var i = 0; i < 60; ++i) {
            many.push({ x: i / 6, y: (i * 37) % 100, segment: 1 })
            runs.push({ x: i / 6, y: (i * 37) % 100, segment: i < 30 ? 1 : 2 })
        }
        return [
            { tag: "line", points: many, style: 0 },
            { tag: "step", points: many, style: 1 },
            { tag: "line, two runs", points: runs, style: 0 },
            { tag: "step, two runs", points: runs, style: 1 },
            { tag: "short line", points: many.slice(0, 3), style: 0 },
            { tag: "single", points: many.slice(0, 1), style: 0 }
        ]
    }
    // In pieces or not, the lines drawn are exactly seriesPath's, each corner of a run is drawn
    // inside one stroke (so it keeps its join), and no stroke is long.
    function test_draw_series(data) {
        var rect = Plot.plotRect(488, 265)
        var ctx = recorder()
        draw(ctx, rect, data.points, data.style, 2)
        var expected = [], corners = [], pen = null, last = null
        var commands = Plot.seriesPath(rect, data.points, data.style, 0, 10, 0, 100)
        for (var c = 0; c < commands.length; ++c) {
            if (commands[c][0] === "L") {
                var line = [pen[0], pen[1], commands[c][1], commands[c][2]]
                expected.push(JSON.stringify(line))
                if (last !== null)
                    corners.push(JSON.stringify([last, line]))
                last = line
            } else {
                last = null
            }
            pen = [commands[c][1], commands[c][2]]
        }
        var drawn = {}, joined = {}
        for (var s = 0; s < ctx.strokes.length; ++s) {
            var lines = ctx.strokes[s]
            verify(lines.length <= Plot.linesPerStroke, "stroke " + s + " has " + lines.length + " lines")
            for (var l = 0; l < lines.length; ++l) {
                drawn[JSON.stringify(lines[l])] = true
                if (l > 0 && lines[l - 1][2] === lines[l][0] && lines[l - 1][3] === lines[l][1])
                    joined[JSON.stringify([lines[l - 1], lines[l]])] = true
            }
        }
        compare(Object.keys(drawn).sort(), expected.slice().sort())
        for (var k = 0; k < corners.length; ++k)
            verify(joined[corners[k]] === true, "corner " + k + " joined")
        compare(ctx.fills.length, data.points.length === 1 ? 1 : 0)
    }
    function test_draw_scatter() {
        var points = []
        for (var i = 0; i < 150; ++i)
            points.push({ x: i / 15, y: i % 100, segment: 1 })
        var rect = Plot.plotRect(488, 265)
        var ctx = recorder()
        draw(ctx, rect, points, 2, 2)
        compare(ctx.strokes.length, 0)
        var dots = []
        for (var f = 0; f < ctx.fills.length; ++f) {
            verify(ctx.fills[f].length <= Plot.dotsPerFill)
            dots = dots.concat(ctx.fills[f])
        }
        compare(dots.length, points.length)
        for (var d = 0; d < points.length; ++d) {
            fuzzyCompare(dots[d][0], Plot.mapX(rect, points[d].x, 0, 10), 1e-9)
            fuzzyCompare(dots[d][1], Plot.mapY(rect, points[d].y, 0, 100), 1e-9)
            compare(dots[d][2], 3)
        }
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
