import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet
import "../palette.js" as Palette

// Which panels of the window show: the side menu and the bus overview in it.
AppPopup {
    id: viewPopup

    required property bool navigationShown
    required property bool busOverviewShown

    signal navigationToggled(bool shown)
    signal busOverviewToggled(bool shown)

    width: 300
    height: 220

    contentItem: ColumnLayout {
        spacing: 0
        PopupHeader {
            title: qsTranslate("Main", "视图设置")
            popup: viewPopup
            closeObjectName: "viewPopupClose"
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            spacing: 12
            Text {
                text: qsTranslate("Main", "界面面板显示开关")
                font.pixelSize: Palette.fontSize.field
                color: window.txColor
            }
            ThemedCheckBox {
                objectName: "showNavigationCheck"
                text: qsTranslate("Main", "显示左侧导航菜单")
                checked: viewPopup.navigationShown
                onToggled: viewPopup.navigationToggled(checked)
            }
            ThemedCheckBox {
                objectName: "showBusOverviewCheck"
                text: qsTranslate("Main", "显示左侧总线概览")
                checked: viewPopup.busOverviewShown
                onToggled: viewPopup.busOverviewToggled(checked)
            }
            Item { Layout.fillHeight: true }
        }
    }
}
