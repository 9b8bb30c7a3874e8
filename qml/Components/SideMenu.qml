import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet
import "../mainwindow.js" as Shell
import "../palette.js" as Palette

// The side menu: the page entries over the bus overview; 0 px wide when collapsed.
Rectangle {
    id: sideMenu

    required property bool expanded
    required property bool busOverviewShown
    // The page the stack shows.
    required property int currentPage

    signal pageChosen(int page)

    width: expanded ? 200 : 0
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
        opacity: sideMenu.expanded ? 1 : 0
        contentWidth: 188
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        // In a low window the bus overview runs past the bottom: the handle then stays in
        // sight, so that the cut card reads as scrollable. It is hidden while all fits.
        ScrollBar.vertical: WorkbenchScrollBar {
            objectName: "sideMenuScrollBar"
            parent: menuScroll
            x: menuScroll.width + 6 - width
            y: 0
            height: menuScroll.availableHeight
            padding: 0
        }

        ColumnLayout {
            width: 188
            height: Math.max(implicitHeight, menuScroll.height)
            spacing: 4

            Text {
                Layout.fillWidth: true
                Layout.margins: 10
                text: qsTranslate("Main", "🚀 快速导航")
                font.bold: true
                font.pixelSize: Palette.fontSize.emphasis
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
                model: [QT_TRANSLATE_NOOP("Main", "仪表盘视图"), QT_TRANSLATE_NOOP("Main", "DBC 解析器"), QT_TRANSLATE_NOOP("Main", "实时曲线"), "",
                        QT_TRANSLATE_NOOP("Main", "脚本发送"), QT_TRANSLATE_NOOP("Main", "报文回放"), "", QT_TRANSLATE_NOOP("Main", "UDS 诊断")]
                delegate: Button {
                    id: navEntry
                    required property int index
                    required property string modelData
                    readonly property int page: Shell.pageForEntry(index)
                    readonly property bool separator: modelData === ""
                    readonly property bool current: page >= 0 && sideMenu.currentPage === page
                    objectName: "navEntry" + index
                    Layout.fillWidth: true
                    Layout.preferredHeight: separator ? 7 : 34
                    enabled: !separator
                    flat: true
                    hoverEnabled: true
                    leftPadding: 10
                    text: separator ? "" : qsTranslate("Main", modelData)
                    background: Rectangle {
                        radius: Palette.radius.control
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
                        font.pixelSize: Palette.fontSize.field
                        color: window.textColor
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    onClicked: if (page >= 0) sideMenu.pageChosen(page)
                }
            }

            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 12
            }

            BusOverview {
                Layout.fillWidth: true
                Layout.topMargin: 10
                visible: sideMenu.busOverviewShown
            }
        }
    }
}
