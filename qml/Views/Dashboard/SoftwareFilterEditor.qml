import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../dashboard.js" as Dash
import "../../palette.js" as Palette

// The identifier filter of the trace list: rules typed as IDs and ranges, shown or hidden.
// Apply hands them to the filter proxy, which refuses bad rules with a message; Escape and
// closing drop an unapplied edit.
Rectangle {
    id: editor

    required property var theme
    required property var proxy
    property string appliedRules: ""
    property int appliedMode: 0
    property bool filterActive: false
    property string errorMessage: ""

    // Emitted before the editor shows, so the page can close the other editor.
    signal aboutToOpen()
    // The editor closed; the keyboard goes back to the toolbar's button.
    signal closed()

    function openEditor() {
        aboutToOpen()
        rulesField.text = appliedRules
        softwareModeBox.currentIndex = appliedMode
        errorMessage = ""
        visible = true
        rulesField.forceActiveFocus()
    }

    function closeEditor() {
        visible = false
        closed()
    }

    function toggle() {
        if (visible)
            closeEditor()
        else
            openEditor()
    }

    function apply() {
        if (!proxy)
            return
        errorMessage = Dash.filterMessage(proxy.applyIdFilter(rulesField.text, softwareModeBox.currentIndex === 1))
        if (errorMessage !== "") {
            rulesField.forceActiveFocus()
            return
        }
        appliedRules = rulesField.text
        appliedMode = softwareModeBox.currentIndex
        filterActive = true
        closeEditor()
    }

    function disable() {
        if (proxy)
            proxy.clearIdFilter()
        filterActive = false
        closeEditor()
    }

    visible: false
    color: theme.panelColor
    radius: Palette.radius.control
    border.width: 1
    border.color: theme.primaryBlue

    FocusScope {
        anchors.fill: parent
        Keys.onEscapePressed: editor.closeEditor()

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8

            Text {
                text: "CAN ID"
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.body
                color: editor.theme.textColor
            }
            WorkbenchTextField {
                id: rulesField
                objectName: "traceSoftwareFilterRules"
                placeholderText: "0x123, 0x180-0x18F"
                Accessible.name: qsTranslate("DashboardView", "CAN ID 滤波规则")
                maximumLength: 4096
                Layout.fillWidth: true
                onTextEdited: editor.errorMessage = ""
                onAccepted: editor.apply()
                readonly property bool errorShown: editor.visible && editor.errorMessage !== ""
                readonly property string errorText: qsTranslate("CanFilterProxyModel", editor.errorMessage)
                ToolTip.visible: errorShown
                ToolTip.text: errorText
            }
            WorkbenchComboBox {
                id: softwareModeBox
                objectName: "traceSoftwareFilterMode"
                translationContext: "DashboardView"
                model: [QT_TRANSLATE_NOOP("DashboardView", "只显示匹配项"), QT_TRANSLATE_NOOP("DashboardView", "隐藏匹配项")]
                Layout.preferredWidth: 126
            }
            WorkbenchButton {
                objectName: "traceSoftwareFilterApply"
                text: qsTranslate("DashboardView", "应用")
                role: "primary"
                implicitWidth: 56
                onClicked: editor.apply()
            }
            WorkbenchButton {
                objectName: "traceSoftwareFilterDisable"
                text: qsTranslate("DashboardView", "停用")
                implicitWidth: 56
                enabled: editor.filterActive
                onClicked: editor.disable()
            }
        }
    }
}
