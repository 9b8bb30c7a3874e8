import QtQuick
import "../palette.js" as Palette
import QtQuick.Layouts
import "statusmetrics.js" as Metrics

// The bus figures of the status bar, read from UsbBackend.stats when it exists.
RowLayout {
    id: metrics

    objectName: "statusMetrics"
    spacing: 10

    readonly property var currentStats: typeof UsbBackend !== "undefined" && UsbBackend ? UsbBackend.stats : null

    function countText(value) {
        return Metrics.countText(value)
    }

    component Divider: Rectangle {
        implicitWidth: 1
        implicitHeight: 14
        color: window.txColor
        opacity: 0.25
        Layout.alignment: Qt.AlignVCenter
    }

    component Metric: Text {
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.small
        verticalAlignment: Text.AlignVCenter
        color: window.textColor
        Layout.alignment: Qt.AlignVCenter
    }

    Metric {
        objectName: "statusRxRate"
        text: "Rx: " + Metrics.plainText(Metrics.figure(metrics.currentStats, "rxRate")) + qsTr(" 帧/s")
        color: window.rxColor
    }
    Divider {}
    Metric {
        objectName: "statusTxRate"
        text: "Tx: " + Metrics.plainText(Metrics.figure(metrics.currentStats, "txRate")) + qsTr(" 帧/s")
        color: window.successGreen
    }
    Divider {}
    Metric {
        objectName: "statusBusLoad"
        text: qsTr("负载: ") + Metrics.plainText(Metrics.figure(metrics.currentStats, "busLoad")) + "%"
    }
    Divider {}
    Metric {
        objectName: "statusRxCount"
        text: qsTr("接收: ") + metrics.countText(Metrics.figure(metrics.currentStats, "rxCount"))
    }
    Divider {}
    Metric {
        objectName: "statusTxCount"
        text: qsTr("发送: ") + metrics.countText(Metrics.figure(metrics.currentStats, "txCount"))
    }
}
