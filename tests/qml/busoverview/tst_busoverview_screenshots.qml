import QtQuick
import QtTest
import brivet
import "../common"

// The bus overview card disconnected, awaiting its first report and error passive, and the
// diagnostic popup, in both languages and the three themes, for a person to look at.
PaletteRoot {
    id: window

    width: 900
    height: 460

    // As wide as it sits in the side menu.
    BusOverview {
        id: card

        x: 10
        y: 10
        width: 180
    }

    TestCase {
        name: "BusOverviewScreenshots"
        when: windowShown

        function cleanupTestCase() {
            Harness.setLanguage(0)
            window.currentTheme = 1
        }

        function test_card_data() {
            const rows = []
            const states = ["disconnected", "awaiting", "passive"]
            const themes = [1, 0, 2]
            for (let language = 0; language < 2; ++language)
                for (let t = 0; t < themes.length; ++t)
                    for (let s = 0; s < states.length; ++s)
                        rows.push({ tag: (language ? "en" : "zh") + " theme " + themes[t] + " " + states[s],
                                    language: language, theme: themes[t], state: states[s] })
            return rows
        }

        function test_card(data) {
            Harness.setLanguage(data.language)
            window.currentTheme = data.theme
            UsbBackend.stats.top5List = ["0x123  -  48%", "0x18FF1234  -  30%", "0x7DF  -  22%"]
            UsbBackend.isConnected = data.state !== "disconnected"
            UsbBackend.terminalResistorEnabled = data.state === "passive"
            UsbBackend.canDiagnosticStatus = data.state === "passive"
                ? { received: true, bus_state: 2, last_error_code: 3, tx_error_count: 136, rx_error_count: 127 } : {}
            const thumb = findChild(card, "terminalResistorThumb")
            tryCompare(thumb, "x", data.state === "passive" ? 16 : 2)
            const name = "busoverview_" + (data.language ? "en" : "zh") + "_theme" + data.theme + "_" + data.state
            grabImage(window).save(Harness.screenshotPath(name + ".png"))
            const popup = findChild(card, "canDiagnosticDialog")
            popup.open()
            tryVerify(function () { return popup.opened })
            grabImage(window).save(Harness.screenshotPath(name + "_popup.png"))
            popup.close()
            tryVerify(function () { return !popup.visible })
        }
    }
}
