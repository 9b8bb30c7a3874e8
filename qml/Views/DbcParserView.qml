import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Dialogs
import brivet
import brivet.dbc
import "dbcpage.js" as Page

// Page 1: loads a DBC file into DbcBackend, lists its messages with a search and expandable
// signal rows, shows the decoded rows of received frames in a capped receive window, saves
// that window as CSV and runs the manager's send schedule over a send list. The page holds
// no decoding or sending logic: it chooses what is shown, checks a start and reports.
Item {
    id: root
    objectName: "dbcParserView"

    required property color panelColor
    required property color txColor
    required property color successGreen

    signal statusMessage(string message)

    readonly property bool compactLayout: width < 900
    readonly property int frameColumnSpacing: compactLayout ? 7 : 10
    property var allMessages: []
    property string lastStatusMessage: ""
    readonly property string statusText: lastStatusMessage !== "" ? lastStatusMessage
        : DbcBackend.sending ? qsTr("正在发送 DBC 消息…")
        : DbcBackend.loaded ? qsTr("已加载：") + DbcBackend.fileName
        : qsTr("请加载 DBC 文件")
    property int menuIndex: -1
    property var expandedIds: ({})
    property real messageNameWidth: 90
    property real messageIdWidth: 90
    property real messageDlcWidth: 38
    property real signalNameWidth: 180
    property bool hasExpandedSignals: false
    property bool receiveScrollPending: false
    readonly property real idColumnX: messageNameWidth
    readonly property real dlcColumnX: idColumnX + messageIdWidth
    readonly property real commentColumnX: dlcColumnX + messageDlcWidth

    readonly property bool sending: DbcBackend.sending
    readonly property string monoFamily: Qt.platform.os === "windows" ? "Consolas" : "DejaVu Sans Mono"

    // Neutral colours: light in theme 1, dark otherwise.
    readonly property bool lightTheme: window.currentTheme === 1
    readonly property color textColor: window.textColor
    readonly property color borderColor: lightTheme ? "#D0D7DE" : "#30363D"
    readonly property color guideColor: lightTheme ? "#D8DEE4" : "#3A4048"
    readonly property color buttonFace: lightTheme ? "#F6F8FA" : "#21262D"
    readonly property color buttonHover: lightTheme ? "#EAEEF2" : "#30363D"
    readonly property color zebraColor: lightTheme ? "#F6F8FA" : Qt.rgba(1, 1, 1, 0.035)
    readonly property color hoverColor: lightTheme ? "#EAF2FE" : Qt.rgba(0.18, 0.5, 0.97, 0.14)
    readonly property color dangerColor: "#F85149"

    // ---- Functions ----

    function report(message) {
        lastStatusMessage = message
        statusMessage(message)
    }

    function reloadMessages() {
        expandedIds = {}
        allMessages = DbcBackend.messages()
        sendModel.clear()
        receiveModel.clear()
        filterMessages()
    }

    function filterMessages() {
        messageModel.clear()
        const query = Page.normalizedQuery(searchField.text)
        const rows = []
        for (let i = 0; i < allMessages.length; ++i) {
            const m = allMessages[i]
            if (!Page.messageMatches(m, query))
                continue
            rows.push({ id: m.id, name: m.name, idHex: m.idHex, dlc: m.dlc, comment: m.comment,
                        isExtended: m.isExtended, expanded: expandedIds[String(m.id)] === true })
        }
        if (rows.length > 0)
            messageModel.append(rows)
        updateColumnWidths()
    }

    function measure(metrics, text) {
        metrics.text = text
        return metrics.advanceWidth
    }

    function updateColumnWidths() {
        let nameWidth = measure(uiMetrics, qsTr("信号名称")) + 34
        let idWidth = measure(uiMetrics, "ID(Hex)") + 12
        let dlcWidth = measure(uiMetrics, "DLC") + 12
        let signalWidth = 0
        let expandedSignals = false
        for (let i = 0; i < messageModel.count; ++i) {
            const m = messageModel.get(i)
            nameWidth = Math.max(nameWidth, measure(uiMetrics, m.name) + 34)
            idWidth = Math.max(idWidth, measure(monoMetrics, m.idHex) + 12)
            dlcWidth = Math.max(dlcWidth, measure(uiMetrics, String(m.dlc)) + 12)
            if (!m.expanded)
                continue
            const sigs = DbcBackend.signalMap(m.id)
            for (let j = 0; j < sigs.length; ++j) {
                signalWidth = Math.max(signalWidth, measure(uiMetrics, sigs[j].name) + 42)
                expandedSignals = true
            }
        }
        const w = Page.fittedWidths(nameWidth, idWidth, dlcWidth, signalWidth)
        messageNameWidth = w.name
        messageIdWidth = w.id
        messageDlcWidth = w.dlc
        signalNameWidth = w.signalName
        hasExpandedSignals = expandedSignals
    }

    function toggleMessage(index) {
        if (index < 0 || index >= messageModel.count)
            return
        const m = messageModel.get(index)
        const flag = !m.expanded
        const ids = Object.assign({}, expandedIds)
        ids[String(m.id)] = flag
        expandedIds = ids
        messageModel.setProperty(index, "expanded", flag)
        updateColumnWidths()
    }

    function addMessage(index) {
        if (sending || index < 0 || index >= messageModel.count)
            return
        const m = messageModel.get(index)
        if (!Page.dlcSupported(m.dlc)) {
            report(qsTr("不支持该消息的数据长度"))
            return
        }
        for (let i = 0; i < sendModel.count; ++i) {
            if (sendModel.get(i).id === m.id) {
                report(qsTr("该消息已在发送列表中"))
                return
            }
        }
        sendModel.append({ id: m.id, name: m.name, idHex: m.idHex, dlc: m.dlc, isExtended: m.isExtended,
                           comment: m.comment, data: Page.initialData(m.dlc), selected: true })
        report(qsTr("已添加发送消息：") + m.name)
    }

    function startSend(all) {
        root.forceActiveFocus()
        if (!UsbBackend.isConnected) {
            report(qsTr("请先连接 CAN 设备"))
            return
        }
        const fd = busSelector.currentIndex === 1
        if (fd !== UsbBackend.isCanFd) {
            report(qsTr("所选总线与设备连接模式不一致，请修改总线选择或重新连接设备"))
            return
        }
        if (!frameInterval.acceptableInput || !cycleInterval.acceptableInput || !cycleCount.acceptableInput) {
            report(qsTr("帧间隔、循环间隔和循环次数必须为大于 0 的整数"))
            return
        }
        const listRows = []
        for (let i = 0; i < sendModel.count; ++i)
            listRows.push(sendModel.get(i))
        const built = Page.buildSendRows(listRows, all, fd)
        if (built.error === "classic") {
            report(qsTr("经典 CAN 的数据长度不能超过 8 字节"))
            return
        }
        if (built.error === "fd") {
            report(qsTr("CAN-FD 数据长度必须为 0–8、12、16、20、24、32、48 或 64 字节"))
            return
        }
        if (DbcBackend.startSending(built.rows, parseInt(frameInterval.text, 10), parseInt(cycleInterval.text, 10),
                                    parseInt(cycleCount.text, 10)))
            report(qsTr("正在发送 DBC 消息…"))
    }

    function stopSend() {
        DbcBackend.stopSending()
        report(qsTr("DBC 发送调度已停止"))
    }

    function scrollReceiveToEnd() {
        receiveScrollPending = false
        receiveListView.positionViewAtEnd()
    }

    // The newest row is brought into view once per drawn frame, however many batches came
    // since the last one, and not at all while the page is hidden: a scroll lays the rows
    // out at once, which nobody sees more often than the window draws. Shown again, the
    // page's first frame starts at the end.
    Connections {
        target: root.Window.window
        enabled: root.receiveScrollPending && root.visible
        function onAfterAnimating() { root.scrollReceiveToEnd() }
    }

    function savedRows() {
        return receiveModel.rows()
    }

    function saveTo(url) {
        DbcBackend.saveReceived(url, savedRows())
    }

    function loadFrom(url) {
        DbcBackend.loadDbc(String(url))
    }

    Component.onCompleted: reloadMessages()

    Connections {
        target: DbcBackend
        function onDbcLoaded() {
            root.reloadMessages()
            root.report(qsTr("已加载：") + DbcBackend.fileName)
        }
        function onDbcCleared() { root.reloadMessages() }
        function onOperationMessage(message) { root.report(message) }
    }

    Connections {
        target: UsbBackend
        function onConnectionStateChanged(connected) {
            // A new connection ends the report of the last one.
            if (connected) {
                root.lastStatusMessage = ""
                return
            }
            // QML handlers of a signal run before its C++ receivers, so the start-up stop
            // may not have happened yet; the report must follow the stop.
            if (DbcBackend.sending)
                DbcBackend.stopSending()
            root.report(qsTr("设备已断开，DBC 发送已停止"))
        }
    }

    Connections {
        target: window
        function onEnglishChanged() {
            root.lastStatusMessage = ""
            root.updateColumnWidths()
            // The catalogue is swapped after the language flag; measure again once it is.
            Qt.callLater(root.updateColumnWidths)
        }
    }

    ListModel { id: messageModel; objectName: "messageModel" }
    ListModel { id: sendModel; objectName: "sendModel" }
    // Fed by the manager's batches in C++ (capped, one insertion and at most one removal per
    // batch); the page only follows the end.
    DbcReceiveModel {
        id: receiveModel
        objectName: "receiveModel"
        source: DbcBackend
        config: AppConfig
        onRowsAppended: root.receiveScrollPending = true
    }

    TextMetrics { id: uiMetrics; font.pixelSize: 12 }
    TextMetrics { id: monoMetrics; font.pixelSize: 12; font.family: root.monoFamily }
    TextMetrics { id: timeMetrics; font.pixelSize: 12; text: "99999999999" }
    FontMetrics { id: uiFontMetrics; font.pixelSize: 12 }

    // ---- Drawing pieces ----

    // A vertical dashed guide: 1 px wide, 2 px drawn in every 5 px.
    component DashedGuide: Canvas {
        property color lineColor: root.guideColor
        width: 1
        onHeightChanged: requestPaint()
        onLineColorChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.clearRect(0, 0, width, height)
            ctx.fillStyle = lineColor
            for (let y = 0; y < height; y += 5)
                ctx.fillRect(0, y, 1, Math.min(2, height - y))
        }
    }

    component Chevron: Canvas {
        property bool expanded: false
        property color lineColor: root.txColor
        width: 12
        height: 12
        onExpandedChanged: requestPaint()
        onLineColorChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.clearRect(0, 0, width, height)
            ctx.strokeStyle = lineColor
            ctx.lineWidth = 1.5
            ctx.beginPath()
            if (expanded) {
                ctx.moveTo(2, 4); ctx.lineTo(6, 8); ctx.lineTo(10, 4)
            } else {
                ctx.moveTo(4, 2); ctx.lineTo(8, 6); ctx.lineTo(4, 10)
            }
            ctx.stroke()
        }
    }

    component PageButton: Button {
        id: pageButton
        property bool primary: false
        property bool stop: false
        implicitHeight: 30
        font.pixelSize: 12
        font.bold: primary
        hoverEnabled: true
        contentItem: Text {
            text: pageButton.text
            font: pageButton.font
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: pageButton.primary ? (pageButton.enabled ? "white" : root.txColor)
                 : !pageButton.enabled ? root.txColor
                 : pageButton.stop && pageButton.hovered ? root.dangerColor : root.textColor
        }
        background: Rectangle {
            radius: 5
            color: pageButton.primary ? (pageButton.enabled ? (pageButton.hovered ? Qt.lighter(window.primaryBlue, 1.12)
                                                                                  : window.primaryBlue)
                                                            : root.buttonFace)
                 : pageButton.hovered && pageButton.enabled ? root.buttonHover : root.buttonFace
            border.width: 1
            border.color: pageButton.stop && pageButton.hovered && pageButton.enabled ? root.dangerColor
                        : pageButton.primary && pageButton.enabled ? window.primaryBlue : root.borderColor
            opacity: pageButton.enabled ? 1 : 0.6
        }
    }

    component NumberField: TextField {
        id: numberField
        font.family: root.monoFamily
        font.pixelSize: 12
        color: root.textColor
        selectByMouse: true
        implicitHeight: 28
        leftPadding: 6
        rightPadding: 6
        enabled: !root.sending
        validator: IntValidator { bottom: 1; top: 2147483647 }
        background: Rectangle {
            radius: 4
            color: window.bgColor
            border.width: 1
            border.color: numberField.activeFocus ? window.primaryBlue
                        : numberField.acceptableInput ? root.borderColor : root.dangerColor
            opacity: numberField.enabled ? 1 : 0.6
        }
    }

    component Label12: Text {
        font.pixelSize: 12
        color: root.textColor
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
    }

    // A header cell of the receive and send windows: at least its text + 2 px, at most its
    // preferred width; the last column has no upper bound.
    component HeaderCell: Item {
        property alias text: headerLabel.text
        property real preferred: 60
        property bool last: false
        // The widest value the column must show whole (0: only its header counts).
        property real content: 0
        readonly property real minimumWidth: Math.max(headerLabel.implicitWidth + 2, content)
        Layout.fillHeight: true
        Layout.preferredWidth: preferred
        Layout.minimumWidth: minimumWidth
        Layout.maximumWidth: last ? Number.POSITIVE_INFINITY : Math.max(minimumWidth, preferred)
        Layout.fillWidth: true
        Text {
            id: headerLabel
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            font.pixelSize: 12
            color: root.txColor
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
    }

    component GroupPanel: Rectangle {
        property alias title: groupTitle.text
        default property alias content: groupBody.data
        color: root.panelColor
        radius: 8
        border.width: 1
        border.color: root.borderColor
        Text {
            id: groupTitle
            x: 10
            y: 6
            // A long English title takes a second line rather than run past the border.
            width: parent.width - 2 * x
            wrapMode: Text.Wrap
            font.pixelSize: 13
            font.bold: true
            color: root.textColor
            textFormat: Text.PlainText
        }
        Item {
            id: groupBody
            anchors.fill: parent
            anchors.topMargin: Math.max(28, groupTitle.y + groupTitle.height + 5)
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            anchors.bottomMargin: 6
            clip: true
        }
    }

    // ---- Layout ----

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 5
        spacing: 8

        // Title row
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("DBC 解析器工作台")
                font.pixelSize: 15
                font.bold: true
                color: root.textColor
                textFormat: Text.PlainText
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: root.borderColor
            }
        }

        // Toolbar
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 46
            radius: 8
            color: root.panelColor
            border.width: 1
            border.color: root.borderColor

            RowLayout {
                anchors.fill: parent
                anchors.margins: 8
                spacing: 8

                PageButton {
                    id: loadButton
                    objectName: "loadButton"
                    text: qsTr("加载 DBC")
                    Layout.preferredWidth: 100
                    enabled: !root.sending
                    onClicked: loadDialog.open()
                }
                Label12 { text: "DBC:"; color: root.txColor }
                Label12 {
                    id: fileLabel
                    objectName: "fileLabel"
                    text: DbcBackend.loaded ? DbcBackend.fileName : qsTr("未加载")
                    elide: Text.ElideMiddle
                    Layout.minimumWidth: 76
                    Layout.maximumWidth: 180
                    Layout.preferredWidth: Math.min(180, Math.max(76, implicitWidth))
                }
                Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 22; color: root.borderColor }
                Label12 { text: qsTr("总线:") }
                ComboBox {
                    id: busSelector
                    objectName: "busSelector"
                    Layout.preferredWidth: 98
                    implicitHeight: 28
                    model: ["CAN", "CAN-FD"]
                    enabled: !root.sending
                    font.pixelSize: 12
                    contentItem: Text {
                        leftPadding: 8
                        text: busSelector.displayText
                        font: busSelector.font
                        color: busSelector.enabled ? root.textColor : root.txColor
                        verticalAlignment: Text.AlignVCenter
                        textFormat: Text.PlainText
                    }
                    background: Rectangle {
                        radius: 4
                        color: window.bgColor
                        border.width: 1
                        border.color: busSelector.activeFocus ? window.primaryBlue : root.borderColor
                    }
                }
                Item { Layout.fillWidth: true }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    Layout.preferredWidth: 220
                    Layout.minimumWidth: 150
                    Layout.maximumWidth: 220
                    implicitHeight: 28
                    font.pixelSize: 12
                    color: root.textColor
                    placeholderText: qsTr("搜索消息名称 / CAN ID")
                    placeholderTextColor: root.txColor
                    selectByMouse: true
                    onTextChanged: root.filterMessages()
                    background: Rectangle {
                        radius: 4
                        color: window.bgColor
                        border.width: 1
                        border.color: searchField.activeFocus ? window.primaryBlue : root.borderColor
                    }
                }
                PageButton {
                    id: saveButton
                    objectName: "saveButton"
                    text: qsTr("保存接收数据")
                    Layout.preferredWidth: 110
                    enabled: receiveModel.count > 0
                    onClicked: saveDialog.open()
                }
            }
        }

        // Work area
        SplitView {
            id: workSplit
            objectName: "workSplit"
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: Qt.Horizontal
            handle: Rectangle {
                implicitWidth: 6
                color: "transparent"
            }

            GroupPanel {
                id: messagePanel
                objectName: "messagePanel"
                title: qsTr("消息列表 (右键添加发送)")
                // The right side's minimum wins over the preferred width on narrow pages.
                // Below 260 px only where the frame panes' English headers need the room at
                // 1024 px (never below 200 px; the list's own columns then scroll sideways).
                readonly property real fittingMinimum: Math.max(200, Math.min(260,
                    workSplit.width - 6 - framePanes.SplitView.minimumWidth))
                SplitView.preferredWidth: Math.max(fittingMinimum, Math.min(Page.messageListWidth(root.width),
                                                                 workSplit.width - 6 - framePanes.SplitView.minimumWidth))
                SplitView.minimumWidth: fittingMinimum
                SplitView.maximumWidth: 900

                Flickable {
                    id: messagePane
                    objectName: "messagePane"
                    anchors.fill: parent
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    contentWidth: Math.max(width, root.commentColumnX + 140,
                                           root.hasExpandedSignals ? root.signalNameWidth + 160 : 0)
                    contentHeight: height
                    clip: true
                    ScrollBar.horizontal: ScrollBar {
                        objectName: "messageHScroll"
                        policy: messagePane.contentWidth > messagePane.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }

                    Rectangle {
                        id: messageHeader
                        width: messagePane.contentWidth
                        height: 28
                        color: window.bgColor
                        radius: 4
                        Text {
                            x: 26
                            anchors.verticalCenter: parent.verticalCenter
                            width: root.messageNameWidth - 26
                            text: qsTr("信号名称")
                            font.pixelSize: 12
                            color: root.txColor
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                        Text {
                            x: root.idColumnX + 6
                            anchors.verticalCenter: parent.verticalCenter
                            text: "ID(Hex)"
                            font.pixelSize: 12
                            color: root.txColor
                            textFormat: Text.PlainText
                        }
                        Text {
                            x: root.dlcColumnX + 6
                            anchors.verticalCenter: parent.verticalCenter
                            text: "DLC"
                            font.pixelSize: 12
                            color: root.txColor
                            textFormat: Text.PlainText
                        }
                        Text {
                            x: root.commentColumnX + 6
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("注释 / 信号属性")
                            font.pixelSize: 12
                            color: root.txColor
                            textFormat: Text.PlainText
                        }
                        DashedGuide { x: root.idColumnX; height: parent.height }
                        DashedGuide { x: root.dlcColumnX; height: parent.height }
                        DashedGuide { x: root.commentColumnX; height: parent.height }
                    }

                    ListView {
                        id: dbcMessageList
                        objectName: "dbcMessageList"
                        y: messageHeader.height
                        width: messagePane.contentWidth
                        height: messagePane.height - messageHeader.height
                                - (messagePane.contentWidth > messagePane.width ? 14 : 0)
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: messageModel
                        ScrollBar.vertical: messageVScroll
                        delegate: Column {
                            id: messageDelegate
                            required property int index
                            required property var model
                            width: dbcMessageList.width

                            Rectangle {
                                width: parent.width
                                height: 32
                                color: rowMouse.containsMouse ? root.hoverColor
                                     : messageDelegate.index % 2 === 1 ? root.zebraColor : "transparent"
                                Chevron {
                                    x: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    expanded: messageDelegate.model.expanded
                                }
                                Label12 {
                                    x: 26
                                    height: parent.height
                                    width: root.messageNameWidth - 32
                                    text: messageDelegate.model.name
                                    elide: Text.ElideRight
                                }
                                Label12 {
                                    x: root.idColumnX + 6
                                    height: parent.height
                                    width: root.messageIdWidth - 8
                                    text: messageDelegate.model.idHex
                                    font.family: root.monoFamily
                                }
                                Label12 {
                                    x: root.dlcColumnX + 6
                                    height: parent.height
                                    width: root.messageDlcWidth - 8
                                    text: String(messageDelegate.model.dlc)
                                }
                                Label12 {
                                    x: root.commentColumnX + 6
                                    height: parent.height
                                    width: parent.width - x - 4
                                    text: messageDelegate.model.comment
                                    color: root.txColor
                                    elide: Text.ElideRight
                                }
                                DashedGuide { x: root.idColumnX; height: parent.height }
                                DashedGuide { x: root.dlcColumnX; height: parent.height }
                                DashedGuide { x: root.commentColumnX; height: parent.height }
                                MouseArea {
                                    id: rowMouse
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                                    onDoubleClicked: function (mouse) {
                                        if (mouse.button === Qt.LeftButton)
                                            root.toggleMessage(messageDelegate.index)
                                    }
                                    onClicked: function (mouse) {
                                        if (mouse.button === Qt.RightButton) {
                                            root.menuIndex = messageDelegate.index
                                            messageMenu.popup()
                                        }
                                    }
                                    ToolTip.visible: containsMouse
                                    ToolTip.delay: 600
                                    ToolTip.text: messageDelegate.model.name + " / " + messageDelegate.model.idHex + "\n"
                                                  + messageDelegate.model.comment
                                                  + qsTr("\n双击展开/收起信号；右键添加发送")
                                }
                            }

                            Repeater {
                                model: messageDelegate.model.expanded ? DbcBackend.signalMap(messageDelegate.model.id) : []
                                delegate: Rectangle {
                                    id: signalRow
                                    required property int index
                                    required property var modelData
                                    width: messageDelegate.width
                                    height: 30
                                    color: signalMouse.containsMouse ? root.hoverColor
                                         : index % 2 === 0 ? root.zebraColor : "transparent"
                                    Label12 {
                                        x: 34
                                        height: parent.height
                                        width: root.signalNameWidth - 40
                                        text: signalRow.modelData.name
                                        color: window.primaryBlue
                                        elide: Text.ElideRight
                                    }
                                    Label12 {
                                        x: root.signalNameWidth + 6
                                        height: parent.height
                                        width: parent.width - x - 4
                                        color: root.txColor
                                        elide: Text.ElideRight
                                        text: Page.signalDescription(signalRow.modelData) + "bit "
                                              + signalRow.modelData.startBit + " / " + signalRow.modelData.length
                                              + qsTr("位 / ") + Page.byteOrderName(signalRow.modelData.byteOrder)
                                    }
                                    DashedGuide { x: root.signalNameWidth; height: parent.height }
                                    MouseArea {
                                        id: signalMouse
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        acceptedButtons: Qt.NoButton
                                        ToolTip.visible: containsMouse
                                        ToolTip.delay: 400
                                        ToolTip.text: signalRow.modelData.name + "\n" + signalRow.modelData.comment
                                                      + qsTr("\n起始位: ") + signalRow.modelData.startBit
                                                      + qsTr("  位宽: ") + signalRow.modelData.length + "\n"
                                                      + (signalRow.modelData.signed ? qsTr("有符号") : qsTr("无符号"))
                                                      + qsTr("  单位: ") + signalRow.modelData.unit
                                                      + qsTr("\n物理值 = 原始值 × ") + signalRow.modelData.factor
                                                      + " + " + signalRow.modelData.offset
                                                      + qsTr("\n范围: ") + signalRow.modelData.minimum + " ~ "
                                                      + signalRow.modelData.maximum
                                    }
                                }
                            }
                        }
                    }
                }

                // Stays at the right edge of the visible part however far the pane is scrolled.
                ScrollBar {
                    id: messageVScroll
                    objectName: "messageVScroll"
                    anchors.right: parent.right
                    y: messageHeader.height
                    height: dbcMessageList.height
                    orientation: Qt.Vertical
                }
            }

            SplitView {
                id: framePanes
                objectName: "framePanes"
                orientation: Qt.Vertical
                SplitView.fillWidth: true
                SplitView.minimumWidth: Math.max(receiveHeaderRow.minimumTotal, sendHeaderRow.minimumTotal) + 12
                handle: Rectangle {
                    implicitHeight: 6
                    color: "transparent"
                }

                GroupPanel {
                    id: receivePanel
                    title: qsTr("接收窗口")
                    SplitView.fillHeight: true
                    SplitView.minimumHeight: 140

                    RowLayout {
                        id: receiveHeaderRow
                        readonly property real minimumTotal: rxTime.minimumWidth + rxName.minimumWidth + rxDir.minimumWidth
                            + rxId.minimumWidth + rxType.minimumWidth + rxFormat.minimumWidth + rxDlc.minimumWidth
                            + rxData.minimumWidth + 7 * spacing
                        width: parent.width
                        height: 26
                        spacing: root.frameColumnSpacing
                        // The microsecond count grows past the 80 px within the first three
                        // hours; the column holds eleven digits (about 27 hours) whole.
                        HeaderCell { id: rxTime; text: qsTr("时间标识"); preferred: Math.max(80, content)
                                     content: Math.ceil(timeMetrics.advanceWidth) + 4 }
                        HeaderCell { id: rxName; text: qsTr("消息名称"); preferred: 100 }
                        HeaderCell { id: rxDir; text: qsTr("传输方向"); preferred: 60 }
                        HeaderCell { id: rxId; text: qsTr("帧ID"); preferred: 60 }
                        // Wider where the translated type needs it and the pane has the room.
                        HeaderCell { id: rxType; text: qsTr("帧类型")
                                     preferred: Math.max(70, Math.ceil(Math.max(
                                         uiFontMetrics.advanceWidth(window.frameTypeText("扩展帧")),
                                         uiFontMetrics.advanceWidth(window.frameTypeText("CAN-FD 扩展帧")))) + 4) }
                        HeaderCell { id: rxFormat; text: qsTr("帧格式"); preferred: 85 }
                        HeaderCell { id: rxDlc; text: "DLC"; preferred: 40 }
                        HeaderCell { id: rxData; text: qsTr("数据"); preferred: 100; last: true }
                    }
                    Repeater {
                        model: [rxName, rxDir, rxId, rxType, rxFormat, rxDlc, rxData]
                        DashedGuide { x: modelData.x - root.frameColumnSpacing / 2; height: 26 }
                    }
                    Rectangle { y: 26; width: parent.width; height: 1; color: root.borderColor }

                    ListView {
                        id: receiveListView
                        objectName: "receiveListView"
                        y: 27
                        width: parent.width
                        height: Math.floor(parent.height - y)
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: receiveModel
                        // Every batch scrolls rows out at the top and in at the bottom; pooled
                        // rows keep their guides' canvases instead of building them anew.
                        reuseItems: true
                        ScrollBar.vertical: ScrollBar { objectName: "receiveScroll" }
                        delegate: Item {
                            id: receiveRow
                            required property int index
                            required property var model
                            readonly property string decoded: model.decoded
                            width: receiveListView.width
                            height: decoded !== "" ? 50 : 28

                            Rectangle {
                                anchors.fill: parent
                                color: receiveMouse.containsMouse ? root.hoverColor
                                     : receiveRow.index % 2 === 1 ? root.zebraColor : "transparent"
                            }
                            Item {
                                width: parent.width
                                height: 26
                                Label12 { x: rxTime.x; width: rxTime.width; height: parent.height; text: receiveRow.model.time; elide: Text.ElideRight }
                                Label12 { x: rxName.x; width: rxName.width; height: parent.height; text: receiveRow.model.name; elide: Text.ElideRight }
                                Label12 { x: rxDir.x; width: rxDir.width; height: parent.height; text: receiveRow.model.dir; elide: Text.ElideRight }
                                Label12 {
                                    x: rxId.x; width: rxId.width; height: parent.height
                                    text: receiveRow.model.canId; font.family: root.monoFamily; elide: Text.ElideRight
                                }
                                Label12 {
                                    objectName: "receiveTypeCell"
                                    x: rxType.x; width: rxType.width; height: parent.height
                                    text: window.frameTypeText(receiveRow.model.type); elide: Text.ElideRight
                                }
                                Label12 { x: rxFormat.x; width: rxFormat.width; height: parent.height; text: receiveRow.model.format; elide: Text.ElideRight }
                                Label12 { x: rxDlc.x; width: rxDlc.width; height: parent.height; text: String(receiveRow.model.dlc); elide: Text.ElideRight }
                                Label12 {
                                    x: rxData.x; width: rxData.width; height: parent.height
                                    text: receiveRow.model.data; font.family: root.monoFamily; elide: Text.ElideRight
                                }
                            }
                            DashedGuide { x: rxName.x - root.frameColumnSpacing / 2; height: 26 }
                            DashedGuide { x: rxDir.x - root.frameColumnSpacing / 2; height: 26 }
                            DashedGuide { x: rxId.x - root.frameColumnSpacing / 2; height: 26 }
                            DashedGuide { x: rxType.x - root.frameColumnSpacing / 2; height: 26 }
                            DashedGuide { x: rxFormat.x - root.frameColumnSpacing / 2; height: 26 }
                            DashedGuide { x: rxDlc.x - root.frameColumnSpacing / 2; height: 26 }
                            DashedGuide { x: rxData.x - root.frameColumnSpacing / 2; height: 26 }
                            Label12 {
                                y: 24
                                x: 4
                                width: parent.width - 8
                                height: 24
                                visible: receiveRow.decoded !== ""
                                text: receiveRow.decoded
                                color: root.successGreen
                                elide: Text.ElideRight
                            }
                            MouseArea {
                                id: receiveMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                acceptedButtons: Qt.NoButton
                                ToolTip.visible: containsMouse
                                ToolTip.delay: 500
                                // Built only under the pointer: rows change on every frame of a busy bus.
                                ToolTip.text: containsMouse ? receiveRow.model.data + "\n" + receiveRow.decoded : ""
                            }
                        }
                    }
                }

                GroupPanel {
                    id: sendPanel
                    title: qsTr("发送窗口")
                    SplitView.preferredHeight: Page.sendWindowHeight(framePanes.height)
                    SplitView.minimumHeight: 120

                    RowLayout {
                        id: sendHeaderRow
                        readonly property real minimumTotal: txSelect.minimumWidth + txName.minimumWidth + txId.minimumWidth
                            + txFormat.minimumWidth + txDlc.minimumWidth + txComment.minimumWidth + txData.minimumWidth
                            + 6 * spacing
                        width: parent.width
                        height: 26
                        spacing: root.frameColumnSpacing
                        HeaderCell { id: txSelect; text: qsTr("选择发送"); preferred: 60 }
                        HeaderCell { id: txName; text: qsTr("名称"); preferred: 90 }
                        HeaderCell { id: txId; text: "ID(Hex)"; preferred: 70 }
                        HeaderCell { id: txFormat; text: qsTr("帧类型格式")
                                     preferred: Math.max(85, Math.ceil(uiFontMetrics.advanceWidth(qsTr("扩展数据帧"))) + 4) }
                        HeaderCell { id: txDlc; text: "DLC"; preferred: 40 }
                        HeaderCell { id: txComment; text: qsTr("注释"); preferred: 100 }
                        HeaderCell { id: txData; text: qsTr("数据"); preferred: 100; last: true }
                    }
                    Repeater {
                        model: [txName, txId, txFormat, txDlc, txComment, txData]
                        DashedGuide { x: modelData.x - root.frameColumnSpacing / 2; height: 26 }
                    }
                    Rectangle { y: 26; width: parent.width; height: 1; color: root.borderColor }

                    ListView {
                        id: sendListView
                        objectName: "sendListView"
                        y: 27
                        width: parent.width
                        height: Math.floor(parent.height - y)
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: sendModel
                        ScrollBar.vertical: ScrollBar { objectName: "sendScroll" }
                        delegate: Rectangle {
                            id: sendRow
                            required property int index
                            required property var model
                            width: sendListView.width
                            height: 36
                            color: sendRow.index % 2 === 1 ? root.zebraColor : "transparent"

                            MouseArea {
                                anchors.fill: parent
                                acceptedButtons: Qt.RightButton
                                onClicked: {
                                    root.menuIndex = sendRow.index
                                    sendMenu.popup()
                                }
                            }
                            DashedGuide { x: txName.x - root.frameColumnSpacing / 2; height: parent.height }
                            DashedGuide { x: txId.x - root.frameColumnSpacing / 2; height: parent.height }
                            DashedGuide { x: txFormat.x - root.frameColumnSpacing / 2; height: parent.height }
                            DashedGuide { x: txDlc.x - root.frameColumnSpacing / 2; height: parent.height }
                            DashedGuide { x: txComment.x - root.frameColumnSpacing / 2; height: parent.height }
                            DashedGuide { x: txData.x - root.frameColumnSpacing / 2; height: parent.height }
                            CheckBox {
                                id: selectBox
                                objectName: "sendSelect"
                                x: txSelect.x
                                anchors.verticalCenter: parent.verticalCenter
                                checked: sendRow.model.selected
                                enabled: !root.sending
                                onToggled: sendModel.setProperty(sendRow.index, "selected", checked)
                                indicator: Rectangle {
                                    implicitWidth: 16
                                    implicitHeight: 16
                                    x: selectBox.leftPadding
                                    y: (selectBox.height - height) / 2
                                    radius: 3
                                    color: selectBox.checked ? window.primaryBlue : window.bgColor
                                    border.width: 1
                                    border.color: selectBox.checked ? window.primaryBlue : root.borderColor
                                    opacity: selectBox.enabled ? 1 : 0.5
                                    Text {
                                        anchors.centerIn: parent
                                        text: "✓"
                                        visible: selectBox.checked
                                        color: "white"
                                        font.pixelSize: 12
                                        font.bold: true
                                    }
                                }
                            }
                            Label12 { x: txName.x; width: txName.width; height: parent.height; text: sendRow.model.name; elide: Text.ElideRight }
                            Label12 {
                                x: txId.x; width: txId.width; height: parent.height
                                text: sendRow.model.idHex; font.family: root.monoFamily; elide: Text.ElideRight
                            }
                            Label12 {
                                x: txFormat.x; width: txFormat.width; height: parent.height; elide: Text.ElideRight
                                text: sendRow.model.isExtended ? qsTr("扩展数据帧") : qsTr("标准数据帧")
                            }
                            Label12 { x: txDlc.x; width: txDlc.width; height: parent.height; text: String(sendRow.model.dlc) }
                            Label12 {
                                x: txComment.x; width: txComment.width; height: parent.height
                                text: sendRow.model.comment; color: root.txColor; elide: Text.ElideRight
                            }
                            TextField {
                                id: dataField
                                objectName: "sendData"
                                x: txData.x
                                width: Math.max(40, parent.width - x - 4)
                                anchors.verticalCenter: parent.verticalCenter
                                implicitHeight: 28
                                text: sendRow.model.data
                                font.family: root.monoFamily
                                font.pixelSize: 12
                                color: root.textColor
                                placeholderText: qsTr("十六进制数据")
                                placeholderTextColor: root.txColor
                                selectByMouse: true
                                enabled: !root.sending
                                onTextEdited: sendModel.setProperty(sendRow.index, "data", text)
                                background: Rectangle {
                                    radius: 4
                                    color: window.bgColor
                                    border.width: 1
                                    border.color: dataField.activeFocus ? window.primaryBlue : root.borderColor
                                    opacity: dataField.enabled ? 1 : 0.6
                                }
                            }
                        }
                    }
                }
            }
        }

        // Send settings bar
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 54
            radius: 8
            color: root.panelColor
            border.width: 1
            border.color: root.borderColor

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: root.compactLayout ? 8 : 12
                anchors.rightMargin: root.compactLayout ? 8 : 12
                spacing: root.compactLayout ? 5 : 8

                // The English labels need the title's room on a compact page; the field labels
                // themselves stand whole (they held a 24 px minimum and were cut at 1024 px).
                Label12 {
                    visible: !(root.compactLayout && window.english)
                    text: qsTr("发送设置"); font.bold: true; elide: Text.ElideRight
                    Layout.minimumWidth: 24; Layout.preferredWidth: implicitWidth
                    Layout.maximumWidth: implicitWidth; Layout.fillWidth: root.compactLayout
                }
                Item { Layout.preferredWidth: root.compactLayout ? 0 : 8 }
                Label12 { text: qsTr("帧间隔"); elide: Text.ElideRight; Layout.minimumWidth: implicitWidth; Layout.preferredWidth: implicitWidth
                    Layout.maximumWidth: implicitWidth; Layout.fillWidth: root.compactLayout }
                NumberField {
                    id: frameInterval
                    objectName: "frameInterval"
                    text: "10"
                    Layout.preferredWidth: root.compactLayout ? 48 : 65
                }
                Label12 { text: "ms"; color: root.txColor }
                Item { Layout.preferredWidth: root.compactLayout ? 2 : 5 }
                Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 22; color: root.borderColor }
                Item { Layout.preferredWidth: root.compactLayout ? 2 : 5 }
                Label12 { text: qsTr("循环间隔"); elide: Text.ElideRight; Layout.minimumWidth: implicitWidth; Layout.preferredWidth: implicitWidth
                    Layout.maximumWidth: implicitWidth; Layout.fillWidth: root.compactLayout }
                NumberField {
                    id: cycleInterval
                    objectName: "cycleInterval"
                    text: "10"
                    Layout.preferredWidth: root.compactLayout ? 48 : 65
                }
                Label12 { text: "ms"; color: root.txColor }
                Item { Layout.preferredWidth: root.compactLayout ? 2 : 10 }
                Label12 { text: qsTr("循环次数"); elide: Text.ElideRight; Layout.minimumWidth: implicitWidth; Layout.preferredWidth: implicitWidth
                    Layout.maximumWidth: implicitWidth; Layout.fillWidth: root.compactLayout }
                NumberField {
                    id: cycleCount
                    objectName: "cycleCount"
                    text: "1"
                    Layout.preferredWidth: root.compactLayout ? 48 : 60
                }
                Item { Layout.fillWidth: true }
                PageButton {
                    id: sendAllButton
                    objectName: "sendAllButton"
                    text: qsTr("全部发送")
                    Layout.preferredWidth: Math.max(root.compactLayout ? 74 : 100, implicitWidth)
                    enabled: sendModel.count > 0 && !root.sending && UsbBackend.isConnected
                    onClicked: root.startSend(true)
                }
                PageButton {
                    id: startButton
                    objectName: "startButton"
                    primary: true
                    text: qsTr("▶ 开始发送")
                    Layout.preferredWidth: Math.max(root.compactLayout ? 76 : 110, implicitWidth)
                    enabled: sendModel.count > 0 && !root.sending && UsbBackend.isConnected
                    onClicked: root.startSend(false)
                }
                PageButton {
                    id: stopButton
                    objectName: "stopButton"
                    stop: true
                    text: qsTr("■ 停止发送")
                    Layout.preferredWidth: Math.max(root.compactLayout ? 76 : 105, implicitWidth)
                    enabled: root.sending
                    onClicked: root.stopSend()
                }
            }
        }

        // Status line
        Text {
            id: statusLine
            objectName: "statusLine"
            Layout.fillWidth: true
            // Fixed, so that a text falling back to another font does not shift the work area.
            Layout.preferredHeight: 16
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            color: root.txColor
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            text: root.statusText + qsTr("  | 接收缓存：") + receiveModel.count + qsTr(" 帧（保存当前缓存）")
        }
    }

    // ---- Menus and dialogs ----

    Menu {
        id: messageMenu
        objectName: "messageMenu"
        MenuItem {
            objectName: "addToSendItem"
            text: qsTr("添加到发送列表")
            enabled: !root.sending
            onTriggered: root.addMessage(root.menuIndex)
        }
    }

    Menu {
        id: sendMenu
        objectName: "sendMenu"
        MenuItem {
            objectName: "removeSendItem"
            text: qsTr("移除消息")
            enabled: !root.sending
            onTriggered: {
                if (root.menuIndex >= 0 && root.menuIndex < sendModel.count)
                    sendModel.remove(root.menuIndex)
            }
        }
        MenuItem {
            objectName: "clearSendItem"
            text: qsTr("清空发送列表")
            enabled: !root.sending
            onTriggered: sendModel.clear()
        }
    }

    TypedFileDialog {
        id: loadDialog
        objectName: "loadDialog"
        title: qsTr("加载 DBC")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("DBC 文件 (*.dbc)"), qsTr("所有文件 (*)")]
        options: window.english ? FileDialog.DontUseNativeDialog : 0
        onFileChosen: file => root.loadFrom(file)
    }

    TypedFileDialog {
        id: saveDialog
        objectName: "saveDialog"
        title: qsTr("保存 DBC 接收数据")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "csv"
        nameFilters: [qsTr("CSV 文件 (*.csv)")]
        options: window.english ? FileDialog.DontUseNativeDialog : 0
        onFileChosen: file => root.saveTo(file)
    }
}
