import QtQuick
import QtTest
import brivet
import "../common"
import "qrc:/qt/qml/brivet/qml/Views/dashboard.js" as Dash

// The send workbench against the recording UsbBackend fake, whose frame normalisation is
// the real one.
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
        name: "SendWorkbench"
        when: windowShown

        function item(name, under) {
            var found = findChild(under === undefined ? page : under, name)
            verify(found !== null, name)
            return found
        }
        function panel(index) { return item(["singlePanel", "periodicRoot", "sequenceRoot"][index]) }
        function field(index, name) { return item(name, panel(index)) }
        function click(target) {
            tryVerify(function() { return target.visible && target.width > 0 }, 1000)
            waitForItemPolished(item("workbenchPanel"))
            mouseClick(target)
        }
        function target(fields) {
            var t = { canId: "0X123", isExt: false, isRtr: false, dlc: 8, dataHex: "11 22 33 44 55 66 77 88" }
            for (var key in fields)
                t[key] = fields[key]
            return t
        }

        function init() {
            Harness.resetAll()
            connectionSpy.clear()
            item("workbenchPanel").currentTabIndex = 0
            item("periodicModel").clear()
            item("sequenceModel").clear()
            item("periodicRoot").isRunning = false
            item("sequenceRoot").isRunning = false
            field(0, "sendId").text = "0123"
            field(0, "sendData").text = "00 00 00 00 00 00 00 00"
            field(0, "sendFormat").currentIndex = 0
            field(0, "sendType").currentIndex = 0
            for (var i = 0; i < 3; ++i)
                findChild(panel(i), "sendLength").parent.selectedLength = "8"
            item("singleSendCount").text = "1"
            item("singleSendInterval").text = "1"
        }

        function test_regroup_data() {
            return [
                { tag: "typed at the end", text: "123", cursor: 3, output: "12 3", caret: 4 },
                { tag: "typed in the middle", text: "152 34", cursor: 2, output: "15 23 4", caret: 2 },
                { tag: "pasted with junk", text: "0x1g2", cursor: 5, output: "01 2", caret: 4 },
                { tag: "non-hex at the start", text: "x12", cursor: 1, output: "12", caret: 0 }
            ]
        }
        function test_regroup(data) {
            var result = Dash.regroupHex(data.text, data.cursor)
            compare(result.text, data.output)
            compare(result.cursor, data.caret)
        }

        function test_data_field_caret_follows() {
            var data = field(0, "sendData")
            data.text = ""
            data.forceActiveFocus()
            keyClick(Qt.Key_1); keyClick(Qt.Key_2); keyClick(Qt.Key_3)
            compare(data.text, "12 3")
            compare(data.cursorPosition, 4)
            data.cursorPosition = 1
            keyClick(Qt.Key_5)
            compare(data.text, "15 23")
            compare(data.cursorPosition, 2)
        }

        function test_send_while_disconnected_shows_the_hint() {
            var hint = item("sendConnectionHint")
            click(item("singleSendButton"))
            verify(hint.visible)
            compare(connectionSpy.count, 1)
            var closed = 0
            var onVisible = function() { if (!hint.visible) ++closed }
            hint.visibleChanged.connect(onVisible)
            click(item("singleSendButton"))
            hint.visibleChanged.disconnect(onVisible)
            compare(closed, 1, "a second click closes and reopens the hint")
            verify(hint.visible)
            compare(hint.timeout, 3000)
            compare(connectionSpy.count, 2)
            compare(UsbBackend.callCount("startBurstSend"), 0)
        }

        function test_send_arguments_data() {
            return [
                { tag: "count 1", count: "1", interval: "1", fd: false, brs: false, expectCount: 1, expectInterval: 1,
                  expectBrs: false },
                { tag: "empty count", count: "", interval: "5", fd: false, brs: false, expectCount: 10000,
                  expectInterval: 5, expectBrs: false },
                { tag: "count 0", count: "0", interval: "", fd: false, brs: false, expectCount: 10000,
                  expectInterval: 0, expectBrs: false },
                { tag: "BRS only in CAN FD", count: "3", interval: "0", fd: true, brs: true, expectCount: 3,
                  expectInterval: 0, expectBrs: true }
            ]
        }
        function test_send_arguments(data) {
            UsbBackend.isCanFd = data.fd
            UsbBackend.isConnected = true
            findChild(panel(0), "sendLength").parent.brs = data.brs
            item("singleSendCount").text = data.count
            item("singleSendInterval").text = data.interval
            click(item("singleSendButton"))
            compare(UsbBackend.lastArgs("startBurstSend"),
                    ["123", false, false, 8, "00 00 00 00 00 00 00 00", false, false, data.expectCount,
                     data.expectInterval, data.expectBrs])
            compare(field(0, "sendId").text, "123", "the form shows the frame as sent")
        }

        function test_remote_never_sent_in_fd_mode() {
            field(0, "sendType").currentIndex = 1
            UsbBackend.isConnected = true
            UsbBackend.isCanFd = true
            click(item("singleSendButton"))
            compare(UsbBackend.lastArgs("startBurstSend")[2], false)
            UsbBackend.isCanFd = false
            click(item("singleSendButton"))
            compare(UsbBackend.lastArgs("startBurstSend")[2], true)
            compare(UsbBackend.lastArgs("startBurstSend")[4], "", "a remote frame's data is emptied")
        }

        function test_add_defaults_and_zero_ids_data() {
            return [
                { tag: "periodic empty", index: 1, timing: "", expected: 100, call: "addPeriodicTask" },
                { tag: "periodic zero", index: 1, timing: "0", expected: 100, call: "addPeriodicTask" },
                { tag: "sequence empty", index: 2, timing: "", expected: 10, call: "addSequenceTask" },
                { tag: "sequence 25", index: 2, timing: "25", expected: 25, call: "addSequenceTask" }
            ]
        }
        function test_add_defaults_and_zero_ids(data) {
            item("workbenchPanel").currentTabIndex = data.index
            field(data.index, data.index === 1 ? "sendPeriod" : "sendDelay").text = data.timing
            field(data.index, "sendId").text = "7A"
            click(field(data.index, "sendAdd"))
            var args = UsbBackend.lastArgs(data.call)
            compare(args[0], "07A")
            compare(args[5], data.expected)
            var model = item(data.index === 1 ? "periodicModel" : "sequenceModel")
            compare(model.count, 1, "a row is added although the fake answers task id 0")
            compare(model.get(0).canId, "0x07A")
            compare(model.get(0).taskId, 0)
        }

        function test_enable_boxes_call_the_back_end() {
            UsbBackend.setFakeResult("addPeriodicTask", 7)
            item("workbenchPanel").currentTabIndex = 1
            click(field(1, "sendAdd"))
            var list = item("periodicList")
            tryVerify(function() { return list.itemAtIndex(0) !== null })
            click(findChild(list.itemAtIndex(0), "taskEnable"))
            compare(UsbBackend.lastArgs("setPeriodicTaskEnabled"), [7, false])
        }

        function test_add_to_single_picks_a_length_data() {
            return [
                { tag: "8 bytes", dlc: 8, data: "11 22 33 44 55 66 77 88", length: "8",
                  shown: "11 22 33 44 55 66 77 88" },
                { tag: "12 bytes on the classic form", dlc: 12, data: "01 02 03 04 05 06 07 08 09 0A 0B 0C",
                  length: "8", shown: "01 02 03 04 05 06 07 08" },
                { tag: "3 bytes", dlc: 3, data: "AA BB CC", length: "3", shown: "AA BB CC" }
            ]
        }
        function test_add_to_single_picks_a_length(data) {
            page.addTargetToSingle(target({ dlc: data.dlc, dataHex: data.data }))
            var form = findChild(panel(0), "sendLength").parent
            compare(form.selectedLength, data.length)
            compare(findChild(panel(0), "sendLength").currentText, data.length)
            compare(field(0, "sendId").text, "123")
            compare(field(0, "sendData").text, data.shown)
            UsbBackend.isConnected = true
            click(item("singleSendButton"))
            compare(UsbBackend.lastArgs("startBurstSend")[3], Number(data.length), "never length 0")
            verify(UsbBackend.callCount("startBurstSend") === 1)
        }

        function test_fd_remote_target_sets_only_id_and_format() {
            UsbBackend.isConnected = true
            UsbBackend.isCanFd = true
            item("workbenchPanel").currentTabIndex = 1
            page.addTargetToSingle(target({ canId: "0X00000456", isExt: true, isRtr: true, dlc: 0, dataHex: "" }))
            compare(item("workbenchPanel").currentTabIndex, 0)
            compare(field(0, "sendId").text, "00000456")
            compare(field(0, "sendFormat").currentIndex, 1)
            compare(field(0, "sendData").text, "00 00 00 00 00 00 00 00", "nothing else changes")
            page.addTargetToList(target({ isRtr: true }), false)
            compare(item("workbenchPanel").currentTabIndex, 2)
            compare(UsbBackend.callCount("addSequenceTask"), 0)
            compare(item("sequenceModel").count, 0)
        }

        function test_add_to_sequence_with_length_zero() {
            field(2, "sendId").text = "555"
            page.addTargetToList(target({ dlc: 0, dataHex: "" }), false)
            compare(UsbBackend.lastArgs("addSequenceTask"), ["123", false, false, 8, "00 00 00 00 00 00 00 00", 10, false])
            var row = item("sequenceModel").get(0)
            compare(row.dlc, "8")
            compare(row.delay, 10)
            verify(!row.brs)
            compare(field(2, "sendId").text, "555", "the list adders leave the form")
            page.addTargetToList(target({}), true)
            compare(UsbBackend.lastArgs("addPeriodicTask")[5], 100)
            compare(item("periodicModel").get(0).cycle, 100)
        }

        function test_running_states() {
            UsbBackend.isConnected = true
            item("workbenchPanel").currentTabIndex = 1
            click(field(1, "sendAdd"))
            var sendAll = item("periodicSendAll")
            verify(sendAll.enabled)
            click(sendAll)
            verify(!item("periodicRoot").isRunning, "a refused Send All stays idle")
            UsbBackend.setFakeResult("startAllPeriodicTasks", true)
            click(sendAll)
            verify(item("periodicRoot").isRunning)
            verify(!item("periodicClearAll").enabled)
            verify(!item("periodicDeleteRow").enabled)
            verify(field(1, "sendAdd").enabled, "Add stays usable")
            UsbBackend.transmitStopped()
            verify(!item("periodicRoot").isRunning)
            click(sendAll)
            UsbBackend.isConnected = false
            verify(!item("periodicRoot").isRunning)
            verify(!sendAll.enabled, "no Send All without a connection")
            UsbBackend.sequenceSendingStateChanged(true)
            verify(item("sequenceRoot").isRunning)
            verify(!item("sequenceLoop").enabled)
            UsbBackend.sequenceSendingStateChanged(false)
            verify(!item("sequenceRoot").isRunning)
        }

        function test_delete_row_with_task_id_zero() {
            item("workbenchPanel").currentTabIndex = 1
            click(field(1, "sendAdd"))
            item("periodicRoot").targetIndex = 0
            item("periodicDeleteRow").triggered()
            compare(item("periodicModel").count, 0)
            compare(UsbBackend.callCount("removePeriodicTask"), 0)
            compare(item("periodicRoot").targetIndex, -1)
        }

        function test_disconnect_unticks_brs_and_fd_mode_swaps_the_form() {
            UsbBackend.isCanFd = true
            UsbBackend.isConnected = true
            var form = findChild(panel(0), "sendLength").parent
            compare(findChild(panel(0), "sendLength").count, 16)
            verify(field(0, "sendFixedType").visible)
            verify(!field(0, "sendType").visible)
            form.brs = true
            form.selectedLength = "64"
            UsbBackend.isConnected = false
            verify(!form.brs)
            compare(findChild(panel(0), "sendLength").count, 9)
            compare(form.selectedLength, "8", "a CAN FD length gives way to 8 on the classic list")
            verify(field(0, "sendType").visible)
        }

        function test_hex_editor_round_trip() {
            item("workbenchPanel").currentTabIndex = 2
            field(2, "sendData").text = "AB CD"
            click(field(2, "sendHexButton"))
            var editor = item("hexEditorDialog")
            tryVerify(function() { return editor.visible })
            compare(editor.hexData, "AB CD")
            editor.saveData("01 02 03")
            editor.close()
            compare(field(2, "sendData").text, "01 02 03")
            compare(field(0, "sendData").text, "00 00 00 00 00 00 00 00", "only the opening panel's field")
            click(field(2, "sendHexButton"))
            tryVerify(function() { return editor.visible })
            editor.cancel()
            compare(field(2, "sendData").text, "01 02 03")
        }

        function test_badges_data() {
            return [ { tag: "Chinese", language: 0, format: "扩展", type: "远程" },
                     { tag: "English", language: 1, format: "Ext", type: "RTR" } ]
        }
        function test_badges(data) {
            Harness.setLanguage(data.language)
            page.addTargetToList(target({ isExt: true, isRtr: true }), true)
            item("workbenchPanel").currentTabIndex = 1
            var list = item("periodicList")
            tryVerify(function() { return list.itemAtIndex(0) !== null })
            var badge = function(name) {
                var row = list.itemAtIndex(0)
                var found = row ? findChild(row, name) : null
                return found ? found.label : undefined
            }
            tryVerify(function() { return badge("taskFormatBadge") === data.format }, 1000, badge("taskFormatBadge"))
            compare(badge("taskTypeBadge"), data.type)
            compare(Dash.formatBadge("标准帧", data.language === 1), data.language ? "Std" : "标准")
            compare(Dash.typeBadge("数据帧", data.language === 1), data.language ? "Data" : "数据")
            Harness.setLanguage(0)
        }

        function test_screenshots_data() {
            var rows = []
            for (var theme = 0; theme < 3; ++theme)
                for (var language = 0; language < 2; ++language)
                    for (var fd = 0; fd < 2; ++fd)
                        rows.push({ tag: "theme " + theme + (language ? " en" : " zh") + (fd ? " fd" : " classic"),
                                    theme: theme, language: language, fd: fd === 1 })
            return rows
        }
        function test_screenshots(data) {
            window.currentTheme = data.theme
            Harness.setLanguage(data.language)
            UsbBackend.isCanFd = data.fd
            UsbBackend.isConnected = true
            page.addTargetToList(target({}), true)
            page.addTargetToList(target({ isExt: true, canId: "0X18DAF110", dlc: 3, dataHex: "02 10 03" }), true)
            page.addTargetToList(target({}), false)
            page.addTargetToList(target({ dlc: 2, dataHex: "AA BB" }), false)
            var suffix = (data.fd ? "_fd" : "_classic") + "_theme" + data.theme + (data.language ? "_en" : "_zh") + ".png"
            for (var tab = 0; tab < 3; ++tab) {
                item("workbenchPanel").currentTabIndex = tab
                waitForItemPolished(item("workbenchPanel"))
                wait(20)
                grabImage(item("workbenchPanel")).save(Harness.screenshotPath("workbench_tab" + tab + suffix))
            }
            Harness.setLanguage(0)
        }
    }
}
