import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Templates as T
import QtQuick.Layouts
import brivet
import "chartsettings.js" as Rules
import "../palette.js" as Palette

// The chart configuration dialog: edits a draft of the applied parameter rows and settings;
// nothing reaches the chart manager until "应用配置". Every rule and message but the limit of
// 16 rows comes from the manager.
Popup {
    id: dialog
    objectName: "rawChartSettings"

    property int currentTheme: 0
    readonly property var colours: Palette.lightOrDark(currentTheme).chartSettings
    property color panelColor: colours.panelColor
    property int selectedRow: -1
    property int draftRevision: 0
    readonly property bool hasSelection: (draftRevision, Rules.hasSelection(selectedRow, draft.count))
    readonly property var selectedParameter: (draftRevision, hasSelection ? draft.get(selectedRow) : null)
    readonly property var buttons: (draftRevision, Rules.buttonStates(selectedRow, draft.count))
    property var draftSettings: ({})
    property string message: ""
    readonly property bool english: typeof window !== "undefined" && window.english === true

    readonly property color textColor: colours.textColor
    readonly property color subTextColor: colours.subTextColor
    readonly property color borderColor: colours.borderColor
    readonly property color inputColor: colours.inputColor
    readonly property color buttonColor: colours.buttonColor
    readonly property color hoverColor: colours.hoverColor
    readonly property color accent: Palette.fixed.primaryBlue

    // Choice texts, translated by the combo boxes in this context.
    readonly property var frameTypeChoices: [QT_TRANSLATE_NOOP("RawChartSettings", "标准帧"), QT_TRANSLATE_NOOP("RawChartSettings", "扩展帧")]
    readonly property var protocolChoices: [QT_TRANSLATE_NOOP("RawChartSettings", "跟随连接（CAN / CAN FD）"), QT_TRANSLATE_NOOP("RawChartSettings", "仅 CAN"), QT_TRANSLATE_NOOP("RawChartSettings", "仅 CAN FD")]
    readonly property var endianChoices: [QT_TRANSLATE_NOOP("RawChartSettings", "小端 LE"), QT_TRANSLATE_NOOP("RawChartSettings", "大端 BE")]
    readonly property var typeChoices: [QT_TRANSLATE_NOOP("RawChartSettings", "无符号"), QT_TRANSLATE_NOOP("RawChartSettings", "有符号"), QT_TRANSLATE_NOOP("RawChartSettings", "浮点"), QT_TRANSLATE_NOOP("RawChartSettings", "逻辑")]
    readonly property var styleChoices: [QT_TRANSLATE_NOOP("RawChartSettings", "折线"), QT_TRANSLATE_NOOP("RawChartSettings", "阶梯"), QT_TRANSLATE_NOOP("RawChartSettings", "散点")]
    readonly property var widthChoices: ["1 px", "2 px", "3 px", "4 px", "5 px", "6 px"]

    parent: T.Overlay.overlay
    modal: true
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 1120) : 900
    height: parent ? Math.min(parent.height - 48, 780) : 700
    padding: 14
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        color: dialog.panelColor
        radius: Palette.radius.panel
        border.color: dialog.borderColor
    }

    function tr(text) { return qsTranslate("RawChartSettings", text) }

    function updateSelected(key, value) {
        if (!Rules.hasSelection(selectedRow, draft.count))
            return
        draft.setProperty(selectedRow, key, value)
        draftRevision++
    }
    function updateRow(row, key, value) {
        if (row < 0 || row >= draft.count)
            return
        draft.setProperty(row, key, value)
        draftRevision++
    }
    function rowArray() {
        var rows = []
        for (var i = 0; i < draft.count; ++i)
            rows.push(Rules.plainRow(draft.get(i)))
        return rows
    }
    function settingsMap() {
        var map = {}
        for (var i = 0; i < Rules.textSettings.length; ++i)
            map[Rules.textSettings[i]] = settingFields[Rules.textSettings[i]].text
        map.autoScale = autoScaleCheck.checked
        map.showGrid = showGridCheck.checked
        return map
    }
    readonly property var settingFields: ({ "sampleIntervalMs": sampleIntervalField, "refreshMs": refreshField,
        "retentionSeconds": retentionField, "maxSamples": maxSamplesField, "timeRange": timeRangeField,
        "yMinimum": yMinimumField, "yMaximum": yMaximumField })
    function loadDraft(rows, settings) {
        draft.clear()
        for (var i = 0; i < rows.length; ++i)
            draft.append(rows[i])
        draftSettings = settings
        for (var j = 0; j < Rules.textSettings.length; ++j) {
            var key = Rules.textSettings[j]
            settingFields[key].text = Rules.fieldText(settings[key])
        }
        autoScaleCheck.checked = settings.autoScale === true
        showGridCheck.checked = settings.showGrid === true
        selectedRow = draft.count > 0 ? 0 : -1
        draftRevision++
    }
    function addRow() {
        if (draft.count >= Rules.maxRows) {
            message = qsTr("最多配置 16 个参数")
            return
        }
        var count = draft.count
        draft.append(ChartBackend.defaultParameter(count))
        selectedRow = count
        draftRevision++
    }
    function duplicateRow() {
        if (!Rules.hasSelection(selectedRow, draft.count) || draft.count >= Rules.maxRows)
            return
        var copy = Rules.plainRow(draft.get(selectedRow))
        copy.name = String(copy.name) + qsTr(" 副本")
        draft.insert(selectedRow + 1, copy)
        selectedRow = selectedRow + 1
        draftRevision++
    }
    function removeRow() {
        if (!Rules.hasSelection(selectedRow, draft.count))
            return
        var old = selectedRow
        draft.remove(old)
        selectedRow = Math.min(old, draft.count - 1)
        draftRevision++
    }
    function moveRow(delta) {
        if (!Rules.hasSelection(selectedRow, draft.count))
            return
        var target = selectedRow + delta
        if (target < 0 || target >= draft.count)
            return
        draft.move(selectedRow, target, 1)
        selectedRow = target
        draftRevision++
    }
    function clearDraft() {
        draft.clear()
        selectedRow = -1
        draftRevision++
    }
    function applyDraft() {
        if (!ChartBackend.applyConfiguration(rowArray(), settingsMap()))
            return false
        close()
        return true
    }
    function selectedInfo() {
        return Rules.hasSelection(selectedRow, draft.count) ? draft.get(selectedRow) : null
    }
    function coversByte(index) {
        return Rules.coversByte(selectedInfo(), index)
    }
    function parsingSummary() {
        return Rules.summary(selectedInfo(), tr)
    }
    function importFrom(url) {
        var result = ChartBackend.readConfiguration(url)
        if (result.parameters === undefined)
            return false
        loadDraft(result.parameters, result.settings)
        message = qsTr("配置已导入草稿；点击应用后生效。")
        return true
    }
    function exportTo(url) {
        return ChartBackend.saveConfiguration(url, rowArray(), settingsMap())
    }

    onAboutToShow: {
        loadDraft(ChartBackend.configuration, ChartBackend.settings)
        message = qsTr("正在编辑配置草稿。应用后暂停本地记录并清空旧缓存，设备仍继续上报。")
    }

    Connections {
        target: ChartBackend
        enabled: dialog.visible
        function onOperationMessage(text) { dialog.message = text }
    }

    ListModel {
        id: draft
        objectName: "chartDraft"
        dynamicRoles: true
    }

    component DialogButton: Button {
        id: button
        property bool accent: false
        hoverEnabled: true
        // Clicks leave no keyboard focus behind; Tab still reaches the button.
        focusPolicy: Qt.TabFocus
        font.pixelSize: Palette.fontSize.body
        implicitHeight: Palette.rowHeight.control
        opacity: enabled ? 1 : 0.45
        contentItem: Text {
            text: button.text
            font: button.font
            color: button.accent || button.checked ? Palette.fixed.onAccent : dialog.textColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: Palette.radius.chip
            color: button.accent || button.checked ? dialog.accent : button.hovered ? dialog.hoverColor : dialog.buttonColor
            border.color: button.accent || button.checked ? dialog.accent : dialog.borderColor
        }
    }
    component DialogField: TextField {
        id: field
        font.pixelSize: Palette.fontSize.body
        color: dialog.textColor
        placeholderTextColor: dialog.subTextColor
        selectByMouse: true
        implicitHeight: Palette.rowHeight.control
        background: Rectangle {
            radius: Palette.radius.chip
            color: dialog.inputColor
            border.color: field.activeFocus ? dialog.accent : dialog.borderColor
        }
    }
    component DialogLabel: Text {
        color: dialog.textColor
        font.pixelSize: Palette.fontSize.body
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
    component DialogCheck: CheckBox {
        id: check
        indicator: Rectangle {
            implicitWidth: 18
            implicitHeight: 18
            x: check.leftPadding
            y: (check.height - height) / 2
            radius: Palette.radius.control
            color: check.checked ? dialog.accent : dialog.inputColor
            border.color: check.checked ? dialog.accent : dialog.borderColor
            Text { anchors.centerIn: parent; visible: check.checked; text: "✓"; color: Palette.fixed.onAccent; font.pixelSize: Palette.fontSize.body }
        }
        contentItem: Text {
            leftPadding: check.indicator.width + 6
            text: check.text
            color: dialog.textColor
            font.pixelSize: Palette.fontSize.body
            verticalAlignment: Text.AlignVCenter
        }
    }
    component EditorField: ColumnLayout {
        id: editorField
        required property string key
        property string label: ""
        property string help: ""
        Layout.fillWidth: true
        Layout.preferredWidth: 100
        spacing: 3
        DialogLabel {
            Layout.fillWidth: true
            text: editorField.label + (editorField.help.length > 0 ? " (?)" : "")
            color: dialog.subTextColor
            HoverHandler { id: helpHover }
            ToolTip.visible: editorField.help.length > 0 && helpHover.hovered
            ToolTip.delay: 400
            ToolTip.text: editorField.help
        }
        DialogField {
            objectName: "chartField_" + editorField.key
            Layout.fillWidth: true
            text: dialog.selectedParameter ? Rules.fieldText(dialog.selectedParameter[editorField.key]) : ""
            onTextEdited: dialog.updateSelected(editorField.key, text)
        }
    }
    component ChoiceBox: LocalizedComboBox {
        id: choice
        implicitHeight: Palette.rowHeight.control
        font.pixelSize: Palette.fontSize.body
        hoverEnabled: true
        background: Rectangle {
            radius: Palette.radius.chip
            color: dialog.inputColor
            border.color: choice.activeFocus || choice.hovered ? dialog.accent : dialog.borderColor
        }
        contentItem: Text {
            leftPadding: 8
            text: choice.displayText
            font: choice.font
            color: dialog.textColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        indicator: Text {
            x: choice.width - width - 8
            y: (choice.height - height) / 2
            text: "▾"
            color: dialog.subTextColor
            font.pixelSize: Palette.fontSize.body
        }
    }
    component EditorChoice: ColumnLayout {
        id: editorChoice
        required property string key
        property string label: ""
        property var choices: []
        Layout.fillWidth: true
        Layout.preferredWidth: 100
        spacing: 3
        DialogLabel {
            Layout.fillWidth: true
            text: editorChoice.label
            color: dialog.subTextColor
        }
        ChoiceBox {
            objectName: "chartChoice_" + editorChoice.key
            Layout.fillWidth: true
            translationContext: "RawChartSettings"
            model: editorChoice.choices
            currentIndex: dialog.selectedParameter ? Number(dialog.selectedParameter[editorChoice.key]) : -1
            onActivated: function (index) { dialog.updateSelected(editorChoice.key, index) }
        }
    }
    component SettingsGroup: Rectangle {
        id: group
        property string title: ""
        default property alias content: groupBody.data
        Layout.fillWidth: true
        implicitHeight: groupColumn.implicitHeight + 20
        color: dialog.panelColor
        border.color: dialog.borderColor
        radius: Palette.radius.card
        ColumnLayout {
            id: groupColumn
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
            Text { text: group.title; font.pixelSize: Palette.fontSize.field; font.bold: true; color: dialog.textColor }
            ColumnLayout {
                id: groupBody
                Layout.fillWidth: true
                spacing: 8
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text { text: qsTr("CAN 曲线配置"); font.pixelSize: Palette.fontSize.title; font.bold: true; color: dialog.textColor }
                Text { text: qsTr("设备自主上报 · 定义接收帧的解析方式"); font.pixelSize: Palette.fontSize.body; color: dialog.subTextColor }
            }
            Item { Layout.fillWidth: true }
            DialogButton { text: qsTr("导入配置"); onClicked: importDialog.open() }
            DialogButton { text: qsTr("导出配置"); onClicked: exportDialog.open() }
            DialogButton { text: qsTr("关闭"); onClicked: dialog.close() }
        }

        TabBar {
            id: tabs
            objectName: "settingsTabs"
            Layout.fillWidth: true
            background: Rectangle { color: "transparent" }
            Repeater {
                model: [qsTr("参数解析"), qsTr("曲线样式"), qsTr("接收与缓存"), qsTr("显示设置")]
                TabButton {
                    required property string modelData
                    required property int index
                    text: modelData
                    font.pixelSize: Palette.fontSize.field
                    contentItem: Text {
                        text: parent.text
                        font: parent.font
                        color: tabs.currentIndex === parent.index ? dialog.accent : dialog.textColor
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: Rectangle {
                        color: "transparent"
                        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 2
                            color: tabs.currentIndex === parent.parent.index ? dialog.accent : dialog.borderColor }
                    }
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            // Decoding.
            RowLayout {
                spacing: 10
                Rectangle {
                    objectName: "chartParameterPanel"
                    Layout.preferredWidth: dialog.width < 900 ? 230 : 280
                    Layout.minimumWidth: Layout.preferredWidth
                    Layout.fillHeight: true
                    color: dialog.panelColor
                    border.color: dialog.borderColor
                    radius: Palette.radius.card
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 6
                        Text {
                            text: qsTr("参数列表") + " " + (dialog.draftRevision, draft.count) + " / 16"
                            font.pixelSize: Palette.fontSize.field; font.bold: true; color: dialog.textColor
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            DialogLabel { Layout.preferredWidth: 2; Layout.fillWidth: true; text: qsTr("名称"); color: dialog.subTextColor }
                            DialogLabel { Layout.preferredWidth: 1; Layout.fillWidth: true; text: "CAN ID"; color: dialog.subTextColor }
                            DialogLabel { Layout.preferredWidth: 1; Layout.fillWidth: true; text: qsTr("单位"); color: dialog.subTextColor }
                        }
                        ListView {
                            id: parameterList
                            objectName: "chartParameterList"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            model: draft
                            delegate: Rectangle {
                                id: entry
                                required property int index
                                required property var model
                                objectName: "chartParameter_" + index
                                width: parameterList.width
                                height: Palette.rowHeight.parameterEntry
                                radius: Palette.radius.control
                                readonly property bool current: index === dialog.selectedRow
                                color: current ? Palette.fixed.currentEntryTint : "transparent"
                                border.color: current ? dialog.accent : "transparent"
                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: 6
                                    anchors.rightMargin: 6
                                    Text { Layout.preferredWidth: 2; Layout.fillWidth: true; elide: Text.ElideRight
                                        text: String(entry.model.name); font.bold: entry.current; font.pixelSize: Palette.fontSize.body; color: dialog.textColor }
                                    Text { Layout.preferredWidth: 1; Layout.fillWidth: true; elide: Text.ElideRight
                                        text: Rules.idText(entry.model.idHex); font.pixelSize: Palette.fontSize.body; color: dialog.textColor }
                                    Text { Layout.preferredWidth: 1; Layout.fillWidth: true; elide: Text.ElideRight
                                        text: String(entry.model.unit).length > 0 ? String(entry.model.unit) : "—"
                                        font.pixelSize: Palette.fontSize.body; color: dialog.subTextColor }
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: { dialog.selectedRow = entry.index; dialog.draftRevision++ }
                                }
                            }
                            Text {
                                objectName: "chartEmptyText"
                                anchors.centerIn: parent
                                visible: (dialog.draftRevision, draft.count === 0)
                                text: qsTr("暂无参数\n点击添加开始配置")
                                horizontalAlignment: Text.AlignHCenter
                                color: dialog.subTextColor
                                font.pixelSize: Palette.fontSize.body
                            }
                        }
                        GridLayout {
                            Layout.fillWidth: true
                            columns: 3
                            columnSpacing: 6
                            rowSpacing: 6
                            DialogButton { objectName: "chartAddParameter"; Layout.fillWidth: true; text: qsTr("添加"); accent: true
                                enabled: dialog.buttons.add; onClicked: dialog.addRow() }
                            DialogButton { objectName: "chartDuplicateParameter"; Layout.fillWidth: true; text: qsTr("复制")
                                enabled: dialog.buttons.duplicate; onClicked: dialog.duplicateRow() }
                            DialogButton { objectName: "chartDeleteParameter"; Layout.fillWidth: true; text: qsTr("删除")
                                enabled: dialog.buttons.remove; onClicked: dialog.removeRow() }
                            DialogButton { Layout.fillWidth: true; text: qsTr("上移")
                                enabled: dialog.buttons.moveUp; onClicked: dialog.moveRow(-1) }
                            DialogButton { Layout.fillWidth: true; text: qsTr("下移")
                                enabled: dialog.buttons.moveDown; onClicked: dialog.moveRow(1) }
                            DialogButton { Layout.fillWidth: true; text: qsTr("清空")
                                enabled: dialog.buttons.clear; onClicked: dialog.clearDraft() }
                        }
                    }
                }

                ScrollView {
                    id: editorScroll
                    objectName: "chartParameterEditor"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    Layout.fillHeight: true
                    enabled: dialog.hasSelection
                    opacity: enabled ? 1 : 0.45
                    contentWidth: availableWidth
                    clip: true
                    readonly property int fieldColumns: width > 570 ? 3 : 2
                    readonly property bool logic: dialog.selectedParameter !== null && Number(dialog.selectedParameter.type) === 3

                    ColumnLayout {
                        width: editorScroll.availableWidth
                        spacing: 10
                        SettingsGroup {
                            title: qsTr("基本信息")
                            GridLayout {
                                Layout.fillWidth: true
                                columns: 2
                                columnSpacing: 10
                                EditorField { key: "name"; label: qsTr("参数名称") }
                                EditorField { key: "unit"; label: qsTr("单位") }
                            }
                        }
                        SettingsGroup {
                            title: qsTr("报文来源")
                            GridLayout {
                                Layout.fillWidth: true
                                columns: editorScroll.fieldColumns
                                columnSpacing: 10
                                EditorField { key: "idHex"; label: qsTr("CAN ID（十六进制）")
                                    help: qsTr("标准帧 ID：0～7FF；扩展帧 ID：0～1FFFFFFF。") }
                                EditorChoice { key: "frameType"; label: qsTr("帧类型"); choices: dialog.frameTypeChoices }
                                EditorField { key: "dataLength"; label: qsTr("数据长度（字节）")
                                    help: qsTr("CAN 为 1～8；CAN FD 还支持 12、16、20、24、32、48、64。只匹配此长度的报文。") }
                                EditorChoice { key: "protocol"; label: qsTr("协议类型"); choices: dialog.protocolChoices
                                    visible: protocolToggle.checked }
                            }
                            DialogButton {
                                id: protocolToggle
                                objectName: "chartProtocolToggle"
                                checkable: true
                                text: checked ? qsTr("收起协议设置") : qsTr("更多匹配设置")
                                Connections {
                                    target: dialog
                                    function onSelectedRowChanged() { protocolToggle.follow() }
                                    function onAboutToShow() { protocolToggle.follow() }
                                }
                                function follow() {
                                    var row = dialog.selectedInfo()
                                    checked = row !== null && Number(row.protocol) !== 0
                                }
                            }
                        }
                        SettingsGroup {
                            title: qsTr("数据解析")
                            GridLayout {
                                Layout.fillWidth: true
                                columns: editorScroll.fieldColumns
                                columnSpacing: 10
                                EditorField { key: "startByte"; label: qsTr("起始字节（从 0 开始）") }
                                EditorField { key: "startBit"; label: qsTr("起始位（0～7）")
                                    help: qsTr("LE 的位 0 为最低位，BE 的位 0 为最高位，均按字节顺序连续读取。") }
                                EditorField { key: "bits"; label: qsTr("位宽")
                                    help: qsTr("整数和逻辑为 1～64 位；浮点为 IEEE 754 的 16/32/64 位，起始位必须为 0。") }
                                EditorChoice { key: "endian"; label: qsTr("字节序"); choices: dialog.endianChoices }
                                EditorChoice { key: "type"; label: qsTr("参数类型"); choices: dialog.typeChoices }
                            }
                            DialogLabel { text: qsTr("字节映射 · 蓝色为读取范围"); color: dialog.subTextColor }
                            Flow {
                                objectName: "chartByteMap"
                                Layout.fillWidth: true
                                spacing: 4
                                Repeater {
                                    model: (dialog.draftRevision, Rules.byteCount(dialog.selectedInfo()))
                                    Rectangle {
                                        required property int index
                                        objectName: "chartByte_" + index
                                        readonly property bool covered: (dialog.draftRevision, dialog.coversByte(index))
                                        width: 28; height: 24; radius: Palette.radius.control
                                        color: covered ? dialog.accent : dialog.inputColor
                                        border.color: covered ? dialog.accent : dialog.borderColor
                                        Text { anchors.centerIn: parent; text: parent.index; font.pixelSize: Palette.fontSize.small
                                            color: parent.covered ? Palette.fixed.onAccent : dialog.subTextColor }
                                    }
                                }
                            }
                        }
                        SettingsGroup {
                            objectName: "chartScalingGroup"
                            title: editorScroll.logic ? qsTr("逻辑判断") : qsTr("数值换算")
                            GridLayout {
                                objectName: "chartNumericFields"
                                Layout.fillWidth: true
                                visible: !editorScroll.logic
                                columns: 2
                                columnSpacing: 10
                                EditorField { key: "factor"; label: qsTr("缩放") }
                                EditorField { key: "offset"; label: qsTr("偏移") }
                            }
                            ColumnLayout {
                                objectName: "chartLogicFields"
                                Layout.fillWidth: true
                                visible: dialog.hasSelection && editorScroll.logic
                                EditorField { key: "logicValue"; label: qsTr("等于此值时为 1（十进制）")
                                    help: qsTr("将提取的无符号原始值与此值比较；相等输出 1，否则输出 0，不使用缩放和偏移。") }
                            }
                        }
                        DialogLabel {
                            objectName: "chartParsingSummary"
                            Layout.fillWidth: true
                            text: (dialog.draftRevision, dialog.parsingSummary())
                            color: dialog.accent
                        }
                    }
                }
            }

            // Plot style.
            ColumnLayout {
                spacing: 8
                DialogLabel { Layout.fillWidth: true; color: dialog.subTextColor
                    text: qsTr("每条参数独立设置颜色、线宽、样式；取消显示仍然采集并导出。") }
                ListView {
                    id: styleList
                    objectName: "chartStyleList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumWidth: 560
                    clip: true
                    spacing: 6
                    model: draft
                    delegate: RowLayout {
                        id: styleRow
                        required property int index
                        required property var model
                        width: styleList.width
                        spacing: 10
                        DialogLabel { Layout.preferredWidth: 160; elide: Text.ElideRight; wrapMode: Text.NoWrap
                            text: (styleRow.index + 1) + ". " + styleRow.model.name }
                        Rectangle { width: 18; height: 18; radius: Palette.radius.tight; color: String(styleRow.model.color); border.color: dialog.borderColor }
                        DialogField { Layout.preferredWidth: 110; placeholderText: "#RRGGBB"; text: Rules.fieldText(styleRow.model.color)
                            onTextEdited: dialog.updateRow(styleRow.index, "color", text) }
                        ChoiceBox { Layout.preferredWidth: 90; model: dialog.widthChoices
                            currentIndex: Number(styleRow.model.lineWidth) - 1
                            onActivated: function (i) { dialog.updateRow(styleRow.index, "lineWidth", i + 1) } }
                        ChoiceBox { Layout.preferredWidth: 100; translationContext: "RawChartSettings"
                            model: dialog.styleChoices; currentIndex: Number(styleRow.model.style)
                            onActivated: function (i) { dialog.updateRow(styleRow.index, "style", i) } }
                        DialogCheck { text: qsTr("显示"); checked: styleRow.model.visible === true
                            onClicked: dialog.updateRow(styleRow.index, "visible", checked) }
                        Item { Layout.fillWidth: true }
                    }
                }
            }

            // Capture and cache.
            ColumnLayout {
                spacing: 10
                GridLayout {
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 8
                    DialogLabel { text: qsTr("主机记录最小间隔 (ms)") }
                    DialogField { id: sampleIntervalField; objectName: "chartSetting_sampleIntervalMs"; Layout.preferredWidth: 200; text: "0" }
                    DialogLabel { text: qsTr("曲线刷新间隔 (ms)") }
                    DialogField { id: refreshField; objectName: "chartSetting_refreshMs"; Layout.preferredWidth: 200; text: "50" }
                    DialogLabel { text: qsTr("缓存时间 (秒)") }
                    DialogField { id: retentionField; objectName: "chartSetting_retentionSeconds"; Layout.preferredWidth: 200; text: "60" }
                    DialogLabel { text: qsTr("每参数缓存点数上限") }
                    DialogField { id: maxSamplesField; objectName: "chartSetting_maxSamples"; Layout.preferredWidth: 200; text: "20000" }
                }
                DialogLabel { Layout.fillWidth: true; color: dialog.subTextColor
                    text: qsTr("设备按自身周期主动上报，本页不向设备发送采样命令。记录间隔设为 0 时保存所有匹配帧；大于 0 时，仅对主机缓存限频，不改变设备上报频率。") }
                DialogLabel { Layout.fillWidth: true; color: dialog.subTextColor
                    text: qsTr("缓存时长和点数任一达到上限就淘汰旧点。最多 16 条参数；记录间隔 0–60000 ms，刷新 16–1000 ms，缓存 1–600 秒，每条 100–100000 点。") }
                Item { Layout.fillHeight: true }
            }

            // Display.
            ColumnLayout {
                spacing: 10
                GridLayout {
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 8
                    DialogLabel { text: qsTr("时间窗口 (秒)") }
                    DialogField { id: timeRangeField; objectName: "chartSetting_timeRange"; Layout.preferredWidth: 200; text: "10" }
                    DialogLabel { text: qsTr("自动纵轴缩放") }
                    DialogCheck { id: autoScaleCheck; objectName: "chartSetting_autoScale"; checked: true }
                    DialogLabel { text: qsTr("纵轴下限") }
                    DialogField { id: yMinimumField; objectName: "chartSetting_yMinimum"; Layout.preferredWidth: 200; text: "0" }
                    DialogLabel { text: qsTr("纵轴上限") }
                    DialogField { id: yMaximumField; objectName: "chartSetting_yMaximum"; Layout.preferredWidth: 200; text: "100" }
                    DialogLabel { text: qsTr("显示网格") }
                    DialogCheck { id: showGridCheck; objectName: "chartSetting_showGrid"; checked: true }
                }
                DialogLabel { Layout.fillWidth: true; color: dialog.subTextColor
                    text: qsTr("所有可见曲线共用纵轴，单位见左侧参数列表。时间轴为主机累计采集时间，停止期间不计时；CSV 保留硬件时间戳。") }
                Item { Layout.fillHeight: true }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            DialogLabel {
                objectName: "chartMessage"
                Layout.fillWidth: true
                text: dialog.message
                color: dialog.subTextColor
            }
            DialogButton { objectName: "chartApplyConfiguration"; text: qsTr("应用配置"); accent: true; onClicked: dialog.applyDraft() }
            DialogButton { objectName: "chartCancelConfiguration"; text: qsTr("取消"); onClicked: dialog.close() }
        }
    }

    TypedFileDialog {
        id: importDialog
        objectName: "chartImportDialog"
        title: qsTr("导入 CAN 曲线配置")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("JSON 配置 (*.json)")]
        options: dialog.english ? FileDialog.DontUseNativeDialog : 0
        onFileChosen: file => dialog.importFrom(file)
    }
    TypedFileDialog {
        id: exportDialog
        objectName: "chartExportDialog"
        title: qsTr("导出 CAN 曲线配置")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "json"
        nameFilters: [qsTr("JSON 配置 (*.json)")]
        options: dialog.english ? FileDialog.DontUseNativeDialog : 0
        onFileChosen: file => dialog.exportTo(file)
    }
}
