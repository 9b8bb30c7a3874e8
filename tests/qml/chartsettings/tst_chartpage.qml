import QtQuick
import QtTest
import brivet
import "../common"
import "qrc:/qt/qml/brivet/qml/Views/chartplot.js" as Plot

// The live chart page over the real chart manager, fed with received frames on a fake clock:
// cards, counters, two recording runs, clearing, a hidden track, refresh gating and pictures.
PaletteRoot {
    id: window
    width: 1100
    height: 680

    RealtimeChartView {
        id: page
        anchors.fill: parent
        panelColor: window.panelColor
        txColor: window.txColor
        successGreen: window.successGreen
        currentTheme: window.currentTheme
    }

    TestCase {
        name: "ChartPageWithManager"
        when: windowShown

        function item(name) {
            var found = findChild(page, name)
            verify(found !== null, name)
            return found
        }
        function cardValue(i) {
            var list = item("chartMonitorList")
            list.forceLayout()
            return findChild(list.itemAtIndex(i), "chartValue_" + i).text
        }
        function configure(hidden) {
            var ramp = ChartBackend.defaultParameter(0)
            ramp.name = "Ramp"
            ramp.idHex = "100"
            ramp.unit = "rpm"
            var step = ChartBackend.defaultParameter(1)
            step.name = "Level"
            step.idHex = "200"
            step.dataLength = 4
            step.bits = 8
            step.type = 1
            step.style = 1
            step.visible = !hidden
            var s = { sampleIntervalMs: 0, refreshMs: 50, retentionSeconds: 60, maxSamples: 20000, timeRange: 10,
                      autoScale: true, yMinimum: 0, yMaximum: 100, showGrid: true }
            verify(ChartBackend.applyConfiguration([ramp, step], s))
        }
        // Every 0.1 s one ramp frame and one level frame.
        function run(fromStep, steps) {
            for (var i = fromStep; i < fromStep + steps; ++i) {
                ChartDriver.advance(0.1)
                var lo = (i * 10) & 0xFF
                var hex = (lo < 16 ? "0" : "") + lo.toString(16)
                ChartDriver.feed([{ id: 0x100, data: hex + "00000000000000" },
                                  { id: 0x200, data: (i < 25 ? "05" : "FB") + "000000" }])
                ChartDriver.tick()
            }
        }

        function init() {
            Harness.resetAll()
            Harness.setLanguage(0)
            window.currentTheme = 1
            page.visible = true
            ChartDriver.reset(true)
            page.lastStatusMessage = ""
        }

        function test_recording_cards_and_counters() {
            configure(false)
            compare(page.statusText, "配置已应用，旧缓存已清除；点击开始记录 CAN 数据")
            mouseClick(item("chartStartButton"))
            compare(page.running, true)
            compare(item("chartStartButton").text, "暂停记录")
            run(0, 20)
            compare(cardValue(0), "190.000 rpm")
            compare(cardValue(1), "5.00000 ")
            compare(ChartBackend.sampleCount, 40)
            compare(item("chartExportButton").enabled, true)
            compare(page.plot.series.length, 2)
            compare(page.plot.hasData, true)
            compare(page.yMinimum < 5, true)
            compare(page.yMaximum > 190, true)
            mouseClick(item("chartStartButton"))
            compare(page.running, false)
            compare(page.statusText, "已停止记录，曲线保留")
        }

        function test_two_runs_are_two_segments() {
            configure(false)
            ChartBackend.start()
            run(0, 10)
            ChartBackend.stop()
            ChartDriver.advance(5)
            ChartBackend.start()
            run(10, 10)
            // The page's snapshot carries each series as the columns x, y and segment.
            var s = page.plot.series[0]
            compare(s.x.length, 20)
            verify(s.segment[10] !== s.segment[9])
            // No gap on the time axis: the clock stood still while stopped.
            verify(s.x[10] - s.x[9] < 0.5)
            var points = []
            for (var i = 0; i < s.x.length; ++i)
                points.push({ x: s.x[i], y: s.y[i], segment: s.segment[i] })
            var rect = Plot.plotRect(item("chartCanvas").width, item("chartCanvas").height)
            var path = Plot.seriesPath(rect, points, 0, page.plot.start, page.plot.end, page.yMinimum, page.yMaximum)
            compare(path.filter(function (c) { return c[0] === "M" }).length, 2)
        }

        function test_clear_while_recording() {
            configure(false)
            ChartBackend.start()
            run(0, 10)
            mouseClick(item("chartClearButton"))
            compare(page.statusText, "已清除采样数据，保留监控信号")
            compare(ChartBackend.sampleCount, 0)
            compare(cardValue(0), "等待数据")
            compare(item("chartExportButton").enabled, false)
            compare(page.plot.start, 0)
        }

        function test_hidden_track_and_export() {
            configure(true)
            ChartBackend.start()
            run(20, 10)
            compare(page.plot.series.length, 1)
            compare(cardValue(1), "-5.00000 ")
            var ys = Array.from(page.plot.series[0].y)
            var low = Math.min.apply(null, ys), high = Math.max.apply(null, ys)
            compare(page.yMinimum, low - 0.05 * (high - low))
            compare(page.yMaximum, high + 0.05 * (high - low))
            var url = "file://" + Harness.settingsFile.replace(/[^\/]*$/, "") + "chart-page.csv"
            verify(ChartBackend.exportCsv(url))
            compare(page.statusText, "已导出当前缓存，含原始值、物理值及字节配置")
        }

        function test_hidden_page_takes_no_snapshot() {
            configure(false)
            ChartBackend.start()
            page.visible = false
            var before = ChartDriver.snapshotCalls()
            run(0, 5)
            compare(ChartDriver.snapshotCalls(), before)
            page.visible = true
            compare(ChartDriver.snapshotCalls(), before + 1)
        }

        function test_disconnect() {
            configure(false)
            ChartBackend.start()
            run(0, 5)
            ChartDriver.setConnected(false)
            compare(page.running, false)
            compare(item("chartStateIndicator").text, "● 设备未连接")
            compare(page.statusText, "设备已断开，记录停止，已有数据保留")
            compare(page.plot.hasData, true)
        }

        function test_pictures_data() {
            return [ { tag: "zh light", lang: 0, theme: 1 }, { tag: "en dark", lang: 1, theme: 0 } ]
        }
        function test_pictures(data) {
            Harness.setLanguage(data.lang)
            window.currentTheme = data.theme
            configure(false)
            ChartBackend.start()
            run(0, 30)
            ChartBackend.stop()
            ChartBackend.start()
            run(30, 30)
            waitForRendering(page)
            grabImage(window).save(Harness.screenshotPath("chart_manager_" + (data.lang ? "en" : "zh") + "_" + (data.theme ? "light" : "dark") + ".png"))
        }
    }
}
