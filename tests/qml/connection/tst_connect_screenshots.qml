import QtQuick
import QtTest
import brivet
import "../common"
import "qrc:/qt/qml/brivet/qml/Components/controlfaces.js" as Faces

// The connection dialog's three tabs with results in them, in both languages and the three
// themes, for a person to look at.
PaletteRoot {
    id: window

    width: 520
    height: 600

    ConnectDialog {
        id: dialog

        panelColor: window.panelColor
        primaryBlue: window.primaryBlue
        textColor: window.textColor
        successGreen: window.successGreen
        txColor: window.txColor
    }

    TestCase {
        name: "ConnectDialogScreenshots"
        when: windowShown

        function timing(bitrate, brp, bs1, bs2, sjw) {
            return { bitrate: bitrate, brp: brp, bs1: bs1, bs2: bs2, sjw: sjw }
        }

        function initTestCase() {
            UsbBackend.deviceVersion = "BRIVET-I V1.0.7"
        }

        function cleanupTestCase() {
            Harness.setLanguage(0)
            window.currentTheme = 1
        }

        function fillResults() {
            dialog.scanResultModel.clear()
            dialog.fdScanModel.clear()
            dialog.fdTested = 0
            dialog.appendScanResult("1000 kbps", "未检测到有效报文")
            dialog.appendScanResult("800 kbps", "未检测到有效报文")
            dialog.appendScanResult("500 kbps", "识别成功")
            dialog.appendFdCandidate({ status: 0, tested: 2, total: 4, nominal: timing(500000, 6, 15, 4, 4),
                                       data: timing(2000000, 2, 11, 3, 3) }, false)
            dialog.finishFdScan({ status: 0x11, tested: 3, total: 4, nominal: timing(500000, 6, 15, 4, 4),
                                  data: timing(0, 0, 0, 0, 0) })
        }

        function test_tabs_data() {
            const rows = []
            const languages = [0, 1]
            const themes = [1, 0, 2]
            for (let l = 0; l < languages.length; ++l)
                for (let t = 0; t < themes.length; ++t)
                    for (let tab = 0; tab < 3; ++tab)
                        rows.push({ tag: (languages[l] ? "en" : "zh") + " theme " + themes[t] + " tab " + tab,
                                    language: languages[l], theme: themes[t], tab: tab })
            return rows
        }

        function test_tabs(data) {
            Harness.setLanguage(data.language)
            window.currentTheme = data.theme
            dialog.open()
            tryVerify(function () { return dialog.opened })
            fillResults()
            dialog.fdMode = data.tab === 0
            dialog.currentTab = data.tab
            // Button faces fade over 100 ms after a theme change; take the picture once they have.
            const close = findChild(dialog.contentItem, "closeDeviceDialog")
            const rest = Faces.fixedColours(data.theme).restFace
            tryVerify(function () { return Qt.colorEqual(close.background.color, rest) })
            const file = "connectdialog_" + (data.language ? "en" : "zh") + "_theme" + data.theme + "_tab" + data.tab
                         + ".png"
            grabImage(window).save(Harness.screenshotPath(file))
            dialog.close()
            tryVerify(function () { return !dialog.visible })
        }
    }
}
