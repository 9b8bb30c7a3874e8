import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../dashboard.js" as Dash
import "../../palette.js" as Palette

// The adapter's receive filter: accept-all or an allowlist of identifier and mask rules,
// read from the adapter when it opens (and once after each connect, for the toolbar's state)
// and written by Apply. A refusal of the rules keeps them as typed; a failure of the adapter
// leaves the state unknown until it is read again.
ColumnLayout {
    id: editor

    required property var theme
    required property var backend
    property bool known: false
    property bool whitelist: false
    property int limit: 0
    property string errorText: ""
    property alias hardwareRules: hardwareRuleModel
    readonly property bool allowlistChosen: hardwareModeBox.currentIndex === 1

    // Emitted before the editor shows, so the page can close the other editor.
    signal aboutToOpen()

    function reload() {
        if (!backend)
            return
        var state = Dash.hardwareFilterState(backend.readHardwareFilter())
        errorText = state.errorText
        known = state.known
        hardwareRuleModel.clear()
        if (!state.known)
            return
        whitelist = state.whitelist
        hardwareModeBox.currentIndex = whitelist ? 1 : 0
        limit = state.limit
        for (var i = 0; i < state.rules.length; ++i)
            hardwareRuleModel.append(state.rules[i])
    }

    function openEditor() {
        aboutToOpen()
        reload()
        visible = true
    }

    function toggle() {
        if (visible)
            visible = false
        else
            openEditor()
    }

    function readAfterConnect() {
        if (backend && backend.isConnected && !backend.baudScanning && !visible)
            reload()
    }

    function addRule() {
        hardwareRuleModel.append(Dash.newHardwareRule())
    }

    function apply() {
        if (!backend)
            return
        var rules = []
        for (var i = 0; i < hardwareRuleModel.count; ++i) {
            var rule = hardwareRuleModel.get(i)
            rules.push({ extended: rule.extended, canId: rule.canId, mask: rule.mask })
        }
        var outcome = Dash.hardwareApplyOutcome(backend.applyHardwareFilter(allowlistChosen, rules))
        errorText = outcome.errorText
        if (outcome.stale)
            known = false
        if (!outcome.written)
            return
        whitelist = outcome.whitelist
        visible = false
    }

    visible: false
    spacing: 6

    ListModel { id: hardwareRuleModel }

    Connections {
        target: editor.backend
        ignoreUnknownSignals: true
        function onConnectionStateChanged(connected) {
            editor.visible = false
            editor.known = false
            if (connected)
                Qt.callLater(editor.readAfterConnect)
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6

        Text {
            text: qsTranslate("DashboardView", "硬件接收模式")
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            color: editor.theme.textColor
        }
        WorkbenchComboBox {
            id: hardwareModeBox
            objectName: "hardwareFilterMode"
            translationContext: "DashboardView"
            model: [QT_TRANSLATE_NOOP("DashboardView", "全部接收"), QT_TRANSLATE_NOOP("DashboardView", "白名单")]
            enabled: editor.known
            Layout.preferredWidth: 120
        }
        Item { Layout.fillWidth: true }
        WorkbenchButton {
            objectName: "hardwareFilterReload"
            text: qsTranslate("DashboardView", "重新读取")
            visible: !editor.known
            onClicked: editor.reload()
        }
        WorkbenchButton {
            objectName: "hardwareFilterAddRule"
            text: qsTranslate("DashboardView", "添加规则")
            visible: editor.allowlistChosen
            enabled: editor.known && hardwareRuleModel.count < editor.limit
            onClicked: editor.addRule()
        }
        WorkbenchButton {
            objectName: "hardwareFilterApply"
            text: qsTranslate("DashboardView", "应用")
            role: "primary"
            enabled: editor.known && (!editor.allowlistChosen || hardwareRuleModel.count > 0)
            onClicked: editor.apply()
        }
        WorkbenchButton {
            objectName: "hardwareFilterClose"
            text: qsTranslate("DashboardView", "关闭")
            onClicked: editor.visible = false
        }
    }

    Text {
        objectName: "hardwareFilterError"
        visible: editor.errorText !== ""
        text: editor.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Palette.fontSize.body
        color: editor.theme.textColor
        Layout.fillWidth: true
    }

    ListView {
        id: hardwareRuleList
        objectName: "hardwareRuleList"
        visible: editor.known && editor.allowlistChosen && count > 0
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(108, 36 * count)
        clip: true
        model: hardwareRuleModel
        ScrollBar.vertical: WorkbenchScrollBar {}

        delegate: RowLayout {
            id: ruleRow
            required property int index
            required property bool extended
            required property string canId
            required property string mask
            objectName: "hardwareRule" + index
            width: hardwareRuleList.width - 14
            height: 36
            spacing: 6

            WorkbenchComboBox {
                objectName: "hardwareRuleKind"
                translationContext: "DashboardView"
                model: [QT_TRANSLATE_NOOP("DashboardView", "标准 ID"), QT_TRANSLATE_NOOP("DashboardView", "扩展 ID")]
                currentIndex: ruleRow.extended ? 1 : 0
                Layout.preferredWidth: 110
                onActivated: function(index) {
                    hardwareRuleModel.setProperty(ruleRow.index, "extended", index === 1)
                }
            }
            WorkbenchTextField {
                objectName: "hardwareRuleId"
                placeholderText: "CAN ID"
                Accessible.name: "CAN ID"
                text: ruleRow.canId
                Layout.fillWidth: true
                onTextEdited: hardwareRuleModel.setProperty(ruleRow.index, "canId", text)
            }
            WorkbenchTextField {
                objectName: "hardwareRuleMask"
                placeholderText: qsTranslate("DashboardView", "掩码")
                Accessible.name: qsTranslate("DashboardView", "掩码")
                text: ruleRow.mask
                Layout.fillWidth: true
                onTextEdited: hardwareRuleModel.setProperty(ruleRow.index, "mask", text)
            }
            WorkbenchButton {
                objectName: "hardwareRuleRemove"
                text: qsTranslate("DashboardView", "移除")
                onClicked: hardwareRuleModel.remove(ruleRow.index)
            }
        }
    }
}
