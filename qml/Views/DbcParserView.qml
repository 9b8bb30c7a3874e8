import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Dialogs
import brivet
import brivet.dbc
import "../palette.js" as Palette
import "../sourcetexts.js" as Texts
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
    property string lastStatusMessage: ""
    readonly property string statusText: lastStatusMessage !== "" ? lastStatusMessage
        : DbcBackend.sending ? qsTr("正在发送 DBC 消息…")
        : DbcBackend.loaded ? qsTr("已加载：") + DbcBackend.fileName
        : qsTr("请加载 DBC 文件")
    property int menuIndex: -1
    // The message list's column widths, as its index measured them.
    readonly property real messageNameWidth: messageIndex.nameWidth
    readonly property real messageIdWidth: messageIndex.idWidth
    readonly property real messageDlcWidth: messageIndex.dlcWidth
    readonly property real signalNameWidth: messageIndex.signalNameWidth
    readonly property bool hasExpandedSignals: messageIndex.hasExpandedSignals
    readonly property real idColumnX: messageNameWidth
    readonly property real dlcColumnX: idColumnX + messageIdWidth
    readonly property real commentColumnX: dlcColumnX + messageDlcWidth

    readonly property bool sending: DbcBackend.sending
    readonly property string monoFamily: Qt.platform.os === "windows" ? "Consolas" : "DejaVu Sans Mono"

    // Neutral colours: light in theme 1, dark otherwise.
    readonly property bool lightTheme: window.currentTheme === 1
    readonly property color textColor: window.textColor
    readonly property var themeColors: Palette.lightOrDark(window.currentTheme).dbc
    readonly property color borderColor: themeColors.borderColor
    readonly property color guideColor: themeColors.guideColor
    readonly property color buttonFace: themeColors.buttonFace
    readonly property color buttonHover: themeColors.buttonHover
    readonly property color zebraColor: themeColors.zebraColor
    readonly property color hoverColor: themeColors.hoverColor
    readonly property color dangerColor: Palette.fixed.errorRed
    readonly property color indicatorColor: themeColors.indicatorColor

    // What the parts are drawn with; the colour block above is the one place they come from.
    readonly property DbcLook look: DbcLook {
        textColor: root.textColor
        txColor: root.txColor
        panelColor: root.panelColor
        successGreen: root.successGreen
        borderColor: root.borderColor
        guideColor: root.guideColor
        buttonFace: root.buttonFace
        buttonHover: root.buttonHover
        zebraColor: root.zebraColor
        hoverColor: root.hoverColor
        dangerColor: root.dangerColor
        indicatorColor: root.indicatorColor
        monoFamily: root.monoFamily
    }

    // ---- Functions ----

    function report(message) {
        lastStatusMessage = message
        statusMessage(message)
    }

    function reloadMessages() {
        messageIndex.reload(toolbar.searchText)
        sendModel.clear()
        receiveModel.clear()
    }

    function toggleMessage(index) {
        messageIndex.toggle(index)
    }

    function sendRows() {
        const rows = []
        for (let i = 0; i < sendModel.count; ++i)
            rows.push(sendModel.get(i))
        return rows
    }

    function addMessage(index) {
        if (sending || index < 0 || index >= messageIndex.model.count)
            return
        const m = messageIndex.model.get(index)
        const refusal = Page.addRefusal(sendRows(), m)
        if (refusal !== "") {
            report(refusal === "length" ? qsTr("不支持该消息的数据长度") : qsTr("该消息已在发送列表中"))
            return
        }
        sendModel.append({ id: m.id, name: m.name, idHex: m.idHex, dlc: m.dlc, isExtended: m.isExtended,
                           comment: m.comment, data: Page.initialData(m.dlc), selected: true })
        report(qsTr("已添加发送消息：") + m.name)
    }

    function startSend(all) {
        root.forceActiveFocus()
        const fd = toolbar.canFd
        const refusal = Page.startRefusal(UsbBackend.isConnected, fd, UsbBackend.isCanFd, sendSettings.fieldsAcceptable)
        if (refusal !== "") {
            report(refusal === "connect" ? qsTr("请先连接 CAN 设备")
                 : refusal === "bus" ? qsTr("所选总线与设备连接模式不一致，请修改总线选择或重新连接设备")
                 : qsTr("帧间隔、循环间隔和循环次数必须为大于 0 的整数"))
            return
        }
        const built = Page.buildSendRows(sendRows(), all, fd)
        if (built.error === "classic") {
            report(qsTr("经典 CAN 的数据长度不能超过 8 字节"))
            return
        }
        if (built.error === "fd") {
            report(qsTr("CAN-FD 数据长度必须为 0–8、12、16、20、24、32、48 或 64 字节"))
            return
        }
        if (DbcBackend.startSending(built.rows, sendSettings.frameIntervalMs, sendSettings.cycleIntervalMs,
                                    sendSettings.cycles))
            report(qsTr("正在发送 DBC 消息…"))
    }

    function stopSend() {
        DbcBackend.stopSending()
        report(qsTr("DBC 发送调度已停止"))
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
            messageIndex.updateColumnWidths()
            // The catalogue is swapped after the language flag; measure again once it is.
            Qt.callLater(messageIndex.updateColumnWidths)
        }
    }

    DbcMessageIndex {
        id: messageIndex
        source: DbcBackend
        monoFamily: root.monoFamily
    }
    ListModel { id: sendModel; objectName: "sendModel" }
    // Fed by the manager's batches in C++ (capped, one insertion and at most one removal per
    // batch); the receive pane follows the end.
    DbcReceiveModel {
        id: receiveModel
        objectName: "receiveModel"
        source: DbcBackend
        config: AppConfig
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
                font.pixelSize: Palette.fontSize.large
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

        DbcToolbar {
            id: toolbar
            Layout.fillWidth: true
            Layout.preferredHeight: 46
            look: root.look
            sending: root.sending
            fileText: DbcBackend.loaded ? DbcBackend.fileName : qsTr("未加载")
            canSave: receiveModel.count > 0
            onLoadRequested: loadDialog.open()
            onSaveRequested: saveDialog.open()
            onSearchTextChanged: messageIndex.filter(searchText)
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

            DbcMessagePane {
                id: messagePanel
                objectName: "messagePanel"
                // The right side's minimum wins over the preferred width on narrow pages.
                readonly property real fittingMinimum: Page.messageListMinimum(workSplit.width,
                                                                               framePanes.SplitView.minimumWidth)
                SplitView.preferredWidth: Math.max(fittingMinimum, Math.min(Page.messageListWidth(root.width),
                                                                 workSplit.width - 6 - framePanes.SplitView.minimumWidth))
                SplitView.minimumWidth: fittingMinimum
                SplitView.maximumWidth: 900
                look: root.look
                messages: messageIndex.model
                signalSource: DbcBackend
                nameWidth: root.messageNameWidth
                idWidth: root.messageIdWidth
                dlcWidth: root.messageDlcWidth
                signalNameWidth: root.signalNameWidth
                hasExpandedSignals: root.hasExpandedSignals
                onToggleRequested: index => root.toggleMessage(index)
                onMenuRequested: index => {
                    root.menuIndex = index
                    messageMenu.popup()
                }
            }

            SplitView {
                id: framePanes
                objectName: "framePanes"
                orientation: Qt.Vertical
                SplitView.fillWidth: true
                SplitView.minimumWidth: Math.max(receivePanel.minimumTotal, sendPanel.minimumTotal) + 12
                handle: Rectangle {
                    implicitHeight: 6
                    color: "transparent"
                }

                DbcReceivePane {
                    id: receivePanel
                    SplitView.fillHeight: true
                    SplitView.minimumHeight: 140
                    look: root.look
                    rows: receiveModel
                    columnSpacing: root.frameColumnSpacing
                }

                DbcSendPane {
                    id: sendPanel
                    SplitView.preferredHeight: Page.sendWindowHeight(framePanes.height)
                    SplitView.minimumHeight: 120
                    look: root.look
                    rows: sendModel
                    columnSpacing: root.frameColumnSpacing
                    sending: root.sending
                    onMenuRequested: index => {
                        root.menuIndex = index
                        sendMenu.popup()
                    }
                    onSelectedEdited: (index, selected) => sendModel.setProperty(index, "selected", selected)
                    onDataEdited: (index, data) => sendModel.setProperty(index, "data", data)
                }
            }
        }

        DbcSendSettings {
            id: sendSettings
            Layout.fillWidth: true
            Layout.preferredHeight: 54
            look: root.look
            compact: root.compactLayout
            sending: root.sending
            canStart: sendModel.count > 0 && UsbBackend.isConnected
            onSendAllRequested: root.startSend(true)
            onStartRequested: root.startSend(false)
            onStopRequested: root.stopSend()
        }

        // Status line
        Text {
            id: statusLine
            objectName: "statusLine"
            Layout.fillWidth: true
            // Fixed, so that a text falling back to another font does not shift the work area.
            Layout.preferredHeight: 16
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Palette.fontSize.body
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
