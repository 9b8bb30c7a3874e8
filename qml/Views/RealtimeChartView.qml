import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Templates as T
import QtQuick.Layouts
import brivet
import brivet.charts
import "chartplot.js" as Plot
import "../palette.js" as Palette

// The live chart page: starts and pauses the chart manager's local recording, lists the
// monitored parameters with their newest values, draws the manager's thinned snapshot and
// shows the manager's messages in a status line of its own.
Item {
    id: root
    objectName: "realtimeChartView"

    required property color panelColor
    required property color txColor
    required property color successGreen
    property int currentTheme: 0

    readonly property bool running: ChartBackend.running
    property int timeRange: 10
    property bool autoScale: true
    property real yMinimum: 0
    property real yMaximum: 1
    property var plot: ({ "start": 0, "end": 10, "series": [], "hasData": false })
    property string lastStatusMessage: ""
    property bool showGrid: true
    readonly property int trackCount: ChartBackend.tracks.length
    readonly property string stateName: Plot.stateName(ChartBackend.connected, running, trackCount)
    readonly property string statusText: lastStatusMessage.length > 0 ? lastStatusMessage
        : trackCount > 0 ? (running ? qsTr("正在记录 CAN 数据") : qsTr("点击“开始记录”采集 CAN 数据"))
        : qsTr("请设置 CAN 参数：帧 ID、字节范围与解码类型")
    readonly property string hintText: running ? qsTr("等待设备上报匹配的 CAN 帧…") : qsTr("配置参数后点击“开始记录”")
    readonly property string indicatorText: !ChartBackend.connected ? qsTr("● 设备未连接")
        : running ? qsTr("● 正在记录上报数据") : qsTr("● 记录已暂停")
    readonly property string axisTitle: qsTr("主机累计采集时间 / s")

    readonly property color borderColor: Plot.paletteColor(currentTheme, "borderColor")
    readonly property color inputBgColor: Plot.paletteColor(currentTheme, "inputBgColor")
    readonly property color chartBgColor: Plot.paletteColor(currentTheme, "chartBgColor")
    readonly property color gridColor: Plot.paletteColor(currentTheme, "gridColor")
    readonly property color textColor: Plot.paletteColor(currentTheme, "textColor")
    readonly property color subTextColor: Plot.paletteColor(currentTheme, "subTextColor")
    readonly property color buttonColor: Plot.paletteColor(currentTheme, "buttonColor")
    readonly property color hoverColor: Plot.paletteColor(currentTheme, "hoverColor")
    readonly property bool english: typeof window !== "undefined" && window.english === true
    // Consolas is missing on most Linux systems.
    readonly property string valueFont: Qt.fontFamilies().indexOf("Consolas") >= 0 ? "Consolas" : "DejaVu Sans Mono"

    function syncTracks() {
        var tracks = ChartBackend.tracks
        var keys = []
        for (var i = 0; i < monitorModel.count; ++i)
            keys.push(monitorModel.get(i).key)
        if (Plot.sameKeys(keys, tracks)) {
            for (var j = 0; j < tracks.length; ++j)
                monitorModel.set(j, tracks[j])
        } else {
            monitorModel.clear()
            for (var k = 0; k < tracks.length; ++k)
                monitorModel.append(tracks[k])
        }
    }

    function refresh() {
        if (!root.visible)
            return
        // The snapshot with each series' points as typed-array columns (x, y, segment): no
        // object per point to build, hand over and collect on every refresh.
        plot = ChartBackend.plotSnapshot(timeRange, Plot.pointBudget(chartCanvas.width))
        if (autoScale) {
            yMinimum = Number(plot.minimum)
            yMaximum = Number(plot.maximum)
        }
        repaintPlot()
    }

    // Paints handed to the canvas's thread and not yet rasterised, and whether a repaint waits
    // for them. The thread may take longer than a refresh at many tracks; without the hold
    // its queue of paints, and the delay of the picture, would grow without end. A held
    // repaint draws the newest snapshot once the thread is free.
    // The canvas does not report every paint's end (not one it was hidden during, for one),
    // so a hold lasts a few repaints at most: a lost report must not freeze the plot.
    property int paintsInFlight: 0
    property bool repaintHeld: false
    property int heldRepaints: 0
    readonly property int maxHeldRepaints: 4

    function repaintPlot() {
        if (paintsInFlight > 0 && heldRepaints < maxHeldRepaints) {
            repaintHeld = true
            heldRepaints += 1
            return
        }
        forgetPaintsInFlight()
        chartCanvas.requestPaint()
    }

    function forgetPaintsInFlight() {
        paintsInFlight = 0
        repaintHeld = false
        heldRepaints = 0
    }

    function loadDisplaySettings() {
        var s = ChartBackend.settings
        timeRange = Number(s.timeRange)
        autoScale = s.autoScale
        yMinimum = Number(s.yMinimum)
        yMaximum = Number(s.yMaximum)
        showGrid = s.showGrid
        refresh()
    }

    function openAxisDialog() {
        axisLow.text = String(yMinimum)
        axisHigh.text = String(yMaximum)
        axisError.text = ""
        axisDialog.open()
    }

    function applyAxis() {
        var parsed = Plot.parseAxis(axisLow.text, axisHigh.text)
        if (!parsed.ok) {
            axisError.text = qsTr("请输入有效数字，且下限必须小于上限")
            return false
        }
        autoScale = false
        yMinimum = parsed.low
        yMaximum = parsed.high
        axisDialog.close()
        repaintPlot()
        return true
    }

    function chooseTimeRange(index) {
        timeRange = Plot.chosenTimeRange(index, ChartBackend.settings.retentionSeconds)
    }

    function clearData() {
        ChartBackend.clear()
        lastStatusMessage = qsTr("已清除采样数据，保留监控信号")
    }

    function toggleRecording() {
        if (running)
            ChartBackend.stop()
        else
            ChartBackend.start()
    }

    onTimeRangeChanged: refresh()
    onVisibleChanged: {
        // A paint under way when the page was hidden may never report its end.
        forgetPaintsInFlight()
        if (visible)
            refresh()
    }
    onCurrentThemeChanged: repaintPlot()
    onEnglishChanged: {
        lastStatusMessage = ""
        repaintPlot()
    }
    Component.onCompleted: {
        syncTracks()
        loadDisplaySettings()
    }

    Connections {
        target: ChartBackend
        function onUpdated() { root.refresh() }
        // A new connection ends the report of the last one ("device disconnected, ...").
        function onConnectedChanged() {
            if (ChartBackend.connected)
                root.lastStatusMessage = ""
        }
        function onTracksChanged() { root.syncTracks() }
        function onConfigurationChanged() { root.loadDisplaySettings() }
        function onOperationMessage(message) { root.lastStatusMessage = Plot.rewriteMessage(message) }
    }

    ListModel {
        id: monitorModel
        objectName: "monitorModel"
        dynamicRoles: true
    }

    // The page's own small controls.
    component UiButton: Button {
        id: button
        property bool accent: false
        hoverEnabled: true
        // Clicks leave no keyboard focus behind; Tab still reaches the button.
        focusPolicy: Qt.TabFocus
        font.pixelSize: Palette.fontSize.body
        opacity: enabled ? 1 : 0.45
        implicitHeight: Palette.rowHeight.control
        leftPadding: 12
        rightPadding: 12
        contentItem: Text {
            text: button.text
            font: button.font
            color: button.accent ? Palette.fixed.onAccent : root.textColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: Palette.radius.chip
            color: button.accent ? (button.hovered ? Plot.accentHover : Plot.accent)
                 : button.down ? root.borderColor : button.hovered ? root.hoverColor : root.buttonColor
            border.color: button.accent ? Plot.accent : root.borderColor
        }
    }
    component UiField: TextField {
        id: field
        font.pixelSize: Palette.fontSize.body
        color: root.textColor
        placeholderTextColor: root.subTextColor
        selectByMouse: true
        opacity: enabled ? 1 : 0.4
        implicitHeight: Palette.rowHeight.control
        background: Rectangle {
            radius: Palette.radius.chip
            color: root.inputBgColor
            border.color: field.activeFocus ? Plot.accent : root.borderColor
        }
    }
    component UiLabel: Text {
        color: root.textColor
        font.pixelSize: Palette.fontSize.body
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
    }
    component UiCheck: CheckBox {
        id: check
        hoverEnabled: true
        indicator: Rectangle {
            implicitWidth: 18
            implicitHeight: 18
            x: check.leftPadding
            y: (check.height - height) / 2
            radius: Palette.radius.control
            color: check.checked ? Plot.accent : root.inputBgColor
            border.color: check.checked || check.hovered ? Plot.accent : root.borderColor
            Text {
                anchors.centerIn: parent
                visible: check.checked
                text: "✓"
                color: Palette.fixed.onAccent
                font.pixelSize: Palette.fontSize.body
                font.bold: true
            }
        }
        contentItem: Text {
            leftPadding: check.text.length > 0 ? check.indicator.width + 6 : 0
            text: check.text
            color: root.textColor
            font.pixelSize: Palette.fontSize.body
            verticalAlignment: Text.AlignVCenter
        }
    }
    component UiCombo: ComboBox {
        id: combo
        hoverEnabled: true
        font.pixelSize: Palette.fontSize.body
        implicitHeight: Palette.rowHeight.control
        background: Rectangle {
            radius: Palette.radius.chip
            color: root.inputBgColor
            border.color: combo.activeFocus || combo.hovered ? Plot.accent : root.borderColor
        }
        indicator: Text {
            x: combo.width - width - 8
            y: (combo.height - height) / 2
            text: "▾"
            color: root.subTextColor
            font.pixelSize: Palette.fontSize.body
        }
        contentItem: Text {
            leftPadding: 8
            text: combo.displayText
            font: combo.font
            color: root.textColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        delegate: ItemDelegate {
            required property int index
            required property var modelData
            width: combo.width
            highlighted: combo.highlightedIndex === index
            contentItem: Text {
                text: modelData
                color: root.textColor
                font: combo.font
            }
            background: Rectangle { color: highlighted || hovered ? root.hoverColor : root.panelColor }
        }
        popup.background: Rectangle { color: root.panelColor; border.color: root.borderColor }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            Text {
                text: qsTr("CAN 实时曲线")
                font.pixelSize: Palette.fontSize.title
                font.bold: true
                color: root.textColor
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "chartStateIndicator"
                text: root.indicatorText
                color: root.running ? root.successGreen : root.subTextColor
                font.pixelSize: Palette.fontSize.body
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: toolbarFlow.implicitHeight + 16
            color: root.panelColor
            border.color: root.borderColor
            radius: Palette.radius.card
            Flow {
                id: toolbarFlow
                anchors.fill: parent
                anchors.margins: 8
                spacing: 8
                UiButton {
                    objectName: "chartStartButton"
                    text: root.running ? qsTr("暂停记录") : qsTr("开始记录")
                    accent: !root.running
                    enabled: Plot.startEnabled(ChartBackend.connected, root.running, root.trackCount)
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("仅控制本地曲线记录，不改变设备自主上报")
                    onClicked: root.toggleRecording()
                }
                UiButton {
                    objectName: "chartConfigureButton"
                    text: qsTr("参数配置")
                    onClicked: settingsDialog.open()
                }
                UiButton {
                    objectName: "chartClearButton"
                    text: qsTr("清空数据")
                    onClicked: root.clearData()
                }
                UiLabel {
                    height: Palette.rowHeight.control
                    text: qsTr("时间窗")
                    color: root.txColor
                }
                UiCombo {
                    id: timeCombo
                    objectName: "chartTimeRange"
                    width: 80
                    model: ["5 s", "10 s", "30 s", "60 s"]
                    currentIndex: Plot.timeIndex(root.timeRange)
                    displayText: root.timeRange + " s"
                    onActivated: function (index) { root.chooseTimeRange(index) }
                }
                UiButton {
                    objectName: "chartAutoScale"
                    text: qsTr("自动缩放")
                    checkable: true
                    checked: root.autoScale
                    accent: checked
                    onClicked: {
                        root.autoScale = checked
                        root.refresh()
                    }
                }
                UiButton {
                    objectName: "chartAxisButton"
                    text: qsTr("纵轴范围")
                    onClicked: root.openAxisDialog()
                }
                UiButton {
                    objectName: "chartExportButton"
                    text: qsTr("导出 CSV")
                    enabled: ChartBackend.sampleCount > 0
                    onClicked: csvDialog.open()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            Rectangle {
                objectName: "chartMonitorPanel"
                Layout.preferredWidth: root.width < 750 ? 205 : 265
                Layout.fillHeight: true
                color: root.panelColor
                border.color: root.borderColor
                radius: Palette.radius.card
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 8
                    Text {
                        text: qsTr("监控参数")
                        font.pixelSize: Palette.fontSize.field
                        font.bold: true
                        color: root.textColor
                    }
                    UiField {
                        id: searchField
                        objectName: "chartSearch"
                        Layout.fillWidth: true
                        placeholderText: qsTr("搜索名称 / ID / 字节")
                    }
                    ListView {
                        id: monitorList
                        objectName: "chartMonitorList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: monitorModel
                        ScrollBar.vertical: ScrollBar {}
                        delegate: Item {
                            id: card
                            objectName: "chartCard_" + index
                            required property int index
                            required property var model
                            readonly property bool matches: Plot.cardMatches(model, searchField.text)
                            width: monitorList.width - 8
                            height: matches ? 104 : 0
                            visible: matches
                            Rectangle {
                                anchors.fill: parent
                                anchors.bottomMargin: 5
                                color: root.inputBgColor
                                border.color: root.borderColor
                                radius: Palette.radius.chip
                                RowLayout {
                                    anchors.fill: parent
                                    anchors.margins: 5
                                    spacing: 6
                                    UiCheck {
                                        objectName: "chartVisible_" + card.index
                                        Layout.preferredWidth: 22
                                        padding: 0
                                        checked: card.model.visible === true
                                        ToolTip.visible: hovered
                                        ToolTip.delay: 400
                                        ToolTip.text: qsTr("显示/隐藏曲线；隐藏后仍采集并导出")
                                        onClicked: ChartBackend.setSignalVisible(card.model.key, checked)
                                    }
                                    Rectangle {
                                        Layout.preferredWidth: 4
                                        Layout.fillHeight: true
                                        Layout.topMargin: 12
                                        Layout.bottomMargin: 12
                                        color: card.model.color === undefined ? root.subTextColor : card.model.color
                                    }
                                    Column {
                                        Layout.fillWidth: true
                                        spacing: 1
                                        Text {
                                            width: parent.width
                                            text: String(card.model.name)
                                            font.pixelSize: Palette.fontSize.body
                                            font.bold: true
                                            color: root.textColor
                                            elide: Text.ElideRight
                                        }
                                        Text {
                                            width: parent.width
                                            text: "ID " + card.model.idHex + (Number(card.model.frameType) !== 0 ? qsTr(" 扩展") : qsTr(" 标准"))
                                            font.pixelSize: Palette.fontSize.caption
                                            color: root.subTextColor
                                            elide: Text.ElideRight
                                        }
                                        Text {
                                            width: parent.width
                                            text: String(card.model.source).replace(" 位 / ", qsTr(" 位 / "))
                                            font.pixelSize: Palette.fontSize.caption
                                            color: root.subTextColor
                                            wrapMode: Text.Wrap
                                            maximumLineCount: 2
                                        }
                                        Text {
                                            objectName: "chartValue_" + card.index
                                            width: parent.width
                                            text: Plot.valueText(card.model.hasValue === true, card.model.value, card.model.unit, qsTr("等待数据"))
                                            font.pixelSize: Palette.fontSize.large
                                            font.family: root.valueFont
                                            color: card.model.color === undefined ? root.textColor : card.model.color
                                            elide: Text.ElideRight
                                        }
                                    }
                                }
                            }
                        }
                    }
                    UiButton {
                        objectName: "chartEditParameters"
                        Layout.fillWidth: true
                        text: qsTr("编辑监控参数")
                        onClicked: settingsDialog.open()
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: root.chartBgColor
                border.color: root.borderColor
                radius: Palette.radius.card
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            text: qsTr("实时趋势")
                            font.pixelSize: Palette.fontSize.field
                            font.bold: true
                            color: root.textColor
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            text: qsTr("自主上报 · 被动接收")
                            font.pixelSize: Palette.fontSize.small
                            color: root.subTextColor
                        }
                    }
                    Canvas {
                        id: chartCanvas
                        objectName: "chartCanvas"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        onWidthChanged: root.refresh()
                        onHeightChanged: root.repaintPlot()
                        // The axes' path commands are built here, on the GUI thread, and
                        // rasterised on the canvas's own thread, away from the device poll.
                        renderStrategy: Canvas.Threaded
                        // The series, through the scene graph, over the plot rectangle.
                        ChartPlotItem {
                            id: chartPlot
                            objectName: "chartPlot"
                            readonly property var area: Plot.plotRect(chartCanvas.width, chartCanvas.height)
                            x: area.x0
                            y: area.y0
                            width: Math.max(0, area.cw)
                            height: Math.max(0, area.ch)
                            // Drawn into a texture once per new picture, not in every frame the
                            // window draws for something else (the software scene graph's
                            // picture is one already).
                            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                        }
                        onPaint: {
                            root.paintsInFlight += 1
                            root.paintPlot(getContext("2d"))
                        }
                        // A paint handed over ends here once rasterised (nearly always; see
                        // repaintPlot).
                        onPainted: {
                            root.paintsInFlight = Math.max(0, root.paintsInFlight - 1)
                            if (root.paintsInFlight === 0)
                                root.heldRepaints = 0
                            if (root.paintsInFlight === 0 && root.repaintHeld) {
                                root.repaintHeld = false
                                requestPaint()
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            id: chartFooter
            Layout.fillWidth: true
            spacing: 16
            Text {
                id: chartCounters
                objectName: "chartCounters"
                text: qsTr("信号：") + root.trackCount + qsTr(" / 16   缓存点：") + ChartBackend.sampleCount
                      + qsTr("   数据点/秒：") + Number(ChartBackend.sampleRate).toFixed(0) + qsTr("（所有参数合计）")
                font.pixelSize: Palette.fontSize.small
                color: root.txColor
            }
            Text {
                id: chartStatus
                objectName: "chartStatusText"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                text: root.statusText
                font.pixelSize: Palette.fontSize.small
                color: root.subTextColor
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            // A standing note: it gives way where the status text would be cut beside it
            // (the English texts at 1024 px).
            Text {
                objectName: "chartReportHint"
                visible: chartFooter.width >= chartCounters.implicitWidth + chartStatus.implicitWidth
                                              + implicitWidth + 2 * chartFooter.spacing
                text: qsTr("设备自主上报 · 暂停仅影响本地记录")
                font.pixelSize: Palette.fontSize.small
                color: root.subTextColor
            }
        }
    }

    // The axes here; the series by the plot item, handed the same snapshot in the same paint.
    function paintPlot(ctx) {
        chartPlot.setPlot(plot, yMinimum, yMaximum)
        ctx.reset()
        ctx.fillStyle = chartBgColor
        ctx.fillRect(0, 0, chartCanvas.width, chartCanvas.height)
        var rect = Plot.plotRect(chartCanvas.width, chartCanvas.height)
        if (rect.empty)
            return
        var minY = yMinimum
        var maxY = yMaximum
        var p = plot
        var start = Number(p.start)
        var end = Number(p.end)
        ctx.font = "11px sans-serif"
        ctx.lineWidth = 1
        var lineColor = showGrid ? gridColor : chartBgColor

        var xs = Plot.timeTicks(rect, start, end)
        ctx.textAlign = "center"
        for (var i = 0; i < xs.length; ++i) {
            ctx.strokeStyle = lineColor
            ctx.beginPath()
            ctx.moveTo(xs[i].x, rect.y0)
            ctx.lineTo(xs[i].x, rect.y0 + rect.ch)
            ctx.stroke()
            if (xs[i].label.length > 0) {
                ctx.fillStyle = subTextColor
                ctx.fillText(xs[i].label, xs[i].x, rect.y0 + rect.ch + 18)
            }
        }
        var ys = Plot.valueTicks(rect, minY, maxY)
        ctx.textAlign = "right"
        for (var j = 0; j < ys.length; ++j) {
            ctx.strokeStyle = lineColor
            ctx.beginPath()
            ctx.moveTo(rect.x0, ys[j].y)
            ctx.lineTo(rect.x0 + rect.cw, ys[j].y)
            ctx.stroke()
            ctx.fillStyle = subTextColor
            ctx.fillText(ys[j].label, rect.x0 - 6, ys[j].y + 4)
        }
        ctx.textAlign = "center"
        ctx.fillStyle = subTextColor
        ctx.fillText(axisTitle, rect.x0 + rect.cw / 2, chartCanvas.height - 5)

        if (p.hasData !== true) {
            ctx.fillStyle = subTextColor
            ctx.textAlign = "center"
            ctx.fillText(hintText, rect.x0 + rect.cw / 2, rect.y0 + rect.ch / 2)
        }
    }

    RawChartSettings {
        id: settingsDialog
        objectName: "settingsDialog"
        currentTheme: root.currentTheme
        panelColor: root.panelColor
    }

    Popup {
        id: axisDialog
        objectName: "axisDialog"
        parent: T.Overlay.overlay
        modal: true
        anchors.centerIn: parent
        width: Math.min(root.width - 20, 400)
        padding: 16
        background: Rectangle {
            color: root.panelColor
            radius: Palette.radius.panel
            border.color: root.borderColor
        }
        contentItem: ColumnLayout {
            spacing: 8
            Text {
                text: qsTr("纵轴范围")
                font.pixelSize: Palette.fontSize.large
                font.bold: true
                color: root.textColor
            }
            UiLabel { text: qsTr("下限") }
            UiField {
                id: axisLow
                objectName: "axisMinimum"
                Layout.fillWidth: true
            }
            UiLabel { text: qsTr("上限") }
            UiField {
                id: axisHigh
                objectName: "axisMaximum"
                Layout.fillWidth: true
            }
            Text {
                id: axisError
                objectName: "axisError"
                Layout.fillWidth: true
                color: Plot.errorColor
                font.pixelSize: Palette.fontSize.body
                wrapMode: Text.Wrap
                visible: text.length > 0
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                UiButton {
                    objectName: "axisApply"
                    text: qsTr("应用")
                    accent: true
                    onClicked: root.applyAxis()
                }
                UiButton {
                    objectName: "axisCancel"
                    text: qsTr("取消")
                    onClicked: axisDialog.close()
                }
            }
        }
    }

    TypedFileDialog {
        id: csvDialog
        objectName: "csvDialog"
        title: qsTr("导出曲线缓存为 CSV")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "csv"
        nameFilters: [qsTr("CSV 文件 (*.csv)")]
        options: root.english ? FileDialog.DontUseNativeDialog : 0
        onFileChosen: file => ChartBackend.exportCsv(file)
    }
}
