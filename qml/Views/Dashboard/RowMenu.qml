import QtQuick
import QtQuick.Controls.Basic
import "../../palette.js" as Palette

// The trace row's context menu: copy the row, hand it to one of the three send panels,
// reset the grouped view's highlights, clear the trace. The page acts on the row it opened
// the menu for.
Menu {
    id: menu

    required property var theme
    required property bool aggregateMode
    // The grouped model's row of the target, or -1 where it does not map.
    required property int aggregateRow

    signal copyRequested()
    signal addToSingleRequested()
    signal addToListRequested(bool periodic)
    signal resetRowRequested()
    signal resetAllRequested()
    signal clearRequested()

    component Entry: MenuItem {
        id: entry
        implicitHeight: 28
        contentItem: Text {
            leftPadding: 8
            rightPadding: 8
            text: entry.text
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            font.bold: entry.highlighted
            color: !entry.enabled ? menu.theme.txColor
                   : entry.highlighted ? menu.theme.primaryBlue : menu.theme.menuTextColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Item {
            implicitWidth: 162
            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 2
                anchors.rightMargin: 2
                radius: Palette.radius.chip
                visible: entry.highlighted
                color: menu.theme.menuHighlightColor
            }
        }
    }

    component Separator: MenuSeparator {
        leftPadding: 6
        rightPadding: 6
        topPadding: 4
        bottomPadding: 4
        contentItem: Rectangle {
            implicitHeight: 1
            color: menu.theme.menuSeparatorColor
        }
    }

    topPadding: 6
    bottomPadding: 6
    leftPadding: 4
    rightPadding: 4

    // 170 px, wider where an entry's text (bold while highlighted) needs it in English.
    readonly property real entriesWidth: {
        var widest = 0
        var texts = [qsTranslate("DashboardView", "📋 复制本行"), qsTranslate("DashboardView", "🚀 添加到单帧发送"),
                     qsTranslate("DashboardView", "📝 添加到列表发送"), qsTranslate("DashboardView", "🔄 添加到周期发送"),
                     qsTranslate("DashboardView", "重置本行高亮"), qsTranslate("DashboardView", "重置全部高亮")]
        for (var i = 0; i < texts.length; ++i)
            widest = Math.max(widest, menu.menuMetrics.advanceWidth(texts[i]))
        return Math.ceil(widest) + 16 + 24 + leftPadding + rightPadding
    }

    readonly property FontMetrics menuMetrics: FontMetrics {
        font.pixelSize: Palette.fontSize.body
        font.bold: true
    }

    background: Item {
        implicitWidth: Math.max(170, menu.entriesWidth)
        Rectangle {
            anchors.fill: parent
            anchors.margins: -1
            radius: 9
            color: "transparent"
            border.width: 1
            border.color: menu.theme.menuShadowColor
        }
        Rectangle {
            anchors.fill: parent
            radius: Palette.radius.panel
            color: menu.theme.menuColor
            border.width: 1
            border.color: menu.theme.menuBorderColor
        }
    }

    Entry {
        objectName: "traceMenuCopyRow"
        text: qsTranslate("DashboardView", "📋 复制本行")
        onTriggered: menu.copyRequested()
    }
    Separator {}
    Entry {
        objectName: "traceMenuAddSingle"
        text: qsTranslate("DashboardView", "🚀 添加到单帧发送")
        onTriggered: menu.addToSingleRequested()
    }
    Entry {
        objectName: "traceMenuAddSequence"
        text: qsTranslate("DashboardView", "📝 添加到列表发送")
        onTriggered: menu.addToListRequested(false)
    }
    Entry {
        objectName: "traceMenuAddPeriodic"
        text: qsTranslate("DashboardView", "🔄 添加到周期发送")
        onTriggered: menu.addToListRequested(true)
    }
    Separator {}
    Entry {
        objectName: "traceMenuResetRow"
        text: qsTranslate("DashboardView", "重置本行高亮")
        visible: menu.aggregateMode
        height: menu.aggregateMode ? implicitHeight : 0
        enabled: menu.aggregateMode && menu.aggregateRow >= 0
        onTriggered: menu.resetRowRequested()
    }
    Entry {
        objectName: "traceMenuResetAll"
        text: qsTranslate("DashboardView", "重置全部高亮")
        visible: menu.aggregateMode
        height: menu.aggregateMode ? implicitHeight : 0
        enabled: menu.aggregateMode
        onTriggered: menu.resetAllRequested()
    }
    Entry {
        objectName: "traceMenuClear"
        text: qsTranslate("DashboardView", "🗑 清空当前数据")
        onTriggered: menu.clearRequested()
    }
}
