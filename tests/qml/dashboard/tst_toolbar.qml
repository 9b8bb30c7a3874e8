import QtQuick
import QtTest
import brivet
import "../common"
import "qrc:/qt/qml/brivet/qml/Views/dashboard.js" as Dash

// The trace toolbar and the two filter editors over the recording proxy and live-model
// stand-ins, the fake statistics and recorder, and the real settings object.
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
        messageModel: null
        aggregateTrace: AggregateTrace
    }

    TestCase {
        name: "TraceToolbar"
        when: windowShown

        function item(name) {
            var found = findChild(page, name)
            verify(found !== null, name)
            return found
        }
        function proxy() { return UsbBackend.fakeProxy }
        // Clicks an item once its layout has given it a place.
        function click(name, button) {
            var target = item(name)
            tryVerify(function() { return target.visible && target.width > 0 && target.height > 0 }, 1000, name)
            // Editors shown or hidden move what lies below them once the column lays out again.
            waitForItemPolished(item("traceColumn"))
            mouseClick(target, target.width / 2, target.height / 2, button === undefined ? Qt.LeftButton : button)
        }
        function hw() { return item("hardwareFilterEditor") }
        function sw() { return item("traceSoftwareFilterEditor") }

        function init() {
            Harness.resetAll()
            UsbBackend.proxyModel = UsbBackend.fakeProxy
            UsbBackend.model = UsbBackend.fakeLiveModel
            window.width = 1200
            hw().visible = false
            hw().known = false
            sw().visible = false
            sw().filterActive = false
            sw().appliedRules = ""
            sw().appliedMode = 0
            tryCompare(item("traceToolbar"), "width", 1180)
            tryCompare(item("traceActionGroup"), "y", 0)
        }

        function test_search_is_debounced() {
            var search = item("traceSearch")
            var delay = item("searchDelay")
            search.text = "1"
            search.text = "12"
            search.text = "123"
            compare(proxy().callCount("setSearchText"), 0)
            verify(delay.running)
            compare(delay.interval, 150)
            delay.stop()
            delay.triggered()
            compare(proxy().callCount("setSearchText"), 1)
            compare(proxy().lastArgs("setSearchText"), ["123"])
        }

        function test_search_shows_history_state() {
            var search = item("traceSearch")
            verify(!item("traceSearchBusy").visible)
            compare(search.rightPadding, 8)
            UsbBackend.fakeLiveModel.historyBusy = true
            verify(item("traceSearchBusy").visible)
            compare(search.rightPadding, 28)
            UsbBackend.fakeLiveModel.historyError = "cache lost"
            verify(Qt.colorEqual(search.background.border.color, "#E5484D"))
            compare(search.toolTipText, "cache lost")
        }

        function test_selectors_map_to_proxy_codes_data() {
            return [
                { tag: "direction all", name: "traceDirectionFilter", index: 0, call: "setDirFilter", code: 0 },
                { tag: "direction received", name: "traceDirectionFilter", index: 1, call: "setDirFilter", code: 1 },
                { tag: "direction sent", name: "traceDirectionFilter", index: 2, call: "setDirFilter", code: 2 },
                { tag: "type all", name: "traceTypeFilter", index: 0, call: "setTypeFilter", code: 0 },
                { tag: "type standard", name: "traceTypeFilter", index: 1, call: "setTypeFilter", code: 1 },
                { tag: "type extended", name: "traceTypeFilter", index: 2, call: "setTypeFilter", code: 2 },
                { tag: "type error", name: "traceTypeFilter", index: 3, call: "setTypeFilter", code: 7 }
            ]
        }
        function test_selectors_map_to_proxy_codes(data) {
            var box = item(data.name)
            box.currentIndex = data.index === 0 ? 1 : 0
            compare(proxy().callCount(data.call), 0, "a programmatic change calls nothing")
            box.activated(data.index)
            compare(proxy().lastArgs(data.call), [data.code])
        }

        function test_software_filter_refusal_keeps_the_editor_open() {
            proxy().setFakeResult("applyIdFilter", "请输入十六进制 ID 或范围，例如 0x123, 0x180-0x18F。")
            Harness.setLanguage(1)
            click("traceSoftwareFilter")
            verify(sw().visible)
            verify(item("traceSoftwareFilterRules").activeFocus)
            compare(item("traceSoftwareFilterChevron").text, "▴")
            click("traceSoftwareFilterApply")
            verify(sw().visible)
            var rules = item("traceSoftwareFilterRules")
            verify(rules.activeFocus)
            verify(rules.errorShown)
            compare(rules.errorText, "Enter hexadecimal IDs or ranges, for example 0x123, 0x180-0x18F.")
            verify(!sw().filterActive)
            compare(findChild(item("traceSoftwareFilter"), "traceSoftwareFilterBadge").label, "Off")
            rules.forceActiveFocus()
            keyClick(Qt.Key_A)
            compare(sw().errorMessage, "", "an edit clears the message")
            Harness.setLanguage(0)
        }

        function test_software_filter_apply_reopen_escape_disable() {
            click("traceSoftwareFilter")
            var rules = item("traceSoftwareFilterRules")
            rules.text = "0x123, 0x180-0x18F"
            item("traceSoftwareFilterMode").currentIndex = 1
            click("traceSoftwareFilterApply")
            compare(proxy().lastArgs("applyIdFilter"), ["0x123, 0x180-0x18F", true])
            verify(!sw().visible)
            verify(sw().filterActive)
            compare(findChild(item("traceSoftwareFilter"), "traceSoftwareFilterBadge").label, "已启用")
            verify(item("traceSoftwareFilter").activeFocus, "the focus returns to the button")
            click("traceSoftwareFilter")
            compare(rules.text, "0x123, 0x180-0x18F")
            compare(item("traceSoftwareFilterMode").currentIndex, 1)
            rules.text = "0x555"
            rules.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            verify(!sw().visible)
            compare(proxy().callCount("applyIdFilter"), 1, "Escape applies nothing")
            click("traceSoftwareFilter")
            compare(rules.text, "0x123, 0x180-0x18F", "the unapplied edit is dropped")
            verify(item("traceSoftwareFilterDisable").enabled)
            click("traceSoftwareFilterDisable")
            compare(proxy().callCount("clearIdFilter"), 1)
            verify(!sw().filterActive)
            compare(sw().appliedRules, "0x123, 0x180-0x18F")
            click("traceSoftwareFilter")
            verify(!item("traceSoftwareFilterDisable").enabled)
            compare(rules.maximumLength, 4096)
        }

        function ruleRow(index) {
            return findChild(item("hardwareRuleList"), "hardwareRule" + index)
        }

        function openHardware(answer) {
            UsbBackend.isConnected = true
            UsbBackend.setFakeResult("readHardwareFilter", answer)
            tryVerify(function() { return item("traceHardwareFilter").enabled })
            click("traceHardwareFilter")
            verify(hw().visible)
        }

        function threeRules() {
            return { whitelist: true, limit: 8, rules: [
                { extended: false, canId: "123", mask: "7FF" }, { extended: false, canId: "1", mask: "7FF" },
                { extended: true, canId: "1ABCDEF", mask: "1FFFFFFF" }] }
        }

        function test_hardware_read_error() {
            openHardware({ error: "无法读取硬件滤波（1）" })
            verify(item("hardwareFilterError").visible)
            compare(item("hardwareFilterError").text, "无法读取硬件滤波（1）")
            verify(!item("hardwareRuleList").visible)
            verify(item("hardwareFilterReload").visible)
            verify(!item("hardwareFilterMode").enabled)
        }

        function test_hardware_rule_limit_and_apply_enabling() {
            openHardware({ whitelist: true, limit: 2, rules: [] })
            verify(item("hardwareFilterAddRule").visible)
            verify(!item("hardwareFilterApply").enabled, "an empty allowlist cannot be applied")
            click("hardwareFilterAddRule")
            click("hardwareFilterAddRule")
            compare(hw().hardwareRules.count, 2)
            verify(!item("hardwareFilterAddRule").enabled, "the adapter's limit is reached")
            verify(item("hardwareFilterApply").enabled)
            compare(hw().hardwareRules.get(0).mask, "7FF")
            item("hardwareFilterMode").currentIndex = 0
            verify(item("hardwareFilterApply").enabled, "accept-all needs no rule")
            verify(!item("hardwareFilterAddRule").visible)
        }

        function test_hardware_validation_refusal_keeps_the_typed_rules() {
            openHardware(threeRules())
            tryVerify(function() { return ruleRow(2) !== null })
            var idField = findChild(ruleRow(1), "hardwareRuleId")
            idField.forceActiveFocus()
            idField.selectAll()
            keyClick(Qt.Key_G)
            compare(hw().hardwareRules.get(1).canId, "g", "edits are stored at once")
            var buttonText = item("traceHardwareFilter").text
            var reads = UsbBackend.callCount("readHardwareFilter")
            UsbBackend.setFakeResult("applyHardwareFilter", { error: "第 2 条规则的 CAN ID 或掩码无效", rule: 2 })
            click("hardwareFilterApply")
            compare(UsbBackend.lastArgs("applyHardwareFilter"), [true, [
                { extended: false, canId: "123", mask: "7FF" }, { extended: false, canId: "g", mask: "7FF" },
                { extended: true, canId: "1ABCDEF", mask: "1FFFFFFF" }]])
            compare(item("hardwareFilterError").text, "第 2 条规则的 CAN ID 或掩码无效")
            verify(hw().visible)
            verify(hw().known)
            verify(item("hardwareFilterMode").enabled)
            verify(item("hardwareRuleList").visible)
            compare(hw().hardwareRules.count, 3)
            compare(hw().hardwareRules.get(1).canId, "g")
            compare(hw().hardwareRules.get(2).canId, "1ABCDEF")
            compare(item("traceHardwareFilter").text, buttonText)
            compare(UsbBackend.callCount("readHardwareFilter"), reads, "nothing is read again")
        }

        function test_hardware_adapter_failure_makes_the_state_stale() {
            openHardware(threeRules())
            UsbBackend.setFakeResult("applyHardwareFilter", { error: "无法设置硬件滤波（1）" })
            click("hardwareFilterApply")
            verify(!hw().known)
            verify(!item("hardwareRuleList").visible)
            verify(item("hardwareFilterReload").visible)
            verify(item("traceHardwareFilter").text.indexOf("未读取") >= 0)
        }

        function test_hardware_apply_success_closes() {
            openHardware(threeRules())
            UsbBackend.setFakeResult("applyHardwareFilter", { whitelist: true })
            click("hardwareFilterApply")
            verify(!hw().visible)
            compare(item("traceHardwareFilter").text, "硬件滤波 · 白名单 ▾")
        }

        function test_editors_are_never_open_together() {
            openHardware(threeRules())
            click("traceSoftwareFilter")
            verify(sw().visible)
            verify(!hw().visible)
            click("traceHardwareFilter")
            verify(hw().visible)
            verify(!sw().visible)
        }

        function test_connect_reads_the_filter_on_the_next_turn_data() {
            return [
                { tag: "connected", scanning: false, dropAgain: false, reads: 1 },
                { tag: "scanning meanwhile", scanning: true, dropAgain: false, reads: 0 },
                { tag: "disconnected meanwhile", scanning: false, dropAgain: true, reads: 0 }
            ]
        }
        function test_connect_reads_the_filter_on_the_next_turn(data) {
            UsbBackend.setFakeResult("readHardwareFilter", { whitelist: false, limit: 8, rules: [] })
            UsbBackend.isConnected = true
            compare(UsbBackend.callCount("readHardwareFilter"), 0, "not at once")
            if (data.scanning)
                UsbBackend.baudScanning = true
            if (data.dropAgain)
                UsbBackend.isConnected = false
            wait(0)
            wait(0)
            compare(UsbBackend.callCount("readHardwareFilter"), data.reads)
            verify(!hw().visible)
            if (data.reads === 1)
                compare(item("traceHardwareFilter").text, "硬件滤波 · 全收 ▾")
            UsbBackend.baudScanning = false
            UsbBackend.isConnected = false
            verify(item("traceHardwareFilter").text.indexOf("未读取") >= 0)
        }

        function test_record_follows_the_recorder() {
            AppConfig.recordPath = "/tmp/records"
            var button = item("recordButton")
            UsbBackend.recorder.setFakeResult("startRecording", false)
            mouseClick(button)
            compare(UsbBackend.recorder.lastArgs("startRecording"),
                    ["/tmp/records", AppConfig.recordAutoName, AppConfig.recordNamePattern])
            compare(button.text, "⏺ 录制")
            verify(!button.checked, "a refused start shows the idle look")
            UsbBackend.recorder.setFakeResult("startRecording", true)
            mouseClick(button)
            compare(button.text, "⏹ 停录")
            verify(button.checked)
            mouseClick(button)
            compare(UsbBackend.recorder.callCount("stopRecording"), 1)
            compare(button.text, "⏺ 录制")
        }

        function test_clear_resets_trace_then_statistics() {
            sw().filterActive = true
            Harness.clearJournal()
            click("traceClearButton")
            compare(Harness.journal, ["UsbBackend.clearData", "UsbBackend.stats.clearData"])
            verify(sw().filterActive, "filters stay")
        }

        function test_pause_follows_the_back_end() {
            var button = item("tracePauseButton")
            compare(button.text, "⏸ 暂停")
            verify(Qt.colorEqual(button.background.color, window.primaryBlue))
            mouseClick(button)
            compare(UsbBackend.lastArgs("setPaused"), [true])
            compare(button.text, "▶ 继续")
            verify(Qt.colorEqual(button.background.color, "#E81123"))
            mouseClick(button)
            compare(UsbBackend.lastArgs("setPaused"), [false])
        }

        function test_compact_threshold_data() {
            return [ { tag: "839", width: 839, selector: 80, label: "软件" },
                     { tag: "840", width: 840, selector: 105, label: "软件滤波" } ]
        }
        function test_compact_threshold(data) {
            window.width = data.width + 20 // the panel's 10 px insets
            var toolbar = item("traceToolbar")
            tryCompare(toolbar, "width", data.width)
            compare(toolbar.compact, data.width < 840)
            compare(item("traceDirectionFilter").width, data.selector)
            compare(item("traceTypeFilter").width, data.selector)
            verify(item("traceHardwareFilter").text.indexOf(data.label === "软件" ? "硬件 ·" : "硬件滤波 ·") === 0)
        }

        function test_two_row_threshold() {
            var toolbar = item("traceToolbar")
            var action = item("traceActionGroup")
            window.width = 900
            var threshold = toolbar.fixedFilterWidth + 100 + action.implicitWidth + 8
            window.width = Math.ceil(threshold) + 20
            tryCompare(toolbar, "width", Math.ceil(threshold))
            verify(!toolbar.twoRows, "at the threshold one row")
            compare(action.y, 0)
            window.width = Math.ceil(threshold) - 1 + 20
            tryCompare(toolbar, "width", Math.ceil(threshold) - 1)
            verify(toolbar.twoRows, "one pixel below it two rows")
            verify(action.y > 0)
            compare(action.x + action.width, toolbar.width, "the action group stands right-aligned")
        }

        function test_screenshots_data() {
            var rows = []
            for (var theme = 0; theme < 3; ++theme)
                for (var language = 0; language < 2; ++language)
                    rows.push({ tag: "theme " + theme + (language ? " en" : " zh"), theme: theme, language: language })
            return rows
        }
        function test_screenshots(data) {
            window.currentTheme = data.theme
            Harness.setLanguage(data.language)
            openHardware(threeRules())
            UsbBackend.setFakeResult("applyHardwareFilter", { error: "第 2 条规则的 CAN ID 或掩码无效", rule: 2 })
            click("hardwareFilterApply")
            wait(30)
            var suffix = "_theme" + data.theme + (data.language ? "_en" : "_zh") + ".png"
            grabImage(page).save(Harness.screenshotPath("toolbar_hardware" + suffix))
            proxy().setFakeResult("applyIdFilter", "范围须从小到大，CAN ID 最大为 0x1FFFFFFF。")
            click("traceSoftwareFilter")
            item("traceSoftwareFilterRules").text = "0x200-0x100"
            click("traceSoftwareFilterApply")
            wait(30)
            grabImage(page).save(Harness.screenshotPath("toolbar_software" + suffix))
            window.width = 760
            wait(30)
            grabImage(page).save(Harness.screenshotPath("toolbar_tworows" + suffix))
            Harness.setLanguage(0)
        }
    }
}
