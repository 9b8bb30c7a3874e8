import QtQuick
import QtQuick.Layouts
import brivet
import "../../palette.js" as Palette

// The send settings bar: the frame interval, the cycle interval and the repeat count of the
// schedule, and Send All, Start and Stop. Its texts are translated in the page's context.
Rectangle {
    id: bar
    required property DbcLook look
    required property bool compact
    required property bool sending
    // The send list has rows and the device is connected.
    required property bool canStart
    // Every field holds a whole number from 1 up.
    readonly property bool fieldsAcceptable: frameInterval.acceptableInput && cycleInterval.acceptableInput
                                             && cycleCount.acceptableInput
    readonly property int frameIntervalMs: parseInt(frameInterval.text, 10)
    readonly property int cycleIntervalMs: parseInt(cycleInterval.text, 10)
    readonly property int cycles: parseInt(cycleCount.text, 10)

    signal sendAllRequested()
    signal startRequested()
    signal stopRequested()

    radius: Palette.radius.panel
    color: look.panelColor
    border.width: 1
    border.color: look.borderColor

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.compact ? 8 : 12
        anchors.rightMargin: bar.compact ? 8 : 12
        spacing: bar.compact ? 5 : 8

        // The English labels need the title's room on a compact page; the field labels
        // themselves stand whole (they held a 24 px minimum and were cut at 1024 px).
        DbcLabel {
            look: bar.look
            visible: !(bar.compact && window.english)
            text: qsTranslate("DbcParserView", "发送设置"); font.bold: true; elide: Text.ElideRight
            Layout.minimumWidth: 24; Layout.preferredWidth: implicitWidth
            Layout.maximumWidth: implicitWidth; Layout.fillWidth: bar.compact
        }
        Item { Layout.preferredWidth: bar.compact ? 0 : 8 }
        DbcLabel {
            look: bar.look
            text: qsTranslate("DbcParserView", "帧间隔"); elide: Text.ElideRight
            Layout.minimumWidth: implicitWidth; Layout.preferredWidth: implicitWidth
            Layout.maximumWidth: implicitWidth; Layout.fillWidth: bar.compact
        }
        DbcNumberField {
            id: frameInterval
            objectName: "frameInterval"
            look: bar.look
            text: "10"
            enabled: !bar.sending
            Layout.preferredWidth: bar.compact ? 48 : 65
        }
        DbcLabel { look: bar.look; text: "ms"; color: bar.look.txColor }
        Item { Layout.preferredWidth: bar.compact ? 2 : 5 }
        Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 22; color: bar.look.borderColor }
        Item { Layout.preferredWidth: bar.compact ? 2 : 5 }
        DbcLabel {
            look: bar.look
            text: qsTranslate("DbcParserView", "循环间隔"); elide: Text.ElideRight
            Layout.minimumWidth: implicitWidth; Layout.preferredWidth: implicitWidth
            Layout.maximumWidth: implicitWidth; Layout.fillWidth: bar.compact
        }
        DbcNumberField {
            id: cycleInterval
            objectName: "cycleInterval"
            look: bar.look
            text: "10"
            enabled: !bar.sending
            Layout.preferredWidth: bar.compact ? 48 : 65
        }
        DbcLabel { look: bar.look; text: "ms"; color: bar.look.txColor }
        Item { Layout.preferredWidth: bar.compact ? 2 : 10 }
        DbcLabel {
            look: bar.look
            text: qsTranslate("DbcParserView", "循环次数"); elide: Text.ElideRight
            Layout.minimumWidth: implicitWidth; Layout.preferredWidth: implicitWidth
            Layout.maximumWidth: implicitWidth; Layout.fillWidth: bar.compact
        }
        DbcNumberField {
            id: cycleCount
            objectName: "cycleCount"
            look: bar.look
            text: "1"
            enabled: !bar.sending
            Layout.preferredWidth: bar.compact ? 48 : 60
        }
        Item { Layout.fillWidth: true }
        DbcButton {
            objectName: "sendAllButton"
            look: bar.look
            text: qsTranslate("DbcParserView", "全部发送")
            Layout.preferredWidth: Math.max(bar.compact ? 74 : 100, implicitWidth)
            enabled: bar.canStart && !bar.sending
            onClicked: bar.sendAllRequested()
        }
        DbcButton {
            objectName: "startButton"
            look: bar.look
            primary: true
            text: qsTranslate("DbcParserView", "▶ 开始发送")
            Layout.preferredWidth: Math.max(bar.compact ? 76 : 110, implicitWidth)
            enabled: bar.canStart && !bar.sending
            onClicked: bar.startRequested()
        }
        DbcButton {
            objectName: "stopButton"
            look: bar.look
            stop: true
            text: qsTranslate("DbcParserView", "■ 停止发送")
            Layout.preferredWidth: Math.max(bar.compact ? 76 : 105, implicitWidth)
            enabled: bar.sending
            onClicked: bar.stopRequested()
        }
    }
}
