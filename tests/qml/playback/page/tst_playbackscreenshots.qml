import QtQuick
import QtTest
import brivet
import "../../common"

// Pictures of the page idle and replaying, in both languages, in the light and a dark theme.
PaletteRoot {
    id: window

    width: 1100
    height: 680

    Component {
        id: pageComponent

        PlaybackView {
            x: 10
            y: 10
            width: window.width - 20
            height: window.height - 20
        }
    }

    TestCase {
        name: "PlaybackScreenshots"
        when: windowShown

        function cleanup() {
            Harness.setLanguage(0)
        }

        function test_pictures_data() {
            const rows = []
            for (const language of [0, 1])
                for (const theme of [1, 0])
                    for (const state of ["idle", "replaying"])
                        rows.push({ tag: (language === 1 ? "en" : "zh") + "-" + (theme === 1 ? "light" : "dark")
                                         + "-" + state, language: language, theme: theme, state: state })
            return rows
        }

        function test_pictures(data) {
            Harness.resetAll()
            Harness.setLanguage(data.language)
            window.currentTheme = data.theme
            const page = createTemporaryObject(pageComponent, window)
            verify(page !== null)
            const replayer = UsbBackend.replayer
            if (data.state === "replaying") {
                page.acceptFile("file:///home/engineer/traces/bench run 2024-05-17.brvt")
                replayer.addFrames(30)
                replayer.addFrameMaps([
                    { canId: 0x18DAF110, isExtended: true, data: "02 10 03 00 00 00 00 00", timestampUs: 31000 },
                    { canId: 0x7E8, data: "06 50 03 00 32 01 F4 AA", timestampUs: 32000, direction: 1, status: 1 },
                    { canId: 0x123, isRtr: true, dlc: 8, timestampUs: 33000 },
                    { canId: 0x456, isFd: true, isBrs: true, data: "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF", timestampUs: 34000, channel: 0 }
                ])
                mouseClick(findChild(page, "playButton"))
                verify(page.isPlaying)
                replayer.progressUpdated(34, 120)
                const list = findChild(page, "playbackTraceTable")
                tryVerify(function () { return list.atYEnd })
            }
            waitForRendering(page)
            const image = grabImage(window)
            image.save(Harness.screenshotPath("playback-" + data.tag + ".png"))
        }
    }
}
