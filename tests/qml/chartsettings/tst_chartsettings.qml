import QtQuick
import QtTest
import brivet
import "../common"

// The chart configuration dialog over the real chart manager: opening, row operations with
// and without a selection, editing, the maps handed to the manager, apply and import.
PaletteRoot {
    id: window
    width: 1100
    height: 760

    RawChartSettings {
        id: dialog
        currentTheme: 1
        panelColor: window.panelColor
    }

    TestCase {
        name: "RawChartSettings"
        when: windowShown

        function item(name) {
            var found = findChild(dialog.contentItem, name)
            verify(found !== null, name)
            return found
        }
        function buttonByText(text) {
            var list = [dialog.contentItem]
            while (list.length > 0) {
                var o = list.shift()
                if (o.text === text && o.clicked !== undefined)
                    return o
                for (var i = 0; i < o.children.length; ++i)
                    list.push(o.children[i])
            }
            verify(false, "button " + text)
            return null
        }
        function textIn(parentItem, text) {
            for (var i = 0; i < parentItem.children.length; ++i) {
                var c = parentItem.children[i]
                if (c.text === text || textIn(c, text))
                    return true
            }
            return false
        }
        function row(extra) {
            var r = ChartBackend.defaultParameter(0)
            for (var k in extra)
                r[k] = extra[k]
            return r
        }
        function settings(extra) {
            var s = { sampleIntervalMs: 0, refreshMs: 50, retentionSeconds: 60, maxSamples: 20000, timeRange: 10,
                      autoScale: true, yMinimum: 0, yMaximum: 100, showGrid: true }
            for (var k in extra)
                s[k] = extra[k]
            return s
        }
        function openDialog() {
            dialog.open()
            tryCompare(dialog, "opened", true)
        }
        function tempUrl(name) {
            return "file://" + Harness.settingsFile.replace(/[^\/]*$/, "") + name
        }

        function init() {
            Harness.resetAll()
            Harness.setLanguage(0)
            ChartDriver.reset(true)
        }
        function cleanup() {
            dialog.close()
            tryCompare(dialog, "visible", false)
            Harness.setLanguage(0)
        }

        function test_open_empty() {
            openDialog()
            compare(dialog.selectedRow, -1)
            compare(item("chartEmptyText").visible, true)
            compare(item("chartParameterEditor").enabled, false)
            compare(item("chartParsingSummary").text, "添加或选择一个参数，设置其解析方式")
            compare(dialog.message, "正在编辑配置草稿。应用后暂停本地记录并清空旧缓存，设备仍继续上报。")
        }

        function test_open_applied_and_cancel() {
            verify(ChartBackend.applyConfiguration([row({ name: "Speed", idHex: "0x1a" }), row({ name: "Temp" })], settings({})))
            openDialog()
            compare(dialog.rowArray().length, 2)
            compare(dialog.selectedRow, 0)
            var list = item("chartParameterList")
            list.forceLayout()
            var entry = list.itemAtIndex(0)
            verify(entry !== null)
            compare(entry.objectName, "chartParameter_0")
            compare(dialog.rowArray()[0].idHex, "1A")
            verify(textIn(entry, "0x1A"))
            verify(textIn(list.itemAtIndex(1), "—"))
            dialog.updateSelected("name", "Edited")
            dialog.addRow()
            mouseClick(item("chartCancelConfiguration"))
            tryCompare(dialog, "visible", false)
            openDialog()
            compare(dialog.rowArray().length, 2)
            compare(dialog.rowArray()[0].name, "Speed")
        }

        function test_add_and_limit() {
            openDialog()
            mouseClick(item("chartAddParameter"))
            compare(dialog.selectedRow, 0)
            var r = dialog.rowArray()[0]
            compare(r.name, "参数1")
            compare(r.idHex, "201")
            compare(String(r.color).toUpperCase(), "#2F81F7")
            compare(item("chartParsingSummary").text, "读取 Byte 0～1 · 起始位 0 · 小端 · 无符号 16 位 · 结果 = 原始值 × 1 + (0)")
            for (var i = 1; i < 16; ++i)
                dialog.addRow()
            compare(dialog.rowArray().length, 16)
            compare(item("chartAddParameter").enabled, false)
            compare(item("chartDuplicateParameter").enabled, false)
            dialog.addRow()
            compare(dialog.rowArray().length, 16)
            compare(dialog.message, "最多配置 16 个参数")
        }

        function test_duplicate_data() {
            return [ { tag: "Chinese", lang: 0, suffix: " 副本" }, { tag: "English", lang: 1, suffix: " Copy" } ]
        }
        function test_duplicate(data) {
            Harness.setLanguage(data.lang)
            verify(ChartBackend.applyConfiguration([row({ name: "Speed" }), row({ name: "Temp" })], settings({})))
            openDialog()
            mouseClick(item("chartDuplicateParameter"))
            var rows = dialog.rowArray()
            compare(rows.length, 3)
            compare(rows[1].name, "Speed" + data.suffix)
            compare(rows[2].name, "Temp")
            compare(dialog.selectedRow, 1)
        }

        function test_remove_and_move() {
            verify(ChartBackend.applyConfiguration([row({ name: "A" }), row({ name: "B" }), row({ name: "C" })], settings({})))
            openDialog()
            compare(buttonByText("上移").enabled, false)
            compare(buttonByText("下移").enabled, true)
            dialog.moveRow(-1)
            compare(dialog.rowArray().map(function (r) { return r.name }), ["A", "B", "C"])
            mouseClick(buttonByText("下移"))
            compare(dialog.rowArray().map(function (r) { return r.name }), ["B", "A", "C"])
            compare(dialog.selectedRow, 1)
            dialog.moveRow(1)
            compare(dialog.selectedRow, 2)
            compare(buttonByText("下移").enabled, false)
            dialog.moveRow(1)
            compare(dialog.rowArray().map(function (r) { return r.name }), ["B", "C", "A"])
            mouseClick(item("chartDeleteParameter"))
            compare(dialog.selectedRow, 1)
            compare(dialog.rowArray().map(function (r) { return r.name }), ["B", "C"])
            dialog.selectedRow = 0
            dialog.removeRow()
            dialog.removeRow()
            compare(dialog.selectedRow, -1)
            compare(item("chartEmptyText").visible, true)
        }

        function test_selection_required_data() {
            return [ { tag: "none", selected: -1 }, { tag: "stale", selected: 5 } ]
        }
        function test_selection_required(data) {
            verify(ChartBackend.applyConfiguration([row({ name: "A" }), row({ name: "B" }), row({ name: "C" })], settings({})))
            openDialog()
            dialog.selectedRow = data.selected
            compare(buttonByText("上移").enabled, false)
            compare(buttonByText("下移").enabled, false)
            compare(item("chartDuplicateParameter").enabled, false)
            compare(item("chartDeleteParameter").enabled, false)
            compare(item("chartParameterEditor").enabled, false)
            var before = JSON.stringify(dialog.rowArray())
            dialog.moveRow(-1)
            dialog.moveRow(1)
            dialog.duplicateRow()
            dialog.removeRow()
            dialog.updateSelected("name", "x")
            compare(JSON.stringify(dialog.rowArray()), before)
            mouseClick(buttonByText("清空"))
            compare(dialog.rowArray().length, 0)
            compare(dialog.selectedRow, -1)
        }

        function test_editing() {
            verify(ChartBackend.applyConfiguration([row({ name: "A" })], settings({})))
            openDialog()
            var field = item("chartField_startByte")
            field.forceActiveFocus()
            field.selectAll()
            keyClick("3")
            compare(dialog.rowArray()[0].startByte, "3")
            compare(findChild(item("chartByteMap"), "chartByte_3").covered, true)
            compare(findChild(item("chartByteMap"), "chartByte_4").covered, true)
            compare(findChild(item("chartByteMap"), "chartByte_5").covered, false)
            compare(item("chartParsingSummary").text.indexOf("读取 Byte 3～4"), 0)
            dialog.updateSelected("bits", "8")
            compare(findChild(item("chartByteMap"), "chartByte_4").covered, false)
            compare(item("chartParsingSummary").text.indexOf("读取 Byte 3 · "), 0)
            // The logic type swaps the groups.
            compare(item("chartNumericFields").visible, true)
            compare(item("chartLogicFields").visible, false)
            dialog.updateSelected("type", 3)
            compare(item("chartNumericFields").visible, false)
            compare(item("chartLogicFields").visible, true)
            compare(item("chartScalingGroup").title, "逻辑判断")
            // The protocol choice follows the toggle.
            var toggle = item("chartProtocolToggle")
            compare(toggle.checked, false)
            compare(item("chartChoice_protocol").visible, false)
            mouseClick(toggle)
            compare(item("chartChoice_protocol").visible, true)
            compare(toggle.text, "收起协议设置")
        }

        function test_maps() {
            verify(ChartBackend.applyConfiguration([row({ name: "A", channel: 0, factor: "0.5" })], settings({})))
            openDialog()
            var r = dialog.rowArray()[0]
            var keys = Object.keys(r).sort()
            compare(keys.length, 19)
            compare(r.channel, -1)
            compare(r.key, undefined)
            compare(r.source, undefined)
            compare(r.factor, "0.5")
            var s = dialog.settingsMap()
            compare(Object.keys(s).length, 9)
            compare(typeof s.timeRange, "string")
            compare(s.timeRange, "10")
            compare(typeof s.autoScale, "boolean")
            compare(typeof s.showGrid, "boolean")
        }

        function test_apply() {
            openDialog()
            dialog.addRow()
            item("chartSetting_timeRange").text = "30"
            item("chartSetting_retentionSeconds").text = "20"
            mouseClick(item("chartApplyConfiguration"))
            compare(dialog.visible, true)
            verify(dialog.message.indexOf("采样/显示设置无效") === 0, dialog.message)
            item("chartSetting_timeRange").text = "10"
            mouseClick(item("chartApplyConfiguration"))
            tryCompare(dialog, "visible", false)
            compare(ChartBackend.tracks.length, 1)
            compare(ChartBackend.settings.retentionSeconds, "20")
        }

        function test_import_and_export() {
            var url = tempUrl("chart-dialog.json")
            openDialog()
            dialog.addRow()
            dialog.addRow()
            dialog.updateSelected("name", "Second")
            verify(dialog.exportTo(url))
            compare(dialog.message, "配置已导出")
            dialog.clearDraft()
            verify(dialog.importFrom(url))
            compare(dialog.rowArray().length, 2)
            compare(dialog.rowArray()[1].name, "Second")
            compare(dialog.selectedRow, 0)
            compare(dialog.message, "配置已导入草稿；点击应用后生效。")
            verify(!dialog.importFrom(tempUrl("missing.json")))
            compare(dialog.rowArray().length, 2)
            compare(dialog.message, "无法读取配置或文件超过 1 MB")
        }
    }
}
