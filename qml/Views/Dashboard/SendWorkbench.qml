import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../../palette.js" as Palette

// The send workbench under the trace: the tabs of the single panel and of the periodic and
// sequence lists (one task panel each), and the hex editor the forms' "..." buttons open.
Rectangle {
    id: workbench

    required property var theme
    required property var backend
    required property bool fdSendMode
    required property bool narrow
    required property bool english
    required property real taskIdWidth
    property int currentTabIndex: 0
    // The height that holds the tallest panel whole, control columns included.
    readonly property real neededHeight: workbenchColumn.implicitHeight + 16

    signal connectionRequired()

    function addTargetToSingle(target) {
        if (!target)
            return
        currentTabIndex = 0
        singlePanel.takeTarget(target)
    }

    function addTargetToList(target, periodic) {
        if (!target)
            return
        currentTabIndex = periodic ? 1 : 2
        ;(periodic ? periodicPanel : sequencePanel).addTarget(target)
    }

    function openHexEditor(field) {
        hexEditorDialog.targetField = field
        hexEditorDialog.hexData = field.text
        hexEditorDialog.show()
    }

    clip: true
    color: theme.panelColor
    radius: Palette.radius.panel
    border.width: 1
    border.color: theme.panelBorderColor

    HexEditorWindow {
        id: hexEditorDialog
        objectName: "hexEditorDialog"
        property var targetField: null
        onSaveData: function(newData) {
            if (targetField)
                targetField.text = newData
        }
    }

    ColumnLayout {
        id: workbenchColumn
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        Row {
            spacing: 2
            Repeater {
                model: [qsTranslate("DashboardView", "单帧发送"), qsTranslate("DashboardView", "周期发送"),
                        qsTranslate("DashboardView", "列表发送")]
                delegate: Rectangle {
                    id: tab
                    required property var modelData
                    required property int index
                    readonly property bool current: workbench.currentTabIndex === index
                    objectName: ["singleSendTab", "periodicSendTab", "sequenceSendTab"][index]
                    // 100 px, wider where the bold English label needs it.
                    width: Math.max(100, tabLabel.implicitWidth + 16)
                    height: 29
                    radius: Palette.radius.control
                    color: current ? workbench.theme.btnNormalColor : "transparent"
                    border.width: current ? 1 : 0
                    border.color: workbench.theme.borderColor
                    Text {
                        id: tabLabel
                        anchors.centerIn: parent
                        text: tab.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: Palette.fontSize.body
                        font.bold: tab.current
                        color: tab.current ? workbench.theme.textColor : workbench.theme.txColor
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: workbench.currentTabIndex = tab.index
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            Layout.topMargin: -5
            color: workbench.theme.panelBorderColor
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: workbench.currentTabIndex

            SingleSendPanel {
                id: singlePanel
                objectName: "singlePanel"
                theme: workbench.theme
                backend: workbench.backend
                fdSendMode: workbench.fdSendMode
                narrow: workbench.narrow
                english: workbench.english
                onConnectionRequired: workbench.connectionRequired()
                onHexEditorRequested: function(field) { workbench.openHexEditor(field) }
            }
            TaskPanel {
                id: periodicPanel
                objectName: "periodicRoot"
                periodic: true
                theme: workbench.theme
                backend: workbench.backend
                fdSendMode: workbench.fdSendMode
                narrow: workbench.narrow
                english: workbench.english
                taskIdWidth: workbench.taskIdWidth
                onHexEditorRequested: function(field) { workbench.openHexEditor(field) }
            }
            TaskPanel {
                id: sequencePanel
                objectName: "sequenceRoot"
                periodic: false
                theme: workbench.theme
                backend: workbench.backend
                fdSendMode: workbench.fdSendMode
                narrow: workbench.narrow
                english: workbench.english
                taskIdWidth: workbench.taskIdWidth
                onHexEditorRequested: function(field) { workbench.openHexEditor(field) }
            }
        }
    }
}
