import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "dashboard.js" as Dash
import "../Components/controlfaces.js" as Faces

// Page 0: the trace (toolbar, filter editors, header and list) over the send workbench.
// The list only shows the filter proxy; the page keeps view state: following, selection,
// the placement owed after a history page and the menu's target row.
Item {
    id: root
    objectName: "dashboardView"

    required property color panelColor
    required property color textColor
    required property color primaryBlue
    required property color successGreen
    required property color rxColor
    required property color txColor
    required property color extColor
    property var messageModel: null
    property bool aggregateMode: false
    property var aggregateTrace: null

    signal connectionRequired()

    readonly property bool hasBackend: typeof UsbBackend !== "undefined" && UsbBackend !== null
    readonly property var traceStore: !aggregateMode && hasBackend && UsbBackend.model ? UsbBackend.model : null
    readonly property var proxy: hasBackend && UsbBackend.proxyModel ? UsbBackend.proxyModel : null
    readonly property bool fdSendMode: hasBackend && UsbBackend.isConnected && UsbBackend.isCanFd
    readonly property bool paused: hasBackend && UsbBackend.isPaused
    readonly property bool autoScroll: autoScrollCheckBox.checked
    property int historyScrollAnchor: 0
    // The type column widens where a translated type (with " RTR") is longer than its 100 px.
    readonly property var traceColumnWidths: [80, 100, 104, 60, 80, Math.max(100, typeColumnFit), 40, 78]
    readonly property real typeColumnFit: {
        var widest = 0
        // Only classic frames are remote frames.
        var types = ["标准帧 RTR", "扩展帧 RTR", "CAN-FD 标准帧", "CAN-FD 扩展帧", "错误帧"]
        for (var i = 0; i < types.length; ++i)
            widest = Math.max(widest, typeMetrics.advanceWidth(window.frameTypeText(types[i])))
        return Math.ceil(widest) + 2
    }
    // The list rows' identifier cell: 70 px, or what an 8-digit extended identifier needs.
    readonly property real taskIdWidth: Math.max(70, Math.ceil(taskIdMetrics.advanceWidth) + 2)
    TextMetrics {
        id: taskIdMetrics
        font.family: root.monoFamily
        font.pixelSize: 11
        font.bold: true
        text: "ID: 0x1FFFFFFF"
    }
    FontMetrics {
        id: menuMetrics
        font.pixelSize: 12
        font.bold: true
    }
    FontMetrics {
        id: typeMetrics
        font.pixelSize: 13
    }
    // 6 px below 900 px in both modes: 15 px leave the live trace's data column too narrow
    // for its own header at 1024 px.
    readonly property int traceColumnSpacing: width < 900 ? 6 : 15
    property var targetRowData: null
    property int aggregateRow: -1
    readonly property string monoFamily: Faces.typedFontFamily()
    readonly property bool narrow: width < 900

    readonly property bool light: window.currentTheme === 1
    readonly property color inputBgColor: window.bgColor
    readonly property color borderColor: light ? "#D0D7DE" : "#30363D"
    readonly property color panelBorderColor: light ? "#D0D7DE" : "#2C313C"
    readonly property color btnNormalColor: light ? "#EAECEF" : "#21262D"
    readonly property color btnHoverColor: light ? "#D0D7DE" : "#30363D"
    readonly property color placeholderColor: light ? "#77000000" : "#55FFFFFF"
    readonly property color zebraColor1: light ? "#F3F4F6" : "#1F242C"
    readonly property color zebraColor2: light ? "#FFFFFF" : "#070A0F"
    readonly property color badgeColor: light ? "#EAECEF" : "#30363D"
    readonly property string aggregateDataColor: light ? "#6F7782" : "#C8CFD8"
    readonly property string byteHighlightColor: "#E81123"
    readonly property color onAccentColor: "#FFFFFF"
    readonly property color dangerColor: "#E81123"
    readonly property color dangerHoverColor: "#F85149"
    readonly property color taskIdColor: "#58A6FF"
    readonly property color taskDlcColor: "#D2A8FF"

    // --- Trace list behaviour -------------------------------------------------------------

    function highlightedData(data, strengths) {
        return Dash.highlightedData(data, strengths, aggregateDataColor, byteHighlightColor)
    }

    function copyRowText(target) {
        return Dash.copyRowText(target, window.frameTypeText(target.typeStr))
    }

    function startFollowing() {
        if (!scrollToLatest.running)
            scrollToLatest.start()
    }

    function stopFollowing() {
        autoScrollCheckBox.checked = false
        scrollToLatest.stop()
        if (traceStore)
            traceStore.freezeView()
    }

    // Positive pixels move towards the older rows; a further turn at an end loads the
    // neighbouring history page.
    function scrollTrace(pixels) {
        if (pixels === 0)
            return
        stopFollowing()
        messageListView.cancelFlick()
        var minimum = messageListView.originY
        var maximum = minimum + Math.max(0, messageListView.contentHeight - messageListView.height)
        var before = messageListView.contentY
        messageListView.contentY = Math.max(minimum, Math.min(maximum, before - pixels))
        var store = traceStore
        if (!store || store.historyBusy)
            return
        if (pixels > 0 && before <= minimum + 1 && store.viewFirstSequence > 1) {
            historyScrollAnchor = -1
            store.showPreviousHistoryPage()
        } else if (pixels < 0 && before >= maximum - 1 && store.historyMode
                   && store.viewLastSequence < store.totalFrames) {
            historyScrollAnchor = 1
            store.showNextHistoryPage()
        }
    }

    function wheelDistance(wheel) {
        if (wheel.pixelDelta.y !== 0)
            return wheel.pixelDelta.y
        return wheel.angleDelta.y / 120 * 84
    }

    function placeAfterPage(anchor) {
        if (aggregateMode)
            return
        messageListView.forceLayout()
        if (anchor < 0)
            messageListView.positionViewAtEnd()
        else
            messageListView.positionViewAtBeginning()
    }

    function followNow() {
        if (paused || !autoScroll || messageListView.dragging || traceScrollBar.pressed)
            return
        if (!aggregateMode && (!traceStore || traceStore.historyMode))
            return
        messageListView.positionViewAtEnd()
    }

    function groupedRowOf(proxyRow) {
        if (!messageModel || proxyRow < 0 || typeof messageModel.mapToSource !== "function")
            return -1
        var source = messageModel.mapToSource(messageModel.index(proxyRow, 0))
        return source && source.valid ? source.row : -1
    }

    function openRowMenu(row, target, item, x, y) {
        targetRowData = target
        aggregateRow = aggregateMode ? groupedRowOf(row) : -1
        traceContextMenu.popup(item, x, y)
    }

    onAggregateModeChanged: {
        aggregateRow = -1
        traceContextMenu.close()
        historyScrollAnchor = 0
        messageListView.currentIndex = -1
        scrollToLatest.stop()
        if (!paused && autoScroll)
            scrollToLatest.start()
    }

    Timer {
        id: scrollToLatest
        objectName: "scrollToLatest"
        interval: 100
        repeat: false
        onTriggered: root.followNow()
    }

    Connections {
        target: root.traceStore
        ignoreUnknownSignals: true
        function onDisplayBatchUpdated() {
            var store = root.traceStore
            if (root.historyScrollAnchor !== 0 && !store.historyBusy) {
                var anchor = root.historyScrollAnchor
                root.historyScrollAnchor = 0
                Qt.callLater(root.placeAfterPage, anchor)
            }
            if (!root.paused && root.autoScroll && !store.historyMode)
                root.startFollowing()
        }
        function onHistoryChanged() {
            var store = root.traceStore
            if (!store.historyBusy && store.historyError !== "")
                root.historyScrollAnchor = 0
        }
    }

    Connections {
        target: root.aggregateTrace
        ignoreUnknownSignals: true
        function onGroupsAppended(firstSourceRow) {
            if (!root.aggregateMode || root.paused || !root.autoScroll || messageListView.count === 0)
                return
            if (root.groupedRowOf(messageListView.count - 1) >= firstSourceRow)
                root.startFollowing()
        }
        function onModelReset() {
            root.aggregateRow = -1
            traceContextMenu.close()
            if (root.aggregateMode && !root.paused && root.autoScroll && messageListView.count > 0)
                root.startFollowing()
        }
    }

    Connections {
        target: root.hasBackend ? UsbBackend : null
        ignoreUnknownSignals: true
        function onIsPausedChanged(isPaused) {
            if (isPaused)
                scrollToLatest.stop()
        }
        function onConnectionStateChanged(connected) {
            hardwareFilterEditor.visible = false
            hardwareFilterEditor.known = false
            if (connected)
                Qt.callLater(hardwareFilterEditor.readAfterConnect)
        }
    }

    function addTargetToSingle(target) {
        workbench.addTargetToSingle(target)
    }

    function addTargetToList(target, periodic) {
        workbench.addTargetToList(target, periodic)
    }

    // --- Inline components ----------------------------------------------------------------

    // A plain button of the page: quiet face, border, text in the palette.
    component PlainButton: Button {
        id: plain
        property int fontSize: 12
        property bool boldText: false
        hoverEnabled: true
        implicitHeight: 30
        contentItem: Text {
            text: plain.text
            textFormat: Text.PlainText
            font.pixelSize: plain.fontSize
            font.bold: plain.boldText
            color: plain.enabled ? window.textColor : window.txColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 4
            color: plain.hovered || plain.pressed ? root.btnHoverColor : root.btnNormalColor
            border.width: 1
            border.color: root.borderColor
            Behavior on color { ColorAnimation { duration: 100 } }
        }
    }

    // An entry of the trace's context menu.
    component TraceMenuItem: MenuItem {
        id: menuEntry
        implicitHeight: 28
        contentItem: Text {
            leftPadding: 8
            rightPadding: 8
            text: menuEntry.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: menuEntry.highlighted
            color: !menuEntry.enabled ? window.txColor
                   : menuEntry.highlighted ? root.primaryBlue
                   : (root.light ? "#24292F" : "#C9D1D9")
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Item {
            implicitWidth: 162
            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 2
                anchors.rightMargin: 2
                radius: 5
                visible: menuEntry.highlighted
                color: root.light ? "#EBF2FC" : "#2D333F"
            }
        }
    }

    component TraceMenuSeparator: MenuSeparator {
        leftPadding: 6
        rightPadding: 6
        topPadding: 4
        bottomPadding: 4
        contentItem: Rectangle {
            implicitHeight: 1
            color: root.light ? "#E1E4E8" : "#30363D"
        }
    }

    // --- Layout ---------------------------------------------------------------------------

    SplitView {
        id: splitView
        objectName: "dashboardSplit"
        anchors.fill: parent
        orientation: Qt.Vertical

        handle: Rectangle {
            implicitHeight: 8
            color: "transparent"
        }

        Rectangle {
            id: tracePanel
            objectName: "tracePanel"
            SplitView.fillHeight: true
            SplitView.minimumHeight: 200
            color: root.panelColor
            radius: 8
            border.width: 1
            border.color: root.panelBorderColor

            ColumnLayout {
                objectName: "traceColumn"
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8

                // --- Toolbar ---
                Item {
                    id: traceToolbar
                    objectName: "traceToolbar"
                    Layout.fillWidth: true
                    implicitHeight: twoRows ? filterGroup.implicitHeight + 6 + actionGroup.implicitHeight
                                            : Math.max(filterGroup.implicitHeight, actionGroup.implicitHeight)

                    readonly property bool compact: width < 840
                    readonly property real fixedFilterWidth: Dash.fixedFilterWidth(
                        compact, softwareFilterButton.implicitWidth, hardwareFilterButton.implicitWidth,
                        directionFilter.fitWidth, typeFilter.fitWidth)
                    readonly property int groupGap: 8
                    readonly property bool twoRows: Dash.twoRows(width, fixedFilterWidth, actionGroup.implicitWidth,
                                                                 groupGap)

                    RowLayout {
                        id: filterGroup
                        x: 0
                        y: 0
                        width: traceToolbar.twoRows ? traceToolbar.width
                                                    : traceToolbar.width - actionGroup.implicitWidth - traceToolbar.groupGap
                        spacing: 6

                        TextField {
                            id: traceSearch
                            objectName: "traceSearch"
                            readonly property var store: root.traceStore
                            readonly property string historyError: store ? store.historyError : ""
                            readonly property bool busy: store ? store.historyBusy : false
                            readonly property real preferred: Dash.searchWidth(
                                traceToolbar.width, traceToolbar.fixedFilterWidth, traceToolbar.twoRows,
                                actionGroup.implicitWidth, traceToolbar.groupGap)
                            Layout.preferredWidth: preferred
                            Layout.minimumWidth: 100
                            Layout.maximumWidth: preferred
                            implicitHeight: 30
                            placeholderText: qsTr("ID / 数据")
                            placeholderTextColor: root.placeholderColor
                            font.pixelSize: 12
                            color: window.textColor
                            leftPadding: 8
                            rightPadding: busy ? 28 : 8
                            selectByMouse: true
                            selectionColor: root.primaryBlue
                            selectedTextColor: "#FFFFFF"
                            hoverEnabled: true
                            background: Rectangle {
                                radius: 4
                                color: root.inputBgColor
                                border.width: 1
                                border.color: traceSearch.historyError !== "" ? "#E5484D"
                                              : traceSearch.activeFocus ? root.primaryBlue : root.borderColor
                            }
                            readonly property string toolTipText: historyError !== "" ? historyError
                                          : root.aggregateMode ? qsTr("搜索每组最新报文的 CAN ID 或数据")
                                          : qsTr("筛选当前窗口的 CAN ID 或数据；滚轮上翻可查看更早记录")
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: toolTipText
                            onTextChanged: {
                                searchDelay.pendingText = text
                                searchDelay.restart()
                            }

                            BusyIndicator {
                                objectName: "traceSearchBusy"
                                visible: traceSearch.busy
                                running: visible
                                width: 22
                                height: 22
                                anchors.right: parent.right
                                anchors.rightMargin: 3
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }

                        Timer {
                            id: searchDelay
                            objectName: "searchDelay"
                            property string pendingText: ""
                            interval: 150
                            repeat: false
                            onTriggered: {
                                if (root.proxy)
                                    root.proxy.setSearchText(pendingText)
                            }
                        }

                        WorkbenchComboBox {
                            id: directionFilter
                            objectName: "traceDirectionFilter"
                            translationContext: "DashboardView"
                            model: [QT_TR_NOOP("全方向"), QT_TR_NOOP("接收"), QT_TR_NOOP("发送")]
                            Layout.preferredWidth: Dash.selectorWidth(traceToolbar.compact, fitWidth)
                            Layout.preferredHeight: 30
                            onActivated: function(index) {
                                if (root.proxy)
                                    root.proxy.setDirFilter(index)
                            }
                        }

                        WorkbenchComboBox {
                            id: typeFilter
                            objectName: "traceTypeFilter"
                            translationContext: "DashboardView"
                            model: [QT_TR_NOOP("全类型"), QT_TR_NOOP("标准帧"), QT_TR_NOOP("扩展帧"), QT_TR_NOOP("错误帧")]
                            Layout.preferredWidth: Dash.selectorWidth(traceToolbar.compact, fitWidth)
                            Layout.preferredHeight: 30
                            onActivated: function(index) {
                                if (root.proxy)
                                    root.proxy.setTypeFilter(Dash.typeFilterCodes[index])
                            }
                        }

                        WorkbenchButton {
                            id: softwareFilterButton
                            objectName: "traceSoftwareFilter"
                            readonly property bool active: softwareFilterEditor.filterActive
                            readonly property bool open: softwareFilterEditor.visible
                            readonly property color stateColour: active ? (root.light ? "#155AB2" : "#9BC8FF")
                                                                        : window.txColor
                            readonly property string stateText: active ? qsTr("已启用") : qsTr("已停用")
                            enabled: root.proxy !== null
                            leftPadding: 8
                            rightPadding: 8
                            implicitWidth: implicitContentWidth + 16
                            Layout.preferredHeight: 30
                            Accessible.name: qsTr("软件滤波 · ") + stateText + (open ? qsTr("，已展开") : qsTr("，已收起"))
                            ToolTip.visible: hovered && !open
                            ToolTip.delay: 600
                            ToolTip.text: root.aggregateMode ? qsTr("按 CAN ID 筛选聚合报文")
                                                             : qsTr("按 CAN ID 筛选当前实时窗口或历史页，仅影响报文列表显示")
                            onClicked: {
                                if (open)
                                    softwareFilterEditor.closeEditor()
                                else
                                    softwareFilterEditor.openEditor()
                            }

                            contentItem: Row {
                                spacing: 5
                                Canvas {
                                    id: funnel
                                    objectName: "traceSoftwareFilterIcon"
                                    width: 14
                                    height: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    property color stroke: softwareFilterButton.stateColour
                                    onStrokeChanged: requestPaint()
                                    onPaint: {
                                        var ctx = getContext("2d")
                                        ctx.reset()
                                        ctx.lineWidth = 1.2
                                        ctx.lineJoin = "round"
                                        ctx.strokeStyle = stroke
                                        ctx.beginPath()
                                        ctx.moveTo(1.5, 2.5)
                                        ctx.lineTo(12.5, 2.5)
                                        ctx.lineTo(8.5, 7)
                                        ctx.lineTo(8.5, 11)
                                        ctx.lineTo(5.5, 12)
                                        ctx.lineTo(5.5, 7)
                                        ctx.closePath()
                                        ctx.stroke()
                                    }
                                }
                                Text {
                                    text: traceToolbar.compact ? qsTr("软件") : qsTr("软件滤波")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: window.textColor
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Rectangle {
                                    objectName: "traceSoftwareFilterBadge"
                                    property string label: softwareFilterButton.stateText
                                    width: badgeText.implicitWidth + 8
                                    height: 18
                                    radius: 3
                                    color: "transparent"
                                    border.width: 1
                                    border.color: softwareFilterButton.stateColour
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text {
                                        id: badgeText
                                        anchors.centerIn: parent
                                        text: parent.label
                                        textFormat: Text.PlainText
                                        font.pixelSize: 11
                                        color: softwareFilterButton.stateColour
                                    }
                                }
                                Text {
                                    objectName: "traceSoftwareFilterChevron"
                                    text: softwareFilterButton.open ? "▴" : "▾"
                                    font.pixelSize: 12
                                    color: softwareFilterButton.stateColour
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            background: Rectangle {
                                radius: 4
                                color: softwareFilterButton.pressed || softwareFilterButton.hovered ? root.btnHoverColor
                                       : softwareFilterButton.active ? (root.light ? "#EDF5FF" : "#172A42")
                                       : root.btnNormalColor
                                border.width: 1
                                border.color: softwareFilterButton.active || softwareFilterButton.visualFocus
                                              ? root.primaryBlue : root.borderColor
                            }
                        }

                        WorkbenchButton {
                            id: hardwareFilterButton
                            objectName: "traceHardwareFilter"
                            readonly property string stateText: !hardwareFilterEditor.known ? qsTr("未读取")
                                                                : hardwareFilterEditor.whitelist ? qsTr("白名单")
                                                                : qsTr("全收")
                            text: (traceToolbar.compact ? qsTr("硬件") : qsTr("硬件滤波")) + " · " + stateText
                                  + (hardwareFilterEditor.visible ? " ▴" : " ▾")
                            enabled: root.hasBackend && UsbBackend.isConnected && !UsbBackend.baudScanning
                            Layout.preferredHeight: 30
                            Accessible.name: qsTr("硬件滤波") + " · " + stateText
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: qsTr("硬件滤波") + " · " + stateText
                            onClicked: {
                                if (hardwareFilterEditor.visible)
                                    hardwareFilterEditor.visible = false
                                else
                                    hardwareFilterEditor.openEditor()
                            }
                        }

                        Item { Layout.fillWidth: true }
                    }

                    RowLayout {
                        id: actionGroup
                        objectName: "traceActionGroup"
                        x: traceToolbar.width - implicitWidth
                        y: traceToolbar.twoRows ? filterGroup.implicitHeight + 6 : 0
                        spacing: 6

                        Button {
                            id: pauseButton
                            objectName: "tracePauseButton"
                            implicitHeight: 30
                            hoverEnabled: true
                            text: root.paused ? qsTr("▶ 继续") : qsTr("⏸ 暂停")
                            leftPadding: 12
                            rightPadding: 12
                            contentItem: Text {
                                text: pauseButton.text
                                textFormat: Text.PlainText
                                color: "#FFFFFF"
                                font.pixelSize: 12
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                radius: 4
                                color: root.paused ? "#E81123" : root.primaryBlue
                            }
                            onClicked: {
                                if (root.hasBackend)
                                    UsbBackend.setPaused(!UsbBackend.isPaused)
                            }
                        }

                        CheckBox {
                            id: autoScrollCheckBox
                            objectName: "traceAutoScroll"
                            checked: true
                            text: qsTr("自动滚动")
                            implicitHeight: 30
                            padding: 0
                            spacing: 6
                            indicator: Rectangle {
                                implicitWidth: 16
                                implicitHeight: 16
                                x: 0
                                y: (autoScrollCheckBox.height - height) / 2
                                radius: 2
                                color: autoScrollCheckBox.checked ? root.primaryBlue : root.inputBgColor
                                border.width: 1
                                border.color: autoScrollCheckBox.checked ? root.primaryBlue : root.borderColor
                                Text {
                                    anchors.centerIn: parent
                                    visible: autoScrollCheckBox.checked
                                    text: "✓"
                                    color: "#FFFFFF"
                                    font.pixelSize: 12
                                }
                            }
                            contentItem: Text {
                                leftPadding: 22
                                text: autoScrollCheckBox.text
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: window.textColor
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: {
                                if (!checked)
                                    return
                                root.historyScrollAnchor = 0
                                if (root.traceStore)
                                    root.traceStore.showLatest()
                                scrollToLatest.stop()
                                scrollToLatest.start()
                            }
                        }

                        PlainButton {
                            id: clearButton
                            objectName: "traceClearButton"
                            text: qsTr("🗑️ 清空")
                            leftPadding: 12
                            rightPadding: 12
                            background: Rectangle {
                                radius: 4
                                color: clearButton.hovered ? root.btnHoverColor : root.btnNormalColor
                            }
                            onClicked: {
                                if (!root.hasBackend)
                                    return
                                UsbBackend.clearData()
                                if (UsbBackend.stats)
                                    UsbBackend.stats.clearData()
                            }
                        }

                        Button {
                            id: recordButton
                            objectName: "recordButton"
                            readonly property var recorder: root.hasBackend && UsbBackend.recorder ? UsbBackend.recorder : null
                            readonly property bool recording: recorder !== null && recorder.recording
                            implicitHeight: 30
                            hoverEnabled: true
                            checkable: true
                            checked: recording
                            leftPadding: 12
                            rightPadding: 12
                            text: recording ? qsTr("⏹ 停录") : qsTr("⏺ 录制")
                            Accessible.name: recording ? qsTr("⏹ 停止录制") : qsTr("⏺ 开始录制")
                            contentItem: Text {
                                text: recordButton.text
                                textFormat: Text.PlainText
                                color: recordButton.recording ? "#FFFFFF" : window.textColor
                                font.pixelSize: 12
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                radius: 4
                                color: recordButton.recording ? "#E81123"
                                       : recordButton.hovered ? root.btnHoverColor : root.btnNormalColor
                            }
                            onClicked: {
                                if (recorder && recording)
                                    recorder.stopRecording()
                                else if (recorder && typeof AppConfig !== "undefined" && AppConfig)
                                    recorder.startRecording(AppConfig.recordPath, AppConfig.recordAutoName,
                                                            AppConfig.recordNamePattern)
                                // The look follows the recorder, also after a refused start.
                                checked = Qt.binding(function() { return recordButton.recording })
                            }
                        }
                    }
                }

                // --- Hardware filter editor ---
                ColumnLayout {
                    id: hardwareFilterEditor
                    objectName: "hardwareFilterEditor"
                    visible: false
                    Layout.fillWidth: true
                    spacing: 6

                    property bool known: false
                    property bool whitelist: false
                    property int limit: 0
                    property string errorText: ""
                    property alias hardwareRules: hardwareRuleModel
                    readonly property bool allowlistChosen: hardwareModeBox.currentIndex === 1

                    function reload() {
                        if (!root.hasBackend)
                            return
                        var config = UsbBackend.readHardwareFilter()
                        var failed = config.error !== undefined
                        errorText = failed ? config.error : ""
                        known = !failed
                        hardwareRuleModel.clear()
                        if (failed)
                            return
                        whitelist = config.whitelist === true
                        hardwareModeBox.currentIndex = whitelist ? 1 : 0
                        limit = config.limit !== undefined ? config.limit : 0
                        var rules = config.rules !== undefined ? config.rules : []
                        for (var i = 0; i < rules.length; ++i)
                            hardwareRuleModel.append({ extended: rules[i].extended === true,
                                                       canId: String(rules[i].canId), mask: String(rules[i].mask) })
                    }

                    function openEditor() {
                        softwareFilterEditor.visible = false
                        reload()
                        visible = true
                    }

                    function readAfterConnect() {
                        if (root.hasBackend && UsbBackend.isConnected && !UsbBackend.baudScanning && !visible)
                            reload()
                    }

                    function addRule() {
                        hardwareRuleModel.append({ extended: false, canId: "", mask: "7FF" })
                    }

                    function apply() {
                        if (!root.hasBackend)
                            return
                        var rules = []
                        for (var i = 0; i < hardwareRuleModel.count; ++i) {
                            var rule = hardwareRuleModel.get(i)
                            rules.push({ extended: rule.extended, canId: rule.canId, mask: rule.mask })
                        }
                        var result = UsbBackend.applyHardwareFilter(allowlistChosen, rules)
                        if (result.error !== undefined) {
                            errorText = result.error
                            // A refusal of the rules themselves wrote nothing: keep the list as typed
                            // so the user can correct it.
                            if (result.rule === undefined)
                                known = false
                            return
                        }
                        errorText = ""
                        whitelist = result.whitelist === true
                        visible = false
                    }

                    ListModel { id: hardwareRuleModel }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6

                        Text {
                            text: qsTr("硬件接收模式")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: window.textColor
                        }
                        WorkbenchComboBox {
                            id: hardwareModeBox
                            objectName: "hardwareFilterMode"
                            translationContext: "DashboardView"
                            model: [QT_TR_NOOP("全部接收"), QT_TR_NOOP("白名单")]
                            enabled: hardwareFilterEditor.known
                            Layout.preferredWidth: 120
                        }
                        Item { Layout.fillWidth: true }
                        WorkbenchButton {
                            objectName: "hardwareFilterReload"
                            text: qsTr("重新读取")
                            visible: !hardwareFilterEditor.known
                            onClicked: hardwareFilterEditor.reload()
                        }
                        WorkbenchButton {
                            objectName: "hardwareFilterAddRule"
                            text: qsTr("添加规则")
                            visible: hardwareFilterEditor.allowlistChosen
                            enabled: hardwareFilterEditor.known && hardwareRuleModel.count < hardwareFilterEditor.limit
                            onClicked: hardwareFilterEditor.addRule()
                        }
                        WorkbenchButton {
                            objectName: "hardwareFilterApply"
                            text: qsTr("应用")
                            role: "primary"
                            enabled: hardwareFilterEditor.known
                                     && (!hardwareFilterEditor.allowlistChosen || hardwareRuleModel.count > 0)
                            onClicked: hardwareFilterEditor.apply()
                        }
                        WorkbenchButton {
                            objectName: "hardwareFilterClose"
                            text: qsTr("关闭")
                            onClicked: hardwareFilterEditor.visible = false
                        }
                    }

                    Text {
                        objectName: "hardwareFilterError"
                        visible: hardwareFilterEditor.errorText !== ""
                        text: hardwareFilterEditor.errorText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: window.textColor
                        Layout.fillWidth: true
                    }

                    ListView {
                        id: hardwareRuleList
                        objectName: "hardwareRuleList"
                        visible: hardwareFilterEditor.known && hardwareFilterEditor.allowlistChosen && count > 0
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
                                model: [QT_TR_NOOP("标准 ID"), QT_TR_NOOP("扩展 ID")]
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
                                placeholderText: qsTr("掩码")
                                Accessible.name: qsTr("掩码")
                                text: ruleRow.mask
                                Layout.fillWidth: true
                                onTextEdited: hardwareRuleModel.setProperty(ruleRow.index, "mask", text)
                            }
                            WorkbenchButton {
                                objectName: "hardwareRuleRemove"
                                text: qsTr("移除")
                                onClicked: hardwareRuleModel.remove(ruleRow.index)
                            }
                        }
                    }
                }

                // --- Software filter editor ---
                Rectangle {
                    id: softwareFilterEditor
                    objectName: "traceSoftwareFilterEditor"
                    visible: false
                    Layout.fillWidth: true
                    Layout.preferredHeight: 42
                    color: root.panelColor
                    radius: 4
                    border.width: 1
                    border.color: root.primaryBlue

                    property string appliedRules: ""
                    property int appliedMode: 0
                    property bool filterActive: false
                    property string errorMessage: ""

                    function openEditor() {
                        hardwareFilterEditor.visible = false
                        rulesField.text = appliedRules
                        softwareModeBox.currentIndex = appliedMode
                        errorMessage = ""
                        visible = true
                        rulesField.forceActiveFocus()
                    }

                    function closeEditor() {
                        visible = false
                        softwareFilterButton.forceActiveFocus()
                    }

                    function apply() {
                        if (!root.proxy)
                            return
                        var message = root.proxy.applyIdFilter(rulesField.text, softwareModeBox.currentIndex === 1)
                        errorMessage = message === undefined || message === null ? "" : message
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
                        if (root.proxy)
                            root.proxy.clearIdFilter()
                        filterActive = false
                        closeEditor()
                    }

                    FocusScope {
                        anchors.fill: parent
                        Keys.onEscapePressed: softwareFilterEditor.closeEditor()

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            spacing: 8

                            Text {
                                text: "CAN ID"
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: window.textColor
                            }
                            WorkbenchTextField {
                                id: rulesField
                                objectName: "traceSoftwareFilterRules"
                                placeholderText: "0x123, 0x180-0x18F"
                                Accessible.name: qsTr("CAN ID 滤波规则")
                                maximumLength: 4096
                                Layout.fillWidth: true
                                onTextEdited: softwareFilterEditor.errorMessage = ""
                                onAccepted: softwareFilterEditor.apply()
                                readonly property bool errorShown: softwareFilterEditor.visible
                                                                   && softwareFilterEditor.errorMessage !== ""
                                readonly property string errorText: qsTranslate("CanFilterProxyModel",
                                                                                softwareFilterEditor.errorMessage)
                                ToolTip.visible: errorShown
                                ToolTip.text: errorText
                            }
                            WorkbenchComboBox {
                                id: softwareModeBox
                                objectName: "traceSoftwareFilterMode"
                                translationContext: "DashboardView"
                                model: [QT_TR_NOOP("只显示匹配项"), QT_TR_NOOP("隐藏匹配项")]
                                Layout.preferredWidth: 126
                            }
                            WorkbenchButton {
                                objectName: "traceSoftwareFilterApply"
                                text: qsTr("应用")
                                role: "primary"
                                implicitWidth: 56
                                onClicked: softwareFilterEditor.apply()
                            }
                            WorkbenchButton {
                                objectName: "traceSoftwareFilterDisable"
                                text: qsTr("停用")
                                implicitWidth: 56
                                enabled: softwareFilterEditor.filterActive
                                onClicked: softwareFilterEditor.disable()
                            }
                        }
                    }
                }

                // --- Header ---
                Row {
                    id: traceHeader
                    objectName: "traceHeader"
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: traceScrollBar.width + 13
                    spacing: root.traceColumnSpacing
                    readonly property real dataWidth: Math.max(0, width - root.fixedColumnsWidth())

                    Repeater {
                        model: [qsTr("序号"), qsTr("时间戳"), qsTr("传输方向"), qsTr("通道"), "CAN ID", qsTr("类型"), "DLC"]
                        delegate: Text {
                            required property var modelData
                            required property int index
                            objectName: "traceHeader" + index
                            width: root.traceColumnWidths[index]
                            text: modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: window.txColor
                            elide: Text.ElideRight
                        }
                    }
                    Text {
                        objectName: "traceHeader7"
                        width: traceHeader.dataWidth
                        text: qsTr("数据 (HEX)")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: window.txColor
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "traceFrameCountHeader"
                        visible: root.aggregateMode
                        width: root.traceColumnWidths[7]
                        text: qsTr("帧数")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: window.txColor
                        horizontalAlignment: Text.AlignRight
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: root.panelBorderColor
                }

                // --- Trace list ---
                // The list is a whole number of rows high: scrolled to its newest row, a list of
                // any other height shows a sliver of a row right under the header.
                Item {
                    id: traceListArea
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    readonly property real rowPitch: 26 + messageListView.spacing

                    ListView {
                        id: messageListView
                        objectName: "traceListView"
                        width: parent.width
                        height: Math.min(parent.height, Math.max(traceListArea.rowPitch - spacing,
                                 Math.floor((parent.height + spacing) / traceListArea.rowPitch)
                                 * traceListArea.rowPitch - spacing))
                        clip: true
                        reuseItems: true
                        // One list height of rows is kept ready beyond the visible ones for the
                        // user's scrolling. While the list follows the bus nobody scrolls it, and
                        // refilling that reserve after every refresh costs the window a frame of its
                        // own in which nothing visible changes; the reserve returns when following
                        // stops.
                        cacheBuffer: root.autoScroll ? 0 : Math.max(0, height)
                        spacing: 2
                        model: root.messageModel
                        currentIndex: -1
                        highlightFollowsCurrentItem: false
                        boundsBehavior: Flickable.StopAtBounds
                        readonly property real rowWidth: Math.max(0, width - traceScrollBar.width - 5)

                        onMovementStarted: root.stopFollowing()
                        onCountChanged: {
                            if (!root.aggregateMode && !root.paused && root.autoScroll)
                                root.startFollowing()
                        }

                        ScrollBar.vertical: ScrollBar {
                            id: traceScrollBar
                            objectName: "traceScrollBar"
                            policy: ScrollBar.AlwaysOn
                            width: 14
                            padding: 3
                            minimumSize: messageListView.height > 0 ? Math.min(1, 40 / messageListView.height) : 0
                            hoverEnabled: true
                            onPressedChanged: {
                                if (pressed)
                                    root.stopFollowing()
                            }
                            contentItem: Rectangle {
                                implicitWidth: 8
                                radius: 4
                                color: traceScrollBar.pressed ? window.txColor
                                       : traceScrollBar.hovered ? "#8C959F"
                                       : (root.light ? "#D0D7DE" : "#484F58")
                            }
                            background: Rectangle {
                                radius: 4
                                color: root.inputBgColor
                                border.width: 1
                                border.color: root.borderColor
                            }
                        }

                        delegate: Rectangle {
                            id: traceRow
                            required property int index
                            required property var seq
                            required property var time
                            required property var timeFull
                            required property var dir
                            required property var status
                            required property var transferText
                            required property var statusHint
                            required property var ch
                            required property var canId
                            required property var type
                            required property var dlc
                            required property var model
                            required property var isExtended
                            required property var isRtr
                            required property var byteHighlights
                            required property var frameCount
                            readonly property bool selected: ListView.isCurrentItem

                            readonly property color hoverColour: root.light ? "#F2F4F7" : "#262C36"
                            readonly property bool highlighted: selected || rowMouse.containsMouse

                            width: messageListView.rowWidth
                            height: 26
                            radius: 4
                            // The zebra colour follows the row number without an animation: a reused
                            // or shifted delegate shows another row, and fading it would keep the
                            // window drawing at full rate while the list follows a busy bus. Only
                            // selection and hover fade, on the layer above.
                            color: highlighted ? "transparent"
                                   : (index % 2 === 0 ? root.zebraColor1 : root.zebraColor2)

                            Rectangle {
                                anchors.fill: parent
                                radius: parent.radius
                                color: traceRow.selected ? (root.light ? "#DCEBFF" : Qt.rgba(0.23, 0.51, 0.96, 0.22))
                                       : rowMouse.containsMouse ? traceRow.hoverColour
                                       : Qt.rgba(traceRow.hoverColour.r, traceRow.hoverColour.g, traceRow.hoverColour.b, 0)
                                border.width: traceRow.selected ? 1 : 0
                                border.color: root.light ? "#85B8FF" : Qt.rgba(0.23, 0.51, 0.96, 0.6)
                                Behavior on color { ColorAnimation { duration: 80 } }
                            }

                            function target() {
                                return Dash.targetFromRow({
                                    time: traceRow.time, transferText: traceRow.transferText, ch: traceRow.ch,
                                    canId: traceRow.canId, type: traceRow.type, dlc: traceRow.dlc,
                                    data: traceRow.model.data, isExtended: traceRow.isExtended, isRtr: traceRow.isRtr
                                })
                            }

                            Rectangle {
                                visible: traceRow.selected
                                x: 2
                                width: 3
                                height: parent.height - 6
                                anchors.verticalCenter: parent.verticalCenter
                                radius: 1.5
                                color: root.primaryBlue
                            }

                            MouseArea {
                                id: rowMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                acceptedButtons: Qt.LeftButton | Qt.RightButton
                                onPressed: function(mouse) {
                                    messageListView.currentIndex = traceRow.index
                                    if (mouse.button === Qt.RightButton)
                                        root.openRowMenu(traceRow.index, traceRow.target(), traceRow, mouse.x, mouse.y)
                                }
                            }

                            Row {
                                anchors.fill: parent
                                anchors.leftMargin: 8
                                anchors.rightMargin: 8
                                spacing: root.traceColumnSpacing

                                Text {
                                    objectName: "traceRow0"
                                    width: root.traceColumnWidths[0]
                                    height: parent.height
                                    text: Dash.rowNumberText(traceRow.seq)
                                    textFormat: Text.PlainText
                                    font.family: root.monoFamily
                                    font.pixelSize: 13
                                    font.bold: traceRow.selected
                                    color: traceRow.selected ? root.primaryBlue : window.txColor
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                                Text {
                                    id: timeCell
                                    objectName: "traceRow1"
                                    width: root.traceColumnWidths[1]
                                    height: parent.height
                                    text: traceRow.time !== undefined ? traceRow.time : ""
                                    textFormat: Text.PlainText
                                    font.family: root.monoFamily
                                    font.pixelSize: 13
                                    color: root.textColor
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                    HoverHandler { id: timeHover }
                                    ToolTip.visible: timeHover.hovered
                                    ToolTip.delay: 400
                                    ToolTip.text: (traceRow.timeFull !== undefined ? traceRow.timeFull : "")
                                                  + qsTr("  (时:分:秒.毫秒.微秒)")
                                }
                                Text {
                                    objectName: "traceRow2"
                                    width: root.traceColumnWidths[2]
                                    height: parent.height
                                    text: traceRow.transferText !== undefined
                                          ? qsTranslate("CanFrameDisplay", traceRow.transferText) : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: Dash.directionColour(traceRow.dir, traceRow.status, {
                                        rxColor: root.rxColor, successGreen: root.successGreen, txColor: window.txColor })
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                    HoverHandler { id: directionHover }
                                    ToolTip.visible: directionHover.hovered
                                    ToolTip.delay: 400
                                    ToolTip.text: traceRow.statusHint !== undefined
                                                  ? qsTranslate("CanFrameDisplay", traceRow.statusHint) : ""
                                }
                                Text {
                                    objectName: "traceRow3"
                                    width: root.traceColumnWidths[3]
                                    height: parent.height
                                    text: traceRow.ch !== undefined ? traceRow.ch : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: root.textColor
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "traceRow4"
                                    width: root.traceColumnWidths[4]
                                    height: parent.height
                                    text: traceRow.canId !== undefined ? traceRow.canId : ""
                                    textFormat: Text.PlainText
                                    font.family: root.monoFamily
                                    font.pixelSize: 13
                                    font.bold: true
                                    color: traceRow.selected ? root.primaryBlue : root.textColor
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "traceRow5"
                                    width: root.traceColumnWidths[5]
                                    height: parent.height
                                    text: window.frameTypeText(traceRow.type)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: Dash.typeColour(traceRow.type, root.successGreen, root.extColor)
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "traceRow6"
                                    width: root.traceColumnWidths[6]
                                    height: parent.height
                                    text: traceRow.dlc !== undefined ? traceRow.dlc : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: root.textColor
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "traceRow7"
                                    width: Math.max(0, traceRow.width - 16 - root.fixedColumnsWidth())
                                    height: parent.height
                                    text: root.aggregateMode ? root.highlightedData(traceRow.model.data, traceRow.byteHighlights)
                                                             : (traceRow.model.data !== undefined ? traceRow.model.data : "")
                                    textFormat: root.aggregateMode ? Text.StyledText : Text.PlainText
                                    font.family: root.monoFamily
                                    font.pixelSize: 13
                                    color: root.aggregateMode ? root.aggregateDataColor : root.textColor
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "traceFrameCount"
                                    visible: root.aggregateMode
                                    width: root.traceColumnWidths[7]
                                    height: parent.height
                                    text: traceRow.frameCount !== undefined && traceRow.frameCount !== null
                                          ? traceRow.frameCount : ""
                                    textFormat: Text.PlainText
                                    font.family: root.monoFamily
                                    font.pixelSize: 13
                                    color: root.textColor
                                    horizontalAlignment: Text.AlignRight
                                    verticalAlignment: Text.AlignVCenter
                                }
                            }
                        }

                        // The page turns the wheel itself: it freezes the live rows and pages into
                        // the history at the ends; dragging and flicking stay with the list.
                        MouseArea {
                            id: wheelArea
                            objectName: "traceWheelArea"
                            anchors.fill: parent
                            anchors.rightMargin: traceScrollBar.width
                            acceptedButtons: Qt.NoButton
                            onWheel: function(wheel) {
                                var distance = root.wheelDistance(wheel)
                                if (distance === 0) {
                                    wheel.accepted = false
                                    return
                                }
                                wheel.accepted = true
                                root.scrollTrace(distance)
                            }
                        }
                    }
                }
            }
        }

        SendWorkbench {
            id: workbench
            objectName: "workbenchPanel"
            // 180 px (at least 150) hold the Single form, but not the Periodic and Sequence
            // control columns below their form row; the panel grows to hold them whole, the
            // same on every tab so that the split stays where it is when the tab changes.
            SplitView.preferredHeight: Math.max(180, neededHeight)
            SplitView.minimumHeight: Math.max(150, neededHeight)
            theme: root
            backend: root.hasBackend ? UsbBackend : null
            fdSendMode: root.fdSendMode
            narrow: root.narrow
            english: window.english
            taskIdWidth: root.taskIdWidth
            onConnectionRequired: root.connectionRequired()
        }
    }

    function fixedColumnsWidth() {
        var widths = traceColumnWidths
        var total = 0
        for (var i = 0; i < 7; ++i)
            total += widths[i]
        var columns = aggregateMode ? 9 : 8
        if (aggregateMode)
            total += widths[7]
        return total + (columns - 1) * traceColumnSpacing
    }

    // --- Row context menu -----------------------------------------------------------------

    Menu {
        id: traceContextMenu
        objectName: "traceContextMenu"
        topPadding: 6
        bottomPadding: 6
        leftPadding: 4
        rightPadding: 4

        // 170 px, wider where an entry's text (bold while highlighted) needs it in English.
        readonly property real entriesWidth: {
            var widest = 0
            var texts = [qsTr("📋 复制本行"), qsTr("🚀 添加到单帧发送"), qsTr("📝 添加到列表发送"),
                         qsTr("🔄 添加到周期发送"), qsTr("重置本行高亮"), qsTr("重置全部高亮")]
            for (var i = 0; i < texts.length; ++i)
                widest = Math.max(widest, menuMetrics.advanceWidth(texts[i]))
            return Math.ceil(widest) + 16 + 24 + leftPadding + rightPadding
        }

        background: Item {
            implicitWidth: Math.max(170, traceContextMenu.entriesWidth)
            Rectangle {
                anchors.fill: parent
                anchors.margins: -1
                radius: 9
                color: "transparent"
                border.width: 1
                border.color: root.light ? "#10000000" : "#20000000"
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: root.light ? "#FFFFFF" : "#1E222B"
                border.width: 1
                border.color: root.light ? "#D0D7DE" : "#30363D"
            }
        }

        TraceMenuItem {
            objectName: "traceMenuCopyRow"
            text: qsTr("📋 复制本行")
            onTriggered: {
                if (root.targetRowData && root.hasBackend)
                    UsbBackend.copyToClipboard(root.copyRowText(root.targetRowData))
            }
        }
        TraceMenuSeparator {}
        TraceMenuItem {
            objectName: "traceMenuAddSingle"
            text: qsTr("🚀 添加到单帧发送")
            onTriggered: root.addTargetToSingle(root.targetRowData)
        }
        TraceMenuItem {
            objectName: "traceMenuAddSequence"
            text: qsTr("📝 添加到列表发送")
            onTriggered: root.addTargetToList(root.targetRowData, false)
        }
        TraceMenuItem {
            objectName: "traceMenuAddPeriodic"
            text: qsTr("🔄 添加到周期发送")
            onTriggered: root.addTargetToList(root.targetRowData, true)
        }
        TraceMenuSeparator {}
        TraceMenuItem {
            objectName: "traceMenuResetRow"
            text: qsTr("重置本行高亮")
            visible: root.aggregateMode
            height: root.aggregateMode ? implicitHeight : 0
            enabled: root.aggregateMode && root.aggregateRow >= 0
            onTriggered: {
                if (root.aggregateTrace)
                    root.aggregateTrace.resetRowHighlights(root.aggregateRow)
            }
        }
        TraceMenuItem {
            objectName: "traceMenuResetAll"
            text: qsTr("重置全部高亮")
            visible: root.aggregateMode
            height: root.aggregateMode ? implicitHeight : 0
            enabled: root.aggregateMode
            onTriggered: {
                if (root.aggregateTrace)
                    root.aggregateTrace.resetAllHighlights()
            }
        }
        TraceMenuItem {
            objectName: "traceMenuClear"
            text: qsTr("🗑 清空当前数据")
            onTriggered: {
                if (root.hasBackend)
                    UsbBackend.clearData()
            }
        }
    }
}
