import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet
import "../updatetexts.js" as UpdateTexts
import "../palette.js" as Palette

// The device firmware update: server and device versions, status, progress and the upgrade.
AppPopup {
    id: mcuUpdatePopup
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

    // A new check drops the last message and outcome.
    function startCheck() {
        upgradeStatus = ""
        outcome = ""
        if (updaterPresent) {
            mcuUpdater.checkMcuUpdate()
            mcuUpdater.checkMcuVersion()
        }
    }

    function statusText() {
        const key = UpdateTexts.firmwareStatusKey(busy, checking,
                                                   updaterPresent ? mcuUpdater.remoteVersion : "",
                                                   updaterPresent ? mcuUpdater.currentVersion : "",
                                                   updaterPresent && mcuUpdater.hasNewMcuVersion,
                                                   outcome, upgradeStatus)
        switch (key) {
        case "upgradeStatus": return upgradeStatus
        case "outcome": return outcome
        case "checking": return qsTranslate("Main", "正在检测版本信息...")
        case "noServerVersion": return qsTranslate("Main", "正在获取服务器版本...")
        case "noDeviceVersion": return qsTranslate("Main", "正在获取 MCU 当前版本...")
        case "newVersion": return qsTranslate("Main", "发现新版本，可进行在线升级。")
        default: return qsTranslate("Main", "当前已是最新版本。")
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Item { Layout.preferredHeight: 8 }
        Text {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            text: qsTranslate("Main", "下位机 (MCU) 固件升级")
            font.pixelSize: Palette.fontSize.large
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
                text: qsTranslate("Main", "服务器最新版本：")
                font.pixelSize: Palette.fontSize.field
                color: window.txColor
            }
            Text {
                objectName: "mcuRemoteVersion"
                Layout.fillWidth: true
                text: UpdateTexts.versionOrDash(mcuUpdatePopup.updaterPresent ? mcuUpdater.remoteVersion : "")
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.field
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
                text: qsTranslate("Main", "当前 MCU 版本：")
                font.pixelSize: Palette.fontSize.field
                color: window.txColor
            }
            Text {
                objectName: "mcuCurrentVersion"
                Layout.fillWidth: true
                text: UpdateTexts.versionOrDash(mcuUpdatePopup.updaterPresent ? mcuUpdater.currentVersion : "")
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.field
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
            font.pixelSize: Palette.fontSize.body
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
                background: Rectangle { color: window.surfaces.neutralButton; radius: Palette.radius.tight }
                contentItem: Item {
                    Rectangle {
                        width: parent.width * (mcuUpdatePopup.updaterPresent ? mcuUpdater.progress : 0) / 100
                        height: parent.height
                        radius: Palette.radius.tight
                        color: window.primaryBlue
                    }
                }
            }
            Text {
                objectName: "mcuProgressText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: (mcuUpdatePopup.updaterPresent ? mcuUpdater.progress : 0) + "%"
                font.pixelSize: Palette.fontSize.small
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
                text: qsTranslate("Main", "🔄 重新检测")
                onClicked: mcuUpdatePopup.startCheck()
            }
            ShellButton {
                objectName: "mcuUpgradeButton"
                kind: "green"
                Layout.preferredWidth: Math.max(90, implicitWidth)
                Layout.preferredHeight: 32
                visible: mcuUpdatePopup.updaterPresent && mcuUpdater.hasNewMcuVersion
                enabled: !mcuUpdatePopup.busy && !mcuUpdatePopup.checking
                text: qsTranslate("Main", "⚡ 一键升级")
                onClicked: {
                    mcuUpdatePopup.outcome = ""
                    mcuUpdatePopup.upgradeStatus = qsTranslate("Main", "正在准备升级...")
                    mcuUpdater.startOnlineUpgrade()
                }
            }
            ShellButton {
                objectName: "mcuCloseButton"
                kind: "neutral"
                Layout.preferredWidth: Math.max(70, implicitWidth)
                Layout.preferredHeight: 32
                enabled: mcuUpdatePopup.closeButton.enabled
                text: mcuUpdatePopup.closeButton.kind === "cancel" ? qsTranslate("Main", "取消升级")
                    : mcuUpdatePopup.closeButton.kind === "working" ? qsTranslate("Main", "处理中…")
                    : qsTranslate("Main", "关闭")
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
