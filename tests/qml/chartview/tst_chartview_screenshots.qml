import QtQuick
import QtTest
import brivet
import "../common"

// Pictures of the live chart page, empty and plotting line, step and scatter tracks with two
// recording runs, and of the configuration dialog, in both languages, light and dark.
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
        name: "ChartScreenshots"
        when: windowShown

        function tracks() {
            return [
                { key: "a", name: "Ramp", idHex: "100", frameType: 0, source: "Byte 0～1 · 16 位 / LE · 无符号", visible: true,
                  color: "#2F81F7", hasValue: true, value: 812, unit: "rpm" },
                { key: "b", name: "Gear", idHex: "200", frameType: 0, source: "Byte 2 · 8 位 / LE · 有符号", visible: true,
                  color: "#3FB950", hasValue: true, value: 3, unit: "" },
                { key: "c", name: "Float", idHex: "300", frameType: 0, source: "Byte 4～7 · 32 位 / LE · 浮点", visible: true,
                  color: "#F0883E", hasValue: true, value: 41.25, unit: "°C" },
                { key: "d", name: "Hidden ext", idHex: "18FF1234", frameType: 1, source: "Byte 0 · 8 位 / LE · 无符号", visible: false,
                  color: "#A371F7", hasValue: false, value: 0, unit: "V" }
            ]
        }
        function curves() {
            var ramp = [], gear = [], fl = []
            for (var i = 0; i <= 80; ++i) {
                var t = i * 0.1
                var seg = t < 4 ? 1 : 2
                if (t > 3.9 && t < 4.3)
                    continue
                ramp.push({ x: t, y: 40 + 5 * t, segment: seg })
                if (i % 5 === 0)
                    gear.push({ x: t, y: 10 + 10 * Math.floor(i / 20), segment: seg })
                if (i % 3 === 0)
                    fl.push({ x: t, y: 60 + 15 * Math.sin(t), segment: seg })
            }
            return { start: 0, end: 10, minimum: 5, maximum: 85, hasData: true, series: [
                { key: "a", color: "#2F81F7", lineWidth: 2, style: 0, points: ramp },
                { key: "b", color: "#3FB950", lineWidth: 2, style: 1, points: gear },
                { key: "c", color: "#F0883E", lineWidth: 1, style: 2, points: fl } ] }
        }
        function shot(name) {
            waitForRendering(page)
            var image = grabImage(window)
            var path = Harness.screenshotPath(name + ".png")
            image.save(path)
            verify(image.width > 0, path)
        }

        function test_narrow_page() {
            Harness.resetAll()
            window.currentTheme = 1
            window.width = 720
            window.height = 560
            ChartBackend.connected = true
            ChartBackend.tracks = tracks()
            ChartBackend.fakeSnapshot = curves()
            ChartBackend.updated()
            compare(findChild(page, "chartMonitorPanel").width, 205)
            shot("chart_narrow_zh_light")
            var dialog = findChild(page, "settingsDialog")
            dialog.open()
            tryCompare(dialog, "opened", true)
            tryCompare(findChild(dialog.contentItem, "chartParameterPanel"), "width", 230)
            shot("chart_dialog_narrow_zh_light")
            dialog.close()
            tryCompare(dialog, "visible", false)
            window.width = 1100
            window.height = 680
        }

        function test_pictures_data() {
            return [
                { tag: "zh light", lang: 0, theme: 1 }, { tag: "zh dark", lang: 0, theme: 0 },
                { tag: "en light", lang: 1, theme: 1 }, { tag: "en dark", lang: 1, theme: 0 }
            ]
        }
        function test_pictures(data) {
            Harness.resetAll()
            Harness.setLanguage(data.lang)
            window.currentTheme = data.theme
            var suffix = (data.lang === 1 ? "en" : "zh") + "_" + (data.theme === 1 ? "light" : "dark")
            ChartBackend.tracks = []
            ChartBackend.connected = false
            page.refresh()
            shot("chart_empty_" + suffix)
            ChartBackend.connected = true
            ChartBackend.tracks = tracks()
            ChartBackend.running = true
            ChartBackend.sampleCount = 1234
            ChartBackend.sampleRate = 148.7
            ChartBackend.fakeSnapshot = curves()
            ChartBackend.updated()
            shot("chart_plot_" + suffix)
            ChartBackend.configuration = [
                { key: "a", name: "Ramp", unit: "rpm", factor: 1, offset: 0, logicValue: 1, startByte: 0, startBit: 0, bits: 16,
                  dataLength: 8, idHex: "100", protocol: 0, frameType: 0, endian: 0, type: 0, color: "#2F81F7", lineWidth: 2, style: 0, visible: true },
                { key: "b", name: "Gear", unit: "", factor: 1, offset: 0, logicValue: 1, startByte: 2, startBit: 0, bits: 8,
                  dataLength: 4, idHex: "200", protocol: 0, frameType: 0, endian: 0, type: 1, color: "#3FB950", lineWidth: 2, style: 1, visible: true }
            ]
            var dialog = findChild(page, "settingsDialog")
            dialog.open()
            tryCompare(dialog, "opened", true)
            shot("chart_dialog_" + suffix)
            var tabs = findChild(dialog.contentItem, "settingsTabs")
            var pages = ["style", "cache", "display"]
            for (var i = 0; i < pages.length; ++i) {
                tabs.currentIndex = i + 1
                shot("chart_dialog_" + pages[i] + "_" + suffix)
            }
            tabs.currentIndex = 0
            dialog.close()
            tryCompare(dialog, "visible", false)
            Harness.setLanguage(0)
        }
    }
}
