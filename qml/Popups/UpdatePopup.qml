import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet
import "../updatetexts.js" as UpdateTexts
import "../palette.js" as Palette

// The application update: versions, the server's last message, release notes and the download.
AppPopup {
    id: updatePopup

    required property bool english

    readonly property bool managerPresent: typeof updateManager !== "undefined"
    readonly property bool downloading: managerPresent && updateManager.downloading
    readonly property bool showReleaseNotes: managerPresent
                                             && UpdateTexts.showReleaseNotes(updateManager.hasNewVersion, downloading)
    // Replaced by every updateMessage and kept across openings.
    property string updateStatusText: qsTranslate("Main", "正在连接服务器获取最新版本信息...")
    width: 360
    height: showReleaseNotes ? 336 : 220

    contentItem: ColumnLayout {
        spacing: 12
        Item { Layout.preferredHeight: 8 }
        Text {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            text: qsTranslate("Main", "检测上位机更新")
            font.pixelSize: Palette.fontSize.large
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
                    text: qsTranslate("Main", "当前版本")
                    font.pixelSize: Palette.fontSize.small
                    color: window.txColor
                }
                Text {
                    objectName: "updateCurrentVersion"
                    text: "V" + Qt.application.version
                    font.pixelSize: Palette.fontSize.field
                    font.bold: true
                    color: window.textColor
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 2
                Text {
                    text: qsTranslate("Main", "最新版本")
                    font.pixelSize: Palette.fontSize.small
                    color: window.txColor
                }
                Text {
                    objectName: "updateRemoteVersion"
                    Layout.fillWidth: true
                    text: UpdateTexts.versionOrDash(updatePopup.managerPresent ? updateManager.remoteVersionName : "")
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.field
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
            font.pixelSize: Palette.fontSize.body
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
                text: qsTranslate("Main", "更新说明")
                font.pixelSize: Palette.fontSize.body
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
                    font.pixelSize: Palette.fontSize.body
                    color: window.textColor
                    text: updatePopup.managerPresent
                          ? UpdateTexts.releaseNotesText(updatePopup.english, updateManager.releaseNotesZh,
                                                         updateManager.releaseNotesEn,
                                                         qsTranslate("Main", "服务器未提供此语言的更新说明。"))
                          : ""
                    background: Rectangle {
                        color: window.bgColor
                        radius: Palette.radius.control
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
                background: Rectangle { color: window.surfaces.neutralButton; radius: Palette.radius.tight }
                contentItem: Item {
                    Rectangle {
                        width: parent.width * (updatePopup.managerPresent ? updateManager.downloadProgress : 0) / 100
                        height: parent.height
                        radius: Palette.radius.tight
                        color: window.primaryBlue
                    }
                }
            }
            Text {
                objectName: "updateDownloadText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: updatePopup.managerPresent
                      ? UpdateTexts.downloadLine(qsTranslate("Main", "正在下载... "), updateManager.downloadProgress,
                                                 updateManager.downloadSpeed)
                      : ""
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.small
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
                text: qsTranslate("Main", "立即更新")
                onClicked: updateManager.startDownload()
            }
            ShellButton {
                objectName: "updateCloseButton"
                kind: "neutral"
                Layout.preferredWidth: Math.max(80, implicitWidth)
                Layout.preferredHeight: 32
                text: updatePopup.downloading ? qsTranslate("Main", "取消下载") : qsTranslate("Main", "关闭")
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
