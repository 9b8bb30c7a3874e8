import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../dashboard.js" as Dash
import "../../palette.js" as Palette

// The trace's toolbar: search, direction and type selectors and the two filter buttons on
// the left, Pause, Auto-scroll, Clear and Record on the right; below `compact` the labels
// shorten, and where both groups do not fit on one row the action group moves to a second.
Item {
    id: toolbar

    required property var theme
    required property var backend
    required property var traceStore
    required property var proxy
    required property bool aggregateMode
    required property bool paused
    required property bool softwareFilterActive
    required property bool softwareFilterOpen
    required property bool hardwareFilterKnown
    required property bool hardwareFilterWhitelist
    required property bool hardwareFilterOpen
    readonly property bool autoScroll: autoScrollCheckBox.checked

    readonly property bool compact: width < 840
    readonly property real fixedFilterWidth: Dash.fixedFilterWidth(
        compact, softwareFilterButton.implicitWidth, hardwareFilterButton.implicitWidth,
        directionFilter.fitWidth, typeFilter.fitWidth)
    readonly property int groupGap: 8
    readonly property bool twoRows: Dash.twoRows(width, fixedFilterWidth, actionGroup.implicitWidth, groupGap)

    signal softwareFilterToggled()
    signal hardwareFilterToggled()
    // Auto-scroll was ticked again: the page returns to the live end.
    signal followLatestRequested()

    function stopAutoScroll() { autoScrollCheckBox.checked = false }
    function focusSoftwareFilter() { softwareFilterButton.forceActiveFocus() }

    implicitHeight: twoRows ? filterGroup.implicitHeight + 6 + actionGroup.implicitHeight
                            : Math.max(filterGroup.implicitHeight, actionGroup.implicitHeight)

    RowLayout {
        id: filterGroup
        x: 0
        y: 0
        width: toolbar.twoRows ? toolbar.width : toolbar.width - actionGroup.implicitWidth - toolbar.groupGap
        spacing: 6

        TextField {
            id: traceSearch
            objectName: "traceSearch"
            readonly property var store: toolbar.traceStore
            readonly property string historyError: store ? store.historyError : ""
            readonly property bool busy: store ? store.historyBusy : false
            readonly property real preferred: Dash.searchWidth(toolbar.width, toolbar.fixedFilterWidth,
                                                               toolbar.twoRows, actionGroup.implicitWidth,
                                                               toolbar.groupGap)
            Layout.preferredWidth: preferred
            Layout.minimumWidth: 100
            Layout.maximumWidth: preferred
            implicitHeight: 30
            placeholderText: qsTranslate("DashboardView", "ID / 数据")
            placeholderTextColor: toolbar.theme.placeholderColor
            font.pixelSize: Palette.fontSize.body
            color: toolbar.theme.textColor
            leftPadding: 8
            rightPadding: busy ? 28 : 8
            selectByMouse: true
            selectionColor: toolbar.theme.primaryBlue
            selectedTextColor: toolbar.theme.onAccentColor
            hoverEnabled: true
            background: Rectangle {
                radius: Palette.radius.control
                color: toolbar.theme.inputBgColor
                border.width: 1
                border.color: traceSearch.historyError !== "" ? toolbar.theme.errorBorderColor
                              : traceSearch.activeFocus ? toolbar.theme.primaryBlue : toolbar.theme.borderColor
            }
            readonly property string toolTipText: historyError !== "" ? historyError
                          : toolbar.aggregateMode ? qsTranslate("DashboardView", "搜索每组最新报文的 CAN ID 或数据")
                          : qsTranslate("DashboardView", "筛选当前窗口的 CAN ID 或数据；滚轮上翻可查看更早记录")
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
                if (toolbar.proxy)
                    toolbar.proxy.setSearchText(pendingText)
            }
        }

        WorkbenchComboBox {
            id: directionFilter
            objectName: "traceDirectionFilter"
            translationContext: "DashboardView"
            model: [QT_TRANSLATE_NOOP("DashboardView", "全方向"), QT_TRANSLATE_NOOP("DashboardView", "接收"),
                    QT_TRANSLATE_NOOP("DashboardView", "发送")]
            Layout.preferredWidth: Dash.selectorWidth(toolbar.compact, fitWidth)
            Layout.preferredHeight: 30
            onActivated: function(index) {
                if (toolbar.proxy)
                    toolbar.proxy.setDirFilter(index)
            }
        }

        WorkbenchComboBox {
            id: typeFilter
            objectName: "traceTypeFilter"
            translationContext: "DashboardView"
            model: [QT_TRANSLATE_NOOP("DashboardView", "全类型"), QT_TRANSLATE_NOOP("DashboardView", "标准帧"),
                    QT_TRANSLATE_NOOP("DashboardView", "扩展帧"), QT_TRANSLATE_NOOP("DashboardView", "错误帧")]
            Layout.preferredWidth: Dash.selectorWidth(toolbar.compact, fitWidth)
            Layout.preferredHeight: 30
            onActivated: function(index) {
                if (toolbar.proxy)
                    toolbar.proxy.setTypeFilter(Dash.typeFilterCodes[index])
            }
        }

        WorkbenchButton {
            id: softwareFilterButton
            objectName: "traceSoftwareFilter"
            readonly property bool active: toolbar.softwareFilterActive
            readonly property bool open: toolbar.softwareFilterOpen
            readonly property color stateColour: active ? toolbar.theme.filterActiveColor : toolbar.theme.txColor
            readonly property string stateText: active ? qsTranslate("DashboardView", "已启用")
                                                       : qsTranslate("DashboardView", "已停用")
            enabled: toolbar.proxy !== null
            leftPadding: 8
            rightPadding: 8
            implicitWidth: implicitContentWidth + 16
            Layout.preferredHeight: 30
            Accessible.name: qsTranslate("DashboardView", "软件滤波 · ") + stateText
                             + (open ? qsTranslate("DashboardView", "，已展开") : qsTranslate("DashboardView", "，已收起"))
            ToolTip.visible: hovered && !open
            ToolTip.delay: 600
            ToolTip.text: toolbar.aggregateMode
                          ? qsTranslate("DashboardView", "按 CAN ID 筛选聚合报文")
                          : qsTranslate("DashboardView", "按 CAN ID 筛选当前实时窗口或历史页，仅影响报文列表显示")
            onClicked: toolbar.softwareFilterToggled()

            contentItem: Row {
                spacing: 5
                Canvas {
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
                    text: toolbar.compact ? qsTranslate("DashboardView", "软件") : qsTranslate("DashboardView", "软件滤波")
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.body
                    color: toolbar.theme.textColor
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    objectName: "traceSoftwareFilterBadge"
                    property string label: softwareFilterButton.stateText
                    width: badgeText.implicitWidth + 8
                    height: 18
                    radius: Palette.radius.tight
                    color: "transparent"
                    border.width: 1
                    border.color: softwareFilterButton.stateColour
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: parent.label
                        textFormat: Text.PlainText
                        font.pixelSize: Palette.fontSize.small
                        color: softwareFilterButton.stateColour
                    }
                }
                Text {
                    objectName: "traceSoftwareFilterChevron"
                    text: softwareFilterButton.open ? "▴" : "▾"
                    font.pixelSize: Palette.fontSize.body
                    color: softwareFilterButton.stateColour
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            background: Rectangle {
                radius: Palette.radius.control
                color: softwareFilterButton.pressed || softwareFilterButton.hovered ? toolbar.theme.btnHoverColor
                       : softwareFilterButton.active ? toolbar.theme.filterActiveFaceColor
                       : toolbar.theme.btnNormalColor
                border.width: 1
                border.color: softwareFilterButton.active || softwareFilterButton.visualFocus
                              ? toolbar.theme.primaryBlue : toolbar.theme.borderColor
            }
        }

        WorkbenchButton {
            id: hardwareFilterButton
            objectName: "traceHardwareFilter"
            readonly property string stateText: !toolbar.hardwareFilterKnown ? qsTranslate("DashboardView", "未读取")
                                                : toolbar.hardwareFilterWhitelist ? qsTranslate("DashboardView", "白名单")
                                                : qsTranslate("DashboardView", "全收")
            text: (toolbar.compact ? qsTranslate("DashboardView", "硬件") : qsTranslate("DashboardView", "硬件滤波"))
                  + " · " + stateText + (toolbar.hardwareFilterOpen ? " ▴" : " ▾")
            enabled: toolbar.backend !== null && toolbar.backend.isConnected && !toolbar.backend.baudScanning
            Layout.preferredHeight: 30
            Accessible.name: qsTranslate("DashboardView", "硬件滤波") + " · " + stateText
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: qsTranslate("DashboardView", "硬件滤波") + " · " + stateText
            onClicked: toolbar.hardwareFilterToggled()
        }

        Item { Layout.fillWidth: true }
    }

    RowLayout {
        id: actionGroup
        objectName: "traceActionGroup"
        x: toolbar.width - implicitWidth
        y: toolbar.twoRows ? filterGroup.implicitHeight + 6 : 0
        spacing: 6

        Button {
            id: pauseButton
            objectName: "tracePauseButton"
            implicitHeight: 30
            hoverEnabled: true
            text: toolbar.paused ? qsTranslate("DashboardView", "▶ 继续") : qsTranslate("DashboardView", "⏸ 暂停")
            leftPadding: 12
            rightPadding: 12
            contentItem: Text {
                text: pauseButton.text
                textFormat: Text.PlainText
                color: toolbar.theme.onAccentColor
                font.pixelSize: Palette.fontSize.body
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: Palette.radius.control
                color: toolbar.paused ? toolbar.theme.dangerColor : toolbar.theme.primaryBlue
            }
            onClicked: {
                if (toolbar.backend)
                    toolbar.backend.setPaused(!toolbar.backend.isPaused)
            }
        }

        CheckBox {
            id: autoScrollCheckBox
            objectName: "traceAutoScroll"
            checked: true
            text: qsTranslate("DashboardView", "自动滚动")
            implicitHeight: 30
            padding: 0
            spacing: 6
            indicator: Rectangle {
                implicitWidth: 16
                implicitHeight: 16
                x: 0
                y: (autoScrollCheckBox.height - height) / 2
                radius: Palette.radius.hairline
                color: autoScrollCheckBox.checked ? toolbar.theme.primaryBlue : toolbar.theme.inputBgColor
                border.width: 1
                border.color: autoScrollCheckBox.checked ? toolbar.theme.primaryBlue : toolbar.theme.borderColor
                Text {
                    anchors.centerIn: parent
                    visible: autoScrollCheckBox.checked
                    text: "✓"
                    color: toolbar.theme.onAccentColor
                    font.pixelSize: Palette.fontSize.body
                }
            }
            contentItem: Text {
                leftPadding: 22
                text: autoScrollCheckBox.text
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.body
                color: toolbar.theme.textColor
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                if (checked)
                    toolbar.followLatestRequested()
            }
        }

        PlainButton {
            id: clearButton
            objectName: "traceClearButton"
            theme: toolbar.theme
            text: qsTranslate("DashboardView", "🗑️ 清空")
            leftPadding: 12
            rightPadding: 12
            background: Rectangle {
                radius: Palette.radius.control
                color: clearButton.hovered ? toolbar.theme.btnHoverColor : toolbar.theme.btnNormalColor
            }
            onClicked: {
                if (!toolbar.backend)
                    return
                toolbar.backend.clearData()
                if (toolbar.backend.stats)
                    toolbar.backend.stats.clearData()
            }
        }

        Button {
            id: recordButton
            objectName: "recordButton"
            readonly property var recorder: toolbar.backend && toolbar.backend.recorder ? toolbar.backend.recorder : null
            readonly property bool recording: recorder !== null && recorder.recording
            implicitHeight: 30
            hoverEnabled: true
            checkable: true
            checked: recording
            leftPadding: 12
            rightPadding: 12
            text: recording ? qsTranslate("DashboardView", "⏹ 停录") : qsTranslate("DashboardView", "⏺ 录制")
            Accessible.name: recording ? qsTranslate("DashboardView", "⏹ 停止录制")
                                       : qsTranslate("DashboardView", "⏺ 开始录制")
            contentItem: Text {
                text: recordButton.text
                textFormat: Text.PlainText
                color: recordButton.recording ? toolbar.theme.onAccentColor : toolbar.theme.textColor
                font.pixelSize: Palette.fontSize.body
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: Palette.radius.control
                color: recordButton.recording ? toolbar.theme.dangerColor
                       : recordButton.hovered ? toolbar.theme.btnHoverColor : toolbar.theme.btnNormalColor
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
