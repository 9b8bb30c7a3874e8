import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import brivet
import "mainwindow.js" as Shell
import "updatetexts.js" as UpdateTexts
import "palette.js" as Palette

// The frameless main window: title bar, side menu, page stack and status bar, with the
// application popups, the settings dialog and the trace file dialogs. Each is a part of its
// own (Components/, Popups/) that takes its inputs here and reports choices by signals; the
// window keeps the state. Every other QML file reads the palette and the shared state below
// through the id `window`.
ApplicationWindow {
    id: window
    objectName: "mainWindow"

    // 1440 x 800, or the screen's usable area when that is smaller (the virtual desktop's
    // available size is held to this screen's own), maximised below the minimum.
    readonly property var opening: Shell.openingSize(Math.min(Screen.desktopAvailableWidth, Screen.width),
                                                     Math.min(Screen.desktopAvailableHeight, Screen.height),
                                                     1440, 800, minimumWidth, minimumHeight)
    width: opening.width
    height: opening.height
    minimumWidth: 1024
    minimumHeight: 600
    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
    title: qsTr("Ostrilo")
    color: bgColor

    // Theme and palette; nothing of this is stored, every start shows theme 1.
    property int currentTheme: 1
    readonly property var themeColours: Shell.themePalette(currentTheme)
    readonly property var surfaces: Shell.surfaceColours(currentTheme)
    readonly property color bgColor: themeColours.bgColor
    readonly property color panelColor: themeColours.panelColor
    readonly property color titleBarColor: themeColours.titleBarColor
    readonly property color textColor: themeColours.textColor
    readonly property color txColor: themeColours.txColor
    readonly property color primaryBlue: Shell.fixedColours.primaryBlue
    readonly property color successGreen: Shell.fixedColours.successGreen
    readonly property color rxColor: Shell.fixedColours.rxColor
    readonly property color extColor: Shell.fixedColours.extColor

    property bool leftPanelExpanded: true
    property bool busOverviewVisible: true

    // AppConfig.language notifies through configChanged, so this re-evaluates on every
    // settings change and flips only when the language did.
    readonly property bool english: typeof AppConfig !== "undefined" && AppConfig.language === 1

    readonly property string companyWebsite: "www.telmaro.com"
    readonly property string supportEmail: "support@telmaro.com"

    property int pendingBaudResultToken: 0
    property bool baudResultFramePrepared: false
    property string lastMessage: ""

    readonly property bool backendConnected: typeof UsbBackend !== "undefined" && UsbBackend.isConnected
    readonly property bool systemWindowOps: Shell.usesSystemWindowOps(Qt.platform.pluginName)

    function frameTypeText(type) {
        const parts = Shell.splitFrameType(type)
        if (parts === null)
            return ""
        return qsTranslate("CanFrameDisplay", parts.base) + parts.suffix
    }

    onEnglishChanged: lastMessage = ""
    // A message from before a connection (a disconnect, a stopped burst, a firmware
    // restart) is stale once the device is connected again; later messages show as they come.
    onBackendConnectedChanged: {
        if (backendConnected)
            lastMessage = ""
    }

    Component.onCompleted: {
        // Plain values from here on, so that a later change of screen does not resize the window.
        width = opening.width
        height = opening.height
        x = Screen.virtualX + Math.max(0, (Math.min(Screen.desktopAvailableWidth, Screen.width) - width) / 2)
        y = Screen.virtualY + Math.max(0, (Math.min(Screen.desktopAvailableHeight, Screen.height) - height) / 2)
        if (opening.maximised)
            showMaximized()
    }

    // ---- Display acknowledgement of a classic bit-rate detection result ----

    function finishDisplayedBaudResult() {
        if (pendingBaudResultToken === 0)
            return
        const token = pendingBaudResultToken
        pendingBaudResultToken = 0
        baudResultFramePrepared = false
        // Never from inside the frame signal: the manager may disconnect the device.
        Qt.callLater(function () {
            if (typeof UsbBackend !== "undefined")
                UsbBackend.finishBaudScanAfterDisplay(token)
        })
    }

    onAfterAnimating: {
        if (pendingBaudResultToken !== 0)
            baudResultFramePrepared = true
    }
    onFrameSwapped: {
        if (baudResultFramePrepared)
            finishDisplayedBaudResult()
    }
    onVisibilityChanged: function (visibility) {
        if (visibility === Window.Hidden || visibility === Window.Minimized)
            finishDisplayedBaudResult()
    }

    // ---- Title-bar commands ----

    function handleConnectClicked() {
        const busy = typeof mcuUpdater !== "undefined" && mcuUpdater.isBusy
        if (Shell.connectAction(busy, backendConnected) === "disconnect")
            UsbBackend.disconnectDevice()
        else
            connectPopup.open()
    }

    function handleExportClicked() {
        if (Shell.exportAction(typeof AppConfig !== "undefined" ? AppConfig.traceDisplayMode : 0) === "menu")
            traceExportMenu.popup()
        else
            openTraceExport(false)
    }

    function openTraceExport(aggregateOnly) {
        if (importDialog.visible || exportDialog.visible)
            return
        exportDialog.aggregateOnly = aggregateOnly
        exportDialog.openForDisplay()
    }

    function showNotice(message) {
        helpErrorDialog.text = message
        helpErrorDialog.open()
    }

    // ---- Back-end messages; each connection exists only with its object ----

    Connections {
        target: typeof UsbBackend !== "undefined" ? UsbBackend : null
        function onStatusMessageUpdated(message) {
            window.lastMessage = message
        }
        function onBaudScanResultReady(baud, status) {
            connectPopup.appendScanResult(baud, status)
        }
        function onBaudScanResultDisplayRequested(token) {
            window.pendingBaudResultToken = token
            window.baudResultFramePrepared = false
            if (Shell.baudResultUnseen(connectPopup.visible, window.visible, window.visibility === Window.Minimized))
                window.finishDisplayedBaudResult()
        }
    }

    Connections {
        target: typeof FileManager !== "undefined" ? FileManager : null
        function onOperationFailed(message) {
            window.lastMessage = message
            window.showNotice(message)
        }
        function onOperationSucceeded(message) {
            window.lastMessage = message
        }
    }

    Connections {
        target: typeof updateManager !== "undefined" ? updateManager : null
        function onUpdateMessage(msg) {
            updatePopup.updateStatusText = msg
        }
        function onAutomaticUpdateAvailable() {
            if (!updatePopup.visible)
                updatePopup.open()
        }
    }

    Connections {
        target: typeof mcuUpdater !== "undefined" ? mcuUpdater : null
        function onStatusMessage(message) {
            mcuUpdatePopup.upgradeStatus = message
        }
        function onUpgradeFinished(success, message) {
            mcuUpdatePopup.outcome = success
                    ? message + "\n" + qsTr("新固件版本：%1").arg(UpdateTexts.versionOrDash(mcuUpdater.remoteVersion))
                    : message
        }
    }

    // ---- Layout: title bar, content band, status bar ----

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        CustomTitleBar {
            id: mainTitleBar
            objectName: "mainTitleBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            titleBarColor: window.titleBarColor
            primaryBlue: window.primaryBlue
            textColor: window.textColor
            successGreen: window.successGreen

            onStartMove: window.startSystemMove()
            onMinimize: window.showMinimized()
            onMaximize: {
                if (window.visibility === Window.Maximized)
                    window.showNormal()
                else
                    window.showMaximized()
            }
            onClose: window.close()
            onConnectClicked: window.handleConnectClicked()
            onImportClicked: importDialog.openForDisplay()
            onExportClicked: window.handleExportClicked()
            onSettingsClicked: settingsPopup.open()
            onViewClicked: viewPopup.open()
            onThemeClicked: themePopup.open()
            onHelpClicked: helpPopup.open()
        }

        Item {
            id: contentBand
            Layout.fillWidth: true
            Layout.fillHeight: true

            SideMenu {
                id: sideMenu
                objectName: "sideMenu"
                expanded: window.leftPanelExpanded
                busOverviewShown: window.busOverviewVisible
                currentPage: mainStack.currentIndex
                onPageChosen: page => mainStack.currentIndex = page
            }

            StackLayout {
                id: mainStack
                objectName: "mainStack"
                anchors.left: sideMenu.right
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.margins: 10
                currentIndex: 0

                DashboardView {
                    objectName: "dashboardPage"
                    panelColor: window.panelColor
                    textColor: window.textColor
                    primaryBlue: window.primaryBlue
                    successGreen: window.successGreen
                    rxColor: window.rxColor
                    txColor: window.txColor
                    extColor: window.extColor
                    messageModel: typeof UsbBackend !== "undefined" ? UsbBackend.proxyModel : null
                    aggregateMode: typeof AppConfig !== "undefined" && AppConfig.traceDisplayMode === 1
                    aggregateTrace: typeof AggregateTrace !== "undefined" ? AggregateTrace : null
                    onConnectionRequired: mainTitleBar.showConnectionHint()
                }
                DbcParserView {
                    objectName: "dbcPage"
                    panelColor: window.panelColor
                    txColor: window.txColor
                    successGreen: window.successGreen
                    onStatusMessage: function (message) { window.lastMessage = message }
                }
                RealtimeChartView {
                    objectName: "chartPage"
                    panelColor: window.panelColor
                    txColor: window.txColor
                    successGreen: window.successGreen
                    currentTheme: window.currentTheme
                }
                ScriptSendView {
                    objectName: "scriptPage"
                }
                PlaybackView {
                    objectName: "playbackPage"
                }
                UdsDiagnosticView {
                    objectName: "udsPage"
                }
            }

            // Overlaps the menu's right edge, so it stays reachable when the menu is 0 px wide.
            Rectangle {
                id: collapseHandle
                objectName: "collapseHandle"
                x: Math.max(0, sideMenu.width - 2)
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 60
                radius: Palette.radius.control
                color: handleArea.containsMouse ? window.surfaces.handleHover : window.panelColor
                border.width: 1
                border.color: window.surfaces.handleBorder
                z: 2

                Text {
                    objectName: "collapseHandleGlyph"
                    anchors.centerIn: parent
                    text: window.leftPanelExpanded ? "◀" : "▶"
                    font.pixelSize: Palette.fontSize.caption
                    color: window.txColor
                }
                MouseArea {
                    id: handleArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: window.leftPanelExpanded = !window.leftPanelExpanded
                }
            }
        }

        ApplicationStatusBar {
            objectName: "applicationStatusBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            message: window.lastMessage
            connected: window.backendConnected
            english: window.english
            windowWidth: window.width
            systemWindowOps: window.systemWindowOps
            onSystemResizeRequested: window.startSystemResize(Qt.RightEdge | Qt.BottomEdge)
            onResizeDragged: (dx, dy) => {
                window.width = Math.max(window.minimumWidth, window.width + dx)
                window.height = Math.max(window.minimumHeight, window.height + dy)
            }
        }
    }

    // ---- Popups (Part of the window for its whole life; closing only hides them) ----

    NoticeDialog {
        id: helpErrorDialog
        objectName: "helpErrorDialog"
    }

    ConnectDialog {
        id: connectPopup
        objectName: "connectPopup"
        panelColor: window.panelColor
        primaryBlue: window.primaryBlue
        textColor: window.textColor
        successGreen: window.successGreen
        txColor: window.txColor
    }

    ViewPopup {
        id: viewPopup
        objectName: "viewPopup"
        navigationShown: window.leftPanelExpanded
        busOverviewShown: window.busOverviewVisible
        onNavigationToggled: shown => window.leftPanelExpanded = shown
        onBusOverviewToggled: shown => window.busOverviewVisible = shown
    }

    ThemePopup {
        id: themePopup
        objectName: "themePopup"
        currentTheme: window.currentTheme
        onThemeChosen: theme => window.currentTheme = theme
    }

    HelpPopup {
        id: helpPopup
        objectName: "helpPopup"
        onGuideRequested: {
            if (typeof FileManager !== "undefined" && FileManager.openHelpDocument())
                helpPopup.close()
        }
        // Each popup opens before its check starts, so the first answer finds it shown.
        onAppUpdateRequested: {
            updatePopup.open()
            if (typeof updateManager !== "undefined")
                updateManager.checkPcUpdate()
        }
        onFirmwareUpdateRequested: {
            if (!window.backendConnected) {
                window.showNotice(qsTr("请先打开 BRIVET 设备。"))
                return
            }
            mcuUpdatePopup.open()
            mcuUpdatePopup.startCheck()
        }
        onReleaseNotesRequested: releaseNotesPopup.open()
        onAboutRequested: aboutPopup.open()
    }

    ReleaseNotesPopup {
        id: releaseNotesPopup
        objectName: "releaseNotesPopup"
        maximumHeight: window.height - 40
    }

    AboutPopup {
        id: aboutPopup
        objectName: "aboutPopup"
        website: window.companyWebsite
        supportEmail: window.supportEmail
    }

    UpdatePopup {
        id: updatePopup
        objectName: "updatePopup"
        english: window.english
    }

    McuUpdatePopup {
        id: mcuUpdatePopup
        objectName: "mcuUpdatePopup"
    }

    SettingsPopup {
        id: settingsPopup
        objectName: "settingsPopup"
        english: window.english
    }

    // ---- Trace file dialogs ----

    DataFileDialog {
        id: importDialog
        objectName: "importDialog"
        otherDialogOpen: exportDialog.visible
        english: window.english
        title: qsTr("导入数据")
        acceptLabel: qsTr("打开")
        rejectLabel: qsTr("取消")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("CAN 数据文件 (*.brvt *.csv *.asc *.blf *.trc)"), qsTr("所有文件 (*)")]
        onFileChosen: file => {
            if (typeof FileManager !== "undefined" && FileManager.importData(file))
                window.lastMessage = qsTr("正在读取数据…")
        }
    }

    DataFileDialog {
        id: exportDialog
        objectName: "exportDialog"
        property bool aggregateOnly: false
        otherDialogOpen: importDialog.visible
        english: window.english
        title: aggregateOnly ? qsTr("导出聚合结果") : qsTr("导出数据")
        acceptLabel: qsTr("保存")
        rejectLabel: qsTr("取消")
        fileMode: FileDialog.SaveFile
        nameFilters: [qsTr("CSV 文档 (*.csv)"), qsTr("ASC 记录 (*.asc)"), qsTr("BLF 记录 (*.blf)"),
                      qsTr("TRC 记录 (*.trc)"), qsTr("BRIVET 记录 (*.brvt)")]
        defaultSuffix: Shell.exportSuffix(selectedNameFilter.index)
        onFileChosen: file => {
            if (typeof FileManager === "undefined")
                return
            const started = aggregateOnly ? FileManager.exportAggregateData(file, defaultSuffix)
                                          : FileManager.exportData(file, defaultSuffix)
            if (started)
                window.lastMessage = qsTr("正在保存数据…")
        }
    }

    TraceExportMenu {
        id: traceExportMenu
        objectName: "traceExportMenu"
        onExportRequested: aggregateOnly => window.openTraceExport(aggregateOnly)
    }
}
