import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../dashboard.js" as Dash
import "../../palette.js" as Palette

// The periodic or the sequence send list: its form row, the list of tasks with their
// enable boxes and row menu, and the control column (Send All, Stop All, Clear All, Total;
// the sequence also Loop). `periodic` chooses the list; each talks to its own back-end calls.
ColumnLayout {
    id: panel

    required property var theme
    required property var backend
    required property bool periodic
    required property bool fdSendMode
    required property bool narrow
    required property bool english
    required property real taskIdWidth
    property bool isRunning: false
    property int targetIndex: -1
    readonly property string prefix: periodic ? "periodic" : "sequence"
    readonly property bool connected: backend !== null && backend.isConnected
    property alias form: taskForm
    property alias tasks: taskModel

    signal hexEditorRequested(var field)

    // Adds the task the back end took for `frame` (fields of a trace row or of the form,
    // already normalised) to the list.
    function appendTask(norm, frame, timing) {
        var taskId = periodic
            ? backend.addPeriodicTask(norm.idHex, frame.isExt, frame.isRtr, norm.dlc, norm.dataHex, timing, frame.brs)
            : backend.addSequenceTask(norm.idHex, frame.isExt, frame.isRtr, norm.dlc, norm.dataHex, timing, frame.brs)
        taskModel.append(Dash.taskListRow(taskId, norm, frame, periodic, timing))
    }

    function addFromForm() {
        if (!backend)
            return
        var frame = { isExt: taskForm.isExt(), isRtr: taskForm.isRtr(), brs: fdSendMode && taskForm.brs }
        var norm = backend.formatCanFrameInput(taskForm.idText, frame.isExt, frame.isRtr, taskForm.lengthValue(),
                                               taskForm.dataText)
        taskForm.takeNormalised(norm)
        appendTask(norm, frame, Dash.listTiming(taskForm.timingText, Dash.defaultListTiming(periodic)))
    }

    // A trace row's frame, with the list's default timing; the form stays as it is.
    function addTarget(target) {
        if (!backend)
            return
        var norm = backend.formatCanFrameInput(Dash.stripHexPrefix(target.canId), target.isExt, target.isRtr,
                                               Dash.listLength(target.dlc), target.dataHex)
        if (Dash.remoteRefused(fdSendMode, target.isRtr))
            return
        appendTask(norm, { isExt: target.isExt, isRtr: target.isRtr, brs: false }, Dash.defaultListTiming(periodic))
    }

    function deleteRow(index) {
        if (index < 0 || index >= taskModel.count)
            return
        var taskId = taskModel.get(index).taskId
        if (taskId > 0 && backend) {
            if (periodic)
                backend.removePeriodicTask(taskId)
            else
                backend.removeSequenceTask(taskId)
        }
        taskModel.remove(index)
    }

    function setEnabled(index, checked) {
        taskModel.setProperty(index, "active", checked)
        if (!backend)
            return
        if (periodic)
            backend.setPeriodicTaskEnabled(taskModel.get(index).taskId, checked)
        else
            backend.setSequenceTaskEnabled(taskModel.get(index).taskId, checked)
    }

    function sendAll() {
        if (periodic)
            isRunning = backend.startAllPeriodicTasks()
        else
            backend.startSequenceSend(loopBox.checked)
    }

    function stopAll() {
        if (backend) {
            if (periodic)
                backend.stopAllPeriodicTasks()
            else
                backend.stopSequenceSend()
        }
        isRunning = false
    }

    function clearAll() {
        if (backend) {
            if (periodic)
                backend.clearPeriodicTasks()
            else
                backend.clearSequenceTasks()
        }
        taskModel.clear()
    }

    spacing: 8

    ListModel { id: taskModel; objectName: panel.prefix + "Model" }

    Connections {
        target: panel.backend
        ignoreUnknownSignals: true
        function onConnectionStateChanged(connected) {
            if (connected)
                return
            taskForm.brs = false
            if (panel.periodic)
                panel.isRunning = false
        }
        function onTransmitStopped() {
            if (panel.periodic)
                panel.isRunning = false
        }
        function onSequenceSendingStateChanged(isRunning) {
            if (!panel.periodic)
                panel.isRunning = isRunning
        }
    }

    SendFormRow {
        id: taskForm
        theme: panel.theme
        fdSendMode: panel.fdSendMode
        narrow: panel.narrow
        kind: panel.periodic ? 1 : 2
        initialTiming: String(Dash.defaultListTiming(panel.periodic))
        onAddClicked: panel.addFromForm()
        onHexEditorRequested: function(field) { panel.hexEditorRequested(field) }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 8

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: panel.theme.inputBgColor
            radius: Palette.radius.control
            border.width: 1
            border.color: panel.theme.borderColor

            ListView {
                objectName: panel.prefix + "List"
                anchors.fill: parent
                anchors.margins: 4
                spacing: 2
                clip: true
                model: taskModel
                ScrollBar.vertical: WorkbenchScrollBar {}
                delegate: TaskRow {
                    theme: panel.theme
                    fdSendMode: panel.fdSendMode
                    english: panel.english
                    idWidth: panel.taskIdWidth
                    sequence: !panel.periodic
                    onEnableToggled: function(index, checked) { panel.setEnabled(index, checked) }
                    onMenuRequested: function(index, x, y) {
                        panel.targetIndex = index
                        taskMenu.popup()
                    }
                }
            }
            Text {
                anchors.centerIn: parent
                width: parent.width - 16
                visible: taskModel.count === 0
                text: panel.periodic ? qsTranslate("DashboardView", "周期发送列表为空。请添加任务并点击全部发送调度。")
                                     : qsTranslate("DashboardView", "序列为空。系统将从上到下依次发送列表中的报文。")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: Palette.fontSize.body
                color: panel.theme.txColor
            }
        }

        // The panel's height holds the column whole; it scrolls only should the split ever
        // leave less room than that.
        Flickable {
            id: controls
            objectName: panel.prefix + "Controls"
            Layout.preferredWidth: 80
            Layout.maximumWidth: 80
            Layout.fillHeight: true
            Layout.minimumHeight: controlColumn.implicitHeight
            clip: true
            contentWidth: width
            contentHeight: controlColumn.height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: WorkbenchScrollBar {}

            ColumnLayout {
                id: controlColumn
                width: controls.width
                height: Math.max(implicitHeight, controls.height)
                spacing: panel.periodic ? 6 : 3

                Item {
                    visible: panel.periodic
                    Layout.preferredHeight: 4
                }
                SmallCheck {
                    id: loopBox
                    // Only the sequence loops; the periodic panel's box is hidden and unnamed.
                    objectName: panel.periodic ? "" : "sequenceLoop"
                    theme: panel.theme
                    visible: !panel.periodic
                    text: qsTranslate("DashboardView", "循环")
                    enabled: !panel.isRunning
                }
                ListControlButton {
                    objectName: panel.prefix + "SendAll"
                    theme: panel.theme
                    accentFace: true
                    glyph: "▶"
                    text: qsTranslate("DashboardView", "全部发送")
                    Layout.fillWidth: true
                    enabled: taskModel.count > 0 && !panel.isRunning && panel.connected
                    onClicked: panel.sendAll()
                }
                ListControlButton {
                    objectName: panel.prefix + "StopAll"
                    theme: panel.theme
                    glyph: "⏹"
                    text: qsTranslate("DashboardView", "全部停止")
                    Layout.fillWidth: true
                    enabled: panel.isRunning
                    onClicked: panel.stopAll()
                }
                ListControlButton {
                    objectName: panel.prefix + "ClearAll"
                    theme: panel.theme
                    glyph: "🗑"
                    text: qsTranslate("DashboardView", "全部清空")
                    Layout.fillWidth: true
                    enabled: taskModel.count > 0 && !panel.isRunning
                    onClicked: panel.clearAll()
                }
                Item { Layout.fillHeight: true }
                Text {
                    objectName: panel.prefix + "Total"
                    text: qsTranslate("DashboardView", "总计: ") + taskModel.count
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.small
                    color: panel.theme.txColor
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
    }

    Menu {
        id: taskMenu
        objectName: panel.periodic ? "pContextMenu" : "seqContextMenu"
        MenuItem {
            objectName: panel.prefix + "DeleteRow"
            text: qsTranslate("DashboardView", "删除当前行")
            enabled: !panel.isRunning && panel.targetIndex >= 0
            onTriggered: {
                panel.deleteRow(panel.targetIndex)
                panel.targetIndex = -1
            }
        }
    }
}
