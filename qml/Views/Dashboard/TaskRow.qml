import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "../dashboard.js" as Dash
import "../../palette.js" as Palette

// One row of the periodic or the sequence list.
Rectangle {
    id: taskRow

    required property int index
    required property var model
    required property var theme
    required property bool fdSendMode
    required property bool english
    required property real idWidth
    property bool sequence: false

    signal menuRequested(int index, real x, real y)
    signal enableToggled(int index, bool checked)

    width: ListView.view ? ListView.view.width : 0
    height: 28
    radius: Palette.radius.tight
    color: rowHover.hovered ? theme.btnHoverColor : (index % 2 === 0 ? theme.zebraColor1 : theme.zebraColor2)

    HoverHandler { id: rowHover }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: function(mouse) { taskRow.menuRequested(taskRow.index, mouse.x, mouse.y) }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 8

        Text {
            visible: taskRow.sequence
            text: "[" + (taskRow.index + 1) + "]"
            textFormat: Text.PlainText
            font.family: taskRow.theme.monoFamily
            font.pixelSize: Palette.fontSize.small
            font.bold: true
            color: taskRow.theme.txColor
            Layout.preferredWidth: 28
        }
        SmallCheck {
            objectName: "taskEnable"
            theme: taskRow.theme
            text: qsTranslate("DashboardView", "启用")
            checked: taskRow.model.active
            Layout.preferredWidth: 50
            onClicked: taskRow.enableToggled(taskRow.index, checked)
        }
        Text {
            text: "ID: " + taskRow.model.canId
            textFormat: Text.PlainText
            font.family: taskRow.theme.monoFamily
            font.pixelSize: Palette.fontSize.small
            font.bold: true
            color: taskRow.theme.taskIdColor
            elide: Text.ElideRight
            Layout.preferredWidth: taskRow.idWidth
        }
        Repeater {
            model: [Dash.formatBadge(taskRow.model.format, taskRow.english),
                    Dash.typeBadge(taskRow.model.type, taskRow.english)]
            delegate: Rectangle {
                required property var modelData
                required property int index
                objectName: index === 0 ? "taskFormatBadge" : "taskTypeBadge"
                property string label: modelData
                implicitWidth: 38
                implicitHeight: 16
                radius: Palette.radius.hairline
                color: taskRow.theme.badgeColor
                Text {
                    anchors.centerIn: parent
                    text: parent.label
                    textFormat: Text.PlainText
                    font.pixelSize: Palette.fontSize.caption
                    color: taskRow.theme.textColor
                }
            }
        }
        Text {
            visible: taskRow.fdSendMode
            text: taskRow.model.brs ? qsTranslate("DashboardView", "BRS 开") : qsTranslate("DashboardView", "BRS 关")
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.small
            color: taskRow.theme.txColor
        }
        Text {
            text: "DLC:" + taskRow.model.dlc
            textFormat: Text.PlainText
            font.family: taskRow.theme.monoFamily
            font.pixelSize: Palette.fontSize.small
            color: taskRow.theme.taskDlcColor
            Layout.preferredWidth: 40
        }
        Text {
            objectName: "taskData"
            text: taskRow.model.data
            textFormat: Text.PlainText
            font.family: taskRow.theme.monoFamily
            font.pixelSize: Palette.fontSize.small
            color: taskRow.theme.textColor
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Text {
            text: taskRow.sequence ? "⏳ " + taskRow.model.delay + "ms" : "⏱ " + taskRow.model.cycle + "ms"
            textFormat: Text.PlainText
            font.family: taskRow.theme.monoFamily
            font.pixelSize: Palette.fontSize.small
            font.bold: true
            color: taskRow.theme.successGreen
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 65
        }
    }
}
