import QtQuick
import QtQuick.Layouts
import brivet

// The device dialog's three tabs; they are locked while a detection runs.
RowLayout {
    id: bar

    required property int currentTab
    required property bool locked
    required property color textColor
    required property color txColor
    required property color borderColor
    required property color btnNormalColor
    required property color btnHoverColor

    signal tabChosen(int tab)

    spacing: 10

    Repeater {
        model: [
            { name: "connectTabGeneral", text: QT_TRANSLATE_NOOP("ConnectDialog", "基本设置"), least: 100 },
            { name: "connectTabCanScan", text: QT_TRANSLATE_NOOP("ConnectDialog", "CAN 波特率检测"), least: 128 },
            { name: "connectTabFdScan", text: QT_TRANSLATE_NOOP("ConnectDialog", "CAN FD 波特率检测"), least: 128 }
        ]

        ConnectTabButton {
            required property var modelData
            required property int index

            objectName: modelData.name
            Layout.preferredWidth: Math.max(modelData.least, implicitWidth)
            text: qsTranslate("ConnectDialog", modelData.text)
            enabled: !bar.locked
            selected: bar.currentTab === index
            textColor: bar.textColor
            txColor: bar.txColor
            borderColor: bar.borderColor
            btnNormalColor: bar.btnNormalColor
            btnHoverColor: bar.btnHoverColor
            onClicked: bar.tabChosen(index)
        }
    }
    Item { Layout.fillWidth: true }
}
