import QtQuick
import QtTest
import "qrc:/qt/qml/brivet/qml/Views/dbcpage.js" as Page

// The DBC page's rules as tables: which messages a search shows, how wide the message list's
// columns are for the shown rows, and why a message cannot join the send list or a start is
// refused.
TestCase {
    name: "DbcPageRules"

    // Measured widths as the page attaches them once per load.
    readonly property var messages: [
        { id: 26, name: "Engine1A", idHex: "0X1A", dlc: 8, comment: "c", isExtended: false,
          nameWidth: 90, idWidth: 40, dlcWidth: 20 },
        { id: 352, name: "Body", idHex: "0X160", dlc: 8, comment: "", isExtended: true,
          nameWidth: 60, idWidth: 150, dlcWidth: 20 },
        { id: 256, name: "Cfg1aStatus", idHex: "0X100", dlc: 4, comment: "", isExtended: false,
          nameWidth: 400, idWidth: 48, dlcWidth: 20 },
        { id: 300, name: "Twelve", idHex: "0X12C", dlc: 12, comment: "", isExtended: false,
          nameWidth: 70, idWidth: 48, dlcWidth: 30 }
    ]

    function names(rows) { return rows.map(function (r) { return r.name }) }

    function test_filteredRows_data() {
        return [
            { tag: "empty query keeps file order", query: "", expanded: {},
              names: ["Engine1A", "Body", "Cfg1aStatus", "Twelve"], open: [] },
            { tag: "hex in name and identifier", query: "1a", expanded: {}, names: ["Engine1A", "Cfg1aStatus"], open: [] },
            { tag: "decimal identifier", query: "352", expanded: {}, names: ["Body"], open: [] },
            { tag: "expanded follows the identifier", query: "", expanded: { "352": true, "300": false },
              names: ["Engine1A", "Body", "Cfg1aStatus", "Twelve"], open: ["Body"] },
            { tag: "expanded message filtered out", query: "twelve", expanded: { "352": true },
              names: ["Twelve"], open: [] },
            { tag: "nothing matches", query: "zzz", expanded: {}, names: [], open: [] }
        ]
    }

    function test_filteredRows(data) {
        const rows = Page.filteredRows(messages, data.query, data.expanded)
        compare(names(rows), data.names)
        compare(names(rows.filter(function (r) { return r.expanded })), data.open)
        for (let i = 0; i < rows.length; ++i) {
            const from = messages.filter(function (m) { return m.id === rows[i].id })[0]
            compare(rows[i].nameWidth, from.nameWidth)
            compare(rows[i].idWidth, from.idWidth)
            compare(rows[i].dlcWidth, from.dlcWidth)
            compare(rows[i].idHex, from.idHex)
            compare(rows[i].isExtended, from.isExtended)
        }
    }

    function test_columnWidths_data() {
        const headers = { name: 80, id: 55.2, dlc: 31 }
        return [
            { tag: "no rows: the headers", rows: [], headers: headers, signals: {},
              name: 80, id: 56, dlc: 31, signalName: 100, expandedSignals: false },
            { tag: "widest cell of the shown rows", rows: [0, 1, 3], headers: headers, signals: {},
              name: 90, id: 150, dlc: 31, signalName: 100, expandedSignals: false },
            { tag: "name capped at 300", rows: [2], headers: headers, signals: {},
              name: 300, id: 56, dlc: 31, signalName: 100, expandedSignals: false },
            { tag: "signals of a closed row do not count", rows: [0], headers: headers, signals: { "26": 200 },
              name: 90, id: 56, dlc: 31, signalName: 100, expandedSignals: false },
            { tag: "open row without signals", rows: [0], open: [0], headers: headers, signals: { "26": null },
              name: 90, id: 56, dlc: 31, signalName: 100, expandedSignals: false },
            { tag: "open row never measured", rows: [0], open: [0], headers: headers, signals: {},
              name: 90, id: 56, dlc: 31, signalName: 100, expandedSignals: false },
            { tag: "narrow signals keep 100", rows: [0], open: [0], headers: headers, signals: { "26": 50 },
              name: 90, id: 56, dlc: 31, signalName: 100, expandedSignals: true },
            { tag: "widest open row wins", rows: [0, 1], open: [0, 1], headers: headers,
              signals: { "26": 180.5, "352": 240 }, name: 90, id: 150, dlc: 31, signalName: 240, expandedSignals: true },
            { tag: "signal names capped at 360", rows: [1], open: [1], headers: headers, signals: { "352": 500 },
              name: 80, id: 150, dlc: 31, signalName: 360, expandedSignals: true }
        ]
    }

    function test_columnWidths(data) {
        const open = data.open === undefined ? [] : data.open
        const rows = data.rows.map(function (i) {
            const r = Object.assign({}, messages[i])
            r.expanded = open.indexOf(i) >= 0
            return r
        })
        const w = Page.columnWidths(rows, data.headers, data.signals)
        compare(w.name, data.name)
        compare(w.id, data.id)
        compare(w.dlc, data.dlc)
        compare(w.signalName, data.signalName)
        compare(w.hasExpandedSignals, data.expandedSignals)
    }

    function test_addRefusal_data() {
        return [
            { tag: "new message", list: [{ id: 1 }], message: { id: 2, dlc: 8 }, refusal: "" },
            { tag: "empty list, 64 bytes", list: [], message: { id: 2, dlc: 64 }, refusal: "" },
            { tag: "already listed", list: [{ id: 1 }, { id: 2 }], message: { id: 2, dlc: 8 }, refusal: "duplicate" },
            { tag: "above 64 bytes", list: [], message: { id: 2, dlc: 65 }, refusal: "length" },
            { tag: "length is checked before the list", list: [{ id: 2 }], message: { id: 2, dlc: 70 }, refusal: "length" }
        ]
    }

    function test_addRefusal(data) {
        compare(Page.addRefusal(data.list, data.message), data.refusal)
    }

    function test_startRefusal_data() {
        return [
            { tag: "all well, CAN", connected: true, chosenFd: false, linkFd: false, fields: true, refusal: "" },
            { tag: "all well, CAN FD", connected: true, chosenFd: true, linkFd: true, fields: true, refusal: "" },
            { tag: "no device first", connected: false, chosenFd: true, linkFd: false, fields: false, refusal: "connect" },
            { tag: "FD chosen on a classic link", connected: true, chosenFd: true, linkFd: false, fields: false,
              refusal: "bus" },
            { tag: "CAN chosen on an FD link", connected: true, chosenFd: false, linkFd: true, fields: true, refusal: "bus" },
            { tag: "bad field", connected: true, chosenFd: false, linkFd: false, fields: false, refusal: "fields" }
        ]
    }

    function test_startRefusal(data) {
        compare(Page.startRefusal(data.connected, data.chosenFd, data.linkFd, data.fields), data.refusal)
    }

    function test_messageListMinimum_data() {
        return [
            { tag: "room to spare", split: 1200, frames: 600, minimum: 260 },
            { tag: "the panes take what they need", split: 800, frames: 590, minimum: 204 },
            { tag: "never below 160", split: 780, frames: 630, minimum: 160 }
        ]
    }

    function test_messageListMinimum(data) {
        compare(Page.messageListMinimum(data.split, data.frames), data.minimum)
    }

    function test_buildSendRows_data() {
        const rows = [{ id: 1, dlc: 8, selected: true, isExtended: true, data: "00" },
                      { id: 2, dlc: 12, selected: false, data: "01" },
                      { id: 3, dlc: "10", selected: true, data: "02" }]
        return [
            { tag: "ticked rows on CAN stop at the first long one", rows: rows, all: false, fd: false, error: "classic", ids: [] },
            { tag: "ticked row only", rows: rows.slice(0, 2), all: false, fd: false, error: "", ids: [1] },
            { tag: "all rows on CAN", rows: rows.slice(0, 2), all: true, fd: false, error: "classic", ids: [] },
            { tag: "all rows on FD: 12 is an FD length", rows: rows.slice(0, 2), all: true, fd: true, error: "", ids: [1, 2] },
            { tag: "10 bytes is no FD length", rows: rows, all: false, fd: true, error: "fd", ids: [] }
        ]
    }

    function test_buildSendRows(data) {
        const built = Page.buildSendRows(data.rows, data.all, data.fd)
        compare(built.error, data.error)
        compare(built.rows.map(function (r) { return r.id }), data.ids)
        for (let i = 0; i < built.rows.length; ++i) {
            compare(built.rows[i].isFd, data.fd)
            compare(typeof built.rows[i].dlc, "number")
        }
        if (built.rows.length > 0)
            compare(built.rows[0].isExtended, true)
    }
}
