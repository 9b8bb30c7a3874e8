import QtQuick
import QtTest
import brivet
import "../common"
import "qrc:/qt/qml/brivet/qml/Views/dashboard.js" as Dash

// The trace list of the dashboard over the real live model and filter proxy (and, for the
// grouped cases, the real grouped model); history paging over the recording live model.
PaletteRoot {
    id: window
    width: 1200
    height: 800

    DashboardView {
        id: page
        anchors.fill: parent
        panelColor: window.panelColor
        textColor: window.textColor
        primaryBlue: window.primaryBlue
        successGreen: window.successGreen
        rxColor: window.rxColor
        txColor: window.txColor
        extColor: window.extColor
        messageModel: UsbBackend.proxyModel
        aggregateTrace: AggregateTrace
    }

    SignalSpy { id: connectionSpy; target: page; signalName: "connectionRequired" }

    TestCase {
        id: testCase
        name: "TraceList"
        when: windowShown

        function list() { return findChild(page, "traceListView") }
        function timer() { return findChild(page, "scrollToLatest") }
        function autoScroll() { return findChild(page, "traceAutoScroll") }
        function menu() { return findChild(page, "traceContextMenu") }

        function frames(count, first) {
            var out = []
            for (var i = 0; i < count; ++i)
                out.push({ canId: 0x100 + ((first + i) % 16), data: "11 22 33", timestampUs: (first + i) * 1000 })
            return out
        }

        function init() {
            Harness.resetAll()
            page.aggregateMode = false
            autoScroll().checked = true
            timer().stop()
            menu().close()
            window.currentTheme = 1
        }

        function rowItem(row) {
            var view = list()
            view.positionViewAtIndex(row, 0)
            view.forceLayout()
            var item = view.itemAtIndex(row)
            verify(item !== null, "row " + row + " is laid out")
            return item
        }

        function fill(count) {
            UsbBackend.fakeReceiveFrames(frames(count, 0))
            tryVerify(function() { return list().count === count })
        }

        function useGrouped() {
            Harness.setTraceDisplayMode(1)
            page.aggregateMode = true
        }

        function test_header_and_row_widths_data() {
            return [
                { tag: "live", grouped: false, width: 1200, spacing: 15 },
                { tag: "grouped at 900", grouped: true, width: 900, spacing: 15 },
                { tag: "grouped at 899", grouped: true, width: 899, spacing: 6 },
                { tag: "live at 899", grouped: false, width: 899, spacing: 6 }
            ]
        }
        function test_header_and_row_widths(data) {
            window.width = data.width
            if (data.grouped)
                useGrouped()
            UsbBackend.fakeReceiveFrames(frames(3, 0))
            if (data.grouped)
                AggregateTrace.syncNow()
            tryVerify(function() { return list().count > 0 })
            compare(page.traceColumnSpacing, data.spacing)
            var widths = [80, 100, 104, 60, 80, 100, 40]
            var item = rowItem(0)
            for (var i = 0; i < widths.length; ++i) {
                compare(findChild(page, "traceHeader" + i).width, widths[i], "header " + i)
                compare(findChild(item, "traceRow" + i).width, widths[i], "cell " + i)
            }
            compare(findChild(item, "traceFrameCount").visible, data.grouped)
            compare(findChild(page, "traceFrameCountHeader").visible, data.grouped)
            if (data.grouped)
                compare(findChild(item, "traceFrameCount").width, 78)
            compare(findChild(page, "traceHeader7").width, findChild(item, "traceRow7").width, "data column shared")
            compare(item.height, 26)
            compare(item.width, list().width - 14 - 5)
            window.width = 1200
        }

        // The selection (and the hover, on the same layer) colours a row at once: with a fade,
        // the rows that pass under a resting pointer while the list follows the bus would keep
        // the window drawing.
        function test_row_highlight_takes_at_once_data() {
            return [ { tag: "light", theme: 1 }, { tag: "dark", theme: 0 } ]
        }
        function test_row_highlight_takes_at_once(data) {
            window.currentTheme = data.theme
            fill(3)
            timer().stop()
            var row = rowItem(1)
            var layer = findChild(row, "traceRowHighlight")
            verify(!layer.visible, "no layer over a plain row")
            mouseClick(row, 200, 13)
            compare(list().currentIndex, 1)
            verify(layer.visible)
            verify(Qt.colorEqual(layer.color, page.rowSelectedColor), String(layer.color))
            verify(Qt.colorEqual(layer.border.color, page.rowSelectedBorderColor), String(layer.border.color))
            list().currentIndex = 2
            verify(!layer.visible || Qt.colorEqual(layer.color, page.rowHoverColor),
                   "the old row shows at most the hover colour")
            var next = findChild(rowItem(2), "traceRowHighlight")
            verify(next.visible && Qt.colorEqual(next.color, page.rowSelectedColor), String(next.color))
            list().currentIndex = -1
        }

        // Bytes cut at the data column's end are shown whole under a resting pointer; bytes
        // that fit ask for no tooltip.
        function test_cut_data_shows_whole_on_hover() {
            window.width = 899
            const bytes = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 11 22 33 44 55 66 77"
            UsbBackend.fakeReceiveFrames([{ canId: 0x100, data: bytes, timestampUs: 1000 },
                                          { canId: 0x101, data: "11 22", timestampUs: 2000 }])
            tryVerify(function() { return list().count === 2 })
            timer().stop()
            const cut = findChild(rowItem(0), "traceRow7")
            verify(cut.truncated, "the long row is cut at this width")
            // The pointer comes in over the row and comes to rest on the bytes; the window takes
            // its hover from the moves between its frames.
            mouseMove(findChild(rowItem(0), "traceRow1"), 5, 5)
            wait(100)
            mouseMove(cut, 10, cut.height / 2)
            wait(100)
            mouseMove(cut, 12, cut.height / 2)
            tryVerify(function() { return cut.wholeShown })
            const whole = findChild(rowItem(1), "traceRow7")
            verify(!whole.truncated)
            mouseMove(whole, 10, whole.height / 2)
            wait(100)
            mouseMove(whole, 12, whole.height / 2)
            tryVerify(function() { return !cut.wholeShown })
            wait(600)
            verify(!whole.wholeShown)
            mouseMove(window, 1, 1)
            window.width = 1200
        }

        function test_wheel_at_the_top_pages_back_data() {
            return [
                { tag: "older frames exist", first: 500, requests: 1 },
                { tag: "first frame shown", first: 1, requests: 0 }
            ]
        }
        function test_wheel_at_the_top_pages_back(data) {
            fill(200)
            UsbBackend.model = UsbBackend.fakeLiveModel
            var store = UsbBackend.fakeLiveModel
            store.historyMode = true
            store.viewFirstSequence = data.first
            store.viewLastSequence = data.first + 199
            store.totalFrames = 5000
            list().positionViewAtBeginning()
            mouseWheel(list(), 100, 100, 0, 120)
            compare(store.callCount("showPreviousHistoryPage"), data.requests)
            compare(store.callCount("freezeView"), 1)
            verify(!autoScroll().checked)
            compare(page.historyScrollAnchor, data.requests > 0 ? -1 : 0)
            if (data.requests > 0) {
                store.displayBatchUpdated()
                compare(page.historyScrollAnchor, 0, "the anchor is taken")
                tryVerify(function() { return list().atYEnd }, 1000, "the older page is shown from its end")
            }
        }

        function test_wheel_at_the_bottom_pages_forward_data() {
            return [
                { tag: "later frames exist", last: 300, total: 5000, busy: false, requests: 1 },
                { tag: "at the newest frame", last: 5000, total: 5000, busy: false, requests: 0 },
                { tag: "while a request runs", last: 300, total: 5000, busy: true, requests: 0 }
            ]
        }
        function test_wheel_at_the_bottom_pages_forward(data) {
            fill(200)
            UsbBackend.model = UsbBackend.fakeLiveModel
            var store = UsbBackend.fakeLiveModel
            store.historyMode = true
            store.viewFirstSequence = data.last - 199
            store.viewLastSequence = data.last
            store.totalFrames = data.total
            store.historyBusy = data.busy
            list().positionViewAtEnd()
            var before = list().contentY
            mouseWheel(list(), 100, 100, 0, -120)
            compare(store.callCount("showNextHistoryPage"), data.requests)
            compare(store.callCount("showPreviousHistoryPage"), 0)
            verify(!autoScroll().checked, "Auto-scroll stays unticked")
            if (data.requests > 0) {
                store.displayBatchUpdated()
                tryVerify(function() { return list().atYBeginning }, 1000, "the next page is shown from its start")
            } else {
                compare(list().contentY, before, "at the end the turn only scrolls")
            }
        }

        function test_wheel_in_the_middle_only_scrolls() {
            fill(200)
            UsbBackend.model = UsbBackend.fakeLiveModel
            UsbBackend.fakeLiveModel.viewFirstSequence = 500
            list().positionViewAtIndex(100, 0)
            var before = list().contentY
            mouseWheel(list(), 100, 100, 0, 120)
            compare(list().contentY, before - 84, "one notch is 84 px")
            mouseWheel(list(), 100, 100, 0, 0, Qt.NoButton)
            compare(UsbBackend.fakeLiveModel.callCount("showPreviousHistoryPage"), 0)
        }

        function test_freezing_data() {
            return [ { tag: "wheel" }, { tag: "drag" }, { tag: "scroll bar press" } ]
        }
        function test_freezing(data) {
            fill(300)
            timer().stop()
            list().positionViewAtIndex(150, 0)
            verify(autoScroll().checked)
            if (data.tag === "wheel")
                mouseWheel(list(), 100, 100, 0, 120)
            else if (data.tag === "drag")
                mouseDrag(list(), 100, 200, 0, 80)
            else
                mousePress(findChild(page, "traceScrollBar"), 7, 40)
            verify(!autoScroll().checked)
            verify(UsbBackend.model.historyMode, "the live rows are frozen")
            if (data.tag === "scroll bar press")
                mouseRelease(findChild(page, "traceScrollBar"), 7, 40)
            verify(!timer().running)
            var frozenAt = list().contentY
            UsbBackend.fakeReceiveFrames(frames(50, 300))
            verify(!timer().running, "arriving frames start no following")
            compare(list().contentY, frozenAt)
        }

        function test_following_is_coalesced() {
            fill(100)
            timer().stop()
            list().positionViewAtBeginning()
            var before = list().contentY
            for (var i = 0; i < 10; ++i) {
                UsbBackend.fakeReceiveFrames(frames(10, 100 + 10 * i))
                verify(timer().running, "batch " + i)
                compare(list().contentY, before, "no jump before the timer fires")
            }
            compare(timer().interval, 100)
            timer().stop()
            timer().triggered()
            verify(list().atYEnd, "one jump to the end")
        }

        function test_no_following_while_paused_data() {
            return [ { tag: "live", grouped: false }, { tag: "grouped, new groups", grouped: true } ]
        }
        function test_no_following_while_paused(data) {
            if (data.grouped)
                useGrouped()
            fill(data.grouped ? 16 : 50)
            timer().stop()
            UsbBackend.setPaused(true)
            verify(!timer().running)
            UsbBackend.fakeReceiveFrames([{ canId: 0x555, data: "01" }, { canId: 0x556, data: "02" }])
            if (data.grouped)
                AggregateTrace.syncNow()
            verify(!timer().running, "nothing follows while paused")
            UsbBackend.setPaused(false)
            verify(!timer().running, "resuming alone starts nothing")
            UsbBackend.fakeReceiveFrames([{ canId: 0x557, data: "03" }])
            if (data.grouped)
                AggregateTrace.syncNow()
            tryVerify(function() { return timer().running }, 1000, "a listed trigger follows again")
        }

        function test_pausing_stops_a_running_follow() {
            fill(10)
            UsbBackend.fakeReceiveFrames(frames(1, 10))
            verify(timer().running)
            UsbBackend.setPaused(true)
            verify(!timer().running)
        }

        // The rows kept ready beyond the visible ones serve the user's scrolling; while the
        // list follows the bus they would only be laid out again after every refresh.
        function test_rows_kept_ready_unless_following() {
            fill(200)
            UsbBackend.model = UsbBackend.fakeLiveModel
            verify(autoScroll().checked)
            compare(list().cacheBuffer, 0)
            mouseWheel(list(), 100, 100, 0, 120)
            verify(!autoScroll().checked)
            compare(list().cacheBuffer, list().height)
            mouseClick(autoScroll())
            verify(autoScroll().checked)
            compare(list().cacheBuffer, 0)
        }

        function test_ticking_auto_scroll_returns_to_the_live_end() {
            fill(100)
            UsbBackend.model = UsbBackend.fakeLiveModel
            mouseWheel(list(), 100, 100, 0, 120)
            page.historyScrollAnchor = -1
            verify(!autoScroll().checked)
            mouseClick(autoScroll())
            verify(autoScroll().checked)
            compare(UsbBackend.fakeLiveModel.callCount("showLatest"), 1)
            compare(page.historyScrollAnchor, 0, "an owed placement is dropped")
            verify(timer().running)
            mouseClick(autoScroll())
            verify(!autoScroll().checked)
            compare(UsbBackend.fakeLiveModel.callCount("showLatest"), 1, "unticking does nothing more")
        }

        function test_colours_data() {
            return [
                { tag: "received", frame: { canId: 0x123, data: "01" }, cell: 2, colour: "rxColor" },
                { tag: "sent, confirmed", frame: { canId: 0x123, data: "01", direction: 1, status: 1 }, cell: 2,
                  colour: "successGreen" },
                { tag: "sent, refused", frame: { canId: 0x123, data: "01", direction: 1, status: 2 }, cell: 2,
                  colour: "#E5484D" },
                { tag: "sent, unconfirmed", frame: { canId: 0x123, data: "01", direction: 1, status: 3 }, cell: 2,
                  colour: "#7C8794" },
                { tag: "sent, timed out", frame: { canId: 0x123, data: "01", direction: 1, status: 4 }, cell: 2,
                  colour: "#C47F00" },
                { tag: "standard data frame", frame: { canId: 0x123, data: "01" }, cell: 5, colour: "successGreen" },
                { tag: "standard remote frame", frame: { canId: 0x123, isRtr: true, dlc: 2 }, cell: 5,
                  colour: "extColor" },
                { tag: "CAN FD standard frame", frame: { canId: 0x123, isFd: true, data: "01" }, cell: 5,
                  colour: "extColor" },
                { tag: "extended frame", frame: { canId: 0x123, isExtended: true, data: "01" }, cell: 5,
                  colour: "extColor" },
                { tag: "error frame", frame: { canId: 0, isError: true }, cell: 5, colour: "extColor" }
            ]
        }
        function test_colours(data) {
            window.currentTheme = 0
            UsbBackend.fakeReceiveFrames([data.frame])
            tryVerify(function() { return list().count === 1 })
            var cell = findChild(rowItem(0), "traceRow" + data.cell)
            var expected = data.colour.charAt(0) === "#" ? data.colour : window[data.colour]
            verify(Qt.colorEqual(cell.color, expected), cell.text + ": " + cell.color + " vs " + expected)
        }

        // Awaiting transmit rows only come from the device manager's own path; the rule itself:
        function test_direction_colour_of_other_statuses() {
            var palette = { rxColor: "#58A6FF", successGreen: "#3FB950", txColor: "#8B949E" }
            compare(Dash.directionColour("Tx", 0, palette), "#8B949E")
            compare(Dash.directionColour("Tx", 9, palette), "#8B949E")
            compare(Dash.directionColour("Rx", 2, palette), "#58A6FF", "received rows ignore the status")
        }

        function test_copy_row_in_english() {
            Harness.setLanguage(1)
            UsbBackend.fakeReceiveFrames([{ canId: 0x123, data: "11 22", timestampUs: 1500 }])
            tryVerify(function() { return list().count === 1 })
            var item = rowItem(0)
            var timeText = findChild(item, "traceRow1").text
            mouseClick(item, 200, 13, Qt.RightButton)
            tryVerify(function() { return menu().opened })
            compare(list().currentIndex, 0, "a right click selects the row")
            mouseClick(findChild(menu(), "traceMenuCopyRow"))
            compare(UsbBackend.lastArgs("copyToClipboard"),
                    [timeText + "\t接收\t1\t0X123\tStandard Frame\t2\t11 22"])
            Harness.setLanguage(0)
        }

        // Every entry of the row menu stands whole, also bold under the pointer, in both languages.
        function test_menu_entries_whole_data() {
            return [{ tag: "zh", language: 0 }, { tag: "en", language: 1 }]
        }
        function test_menu_entries_whole(data) {
            Harness.setLanguage(data.language)
            UsbBackend.fakeReceiveFrames([{ canId: 0x123, data: "11 22", timestampUs: 1500 }])
            tryVerify(function() { return list().count === 1 })
            mouseClick(rowItem(0), 200, 13, Qt.RightButton)
            tryVerify(function() { return menu().opened })
            for (var i = 0; i < menu().count; ++i) {
                var entry = menu().itemAt(i)
                if (!entry || !entry.visible || entry.text === undefined || entry.contentItem === null)
                    continue
                entry.highlighted = true
                verify(!entry.contentItem.truncated, entry.text)
                entry.highlighted = false
            }
            menu().close()
            Harness.setLanguage(0)
        }

        function test_menu_maps_grouped_rows_through_the_proxy() {
            useGrouped()
            UsbBackend.fakeReceiveFrames([{ canId: 0x100, data: "01" }, { canId: 0x200, data: "02" },
                                          { canId: 0x300, data: "03" }])
            AggregateTrace.syncNow()
            tryVerify(function() { return list().count === 3 })
            compare(UsbBackend.proxyModel.applyIdFilter("0x100", true), "")
            tryVerify(function() { return list().count === 2 })
            mouseClick(rowItem(0), 200, 13, Qt.RightButton)
            tryVerify(function() { return menu().opened })
            compare(page.aggregateRow, 1, "the first shown row is the grouped model's row 1")
            var resetRow = findChild(menu(), "traceMenuResetRow")
            verify(resetRow.enabled)
            verify(resetRow.height > 0)
            menu().close()
            page.openRowMenu(-1, Dash.targetFromRow({}), list(), 10, 10)
            compare(page.aggregateRow, -1)
            verify(!resetRow.enabled, "a row that does not map disables the entry")
            menu().close()
            UsbBackend.proxyModel.clearIdFilter()
        }

        function test_highlight_entries_take_no_room_in_live_mode() {
            fill(1)
            mouseClick(rowItem(0), 200, 13, Qt.RightButton)
            tryVerify(function() { return menu().opened })
            compare(findChild(menu(), "traceMenuResetRow").height, 0)
            compare(findChild(menu(), "traceMenuResetAll").height, 0)
            verify(findChild(menu(), "traceMenuClear").height > 0)
            mouseClick(findChild(menu(), "traceMenuClear"))
            compare(UsbBackend.callCount("clearData"), 1)
            compare(UsbBackend.stats.callCount("clearData"), 0, "the statistics stay")
        }

        function test_mode_switch_resets_view_state() {
            fill(5)
            mouseClick(rowItem(1), 200, 13, Qt.RightButton)
            tryVerify(function() { return menu().opened })
            compare(list().currentIndex, 1)
            page.historyScrollAnchor = 1
            useGrouped()
            tryVerify(function() { return !menu().visible })
            compare(list().currentIndex, -1)
            compare(page.historyScrollAnchor, 0)
            compare(page.aggregateRow, -1)
            verify(timer().running, "following restarts")
        }

        function test_history_error_drops_the_owed_placement() {
            UsbBackend.model = UsbBackend.fakeLiveModel
            page.historyScrollAnchor = -1
            UsbBackend.fakeLiveModel.historyError = "cache lost"
            compare(page.historyScrollAnchor, 0)
        }

        function test_highlightedData_data() {
            return [
                { tag: "no strengths", data: "11 22", strengths: [], theme: 0, output: "11 22" },
                { tag: "second byte changed, dark", data: "11 22", strengths: [0, 1], theme: 0,
                  output: "11 <font color=\"#e81123\">22</font>" },
                { tag: "half strength, dark, blue rounded half up", data: "AA", strengths: [0.5], theme: 0,
                  output: "<font color=\"#d8707e\">AA</font>" },
                { tag: "more strengths than bytes", data: "AA", strengths: [0, 0, 1], theme: 1, output: "AA" }
            ]
        }
        function test_highlightedData(data) {
            window.currentTheme = data.theme
            compare(page.highlightedData(data.data, data.strengths).toLowerCase(), data.output.toLowerCase())
        }

        function test_grouped_rows_show_counts_and_styled_bytes() {
            useGrouped()
            UsbBackend.fakeReceiveFrames([{ canId: 0x100, data: "01 02" }])
            AggregateTrace.syncNow()
            UsbBackend.fakeReceiveFrames([{ canId: 0x100, data: "01 03" }])
            AggregateTrace.syncNow()
            tryVerify(function() { return list().count === 1 })
            var item = rowItem(0)
            tryCompare(findChild(item, "traceFrameCount"), "text", "2")
            var dataCell = findChild(item, "traceRow7")
            compare(dataCell.textFormat, Text.StyledText)
            verify(dataCell.text.indexOf("<font") >= 0, dataCell.text)
        }

        function test_screenshots_data() {
            var rows = []
            for (var theme = 0; theme < 3; ++theme)
                for (var language = 0; language < 2; ++language)
                    for (var grouped = 0; grouped < 2; ++grouped)
                        rows.push({ tag: "theme " + theme + (language ? " en" : " zh") + (grouped ? " grouped" : " live"),
                                    theme: theme, language: language, grouped: grouped === 1 })
            return rows
        }
        function test_screenshots(data) {
            window.currentTheme = data.theme
            Harness.setLanguage(data.language)
            if (data.grouped)
                useGrouped()
            var traffic = []
            for (var i = 0; i < 40; ++i) {
                var fd = i % 5 === 4
                traffic.push({ canId: 0x100 + (i % 7) * 0x11, isExtended: i % 9 === 8, isFd: fd,
                               data: fd ? "00 11 22 33 44 55 66 77 88 99 AA BB" : "0" + (i % 10) + " 22 33 44 55 66 77 88",
                               timestampUs: 1000000 + i * 1250, direction: i % 6 === 5 ? 1 : 0 })
                if (i % 6 === 5)
                    traffic[traffic.length - 1].status = 1 + (i % 4)
            }
            UsbBackend.fakeReceiveFrames(traffic)
            if (data.grouped) {
                AggregateTrace.syncNow()
                UsbBackend.fakeReceiveFrames([{ canId: 0x100, data: "0F 22 33 44 55 66 77 99" }])
                AggregateTrace.syncNow()
            }
            tryVerify(function() { return list().count > 0 })
            list().currentIndex = 2
            list().positionViewAtBeginning()
            wait(50)
            var image = grabImage(page)
            image.save(Harness.screenshotPath("dashboard_" + (data.grouped ? "grouped" : "live") + "_theme"
                                              + data.theme + (data.language ? "_en" : "_zh") + ".png"))
            Harness.setLanguage(0)
        }
    }
}
