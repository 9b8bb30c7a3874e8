import QtQuick
import QtTest
import brivet
import "../common"
import "qrc:/qt/qml/brivet/qml/Views/chartplot.js" as Plot

// The live chart page against the ChartBackend fake: states, the time window, the Y-axis
// dialog, messages, refresh gating, the in-place card list and the canvas pixels.
PaletteRoot {
    id: window
    width: 1000
    height: 640

    RealtimeChartView {
        id: page
        anchors.fill: parent
        panelColor: window.panelColor
        txColor: window.txColor
        successGreen: window.successGreen
        currentTheme: window.currentTheme
    }

    SignalSpy {
        id: paintSpy
        signalName: "paint"
    }

    TestCase {
        id: testCase
        name: "RealtimeChartView"
        when: windowShown

        function item(name) {
            var found = findChild(page, name)
            verify(found !== null, name)
            return found
        }
        function track(key, name, extra) {
            var t = { key: key, name: name, idHex: "100", frameType: 0, source: "Byte 0 · 16 位 / LE · 无符号",
                      visible: true, color: "#2F81F7", hasValue: false, value: 0, unit: "V" }
            for (var k in extra)
                t[k] = extra[k]
            return t
        }
        function settings(extra) {
            var s = { sampleIntervalMs: 0, refreshMs: 50, retentionSeconds: 60, maxSamples: 20000, timeRange: 10,
                      autoScale: true, yMinimum: 0, yMaximum: 100, showGrid: true }
            for (var k in extra)
                s[k] = extra[k]
            return s
        }
        function snap(series, extra) {
            var s = { start: 0, end: 10, minimum: 0, maximum: 100, hasData: series.length > 0, series: series }
            for (var k in extra)
                s[k] = extra[k]
            return s
        }
        function series(points, style, extra) {
            var s = { key: "a", color: "#FF0000", lineWidth: 2, style: style, points: points }
            for (var k in extra)
                s[k] = extra[k]
            return s
        }
        function pt(x, y, segment) { return { x: x, y: y, segment: segment === undefined ? 1 : segment } }

        // Manual range 0..100 and the given snapshot drawn.
        function drawManual(snapshot) {
            ChartBackend.fakeSnapshot = snapshot
            page.autoScale = false
            page.yMinimum = 0
            page.yMaximum = 100
            repaint(function () { page.refresh() })
        }
        function repaint(action) {
            action()
            waitForRendering(page)
        }
        // The canvas paints on its own schedule: wait, bounded, until a pixel shows the colour.
        function grabWhen(x, y, colour, tolerance, message) {
            var image = null
            tryVerify(function () {
                image = grabImage(window)
                return near(pixelAt(image, x, y), colour, tolerance)
            }, 3000, message)
            return image
        }
        function card(i) {
            var list = item("chartMonitorList")
            list.forceLayout()
            var found = list.itemAtIndex(i)
            verify(found !== null, "card " + i)
            return found
        }
        function inCard(i, name) {
            var found = findChild(card(i), name)
            verify(found !== null, name)
            return found
        }
        function canvas() { return item("chartCanvas") }
        function rect() { return Plot.plotRect(canvas().width, canvas().height) }
        // Canvas coordinates read from a picture of the whole window.
        function pixelAt(image, x, y) {
            var w = canvas().mapToItem(window, x, y)
            return image.pixel(Math.round(w.x), Math.round(w.y))
        }
        function near(colour, expected, tolerance) {
            var e = Qt.color(expected)
            return Math.abs(colour.r - e.r) < tolerance && Math.abs(colour.g - e.g) < tolerance
                && Math.abs(colour.b - e.b) < tolerance
        }
        function at(t, y) { var r = rect(); return { x: r.x0 + t / 10 * r.cw, y: r.y0 + (100 - y) / 100 * r.ch } }
        function button(text) {
            var names = { "开始记录": "chartStartButton", "暂停记录": "chartStartButton", "自动缩放": "chartAutoScale" }
            return item(names[text])
        }

        function init() {
            Harness.resetAll()
            Harness.setLanguage(0)
            window.currentTheme = 1
            page.visible = true
            page.lastStatusMessage = ""
            page.syncTracks()
            page.loadDisplaySettings()
            item("chartSearch").text = ""
        }
        function cleanup() {
            Harness.setLanguage(0)
        }

        function test_states_data() {
            return [
                { tag: "not connected", connected: false, running: false, tracks: 1,
                  indicator: "● 设备未连接", sub: true, start: "开始记录", enabled: false,
                  status: "点击“开始记录”采集 CAN 数据", hint: "配置参数后点击“开始记录”" },
                { tag: "connected without track", connected: true, running: false, tracks: 0,
                  indicator: "● 记录已暂停", sub: true, start: "开始记录", enabled: false,
                  status: "请设置 CAN 参数：帧 ID、字节范围与解码类型", hint: "配置参数后点击“开始记录”" },
                { tag: "connected with tracks", connected: true, running: false, tracks: 2,
                  indicator: "● 记录已暂停", sub: true, start: "开始记录", enabled: true,
                  status: "点击“开始记录”采集 CAN 数据", hint: "配置参数后点击“开始记录”" },
                { tag: "recording", connected: true, running: true, tracks: 2,
                  indicator: "● 正在记录上报数据", sub: false, start: "暂停记录", enabled: true,
                  status: "正在记录 CAN 数据", hint: "等待设备上报匹配的 CAN 帧…" }
            ]
        }
        function test_states(data) {
            var tracks = []
            for (var i = 0; i < data.tracks; ++i)
                tracks.push(track("k" + i, "T" + i, {}))
            ChartBackend.tracks = tracks
            ChartBackend.connected = data.connected
            ChartBackend.running = data.running
            var indicator = item("chartStateIndicator")
            compare(indicator.text, data.indicator)
            compare(Qt.colorEqual(indicator.color, data.sub ? page.subTextColor : page.successGreen), true)
            var start = item("chartStartButton")
            compare(start.text, data.start)
            compare(start.enabled, data.enabled)
            compare(start.accent, !data.running)
            compare(page.statusText, data.status)
            compare(page.hintText, data.hint)
            if (data.enabled) {
                mouseClick(start)
                compare(ChartBackend.callCount(data.running ? "stop" : "start"), 1)
            }
        }

        function test_disconnect_keeps_snapshot_and_shows_message() {
            ChartBackend.tracks = [track("a", "A", {})]
            ChartBackend.connected = true
            ChartBackend.running = true
            drawManual(snap([series([pt(2, 50), pt(4, 50)], 0)]))
            ChartBackend.running = false
            ChartBackend.connected = false
            ChartBackend.operationMessage("设备断开，已停止采集")
            compare(item("chartStateIndicator").text, "● 设备未连接")
            compare(page.statusText, "设备断开，已停止记录")
            compare(page.plot.series.length, 1)
        }

        function test_sync_tracks_in_place() {
            ChartBackend.tracks = [track("a", "A", {}), track("b", "B", {})]
            var check = inCard(0, "chartVisible_0")
            ChartBackend.tracks = [track("a", "A2", { hasValue: true, value: 1.5 }), track("b", "B", {})]
            compare(inCard(0, "chartVisible_0"), check)
            compare(inCard(0, "chartValue_0").text, "1.50000 V")
            ChartBackend.tracks = [track("a", "A", {}), track("b", "B", {}), track("c", "C", {})]
            verify(inCard(0, "chartVisible_0") !== check)
        }

        function test_card_texts_and_visibility_switch() {
            ChartBackend.tracks = [track("a", "A", { frameType: 1, idHex: "18FF1234" })]
            compare(inCard(0, "chartValue_0").text, "等待数据")
            verify(findTextIn(card(0), "ID 18FF1234 扩展"))
            mouseClick(inCard(0, "chartVisible_0"))
            compare(ChartBackend.lastArgs("setSignalVisible"), ["a", false])
        }
        function findTextIn(parentItem, text) {
            for (var i = 0; i < parentItem.children.length; ++i) {
                var c = parentItem.children[i]
                if (c.text !== undefined && c.text === text)
                    return true
                if (findTextIn(c, text))
                    return true
            }
            return false
        }

        function test_search_data() {
            return [
                { tag: "empty", query: "", shown: [true, true] },
                { tag: "name", query: "  speed ", shown: [true, false] },
                { tag: "id", query: "2a0", shown: [false, true] },
                { tag: "untranslated source", query: "byte 0", shown: [true, false] },
                { tag: "none", query: "zzz", shown: [false, false] }
            ]
        }
        function test_search(data) {
            ChartBackend.tracks = [track("a", "Speed", {}), track("b", "Temp", { idHex: "2A0", source: "Byte 4 · 8 位 / LE · 有符号" })]
            item("chartSearch").text = data.query
            for (var i = 0; i < data.shown.length; ++i) {
                compare(card(i).visible, data.shown[i])
                compare(card(i).height, data.shown[i] ? 104 : 0)
            }
        }

        function test_time_window() {
            ChartBackend.settings = settings({ timeRange: 20, retentionSeconds: 30 })
            var combo = item("chartTimeRange")
            compare(page.timeRange, 20)
            compare(combo.displayText, "20 s")
            compare(combo.currentIndex, -1)
            page.chooseTimeRange(3)
            compare(page.timeRange, 30)
            compare(combo.displayText, "30 s")
            compare(combo.currentIndex, 2)
            compare(ChartBackend.lastArgs("plotSnapshot")[0], 30)
            page.chooseTimeRange(0)
            compare(combo.currentIndex, 0)
            ChartBackend.settings = settings({ timeRange: 10, autoScale: false, yMinimum: -5, yMaximum: 5 })
            compare(page.timeRange, 10)
            compare(page.yMinimum, -5)
            compare(page.yMaximum, 5)
            compare(page.autoScale, false)
        }

        function test_axis_dialog_data() {
            return [
                { tag: "empty minimum", low: "", high: "5", ok: false },
                { tag: "blank", low: "  ", high: "5", ok: false },
                { tag: "text", low: "abc", high: "5", ok: false },
                { tag: "equal", low: "5", high: "5", ok: false },
                { tag: "reversed", low: "6", high: "5", ok: false },
                { tag: "infinite", low: "-Infinity", high: "5", ok: false },
                { tag: "blanks and exponent", low: " 1e2 ", high: "200", ok: true, lowValue: 100, highValue: 200 },
                { tag: "hexadecimal", low: "0", high: "0x10", ok: true, lowValue: 0, highValue: 16 }
            ]
        }
        function test_axis_dialog(data) {
            ChartBackend.fakeSnapshot = snap([], { minimum: -0.05, maximum: 1.05 })
            page.refresh()
            page.openAxisDialog()
            var dialog = item("axisDialog")
            tryCompare(dialog, "opened", true)
            compare(item("axisMinimum").text, "-0.05")
            compare(item("axisMaximum").text, "1.05")
            compare(item("axisError").text, "")
            item("axisMinimum").text = data.low
            item("axisMaximum").text = data.high
            var before = ChartBackend.callCount("plotSnapshot")
            mouseClick(item("axisApply"))
            if (data.ok) {
                tryCompare(dialog, "visible", false)
                compare(page.autoScale, false)
                compare(item("chartAutoScale").checked, false)
                compare(page.yMinimum, data.lowValue)
                compare(page.yMaximum, data.highValue)
                compare(ChartBackend.callCount("plotSnapshot"), before)
                mouseClick(item("chartAutoScale"))
                compare(page.autoScale, true)
                compare(page.yMinimum, -0.05)
                compare(ChartBackend.callCount("plotSnapshot"), before + 1)
            } else {
                compare(item("axisError").text, "请输入有效数字，且下限必须小于上限")
                compare(dialog.visible, true)
                compare(page.autoScale, true)
                compare(page.yMinimum, -0.05)
                mouseClick(item("axisCancel"))
                tryCompare(dialog, "visible", false)
            }
        }

        function test_messages() {
            ChartBackend.tracks = [track("a", "A", {})]
            ChartBackend.operationMessage("已停止采集；采集数据保留")
            compare(page.statusText, "已停止记录；记录数据保留")
            mouseClick(item("chartClearButton"))
            compare(ChartBackend.callCount("clear"), 1)
            compare(page.statusText, "已清除采样数据，保留监控信号")
            Harness.setLanguage(1)
            tryCompare(page, "lastStatusMessage", "")
            compare(page.statusText, "Click Start Recording to capture CAN data")
        }

        function test_counters_and_export() {
            ChartBackend.tracks = [track("a", "A", {}), track("b", "B", {})]
            ChartBackend.sampleCount = 0
            compare(item("chartExportButton").enabled, false)
            ChartBackend.sampleCount = 42
            ChartBackend.sampleRate = 99.6
            compare(item("chartExportButton").enabled, true)
            compare(item("chartCounters").text, "信号：2 / 16   缓存点：42   数据点/秒：100（所有参数合计）")
            compare(item("csvDialog").defaultSuffix, "csv")
        }

        function test_refresh_gating() {
            var before = ChartBackend.callCount("plotSnapshot")
            page.visible = false
            ChartBackend.updated()
            page.timeRange = 30
            compare(ChartBackend.callCount("plotSnapshot"), before)
            page.visible = true
            compare(ChartBackend.callCount("plotSnapshot"), before + 1)
            compare(ChartBackend.lastArgs("plotSnapshot")[1], Plot.pointBudget(canvas().width))
            compare(Plot.pointBudget(10.7), 64)
            compare(Plot.pointBudget(1200.9), 1200)
            ChartBackend.updated()
            compare(ChartBackend.callCount("plotSnapshot"), before + 2)
        }

        // While the canvas's thread still rasterises a paint, a refresh takes its snapshot but
        // holds the repaint; the end of that paint releases it, once, with the newest plot.
        function test_repaint_held_while_canvas_busy() {
            drawManual(snap([series([pt(2, 20), pt(8, 20)], 0)]))
            var low = at(5, 20), high = at(5, 80)
            grabWhen(low.x, low.y, "#FF0000", 0.3, "first plot drawn")
            tryVerify(function () { return page.paintsInFlight === 0 }, 3000, "canvas idle")
            paintSpy.target = canvas()
            paintSpy.clear()
            page.paintsInFlight = 1 // a paint still on the canvas's thread
            var before = ChartBackend.callCount("plotSnapshot")
            ChartBackend.fakeSnapshot = snap([series([pt(2, 80), pt(8, 80)], 0, { color: "#00FF00" })])
            page.refresh()
            ChartBackend.fakeSnapshot = snap([series([pt(2, 80), pt(8, 80)], 0)])
            page.refresh()
            compare(ChartBackend.callCount("plotSnapshot"), before + 2)
            compare(page.repaintHeld, true)
            waitForRendering(page)
            compare(paintSpy.count, 0)
            verify(near(pixelAt(grabImage(window), low.x, low.y), "#FF0000", 0.3), "old picture kept")
            canvas().painted() // that paint ends
            compare(page.repaintHeld, false)
            grabWhen(high.x, high.y, "#FF0000", 0.3, "newest plot drawn")
            compare(paintSpy.count, 1)
            paintSpy.target = null
        }

        function test_lost_paint_report_does_not_freeze_the_plot() {
            drawManual(snap([series([pt(2, 20), pt(8, 20)], 0)]))
            var low = at(5, 20), high = at(5, 80)
            grabWhen(low.x, low.y, "#FF0000", 0.3, "first plot drawn")
            tryVerify(function () { return page.paintsInFlight === 0 }, 3000, "canvas idle")
            paintSpy.target = canvas()
            paintSpy.clear()
            page.paintsInFlight = 1 // a paint whose end is never reported
            ChartBackend.fakeSnapshot = snap([series([pt(2, 80), pt(8, 80)], 0)])
            for (var i = 0; i < page.maxHeldRepaints; ++i)
                page.refresh()
            compare(page.repaintHeld, true)
            waitForRendering(page)
            compare(paintSpy.count, 0)
            page.refresh()
            compare(page.repaintHeld, false)
            grabWhen(high.x, high.y, "#FF0000", 0.3, "newest plot drawn after the bounded hold")
            compare(paintSpy.count, 1)

            // Hiding the page forgets a paint under way; shown again it draws at once.
            page.paintsInFlight = 1
            page.visible = false
            compare(page.paintsInFlight, 0)
            ChartBackend.fakeSnapshot = snap([series([pt(2, 20), pt(8, 20)], 0)])
            page.visible = true
            grabWhen(low.x, low.y, "#FF0000", 0.3, "plot drawn on showing again")
            compare(paintSpy.count, 2)
            paintSpy.target = null
        }

        function test_pixels_line_step_scatter() {
            var r = rect()
            verify(!r.empty)
            // Line and step of two points at different heights; the step's horizontal leg at y 20.
            drawManual(snap([series([pt(2, 20), pt(6, 80)], 1)]))
            var p = at(2, 20)
            var image = grabWhen(p.x, p.y, "#FF0000", 0.3, "point in series colour")
            var leg = at(4, 20)
            verify(near(pixelAt(image, leg.x, leg.y), "#FF0000", 0.3), "step leg drawn")
            drawManual(snap([series([pt(2, 20), pt(6, 80)], 0)]))
            var mid = at(4, 50)
            image = grabWhen(mid.x, mid.y, "#FF0000", 0.3, "line passes the midpoint")
            verify(near(pixelAt(image, leg.x, leg.y + 6), page.chartBgColor, 0.1), "line style has no leg")
            // Scatter: dots at the points, nothing between them.
            drawManual(snap([series([pt(2, 20), pt(6, 80)], 2)]))
            image = grabWhen(mid.x, mid.y, page.chartBgColor, 0.1, "scatter is not joined")
            verify(near(pixelAt(image, p.x, p.y), "#FF0000", 0.3), "scatter dot")
            verify(near(pixelAt(image, mid.x, mid.y), page.chartBgColor, 0.1), "scatter is not joined")
        }

        function test_pixels_segments_single_point_and_clip() {
            drawManual(snap([series([pt(1, 50, 1), pt(3, 50, 1), pt(6, 50, 2), pt(8, 50, 2)], 0)]))
            var inRun = at(2, 50)
            var image = grabWhen(inRun.x, inRun.y, "#FF0000", 0.3, "run drawn")
            var gap = at(4.5, 50)
            verify(near(pixelAt(image, gap.x, gap.y), page.chartBgColor, 0.1), "runs not joined")
            // A single point in line style gets a radius-3 dot.
            drawManual(snap([series([pt(5, 50)], 0, { lineWidth: 1 })]))
            var dot = at(5, 50)
            image = grabWhen(dot.x + 1, dot.y + 1, "#FF0000", 0.35, "single point dot")
            verify(near(pixelAt(image, inRun.x, inRun.y), page.chartBgColor, 0.1), "earlier runs gone")
            // Above the manual maximum nothing is drawn outside the plot rectangle.
            drawManual(snap([series([pt(2, 300), pt(8, 300)], 0, { lineWidth: 6 }), series([pt(2, 50), pt(8, 50)], 0)]))
            image = grabWhen(inRun.x, inRun.y, "#FF0000", 0.3, "second series drawn")
            var r = rect()
            verify(near(pixelAt(image, r.x0 + r.cw / 2, r.y0 - 3), page.chartBgColor, 0.1), "clipped above y0")
        }

        function test_pixels_grid_and_narrow_canvas() {
            window.currentTheme = 0
            drawManual(snap([]))
            var r = rect()
            // The leftmost vertical grid line, away from the hint text.
            var gx = r.x0
            var image = grabWhen(gx + 30, r.y0 + 40, page.chartBgColor, 0.01, "background between lines")
            verify(!near(pixelAt(image, gx, r.y0 + 40), page.chartBgColor, 0.02), "grid line drawn")
            page.showGrid = false
            repaint(function () { canvas().requestPaint() })
            grabWhen(gx, r.y0 + 40, page.chartBgColor, 0.01, "grid off")
            compare(Plot.plotRect(88, 200).empty, true)
            compare(Plot.plotRect(89, 66).empty, false)
            compare(Plot.plotRect(89, 65).empty, true)
        }

        function test_dark_and_light_palette() {
            window.currentTheme = 1
            compare(String(page.chartBgColor), "#ffffff")
            window.currentTheme = 0
            compare(String(page.chartBgColor), "#0d1117")
            window.currentTheme = 2
            compare(String(page.gridColor), "#21262d")
        }
    }
}
