import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../dashboard.js" as Dash
import "../../palette.js" as Palette

// The form row of the three send panels: format, type or the fixed "数据帧", BRS, identifier,
// length, data (or the remote note) with its "..." button, the period or delay, and Add.
// Texts keep the page's translation context.
RowLayout {
    id: form

    required property var theme
    required property bool fdSendMode
    required property bool narrow
    property int kind: 0 // 0 single, 1 periodic, 2 sequence
    property bool brs: false
    property string selectedLength: "8"
    readonly property var lengths: Dash.lengthList(fdSendMode)
    property alias idText: idField.text
    property alias dataText: dataField.text
    property alias timingText: timingField.text
    property alias idFieldItem: idField
    property alias dataFieldItem: dataField
    property string initialId: ""
    property string initialData: ""
    property string initialTiming: ""
    readonly property bool dataShown: fdSendMode || typeBox.currentIndex === 0

    signal addClicked()
    signal hexEditorRequested(var field)

    function isExt() { return formatBox.currentIndex === 1 }
    function isRtr() { return typeBox.currentIndex === 1 && !fdSendMode }
    function lengthValue() { return parseInt(selectedLength, 10) }
    function setFormat(extended) { formatBox.currentIndex = extended ? 1 : 0 }
    function setType(remote) { typeBox.currentIndex = remote ? 1 : 0 }
    function setIdText(text) { idField.text = text }
    function setDataText(text) { dataField.text = text }
    function takeNormalised(norm) {
        if (norm.idHex !== undefined)
            idField.text = norm.idHex
        if (norm.dataHex !== undefined)
            dataField.text = norm.dataHex
    }
    // A length the new list lacks gives way to the nearest legal one.
    function fitLength() {
        selectedLength = Dash.lengthEntry(Dash.lengthList(fdSendMode), selectedLength)
    }

    onFdSendModeChanged: fitLength()

    spacing: 8
    Layout.fillWidth: true
    Layout.preferredHeight: 30

    WorkbenchComboBox {
        id: formatBox
        objectName: "sendFormat"
        translationContext: "DashboardView"
        model: [QT_TRANSLATE_NOOP("DashboardView", "标准帧"), QT_TRANSLATE_NOOP("DashboardView", "扩展帧")]
        Layout.preferredWidth: 108
        Layout.preferredHeight: 30
    }
    WorkbenchComboBox {
        id: typeBox
        objectName: "sendType"
        visible: !form.fdSendMode
        translationContext: "DashboardView"
        model: [QT_TRANSLATE_NOOP("DashboardView", "数据帧"), QT_TRANSLATE_NOOP("DashboardView", "远程帧")]
        Layout.preferredWidth: 100
        Layout.preferredHeight: 30
    }
    Text {
        objectName: "sendFixedType"
        visible: form.fdSendMode
        text: qsTranslate("DashboardView", "数据帧")
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.body
        color: form.theme.textColor
    }
    SmallCheck {
        objectName: "sendBrs"
        theme: form.theme
        visible: form.fdSendMode
        checked: form.brs
        box: 14
        labelSize: Palette.fontSize.body
        text: form.narrow ? "BRS" : qsTranslate("DashboardView", "BRS 波特率切换")
        ToolTip.visible: hovered
        ToolTip.delay: 400
        ToolTip.text: qsTranslate("DashboardView", "BRS 波特率切换")
        onToggled: form.brs = checked
    }
    SendField {
        id: idField
        objectName: "sendId"
        theme: form.theme
        placeholderText: "ID(Hex)"
        text: form.initialId
        Layout.preferredWidth: 75
    }
    Text {
        text: "DLC:"
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.body
        color: form.theme.txColor
    }
    WorkbenchComboBox {
        id: lengthBox
        objectName: "sendLength"
        model: form.lengths
        currentIndex: form.lengths.indexOf(form.selectedLength)
        onActivated: function(index) { form.selectedLength = form.lengths[index] }
        Layout.preferredWidth: 60
    }
    SendField {
        id: dataField
        objectName: "sendData"
        theme: form.theme
        visible: form.dataShown
        regroup: true
        placeholderText: qsTranslate("DashboardView", "数据(Hex)")
        text: form.initialData
        font.pixelSize: form.kind === 0 ? Palette.fontSize.field : Palette.fontSize.body
        Layout.fillWidth: true
        Layout.minimumWidth: 64
    }
    Text {
        objectName: "sendRemoteNote"
        visible: !form.dataShown
        text: qsTranslate("DashboardView", "远程帧不携带数据")
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.body
        color: form.theme.txColor
        elide: Text.ElideRight
        Layout.fillWidth: true
    }
    PlainButton {
        objectName: "sendHexButton"
        theme: form.theme
        visible: form.dataShown
        text: "..."
        fontSize: Palette.fontSize.emphasis
        boldText: true
        // The button's default insets leave less than the three dots need in 30 px.
        leftPadding: 0
        rightPadding: 0
        Layout.preferredWidth: 30
        Layout.preferredHeight: 30
        onClicked: form.hexEditorRequested(dataField)
    }
    Text {
        visible: form.kind !== 0
        text: form.kind === 1 ? qsTranslate("DashboardView", "周期(ms):") : qsTranslate("DashboardView", "延时(ms):")
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.body
        color: form.theme.txColor
    }
    SendField {
        id: timingField
        objectName: form.kind === 1 ? "sendPeriod" : "sendDelay"
        theme: form.theme
        visible: form.kind !== 0
        text: form.initialTiming
        validator: IntValidator { bottom: 0; top: 1000000 }
        Layout.preferredWidth: 55
    }
    PlainButton {
        objectName: "sendAdd"
        theme: form.theme
        visible: form.kind !== 0
        text: qsTranslate("DashboardView", "➕ 添加")
        boldText: true
        Layout.preferredWidth: 65
        Layout.preferredHeight: 30
        onClicked: form.addClicked()
    }
}
