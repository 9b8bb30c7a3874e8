import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import brivet
import "mainwindow.js" as Shell
import "updatetexts.js" as UpdateTexts
import "urlpath.js" as UrlPath

// The frameless main window: title bar, side menu, page stack and status bar, with the
// application popups, the settings dialog and the trace file dialogs. Every other QML file
// reads the palette and the shared state below through the id `window`.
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
        if (typeof AppConfig !== "undefined" && AppConfig.traceDisplayMode === 1)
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
            if (!connectPopup.visible || !window.visible || window.visibility === Window.Minimized)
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

    // ---- Inline components ----

    // A tool tip that never renders outside text as rich text.
    component PlainToolTip: ToolTip {
        id: plainTip
        delay: 400
        contentItem: Text {
            text: plainTip.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: window.textColor
            wrapMode: Text.Wrap
        }
        background: Rectangle {
            color: window.panelColor
            border.width: 1
            border.color: window.surfaces.popupBorder
            radius: 4
        }
    }

    // The common frame of the application popups.
    component AppPopup: Popup {
        modal: true
        focus: true
        anchors.centerIn: Overlay.overlay
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            color: window.panelColor
            radius: 8
            border.width: 1
            border.color: window.surfaces.popupBorder
        }
    }

    // The 48 px header row: title, close button and the separator under it.
    component PopupHeader: Item {
        id: header
        property string title: ""
        property Popup popup: null
        property string closeObjectName: ""
        property string titleObjectName: ""
        Layout.fillWidth: true
        Layout.preferredHeight: 48
        implicitHeight: 48

        Text {
            objectName: header.titleObjectName
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 20 - 52
            text: header.title
            font.pixelSize: 15
            font.bold: true
            color: window.textColor
            elide: Text.ElideRight
        }
        Button {
            id: headerClose
            objectName: header.closeObjectName
            width: 32
            height: 32
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            hoverEnabled: true
            Accessible.name: qsTr("关闭")
            background: Rectangle {
                radius: 4
                color: headerClose.hovered ? Shell.fixedColours.closeHover : "transparent"
            }
            contentItem: Text {
                text: "✕"
                font.pixelSize: 14
                color: headerClose.hovered ? "white" : window.textColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: if (header.popup) header.popup.close()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: window.surfaces.headerSeparator
        }
    }

    // Buttons of the popups: neutral (close), secondary (check again, browse, cancel),
    // green action and primary.
    component ShellButton: Button {
        id: shellButton
        property string kind: "neutral"
        readonly property bool accent: kind === "green" || kind === "primary"
        implicitHeight: 32
        horizontalPadding: 6
        hoverEnabled: true
        font.pixelSize: 12
        font.bold: accent
        background: Rectangle {
            radius: 4
            color: {
                if (!shellButton.enabled)
                    return window.surfaces.neutralButton
                if (shellButton.kind === "green")
                    return shellButton.hovered ? Shell.fixedColours.actionGreenHover : Shell.fixedColours.actionGreen
                if (shellButton.kind === "primary")
                    return shellButton.hovered ? Qt.lighter(window.primaryBlue, 1.15) : window.primaryBlue
                if (shellButton.kind === "secondary")
                    return shellButton.hovered ? window.surfaces.secondaryHover : window.surfaces.secondaryButton
                return shellButton.hovered ? window.surfaces.secondaryHover : window.surfaces.neutralButton
            }
            border.width: shellButton.kind === "secondary" ? window.surfaces.secondaryBorderWidth
                        : shellButton.kind === "neutral" ? window.surfaces.neutralBorderWidth : 0
            border.color: window.surfaces.secondaryBorder
        }
        contentItem: Text {
            text: shellButton.text
            font: shellButton.font
            color: !shellButton.enabled ? window.txColor : shellButton.accent ? "white" : window.textColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    // A help entry: the icon before the first blank in an 18 px cell, then the label.
    component HelpMenuButton: Button {
        id: helpButton
        readonly property var parts: Shell.splitHelpText(text)
        Layout.fillWidth: true
        Layout.preferredHeight: 36
        implicitHeight: 36
        flat: true
        hoverEnabled: true
        leftPadding: 10
        background: Rectangle {
            radius: 4
            color: helpButton.hovered ? window.surfaces.hover : "transparent"
        }
        contentItem: Row {
            spacing: 4
            Text {
                width: 18
                height: parent.height
                text: helpButton.parts.icon
                font.pixelSize: 13
                color: window.textColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            Text {
                height: parent.height
                width: helpButton.availableWidth - 22
                text: helpButton.parts.label
                font.pixelSize: 13
                color: window.textColor
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }

    // A trace file dialog. On Linux it is always the toolkit's own dialog; on Windows in
    // English the native dialog is shown in English by switching the process languages
    // while it is open.
    component DataFileDialog: TypedFileDialog {
        id: dataDialog
        options: Qt.platform.os === "windows" ? 0 : FileDialog.DontUseNativeDialog

        function openForDisplay() {
            if (importDialog.visible || exportDialog.visible)
                return
            const useEnglish = Qt.platform.os === "windows" && window.english
                             && typeof ExportDialogLanguage !== "undefined"
            if (useEnglish)
                ExportDialogLanguage.useEnglish()
            open()
            if (useEnglish && !visible)
                ExportDialogLanguage.restore()
        }

        onVisibleChanged: {
            if (!visible && Qt.platform.os === "windows" && typeof ExportDialogLanguage !== "undefined")
                ExportDialogLanguage.restore()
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

            Rectangle {
                id: sideMenu
                objectName: "sideMenu"
                width: window.leftPanelExpanded ? 200 : 0
                height: parent.height
                color: window.panelColor
                border.width: 1
                border.color: window.surfaces.menuBorder
                clip: true
                Behavior on width {
                    NumberAnimation { duration: 250; easing.type: Easing.OutQuart }
                }

                ScrollView {
                    id: menuScroll
                    x: 6
                    y: 6
                    width: 188
                    height: parent.height - 12
                    opacity: window.leftPanelExpanded ? 1 : 0
                    contentWidth: 188
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                    ColumnLayout {
                        width: 188
                        height: Math.max(implicitHeight, menuScroll.height)
                        spacing: 4

                        Text {
                            Layout.fillWidth: true
                            Layout.margins: 10
                            text: qsTr("🚀 快速导航")
                            font.bold: true
                            font.pixelSize: 14
                            color: window.textColor
                            elide: Text.ElideRight
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            color: window.surfaces.menuBorder
                        }

                        Repeater {
                            id: navRepeater
                            model: [QT_TR_NOOP("仪表盘视图"), QT_TR_NOOP("DBC 解析器"), QT_TR_NOOP("实时曲线"), "",
                                    QT_TR_NOOP("脚本发送"), QT_TR_NOOP("报文回放"), "", QT_TR_NOOP("UDS 诊断")]
                            delegate: Button {
                                id: navEntry
                                required property int index
                                required property string modelData
                                readonly property int page: Shell.pageForEntry(index)
                                readonly property bool separator: modelData === ""
                                readonly property bool current: page >= 0 && mainStack.currentIndex === page
                                objectName: "navEntry" + index
                                Layout.fillWidth: true
                                Layout.preferredHeight: separator ? 7 : 34
                                enabled: !separator
                                flat: true
                                hoverEnabled: true
                                leftPadding: 10
                                text: separator ? "" : qsTr(modelData)
                                background: Rectangle {
                                    radius: 4
                                    color: navEntry.separator ? "transparent"
                                         : navEntry.hovered ? window.surfaces.hover
                                         : navEntry.current ? window.surfaces.currentEntry : "transparent"
                                    Rectangle {
                                        visible: navEntry.separator
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width
                                        height: 1
                                        color: window.surfaces.menuBorder
                                    }
                                }
                                contentItem: Text {
                                    text: navEntry.text
                                    font.pixelSize: 13
                                    color: window.textColor
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                                onClicked: if (page >= 0) mainStack.currentIndex = page
                            }
                        }

                        Item {
                            Layout.fillHeight: true
                            Layout.minimumHeight: 12
                        }

                        BusOverview {
                            Layout.fillWidth: true
                            Layout.topMargin: 10
                            visible: window.busOverviewVisible
                        }
                    }
                }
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
                radius: 4
                color: handleArea.containsMouse ? window.surfaces.handleHover : window.panelColor
                border.width: 1
                border.color: window.surfaces.handleBorder
                z: 2

                Text {
                    objectName: "collapseHandleGlyph"
                    anchors.centerIn: parent
                    text: window.leftPanelExpanded ? "◀" : "▶"
                    font.pixelSize: 10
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

        Rectangle {
            id: statusBar
            objectName: "applicationStatusBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            color: window.titleBarColor

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                spacing: 10

                Text {
                    id: statusBarText
                    objectName: "statusBarText"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 60
                    text: Shell.statusText(window.lastMessage, window.backendConnected,
                                           qsTr("设备已连接"), qsTr("就绪"))
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: window.txColor
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter

                    MouseArea {
                        id: statusHover
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                    }
                    PlainToolTip {
                        objectName: "statusBarToolTip"
                        visible: statusHover.containsMouse && statusBarText.text !== ""
                        text: statusBarText.text
                    }
                }

                StatusMetrics {
                    Layout.alignment: Qt.AlignVCenter
                }

                RowLayout {
                    objectName: "busParameterGroup"
                    visible: window.backendConnected
                    spacing: 10

                    Text {
                        id: busParameterText
                        objectName: "busParameterText"
                        readonly property int maxWidth: Shell.busParameterMaxWidth(window.width)
                        Layout.preferredWidth: Math.min(implicitWidth, maxWidth)
                        Layout.maximumWidth: maxWidth
                        text: typeof UsbBackend !== "undefined"
                              ? Shell.busParameterText(UsbBackend.canfdStatusStr, window.english,
                                                       qsTr("仲裁 "), qsTr(" | 数据 "))
                              : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: window.txColor
                        elide: Text.ElideRight

                        MouseArea {
                            id: busParameterHover
                            anchors.fill: parent
                            hoverEnabled: true
                            acceptedButtons: Qt.NoButton
                        }
                        PlainToolTip {
                            objectName: "busParameterToolTip"
                            visible: busParameterHover.containsMouse && busParameterText.text !== ""
                            text: busParameterText.text
                        }
                    }
                    Text {
                        text: "|"
                        font.pixelSize: 11
                        color: window.txColor
                        opacity: 0.3
                    }
                }

                Item {
                    id: resizeGrip
                    objectName: "resizeGrip"
                    Layout.preferredWidth: 18
                    Layout.fillHeight: true

                    Item {
                        width: 12
                        height: 12
                        anchors.centerIn: parent
                        Repeater {
                            model: [Qt.point(10, 10), Qt.point(10, 6), Qt.point(6, 10),
                                    Qt.point(10, 2), Qt.point(6, 6), Qt.point(2, 10)]
                            delegate: Rectangle {
                                required property point modelData
                                x: modelData.x
                                y: modelData.y
                                width: 2
                                height: 2
                                color: window.txColor
                                opacity: 0.6
                            }
                        }
                    }

                    MouseArea {
                        id: gripArea
                        objectName: "resizeGripArea"
                        property point pressPos: Qt.point(0, 0)
                        anchors.fill: parent
                        cursorShape: Qt.SizeFDiagCursor
                        onPressed: function (mouse) {
                            if (window.systemWindowOps) {
                                window.startSystemResize(Qt.RightEdge | Qt.BottomEdge)
                                return
                            }
                            pressPos = Qt.point(mouse.x, mouse.y)
                        }
                        onPositionChanged: function (mouse) {
                            if (!pressed || window.systemWindowOps)
                                return
                            // The grip moves with the corner, so the pressed point stays under the pointer.
                            window.width = Math.max(window.minimumWidth, window.width + mouse.x - pressPos.x)
                            window.height = Math.max(window.minimumHeight, window.height + mouse.y - pressPos.y)
                        }
                    }
                }
            }
        }
    }

    // ---- Popups (Part of the window for its whole life; closing only hides them) ----

    Dialog {
        id: helpErrorDialog
        objectName: "helpErrorDialog"
        property string text: ""
        title: qsTr("操作提示")
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, window.width - 80)
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            color: window.panelColor
            radius: 8
            border.width: 1
            border.color: window.surfaces.popupBorder
        }
        header: Text {
            text: helpErrorDialog.title
            leftPadding: 20
            topPadding: 16
            font.pixelSize: 15
            font.bold: true
            color: window.textColor
        }
        contentItem: Text {
            objectName: "helpErrorText"
            text: helpErrorDialog.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: window.textColor
        }
        footer: Item {
            implicitHeight: 56
            ShellButton {
                objectName: "helpErrorOk"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                width: 80
                kind: "primary"
                text: qsTr("确定")
                onClicked: helpErrorDialog.accept()
            }
        }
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

    AppPopup {
        id: viewPopup
        objectName: "viewPopup"
        width: 300
        height: 220

        contentItem: ColumnLayout {
            spacing: 0
            PopupHeader {
                title: qsTr("视图设置")
                popup: viewPopup
                closeObjectName: "viewPopupClose"
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 20
                spacing: 12
                Text {
                    text: qsTr("界面面板显示开关")
                    font.pixelSize: 13
                    color: window.txColor
                }
                ThemedCheckBox {
                    objectName: "showNavigationCheck"
                    text: qsTr("显示左侧导航菜单")
                    checked: window.leftPanelExpanded
                    onToggled: window.leftPanelExpanded = checked
                }
                ThemedCheckBox {
                    objectName: "showBusOverviewCheck"
                    text: qsTr("显示左侧总线概览")
                    checked: window.busOverviewVisible
                    onToggled: window.busOverviewVisible = checked
                }
                Item { Layout.fillHeight: true }
            }
        }
    }

    component ThemedCheckBox: CheckBox {
        id: themedCheck
        font.pixelSize: 13
        spacing: 10
        indicator: Rectangle {
            implicitWidth: 16
            implicitHeight: 16
            x: themedCheck.leftPadding
            y: themedCheck.topPadding + (themedCheck.availableHeight - height) / 2
            radius: 3
            color: themedCheck.checked ? window.primaryBlue : window.bgColor
            border.width: 1
            border.color: themedCheck.checked ? window.primaryBlue : window.surfaces.inputBorder
            Text {
                anchors.centerIn: parent
                visible: themedCheck.checked
                text: "✓"
                font.pixelSize: 12
                font.bold: true
                color: "white"
            }
        }
        contentItem: Text {
            text: themedCheck.text
            font: themedCheck.font
            color: window.textColor
            verticalAlignment: Text.AlignVCenter
            leftPadding: themedCheck.indicator.width + themedCheck.spacing
            elide: Text.ElideRight
        }
    }

    component ThemedRadioButton: RadioButton {
        id: themedRadio
        font.pixelSize: 13
        spacing: 10
        indicator: Rectangle {
            implicitWidth: 16
            implicitHeight: 16
            x: themedRadio.leftPadding
            y: themedRadio.topPadding + (themedRadio.availableHeight - height) / 2
            radius: 8
            color: window.bgColor
            border.width: 1
            border.color: themedRadio.checked ? window.primaryBlue : window.surfaces.inputBorder
            Rectangle {
                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                visible: themedRadio.checked
                color: window.primaryBlue
            }
        }
        contentItem: Text {
            text: themedRadio.text
            font: themedRadio.font
            color: window.textColor
            verticalAlignment: Text.AlignVCenter
            leftPadding: themedRadio.indicator.width + themedRadio.spacing
            elide: Text.ElideRight
        }
    }

    AppPopup {
        id: themePopup
        objectName: "themePopup"
        width: 300
        height: 260

        contentItem: ColumnLayout {
            spacing: 0
            PopupHeader {
                title: qsTr("主题风格设置")
                popup: themePopup
                closeObjectName: "themePopupClose"
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 20
                spacing: 10
                Text {
                    text: qsTr("请选择界面色彩风格：")
                    font.pixelSize: 13
                    color: window.txColor
                }
                Repeater {
                    model: [QT_TR_NOOP("深灰模式 (更明亮，推荐)"), QT_TR_NOOP("浅色模式 (白天办公环境)"),
                            QT_TR_NOOP("极暗模式 (原版高对比)")]
                    delegate: ThemedRadioButton {
                        required property int index
                        required property string modelData
                        objectName: "themeRadio" + index
                        Layout.fillWidth: true
                        text: qsTr(modelData)
                        checked: window.currentTheme === index
                        onClicked: window.currentTheme = index
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }
    }

    AppPopup {
        id: helpPopup
        objectName: "helpPopup"
        width: 260
        height: 312

        function openUserGuide() {
            if (typeof FileManager !== "undefined" && FileManager.openHelpDocument())
                close()
        }
        function checkAppUpdate() {
            close()
            updatePopup.open()
            if (typeof updateManager !== "undefined")
                updateManager.checkPcUpdate()
        }
        function checkFirmwareUpdate() {
            close()
            if (!window.backendConnected) {
                window.showNotice(qsTr("请先打开 BRIVET 设备。"))
                return
            }
            mcuUpdatePopup.upgradeStatus = ""
            mcuUpdatePopup.outcome = ""
            mcuUpdatePopup.open()
            if (typeof mcuUpdater !== "undefined") {
                mcuUpdater.checkMcuUpdate()
                mcuUpdater.checkMcuVersion()
            }
        }

        contentItem: ColumnLayout {
            spacing: 0
            PopupHeader {
                title: qsTr("帮助与支持")
                popup: helpPopup
                closeObjectName: "helpPopupClose"
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 15
                spacing: 8
                HelpMenuButton {
                    objectName: "helpGuide"
                    text: qsTr("📖 打开帮助文档")
                    onClicked: helpPopup.openUserGuide()
                }
                HelpMenuButton {
                    objectName: "helpAppUpdate"
                    text: qsTr("🔄 检测上位机软件更新")
                    onClicked: helpPopup.checkAppUpdate()
                }
                HelpMenuButton {
                    objectName: "helpFirmwareUpdate"
                    text: qsTr("⚡ 检测下位机固件更新")
                    onClicked: helpPopup.checkFirmwareUpdate()
                }
                HelpMenuButton {
                    objectName: "helpReleaseNotes"
                    text: "▤ " + qsTr("版本更新记录")
                    onClicked: {
                        helpPopup.close()
                        releaseNotesPopup.open()
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: window.surfaces.bodySeparator
                }
                HelpMenuButton {
                    objectName: "helpAbout"
                    text: qsTr("ℹ️ 关于 Ostrilo")
                    onClicked: {
                        helpPopup.close()
                        aboutPopup.open()
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }
    }

    AppPopup {
        id: releaseNotesPopup
        objectName: "releaseNotesPopup"
        width: 400
        height: Math.min(implicitHeight, window.height - 40)

        // Newest first; each line is its own translatable text.
        readonly property var entries: [
            { version: "v1.0.5", lines: [
                qsTr("新增 CAN 和 CAN FD 波特率检测页，检测结果可填入基本设置。"),
                qsTr("新增硬件滤波，支持全收和白名单。报文工具栏可自动分行。"),
                qsTr("CAN FD 支持逐帧设置 BRS，经典 CAN 远程帧保留请求 DLC。"),
                qsTr("BRIVET SDK 改用静态链接。")] },
            { version: "v1.0.4", lines: [
                qsTr("1、新增 CAN 和 CAN FD 自定义波特率，兼容旧固件的波特率设置回包。"),
                qsTr("2、修复首次发送因回执超时失败后，后续报文无法发送的问题。"),
                qsTr("3、修正周期、列表、DBC、脚本发送和 UDS 诊断的发送失败反馈。")] },
            { version: "v1.0.3", lines: [
                qsTr("1、优化 WebUSB 底层代码。"),
                qsTr("2、优化发送失败后的 USB 重连，减少手动拔插。")] },
            { version: "v1.0.2", lines: [
                qsTr("1、新增报文聚合显示。"),
                qsTr("2、新增自动检查升级。")] },
            { version: "v1.0.1", lines: [
                qsTr("1、新增英文界面。")] }
        ]

        contentItem: ColumnLayout {
            spacing: 0
            PopupHeader {
                title: qsTr("版本更新记录")
                popup: releaseNotesPopup
                closeObjectName: "releaseNotesClose"
            }
            // As high as the notes, but never taller than the window: the rest scrolls.
            Flickable {
                id: notesFlick
                objectName: "releaseNotesScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: notesBody.implicitHeight + 40
                contentHeight: notesBody.implicitHeight + 40
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: WorkbenchScrollBar {}

                ColumnLayout {
                    id: notesBody
                    x: 20
                    y: 20
                    width: notesFlick.width - 40
                    spacing: 14
                    Text {
                        objectName: "releaseNotesCurrentVersion"
                        Layout.fillWidth: true
                        text: qsTr("当前版本 v%1").arg(Qt.application.version)
                        font.pixelSize: 13
                        color: window.txColor
                    }
                    Repeater {
                        model: releaseNotesPopup.entries
                        delegate: ColumnLayout {
                            required property int index
                            required property var modelData
                            objectName: "releaseNote" + index
                            Layout.fillWidth: true
                            spacing: 4
                            Text {
                                objectName: "releaseNoteVersion"
                                text: modelData.version
                                font.pixelSize: 14
                                font.bold: true
                                color: window.textColor
                            }
                            Text {
                                objectName: "releaseNoteText"
                                Layout.fillWidth: true
                                text: modelData.lines.join("\n")
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: window.textColor
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }
    }

    AppPopup {
        id: aboutPopup
        objectName: "aboutPopup"
        width: 480
        height: 360

        contentItem: ColumnLayout {
            spacing: 0
            PopupHeader {
                title: qsTr("关于 Ostrilo")
                popup: aboutPopup
                closeObjectName: "aboutPopupClose"
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 25
                spacing: 10

                RowLayout {
                    spacing: 16
                    Rectangle {
                        Layout.preferredWidth: 64
                        Layout.preferredHeight: 64
                        radius: 12
                        color: window.primaryBlue
                        Text {
                            anchors.centerIn: parent
                            text: "CAN"
                            color: "white"
                            font.bold: true
                            font.pixelSize: 20
                        }
                    }
                    ColumnLayout {
                        spacing: 4
                        Text {
                            text: "Ostrilo"
                            font.pixelSize: 18
                            font.bold: true
                            color: window.textColor
                        }
                        Text {
                            objectName: "aboutVersion"
                            text: qsTr("版本: V") + Qt.application.version
                            font.pixelSize: 13
                            color: window.txColor
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    Layout.topMargin: 10
                    Layout.bottomMargin: 10
                    color: window.surfaces.bodySeparator
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("© 2025 Telmaro 版权所有。")
                    font.pixelSize: 13
                    color: window.textColor
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("提供专业、高效的总线分析与硬件控制解决方案。")
                    font.pixelSize: 12
                    color: window.txColor
                    wrapMode: Text.Wrap
                }
                Item { Layout.fillHeight: true }
                // Styled text (which takes the link colour) built from constants only.
                Text {
                    objectName: "aboutWebsite"
                    Layout.fillWidth: true
                    textFormat: Text.StyledText
                    text: qsTr("官方网站：<a href='") + "https://" + window.companyWebsite + "'>"
                          + window.companyWebsite + "</a>"
                    font.pixelSize: 12
                    color: window.textColor
                    linkColor: window.primaryBlue
                    wrapMode: Text.WrapAnywhere
                    onLinkActivated: function (link) { Qt.openUrlExternally(link) }
                }
                Text {
                    objectName: "aboutSupport"
                    Layout.fillWidth: true
                    textFormat: Text.StyledText
                    text: qsTr("技术支持：<a href='mailto:") + window.supportEmail + "'>"
                          + window.supportEmail + "</a>"
                    font.pixelSize: 12
                    color: window.textColor
                    linkColor: window.primaryBlue
                    wrapMode: Text.WrapAnywhere
                    onLinkActivated: function (link) { Qt.openUrlExternally(link) }
                }
            }
        }
    }

    AppPopup {
        id: updatePopup
        objectName: "updatePopup"
        readonly property bool managerPresent: typeof updateManager !== "undefined"
        readonly property bool downloading: managerPresent && updateManager.downloading
        readonly property bool showReleaseNotes: managerPresent
                                                 && UpdateTexts.showReleaseNotes(updateManager.hasNewVersion, downloading)
        // Replaced by every updateMessage and kept across openings.
        property string updateStatusText: qsTr("正在连接服务器获取最新版本信息...")
        width: 360
        height: showReleaseNotes ? 336 : 220

        contentItem: ColumnLayout {
            spacing: 12
            Item { Layout.preferredHeight: 8 }
            Text {
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                text: qsTr("检测上位机更新")
                font.pixelSize: 15
                font.bold: true
                color: window.textColor
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                spacing: 20
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 2
                    Text {
                        text: qsTr("当前版本")
                        font.pixelSize: 11
                        color: window.txColor
                    }
                    Text {
                        objectName: "updateCurrentVersion"
                        text: "V" + Qt.application.version
                        font.pixelSize: 13
                        font.bold: true
                        color: window.textColor
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 2
                    Text {
                        text: qsTr("最新版本")
                        font.pixelSize: 11
                        color: window.txColor
                    }
                    Text {
                        objectName: "updateRemoteVersion"
                        Layout.fillWidth: true
                        text: UpdateTexts.versionOrDash(updatePopup.managerPresent ? updateManager.remoteVersionName : "")
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.bold: true
                        color: window.textColor
                        elide: Text.ElideRight
                    }
                }
            }
            Text {
                objectName: "updateStatusText"
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                text: updatePopup.updateStatusText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: window.txColor
                // Shown whole: a TLS error names its cause at the end, and a long address breaks anywhere.
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            }
            ColumnLayout {
                objectName: "updateReleaseNotes"
                visible: updatePopup.showReleaseNotes
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                spacing: 4
                Text {
                    text: qsTr("更新说明")
                    font.pixelSize: 12
                    font.bold: true
                    color: window.textColor
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 84
                    // The notes wrap to the popup's width instead of widening it.
                    contentWidth: availableWidth
                    TextArea {
                        objectName: "updateReleaseNotesText"
                        readOnly: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 12
                        color: window.textColor
                        text: updatePopup.managerPresent
                              ? UpdateTexts.releaseNotesText(window.english, updateManager.releaseNotesZh,
                                                             updateManager.releaseNotesEn,
                                                             qsTr("服务器未提供此语言的更新说明。"))
                              : ""
                        background: Rectangle {
                            color: window.bgColor
                            radius: 4
                            border.width: 1
                            border.color: window.surfaces.inputBorder
                        }
                    }
                }
            }
            ColumnLayout {
                objectName: "updateDownloadGroup"
                visible: updatePopup.downloading
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                spacing: 4
                ProgressBar {
                    objectName: "updateProgressBar"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 6
                    from: 0
                    to: 100
                    value: updatePopup.managerPresent ? updateManager.downloadProgress : 0
                    background: Rectangle { color: window.surfaces.neutralButton; radius: 3 }
                    contentItem: Item {
                        Rectangle {
                            width: parent.width * (updatePopup.managerPresent ? updateManager.downloadProgress : 0) / 100
                            height: parent.height
                            radius: 3
                            color: window.primaryBlue
                        }
                    }
                }
                Text {
                    objectName: "updateDownloadText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: updatePopup.managerPresent
                          ? UpdateTexts.downloadLine(qsTr("正在下载... "), updateManager.downloadProgress,
                                                     updateManager.downloadSpeed)
                          : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: window.txColor
                }
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.rightMargin: 20
                Layout.bottomMargin: 20
                Layout.alignment: Qt.AlignRight
                spacing: 10
                ShellButton {
                    objectName: "updateNowButton"
                    kind: "green"
                    Layout.preferredWidth: Math.max(90, implicitWidth)
                    Layout.preferredHeight: 32
                    visible: updatePopup.managerPresent && updateManager.hasNewVersion && !updatePopup.downloading
                    text: qsTr("立即更新")
                    onClicked: updateManager.startDownload()
                }
                ShellButton {
                    objectName: "updateCloseButton"
                    kind: "neutral"
                    Layout.preferredWidth: Math.max(80, implicitWidth)
                    Layout.preferredHeight: 32
                    text: updatePopup.downloading ? qsTr("取消下载") : qsTr("关闭")
                    onClicked: {
                        if (updatePopup.downloading)
                            updateManager.cancelDownload()
                        else
                            updatePopup.close()
                    }
                }
            }
        }
    }

    AppPopup {
        id: mcuUpdatePopup
        objectName: "mcuUpdatePopup"
        readonly property bool updaterPresent: typeof mcuUpdater !== "undefined"
        readonly property bool busy: updaterPresent && mcuUpdater.isBusy
        readonly property bool checking: updaterPresent && mcuUpdater.checking
        readonly property var closeButton: UpdateTexts.firmwareCloseButton(busy, updaterPresent && mcuUpdater.canCancel)
        // The firmware updater's last message: shown while an upgrade runs, and while no
        // server version is known (it then says why).
        property string upgradeStatus: ""
        // The last upgrade's outcome, kept until the popup closes or a new check starts.
        property string outcome: ""
        width: 420
        height: 280
        onClosed: outcome = ""

        function statusText() {
            const key = UpdateTexts.firmwareStatusKey(busy, checking,
                                                       updaterPresent ? mcuUpdater.remoteVersion : "",
                                                       updaterPresent ? mcuUpdater.currentVersion : "",
                                                       updaterPresent && mcuUpdater.hasNewMcuVersion,
                                                       outcome, upgradeStatus)
            switch (key) {
            case "upgradeStatus": return upgradeStatus
            case "outcome": return outcome
            case "checking": return qsTr("正在检测版本信息...")
            case "noServerVersion": return qsTr("正在获取服务器版本...")
            case "noDeviceVersion": return qsTr("正在获取 MCU 当前版本...")
            case "newVersion": return qsTr("发现新版本，可进行在线升级。")
            default: return qsTr("当前已是最新版本。")
            }
        }

        contentItem: ColumnLayout {
            spacing: 12
            Item { Layout.preferredHeight: 8 }
            Text {
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                text: qsTr("下位机 (MCU) 固件升级")
                font.pixelSize: 15
                font.bold: true
                color: window.textColor
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                spacing: 0
                Text {
                    text: qsTr("服务器最新版本：")
                    font.pixelSize: 13
                    color: window.txColor
                }
                Text {
                    objectName: "mcuRemoteVersion"
                    Layout.fillWidth: true
                    text: UpdateTexts.versionOrDash(mcuUpdatePopup.updaterPresent ? mcuUpdater.remoteVersion : "")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: window.primaryBlue
                    elide: Text.ElideRight
                }
            }
            RowLayout {
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                spacing: 0
                Text {
                    text: qsTr("当前 MCU 版本：")
                    font.pixelSize: 13
                    color: window.txColor
                }
                Text {
                    objectName: "mcuCurrentVersion"
                    Layout.fillWidth: true
                    text: UpdateTexts.versionOrDash(mcuUpdatePopup.updaterPresent ? mcuUpdater.currentVersion : "")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: window.textColor
                    elide: Text.ElideRight
                }
            }
            Text {
                objectName: "mcuStatusText"
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                text: mcuUpdatePopup.statusText()
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: window.txColor
                wrapMode: Text.Wrap
                lineHeight: 1.3
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            ColumnLayout {
                objectName: "mcuProgressGroup"
                visible: mcuUpdatePopup.busy
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                spacing: 4
                ProgressBar {
                    objectName: "mcuProgressBar"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 6
                    from: 0
                    to: 1
                    value: mcuUpdatePopup.updaterPresent ? mcuUpdater.progress / 100 : 0
                    background: Rectangle { color: window.surfaces.neutralButton; radius: 3 }
                    contentItem: Item {
                        Rectangle {
                            width: parent.width * (mcuUpdatePopup.updaterPresent ? mcuUpdater.progress : 0) / 100
                            height: parent.height
                            radius: 3
                            color: window.primaryBlue
                        }
                    }
                }
                Text {
                    objectName: "mcuProgressText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: (mcuUpdatePopup.updaterPresent ? mcuUpdater.progress : 0) + "%"
                    font.pixelSize: 11
                    color: window.primaryBlue
                }
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.rightMargin: 20
                Layout.bottomMargin: 20
                Layout.alignment: Qt.AlignRight
                spacing: 10
                ShellButton {
                    objectName: "mcuCheckAgainButton"
                    kind: "secondary"
                    Layout.preferredWidth: Math.max(85, implicitWidth)
                    Layout.preferredHeight: 32
                    enabled: !mcuUpdatePopup.checking && !mcuUpdatePopup.busy
                    text: qsTr("🔄 重新检测")
                    onClicked: {
                        mcuUpdatePopup.upgradeStatus = ""
                        mcuUpdatePopup.outcome = ""
                        if (mcuUpdatePopup.updaterPresent) {
                            mcuUpdater.checkMcuUpdate()
                            mcuUpdater.checkMcuVersion()
                        }
                    }
                }
                ShellButton {
                    objectName: "mcuUpgradeButton"
                    kind: "green"
                    Layout.preferredWidth: Math.max(90, implicitWidth)
                    Layout.preferredHeight: 32
                    visible: mcuUpdatePopup.updaterPresent && mcuUpdater.hasNewMcuVersion
                    enabled: !mcuUpdatePopup.busy && !mcuUpdatePopup.checking
                    text: qsTr("⚡ 一键升级")
                    onClicked: {
                        mcuUpdatePopup.outcome = ""
                        mcuUpdatePopup.upgradeStatus = qsTr("正在准备升级...")
                        mcuUpdater.startOnlineUpgrade()
                    }
                }
                ShellButton {
                    objectName: "mcuCloseButton"
                    kind: "neutral"
                    Layout.preferredWidth: Math.max(70, implicitWidth)
                    Layout.preferredHeight: 32
                    enabled: mcuUpdatePopup.closeButton.enabled
                    text: mcuUpdatePopup.closeButton.kind === "cancel" ? qsTr("取消升级")
                        : mcuUpdatePopup.closeButton.kind === "working" ? qsTr("处理中…")
                        : qsTr("关闭")
                    onClicked: {
                        if (mcuUpdatePopup.busy)
                            mcuUpdater.cancelUpgrade()
                        else
                            mcuUpdatePopup.close()
                    }
                }
            }
        }
    }

    // ---- Settings dialog over AppConfig ----

    component SettingsLabel: Text {
        font.pixelSize: 13
        color: window.txColor
        Layout.preferredHeight: 32
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Layout.maximumWidth: 180
    }

    AppPopup {
        id: settingsPopup
        objectName: "settingsPopup"
        width: 500
        height: 480
        // Kept between openings.
        property int currentTab: 0
        readonly property bool windows: Qt.platform.os === "windows"

        // Every opening shows what is stored, so unsaved edits are dropped.
        onAboutToShow: loadFields()

        function loadFields() {
            if (typeof AppConfig === "undefined")
                return
            cacheField.text = String(AppConfig.maxCacheFrames)
            tsFormatCombo.currentIndex = AppConfig.timestampFormat
            traceDisplayCombo.currentIndex = AppConfig.traceDisplayMode
            langCombo.currentIndex = AppConfig.language === 1 ? 1 : 0
            logEnableCheck.checked = AppConfig.logEnabled
            logPathField.text = AppConfig.logPath
            recordPathField.text = AppConfig.recordPath
            recordAutoNameCheck.checked = AppConfig.recordAutoName
            // An automatic name shows as the user writes it; a fixed name is stored as typed.
            recordNameField.text = AppConfig.recordAutoName ? Shell.patternForDisplay(AppConfig.recordNamePattern)
                                                            : AppConfig.recordNamePattern
        }

        function saveAndApply() {
            if (typeof AppConfig === "undefined") {
                close()
                return
            }
            // Read every field first: the language write retranslates the open dialog.
            const cache = Shell.cacheFramesValue(cacheField.text, AppConfig.maxCacheFrames)
            const timestamp = tsFormatCombo.currentIndex
            const language = langCombo.currentIndex
            const logEnabled = logEnableCheck.checked
            const logPath = logPathField.text
            const autoName = recordAutoNameCheck.checked
            const namePattern = autoName ? Shell.patternForQt(recordNameField.text) : recordNameField.text
            const recordPath = recordPathField.text
            const displayMode = traceDisplayCombo.currentIndex
            AppConfig.maxCacheFrames = cache
            AppConfig.timestampFormat = timestamp
            AppConfig.language = language
            AppConfig.logEnabled = logEnabled
            AppConfig.logPath = logPath
            AppConfig.recordAutoName = autoName
            AppConfig.recordNamePattern = namePattern
            AppConfig.recordPath = recordPath
            AppConfig.traceDisplayMode = displayMode
            close()
        }

        function folderPath(url) {
            const path = typeof DialogPath === "undefined" ? "" : DialogPath.localPath(url)
            return path !== "" ? path : UrlPath.urlToPath(url, windows)
        }

        // Non-native on Linux always; on Windows native only in Chinese.
        readonly property int folderDialogOptions: windows && !window.english ? 0 : FolderDialog.DontUseNativeDialog

        FolderDialog {
            id: logFolderDialog
            objectName: "logFolderDialog"
            acceptLabel: qsTr("选择文件夹")
            rejectLabel: qsTr("取消")
            title: qsTr("选择日志保存路径")
            options: settingsPopup.folderDialogOptions
            onAccepted: logPathField.text = settingsPopup.folderPath(selectedFolder)
        }
        FolderDialog {
            id: recordFolderDialog
            objectName: "recordFolderDialog"
            acceptLabel: qsTr("选择文件夹")
            rejectLabel: qsTr("取消")
            title: qsTr("选择默认录制存储路径")
            options: settingsPopup.folderDialogOptions
            onAccepted: recordPathField.text = settingsPopup.folderPath(selectedFolder)
        }

        contentItem: ColumnLayout {
            spacing: 0
            PopupHeader {
                title: qsTr("软件设置")
                popup: settingsPopup
                closeObjectName: "settingsPopupClose"
                titleObjectName: "settingsPopupTitle"
            }

            RowLayout {
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 20
                spacing: 10
                Repeater {
                    model: [QT_TR_NOOP("系统设置"), QT_TR_NOOP("日志设置"), QT_TR_NOOP("录制设置")]
                    delegate: Button {
                        id: tabButton
                        required property int index
                        required property string modelData
                        readonly property bool selected: settingsPopup.currentTab === index
                        objectName: "settingsTab" + index
                        Layout.preferredWidth: 100
                        Layout.preferredHeight: 32
                        hoverEnabled: true
                        text: qsTr(modelData)
                        background: Rectangle {
                            radius: 4
                            color: tabButton.selected ? window.surfaces.selectedTab : "transparent"
                            border.width: tabButton.selected ? 1 : 0
                            border.color: window.surfaces.selectedTabBorder
                        }
                        contentItem: Text {
                            text: tabButton.text
                            font.pixelSize: 13
                            font.bold: tabButton.selected
                            color: tabButton.selected ? window.textColor : window.txColor
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        onClicked: settingsPopup.currentTab = index
                    }
                }
            }

            StackLayout {
                id: settingsStack
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 20
                currentIndex: settingsPopup.currentTab

                GridLayout {
                    objectName: "systemTab"
                    columns: 2
                    rowSpacing: 20
                    columnSpacing: 15

                    SettingsLabel { text: qsTr("最大缓存帧数") }
                    WorkbenchTextField {
                        id: cacheField
                        objectName: "cacheField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        text: "100000"
                    }

                    SettingsLabel { text: qsTr("时间戳格式") }
                    WorkbenchComboBox {
                        id: tsFormatCombo
                        objectName: "tsFormatCombo"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        translationContext: "Main"
                        model: [QT_TR_NOOP("绝对时间 (系统)"), QT_TR_NOOP("相对时间 (启动后)"), QT_TR_NOOP("间隔时间 (Delta)")]
                        // Only a pick by the user writes; loading also moves the index.
                        onActivated: function (index) {
                            if (typeof AppConfig !== "undefined")
                                AppConfig.timestampFormat = index
                        }
                    }

                    SettingsLabel { text: qsTr("报文显示") }
                    WorkbenchComboBox {
                        id: traceDisplayCombo
                        objectName: "traceDisplayCombo"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        translationContext: "Main"
                        model: [QT_TR_NOOP("实时报文"), QT_TR_NOOP("报文聚合")]
                    }

                    SettingsLabel { text: qsTr("语言环境 (Language)") }
                    WorkbenchComboBox {
                        id: langCombo
                        objectName: "langCombo"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        translationContext: "Main"
                        model: [QT_TR_NOOP("简体中文"), "English"]
                    }

                    Item { Layout.columnSpan: 2; Layout.fillHeight: true }
                }

                GridLayout {
                    objectName: "loggingTab"
                    columns: 2
                    rowSpacing: 20
                    columnSpacing: 15

                    SettingsLabel { text: qsTr("实时日志记录") }
                    ThemedCheckBox {
                        id: logEnableCheck
                        objectName: "logEnableCheck"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        text: qsTr("开启后台自动记录运行日志")
                    }

                    SettingsLabel {
                        objectName: "logPathLabel"
                        text: qsTr("默认日志路径")
                        enabled: logEnableCheck.checked
                        opacity: enabled ? 1 : 0.5
                    }
                    RowLayout {
                        id: logPathRow
                        objectName: "logPathRow"
                        Layout.fillWidth: true
                        spacing: 8
                        enabled: logEnableCheck.checked
                        opacity: enabled ? 1 : 0.5
                        WorkbenchTextField {
                            id: logPathField
                            objectName: "logPathField"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 32
                            readOnly: true
                            text: settingsPopup.windows ? "C:/BRIVET_Logs" : "~/BRIVET_Logs"
                        }
                        ShellButton {
                            objectName: "logBrowseButton"
                            kind: "secondary"
                            Layout.preferredWidth: Math.max(60, implicitWidth)
                            Layout.preferredHeight: 32
                            text: qsTr("浏览...")
                            onClicked: logFolderDialog.open()
                        }
                    }

                    Item { Layout.columnSpan: 2; Layout.fillHeight: true }
                }

                GridLayout {
                    objectName: "recordingTab"
                    columns: 2
                    rowSpacing: 20
                    columnSpacing: 15

                    SettingsLabel { text: qsTr("录制文件类型") }
                    WorkbenchTextField {
                        objectName: "recordFormatField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        enabled: false
                        text: qsTr("BRIVET 记录文件 (*.brvt)")
                    }

                    SettingsLabel { text: qsTr("默认存储路径") }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        WorkbenchTextField {
                            id: recordPathField
                            objectName: "recordPathField"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 32
                            readOnly: true
                            text: settingsPopup.windows ? "D:/BRIVET/Records/" : "~/Documents/BRIVET/Records/"
                        }
                        ShellButton {
                            objectName: "recordBrowseButton"
                            kind: "secondary"
                            Layout.preferredWidth: Math.max(60, implicitWidth)
                            Layout.preferredHeight: 32
                            text: qsTr("浏览...")
                            onClicked: recordFolderDialog.open()
                        }
                    }

                    Item { Layout.preferredHeight: 32 }
                    ThemedCheckBox {
                        id: recordAutoNameCheck
                        objectName: "recordAutoNameCheck"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        checked: true
                        text: qsTr("自动生成文件名")
                    }

                    SettingsLabel {
                        objectName: "recordNameLabel"
                        text: recordAutoNameCheck.checked ? qsTr("文件名格式") : qsTr("文件名")
                    }
                    WorkbenchTextField {
                        id: recordNameField
                        objectName: "recordNameField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        text: "CAN_yyyyMMdd_HHmmss"
                    }

                    Item { Layout.columnSpan: 2; Layout.fillHeight: true }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: window.surfaces.headerSeparator
            }
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                RowLayout {
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    ShellButton {
                        objectName: "settingsCancelButton"
                        kind: "secondary"
                        Layout.preferredWidth: Math.max(80, implicitWidth)
                        Layout.preferredHeight: 36
                        text: qsTr("取消")
                        onClicked: settingsPopup.close()
                    }
                    ShellButton {
                        objectName: "settingsSaveButton"
                        kind: "primary"
                        Layout.preferredWidth: Math.max(100, implicitWidth)
                        Layout.preferredHeight: 36
                        text: qsTr("保存应用")
                        onClicked: settingsPopup.saveAndApply()
                    }
                }
            }
        }
    }

    // ---- Trace file dialogs ----

    DataFileDialog {
        id: importDialog
        objectName: "importDialog"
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

    Menu {
        id: traceExportMenu
        objectName: "traceExportMenu"
        onAboutToShow: currentIndex = 0
        background: Rectangle {
            implicitWidth: 180
            color: window.panelColor
            radius: 4
            border.width: 1
            border.color: window.surfaces.popupBorder
        }
        delegate: MenuItem {
            id: exportItem
            hoverEnabled: true
            contentItem: Text {
                text: exportItem.text
                font.pixelSize: 13
                color: window.textColor
                verticalAlignment: Text.AlignVCenter
                leftPadding: 4
            }
            background: Rectangle {
                color: exportItem.highlighted ? window.surfaces.hover : "transparent"
                radius: 4
            }
        }
        Action {
            objectName: "exportFullTrace"
            text: qsTr("完整报文")
            onTriggered: window.openTraceExport(false)
        }
        Action {
            objectName: "exportGroupedResults"
            text: qsTr("当前聚合结果")
            onTriggered: window.openTraceExport(true)
        }
    }
}
