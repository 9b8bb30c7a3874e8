import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet

// The help menu: user guide, update checks, release notes and About.
AppPopup {
    id: helpPopup
    width: 260
    height: 312

    // The guide closes the menu only once it opened; every other entry closes it first.
    signal guideRequested()
    signal appUpdateRequested()
    signal firmwareUpdateRequested()
    signal releaseNotesRequested()
    signal aboutRequested()

    contentItem: ColumnLayout {
        spacing: 0
        PopupHeader {
            title: qsTranslate("Main", "帮助与支持")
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
                text: qsTranslate("Main", "📖 打开帮助文档")
                onClicked: helpPopup.guideRequested()
            }
            HelpMenuButton {
                objectName: "helpAppUpdate"
                text: qsTranslate("Main", "🔄 检测上位机软件更新")
                onClicked: {
                    helpPopup.close()
                    helpPopup.appUpdateRequested()
                }
            }
            HelpMenuButton {
                objectName: "helpFirmwareUpdate"
                text: qsTranslate("Main", "⚡ 检测下位机固件更新")
                onClicked: {
                    helpPopup.close()
                    helpPopup.firmwareUpdateRequested()
                }
            }
            HelpMenuButton {
                objectName: "helpReleaseNotes"
                text: "▤ " + qsTranslate("Main", "版本更新记录")
                onClicked: {
                    helpPopup.close()
                    helpPopup.releaseNotesRequested()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: window.surfaces.bodySeparator
            }
            HelpMenuButton {
                objectName: "helpAbout"
                text: qsTranslate("Main", "ℹ️ 关于 Ostrilo")
                onClicked: {
                    helpPopup.close()
                    helpPopup.aboutRequested()
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}
