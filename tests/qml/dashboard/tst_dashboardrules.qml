import QtQuick
import QtTest
import "qrc:/qt/qml/brivet/qml/Views/dashboard.js" as Dash

// The dashboard's decisions as pure functions: the rows the send lists add, the burst the
// Send button starts, the hardware filter's read and apply outcomes, and the trace's
// scrolling into the history pages.
TestCase {
    name: "DashboardRules"

    function test_task_list_row_data() {
        var norm = { displayId: "0x07A", dlc: 8, dataHex: "01 02" }
        return [
            { tag: "periodic standard data", taskId: 7, norm: norm, frame: { isExt: false, isRtr: false, brs: false },
              periodic: true, timing: 100,
              row: { taskId: 7, canId: "0x07A", format: "标准帧", type: "数据帧", brs: false, dlc: "8", data: "01 02",
                     cycle: 100, delay: 0, active: true } },
            { tag: "sequence extended remote", taskId: "12", norm: norm, frame: { isExt: true, isRtr: true },
              periodic: false, timing: 25,
              row: { taskId: 12, canId: "0x07A", format: "扩展帧", type: "远程帧", brs: false, dlc: "8", data: "01 02",
                     cycle: 0, delay: 25, active: true } },
            { tag: "stand-in task id 0, BRS", taskId: 0, norm: norm, frame: { isExt: false, isRtr: false, brs: true },
              periodic: true, timing: 1,
              row: { taskId: 0, canId: "0x07A", format: "标准帧", type: "数据帧", brs: true, dlc: "8", data: "01 02",
                     cycle: 1, delay: 0, active: true } }
        ]
    }
    function test_task_list_row(data) {
        compare(Dash.taskListRow(data.taskId, data.norm, data.frame, data.periodic, data.timing), data.row)
    }

    function test_list_defaults() {
        compare(Dash.defaultListTiming(true), 100)
        compare(Dash.defaultListTiming(false), 10)
        compare(Dash.listTiming("", Dash.defaultListTiming(false)), 10)
        verify(Dash.remoteRefused(true, true), "no remote frame in CAN FD")
        verify(!Dash.remoteRefused(false, true))
        verify(!Dash.remoteRefused(true, false))
        verify(!Dash.remoteRefused(undefined, true))
    }

    function test_burst_request_data() {
        return [
            { tag: "one frame", options: { count: "1", interval: "1", brs: false }, count: 1, interval: 1, brs: false,
              increments: [false, false] },
            { tag: "empty count sends 10000", options: { count: "", interval: "", incrementId: true },
              count: 10000, interval: 0, brs: false, increments: [true, false] },
            { tag: "count 0, interval typed with blanks", options: { count: "0", interval: " 5 ", incrementData: true,
              brs: true }, count: 10000, interval: 5, brs: true, increments: [false, true] }
        ]
    }
    function test_burst_request(data) {
        var norm = { idHex: "123", isExt: true, isRtr: false, dlc: 8, dataHex: "00 11" }
        var burst = Dash.burstRequest(norm, data.options)
        compare([burst.idHex, burst.isExt, burst.isRtr, burst.dlc, burst.dataHex], ["123", true, false, 8, "00 11"],
                "the frame as normalised")
        compare([burst.incrementId, burst.incrementData], data.increments)
        compare(burst.count, data.count)
        compare(burst.interval, data.interval)
        compare(burst.brs, data.brs)
    }

    function test_hardware_filter_state_data() {
        return [
            { tag: "read error", config: { error: "无法读取硬件滤波（1）" }, known: false, error: "无法读取硬件滤波（1）",
              whitelist: false, limit: 0, rules: [] },
            { tag: "accept all, no limit given", config: { whitelist: false }, known: true, error: "", whitelist: false,
              limit: 0, rules: [] },
            { tag: "allowlist with rules", config: { whitelist: true, limit: 8, rules: [
                  { extended: true, canId: 0x1ABCDEF, mask: "1FFFFFFF" }, { canId: "123", mask: "7FF" }] },
              known: true, error: "", whitelist: true, limit: 8, rules: [
                  { extended: true, canId: String(0x1ABCDEF), mask: "1FFFFFFF" },
                  { extended: false, canId: "123", mask: "7FF" }] }
        ]
    }
    function test_hardware_filter_state(data) {
        var state = Dash.hardwareFilterState(data.config)
        compare(state.known, data.known)
        compare(state.errorText, data.error)
        compare(state.whitelist, data.whitelist)
        compare(state.limit, data.limit)
        compare(state.rules, data.rules)
    }

    function test_hardware_apply_outcome_data() {
        return [
            { tag: "written allowlist", result: { whitelist: true }, written: true, error: "", stale: false,
              whitelist: true },
            { tag: "written accept-all", result: {}, written: true, error: "", stale: false, whitelist: false },
            { tag: "a rule refused keeps the state", result: { error: "第 2 条规则的 CAN ID 或掩码无效", rule: 2 },
              written: false, error: "第 2 条规则的 CAN ID 或掩码无效", stale: false, whitelist: false },
            { tag: "adapter failure makes it stale", result: { error: "无法设置硬件滤波（1）" }, written: false,
              error: "无法设置硬件滤波（1）", stale: true, whitelist: false }
        ]
    }
    function test_hardware_apply_outcome(data) {
        var outcome = Dash.hardwareApplyOutcome(data.result)
        compare(outcome.written, data.written)
        compare(outcome.errorText, data.error)
        compare(outcome.stale, data.stale)
        compare(outcome.whitelist, data.whitelist)
        compare(Dash.newHardwareRule(), { extended: false, canId: "", mask: "7FF" })
    }

    function test_filter_message() {
        compare(Dash.filterMessage(undefined), "")
        compare(Dash.filterMessage(null), "")
        compare(Dash.filterMessage(""), "")
        compare(Dash.filterMessage("范围须从小到大"), "范围须从小到大")
    }

    function test_history_page_turn_data() {
        var history = { historyBusy: false, historyMode: true, viewFirstSequence: 500, viewLastSequence: 699,
                        totalFrames: 5000 }
        var live = { historyBusy: false, historyMode: false, viewFirstSequence: 1, viewLastSequence: 200,
                     totalFrames: 200 }
        var busy = { historyBusy: true, historyMode: true, viewFirstSequence: 500, viewLastSequence: 699,
                     totalFrames: 5000 }
        var newest = { historyBusy: false, historyMode: true, viewFirstSequence: 4801, viewLastSequence: 5000,
                       totalFrames: 5000 }
        return [
            { tag: "up at the top, older frames", pixels: 84, y: 0, store: history, contentY: 0, turn: -1 },
            { tag: "up within a pixel of the top", pixels: 84, y: 1, store: history, contentY: 0, turn: -1 },
            { tag: "up in the middle", pixels: 84, y: 300, store: history, contentY: 216, turn: 0 },
            { tag: "up at the top, first frame shown", pixels: 84, y: 0, store: live, contentY: 0, turn: 0 },
            { tag: "down at the bottom, later frames", pixels: -84, y: 1000, store: history, contentY: 1000, turn: 1 },
            { tag: "down at the bottom of the live rows", pixels: -84, y: 1000, store: live, contentY: 1000, turn: 0 },
            { tag: "down at the newest frame", pixels: -84, y: 1000, store: newest, contentY: 1000, turn: 0 },
            { tag: "while a request runs", pixels: 84, y: 0, store: busy, contentY: 0, turn: 0 },
            { tag: "without a store", pixels: 84, y: 0, store: null, contentY: 0, turn: 0 }
        ]
    }
    function test_history_page_turn(data) {
        var step = Dash.scrollStep(data.pixels, data.y, 0, 1000)
        compare(step.contentY, data.contentY, "the scroll stays within the list")
        compare(Dash.historyPageTurn(data.pixels, step, data.store), data.turn)
    }

    function test_wheel_distance() {
        compare(Dash.wheelDistance(0, 120), 84, "one notch")
        compare(Dash.wheelDistance(0, -240), -168)
        compare(Dash.wheelDistance(30, 120), 30, "a touchpad's pixels win")
        compare(Dash.wheelDistance(0, 0), 0)
    }

    function test_fixed_columns_width_data() {
        return [
            { tag: "live, wide", grouped: false, spacing: 15, width: 564 + 7 * 15 },
            { tag: "live, narrow", grouped: false, spacing: 6, width: 564 + 7 * 6 },
            { tag: "grouped adds the count column", grouped: true, spacing: 15, width: 564 + 78 + 8 * 15 }
        ]
    }
    function test_fixed_columns_width(data) {
        compare(Dash.fixedColumnsWidth([80, 100, 104, 60, 80, 100, 40, 78], data.grouped, data.spacing), data.width)
    }
}
