import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../palette.js" as Palette
import "../sourcetexts.js" as Texts
import "dashboard.js" as Dash
import "../Components/controlfaces.js" as Faces

// Page 0: the trace (toolbar, filter editors, header and list) over the send workbench.
// The list only shows the filter proxy; the page keeps view state: following, selection,
// the placement owed after a history page and the menu's target row. The parts take the
// page itself as their theme: the colour block below and the monospaced face.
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
    readonly property var backend: hasBackend ? UsbBackend : null
    readonly property var traceStore: !aggregateMode && hasBackend && UsbBackend.model ? UsbBackend.model : null
    readonly property var proxy: hasBackend && UsbBackend.proxyModel ? UsbBackend.proxyModel : null
    readonly property bool fdSendMode: hasBackend && UsbBackend.isConnected && UsbBackend.isCanFd
    readonly property bool paused: hasBackend && UsbBackend.isPaused
    readonly property bool autoScroll: traceToolbar.autoScroll
    property int historyScrollAnchor: 0
    // The type column widens where a translated type (with " RTR") is longer than its 100 px.
    readonly property var traceColumnWidths: [80, 100, 104, 60, 80, Math.max(100, typeColumnFit), 40, 78]
    readonly property real typeColumnFit: {
        var widest = 0
        // Only classic frames are remote frames.
        var types = [Texts.standardFrame + Texts.rtrSuffix, Texts.extendedFrame + Texts.rtrSuffix,
                     Texts.fdStandardFrame, Texts.fdExtendedFrame, Texts.errorFrame]
        for (var i = 0; i < types.length; ++i)
            widest = Math.max(widest, typeMetrics.advanceWidth(window.frameTypeText(types[i])))
        return Math.ceil(widest) + 2
    }
    // The list rows' identifier cell: 70 px, or what an 8-digit extended identifier needs.
    readonly property real taskIdWidth: Math.max(70, Math.ceil(taskIdMetrics.advanceWidth) + 2)
    TextMetrics {
        id: taskIdMetrics
        font.family: root.monoFamily
        font.pixelSize: Palette.fontSize.small
        font.bold: true
        text: "ID: 0x1FFFFFFF"
    }
    FontMetrics {
        id: typeMetrics
        font.pixelSize: Palette.fontSize.field
    }
    // 6 px below 900 px in both modes: 15 px leave the live trace's data column too narrow
    // for its own header at 1024 px.
    readonly property int traceColumnSpacing: width < 900 ? 6 : 15
    property var targetRowData: null
    property int aggregateRow: -1
    readonly property string monoFamily: Faces.typedFontFamily()
    readonly property bool narrow: width < 900

    // --- Colours --------------------------------------------------------------------------

    readonly property bool light: window.currentTheme === 1
    readonly property var look: Palette.lightOrDark(window.currentTheme).dashboard
    readonly property color inputBgColor: window.bgColor
    readonly property color borderColor: look.borderColor
    readonly property color panelBorderColor: look.panelBorderColor
    readonly property color btnNormalColor: look.btnNormalColor
    readonly property color btnHoverColor: look.btnHoverColor
    readonly property color placeholderColor: look.placeholderColor
    readonly property color zebraColor1: look.zebraColor1
    readonly property color zebraColor2: look.zebraColor2
    readonly property color badgeColor: look.badgeColor
    readonly property string aggregateDataColor: look.aggregateDataColor
    readonly property string byteHighlightColor: Palette.fixed.dangerRed
    readonly property color onAccentColor: Palette.fixed.onAccent
    readonly property color dangerColor: Palette.fixed.dangerRed
    readonly property color dangerHoverColor: Palette.fixed.errorRed
    readonly property color errorBorderColor: Palette.fixed.errorBorder
    readonly property color filterActiveColor: look.filterStateActive
    readonly property color filterActiveFaceColor: look.filterActiveFace
    readonly property color scrollHandleColor: look.scrollHandle
    readonly property color scrollHandleHoverColor: look.scrollHandleHover
    readonly property color rowHoverColor: look.rowHoverColor
    readonly property color rowSelectedColor: look.selectedRowColor
    readonly property color rowSelectedBorderColor: look.selectedRowBorder
    readonly property color taskIdColor: Palette.fixed.rxColor
    readonly property color taskDlcColor: Palette.fixed.extColor
    readonly property color menuColor: look.menuColor
    readonly property color menuBorderColor: look.menuBorder
    readonly property color menuShadowColor: look.menuShadow
    readonly property color menuTextColor: look.menuTextColor
    readonly property color menuHighlightColor: look.menuHighlight
    readonly property color menuSeparatorColor: look.menuSeparator

    // --- Trace list behaviour -------------------------------------------------------------

    function highlightedData(data, strengths) {
        return Dash.highlightedData(data, strengths, aggregateDataColor, byteHighlightColor)
    }

    function copyRowText(target) {
        return Dash.copyRowText(target, window.frameTypeText(target.typeStr))
    }

    function fixedColumnsWidth() {
        return Dash.fixedColumnsWidth(traceColumnWidths, aggregateMode, traceColumnSpacing)
    }

    function startFollowing() {
        if (!scrollToLatest.running)
            scrollToLatest.start()
    }

    function stopFollowing() {
        traceToolbar.stopAutoScroll()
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
        var turn = Dash.historyPageTurn(pixels, traceList.scrollBy(pixels), traceStore)
        if (turn === 0)
            return
        historyScrollAnchor = turn
        if (turn < 0)
            traceStore.showPreviousHistoryPage()
        else
            traceStore.showNextHistoryPage()
    }

    function placeAfterPage(anchor) {
        if (!aggregateMode)
            traceList.showPage(anchor)
    }

    function followNow() {
        if (paused || !autoScroll || traceList.holding)
            return
        if (!aggregateMode && (!traceStore || traceStore.historyMode))
            return
        traceList.showEnd()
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
        rowMenu.popup(item, x, y)
    }

    function addTargetToSingle(target) {
        workbench.addTargetToSingle(target)
    }

    function addTargetToList(target, periodic) {
        workbench.addTargetToList(target, periodic)
    }

    onAggregateModeChanged: {
        aggregateRow = -1
        rowMenu.close()
        historyScrollAnchor = 0
        traceList.clearSelection()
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
            if (!root.aggregateMode || root.paused || !root.autoScroll || traceList.count === 0)
                return
            if (root.groupedRowOf(traceList.count - 1) >= firstSourceRow)
                root.startFollowing()
        }
        function onModelReset() {
            root.aggregateRow = -1
            rowMenu.close()
            if (root.aggregateMode && !root.paused && root.autoScroll && traceList.count > 0)
                root.startFollowing()
        }
    }

    Connections {
        target: root.backend
        ignoreUnknownSignals: true
        function onIsPausedChanged(isPaused) {
            if (isPaused)
                scrollToLatest.stop()
        }
    }

    // --- Layout ---------------------------------------------------------------------------

    SplitView {
        objectName: "dashboardSplit"
        anchors.fill: parent
        orientation: Qt.Vertical

        handle: Rectangle {
            implicitHeight: 8
            color: "transparent"
        }

        Rectangle {
            objectName: "tracePanel"
            SplitView.fillHeight: true
            SplitView.minimumHeight: 200
            color: root.panelColor
            radius: Palette.radius.panel
            border.width: 1
            border.color: root.panelBorderColor

            ColumnLayout {
                objectName: "traceColumn"
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8

                TraceToolbar {
                    id: traceToolbar
                    objectName: "traceToolbar"
                    Layout.fillWidth: true
                    theme: root
                    backend: root.backend
                    traceStore: root.traceStore
                    proxy: root.proxy
                    aggregateMode: root.aggregateMode
                    paused: root.paused
                    softwareFilterActive: softwareFilterEditor.filterActive
                    softwareFilterOpen: softwareFilterEditor.visible
                    hardwareFilterKnown: hardwareFilterEditor.known
                    hardwareFilterWhitelist: hardwareFilterEditor.whitelist
                    hardwareFilterOpen: hardwareFilterEditor.visible
                    onSoftwareFilterToggled: softwareFilterEditor.toggle()
                    onHardwareFilterToggled: hardwareFilterEditor.toggle()
                    onFollowLatestRequested: {
                        root.historyScrollAnchor = 0
                        if (root.traceStore)
                            root.traceStore.showLatest()
                        scrollToLatest.stop()
                        scrollToLatest.start()
                    }
                }

                HardwareFilterEditor {
                    id: hardwareFilterEditor
                    objectName: "hardwareFilterEditor"
                    Layout.fillWidth: true
                    theme: root
                    backend: root.backend
                    onAboutToOpen: softwareFilterEditor.visible = false
                }

                SoftwareFilterEditor {
                    id: softwareFilterEditor
                    objectName: "traceSoftwareFilterEditor"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 42
                    theme: root
                    proxy: root.proxy
                    onAboutToOpen: hardwareFilterEditor.visible = false
                    onClosed: traceToolbar.focusSoftwareFilter()
                }

                TraceList {
                    id: traceList
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    theme: root
                    model: root.messageModel
                    aggregateMode: root.aggregateMode
                    autoScroll: root.autoScroll
                    columnWidths: root.traceColumnWidths
                    columnSpacing: root.traceColumnSpacing
                    fixedColumnsWidth: root.fixedColumnsWidth()
                    typeText: window.frameTypeText
                    onUserMoved: root.stopFollowing()
                    onWheelTurned: function(pixels) { root.scrollTrace(pixels) }
                    onRowMenuRequested: function(row, target, item, x, y) { root.openRowMenu(row, target, item, x, y) }
                    onCountChanged: {
                        if (!root.aggregateMode && !root.paused && root.autoScroll)
                            root.startFollowing()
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
            backend: root.backend
            fdSendMode: root.fdSendMode
            narrow: root.narrow
            english: window.english
            taskIdWidth: root.taskIdWidth
            onConnectionRequired: root.connectionRequired()
        }
    }

    RowMenu {
        id: rowMenu
        objectName: "traceContextMenu"
        theme: root
        aggregateMode: root.aggregateMode
        aggregateRow: root.aggregateRow
        onCopyRequested: {
            if (root.targetRowData && root.backend)
                root.backend.copyToClipboard(root.copyRowText(root.targetRowData))
        }
        onAddToSingleRequested: root.addTargetToSingle(root.targetRowData)
        onAddToListRequested: function(periodic) { root.addTargetToList(root.targetRowData, periodic) }
        onResetRowRequested: {
            if (root.aggregateTrace)
                root.aggregateTrace.resetRowHighlights(root.aggregateRow)
        }
        onResetAllRequested: {
            if (root.aggregateTrace)
                root.aggregateTrace.resetAllHighlights()
        }
        onClearRequested: {
            if (root.backend)
                root.backend.clearData()
        }
    }
}
