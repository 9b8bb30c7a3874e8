import QtQuick
import QtTest
import brivet
import "../common"

// The DBC page for a person to look at: empty, loaded with a corpus database (messages
// expanded, a send list) and receiving rows; Chinese and English, light and dark, wide and
// compact.
PaletteRoot {
    id: window
    width: 1280
    height: 760

    DbcParserView {
        id: page
        anchors.fill: parent
        panelColor: window.panelColor
        txColor: window.txColor
        successGreen: window.successGreen
    }

    // Stands in when the shared corpus is absent.
    readonly property string fallback: [
        'BO_ 2147558192 Foo: 8 FOO',
        ' SG_ Foo : 0|12@0- (0.01,250) [229.53|270.47] "degK"  BAR',
        ' SG_ Bar : 24|32@0- (0.1,0) [0|5] "m"  FOO',
        'BO_ 780 FOOBAR: 8 FIE',
        ' SG_ ACC_02_CRC : 0|12@1- (1,0) [0|1] ""  BAR',
        'CM_ BO_ 2147558192 "Foo.";',
        ''].join("\n")

    TestCase {
        name: "DbcPageScreenshots"
        when: windowShown

        function shoot(name) {
            waitForRendering(page)
            wait(0)
            const done = grabImage(window)
            done.save(Harness.screenshotPath("dbc_" + name + ".png"))
        }

        function indexOfMessage(name) {
            const m = findChild(page, "messageModel")
            for (let i = 0; i < m.count; ++i)
                if (m.get(i).name === name)
                    return i
            return -1
        }

        function load() {
            let path = DbcProbe.corpusFile("dbc/foobar.dbc")
            if (path === "")
                path = DbcProbe.writeDbc("foobar.dbc", window.fallback)
            verify(DbcBackend.loadDbc(path))
            page.toggleMessage(indexOfMessage("Foo"))
            page.toggleMessage(indexOfMessage("FOOBAR"))
            for (const name of ["Foo", "FOOBAR", "CanFd", "Fum"]) {
                const index = indexOfMessage(name)
                if (index >= 0)
                    page.addMessage(index)
            }
        }

        function receive() {
            Feeder.feedRun(12, 0x12330, 1000000, true, 8)
            Feeder.feedRun(6, 780, 1002000, false, 8)
            Feeder.feed([{ id: 0x12333, extended: true, fd: true, ts: 1003000,
                           data: "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF" },
                         { id: 0x12331, extended: true, ts: 1003100, data: "0102030405" },
                         { id: 0x12332, extended: true, ts: 1003200, data: "DEADBEEF" }])
        }

        function test_shots_data() {
            return [
                { tag: "light_zh", theme: 1, language: 0, width: 1280 },
                { tag: "dark_zh", theme: 0, language: 0, width: 1280 },
                { tag: "light_en", theme: 1, language: 1, width: 1280 },
                { tag: "extradark_en", theme: 2, language: 1, width: 1280 },
                { tag: "compact_light_zh", theme: 1, language: 0, width: 860 },
                { tag: "compact_dark_en", theme: 2, language: 1, width: 860 }
            ]
        }

        function test_shots(data) {
            Harness.resetAll()
            DbcProbe.reset()
            Harness.setLanguage(data.language)
            window.currentTheme = data.theme
            window.width = data.width
            page.lastStatusMessage = ""
            shoot(data.tag + "_empty")
            load()
            UsbBackend.isConnected = true
            shoot(data.tag + "_loaded")
            receive()
            shoot(data.tag + "_receiving")
            Harness.setLanguage(0)
        }
    }
}
