import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet
import "../palette.js" as Palette

// About: the product, its version, the maker's site and support address.
AppPopup {
    id: aboutPopup

    required property string website
    required property string supportEmail

    width: 480
    height: 360

    contentItem: ColumnLayout {
        spacing: 0
        PopupHeader {
            title: qsTranslate("Main", "关于 Ostrilo")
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
                    radius: Palette.radius.logo
                    color: window.primaryBlue
                    Text {
                        anchors.centerIn: parent
                        text: "CAN"
                        color: Palette.fixed.onAccent
                        font.bold: true
                        font.pixelSize: Palette.fontSize.display
                    }
                }
                ColumnLayout {
                    spacing: 4
                    Text {
                        text: "Ostrilo"
                        font.pixelSize: Palette.fontSize.pageTitle
                        font.bold: true
                        color: window.textColor
                    }
                    Text {
                        objectName: "aboutVersion"
                        text: qsTranslate("Main", "版本: V") + Qt.application.version
                        font.pixelSize: Palette.fontSize.field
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
                text: qsTranslate("Main", "© 2025 Telmaro 版权所有。")
                font.pixelSize: Palette.fontSize.field
                color: window.textColor
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: qsTranslate("Main", "提供专业、高效的总线分析与硬件控制解决方案。")
                font.pixelSize: Palette.fontSize.body
                color: window.txColor
                wrapMode: Text.Wrap
            }
            Item { Layout.fillHeight: true }
            // Styled text (which takes the link colour) built from constants only.
            Text {
                objectName: "aboutWebsite"
                Layout.fillWidth: true
                textFormat: Text.StyledText
                text: qsTranslate("Main", "官方网站：<a href='") + "https://" + aboutPopup.website + "'>"
                      + aboutPopup.website + "</a>"
                font.pixelSize: Palette.fontSize.body
                color: window.textColor
                linkColor: window.primaryBlue
                wrapMode: Text.WrapAnywhere
                onLinkActivated: function (link) { Qt.openUrlExternally(link) }
            }
            Text {
                objectName: "aboutSupport"
                Layout.fillWidth: true
                textFormat: Text.StyledText
                text: qsTranslate("Main", "技术支持：<a href='mailto:") + aboutPopup.supportEmail + "'>"
                      + aboutPopup.supportEmail + "</a>"
                font.pixelSize: Palette.fontSize.body
                color: window.textColor
                linkColor: window.primaryBlue
                wrapMode: Text.WrapAnywhere
                onLinkActivated: function (link) { Qt.openUrlExternally(link) }
            }
        }
    }
}
