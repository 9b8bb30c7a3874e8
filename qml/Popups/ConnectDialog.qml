import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../palette.js" as Palette
import "../sourcetexts.js" as Texts
import "BitTiming.js" as BitTiming
import "Connect/ConnectAction.js" as ConnectAction
import "Connect/ConnectText.js" as ConnectText

// The "Device Manager" popup: bus mode and bit timings for the adapter's 60 MHz controller,
// connect and disconnect, and the classic and CAN FD bit-rate detections, whose results can
// be filled back into the general settings. All device work goes through "UsbBackend"; the
// popup keeps presentation state only, and what its button does is decided in
// ConnectAction.js.
Popup {
    id: root

    objectName: "connectDialog"

    required property color panelColor
    required property color primaryBlue
    required property color textColor
    required property color successGreen
    required property color txColor

    // ---- Colours ----
    readonly property bool lightTheme: window.currentTheme === 1
    readonly property var themeColors: Palette.lightOrDark(window.currentTheme).connect
    readonly property color inputBgColor: window.bgColor
    readonly property color borderColor: themeColors.borderColor
    readonly property color panelBorderColor: themeColors.panelBorderColor
    readonly property color btnNormalColor: themeColors.btnNormalColor
    readonly property color btnHoverColor: themeColors.btnHoverColor
    readonly property color dimmedLabelColor: themeColors.dimmedText
    readonly property color dangerColor: Palette.fixed.dangerRed
    readonly property color onAccentColor: Palette.fixed.onAccent

    // ---- State ----
    property int currentTab: ConnectAction.generalTab
    readonly property bool backendPresent: typeof UsbBackend !== "undefined" && UsbBackend !== null
    readonly property bool scanning: backendPresent && UsbBackend.baudScanning
    readonly property bool upgrading: typeof mcuUpdater !== "undefined" && mcuUpdater !== null && mcuUpdater.isBusy
    readonly property bool connected: backendPresent && UsbBackend.isConnected
    readonly property string deviceVersion: backendPresent && UsbBackend.deviceVersion ? UsbBackend.deviceVersion : ""
    property int detectedKbps: 0
    property var fdNominal: null
    property var fdData: null
    property int fdTested: 0
    property int fdTotal: 0
    property bool fdCancelling: false
    property string fdMessage: ""
    property string operationMessage: ""
    readonly property int canClockHz: BitTiming.canClockHz

    property bool fdMode: false
    readonly property int channelIndex: general.channelIndex
    readonly property var nominalTiming: general.nominalTiming
    readonly property var dataTiming: general.dataTiming
    readonly property bool validNominal: nominalTiming !== null
    readonly property bool validData: !fdMode || dataTiming !== null

    readonly property alias scanResultModel: scanResultModel
    readonly property alias fdScanModel: fdScanModel
    readonly property var arbitrationInput: general.arbitrationInput
    readonly property var dataInput: general.dataInput

    // Read by tests and by the summary.
    readonly property var actionState: ({ tab: currentTab, connected: connected, scanning: scanning,
                                          upgrading: upgrading, fdCancelling: fdCancelling,
                                          validNominal: validNominal, validData: validData, fdMode: fdMode,
                                          dataBitrate: dataInput.bitrate, fdMessage: fdMessage,
                                          operationMessage: operationMessage })
    readonly property string summaryText: general.summaryText
    readonly property string statusHint: hintText(ConnectAction.hint(actionState))
    readonly property string actionText: actionLabel(ConnectAction.label(actionState))
    readonly property bool actionEnabled: ConnectAction.action(actionState) !== "none"
    readonly property bool actionDanger: currentTab === ConnectAction.generalTab && connected

    width: 480
    height: 560
    modal: true
    focus: true
    padding: 0
    anchors.centerIn: Overlay.overlay

    background: Rectangle {
        color: root.panelColor
        radius: Palette.radius.panel
        border.width: 1
        border.color: root.panelBorderColor
    }

    ListModel { id: scanResultModel }
    ListModel { id: fdScanModel }

    // ---- Texts ----

    function scanText(value) {
        return ConnectText.scanStatus(value)
    }

    function hintText(kind) {
        switch (kind) {
        case "upgrading":
            return qsTr("固件升级中，连接操作暂不可用")
        case "scanning":
            return qsTr("正在识别波特率，请让总线持续发送报文…")
        case "fdMessage":
            return fdMessage
        case "operationMessage":
            return operationMessage
        case "chooseData":
            return qsTr("请选择数据波特率。")
        case "connected":
            return qsTr("设备已连接")
        default:
            return qsTr("设备未连接，可直接识别波特率，无需先连接")
        }
    }

    function actionLabel(kind) {
        switch (kind) {
        case "disconnect":
            return qsTr("断开设备")
        case "connect":
            return qsTr("连接设备")
        case "start":
            return qsTr("开始识别")
        case "cancel":
            return qsTr("取消识别")
        default:
            return qsTr("识别中…")
        }
    }

    // ---- Results ----

    function appendScanResult(baudStr, statusStr) {
        const baud = String(baudStr)
        const status = String(statusStr)
        console.info("[AutoBaud UI] append result; baud=" + baud + " result=" + status + " visible=" + visible
                     + " tab=" + currentTab)
        if (BitTiming.beginsWithDigit(baud))
            scanResultModel.append({ nominal: BitTiming.stripKbps(baud), dataRate: "—", result: status,
                                     confirmed: status === Texts.scanSucceeded })
        else
            operationMessage = scanText(status)
        if (status === Texts.scanSucceeded)
            detectedKbps = BitTiming.leadingInteger(baud)
        scanTab.showLatest()
    }

    function appendFdCandidate(report, matched) {
        fdTotal = Number(report.total) || 0
        const rows = ConnectAction.fdCandidateRows(fdTested, report, matched)
        // The rows keep the language they were made in.
        const results = { confirmed: qsTr("已确认"), unconfirmed: qsTr("未确认组合"),
                          unreported: qsTr("未回报候选速率") }
        for (let i = 0; i < rows.length; ++i) {
            rows[i].result = results[rows[i].result]
            fdScanModel.append(rows[i])
        }
        fdTested = Math.max(fdTested, Number(report.tested) || 0)
        scanTab.showLatest()
    }

    function finishFdScan(report) {
        fdCancelling = false
        fdMessage = ""
        if (report.error !== undefined) {
            fdMessage = String(report.error)
            return
        }
        const outcome = ConnectAction.fdOutcome(report.status)
        const matched = outcome === "matched"
        appendFdCandidate(report, matched)
        if (matched || outcome === "arbitrationOnly")
            fdNominal = report.nominal
        if (matched)
            fdData = report.data
        // A partial result keeps its guidance; only real failures replace it.
        if (outcome === "arbitrationOnly") {
            fdScanModel.append({ nominal: BitTiming.kbpsText(ConnectAction.rateOf(report.nominal)), dataRate: "—",
                                 result: qsTr("仅确认仲裁段"), confirmed: true })
            fdMessage = qsTr("请让对端发送带 BRS 的 CAN FD 报文后重试，或手动选择数据波特率。")
        } else if (outcome === "cancelled") {
            fdMessage = qsTr("识别已取消")
        } else if (outcome === "unconfirmed") {
            fdMessage = qsTr("未确认波特率")
        } else if (outcome === "failed") {
            fdMessage = qsTr("CAN FD 扫描失败（%1）").arg(Number(report.status))
        }
        scanTab.showLatest()
    }

    function applyDetectedBaud() {
        const taken = ConnectAction.fill(currentTab, scanning, fdNominal, detectedKbps)
        if (scanning)
            return
        operationMessage = ""
        if (taken === "fd") {
            fdMode = true
            general.takeFdResult(fdNominal, fdData)
        } else if (taken === "classic") {
            fdMode = false
            general.takeClassicResult(detectedKbps)
        }
        currentTab = ConnectAction.generalTab
    }

    // ---- The action button ----

    // The timing a detection listens with: the chosen one, else 1000 kbit/s at Auto.
    function listenTiming() {
        if (validNominal)
            return { bitrate: arbitrationInput.bitrate, brp: nominalTiming.brp, bs1: nominalTiming.bs1,
                     bs2: nominalTiming.bs2, sjw: arbitrationInput.wireSjw(nominalTiming) }
        const fallback = BitTiming.calculateSamplePoints(1000000)[0]
        return { bitrate: 1000000, brp: fallback.brp, bs1: fallback.bs1, bs2: fallback.bs2, sjw: fallback.sjw }
    }

    function connectDevice() {
        operationMessage = qsTr("正在连接设备…")
        const data = fdMode ? dataTiming : null
        UsbBackend.toggleConnection(fdMode, channelIndex, arbitrationInput.bitrate, nominalTiming.brp,
                                    nominalTiming.bs1, nominalTiming.bs2, arbitrationInput.wireSjw(nominalTiming),
                                    data ? dataInput.bitrate : 0, data ? data.brp : 0, data ? data.bs1 : 0,
                                    data ? data.bs2 : 0, data ? dataInput.wireSjw(data) : 0)
        if (UsbBackend.isConnected)
            close()
    }

    function startFdScan() {
        const listen = listenTiming()
        fdScanModel.clear()
        fdNominal = null
        fdData = null
        fdTested = 0
        fdTotal = 0
        fdMessage = ""
        UsbBackend.startFdBaudScan(channelIndex, listen.bitrate, listen.brp, listen.bs1, listen.bs2, listen.sjw)
    }

    function startCanScan() {
        const listen = listenTiming()
        scanResultModel.clear()
        detectedKbps = 0
        operationMessage = ""
        UsbBackend.startBaudScan(true, channelIndex, listen.bitrate, listen.brp, listen.bs1, listen.bs2, listen.sjw)
    }

    function runAction() {
        if (!backendPresent)
            return
        switch (ConnectAction.action(actionState)) {
        case "disconnect":
            UsbBackend.disconnectDevice()
            break
        case "connect":
            connectDevice()
            break
        case "cancelFdScan":
            fdCancelling = UsbBackend.cancelFdBaudScan()
            fdMessage = fdCancelling ? qsTr("正在取消识别…") : qsTr("取消未确认，等待扫描结果。")
            break
        case "startFdScan":
            startFdScan()
            break
        case "startCanScan":
            startCanScan()
            break
        }
    }

    onAboutToShow: {
        if (!scanning)
            currentTab = ConnectAction.generalTab
    }
    onOpened: operationMessage = ""

    Connections {
        target: root.backendPresent ? UsbBackend : null
        function onFdBaudProgress(report) {
            root.appendFdCandidate(report, false)
        }
        function onFdBaudFinished(report) {
            root.finishFdScan(report)
        }
        function onStatusMessageUpdated(message) {
            if (root.visible)
                root.operationMessage = message
        }
    }

    // ---- Layout ----

    contentItem: ColumnLayout {
        spacing: 0

        ConnectTitleBar {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            textColor: root.textColor
            dangerColor: root.dangerColor
            onAccentColor: root.onAccentColor
            onCloseRequested: root.close()
        }

        ConnectTabBar {
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.leftMargin: 15
            Layout.rightMargin: 15
            currentTab: root.currentTab
            locked: root.scanning
            textColor: root.textColor
            txColor: root.txColor
            borderColor: root.borderColor
            btnNormalColor: root.btnNormalColor
            btnHoverColor: root.btnHoverColor
            onTabChosen: (tab) => root.currentTab = tab
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.preferredHeight: 1
            color: root.panelBorderColor
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: root.currentTab === ConnectAction.generalTab ? 0 : 1

            ConnectGeneralTab {
                id: general

                fdMode: root.fdMode
                deviceVersion: root.deviceVersion
                textColor: root.textColor
                txColor: root.txColor
                primaryBlue: root.primaryBlue
                inputBgColor: root.inputBgColor
                borderColor: root.borderColor
                btnNormalColor: root.btnNormalColor
                btnHoverColor: root.btnHoverColor
                dimmedLabelColor: root.dimmedLabelColor
                onModeChosen: (fd) => root.fdMode = fd
            }

            ConnectScanTab {
                id: scanTab

                readonly property bool fdTab: root.currentTab === ConnectAction.fdScanTab

                results: fdTab ? fdScanModel : scanResultModel
                countText: fdTab ? (root.fdTotal !== 0 ? root.fdTested + " / " + root.fdTotal : "")
                                 : String(scanResultModel.count)
                textColor: root.textColor
                txColor: root.txColor
                primaryBlue: root.primaryBlue
                inputBgColor: root.inputBgColor
                borderColor: root.borderColor
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: root.panelBorderColor
        }

        ConnectFooter {
            id: footer

            Layout.fillWidth: true
            Layout.preferredHeight: neededHeight
            Layout.leftMargin: 15
            Layout.rightMargin: 15
            hintText: root.statusHint
            fillShown: ConnectAction.fill(root.currentTab, false, root.fdNominal, root.detectedKbps) !== "none"
            fillEnabled: !root.scanning && !root.upgrading
            fillText: root.currentTab === ConnectAction.fdScanTab && !root.fdData ? qsTr("仅填入仲裁波特率")
                                                                                 : qsTr("填入基本设置")
            actionText: root.actionText
            actionEnabled: root.actionEnabled
            actionDanger: root.actionDanger
            txColor: root.txColor
            primaryBlue: root.primaryBlue
            dangerColor: root.dangerColor
            onAccentColor: root.onAccentColor
            onCloseRequested: root.close()
            onFillRequested: root.applyDetectedBaud()
            onActionRequested: root.runAction()
        }
    }
}
