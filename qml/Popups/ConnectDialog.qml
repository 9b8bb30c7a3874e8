import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "BitTiming.js" as BitTiming

// The "Device Manager" popup: bus mode and bit timings for the adapter's 60 MHz controller,
// connect and disconnect, and the classic and CAN FD bit-rate detections, whose results can
// be filled back into the general settings. All device work goes through "UsbBackend"; the
// popup keeps presentation state only.
Popup {
    id: root
    objectName: "connectDialog"

    required property color panelColor
    required property color primaryBlue
    required property color textColor
    required property color successGreen
    required property color txColor

    readonly property bool lightTheme: window.currentTheme === 1
    readonly property color inputBgColor: window.bgColor
    readonly property color borderColor: lightTheme ? "#D0D7DE" : "#30363D"
    readonly property color panelBorderColor: lightTheme ? "#D0D7DE" : "#2C313C"
    readonly property color btnNormalColor: lightTheme ? "#EAECEF" : "#21262D"
    readonly property color btnHoverColor: lightTheme ? "#D0D7DE" : "#30363D"

    property int currentTab: 0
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
    readonly property int channelIndex: channelCombo.currentIndex < 0 ? 0 : channelCombo.currentIndex
    readonly property var nominalTiming: entryAt(arbitrationInput.timings, arbitrationSamplePoint.currentIndex)
    readonly property var dataTiming: entryAt(dataInput.timings, dataSamplePoint.currentIndex)
    readonly property bool validNominal: nominalTiming !== null
    readonly property bool validData: !fdMode || dataTiming !== null

    readonly property alias scanResultModel: scanResultModel
    readonly property alias fdScanModel: fdScanModel
    readonly property alias arbitrationInput: arbitrationInput
    readonly property alias dataInput: dataInput

    // Read by tests and by the summary.
    readonly property string summaryText: generalSummary()
    readonly property string statusHint: hintText()
    readonly property string actionText: actionLabel()
    readonly property bool actionEnabled: actionAvailable()
    readonly property bool actionDanger: currentTab === 0 && connected

    width: 480
    height: 560
    modal: true
    focus: true
    padding: 0
    anchors.centerIn: Overlay.overlay

    background: Rectangle {
        color: root.panelColor
        radius: 8
        border.width: 1
        border.color: root.panelBorderColor
    }

    ListModel { id: scanResultModel }
    ListModel { id: fdScanModel }

    // ---- Pure functions (BitTiming.js) and the texts around them ----

    function baudRateBps(baudText, isCustom, maximum) {
        return BitTiming.baudRateBps(baudText, isCustom, maximum)
    }

    function calculateSamplePoints(bps) {
        return BitTiming.calculateSamplePoints(bps)
    }

    function timingList(bps, detected) {
        return BitTiming.timingsFor(bps, detected, qsTr("识别 (%1%)"))
    }

    function entryAt(list, index) {
        return list && index >= 0 && index < list.length ? list[index] : null
    }

    function samplePointText(value) {
        const text = String(value === undefined || value === null ? "" : value)
        if (text.startsWith("自动 ("))
            return qsTr("自动 (") + text.slice(4)
        if (text === "自动")
            return qsTr("自动")
        if (text === "无合适配置")
            return qsTr("无合适配置")
        return text
    }

    function scanText(value) {
        const text = String(value === undefined || value === null ? "" : value)
        const unknown = "未知状态 0x"
        if (text.startsWith(unknown))
            return qsTr("未知状态 0x%1").arg(text.slice(unknown.length))
        return qsTranslate("BaudScanDisplay", text)
    }

    function rateSummary(input) {
        if (input.bitrate > 0)
            return BitTiming.kbpsText(input.bitrate) + " kbit/s"
        if (input.currentIndex < 0)
            return qsTr("待选择")
        return qsTr("请输入大于 0 且不超过 %1 kbit/s 的波特率").arg(input.maximumBps / 1000)
    }

    function comboShownText(combo) {
        return combo.count > 0 ? samplePointText(combo.currentText) : qsTr("无合适配置")
    }

    function generalSummary() {
        let text = qsTr("标准: ") + arbitrationInput.summary + qsTr(" · 采样点 ") + comboShownText(arbitrationSamplePoint)
        if (fdMode)
            text += qsTr("\n数据: ") + dataInput.summary + qsTr(" · 采样点 ") + comboShownText(dataSamplePoint)
        if (deviceVersion.length > 0)
            text += qsTr("\n设备版本: ") + qsTranslate("DeviceInfoDisplay", deviceVersion)
        return text
    }

    function hintText() {
        if (upgrading)
            return qsTr("固件升级中，连接操作暂不可用")
        if (scanning)
            return currentTab === 2 && fdMessage.length > 0 ? fdMessage
                                                              : qsTr("正在识别波特率，请让总线持续发送报文…")
        const own = currentTab === 2 ? fdMessage : operationMessage
        if (own.length > 0)
            return own
        if (currentTab === 0 && fdMode && dataInput.bitrate === 0 && !connected)
            return qsTr("请选择数据波特率。")
        return connected ? qsTr("设备已连接") : qsTr("设备未连接，可直接识别波特率，无需先连接")
    }

    function actionLabel() {
        if (currentTab === 0)
            return connected ? qsTr("断开设备") : qsTr("连接设备")
        if (!scanning)
            return qsTr("开始识别")
        if (currentTab === 2 && !fdCancelling)
            return qsTr("取消识别")
        return qsTr("识别中…")
    }

    function actionAvailable() {
        if (upgrading)
            return false
        if (currentTab === 0)
            return !scanning && (connected || (validNominal && validData))
        if (!scanning)
            return true
        return currentTab === 2 && !fdCancelling
    }

    // ---- Results ----

    function relayoutResults() {
        resultList.forceLayout()
        resultList.positionViewAtEnd()
    }

    function appendScanResult(baudStr, statusStr) {
        const baud = String(baudStr)
        const status = String(statusStr)
        console.info("[AutoBaud UI] append result; baud=" + baud + " result=" + status + " visible=" + visible
                     + " tab=" + currentTab)
        if (BitTiming.beginsWithDigit(baud))
            scanResultModel.append({ nominal: BitTiming.stripKbps(baud), dataRate: "—", result: status,
                                     confirmed: status === "识别成功" })
        else
            operationMessage = scanText(status)
        if (status === "识别成功")
            detectedKbps = BitTiming.leadingInteger(baud)
        relayoutResults()
    }

    function rateOf(timing) {
        return timing && timing.bitrate !== undefined ? Number(timing.bitrate) : 0
    }

    function appendFdCandidate(report, matched) {
        fdTotal = Number(report.total) || 0
        const tested = Number(report.tested) || 0
        const nominalRate = rateOf(report.nominal)
        const dataRate = rateOf(report.data)
        for (let i = fdTested + 1; i <= tested; ++i) {
            const timed = i === tested && nominalRate !== 0 && dataRate !== 0
            let result
            if (timed)
                result = matched ? qsTr("已确认") : qsTr("未确认组合")
            else
                result = qsTr("未回报候选速率")
            fdScanModel.append({ nominal: timed ? BitTiming.kbpsText(nominalRate) : "—",
                                 dataRate: timed ? BitTiming.kbpsText(dataRate) : "—", result: result,
                                 confirmed: matched && timed })
        }
        fdTested = Math.max(fdTested, tested)
        relayoutResults()
    }

    function finishFdScan(report) {
        fdCancelling = false
        fdMessage = ""
        if (report.error !== undefined) {
            fdMessage = String(report.error)
            return
        }
        const status = Number(report.status)
        const matched = status === 0x10
        const partial = status === 0x11
        appendFdCandidate(report, matched)
        if (matched || partial)
            fdNominal = report.nominal
        if (matched)
            fdData = report.data
        if (partial) {
            fdScanModel.append({ nominal: BitTiming.kbpsText(rateOf(report.nominal)), dataRate: "—",
                                 result: qsTr("仅确认仲裁段"), confirmed: true })
            fdMessage = qsTr("请让对端发送带 BRS 的 CAN FD 报文后重试，或手动选择数据波特率。")
        }
        // A partial result keeps its guidance; only real failures replace it.
        if (status === 0x13)
            fdMessage = qsTr("识别已取消")
        else if (status === 0x12)
            fdMessage = qsTr("未确认波特率")
        else if (!matched && !partial)
            fdMessage = qsTr("CAN FD 扫描失败（%1）").arg(status)
        relayoutResults()
    }

    function applyDetectedBaud() {
        if (scanning)
            return
        operationMessage = ""
        if (currentTab === 2 && fdNominal) {
            fdMode = true
            arbitrationInput.setDetected(fdNominal)
            dataInput.setDetected(fdData)
            arbitrationSamplePoint.currentIndex = arbitrationSamplePoint.count > 0 ? 0 : -1
            dataSamplePoint.currentIndex = fdData && dataSamplePoint.count > 0 ? 0 : -1
        } else if (currentTab === 1 && detectedKbps > 0) {
            fdMode = false
            arbitrationInput.detectedTiming = null
            const index = BitTiming.presetIndex(arbitrationInput.presetRates, String(detectedKbps))
            if (index >= 0)
                arbitrationInput.currentIndex = index
            if (validNominal)
                arbitrationSamplePoint.currentIndex = 0
        }
        currentTab = 0
    }

    // ---- The action button ----

    function listenTiming() {
        if (validNominal)
            return { bitrate: arbitrationInput.bitrate, brp: nominalTiming.brp, bs1: nominalTiming.bs1,
                     bs2: nominalTiming.bs2, sjw: arbitrationInput.wireSjw(nominalTiming) }
        const fallback = BitTiming.calculateSamplePoints(1000000)[0]
        return { bitrate: 1000000, brp: fallback.brp, bs1: fallback.bs1, bs2: fallback.bs2, sjw: fallback.sjw }
    }

    function runAction() {
        if (!backendPresent || !actionAvailable())
            return
        if (currentTab === 0) {
            if (connected) {
                UsbBackend.disconnectDevice()
                return
            }
            if (!validNominal || !validData)
                return
            operationMessage = qsTr("正在连接设备…")
            const data = fdMode ? dataTiming : null
            UsbBackend.toggleConnection(fdMode, channelIndex, arbitrationInput.bitrate, nominalTiming.brp,
                                        nominalTiming.bs1, nominalTiming.bs2, arbitrationInput.wireSjw(nominalTiming),
                                        data ? dataInput.bitrate : 0, data ? data.brp : 0, data ? data.bs1 : 0,
                                        data ? data.bs2 : 0, data ? dataInput.wireSjw(data) : 0)
            if (UsbBackend.isConnected)
                close()
            return
        }
        if (scanning) {
            if (currentTab === 2) {
                fdCancelling = UsbBackend.cancelFdBaudScan()
                fdMessage = fdCancelling ? qsTr("正在取消识别…") : qsTr("取消未确认，等待扫描结果。")
            }
            return
        }
        const listen = listenTiming()
        if (currentTab === 2) {
            fdScanModel.clear()
            fdNominal = null
            fdData = null
            fdTested = 0
            fdTotal = 0
            fdMessage = ""
            UsbBackend.startFdBaudScan(channelIndex, listen.bitrate, listen.brp, listen.bs1, listen.bs2, listen.sjw)
        } else {
            scanResultModel.clear()
            detectedKbps = 0
            operationMessage = ""
            UsbBackend.startBaudScan(true, channelIndex, listen.bitrate, listen.brp, listen.bs1, listen.bs2,
                                     listen.sjw)
        }
    }

    // A click checks a radio button itself, so the mode is written back to both.
    onFdModeChanged: {
        canModeRadio.checked = !fdMode
        canFdModeRadio.checked = fdMode
    }

    onAboutToShow: {
        if (!scanning)
            currentTab = 0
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

    // ---- Pieces ----

    // A preset combo and, for "自定义…", a field for any rate in kbit/s.
    component BaudRateInput: RowLayout {
        id: input

        required property var dialog
        required property var presetRates
        required property int maximumBps
        property alias currentIndex: presetCombo.currentIndex
        property alias selectorName: presetCombo.objectName
        property alias inputName: customField.objectName
        property alias customText: customField.text
        readonly property bool custom: presetCombo.currentIndex === presetRates.length
        readonly property string rateText: custom ? customField.text
                                                  : (currentIndex >= 0 && currentIndex < presetRates.length
                                                     ? presetRates[currentIndex] : "")
        readonly property int bitrate: dialog.baudRateBps(rateText, custom, maximumBps)
        property var detectedTiming: null
        readonly property var timings: dialog.timingList(bitrate, detectedTiming)
        readonly property string summary: dialog.rateSummary(input)

        function setDetected(timing) {
            detectedTiming = timing ? timing : null
            if (!timing) {
                presetCombo.currentIndex = -1
                return
            }
            const text = BitTiming.kbpsText(Number(timing.bitrate))
            const index = BitTiming.presetIndex(presetRates, text)
            if (index >= 0) {
                presetCombo.currentIndex = index
            } else {
                customField.text = text
                presetCombo.currentIndex = presetRates.length
            }
        }

        function wireSjw(timing) {
            return BitTiming.wireSjw(timing, custom)
        }

        spacing: 8

        WorkbenchComboBox {
            id: presetCombo

            Layout.fillWidth: true
            Layout.preferredHeight: 30
            translationContext: "ConnectDialog"
            model: input.presetRates.concat([QT_TRANSLATE_NOOP("ConnectDialog", "自定义…")])
            displayText: currentIndex < 0 ? qsTranslate("ConnectDialog", "请选择数据波特率")
                                          : optionLabel(currentText)
            onActivated: {
                input.detectedTiming = null
                if (input.custom)
                    customField.forceActiveFocus()
            }
        }

        WorkbenchTextField {
            id: customField

            Layout.preferredWidth: 110
            Layout.preferredHeight: 30
            visible: input.custom
            maximumLength: 8
            placeholderText: qsTranslate("ConnectDialog", "输入 kbit/s")
            validator: RegularExpressionValidator { regularExpression: /[0-9]*(\.[0-9]{0,3})?/ }
        }
    }

    // A sample-point list; an empty one reads "无合适配置" and cannot be opened.
    component SamplePointCombo: WorkbenchComboBox {
        id: combo

        required property var dialog
        required property var timings

        Layout.fillWidth: true
        Layout.preferredHeight: 30
        model: timings
        textRole: "text"
        enabled: count > 0
        displayText: count > 0 ? dialog.samplePointText(currentText) : qsTranslate("ConnectDialog", "无合适配置")
        // The first entry (detected, else Auto) each time the list changes.
        onModelChanged: currentIndex = count > 0 ? 0 : -1
        Component.onCompleted: currentIndex = count > 0 ? 0 : -1
        delegate: ItemDelegate {
            id: row

            required property var modelData
            required property int index

            width: combo.width
            height: 30
            highlighted: combo.highlightedIndex === index
            contentItem: Text {
                text: combo.dialog.samplePointText(row.modelData.text)
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.bold: combo.currentIndex === row.index
                color: window.textColor
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                radius: 4
                color: row.highlighted ? combo.dialog.btnNormalColor : "transparent"
            }
        }
    }

    component FieldLabel: Text {
        property bool dimmed: false

        // Longer English labels widen the label column rather than being cut.
        Layout.preferredWidth: Math.max(130, implicitWidth)
        Layout.preferredHeight: 30
        textFormat: Text.PlainText
        font.pixelSize: 12
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        // Outside CAN FD mode the data labels are dimmed.
        color: dimmed ? (window.currentTheme === 1 ? "#A9B2BD" : "#484F58") : window.textColor
    }

    component DialogTab: Button {
        id: tab

        required property var dialog
        required property int tabIndex

        // As wide as its bold label, so selecting a tab never moves the others.
        implicitWidth: boldLabel.advanceWidth + 20
        implicitHeight: 32
        hoverEnabled: true
        enabled: !dialog.scanning

        TextMetrics {
            id: boldLabel

            font.pixelSize: 12
            font.bold: true
            text: tab.text
        }
        onClicked: dialog.currentTab = tabIndex
        contentItem: Text {
            text: tab.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: tab.dialog.currentTab === tab.tabIndex
            color: tab.enabled || tab.dialog.currentTab === tab.tabIndex ? window.textColor : window.txColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 4
            color: tab.dialog.currentTab === tab.tabIndex ? tab.dialog.btnNormalColor
                                                          : (tab.hovered && tab.enabled ? tab.dialog.btnHoverColor
                                                                                        : "transparent")
            border.width: tab.dialog.currentTab === tab.tabIndex ? 1 : 0
            border.color: tab.dialog.borderColor
        }
    }

    component ModeRadio: RadioButton {
        id: radio

        required property var dialog

        spacing: 6
        padding: 0
        indicator: Rectangle {
            x: radio.leftPadding
            y: (radio.height - height) / 2
            implicitWidth: 16
            implicitHeight: 16
            radius: 8
            color: "transparent"
            border.width: 1.5
            border.color: radio.checked ? radio.dialog.primaryBlue : window.txColor
            Rectangle {
                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                color: radio.dialog.primaryBlue
                visible: radio.checked
            }
        }
        contentItem: Text {
            leftPadding: radio.indicator.width + radio.spacing
            text: radio.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: window.textColor
            verticalAlignment: Text.AlignVCenter
        }
    }

    component ResultCell: Text {
        property bool strong: false

        Layout.fillWidth: true
        Layout.preferredWidth: 1
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.bold: strong
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }

    // ---- Layout ----

    contentItem: ColumnLayout {
        spacing: 0

        // Title bar
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 48

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("设备管理")
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.bold: true
                color: root.textColor
            }

            Button {
                id: titleClose

                objectName: "connectDialogCloseButton"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                hoverEnabled: true
                onClicked: root.close()
                contentItem: Text {
                    text: "✕"
                    font.pixelSize: 14
                    color: titleClose.hovered ? "#FFFFFF" : root.textColor
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 4
                    color: titleClose.hovered ? "#E81123" : "transparent"
                }
            }
        }

        // Tabs
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.leftMargin: 15
            Layout.rightMargin: 15
            spacing: 10

            DialogTab {
                objectName: "connectTabGeneral"
                dialog: root
                tabIndex: 0
                Layout.preferredWidth: Math.max(100, implicitWidth)
                text: qsTr("基本设置")
            }
            DialogTab {
                objectName: "connectTabCanScan"
                dialog: root
                tabIndex: 1
                Layout.preferredWidth: Math.max(128, implicitWidth)
                text: qsTr("CAN 波特率检测")
            }
            DialogTab {
                objectName: "connectTabFdScan"
                dialog: root
                tabIndex: 2
                Layout.preferredWidth: Math.max(128, implicitWidth)
                text: qsTr("CAN FD 波特率检测")
            }
            Item { Layout.fillWidth: true }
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
            currentIndex: root.currentTab === 0 ? 0 : 1

            // General
            ColumnLayout {
                spacing: 8

                GridLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    columns: 2
                    columnSpacing: 10
                    rowSpacing: 8

                    FieldLabel { text: qsTr("设备与通道") }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6

                        WorkbenchComboBox {
                            id: deviceCombo

                            objectName: "deviceCombo"
                            Layout.fillWidth: true
                            Layout.minimumWidth: 80
                            model: ["BRIVET-I"]
                        }
                        Button {
                            id: refreshButton

                            objectName: "refreshDevices"
                            Layout.preferredWidth: 30
                            Layout.preferredHeight: 30
                            hoverEnabled: true
                            onClicked: console.log(qsTr("刷新设备列表"))
                            contentItem: Text {
                                text: "⟳"
                                font.pixelSize: 15
                                color: root.textColor
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                radius: 4
                                color: refreshButton.hovered ? root.btnHoverColor : root.btnNormalColor
                                border.width: 1
                                border.color: root.borderColor
                            }
                        }
                        Text {
                            text: qsTr("通道")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: root.textColor
                        }
                        WorkbenchComboBox {
                            id: channelCombo

                            objectName: "channelCombo"
                            Layout.preferredWidth: 96
                            translationContext: "ConnectDialog"
                            model: [QT_TRANSLATE_NOOP("ConnectDialog", "通道 1")]
                        }
                    }

                    FieldLabel { text: qsTr("通信模式") }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 30
                        spacing: 20

                        ModeRadio {
                            id: canModeRadio

                            objectName: "canModeRadio"
                            dialog: root
                            text: qsTr("CAN 模式")
                            checked: true
                            onToggled: if (checked) root.fdMode = false
                        }
                        ModeRadio {
                            id: canFdModeRadio

                            objectName: "canFdModeRadio"
                            dialog: root
                            text: qsTr("CAN-FD 模式")
                            onToggled: if (checked) root.fdMode = true
                        }
                        Item { Layout.fillWidth: true }
                    }

                    FieldLabel { text: qsTr("仲裁波特率 (Kbit/s)") }
                    BaudRateInput {
                        id: arbitrationInput

                        Layout.fillWidth: true
                        dialog: root
                        selectorName: "arbitrationBaud"
                        inputName: "customArbitrationBaud"
                        presetRates: ["1000", "800", "666", "600", "500", "400", "300", "250", "200", "150", "125",
                                      "100", "80", "50", "40", "20", "10", "5"]
                        maximumBps: 1000000
                        currentIndex: 0
                    }

                    FieldLabel { text: qsTr("仲裁采样点") }
                    SamplePointCombo {
                        id: arbitrationSamplePoint

                        objectName: "comboSamplePoint"
                        dialog: root
                        timings: arbitrationInput.timings
                    }

                    FieldLabel {
                        text: qsTr("数据波特率 (Kbit/s)")
                        dimmed: !root.fdMode
                    }
                    BaudRateInput {
                        id: dataInput

                        Layout.fillWidth: true
                        dialog: root
                        selectorName: "dataBaud"
                        inputName: "customDataBaud"
                        presetRates: ["1000", "2000", "4000", "5000"]
                        maximumBps: 5000000
                        currentIndex: 1
                        enabled: root.fdMode
                        opacity: root.fdMode ? 1 : 0.5
                    }

                    FieldLabel {
                        text: qsTr("数据采样点")
                        dimmed: !root.fdMode
                    }
                    SamplePointCombo {
                        id: dataSamplePoint

                        objectName: "comboDataSamplePoint"
                        dialog: root
                        timings: dataInput.timings
                        enabled: root.fdMode && count > 0
                        opacity: root.fdMode ? 1 : 0.5
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: 120
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    Layout.bottomMargin: 4
                    radius: 6
                    color: root.inputBgColor
                    border.width: 1
                    border.color: root.borderColor

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 6

                        Text {
                            text: qsTr("配置摘要")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.bold: true
                            color: root.textColor
                        }
                        Text {
                            objectName: "connectionSummary"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            text: root.summaryText
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            lineHeight: 1.2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            color: root.txColor
                        }
                    }
                }
            }

            // Detection tabs
            ColumnLayout {
                spacing: 8

                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    text: qsTr("静默监听 · 请让对端持续发送报文")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    color: root.txColor
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15

                    Text {
                        Layout.fillWidth: true
                        text: qsTr("已测试的波特率")
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.bold: true
                        color: root.textColor
                    }
                    Text {
                        objectName: "scanCount"
                        text: root.currentTab === 2 ? (root.fdTotal !== 0 ? root.fdTested + " / " + root.fdTotal : "")
                                                    : String(scanResultModel.count)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: root.txColor
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    Layout.bottomMargin: 4
                    radius: 6
                    color: root.inputBgColor
                    border.width: 1
                    border.color: root.borderColor
                    clip: true

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 1
                        spacing: 0

                        RowLayout {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 32
                            spacing: 0

                            ResultCell { text: qsTr("仲裁段 (kbit/s)"); strong: true; color: root.txColor }
                            ResultCell { text: qsTr("数据段 (kbit/s)"); strong: true; color: root.txColor }
                            ResultCell { text: qsTr("检测状态"); strong: true; color: root.txColor }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            color: root.borderColor
                        }
                        ListView {
                            id: resultList

                            objectName: "scanResultList"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            model: root.currentTab === 2 ? fdScanModel : scanResultModel
                            boundsBehavior: Flickable.StopAtBounds
                            ScrollBar.vertical: WorkbenchScrollBar {}

                            delegate: Rectangle {
                                id: resultRow

                                required property int index
                                required property string nominal
                                required property string dataRate
                                required property string result
                                required property bool confirmed

                                width: ListView.view.width
                                height: Math.max(36, rowCells.implicitHeight + 8)
                                color: confirmed ? Qt.rgba(root.primaryBlue.r, root.primaryBlue.g, root.primaryBlue.b,
                                                           0.13)
                                                 : "transparent"

                                RowLayout {
                                    id: rowCells

                                    anchors.fill: parent
                                    spacing: 0

                                    ResultCell {
                                        text: resultRow.nominal
                                        strong: resultRow.confirmed
                                        color: resultRow.confirmed ? root.primaryBlue : root.textColor
                                    }
                                    ResultCell {
                                        text: resultRow.dataRate
                                        strong: resultRow.confirmed
                                        color: resultRow.confirmed ? root.primaryBlue : root.textColor
                                    }
                                    ResultCell {
                                        objectName: "scanResultText"
                                        text: root.scanText(resultRow.result)
                                        strong: resultRow.confirmed
                                        color: resultRow.confirmed ? root.primaryBlue : root.textColor
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // Footer
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: root.panelBorderColor
        }
        // The hint stands beside the buttons, or on a line of its own above them when it would
        // need more than two lines there.
        GridLayout {
            id: footer

            readonly property real hintRoom: width - closeButton.width - (fillButton.visible ? fillButton.width
                                                                                           + columnSpacing : 0)
                                             - actionButton.width - 2 * columnSpacing
            readonly property bool stacked: hintMetrics.advanceWidth > 2 * hintRoom

            Layout.fillWidth: true
            Layout.preferredHeight: stacked ? hint.implicitHeight + 32 + rowSpacing + 24 : 76
            Layout.leftMargin: 15
            Layout.rightMargin: 15
            columns: 4
            columnSpacing: 12
            rowSpacing: 8

            TextMetrics {
                id: hintMetrics

                font: hint.font
                text: hint.text
            }

            Text {
                id: hint

                objectName: "connectionStatusHint"
                Layout.row: 0
                Layout.column: 0
                Layout.columnSpan: footer.stacked ? 4 : 1
                Layout.fillWidth: true
                Layout.fillHeight: !footer.stacked
                text: root.statusHint
                textFormat: Text.PlainText
                font.pixelSize: 12
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignVCenter
                color: root.txColor
            }

            Item {
                Layout.row: 1
                Layout.column: 0
                Layout.fillWidth: true
                visible: footer.stacked
            }

            WorkbenchButton {
                id: closeButton

                objectName: "closeDeviceDialog"
                Layout.row: footer.stacked ? 1 : 0
                Layout.column: 1
                Layout.preferredWidth: Math.max(65, implicitWidth)
                Layout.preferredHeight: 32
                text: qsTr("关闭")
                onClicked: root.close()
            }

            WorkbenchButton {
                id: fillButton

                objectName: "fillDetectedBaud"
                Layout.row: footer.stacked ? 1 : 0
                Layout.column: 2
                Layout.preferredHeight: 32
                visible: (root.currentTab === 1 && root.detectedKbps > 0) || (root.currentTab === 2 && !!root.fdNominal)
                enabled: !root.scanning && !root.upgrading
                text: root.currentTab === 2 && !root.fdData ? qsTr("仅填入仲裁波特率") : qsTr("填入基本设置")
                onClicked: root.applyDetectedBaud()
            }

            Button {
                id: actionButton

                objectName: "connectionAction"
                Layout.row: footer.stacked ? 1 : 0
                Layout.column: 3
                Layout.preferredWidth: Math.max(100, implicitContentWidth + 24)
                Layout.preferredHeight: 32
                enabled: root.actionEnabled
                text: root.actionText
                onClicked: root.runAction()
                contentItem: Text {
                    text: actionButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.bold: true
                    color: "#FFFFFF"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: 4
                    color: root.actionDanger ? "#E81123" : root.primaryBlue
                    opacity: actionButton.enabled ? 1 : 0.5
                }
            }
        }
    }
}
