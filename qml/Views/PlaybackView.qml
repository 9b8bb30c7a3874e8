import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import brivet
import "../palette.js" as Palette
import "../sourcetexts.js" as Texts
import "playback.js" as Playback
import "../Components/controlfaces.js" as Faces

// Page 4: plays a trace file back through UsbBackend.replayer into the replayer's own
// model, shown as a plain list. The page keeps its own playing and paused flags: they move
// on a successful start, a resume, Pause, Stop and playbackFinished, and on nothing else.
Rectangle {
    id: root
    objectName: "playbackView"

    property bool isPlaying: false
    property bool isPaused: false
    property int currentFrame: 0
    property int totalFrames: 0
    // Why the last Play did not start or the file could not be read; empty once one starts.
    property string outcome: ""
    // The file whose frames the table holds, and whether a start is being asked for.
    property string shownFile: ""
    property bool starting: false

    readonly property var replayer: typeof UsbBackend !== "undefined" && UsbBackend !== null
                                    && UsbBackend.replayer ? UsbBackend.replayer : null
    readonly property var traceModel: replayer !== null && replayer.model ? replayer.model : null

    readonly property int theme: window.currentTheme
    readonly property color inputBgColor: window.bgColor
    readonly property color borderColor: Playback.borderColour(theme)
    readonly property color buttonColor: Playback.buttonColour(theme)
    readonly property color buttonHoverColor: Playback.buttonHoverColour(theme)
    readonly property color placeholderColor: window.txColor
    readonly property string monoFamily: Faces.typedFontFamily()
    // The widest frame-type text the back end can hand out, as the cells show it, with the
    // cell's padding and a gap to the next column.
    readonly property real typeTextWidth: {
        void window.english
        const types = [Texts.standardFrame + Texts.rtrSuffix, Texts.extendedFrame + Texts.rtrSuffix,
                       Texts.fdStandardFrame, Texts.fdExtendedFrame, Texts.errorFrame]
        let widest = 0
        for (const type of types)
            widest = Math.max(widest, cellMetrics.advanceWidth(window.frameTypeText(type)))
        return widest + 10
    }
    readonly property var columnWidths: Playback.columnWidths(typeTextWidth)

    color: window.panelColor
    radius: Palette.radius.panel

    FontMetrics {
        id: cellMetrics
        font.family: root.monoFamily
        font.pixelSize: Palette.fontSize.body
    }

    // The dialog's accept: the URL text goes into the field and a running playback stops.
    // The flags stay until the replayer reports the end.
    function acceptFile(url) {
        // The field shows the plain local path, never a "file:" URL.
        const path = typeof DialogPath === "undefined" ? "" : DialogPath.localPath(url)
        fileField.text = path !== "" ? path : url.toString()
        if (replayer !== null)
            replayer.stopPlayback()
        currentFrame = 0
        totalFrames = 0
    }

    function play() {
        const action = Playback.playAction(fileField.text, isPaused)
        if (action === "none") {
            outcome = qsTr("请先选择回放文件。")
            return
        }
        if (replayer === null)
            return
        outcome = ""
        if (action === "resume") {
            replayer.resumePlayback()
        } else {
            starting = true
            const started = replayer.startPlayback(fileField.text, speedBox.speed)
            starting = false
            if (!started)
                return
            shownFile = fileField.text
        }
        isPlaying = true
        isPaused = false
    }

    function pause() {
        if (replayer !== null)
            replayer.pausePlayback()
        isPaused = true
    }

    function stop() {
        if (replayer !== null)
            replayer.stopPlayback()
        isPlaying = false
        isPaused = false
    }

    function openFileDialog() {
        fileDialog.open()
    }

    Connections {
        target: root.replayer
        ignoreUnknownSignals: true

        function onPlaybackFinished() {
            root.isPlaying = false
            root.isPaused = false
        }

        function onProgressUpdated(current, total) {
            root.currentFrame = current
            root.totalFrames = total
        }

        // A file that cannot be played leaves no frames of another one under its name. Only
        // a start refused for the shown file itself (the last playback still ending) keeps them.
        function onOperationFailed(message) {
            root.outcome = message
            if (root.starting && fileField.text === root.shownFile)
                return
            if (root.traceModel !== null)
                root.traceModel.clear()
            root.shownFile = ""
            root.currentFrame = 0
            root.totalFrames = 0
        }
    }

    TypedFileDialog {
        id: fileDialog
        objectName: "playbackFileDialog"
        title: qsTr("选择回放日志文件")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("CAN 数据文件 (*.brvt *.csv *.asc *.blf *.trc)"), qsTr("所有文件 (*)")]
        options: window.english ? FileDialog.DontUseNativeDialog : 0
        onFileChosen: file => root.acceptFile(file)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 15

        Text {
            objectName: "playbackHeading"
            text: qsTr("回放数据（离线）")
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.emphasis
            font.bold: true
            color: window.textColor
        }

        Rectangle {
            id: traceBox
            objectName: "playbackTraceBox"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 180
            color: root.inputBgColor
            border.width: 1
            border.color: root.borderColor
            radius: Palette.radius.control
            clip: true

            Row {
                id: headerRow
                objectName: "playbackHeader"
                x: 1
                y: 1
                width: parent.width - 2
                height: Palette.rowHeight.tableHeader

                Repeater {
                    model: [qsTr("时间戳"), qsTr("方向"), qsTr("通道"), "CAN ID", qsTr("帧类型"), "DLC", qsTr("数据 (HEX)")]

                    Text {
                        required property int index
                        required property string modelData

                        objectName: "playbackHeader" + index
                        width: Playback.columnWidth(root.columnWidths, index, headerRow.width)
                        height: headerRow.height
                        leftPadding: 4
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: Palette.fontSize.body
                        color: window.txColor
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }
            }

            ListView {
                id: traceList
                objectName: "playbackTraceTable"
                anchors.top: headerRow.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 1
                anchors.topMargin: 0
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: root.traceModel

                ScrollBar.vertical: WorkbenchScrollBar {
                    objectName: "playbackTraceScrollBar"
                }

                // The new rows are laid out after the count changes, so the move to the end
                // waits for that turn to finish.
                function followEnd() {
                    if (count > 0)
                        positionViewAtEnd()
                }

                onCountChanged: {
                    if (count > 0)
                        Qt.callLater(followEnd)
                }

                delegate: Rectangle {
                    id: row

                    required property int index
                    required property var model

                    readonly property var cells: [row.model.time, row.model.dir, row.model.ch, row.model.canId,
                                                  window.frameTypeText(row.model.type), row.model.dlc, row.model.data]

                    width: ListView.view.width
                    height: Palette.rowHeight.traceRow
                    color: Playback.rowColour(index, root.theme, root.inputBgColor)

                    Row {
                        anchors.fill: parent

                        Repeater {
                            model: row.cells.length

                            Text {
                                required property int index

                                objectName: "playbackCell" + index
                                width: Playback.columnWidth(root.columnWidths, index, row.width)
                                height: row.height
                                leftPadding: 4
                                text: row.cells[index] === undefined || row.cells[index] === null
                                      ? "" : String(row.cells[index])
                                textFormat: Text.PlainText
                                font.family: root.monoFamily
                                font.pixelSize: Palette.fontSize.body
                                color: window.textColor
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }

        Text {
            objectName: "playbackEngineHeading"
            text: qsTr("离线数据回放引擎 (Playback)")
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.emphasis
            color: window.textColor
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Text {
                text: qsTr("数据文件:")
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.body
                color: window.textColor
            }

            WorkbenchTextField {
                id: fileField
                objectName: "fileField"
                Layout.fillWidth: true
                Layout.preferredHeight: Palette.rowHeight.playbackControl
                readOnly: true
                placeholderText: qsTr("请选择 BRVT / CSV / ASC / BLF / TRC 数据文件")
                placeholderTextColor: root.placeholderColor
            }

            WorkbenchButton {
                objectName: "browseButton"
                Layout.preferredHeight: Palette.rowHeight.playbackControl
                text: qsTr("浏览...")
                onClicked: root.openFileDialog()
            }
        }

        Flow {
            objectName: "playbackControls"
            Layout.fillWidth: true
            spacing: 15

            Button {
                id: playButton
                objectName: "playButton"

                readonly property var faces: Playback.playFace(enabled, root.theme, window)

                // 80 px, wider where the text needs it ("▶ Resume").
                width: Math.max(80, implicitWidth)
                height: Palette.rowHeight.playbackControl
                enabled: Playback.playEnabled(root.isPlaying, root.isPaused)
                hoverEnabled: true
                text: root.isPaused ? qsTr("▶ 继续") : qsTr("▶ 播放")
                onClicked: root.play()

                contentItem: Text {
                    text: playButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.body
                    font.bold: playButton.faces.bold
                    color: playButton.faces.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: Palette.radius.control
                    color: playButton.faces.face
                    border.width: playButton.faces.borderWidth
                    border.color: playButton.faces.border
                }
            }

            Button {
                id: pauseButton
                objectName: "pauseButton"

                readonly property var faces: Playback.pauseFace(enabled, hovered, root.theme, window)

                // 80 px, wider where the text needs it ("▶ Resume").
                width: Math.max(80, implicitWidth)
                height: Palette.rowHeight.playbackControl
                enabled: Playback.pauseEnabled(root.isPlaying, root.isPaused)
                hoverEnabled: true
                text: qsTr("⏸ 暂停")
                onClicked: root.pause()

                contentItem: Text {
                    text: pauseButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.body
                    font.bold: pauseButton.faces.bold
                    color: pauseButton.faces.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: Palette.radius.control
                    color: pauseButton.faces.face
                    border.width: pauseButton.faces.borderWidth
                    border.color: pauseButton.faces.border
                }
            }

            Button {
                id: stopButton
                objectName: "stopButton"

                readonly property var faces: Playback.stopFace(enabled, root.theme, window)

                // 80 px, wider where the text needs it ("▶ Resume").
                width: Math.max(80, implicitWidth)
                height: Palette.rowHeight.playbackControl
                enabled: Playback.stopEnabled(root.isPlaying)
                hoverEnabled: true
                text: qsTr("⏹ 停止")
                onClicked: root.stop()

                contentItem: Text {
                    text: stopButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.body
                    font.bold: stopButton.faces.bold
                    color: stopButton.faces.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: Palette.radius.control
                    color: stopButton.faces.face
                    border.width: stopButton.faces.borderWidth
                    border.color: stopButton.faces.border
                }
            }

            Text {
                objectName: "speedLabel"
                height: Palette.rowHeight.playbackControl
                text: qsTr("  |  回放倍速:")
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.body
                color: window.textColor
                verticalAlignment: Text.AlignVCenter
            }

            WorkbenchComboBox {
                id: speedBox
                objectName: "speedBox"

                // The shown number; Play passes it and every change reaches the replayer.
                readonly property real speed: currentIndex >= 0 ? Playback.speedChoices[currentIndex]
                                                                : Playback.speedChoices[Playback.initialSpeedIndex]
                readonly property string suffix: qsTr(" 倍速")

                function optionLabel(value) {
                    return Playback.speedLabel(value, suffix)
                }

                // The number last handed to the replayer: the box settling on its initial
                // entry while it is built is no change of the shown number.
                property real appliedSpeed: Playback.speedChoices[Playback.initialSpeedIndex]
                property bool built: false

                width: 100
                height: Palette.rowHeight.playbackControl
                model: Playback.speedChoices
                currentIndex: Playback.initialSpeedIndex
                Component.onCompleted: built = true
                onSpeedChanged: {
                    if (!built || speed === appliedSpeed)
                        return
                    appliedSpeed = speed
                    if (root.replayer !== null)
                        root.replayer.setSpeed(speed)
                }
            }

            Text {
                objectName: "progressText"
                height: Palette.rowHeight.playbackControl
                text: qsTr("进度: %1 / %2 帧").arg(root.currentFrame).arg(root.totalFrames)
                textFormat: Text.PlainText
                font.family: root.monoFamily
                font.pixelSize: Palette.fontSize.field
                color: window.primaryBlue
                verticalAlignment: Text.AlignVCenter
            }
        }

        Text {
            objectName: "playbackOutcome"
            Layout.fillWidth: true
            visible: root.outcome !== ""
            text: root.outcome
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Palette.fontSize.body
            color: Playback.redStop
        }
    }
}
