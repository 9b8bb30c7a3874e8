import QtQuick
import QtTest
import brivet
import "../common"

// The DBC page at the sizes it gets in the smallest and the default main window, in both
// languages: the panes stay inside the page, no header or cell of the receive and send
// windows is cut (the received payload and its decoded values excepted, which their tooltip
// holds), and every byte of each send row's data stands in its field.
PaletteRoot {
    id: window
    width: 1220
    height: 700

    DbcParserView {
        id: page
        anchors.fill: parent
        panelColor: window.panelColor
        txColor: window.txColor
        successGreen: window.successGreen
    }

    readonly property string fixture: [
        'BO_ 2566853172 ExtTwelve: 12 X',
        ' SG_ A : 0|8@1+ (1,0) [0|0] "" X',
        'BO_ 768 FdLong: 64 X',
        'BO_ 256 Counter: 8 X',
        'BO_ 2566853173 ExtEight: 8 X',
        ''].join("\n")

    TestCase {
        name: "DbcPageFit"
        when: windowShown

        function item(name) {
            const found = findChild(page, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function cleanup() {
            DbcBackend.stopSending()
            if (Harness.translatorInstalled)
                Harness.setLanguage(0)
        }

        function sceneRect(it) {
            const p = it.mapToItem(page, 0, 0)
            return { x: p.x, y: p.y, right: p.x + it.width, bottom: p.y + it.height }
        }

        // Texts cut with an ellipsis below `it`, among those wholly inside `view` (a list
        // shows the rest by scrolling).
        function cutTexts(it, view, found) {
            if (!it.visible)
                return
            if (it.truncated === true && it.objectName !== "receiveData" && it.objectName !== "receiveDecoded") {
                const r = sceneRect(it), v = sceneRect(view)
                if (r.y >= v.y - 1 && r.bottom <= v.bottom + 1)
                    found.push(it.objectName + " \"" + it.text + "\" " + it.width.toFixed(1))
            }
            for (let i = 0; i < it.children.length; ++i)
                cutTexts(it.children[i], view, found)
        }

        // Header texts below `row` whose glyphs end past `right` (a scene x of the page).
        function headersPast(row, right, found) {
            for (let i = 0; i < row.children.length; ++i) {
                const it = row.children[i]
                if (it.visible && typeof it.text === "string" && it.text !== "" && typeof it.contentWidth === "number") {
                    const end = it.mapToItem(page, 0, 0).x + Math.max(it.width, it.contentWidth)
                    if (end > right + 0.5)
                        found.push("\"" + it.text + "\" ends at " + end.toFixed(1) + " past " + right.toFixed(1))
                }
                headersPast(it, right, found)
            }
        }

        // A device that has run for days counts more microseconds than the column's
        // eleven-digit floor.
        function test_longTimestampsShowWhole_data() {
            return [{ tag: "zh 803x500", language: 0, width: 803, height: 500 },
                    { tag: "en 803x500", language: 1, width: 803, height: 500 },
                    { tag: "en 1219x700", language: 1, width: 1219, height: 700 }]
        }

        function test_longTimestampsShowWhole(data) {
            Harness.resetAll()
            DbcProbe.reset()
            AppConfig.maxCacheFrames = 100000
            Harness.setLanguage(data.language)
            window.width = data.width
            window.height = data.height
            verify(DbcBackend.loadDbc(DbcProbe.writeDbc("fit.dbc", window.fixture)))
            Feeder.feed([{ id: 256, data: "0102030405060708", ts: 36341684124 }])
            Feeder.feed([{ id: 256, data: "0102030405060708", ts: 9036341684124 }])
            const view = item("receiveListView")
            view.forceLayout()
            tryVerify(function () { return view.itemAtIndex(1) !== null })
            waitForRendering(page)
            const cut = []
            cutTexts(view.parent, view.parent, cut)
            compare(cut, [])
            verify(sceneRect(item("framePanes")).right <= page.width + 0.5)
        }

        // Typing reaches the row's data at once; Enter breaks no line into the bytes.
        function test_sendDataEdits() {
            Harness.resetAll()
            DbcProbe.reset()
            window.width = 1219
            window.height = 700
            verify(DbcBackend.loadDbc(DbcProbe.writeDbc("fit.dbc", window.fixture)))
            page.addMessage(2)
            const view = item("sendListView")
            tryVerify(function () { return view.itemAtIndex(0) !== null })
            const field = findChild(view.itemAtIndex(0), "sendData")
            mouseClick(field)
            tryVerify(function () { return field.activeFocus })
            keyClick(Qt.Key_End)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_F)
            keyClick(Qt.Key_F)
            compare(field.text, "00 00 00 00 00 00 00 ff")
            compare(item("sendModel").get(0).data, "00 00 00 00 00 00 00 ff")
        }

        function test_everythingShows_data() {
            const cases = []
            for (const language of [0, 1]) {
                for (const theme of [1, 0]) {
                    for (const size of [{ w: 803, h: 500 }, { w: 1219, h: 700 }])
                        cases.push({ tag: (language ? "en " : "zh ") + (theme ? "light " : "dark ") + size.w + "x" + size.h,
                                     language: language, theme: theme, width: size.w, height: size.h })
                }
            }
            return cases
        }

        function test_everythingShows(data) {
            Harness.resetAll()
            DbcProbe.reset()
            AppConfig.maxCacheFrames = 100000
            Harness.setLanguage(data.language)
            window.currentTheme = data.theme
            window.width = data.width
            window.height = data.height
            verify(DbcBackend.loadDbc(DbcProbe.writeDbc("fit.dbc", window.fixture)))
            for (let i = 0; i < 3; ++i)
                page.addMessage(i)
            compare(item("sendModel").count, 3)
            Feeder.feed([{ id: 0x18FF1235, extended: true, data: "0102030405060708", ts: 36341684123 },
                         { id: 256, data: "0102030405060708", ts: 36341684124 }])
            compare(item("receiveModel").count, 2)
            waitForRendering(page)
            grabImage(window).save(Harness.screenshotPath("dbc_fit_" + data.tag.replace(/ /g, "_") + ".png"))

            const panes = sceneRect(item("framePanes"))
            verify(panes.right <= page.width + 0.5, "the frame panes end at " + panes.right)
            verify(sceneRect(item("messagePanel")).x >= 0)

            const cut = []
            for (const listName of ["receiveListView", "sendListView"]) {
                const view = item(listName)
                view.forceLayout()
                tryVerify(function () { return view.itemAtIndex(1) !== null }, 5000, listName + " has no second row")
                cutTexts(view.parent, view.parent, cut)
            }
            compare(cut, [], "cut texts")

            // Each column's header stands inside its window at the pane's narrowest, and the
            // message list's last header inside what its rows scroll through.
            const past = []
            for (const listName of ["receiveListView", "sendListView"]) {
                const view = item(listName)
                const body = view.parent
                for (let i = 0; i < body.children.length; ++i) {
                    if (body.children[i].minimumTotal !== undefined)
                        headersPast(body.children[i], sceneRect(body).right, past)
                }
            }
            const messages = item("messagePane")
            headersPast(item("messageHeader"), messages.contentItem.mapToItem(page, 0, 0).x + messages.contentWidth,
                        past)
            compare(past, [], "headers past their windows")

            const sendView = item("sendListView")
            for (let i = 0; i < 3; ++i) {
                sendView.positionViewAtIndex(i, ListView.Beginning)
                tryVerify(function () { return sendView.itemAtIndex(i) !== null })
                const row = sendView.itemAtIndex(i)
                verify(row !== null, "send row " + i)
                const field = findChild(row, "sendData")
                const shown = field.text
                compare(shown, item("sendModel").get(i).data)
                verify(field.x + field.width <= row.width + 0.5, "field " + i + " ends past its row")
                verify(field.y >= 0 && field.y + field.height <= row.height + 0.5, "field " + i + " is taller than its row")
                verify(field.contentWidth <= field.width - field.leftPadding - field.rightPadding + 0.5,
                       "row " + i + " data is " + field.contentWidth.toFixed(1) + " px wide in "
                       + (field.width - field.leftPadding - field.rightPadding).toFixed(1))
                verify(field.contentHeight <= field.height - field.topPadding - field.bottomPadding + 0.5,
                       "row " + i + " data is " + field.contentHeight.toFixed(1) + " px high")
            }
        }
    }
}
