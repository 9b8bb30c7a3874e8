import QtQuick
import QtTest
import "qrc:/qt/qml/brivet/qml/Popups/Connect/ConnectAction.js" as ConnectAction

// What the device dialog's action button does and says, the hint beside it, the fill button,
// the rows of a CAN FD progress report and a finished scan's outcome, by table.
TestCase {
    name: "ConnectAction"

    // The dialog's state when idle on the general tab with valid timings; a case names only
    // what differs.
    function state(changes) {
        const s = { tab: 0, connected: false, scanning: false, upgrading: false, fdCancelling: false,
                    validNominal: true, validData: true, fdMode: false, dataBitrate: 2000000, fdMessage: "",
                    operationMessage: "" }
        for (const key in changes)
            s[key] = changes[key]
        return s
    }

    function test_button_data() {
        return [
            { tag: "general, disconnected", s: {}, action: "connect", label: "connect" },
            { tag: "general, no arbitration timing", s: { validNominal: false }, action: "none", label: "connect" },
            { tag: "general, CAN FD without a data timing", s: { validData: false }, action: "none",
              label: "connect" },
            { tag: "general, a detection runs", s: { scanning: true }, action: "none", label: "connect" },
            { tag: "general, upgrading", s: { upgrading: true }, action: "none", label: "connect" },
            { tag: "general, connected", s: { connected: true }, action: "disconnect", label: "disconnect" },
            { tag: "general, connected without timings", s: { connected: true, validNominal: false },
              action: "disconnect", label: "disconnect" },
            { tag: "general, connected, upgrading", s: { connected: true, upgrading: true }, action: "none",
              label: "disconnect" },
            { tag: "CAN scan idle", s: { tab: 1 }, action: "startCanScan", label: "start" },
            { tag: "CAN scan idle without timings", s: { tab: 1, validNominal: false }, action: "startCanScan",
              label: "start" },
            { tag: "CAN scan idle while connected", s: { tab: 1, connected: true }, action: "startCanScan",
              label: "start" },
            { tag: "CAN scan idle, upgrading", s: { tab: 1, upgrading: true }, action: "none", label: "start" },
            { tag: "CAN scan running", s: { tab: 1, scanning: true }, action: "none", label: "busy" },
            { tag: "CAN FD scan idle", s: { tab: 2 }, action: "startFdScan", label: "start" },
            { tag: "CAN FD scan running", s: { tab: 2, scanning: true }, action: "cancelFdScan", label: "cancel" },
            { tag: "CAN FD scan running, upgrading", s: { tab: 2, scanning: true, upgrading: true }, action: "none",
              label: "cancel" },
            { tag: "CAN FD scan cancelling", s: { tab: 2, scanning: true, fdCancelling: true }, action: "none",
              label: "busy" }
        ]
    }

    function test_button(data) {
        compare(ConnectAction.action(state(data.s)), data.action)
        compare(ConnectAction.label(state(data.s)), data.label)
    }

    function test_hint_data() {
        return [
            { tag: "upgrading beats a scan", s: { upgrading: true, scanning: true, tab: 2, fdMessage: "fd" },
              hint: "upgrading" },
            { tag: "scan on the CAN FD tab with its message", s: { scanning: true, tab: 2, fdMessage: "fd" },
              hint: "fdMessage" },
            { tag: "scan on the CAN FD tab without a message", s: { scanning: true, tab: 2 }, hint: "scanning" },
            { tag: "scan on the CAN tab hides the device's message", s: { scanning: true, tab: 1,
              operationMessage: "op" }, hint: "scanning" },
            { tag: "general tab, device message", s: { operationMessage: "op", fdMode: true, dataBitrate: 0 },
              hint: "operationMessage" },
            { tag: "CAN tab, device message", s: { tab: 1, operationMessage: "op" }, hint: "operationMessage" },
            { tag: "CAN FD tab, its own message", s: { tab: 2, operationMessage: "op", fdMessage: "fd" },
              hint: "fdMessage" },
            { tag: "CAN FD tab ignores the device's message", s: { tab: 2, operationMessage: "op" },
              hint: "disconnected" },
            { tag: "CAN FD mode without a data rate", s: { fdMode: true, dataBitrate: 0 }, hint: "chooseData" },
            { tag: "the same, connected", s: { fdMode: true, dataBitrate: 0, connected: true }, hint: "connected" },
            { tag: "the same on the CAN tab", s: { tab: 1, fdMode: true, dataBitrate: 0 }, hint: "disconnected" },
            { tag: "connected", s: { connected: true }, hint: "connected" },
            { tag: "disconnected", s: {}, hint: "disconnected" }
        ]
    }

    function test_hint(data) {
        compare(ConnectAction.hint(state(data.s)), data.hint)
    }

    function test_fill_data() {
        const nominal = { bitrate: 500000, brp: 6, bs1: 15, bs2: 4, sjw: 4 }
        return [
            { tag: "CAN FD result on its tab", tab: 2, nominal: nominal, kbps: 0, fill: "fd" },
            { tag: "CAN FD result on the CAN tab", tab: 1, nominal: nominal, kbps: 0, fill: "none" },
            { tag: "classic result on its tab", tab: 1, nominal: null, kbps: 500, fill: "classic" },
            { tag: "classic result on the CAN FD tab", tab: 2, nominal: null, kbps: 500, fill: "none" },
            { tag: "both results on the general tab", tab: 0, nominal: nominal, kbps: 500, fill: "none" },
            { tag: "while a detection runs", tab: 1, nominal: null, kbps: 500, scanning: true, fill: "none" },
            { tag: "no result", tab: 1, nominal: null, kbps: 0, fill: "none" }
        ]
    }

    function test_fill(data) {
        compare(ConnectAction.fill(data.tab, !!data.scanning, data.nominal, data.kbps), data.fill)
    }

    function test_fdOutcome_data() {
        return [
            { tag: "0x10", status: 0x10, outcome: "matched" },
            { tag: "0x11", status: 0x11, outcome: "arbitrationOnly" },
            { tag: "0x12", status: 0x12, outcome: "unconfirmed" },
            { tag: "0x13", status: 0x13, outcome: "cancelled" },
            { tag: "0x14", status: 0x14, outcome: "failed" },
            { tag: "0", status: 0, outcome: "failed" },
            { tag: "as text", status: "16", outcome: "matched" }
        ]
    }

    function test_fdOutcome(data) {
        compare(ConnectAction.fdOutcome(data.status), data.outcome)
    }

    function test_fdCandidateRows_data() {
        const nominal = { bitrate: 500000, brp: 6, bs1: 15, bs2: 4, sjw: 4 }
        const data = { bitrate: 2000000, brp: 2, bs1: 11, bs2: 3, sjw: 3 }
        const none = { bitrate: 0, brp: 0, bs1: 0, bs2: 0, sjw: 0 }
        return [
            { tag: "the first candidate", tested: 0, report: { tested: 1, nominal: nominal, data: data },
              rows: [["500", "2000", "unconfirmed", false]] },
            { tag: "skipped candidates fill the gap", tested: 1, report: { tested: 3, nominal: nominal, data: data },
              rows: [["—", "—", "unreported", false], ["500", "2000", "unconfirmed", false]] },
            { tag: "matched", tested: 0, matched: true, report: { tested: 1, nominal: nominal, data: data },
              rows: [["500", "2000", "confirmed", true]] },
            { tag: "without a data rate", tested: 0, matched: true, report: { tested: 1, nominal: nominal, data: none },
              rows: [["—", "—", "unreported", false]] },
            { tag: "without timings", tested: 0, report: { tested: 1 }, rows: [["—", "—", "unreported", false]] },
            { tag: "a report that goes back", tested: 3, report: { tested: 2, nominal: nominal, data: data }, rows: [] },
            { tag: "a repeated report", tested: 2, report: { tested: 2, nominal: nominal, data: data }, rows: [] },
            { tag: "666667 in kbit/s", tested: 0, report: { tested: 1, nominal: { bitrate: 666667 }, data: data },
              rows: [["666.667", "2000", "unconfirmed", false]] }
        ]
    }

    function test_fdCandidateRows(data) {
        const rows = ConnectAction.fdCandidateRows(data.tested, data.report, !!data.matched)
        compare(rows.map(function (r) { return [r.nominal, r.dataRate, r.result, r.confirmed] }), data.rows)
    }
}
